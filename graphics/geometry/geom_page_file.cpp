// The page-file base of renderer geometry, the upgrade context and the default geometry task.
#include "graphics/geometry/geom_page_file.h"

#include "graphics/geometry/node.h"

KxOglUpgradeContext::~KxOglUpgradeContext() = default;

const char16_t* KxOglUpgradeContext::GetSourcePath() const {
    return nullptr;
}

KxUReadStream* KxOglUpgradeContext::GetReadStream() const {
    return nullptr;
}

KxOglDB* KxOglUpgradeContext::GetDatabase() const {
    return nullptr;
}

KxOglGeomPageFile::~KxOglGeomPageFile() {
    // The table holds one count on each resident node.
    if (residentCount == 0) return;
    for (int32_t i = 1; i <= GetItemCount(); ++i) {
        if (void* entry = GetItem(i)) KxOglNode::Release(static_cast<KxOglNode*>(entry));
    }
}

void KxOglGeomPageFile::OnReferenceRead(KxOglGeomRef*) {}

KxOglGeometryTask::~KxOglGeometryTask() = default;
