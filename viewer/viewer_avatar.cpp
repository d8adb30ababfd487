// The avatar at the viewpoint: placed, updated after a frame and reset, with painting held meanwhile
// so that the scene's change asks for no frame of its own.
#include "scene/avatar.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"

void KxOaViewer::PlaceAvatar(const KxNvViewPoint* viewpoint) {
    if (!avatarSet) return;
    const KxNvViewPoint& placed = viewpoint ? *viewpoint : navigator->viewPoint;
    const int32_t was = painting;
    painting = 1;
    avatarSet->Place(collisionVolume, placed);
    if (scene && scene->NeedsHierarchyUpdate()) scene->UpdateHierarchy(1, nullptr);
    painting = was;
}

void KxOaViewer::UpdateAvatar() {
    if (!avatarSet) return;
    const int32_t was = painting;
    painting = 1;
    avatarSet->Update();
    painting = was;
}

void KxOaViewer::ResetAvatar() {
    if (!avatarSet || !avatarSet->IsAnimationRunning()) return;
    const int32_t was = painting;
    painting = 1;
    if (BeginFrame(0)) {
        avatarSet->ResetAnimation();
        ReleaseFrame();
    }
    painting = was;
}
