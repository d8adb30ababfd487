#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaInstanceLink;

// The stream form of a partition (KxOaPartition::Write and Read, and its pieces, which the
// native file set may put in chunks of their own): the partition record with its version gates,
// then, inline unless the stream context's split flag is set, the logical hierarchy (the node
// graph below the partition), the fragments (every core shape of every geometry occurrence, in
// leaf order), the spatial hierarchy (the culling hierarchy naming those shapes by number) and,
// from version 215, the GUID store the nodes' store indices name.
//
// The leaves of the tree at root, depth first in child order: every childless link, the
// geometry link itself or null for one whose node is no geometry (an empty group). Streams from
// 28 to 31 name a core shape's owner by its position in this list.
KX_API void KxOaPartitionCollectLeafLinks(KxOaInstanceLink* root, KxUVoidPtrVector* out);
