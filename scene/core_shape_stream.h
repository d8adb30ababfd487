#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaCoreShape;

// The archive form of core shapes (KxOaCoreShape::Write, Read and Create, registered with the
// legacy shape parts by component "KxOaCoreShape"): the stored forms of the two flag words at a
// scene version, and the stream types of shapes and of their old owner paths.
//
// The owner link: below version 28 a "KxOaRunPath" object (the link's node path from the stream
// context's partition); from 28 to 31 the link's index in the stream context's link table (the
// partition's leaf occurrences in depth-first child order, filled by the partition stream on both
// sides), 0xFFFFFFFF for none; from 32 a number of the path index table.

// The traversable word carries the hidden and draw-first bits, the mask, the unclipped bit and the
// change bits 8-15; reading it gives the flags without change bits, which the reader adds once the
// shape read well.
KX_API uint32_t KxOaCoreShapeStoredTraversableFlags(uint32_t flags, int32_t version);
KX_API uint32_t KxOaCoreShapeLoadedTraversableFlags(uint32_t word, int32_t version);
// Level 2 travels as bit 29 and comes back as level 2 (a moved shape comes back committed);
// formatVersion is the read stream's own format version.
KX_API uint32_t KxOaCoreShapeStoredFlags(uint32_t shapeFlags, int32_t version);
KX_API uint32_t KxOaCoreShapeLoadedFlags(uint32_t word, int32_t version, int32_t formatVersion);

// A read stream deletes, when it ends, each shape whose read failed and each that a reader dropped
// (KxOaDropUnclaimed), unless it was claimed meanwhile (a parent, pinned or shared). A deleted
// shape leaves that list here.
KX_API void KxOaCoreShapeStreamForget(const KxOaCoreShape* shape);

// 0 while component "KxOaCoreShape" is not running.
KX_API int32_t KxOaCoreShapeGetStreamType();
KX_API int32_t KxOaCoreShapeGetRunPathStreamType();
