#pragma once
#include "runtime/api.h"

class KxOcTraversable;
class KxOcShape;

// A walk over a culling hierarchy through the nodes' Accept. Enter sees every node before its
// content and may skip that content; Leave ends the node and its answer becomes Accept's result;
// VisitShape sees every shape of the leaves entered. The two caller arguments of Accept reach
// Enter unchanged.
class KX_API KxOcVisitor {
public:
    virtual ~KxOcVisitor();
    // Non-zero skips the node's children (the node is still left).
    virtual int32_t Enter(KxOcTraversable* node, uint32_t flags, void* data);
    virtual int32_t Leave(KxOcTraversable* node);
    virtual void VisitShape(KxOcShape* shape);
};
