/*
 * Fills enum tables with the text names of the viewer's tools. One function pairs explicit ids
 * with names, the other numbers a list by position, and the two share no state.
 */
#include "viewer/tool_id.h"

#include "runtime/enum_table.h"

void KxNvAddToolNames(KxUEnumTable* table) {
    // Each row carries its own id, so rows can be reordered without changing what a name maps to.
    // A new tool needs a row here to get a name.
    static const struct {
        int32_t id;
        const char16_t* name;
    } kNames[] = {
        {eKxNvToolNone, u"none"},
        {eKxNvToolRingObject, u"ring_object"},
        {eKxNvToolRingBuilding, u"ring_building"},
        {eKxNvToolRingFull, u"ring_full"},
        {eKxNvToolRingMiniObject, u"ring_mini_object"},
        {eKxNvToolRingMiniBuilding, u"ring_mini_building"},
        {eKxNvToolRingMiniFull, u"ring_mini_full"},
        {eKxNvToolSmartcamPan, u"smartcam_pan"},
        {eKxNvToolSmartcamZoom, u"smartcam_zoom"},
        {eKxNvToolSmartcamZoomWindow, u"smartcam_zoom_window"},
        {eKxNvToolSmartcamOrbit, u"smartcam_orbit"},
        {eKxNvToolSmartcamOrbitFree, u"smartcam_orbit_free"},
        {eKxNvToolSmartcamOrbitConstrained, u"smartcam_orbit_constrained"},
        {eKxNvToolSmartcamLookAt, u"smartcam_look_at"},
        {eKxNvToolSmartcamLookAround, u"smartcam_look_around"},
        {eKxNvToolSmartcamWalk, u"smartcam_walk"},
        {eKxNvToolNavigatorFixed, u"navigator_fixed"},
        {eKxNvToolNavigatorSwivel, u"navigator_swivel"},
        {eKxNvToolNavigatorExamine, u"navigator_examine"},
        {eKxNvToolNavigatorWalk, u"navigator_walk"},
        {eKxNvToolNavigatorFly, u"navigator_fly"},
        {eKxNvToolNavigatorTurntable, u"navigator_turntable"},
        {eKxNvToolNavigatorZoom, u"navigator_zoom"},
        {eKxNvToolNavigatorPanLocal, u"navigator_pan_local"},
        {eKxNvToolNavigatorPanWorld, u"navigator_pan_world"},
        {eKxNvToolNavigatorSwivelWorld, u"navigator_swivel_world"},
        {eKxNvToolNavigatorOrbitWorld, u"navigator_orbit_world"},
        {eKxNvToolNavigatorZoomBox, u"navigator_zoom_box"},
    };
    for (const auto& n : kNames) table->Add(n.id, n.name);
}

void KxNvAddToolIndexNames(KxUEnumTable* table) {
    // The position is the value: fixed is 0, app is 6 and zoombox is 12. Inserting or moving a
    // name renumbers those after it. Spellings differ from the table above, as with zoombox and
    // navigator_zoom_box.
    static const char16_t* const kNames[] = {
        u"fixed", u"swivel", u"examine",   u"walk",         u"fly",         u"turntable", u"app",
        u"zoom",  u"pan",    u"pan_world", u"swivel_world", u"orbit_world", u"zoombox"};
    // The bound repeats the array's length of 13 and must change with it.
    for (int32_t index = 0; index < 13; ++index) table->Add(index, kNames[index]);
}
