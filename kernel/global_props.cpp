// The component KxOpGlobalProps, its small groups and the display and selection groups. The other
// groups are in global_props_view.cpp (measure, snapping, viewpoints, viewer),
// global_props_links.cpp (hyperlinks, categories, smart tags) and global_props_model.cpp (model
// files, memory, temporary files).
#include "kernel/global_props.h"

#include <initializer_list>
#include <string>

#include "graphics/geometry/parametric.h"
#include "kernel/highlight_tint_enabler.h"
#include "kernel/option_access.h"
#include "math/option_forms.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/string.h"
#include "scene/global_props.h"
#include "scene/option_groups.h"
#include "selection/find_cache.h"

namespace {

// Defines the kernel's option groups in the global option tree and reads and writes them for other
// code. A definer fills a new group and publishes it under a dotted path; the accessors look the
// value up by path and option name on each call, so no copy is kept here and the strings on both
// sides must agree. Initialise starts the components needed and then defines the groups under one
// lock, and Terminate undoes this in reverse. Pick resolution and highlight behaviour use codes
// that differ from the stored numbers and are translated both ways.
KxUComponent g_global_props_component;

// Each path serves the definer, the remover and the accessors. Some accessors spell the full path
// out instead, such as "interface.redline.color", so renaming a group means changing those
// literals too.
constexpr const char* kUndo = "general.undo";
constexpr const char* kLocation = "tools.location";
constexpr const char* kAppendMerge = "interface.append_merge";
constexpr const char* kRedline = "interface.redline";
constexpr const char* kReferenceViews = "interface.reference_views";
constexpr const char* kMarkerColour = "interface.reference_views.marker_color";
constexpr const char* kTransparency = "interface.display.transparency";
constexpr const char* k2dGraphics = "interface.display.2d_graphics";
constexpr const char* kDetail = "interface.display.detail";
constexpr const char* kPrimitives = "interface.display.primitives";
constexpr const char* kHud = "interface.display.hud";
constexpr const char* kStressScaling = "interface.display.stress_scaling";
constexpr const char* kSelection = "interface.selection";
constexpr const char* kHighlight = "interface.selection.highlight";

// Keys the enums are defined with. The pick resolution and highlight method keys are passed again
// when a value is written, so definition and write have to name the same key.
constexpr const char* kTransparencyMode = "KxOaTransparencyMode";
constexpr const char* kPickResolution = "GUI_PickResolution";
constexpr const char* kHighlightMethod = "GUI_HighlightMethod";
constexpr uint32_t kSingle = kKxUOptionSingle;

// The pattern of the group definers: create, fill, publish. Publishing comes last so that the
// group enters the tree with its options already in it.
void DefineUndo() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineInt32("buffer_size", 524288, 0, 0, "kilobytes", nullptr);
    KxOaPublishGroup(kUndo, group, 0, 0, nullptr, "option_GENERAL_UNDO");
}

void DefineLocationTool() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineBool("snap_to_grid_line", true, 1, 0, nullptr, nullptr);
    KxOaPublishGroup(kLocation, group, 0, 0, nullptr, nullptr);
}

void DefineAppendMerge() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    KxUExOptionSet* options = KxOaNewGroup(0);
    options->DefineInt32("mode", 1, 0, kSingle, nullptr, nullptr);
    // The inner set puts one more step in the path: the mode is reached as "options.mode" within
    // the group, which is how GetAppendMergeMode asks for it.
    group->MergeSet("options", options, 0, kSingle, "append_merge_options");
    KxOaPublishGroup(kAppendMerge, group, 0, 0, nullptr, "option_GENERAL_APPENDMERGE");
}

void DefineRedline() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineInt32("line_width", 1, 1, 0, nullptr, nullptr);
    KxLDefineColourOptions(group, "color", KxLVec3f{1, 0, 0}, 1, 0, nullptr);
    group->DefineWString("font_name", u"Tahoma", 1, 0, nullptr, nullptr);
    group->DefineInt32("font_size", 14, 1, 0, nullptr, nullptr);
    group->DefineInt32("small_font_size", 12, 1, 0, nullptr, nullptr);
    KxOaPublishGroup(kRedline, group, 1, 0, nullptr, nullptr);
}

void DefineTransparency() {
    KxUExOptionSet* group = KxOaNewGroup(0);
    group->DefineBool("interactive", true, 0, 0, nullptr, nullptr);
    group->DefineBool("overhead_adjust", false, 1, 0, nullptr, nullptr);
    // The texts are stored under the same key the enum below is defined with, and before it; their
    // numbers 0 to 2 are the values of the mode.
    KxUResource::SetTextNumbered(kTransparencyMode, 0, u"None");
    KxUResource::SetTextNumbered(kTransparencyMode, 1, u"Delay and Blend");
    KxUResource::SetTextNumbered(kTransparencyMode, 2, u"Delay, Sort and Blend");
    KxOaDefineEnum(group, "mode", kTransparencyMode, 2, 1, 8, nullptr);
    KxOaPublishGroup(kTransparency, group, 0, kSingle, nullptr, nullptr);
}

void Define2dGraphics() {
    KxUExOptionSet* group = KxOaNewGroup(0);
    KxOaDefineEnum(group, "lod", "KxPlotTesselatorLod", 1, 0, 0, nullptr);
    KxOaDefineEnum(group, "rendering", "KxPlotRendering", 0, 0, 0, nullptr);
    KxOaPublishGroup(k2dGraphics, group, 0, kSingle, nullptr, nullptr);
}

void DefineDetail() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineBool("guarantee_frame_rate", true, 0, 0, nullptr, nullptr);
    // The enabler ties this option to its neighbour in the group, named without a path; the
    // highlight group passes a full path and false as the last argument instead. GetDetailMode
    // applies the same dependence when it reads the two.
    group->DefineBool("fill_in_detail", true, 0, 0, nullptr,
                      KxOpNewBoolEnabler("guarantee_frame_rate", true, true));
    group->DefineBool("disabled_detail", false, 1, 8, nullptr, nullptr);
    group->DefineBool("move_detail", false, 1, 8, nullptr, nullptr);
    group->DefineBool("inactive_detail", true, 1, 8, nullptr, nullptr);
    KxOaPublishGroup(kDetail, group, 0, kSingle, nullptr, nullptr);
}

void DefinePrimitives() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    // One range validator, 1 to 9, is shared by the three sizes, so it sits in a holder for the
    // length of the function; pick_radius, which shares its validator with no other option, passes
    // a new one directly.
    KxOpHeldValidator size(new KxUOptInt32RangeValidator(1, 9));
    group->DefineInt32("point_size", 1, 0, 0, nullptr, size);
    group->DefineInt32("line_size", 1, 0, 0, nullptr, size);
    group->DefineInt32("snap_size", 1, 0, 0, nullptr, size);
    group->DefineBool("enable_parametric_prims", true, 0, 8, nullptr, nullptr);
    group->DefineBool("use_display_lists", true, 1, 8, nullptr, nullptr);
    KxOaPublishGroup(kPrimitives, group, 0, kSingle, nullptr, nullptr);
}

void DefineHud() {
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineBool("xyz_triad", false, 0, 0, nullptr, nullptr);
    group->DefineBool("show_position", false, 0, 0, nullptr, nullptr);
    group->DefineBool("show_grid_location", true, 0, 0, nullptr, nullptr);
    group->DefineBool("show_divuvaz_status", true, 0, 0, nullptr, nullptr);
    // These options differ in name alone: all start off and take the same arguments. The HUD
    // accessors repeat the names as literals, so a name changed here alone would leave its getter
    // reading the missing value, false.
    for (const char* graph : {"show_renderer_name", "show_stats", "time_graph", "trav_time_graph",
                              "tris_graph", "trav_tris_graph", "gpu_rate_graph", "cpu_rate_graph",
                              "mem_usage_graph", "mem_alloc_graph", "show_divuvaz_detail_status"})
        group->DefineBool(graph, false, 1, 0, nullptr, nullptr);
    group->DefineWString("font_name", u"Tahoma", 1, 0, nullptr, nullptr);
    group->DefineInt32("font_size", 10, 0, 0, nullptr, nullptr);
    KxOaPublishGroup(kHud, group, 0, kSingle, nullptr, nullptr);
}

}  // namespace

// ---- the component

void KxOpGlobalProps::Initialise() {
    // Goes on only when the component says this call has to do the work; otherwise neither the
    // other components nor the groups are touched. Terminate asks in the same way, so the two
    // calls belong in pairs.
    if (!KxUComponent::Init(&g_global_props_component, "KxOpGlobalProps")) return;
    KxUOption::Init();
    KxOaGlobalProps::Initialise();
    KxUSession::Init();
    KxOpFindCacheElement::Init();
    // Taken after KxUOption::Init and kept to the end of the function, so that code using the same
    // lock meets either none of these groups or the whole set.
    KxUOptionGlobalLock lock;
    DefineSelectionOptions();
    DefineMeasureOptions();
    DefineViewpointOptions();
    DefineViewerOptions();
    DefineHyperlinkOptions();
    DefineHyperlinkCategories();
    DefineSmartTagOptions();
    DefineMemoryOptions();
    DefineModelFormatOptions();
    DefineZorOptions();
    DefineUndoOptions();
    DefineRedlineOptions();
    DefineLocationToolOptions();
    DefineDisplayOptions();
    DefineAppendMergeOptions();
}

void KxOpGlobalProps::Terminate() {
    if (!KxUComponent::Term(&g_global_props_component)) return;
    {
        // The inner block ends the lock's life before KxUOption::Term runs below; without the
        // braces the lock would be released only after the option component had been shut down.
        KxUOptionGlobalLock lock;
        // Last defined, first removed: the order runs backwards through the definers of
        // Initialise. A new group needs its remover at the mirrored place.
        RemoveAppendMergeOptions();
        RemoveDisplayOptions();
        RemoveLocationToolOptions();
        RemoveRedlineOptions();
        RemoveUndoOptions();
        RemoveZorOptions();
        RemoveCompressionOptions();
        RemoveMemoryOptions();
        RemoveSmartTagOptions();
        RemoveHyperlinkOptions();
        RemoveViewerOptions();
        RemoveViewpointOptions();
        RemoveMeasureOptions();
        RemoveSelectionOptions();
    }
    // The components go down in the reverse of their start, with the options last because the
    // others were started on top of them.
    KxOpFindCacheElement::Term();
    KxUSession::Term();
    KxOaGlobalProps::Terminate();
    KxUOption::Term();
}

int32_t KxOpGlobalProps::IsInitialised() {
    // Hands out the component's count itself, so test it for non-zero and not for equality with 1.
    return g_global_props_component.initCount;
}

// ---- small groups

void KxOpGlobalProps::DefineUndoOptions() {
    // Takes no lock at this level, unlike DefineDisplayOptions and DefineSelectionOptions; during
    // Initialise the caller's lock covers it.
    DefineUndo();
}

void KxOpGlobalProps::RemoveUndoOptions() {
    // The remover expects an array of paths and its length, so a single constant is passed as an
    // array of one.
    KxOpRemoveGroups(&kUndo, 1);
}

void KxOpGlobalProps::DefineLocationToolOptions() {
    DefineLocationTool();
}

void KxOpGlobalProps::RemoveLocationToolOptions() {
    KxOpRemoveGroups(&kLocation, 1);
}

void KxOpGlobalProps::DefineAppendMergeOptions() {
    DefineAppendMerge();
}

void KxOpGlobalProps::RemoveAppendMergeOptions() {
    KxOpRemoveGroups(&kAppendMerge, 1);
}

void KxOpGlobalProps::DefineRedlineOptions() {
    DefineRedline();
}

void KxOpGlobalProps::RemoveRedlineOptions() {
    KxOpRemoveGroups(&kRedline, 1);
}

int32_t KxOpGlobalProps::GetUndoBufferSize() {
    return KxOpGetInt32(kUndo, "buffer_size");
}

bool KxOpGlobalProps::GetSnapToGridLine() {
    return KxOpGetBool(kLocation, "snap_to_grid_line");
}

bool KxOpGlobalProps::SetSnapToGridLine(bool on) {
    return KxOpSetBool(kLocation, "snap_to_grid_line", on);
}

int32_t KxOpGlobalProps::GetAppendMergeMode() {
    // The dotted name steps through the inner set that DefineAppendMerge merged into the group.
    return KxOpGetInt32(kAppendMerge, "options.mode");
}

int32_t KxOpGlobalProps::GetRedlineLineWidth() {
    return KxOpGetInt32(kRedline, "line_width");
}

bool KxOpGlobalProps::SetRedlineLineWidth(int32_t width) {
    return KxOpSetInt32(kRedline, "line_width", width);
}

KxLVec3f KxOpGlobalProps::GetRedlineColour() {
    return KxOpReadColour("interface.redline.color");
}

void KxOpGlobalProps::SetRedlineColour(const KxLVec3f& colour) {
    // Unlike the number and font setters this returns nothing, so a caller who must know whether
    // the colour was taken has to read it back. SetHighlightColour behaves alike.
    KxLColor3fToOptions("interface.redline.color", colour);
}

bool KxOpGlobalProps::GetRedlineFontName(KxUString* out) {
    return KxOpGetWString(kRedline, "font_name", out);
}

bool KxOpGlobalProps::SetRedlineFontName(const char16_t* name) {
    return KxUOptionSet::SetGlobalWString("interface.redline.font_name", name);
}

int32_t KxOpGlobalProps::GetRedlineFontSize() {
    return KxOpGetInt32(kRedline, "font_size");
}

bool KxOpGlobalProps::SetRedlineFontSize(int32_t size) {
    return KxOpSetInt32(kRedline, "font_size", size);
}

int32_t KxOpGlobalProps::GetRedlineSmallFontSize() {
    return KxOpGetInt32(kRedline, "small_font_size");
}

bool KxOpGlobalProps::SetRedlineSmallFontSize(int32_t size) {
    return KxOpSetInt32(kRedline, "small_font_size", size);
}

// ---- display

void KxOpGlobalProps::DefineDisplayOptions() {
    // Initialise already holds this lock when it calls here, so the lock has to allow the same
    // thread to enter twice. Taken again, it also keeps the definitions and the read-back at the
    // end in one piece when the function is called alone.
    KxUOptionGlobalLock lock;
    KxLDefineColourOptions(kMarkerColour, KxLVec3f{1, 1, 1}, 0, 0, nullptr);
    DefineTransparency();
    Define2dGraphics();
    DefineDetail();
    DefinePrimitives();
    DefineHud();
    // A single value at a full path, not a member of a group, which is why GetStressScaling passes
    // the path with no option name.
    KxUOptionSet::DefineGlobalDouble(kStressScaling, 1.0, 1, 0, nullptr, nullptr);
    // No definer above publishes "interface.display" itself; it is the common parent of their
    // paths, so its text is set once they are in place.
    KxUOptionSet::SetGlobalSetText("interface.display", "option_INTERFACE_DISPLAY");
    // The graphics switches take the values once; later changes wait for the next definition.
    KxOglSetParametricPrimitivesEnabled(KxOpGetBool(kPrimitives, "enable_parametric_prims") ? 1 : 0);
    // Like the line above, this reads the store and does not assume the default: if the group is
    // absent the getter gives false and the switch is set to 0.
    KxOglSetUseDisplayLists(KxOpGetBool(kPrimitives, "use_display_lists") ? 1 : 0);
}

void KxOpGlobalProps::RemoveDisplayOptions() {
    // The marker colour goes by way of its parent, the reference views path, and the stress
    // scaling is a lone value listed among groups. A display group added to the definer needs its
    // path here as well.
    const char* const groups[] = {kReferenceViews, kTransparency, k2dGraphics,   kDetail,
                                  kPrimitives,     kHud,          kStressScaling};
    KxOpRemoveGroups(groups, int32_t(sizeof(groups) / sizeof(groups[0])));
}

KxLVec3f KxOpGlobalProps::GetReferenceMarkerColour() {
    return KxOpReadColour(kMarkerColour);
}

bool KxOpGlobalProps::GetTransparencyInteractive() {
    return KxOpGetBool(kTransparency, "interactive");
}

bool KxOpGlobalProps::GetTransparencyOverheadAdjust() {
    return KxOpGetBool(kTransparency, "overhead_adjust");
}

int32_t KxOpGlobalProps::GetTransparencyMode() {
    // The stored number is passed on unchanged, so 1 stands for the text "Delay and Blend" set in
    // DefineTransparency.
    return KxOpReadEnum("interface.display.transparency.mode");
}

bool KxOpGlobalProps::GetDisabledDetail() {
    return KxOpGetBool(kDetail, "disabled_detail");
}

bool KxOpGlobalProps::GetMoveDetail() {
    return KxOpGetBool(kDetail, "move_detail");
}

bool KxOpGlobalProps::GetInactiveDetail() {
    return KxOpGetBool(kDetail, "inactive_detail");
}

int32_t KxOpGlobalProps::GetDetailMode() {
    // Held across the search and both reads, so the set found cannot be removed in between by code
    // that takes the lock, and the two options belong to the same moment.
    KxUOptionGlobalLock lock;
    auto* detail = dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(kDetail));
    // An absent group, or a set of another type, fails the cast and counts as no guarantee.
    // Fill-in detail matters only with the guarantee: off and on gives 0, on and off gives 1, on
    // and on gives 3; 2 is not used.
    if (!detail || !detail->GetBool("guarantee_frame_rate")) return 0;
    return detail->GetBool("fill_in_detail") ? 3 : 1;
}

int32_t KxOpGlobalProps::GetPointSize() {
    // The validator's range starts at 1, yet an absent group reads as 0, so callers of the three
    // size getters can meet a value below the range.
    return KxOpGetInt32(kPrimitives, "point_size");
}

int32_t KxOpGlobalProps::GetLineSize() {
    return KxOpGetInt32(kPrimitives, "line_size");
}

int32_t KxOpGlobalProps::GetSnapSize() {
    return KxOpGetInt32(kPrimitives, "snap_size");
}

bool KxOpGlobalProps::GetHudXyzTriad() {
    // The HUD getters look the option up anew on each call, so a change shows at the next read.
    // While the group is absent they give false, even for show_grid_location and
    // show_divuvaz_status, which are defined as true.
    return KxOpGetBool(kHud, "xyz_triad");
}

bool KxOpGlobalProps::SetHudXyzTriad(bool on) {
    return KxOpSetBool(kHud, "xyz_triad", on);
}

bool KxOpGlobalProps::GetHudShowPosition() {
    return KxOpGetBool(kHud, "show_position");
}

bool KxOpGlobalProps::SetHudShowPosition(bool on) {
    return KxOpSetBool(kHud, "show_position", on);
}

bool KxOpGlobalProps::GetHudShowGridLocation() {
    return KxOpGetBool(kHud, "show_grid_location");
}

bool KxOpGlobalProps::SetHudShowGridLocation(bool on) {
    return KxOpSetBool(kHud, "show_grid_location", on);
}

bool KxOpGlobalProps::GetHudShowDivuvazStatus() {
    return KxOpGetBool(kHud, "show_divuvaz_status");
}

bool KxOpGlobalProps::GetHudShowRendererName() {
    return KxOpGetBool(kHud, "show_renderer_name");
}

bool KxOpGlobalProps::SetHudShowRendererName(bool on) {
    return KxOpSetBool(kHud, "show_renderer_name", on);
}

bool KxOpGlobalProps::GetHudShowStats() {
    return KxOpGetBool(kHud, "show_stats");
}

bool KxOpGlobalProps::SetHudShowStats(bool on) {
    return KxOpSetBool(kHud, "show_stats", on);
}

bool KxOpGlobalProps::GetHudTimeGraph() {
    return KxOpGetBool(kHud, "time_graph");
}

bool KxOpGlobalProps::SetHudTimeGraph(bool on) {
    return KxOpSetBool(kHud, "time_graph", on);
}

bool KxOpGlobalProps::GetHudTravTimeGraph() {
    return KxOpGetBool(kHud, "trav_time_graph");
}

bool KxOpGlobalProps::SetHudTravTimeGraph(bool on) {
    return KxOpSetBool(kHud, "trav_time_graph", on);
}

bool KxOpGlobalProps::GetHudTrisGraph() {
    return KxOpGetBool(kHud, "tris_graph");
}

bool KxOpGlobalProps::SetHudTrisGraph(bool on) {
    return KxOpSetBool(kHud, "tris_graph", on);
}

bool KxOpGlobalProps::GetHudTravTrisGraph() {
    return KxOpGetBool(kHud, "trav_tris_graph");
}

bool KxOpGlobalProps::SetHudTravTrisGraph(bool on) {
    return KxOpSetBool(kHud, "trav_tris_graph", on);
}

bool KxOpGlobalProps::GetHudGpuRateGraph() {
    return KxOpGetBool(kHud, "gpu_rate_graph");
}

bool KxOpGlobalProps::SetHudGpuRateGraph(bool on) {
    return KxOpSetBool(kHud, "gpu_rate_graph", on);
}

bool KxOpGlobalProps::GetHudCpuRateGraph() {
    return KxOpGetBool(kHud, "cpu_rate_graph");
}

bool KxOpGlobalProps::SetHudCpuRateGraph(bool on) {
    return KxOpSetBool(kHud, "cpu_rate_graph", on);
}

bool KxOpGlobalProps::GetHudMemUsageGraph() {
    return KxOpGetBool(kHud, "mem_usage_graph");
}

bool KxOpGlobalProps::SetHudMemUsageGraph(bool on) {
    return KxOpSetBool(kHud, "mem_usage_graph", on);
}

bool KxOpGlobalProps::GetHudMemAllocGraph() {
    return KxOpGetBool(kHud, "mem_alloc_graph");
}

bool KxOpGlobalProps::SetHudMemAllocGraph(bool on) {
    return KxOpSetBool(kHud, "mem_alloc_graph", on);
}

bool KxOpGlobalProps::GetHudFontName(KxUString* out) {
    // The text goes to the caller's string and the result says whether it was found, so check the
    // result before using the string.
    return KxOpGetWString(kHud, "font_name", out);
}

int32_t KxOpGlobalProps::GetHudFontSize() {
    return KxOpGetInt32(kHud, "font_size");
}

double KxOpGlobalProps::GetStressScaling() {
    return KxUOptionSet::GetGlobalDouble(kStressScaling);
}

// ---- selection

void KxOpGlobalProps::DefineSelectionOptions() {
    // Covers both groups, so code using the lock does not meet the selection group without its
    // highlight part. Initialise already holds it when calling here.
    KxUOptionGlobalLock lock;
    KxUExOptionSet* selection = KxOaNewGroup(kKxOpGroupFlags);
    selection->DefineInt32("pick_radius", 1, 0, 0, nullptr, new KxUOptInt32RangeValidator(1, 9));
    KxOaDefineEnum(selection, "resolution", kPickResolution, 3, 0, 0, nullptr);
    KxOaDefineEnum(selection, "compact_tree_mode", "GUI_CompactTreeMode", 1, 0, 0, nullptr);
    KxOaPublishGroup(kSelection, selection, 0, 0, nullptr, "option_INTERFACE_SELECTION");

    // Published second because its path lies below that of the selection group.
    KxUExOptionSet* highlight = KxOaNewGroup(kKxOpGroupFlags);
    // Shared by method, colour and tint_factor, which all depend on the enabled option; enabled
    // itself is defined without it.
    KxOpHeldValidator enabled(KxOpNewBoolEnabler("interface.selection.highlight.enabled", true, false));
    highlight->DefineBool("enabled", true, 0, 0, nullptr, nullptr);
    KxOaDefineEnum(highlight, "method", kHighlightMethod, 2, 0, 0, enabled);
    // This name is spelled "colour" while the redline group uses "color". The accessors' paths
    // follow each spelling, so making the two alike would also mean changing those literals.
    KxLDefineColourOptions(highlight, "colour", KxLVec3f{0, 0.2, 1.0}, 0, 0, enabled);
    // An option takes one validator, so the composite joins the shared enabler with the tint's own
    // one.
    highlight->DefineDouble("tint_factor", 0.75, 0, 0, "factor",
                            new KxUOptCompositeValidator(enabled, new KxOpHighlightTintEnabler()));
    KxOaPublishGroup(kHighlight, highlight, 0, kSingle, nullptr, nullptr);
}

void KxOpGlobalProps::RemoveSelectionOptions() {
    // Names just the selection path; the highlight group was published beneath it and has no entry
    // of its own.
    KxOpRemoveGroups(&kSelection, 1);
}

int32_t KxOpGlobalProps::GetPickRadius() {
    return KxOpGetInt32(kSelection, "pick_radius");
}

int32_t KxOpGlobalProps::GetPickResolution() {
    // Stored numbers 0 to 4 are the resolution itself, but 5 means 8 and 6 means 5. Number 3, and
    // any number without a case, gives 3. SetPickResolution holds the opposite table, so change
    // both together.
    switch (KxOpReadEnum("interface.selection.resolution")) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 2;
        case 4:
            return 4;
        case 5:
            return 8;
        case 6:
            return 5;
        default:
            return 3;
    }
}

bool KxOpGlobalProps::SetPickResolution(int32_t resolution) {
    // Kept for a resolution without a case: 6 or 9, for example, is passed to the store as 7,
    // which GetPickResolution would read as 3.
    int32_t number = 7;
    switch (resolution) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            number = resolution;
            break;
        case 5:
            // The two swapped entries: 5 is stored as 6 and 8 as 5, so writing 8 and reading it
            // back gives 8 again.
            number = 6;
            break;
        case 8:
            number = 5;
            break;
        default:
            break;
    }
    return KxOaWriteEnum("interface.selection.resolution", kPickResolution, number);
}

int32_t KxOpGlobalProps::GetCompactTreeMode() {
    const int32_t mode = KxOpReadEnum("interface.selection.compact_tree_mode");
    // Only 0 and 2 pass through; any other stored number, such as 3, is answered as 1.
    return mode == 0 || mode == 2 ? mode : 1;
}

int32_t KxOpGlobalProps::GetHighlightBehaviour() {
    // Keeps the enabled flag and the method from the same moment, since the answer is put together
    // from both.
    KxUOptionGlobalLock lock;
    // Without the group the answer is the missing value, not "none".
    bool enabled = false;
    if (!KxUOptionSet::TryGetGlobalBool("interface.selection.highlight.enabled", &enabled)) return 0;
    if (!enabled) return 1;
    // Behaviour 1 is taken by the disabled state, so stored methods 1 and 2 move up to 2 and 3,
    // while 0 and unknown methods give 0. With the defined method 2 and highlighting on, the
    // answer is 3.
    switch (KxOpReadEnum("interface.selection.highlight.method")) {
        case 1:
            return 2;
        case 2:
            return 3;
        default:
            return 0;
    }
}

bool KxOpGlobalProps::SetHighlightBehaviour(int32_t behaviour) {
    KxUOptionGlobalLock lock;
    // Turning highlighting off leaves the stored method alone, so switching the enabled option
    // back on by itself brings the earlier method back.
    if (behaviour == 1) return KxOpSetBool(kHighlight, "enabled", false);
    // The reverse of the getter's table: 2 becomes 1 and 3 becomes 2; 0 and any unknown value,
    // such as 7, become method 0.
    const int32_t method = behaviour == 2 ? 1 : behaviour == 3 ? 2 : 0;
    // Enabled is written first because the method is defined with an enabler on it. If the method
    // is then refused, the result is false but highlighting stays on.
    if (!KxOpSetBool(kHighlight, "enabled", true)) return false;
    return KxOaWriteEnum("interface.selection.highlight.method", kHighlightMethod, method);
}

KxLVec3f KxOpGlobalProps::GetHighlightColour() {
    return KxOpReadColour("interface.selection.highlight.colour");
}

void KxOpGlobalProps::SetHighlightColour(const KxLVec3f& colour) {
    KxLColor3fToOptions("interface.selection.highlight.colour", colour);
}

double KxOpGlobalProps::GetHighlightTintLevel() {
    // The level is the complement of the stored factor: 0.75 gives 0.25. The separate test for a
    // missing option is needed because a plain read of 0 would come out as level 1 instead of the
    // missing value 0.
    double factor = 0;
    if (!KxUOptionSet::TryGetGlobalDouble("interface.selection.highlight.tint_factor", &factor)) return 0;
    return 1.0 - factor;
}
