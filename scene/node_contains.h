#pragma once
#include "runtime/api.h"

class KxOaNode;

// True when a is b or, for a group, when b lies anywhere below a through the child lists. A group
// shared by several parents is searched once, and the walk keeps its own stack, so neither sharing
// nor depth makes it costly or runs it out of stack.
KX_API bool KxOaNodeContainsNode(KxOaNode* a, const KxOaNode* b);
