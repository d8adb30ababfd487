#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "viewer/viewpoint.h"

// The navigation state of one view: the current viewpoint, the copy taken when an edit begins,
// the scene's box and the defaults that fill the parts a viewpoint lacks. Here the part that
// replaces and completes viewpoints; the motions, the near/far fit and the host's callbacks and
// listeners are not built yet, so closing an edit only ends the bracket.
class KX_API KxNvNavBase {
public:
    KxNvNavBase();
    KxNvNavBase(const KxNvNavBase&) = delete;
    KxNvNavBase& operator=(const KxNvNavBase&) = delete;
    virtual ~KxNvNavBase() = default;

    // A driver still animating stops; nothing in the base.
    virtual void OnViewPointReplaced() {}

    // The outermost BeginEdit keeps the viewpoint as it was in savedViewPoint.
    void BeginEdit();
    void EndEdit(int32_t reason);  // reason 1: the view was replaced as a whole

    // The viewpoint takes every part of viewpoint (parts it lacks become missing), then the
    // defaults fill what is still missing.
    void SetViewPoint(const KxNvViewPoint& viewpoint);
    // Only a default camera, the default tool, lighting and render style.
    void ResetViewPoint();
    // A missing camera, viewer, tool, lighting or render style takes the default; a level
    // viewpoint (an up vector and almost no roll) takes the level tool.
    void CompleteViewPoint(KxNvViewPoint* viewpoint) const;
    // The default and level tools become the navigator tool of index (0-12), and so does the
    // current viewpoint's tool.
    void SetNavigationMode(int32_t index);
    // The defaults and the current viewpoint move from one length unit to another that is factor
    // times as fine: the camera's position and depths (and an orthographic height), the focal
    // distance, the speeds and the avatar.
    void ScaleDefaults(double factor);
    static void ScaleViewPoint(KxNvViewPoint* viewpoint, double factor);
    // The box's diagonal over 30, 1 for an empty box.
    void ResetLinearSpeed();

    // The viewpoint's up (defaultUp when it has none) crossed with the camera's back direction,
    // normalised; the camera right when the two are parallel. With agree, it points as the
    // camera right does.
    KxLVec3f GetHorizontalRightOf(const KxNvViewPoint& viewpoint, bool agree) const;
    // The camera's roll about its view direction away from the horizontal, in (-pi, pi].
    double GetRollAngleOf(const KxNvViewPoint& viewpoint) const;

    KxLBox3f sceneBox = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    KxNvViewPoint savedViewPoint;
    KxNvViewPoint viewPoint;
    int32_t autoClip = 1;
    double nearFarRatio = 0.001;
    int32_t nearMode = 0;
    double nearValue = 0;
    int32_t farMode = 0;
    double farValue = 0;
    int32_t perspectiveOnDolly = 1;
    double zoomAspect = 0;
    double defaultLinearSpeed = 1.0;
    double defaultAngularSpeed;
    KxLVec3f defaultUp = {0.0, 1.0, 0.0};
    int32_t defaultTool = 1;
    int32_t levelTool = 1;
    int32_t defaultLighting = KxNvViewPoint::eHeadlight;
    int32_t defaultRenderStyle = KxNvViewPoint::ePreview;
    KxNvViewerSettings defaultViewer;
    double defaultTiltMin = -1.5697963267948967;
    double defaultTiltMax = 1.5697963267948967;
    int32_t editDepth = 0;
    int32_t fixedPivot = 0;
};
