#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaNode;
class KxOaPath;
class KxUReadStream;
class KxUWriteStream;

// The identity form of one path: its node count, then (for more than one node) the flag word, the
// path boxes and one entry per node after the first, each as child of the node before it. It is
// read back by fitting the entries into the current model.
KX_API void KxOaPathWriteIdentity(const KxOaPath& path, KxUWriteStream* stream, uint32_t flags);
KX_API void KxOaPathWriteIdentityOrNone(const KxOaPath* path, KxUWriteStream* stream,
                                        uint32_t flags);  // -1: none

// The fitted path below root with its match state. A negative count is error 16 (state 6); 0 gives
// an empty path and 1 the root alone, both exact. The level array starts small and grows with
// the entries actually read, so a count the stream cannot back costs nothing; entries without
// fields, which take no bytes, are refused (16, state 6) past the nesting limit of streams.
KX_API int32_t KxOaPathReadIdentity(KxOaPath* out, KxOaNode* root, KxUReadStream* stream, int32_t count);
KX_API int32_t KxOaPathReadIdentityCounted(KxOaPath* out, KxOaNode* root, KxUReadStream* stream);
// A count of -1 empties the path and gives state 0.
KX_API int32_t KxOaPathReadIdentityOrNone(KxOaPath* out, KxOaNode* root, KxUReadStream* stream);
