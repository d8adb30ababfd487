#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "viewer/viewpoint.h"

class KxNvNavBase;

// The host's hooks. The change callback and the listeners hear of an edit that changed the
// viewpoint (saved is the viewpoint from before the edit); the probe answers the depth along the
// view of the nearest geometry seen in a unit window rectangle, or -1 when nothing is hit; the clip
// callback fits a viewpoint's near and far in place of the built-in fit.
using KxNvChangeCallback = void (*)(const KxNvViewPoint& saved, const KxNvViewPoint& current, int32_t reason,
                                    void* data);
using KxNvFocalProbe = double (*)(KxNvNavBase* nav, int32_t mode, const KxLBox2f& rect, void* data);
using KxNvClipCallback = void (*)(KxNvNavBase* nav, KxNvViewPoint* viewpoint, void* data);
using KxNvNavListener = void (*)(KxNvNavBase* nav, const KxNvViewPoint& saved, void* data);

// The navigation state of one view and the vocabulary of camera motion: the current viewpoint,
// the copy taken when an edit begins, the scene's box, the near/far settings and the defaults that
// fill the parts a viewpoint lacks. Every change runs in an edit bracket; only the outermost close
// fits near and far, reports to the host and the listeners and applies the active tool's rules.
// Lengths are world units, angles radians. Non-finite arguments change nothing.
class KX_API KxNvNavBase {
public:
    // Component "KxNvNavBase": counted registration over the viewpoint module.
    static int32_t Initialise();  // true on the first registration
    static void Terminate();
    static int32_t IsInitialised();

    KxNvNavBase();
    KxNvNavBase(const KxNvNavBase&) = delete;
    KxNvNavBase& operator=(const KxNvNavBase&) = delete;
    virtual ~KxNvNavBase();

    // A driver still animating stops; nothing in the base.
    virtual void OnViewPointReplaced() {}

    // The outermost BeginEdit keeps the viewpoint as it was in savedViewPoint.
    void BeginEdit();
    // reason 0 for interactive changes, 1 when the view was replaced as a whole. A close without
    // an open bracket changes nothing.
    void EndEdit(int32_t reason);
    void AddListener(KxNvNavListener function, void* data);
    bool RemoveListener(KxNvNavListener function, void* data);  // the last such pair; false when none

    // Parts filled on first use from the defaults (a fill outside a bracket is reported like any
    // change).
    double GetLinearSpeed();
    double GetAngularSpeed();
    // The speeds that the viewpoint lacks (linear, angular) become this navigator's.
    void AddMissingSpeeds(KxNvViewPoint* viewpoint);
    KxLVec3f GetWorldUp();
    KxLVec3f GetWorldUpOf(KxNvViewPoint* viewpoint) const;  // fills no bracket
    // Measured by the probe at the window centre, never nearer than the near plane.
    double GetFocalDistance();
    // The orbit pivot; with fixedPivot it is stored once and then stays where it was.
    KxLVec3f GetFocalPoint();
    double ComputeFocalDistance(const KxLBox2f& rect, bool clamp, int32_t mode);
    double DefaultFocalDistance(const KxLVec2f& point, bool clamp, int32_t mode);

    // Horizontal directions: the world up (defaultUp when the viewpoint has none) crossed with a
    // camera axis, normalised; the other camera axis when the two are parallel. With agree, they
    // point as the camera right or view direction does.
    KxLVec3f GetHorizontalRightOf(const KxNvViewPoint& viewpoint, bool agree) const;
    KxLVec3f GetHorizontalForwardOf(const KxNvViewPoint& viewpoint, bool agree) const;
    // up x M across, else M along (M the camera's rotation), agreeing with M along.
    KxLVec3f GetHorizontalAxisOf(const KxNvViewPoint& viewpoint, const KxLVec3f& across,
                                 const KxLVec3f& along, bool agree) const;
    static KxLVec3f GetHorizontalAxisFor(const KxNvCamera& camera, const KxLVec3f& up, const KxLVec3f& across,
                                         const KxLVec3f& along, bool agree);
    KxLVec3f GetHorizontalRight(bool agree) const;
    KxLVec3f GetHorizontalForward(bool agree) const;
    // The camera's roll about its view direction away from the horizontal, in (-pi, pi].
    double GetRollAngleOf(const KxNvViewPoint& viewpoint) const;
    double GetRollAngle() const;
    // The view direction's angle above the horizontal (negative below); fills a missing up.
    double GetTiltAngleOf(KxNvViewPoint* viewpoint) const;
    double GetTiltAngle() const;

    // A box with a non-finite coordinate is stored as the empty box.
    void SetSceneBox(const KxLBox3f& box);
    double SetSceneBoxAndSpeeds(const KxLBox3f& box);  // the new linear default
    // The box's diagonal over 30, 1 for an empty box.
    void ResetLinearSpeed();
    void ResetAngularSpeed();
    void SetNearClip(int32_t mode, double value);
    void SetFarClip(int32_t mode, double value);
    void SetNearFarRatio(double value);
    void SetLighting(int32_t value);
    void SetRenderStyle(int32_t value);
    void SetTool(int32_t id);  // an id that is no tool stores 0
    void SetProjection(int32_t projection);
    void SetRollAngle(double angle);
    // Clamped to the viewpoint's tilt limits, else the default ones.
    void SetTiltAngle(double angle);

    // The viewpoint takes every part of viewpoint (parts it lacks become missing), then the
    // defaults fill what is still missing. viewpoint may be savedViewPoint.
    void SetViewPoint(const KxNvViewPoint& viewpoint);
    // Only a default camera, the default tool, lighting and render style.
    void ResetViewPoint();
    // A missing camera, viewer, tool, lighting or render style takes the default; a level
    // viewpoint (an up vector and almost no roll) takes the level tool.
    void CompleteViewPoint(KxNvViewPoint* viewpoint) const;
    // Frames the scene box; the focal distance becomes the depth of the box's centre.
    void ZoomToScene();
    // Near and far from the clip callback, else from the scene box and the clip settings.
    void FitClippingPlanes();
    void FitClippingPlanesOf(KxNvViewPoint* viewpoint);  // no bracket
    void FitClippingPlanesNow();                         // the current viewpoint, no bracket

    // Motions. Each plain form moves by its argument times the linear or angular speed; the "By"
    // forms by the amount itself. Orbits and looks pivot on GetFocalPoint.
    void Dolly(double x);
    void DollyBy(double distance);
    void DollyWorld(double x);
    void DollyWorldBy(double distance);
    void PanRight(double x);
    void PanRightBy(double distance);
    void PanRightWorld(double x);
    void PanRightWorldBy(double distance);
    void PanUp(double x);
    void PanUpBy(double distance);
    void PanUpWorld(double x);
    void PanUpWorldBy(double distance);
    void OrbitAboutUp(double x);
    void OrbitAboutUpBy(double angle);
    void OrbitAboutWorldUp(double x);
    void OrbitAboutWorldUpBy(double angle);
    void OrbitAboutRight(double x);
    void OrbitAboutRightBy(double angle);
    void OrbitAboutHorizontalRight(double x);
    void OrbitAboutHorizontalRightBy(double angle);
    void RotateAboutAxis(const KxLVec3f& axis, double x);
    // Eye and orientation turn together about the line through the pivot along axis.
    void RotateAboutAxisBy(const KxLVec3f& axis, double angle);
    void Look(const KxLVec2f& v);
    void LookBy(const KxLVec2f& v);
    void Roll(double x);
    void RollBy(double angle);
    void Turn(double x);
    void TurnBy(double angle);
    void TurnWorld(double x);
    void TurnWorldBy(double angle);
    void Pitch(double x);
    void PitchBy(double angle);
    void Tilt(double x);
    void TiltBy(double angle);

    // An orthographic camera turns perspective when perspectiveOnDolly is set.
    void EnsurePerspective();
    // Switches the projection so that the plane at the focal distance keeps its apparent size.
    void ApplyProjection(int32_t projection);
    // Turns the camera about its view direction until its right is horizontal.
    void AlignUp();  // no bracket
    void AlignUpEdit();
    void ResetRoll();
    // Turns the view about the camera right onto the horizontal.
    void LevelView();
    // Looks along direction with the camera up as close to up as the direction allows; with
    // keepFocalPoint the eye moves so that the focal point stays.
    void SetViewDirection(const KxLVec3f& direction, const KxLVec3f& up, bool keepFocalPoint);
    // Turns the camera right, then the view direction, onto the nearest horizontal or world axis
    // within angle; the focal point stays.
    void SnapToAxes(double angle);

    // The default and level tools become the navigator tool of index (0-12), and so does the
    // current viewpoint's tool.
    void SetNavigationMode(int32_t index);
    // The defaults and the current viewpoint move from one length unit to another that is factor
    // times as fine: the camera's position and depths (and an orthographic height), the focal
    // distance, the speeds and the avatar.
    void ScaleDefaults(double factor);
    static void ScaleViewPoint(KxNvViewPoint* viewpoint, double factor);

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
    KxNvChangeCallback changeCallback = nullptr;
    void* changeData = nullptr;
    KxNvFocalProbe focalProbe = nullptr;
    void* focalProbeData = nullptr;
    KxNvClipCallback clipCallback = nullptr;
    void* clipData = nullptr;
    KxUVoidPtrVector listenerFunctions;  // KxNvNavListener entries
    KxUVoidPtrVector listenerData;
    int32_t fixedPivot = 0;

private:
    // A bracket around move(x times the speed), the speed filled inside it.
    void AtSpeed(void (KxNvNavBase::*move)(double), double x, double (KxNvNavBase::*speed)());
    void MoveBy(const KxLVec3f& direction, double distance);  // the eye only
    // rotation := rotation then q, the eye turned with it about the line through pivot along axis.
    void TurnAbout(const KxLVec3f& pivot, const KxLVec3f& axis, const KxLRotation& q);
    // rotation := rotation then the rotation by angle about axis (unit); the eye stays.
    void TurnInPlace(const KxLVec3f& axis, double angle);
    void DropFocal() { viewPoint.mask &= ~uint32_t(KxNvViewPoint::eFocal); }
};
