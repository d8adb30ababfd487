// The measure, snapping, viewpoint and viewer groups of KxOpGlobalProps.
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/global_props.h"
#include "kernel/option_access.h"
#include "math/option_forms.h"
#include "runtime/data.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"
#include "runtime/string.h"
#include "scene/option_groups.h"
#include "viewer/nav_record.h"

namespace {

// These paths are also the keys under which values are saved, so renaming one would leave stored
// settings unread.
constexpr const char* kMeasure = "interface.measure";
constexpr const char* kSnapping = "interface.snapping";
constexpr const char* kPicking = "interface.snapping.picking";
constexpr const char* kRotation = "interface.snapping.rotation";
constexpr const char* kViewpoints = "interface.viewpoints";
constexpr const char* kViewer = "interface.viewpoints.viewer";
constexpr const char* kThirdPerson = "interface.viewpoints.viewer.third_person";
constexpr const char* kAvatar = "interface.viewpoints.viewer.third_person.avatar";
// ChooseDefaultAvatar takes this name whenever it is listed, even for an entry without parts.
constexpr const char* kPreferredAvatar = "construction_worker";
constexpr double kPi = 3.141592653589793;

// A 32-bit boolean of the viewer record as the option's bool.
bool IsSet(int32_t flag) {
    // Any nonzero number counts as set; reading back gives 1, so a flag of 2 does not survive a
    // round trip.
    return flag != 0;
}

}  // namespace

// ---- measure and snapping

void KxOpGlobalProps::DefineMeasureOptions() {
    // Held across all three groups and the text set at the end, since they belong together and
    // RemoveMeasureOptions removes them together.
    KxUOptionGlobalLock lock;
    // Each group is filled while still private and only then published, so it never appears in the
    // global tree half defined.
    KxUExOptionSet* measure = KxOaNewGroup(kKxOpGroupFlags);
    // The validator limits the thickness to 1 to 9. A setter given 0 or 10 stores nothing and
    // returns false.
    measure->DefineInt32("line_thickness", 1, 0, 0, nullptr, new KxUOptInt32RangeValidator(1, 9));
    // A colour is stored as separate component options below this name, which is why it has its
    // own define, read and write helpers.
    KxLDefineColourOptions(measure, "line_colour", KxLVec3f{1.0, 0.6, 0}, 0, 0, nullptr);
    KxLDefineColourOptions(measure, "text_colour", KxLVec3f{1, 1, 1}, 0, 0, nullptr);
    KxOaDefineEnum(measure, "convert_to_redline_colour", "KxOpMeasureToRedlineColour", 0, 0, 0, nullptr);
    KxOaDefineEnum(measure, "anchor_style", "KxOpMeasureAnchorStyle", 0, 0, 0, nullptr);
    measure->DefineBool("show_measures_in_scene", true, 0, 0, nullptr, nullptr);
    measure->DefineBool("show_xyz_in_scene", true, 0, 0, nullptr, nullptr);
    measure->DefineBool("snap_to_centre_lines", true, 0, 0, nullptr, nullptr);
    measure->DefineBool("shortest_distance_auto_zoom", true, 0, 0, nullptr, nullptr);
    KxOaPublishGroup(kMeasure, measure, 0, 0, nullptr, "option_INTERFACE_MEASURE");

    KxUExOptionSet* picking = KxOaNewGroup(kKxOpGroupFlags);
    picking->DefineBool("snap_to_vertex", true, 0, 0, nullptr, nullptr);
    picking->DefineBool("snap_to_edge", false, 0, 0, nullptr, nullptr);
    picking->DefineBool("snap_to_line_vertex", true, 0, 0, nullptr, nullptr);
    picking->DefineBool("snap_to_line_middle", false, 1, 0, nullptr, nullptr);
    picking->DefineBool("snap_to_arc_center", false, 1, 0, nullptr, nullptr);
    // Stored as a whole number although the public getter and setter use double; the setter
    // truncates before this range of 1 to 25 is applied.
    picking->DefineInt32("tolerance", 5, 0, 0, nullptr, new KxUOptInt32RangeValidator(1, 25));
    KxOaPublishGroup(kPicking, picking, 0, kKxUOptionSingle, nullptr, nullptr);

    KxUExOptionSet* rotation = KxOaNewGroup(kKxOpGroupFlags);
    // Angles are in radians: the default is an eighth of a turn and the upper limit a full turn.
    rotation->DefineAngle("angle_mult", kPi / 4, 0, 0, nullptr, new KxUOptFloatRangeValidator(0, 2 * kPi));
    rotation->DefineAngle("angle_sensitivity", 0.08726646259971647, 0, 0, nullptr,
                          new KxUOptFloatRangeValidator(0, kPi));
    KxOaPublishGroup(kRotation, rotation, 0, kKxUOptionSingle, nullptr, nullptr);
    // No group is published at interface.snapping itself. It is the parent of picking and
    // rotation, so its text is set once both are in place.
    KxUOptionSet::SetGlobalSetText(kSnapping, "option_INTERFACE_SNAPPING");
}

void KxOpGlobalProps::RemoveMeasureOptions() {
    // Naming the snapping parent is enough to remove picking and rotation with it.
    const char* const groups[] = {kMeasure, kSnapping};
    KxOpRemoveGroups(groups, 2);
}

int32_t KxOpGlobalProps::GetMeasureLineThickness() {
    // Gives 0 while the group is not defined, a value the range of 1 to 9 never allows, so a
    // caller can tell the two apart.
    return KxUOptionSet::GetGlobalInt32("interface.measure.line_thickness");
}

bool KxOpGlobalProps::SetMeasureLineThickness(int32_t thickness) {
    return KxUOptionSet::SetGlobalInt32("interface.measure.line_thickness", thickness);
}

KxLVec3f KxOpGlobalProps::GetMeasureLineColour() {
    return KxOpReadColour("interface.measure.line_colour");
}

void KxOpGlobalProps::SetMeasureLineColour(const KxLVec3f& colour) {
    // Writes the components one by one through the helper and reports no result, unlike the bool
    // and integer setters.
    KxLColor3fToOptions("interface.measure.line_colour", colour);
}

KxLVec3f KxOpGlobalProps::GetMeasureTextColour() {
    return KxOpReadColour("interface.measure.text_colour");
}

int32_t KxOpGlobalProps::GetMeasureToRedlineColour() {
    // The option holds an enumeration name and not an integer, so it is read through KxOpReadEnum
    // to get the number.
    return KxOpReadEnum("interface.measure.convert_to_redline_colour");
}

int32_t KxOpGlobalProps::GetMeasureAnchorStyle() {
    return KxOpReadEnum("interface.measure.anchor_style");
}

bool KxOpGlobalProps::GetShowMeasuresInScene() {
    // The bool helpers take the group path and the option name separately; the name must match the
    // one in DefineMeasureOptions exactly, as nothing checks it at compile time.
    return KxOpGetBool(kMeasure, "show_measures_in_scene");
}

bool KxOpGlobalProps::SetShowMeasuresInScene(bool on) {
    return KxOpSetBool(kMeasure, "show_measures_in_scene", on);
}

bool KxOpGlobalProps::GetShowXyzInScene() {
    return KxOpGetBool(kMeasure, "show_xyz_in_scene");
}

bool KxOpGlobalProps::SetShowXyzInScene(bool on) {
    return KxOpSetBool(kMeasure, "show_xyz_in_scene", on);
}

bool KxOpGlobalProps::GetSnapToCentreLines() {
    return KxOpGetBool(kMeasure, "snap_to_centre_lines");
}

bool KxOpGlobalProps::SetSnapToCentreLines(bool on) {
    return KxOpSetBool(kMeasure, "snap_to_centre_lines", on);
}

bool KxOpGlobalProps::GetShortestDistanceAutoZoom() {
    return KxOpGetBool(kMeasure, "shortest_distance_auto_zoom");
}

bool KxOpGlobalProps::GetSnapToVertex() {
    return KxOpGetBool(kPicking, "snap_to_vertex");
}

bool KxOpGlobalProps::SetSnapToVertex(bool on) {
    return KxOpSetBool(kPicking, "snap_to_vertex", on);
}

bool KxOpGlobalProps::GetSnapToEdge() {
    return KxOpGetBool(kPicking, "snap_to_edge");
}

bool KxOpGlobalProps::SetSnapToEdge(bool on) {
    return KxOpSetBool(kPicking, "snap_to_edge", on);
}

bool KxOpGlobalProps::GetSnapToLineVertex() {
    return KxOpGetBool(kPicking, "snap_to_line_vertex");
}

bool KxOpGlobalProps::SetSnapToLineVertex(bool on) {
    return KxOpSetBool(kPicking, "snap_to_line_vertex", on);
}

bool KxOpGlobalProps::GetSnapToLineMiddle() {
    return KxOpGetBool(kPicking, "snap_to_line_middle");
}

bool KxOpGlobalProps::SetSnapToLineMiddle(bool on) {
    return KxOpSetBool(kPicking, "snap_to_line_middle", on);
}

bool KxOpGlobalProps::GetSnapToArcCentre() {
    // The option is spelled center while the method says Centre. The option's spelling is part of
    // the stored key and has to stay the same here, in the setter and in the definition.
    return KxOpGetBool(kPicking, "snap_to_arc_center");
}

bool KxOpGlobalProps::SetSnapToArcCentre(bool on) {
    return KxOpSetBool(kPicking, "snap_to_arc_center", on);
}

double KxOpGlobalProps::GetSnappingTolerance() {
    // The result is a whole number, or 0 while the group is not defined.
    return double(KxUOptionSet::GetGlobalInt32("interface.snapping.picking.tolerance"));
}

// Returns false, leaving the old tolerance, for NaN, infinities and numbers beyond int32, and also
// when the validator refuses the truncated value.
bool KxOpGlobalProps::SetSnappingTolerance(double tolerance) {
    // Only values whose truncation is an int32 convert defined.
    if (!std::isfinite(tolerance) || tolerance <= -2147483649.0 || tolerance >= 2147483648.0) return false;
    // The cast drops the fraction toward zero: 7.9 is stored as 7 and 25.9 as 25, while 0.5
    // becomes 0 and is refused by the range.
    return KxUOptionSet::SetGlobalInt32("interface.snapping.picking.tolerance", int32_t(tolerance));
}

double KxOpGlobalProps::GetRotationAngleMultiple() {
    return KxUOptionSet::GetGlobalAngle("interface.snapping.rotation.angle_mult");
}

double KxOpGlobalProps::GetRotationAngleSensitivity() {
    return KxUOptionSet::GetGlobalAngle("interface.snapping.rotation.angle_sensitivity");
}

// ---- viewpoints

void KxOpGlobalProps::DefineViewpointOptions() {
    KxUExOptionSet* viewpoints = KxOaNewGroup(kKxOpGroupFlags);
    viewpoints->DefineBool("save_hide_required", false, 0, 0, nullptr, nullptr);
    viewpoints->DefineBool("override_material", false, 0, 0, nullptr, nullptr);
    viewpoints->DefineBool("override_linear_speed", false, 0, 0, nullptr, nullptr);
    // The enabler refers to a sibling option by its name within the group. While
    // override_linear_speed is false this speed is disabled, but it keeps its value and can be
    // read.
    viewpoints->DefineLinear("default_linear_speed", 4, 0, 0, "velocity",
                             KxOpNewBoolEnabler("override_linear_speed", true, true));
    viewpoints->DefineAngle("default_angular_speed", kPi / 4, 0, 0, "velocity", nullptr);
    KxOaPublishGroup(kViewpoints, viewpoints, 0, 0, nullptr, "option_INTERFACE_VIEWPOINTS");
}

void KxOpGlobalProps::RemoveViewpointOptions() {
    KxOpRemoveGroups(&kViewpoints, 1);
}

bool KxOpGlobalProps::GetSaveHideRequired() {
    return KxOpGetBool(kViewpoints, "save_hide_required");
}

bool KxOpGlobalProps::GetOverrideMaterial() {
    return KxOpGetBool(kViewpoints, "override_material");
}

bool KxOpGlobalProps::GetOverrideLinearSpeed() {
    return KxOpGetBool(kViewpoints, "override_linear_speed");
}

double KxOpGlobalProps::GetDefaultLinearSpeed() {
    // Returns the stored speed whether or not the override is on; a caller that needs to know if
    // it applies must also ask GetOverrideLinearSpeed.
    return KxUOptionSet::GetGlobalLinear("interface.viewpoints.default_linear_speed");
}

double KxOpGlobalProps::GetDefaultAngularSpeed() {
    return KxUOptionSet::GetGlobalAngle("interface.viewpoints.default_angular_speed");
}

// ---- viewer

void KxOpGlobalProps::DefineViewerOptions() {
    KxUOptionGlobalLock lock;
    // The defaults are taken from a newly constructed record, so GetViewerSettings gives the same
    // values before the groups exist and after they are first defined. Changing the record's
    // constructor changes the option defaults too.
    const KxNvNavRecord defaults;
    KxUExOptionSet* viewer = KxOaNewGroup(kKxOpGroupFlags);
    viewer->DefineBool("collision_detection", IsSet(defaults.collisionDetection), 1, 0, nullptr, nullptr);
    viewer->DefineBool("gravity", IsSet(defaults.gravity), 1, 0, nullptr, nullptr);
    viewer->DefineBool("auto_crouch", IsSet(defaults.autoCrouch), 1, 0, nullptr, nullptr);
    viewer->DefineLinear("radius", defaults.radius, 1, 0, nullptr, nullptr);
    viewer->DefineLinear("height", defaults.height, 1, 0, nullptr, nullptr);
    // The option is called eye_offset but carries the record's eyeHeight; the getter and setter
    // below use the same pairing.
    viewer->DefineLinear("eye_offset", defaults.eyeHeight, 1, 0, nullptr, nullptr);
    KxOaPublishGroup(kViewer, viewer, 1, 0, nullptr, nullptr);

    KxUExOptionSet* third = KxOaNewGroup(kKxOpGroupFlags);
    // One enabler is shared by the four options that depend on third person being on. The holder
    // keeps it alive until the last of them has been defined, where other definitions create a
    // validator for a single option.
    KxOpHeldValidator enabled(KxOpNewBoolEnabler("enabled", true, true));
    // Carries no enabler, being the option the other four depend on.
    third->DefineBool("enabled", defaults.cameraMode == KxNvViewerSettings::eThirdPerson, 1, 0, nullptr,
                      nullptr);
    third->DefineBool("auto_zoom", IsSet(defaults.thirdPersonCorrection), 1, 0, nullptr, enabled);
    KxUData avatar;
    // A null name becomes an empty string, so the option is defined as text even without a default
    // avatar.
    avatar.SetString(defaults.GetAvatar() ? defaults.GetAvatar() : "");
    third->DefineValue("avatar", avatar, 1, 0, nullptr, enabled);
    third->DefineAngle("angle", defaults.thirdPersonAngle, 1, 0, nullptr, enabled);
    third->DefineLinear("distance", defaults.thirdPersonDistance, 1, 0, nullptr, enabled);
    KxOaPublishGroup(kThirdPerson, third, 1, kKxUOptionSingle, nullptr, nullptr);
}

void KxOpGlobalProps::RemoveViewerOptions() {
    KxOpRemoveGroups(&kViewer, 1);
}

// Replaces the whole record before reading. Fields without an option, such as gravityValue and
// terminalVelocity, therefore hold their constructed values, and so does the entire record when
// the viewer group is missing.
void KxOpGlobalProps::GetViewerSettings(KxNvNavRecord* out) {
    *out = KxNvNavRecord();
    KxUOptionGlobalLock lock;
    // The cast gives null both for a missing group and for a set of another class, so one check
    // covers the two. The lock above keeps the set valid for the reads that follow.
    auto* viewer = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(kViewer));
    if (!viewer) return;
    out->radius = viewer->GetLinear("radius");
    out->height = viewer->GetLinear("height");
    out->eyeHeight = viewer->GetLinear("eye_offset");
    out->collisionDetection = viewer->GetBool("collision_detection") ? 1 : 0;
    out->autoCrouch = viewer->GetBool("auto_crouch") ? 1 : 0;
    out->gravity = viewer->GetBool("gravity") ? 1 : 0;
    // Paths are relative to the viewer group, so the third_person options are reached through the
    // same set.
    out->cameraMode = viewer->GetBool("third_person.enabled") ? KxNvViewerSettings::eThirdPerson
                                                              : KxNvViewerSettings::eFirstPerson;
    out->thirdPersonCorrection = viewer->GetBool("third_person.auto_zoom") ? 1 : 0;
    out->thirdPersonAngle = viewer->GetAngle("third_person.angle");
    out->thirdPersonDistance = viewer->GetLinear("third_person.distance");
    KxUData avatar;
    viewer->TryGetValue("third_person.avatar", &avatar);
    out->SetAvatar(avatar.GetString());
}

// The counterpart of GetViewerSettings, writing under one lock. Without a viewer group nothing is
// stored and the caller is not told.
void KxOpGlobalProps::SetViewerSettings(const KxNvNavRecord& record) {
    KxUOptionGlobalLock lock;
    auto* viewer = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(kViewer));
    if (!viewer) return;
    viewer->SetLinear("radius", record.radius);
    viewer->SetLinear("height", record.height);
    viewer->SetLinear("eye_offset", record.eyeHeight);
    viewer->SetBool("collision_detection", IsSet(record.collisionDetection));
    viewer->SetBool("auto_crouch", IsSet(record.autoCrouch));
    viewer->SetBool("gravity", IsSet(record.gravity));
    // Only the third person mode is kept as such; any other mode is stored as false and comes back
    // as first person.
    viewer->SetBool("third_person.enabled", record.cameraMode == KxNvViewerSettings::eThirdPerson);
    viewer->SetBool("third_person.auto_zoom", IsSet(record.thirdPersonCorrection));
    viewer->SetAngle("third_person.angle", record.thirdPersonAngle);
    viewer->SetLinear("third_person.distance", record.thirdPersonDistance);
    KxUData avatar;
    avatar.SetString(record.GetAvatar() ? record.GetAvatar() : "");
    viewer->SetValueAtPath("third_person.avatar", avatar);
}

// A null name clears the avatar to an empty string. This is an ordinary write that does not add
// the default tag, unlike ChooseDefaultAvatar.
bool KxOpGlobalProps::SetAvatar(const char* name) {
    KxUData avatar;
    avatar.SetString(name ? name : "");
    return KxUOptionSet::SetGlobalValue(kAvatar, avatar);
}

// Replaces the avatar only when the current one is not in the list. The preferred name comes
// first, then the first entry with parts: with "nobody" set, the list diver (0 parts), pilot (1
// part) gives pilot. If neither exists the option is left alone.
void KxOpGlobalProps::ChooseDefaultAvatar(const KxOpAvatarEntry* avatars, int32_t count) {
    // Held to the end, because the set and index found below are used again for the write and the
    // tag.
    KxUOptionGlobalLock lock;
    int32_t index = -1;
    KxUOptionSet* third = KxUOptionSet::ResolveGlobal(kAvatar, &index);
    if (!third || index < 0) return;
    KxUData current;
    third->GetValue(index, &current);
    // The pointer refers to text held by current, which has to outlive the loop.
    const char* name = current.GetString() ? current.GetString() : "";
    const char* withParts = nullptr;
    bool preferred = false;
    for (int32_t i = 0; i < count; ++i) {
        // A null name is treated as empty, so such an entry matches an empty current avatar and
        // ends the search without a change.
        const char* candidate = avatars[i].name ? avatars[i].name : "";
        // Returning here, while the choice waits until after the loop, lets a match late in the
        // list win over a preferred name seen earlier.
        if (std::strcmp(candidate, name) == 0) return;
        if (std::strcmp(candidate, kPreferredAvatar) == 0) preferred = true;
        // Keeps the first entry with parts; later ones do not replace it.
        if (!withParts && avatars[i].partCount > 0) withParts = candidate;
    }
    const char* chosen = preferred ? kPreferredAvatar : withParts;
    // Reached with null for an empty list, or when the preferred name is absent and no entry has
    // parts.
    if (!chosen) return;
    KxUData value;
    value.SetString(chosen);
    KxUExOptionSet::SetValueAt(third, index, value, nullptr);
    // Marks the chosen value as a default, so that a registry write with default markers does not
    // save its name as the user's setting. The or keeps the other bits of the tag.
    third->SetOptionTag(index, third->GetOptionTag(index) | kKxUOptionDefault);
}
