#pragma once
#include <cstdint>

#include "runtime/option_set.h"

// KxUOptionSet::WriteStream writes the object-stream form of an option set: its flags (without
// 0x4), and unless the set is transient (0x8) its option count, then per option its name and value,
// an option that holds a sub-set writing a value of kind none followed by that sub-set's form. A
// plain option of kind none is written as kind none followed by a transient sub-set, so that a
// reader drops it and stays in step.
//
// KxUExOptionSet::ReadStream gives a new set with reference count 0, or null when the stream was in
// error before the set or the set is transient. A damaged stream stops at its sticky error: the
// caller tests the error code and gets the options read before it.

// Sets nested deeper than this stop the reading with error 16.
constexpr int32_t kKxUOptionStreamMaxDepth = 512;
