#pragma once
#include "runtime/api.h"

class KxUExOptionSet;
class KxUOptionSet;
class KxUReadStream;
class KxUWriteStream;

// The object-stream form of an option set: its flags (without 0x4), and unless the set is
// transient (0x8) its option count, then per option its name and value, an option that holds a
// sub-set writing a value of kind none followed by that sub-set's form. A plain option of kind
// none is written as kind none followed by a transient sub-set, so that a reader drops it and
// stays in step.
KX_API void KxUOptionSetWriteStream(KxUOptionSet* set, KxUWriteStream* stream);

// Sets nested deeper than this stop the reading with error 16.
constexpr int32_t kKxUOptionStreamMaxDepth = 512;

// A new set with reference count 0, or null when the stream was in error before the set or the
// set is transient. A damaged stream stops at its sticky error: the caller tests the error code
// and gets the options read before it.
KX_API KxUExOptionSet* KxUExOptionSetReadStream(KxUReadStream* stream);
