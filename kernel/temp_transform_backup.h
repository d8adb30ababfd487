#pragma once
#include <vector>

#include "math/transform.h"
#include "runtime/vector.h"

class KxOaInstanceLink;

// The temporary moves taken off the transform override element, in the element's order, to be
// put back afterwards: per leaf occurrence its permanent and its temporary transform.
struct KxOpTempTransformBackup {
    void Clear() {
        leaves.Resize(0);
        permanent.clear();
        temporary.clear();
    }
    bool IsEmpty() const { return leaves.GetLength() == 0; }

    KxUPtrVector<KxOaInstanceLink> leaves;
    std::vector<KxLTransform3f> permanent;
    std::vector<KxLTransform3f> temporary;
};
