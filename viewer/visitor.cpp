// The visitor's defaults: enter everything, leave with 0, ignore shapes.
#include "viewer/visitor.h"

KxOcVisitor::~KxOcVisitor() = default;

int32_t KxOcVisitor::Enter(KxOcTraversable*, uint32_t, void*) {
    return 0;
}

int32_t KxOcVisitor::Leave(KxOcTraversable*) {
    return 0;
}

void KxOcVisitor::VisitShape(KxOcShape*) {}
