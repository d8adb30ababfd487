#include "viewer/dolly_step.h"

#include "viewer/navigator.h"

void KxNvFinishDollyStep(KxNvNavDriver* nav, double focal) {
    nav->viewPoint.focal = focal;
    nav->viewPoint.mask |= KxNvViewPoint::eFocal;
    if (nav->autoClip) nav->FitClippingPlanes();
    const KxLBox2f rect = nav->viewPoint.camera.GetScreenRect(nav->sceneBox, 0.0);
    // Not "below": an area that is not a number is refused too.
    if (!(KxLBox2fArea(&rect) >= 1e-4)) nav->viewPoint = nav->savedViewPoint;
    nav->EndEdit(0);
}
