#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaNode;

// The model-tree icon of a node's kind: partition 1, geometry 8, other leaves 0; a group by its
// kind: 1 gives 6 (7 with a single geometry child), 2 gives 2, 3 gives 3, 4 gives 5, others 4.
// The tree adds the state row (hidden, required) on top.
KX_API int32_t KxOpNodeKindIcon(const KxOaNode* node);
