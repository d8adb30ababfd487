// The grid options live in the global option tree while the component is up; the handler keeps
// copies that ReloadOptions refreshes, so drawing never reads the tree.
#include "tools/grid_render_handler.h"

#include "kernel/kernel_tool.h"
#include "kernel/option_access.h"
#include "kernel/state.h"
#include "math/option_forms.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "scene/option_groups.h"

namespace {

KxUComponent g_grid_component;

constexpr const char* kGrids = "interface.grids";
constexpr const char* kAboveColour = "interface.grids.colour_group.above_colour";
constexpr const char* kBelowColour = "interface.grids.colour_group.below_colour";
constexpr const char* kOtherColour = "interface.grids.colour_group.other_colour";

void DefineGridOptions() {
    KxUExOptionSet* grids = KxOaNewGroup(kKxOpGroupFlags);
    grids->DefineBool("enabled", true, 1, 0, nullptr, nullptr);
    KxUExOptionSet* colours = KxOaNewGroup(0);
    KxLDefineColourOptions(colours, "above_colour", KxLVec3f{1, 0, 0}, 0, 0, nullptr);
    KxLDefineColourOptions(colours, "below_colour", KxLVec3f{0, 1, 0}, 0, 0, nullptr);
    KxLDefineColourOptions(colours, "other_colour", KxLVec3f{0.8, 0.8, 0.8}, 0, 0, nullptr);
    grids->MergeSet("colour_group", colours, 0, 2, nullptr);
    grids->DefineInt32("label_font_size", 12, 0, 0, nullptr, nullptr);
    grids->DefineBool("xray", true, 0, 16, nullptr, nullptr);
    KxOaPublishGroup(kGrids, grids, 0, 0, nullptr, "option_INTERFACE_GRIDS");
}

}  // namespace

bool KxOpGetGridsEnabled() {
    return KxOpGetBool(kGrids, "enabled");
}

bool KxOpSetGridsEnabled(bool on) {
    return KxOpSetBool(kGrids, "enabled", on);
}

KxLVec3f KxOpGetGridAboveColour() {
    return KxOpReadColour(kAboveColour);
}

void KxOpSetGridAboveColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kAboveColour, colour);
}

KxLVec3f KxOpGetGridBelowColour() {
    return KxOpReadColour(kBelowColour);
}

void KxOpSetGridBelowColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kBelowColour, colour);
}

KxLVec3f KxOpGetGridOtherColour() {
    return KxOpReadColour(kOtherColour);
}

void KxOpSetGridOtherColour(const KxLVec3f& colour) {
    KxLColor3fToOptions(kOtherColour, colour);
}

int32_t KxOpGetGridLabelFontSize() {
    return KxOpGetInt32(kGrids, "label_font_size");
}

bool KxOpSetGridLabelFontSize(int32_t size) {
    return KxOpSetInt32(kGrids, "label_font_size", size);
}

bool KxOpGetGridXray() {
    return KxOpGetBool(kGrids, "xray");
}

bool KxOpSetGridXray(bool on) {
    return KxOpSetBool(kGrids, "xray", on);
}

// A document reset drops the levels the hover points into.
KxOpGridRenderHandlerStateWatcher::KxOpGridRenderHandlerStateWatcher(KxOpKernelTool* kernel,
                                                                     KxOpGridRenderHandler* handler)
    : KxOpStateWatcher(kernel, KxOpChangeFlags::eContent3), m_handler(handler) {}

void KxOpGridRenderHandlerStateWatcher::Notify(uint32_t, int32_t) {
    m_handler->ResetHover();
}

void KxOpGridRenderHandler::Init() {
    if (!KxUComponent::Init(&g_grid_component, "KxOpGridRenderHandler")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    DefineGridOptions();
}

void KxOpGridRenderHandler::Term() {
    if (!KxUComponent::Term(&g_grid_component)) return;
    KxOpRemoveGroups(&kGrids, 1);
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpGridRenderHandler::IsInitialised() {
    return g_grid_component.initCount;
}

KxOpGridRenderHandler::KxOpGridRenderHandler(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetRenderHandlers()->Add(this);
    m_kernel->GetFirstHandlers()->PushBack(this);
    KxUOptionSet::GetGlobalWString("interface.display.hud.font_name", &m_labelFontName);
    ReloadOptions();
    m_watcher = new KxOpGridRenderHandlerStateWatcher(kernel, this);
}

KxOpGridRenderHandler::~KxOpGridRenderHandler() {
    delete m_watcher;
    m_kernel->GetFirstHandlers()->Remove(this);
    m_kernel->GetRenderHandlers()->Remove(this);
}

bool KxOpGridRenderHandler::IsActiveInMode(uint32_t inputMode) {
    return inputMode <= 3 || inputMode == 5 || inputMode == 7;
}

bool KxOpGridRenderHandler::AcceptsMode(int32_t viewMode) {
    return viewMode >= 0 && IsActiveInMode(uint32_t(viewMode));
}

uint32_t KxOpGridRenderHandler::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return m_enabled ? 2 : 0;
}

void KxOpGridRenderHandler::ReloadOptions() {
    m_labelFontSize = KxOpGetGridLabelFontSize();
    m_enabled = KxOpGetGridsEnabled();
    m_xray = KxOpGetGridXray();
    m_aboveColour = KxOpGetGridAboveColour();
    m_belowColour = KxOpGetGridBelowColour();
    m_otherColour = KxOpGetGridOtherColour();
}
