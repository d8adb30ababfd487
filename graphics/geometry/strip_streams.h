#pragma once
#include <cstdint>

#include "graphics/geometry/geom_ref.h"
#include "runtime/api.h"

class KxOglArray;
class KxOglVertexArray;
class KxUReadStream;
class KxUWriteStream;

// The stream form the strip and point sets share: from this format version lengths and indices
// are stored as 16-bit values, before it widened to 32 bits.
inline constexpr int32_t kKxOglShortStripsVersion = 75;
// Strip sets store indices from this version on; older ones have none.
inline constexpr int32_t kKxOglStripIndicesVersion = 20;

// 16-bit strip lengths through the stream's compression settings, by the stream's version; an
// older stream's 32-bit values keep their low 16 bits.
KX_API void KxOglWriteStripLengths(KxUWriteStream* stream, const KxOglArray& lengths);
KX_API void KxOglReadStripLengths(KxUReadStream* stream, KxOglArray* lengths);
// 16-bit indices in the widened form of the older versions.
KX_API void KxOglWriteWideIndices(KxUWriteStream* stream, const KxOglArray& indices);
KX_API void KxOglReadWideIndices(KxUReadStream* stream, KxOglArray* indices);
// After a set's fields are read: a cut stream or inconsistent counts (status 16) leave a set that
// draws nothing, and a coordinate that is not finite drops all its data.
KX_API void KxOglFinishReadVertexArray(KxUReadStream* stream, KxOglVertexArray* set,
                                       const KxOglArray* lengths, const KxOglArray* indices);

// The create function of a set's legacy stream: a geometry reference holding a new set.
template <typename Set>
void* KxOglCreateLegacyGeomRef(KxUReadStream*, int32_t streamId, int32_t, int32_t* created) {
    *created = streamId;
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(new Set);
    return static_cast<KxOglNode*>(reference);
}
