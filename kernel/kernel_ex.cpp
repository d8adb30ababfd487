// The extended document builds its parts in a fixed order and takes them down in another; the
// destructor's work is also what a throwing construction step runs, so every step checks what
// exists before it deletes.
#include "kernel/kernel_ex.h"

#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_plugin.h"
#include "kernel/auto_lock.h"
#include "kernel/command_edit.h"
#include "kernel/global_props.h"
#include "kernel/hyperlink_options.h"
#include "kernel/isolate_highlight.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_page_out.h"
#include "kernel/kernel_viewer.h"
#include "kernel/model_action.h"
#include "kernel/node_overrides_element.h"
#include "kernel/saved_view_animation_controller.h"
#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/avatar.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "selection/find_cache.h"
#include "selection/find_cache_watcher.h"
#include "selection/property_override.h"
#include "selection/property_profile.h"
#include "selection/select_tool.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "selection/selection_sets_watcher.h"
#include "selection/selection_tree_watcher.h"
#include "storage/file_url.h"
#include "tools/gizmo_tool.h"
#include "tools/grid_render_handler.h"
#include "tools/hud_render_handler.h"
#include "tools/hyperlink_tool.h"
#include "tools/hyperlinks_override_element.h"
#include "tools/hyperlinks_property_plugin.h"
#include "tools/rect_tracker_render_handler.h"
#include "tools/redline_element.h"
#include "tools/redline_tool.h"
#include "tools/zone_element.h"
#include "tools/zone_manager.h"
#include "tools/zone_selection_element.h"
#include "tools/zone_tool.h"
#include "viewer/navigator.h"
#include "views/animation.h"
#include "views/view_watcher.h"

namespace {

// Counts the Init and Term calls, so that the class registrations below are made and undone once
// for nested calls.
KxUComponent g_kernel_ex_component;

// Followed by the lower-case folder name, this is the resource key of an avatar's display name.
constexpr char kAvatarMessagePrefix[] = "KxOpKernelEx_avatar_";

// One ".zor" file through the built-in document plug-in, for the document given as data; the
// partition leaves the scene held by nobody.
int32_t LoadAvatarModel(const char16_t* path, KxOaPartition** model, void* data) {
    *model = nullptr;
    // The plug-in is cast without a check, so the registry's document plug-in has to be a scene
    // plug-in.
    auto* plugin = static_cast<KxOpScenePlugin*>(KxOpPluginRegistry::GetDocumentPlugin());
    if (!plugin) return 1024;
    std::unique_ptr<KxOpScene> scene(plugin->NewScene(data));
    if (!scene) return 1024;
    const uint32_t code = plugin->LoadScene(scene.get(), path, nullptr);
    KxOaPartition* partition = scene->GetPartition();
    // Codes from 64 up are failures and are passed on; lower codes count as loaded. A code of 70
    // returns 70, a code of 3 without a partition returns 1024, and a code of 3 with one returns
    // 3. On a failure the model stays null.
    if (code >= 64 || !partition) return int32_t(code >= 64 ? code : 1024);
    // This reference keeps the partition alive while the scene drops its own; it is then given
    // back without deleting, so the caller receives a partition it has to take a reference on.
    partition->AddRef();
    scene.reset();
    partition->ReleaseWithoutDelete();
    *model = partition;
    return int32_t(code);
}

}  // namespace

KxOpKernelExWatcher::KxOpKernelExWatcher(KxOpKernelEx* kernel)
    : KxOpStateWatcher(kernel, eStopMask), m_kernel(kernel) {
    // Besides the stop flags given to the base class, the watcher also asks to hear of locks.
    WatchLocks(eLockMask);
}

KxOpKernelExWatcher::~KxOpKernelExWatcher() {
    // Detaching here, while the object is still whole, keeps a notification from arriving when
    // this class's Notify is already gone.
    Detach();
}

// Stops the running animations when one of the stop flags arrives; other flags are ignored, as is
// a kernel that has no animation engine.
void KxOpKernelExWatcher::Notify(uint32_t flags, int32_t) {
    if (!(flags & eStopMask)) return;
    KxOpKernelAnimationEngine* engine = m_kernel->GetAnimationEngine();
    if (!engine) return;
    // Without a scene there is no model to apply the stopped animations' last state to.
    KxOpModelInterface* model = engine->GetModel();
    const bool noScene = m_kernel->GetScene() == nullptr;
    // The model is taken away only for the length of RemoveAll and put back afterwards, so the
    // engine is ready for the next scene.
    if (noScene) engine->SetModel(nullptr);
    engine->RemoveAll();
    if (noScene) engine->SetModel(model);
}

void KxOpKernelEx::Init() {
    // Goes on only when the component reports that there is work to do; a nested call ends here.
    // Term has the same guard, so the calls must be paired.
    if (!KxUComponent::Init(&g_kernel_ex_component, "KxOpKernelEx")) return;
    KxOpViewWatcher::Init();
    KxOpSelectionTreeInterfaceWatcher::Init();
    KxOpKernelTool::Init();
    KxOpSelectTool::Init();
    KxOpHyperlinkTool::Init();
    // Before any document is read, so that documents bring their hyperlink overrides.
    KxOpHyperlinksOverrideElement::Init();
    // The hide, show and isolate commands keep their state in the node overrides.
    KxOpNodeOverridesElement::Init();
    KxOpGizmoTool::Init();
    KxOpGridRenderHandler::Init();
    KxOpProfileStateWatcher::Init();
    KxOpFindCacheElement::Init();  // "KxOpFindCache", which the kernel's find-cache watcher keeps
    KxOpRedlineElement::Init();
    KxOpRedlineTool::Init();
    // Every document then has a zone selection; the zone element is made on first use.
    KxOpZoneElement::Init();
    KxOpZoneSelectionElement::Init();
    KxOpZoneManager::Init();
}

// Undoes the registrations in exactly the reverse order of Init. A class added to one list needs
// its place in the other.
void KxOpKernelEx::Term() {
    if (!KxUComponent::Term(&g_kernel_ex_component)) return;
    KxOpZoneManager::Term();
    KxOpZoneSelectionElement::Term();
    KxOpZoneElement::Term();
    KxOpRedlineTool::Term();
    KxOpRedlineElement::Term();
    KxOpFindCacheElement::Term();
    KxOpProfileStateWatcher::Term();
    KxOpGridRenderHandler::Term();
    KxOpGizmoTool::Term();
    KxOpNodeOverridesElement::Term();
    KxOpHyperlinksOverrideElement::Term();
    KxOpHyperlinkTool::Term();
    KxOpSelectTool::Term();
    KxOpKernelTool::Term();
    KxOpSelectionTreeInterfaceWatcher::Term();
    KxOpViewWatcher::Term();
}

// Returns the count itself, so the result can be greater than 1 and should be tested against zero.
int32_t KxOpKernelEx::IsInitialised() {
    return g_kernel_ex_component.initCount;
}

// Tells a listener when to react to user property changes, at most once per edit. Three property
// events inside an edit return false and set the pending word; the end-edit event then returns
// true once and clears it. Outside an edit a property event returns true at once. Other events
// return false and leave the word alone.
bool KxOpKernelEx::FilterPropertyEvent(int32_t* pending, const void* event) {
    if (event == GetEndEditEvent()) {
        const bool due = *pending != 0;
        *pending = 0;
        return due;
    }
    if (event != GetUserPropertyEvent()) return false;
    if (GetEditDepth() == 0) return true;
    *pending = 1;
    return false;
}

// When a constructor throws, the language does not run this class's destructor, so the handler
// calls Destroy itself before passing the exception on. A part created here and held by a plain
// member therefore needs its delete in Destroy as well.
KxOpKernelEx::KxOpKernelEx(KxOpKernelViewer* primaryViewer, bool loadAvatars)
    : KxOpKernelTool(primaryViewer) {
    try {
        auto* geometry = new KxOpKernelGeomPageOut(this);
        AddPageOut(geometry);
        // A second pointer to a page-out already handed over by AddPageOut, so Destroy does not
        // delete it. It is kept because the painting viewer is stored there.
        m_geomPageOut = geometry;
        AddPageOut(new KxOpKernelPropsPageOut(this));
        AddPageOut(new KxOpKernelSheetsPageOut(this));
        m_exWatcher = new KxOpKernelExWatcher(this);
        m_animationEngine = new KxOpKernelAnimationEngine(this);
        m_viewWatcher = new KxOpViewWatcher(this);
        m_savedViewController = new KxOpSavedViewAnimationController(this);
        m_treeWatcher = new KxOpSelectionTreeInterfaceWatcher(this);
        m_gridHandler = new KxOpGridRenderHandler(this);
        m_hudHandler = new KxOpHudRenderHandler(this);
        // The kernel watches option changes from the count it was made at: the options as they
        // stand then are the ones it takes on, so the overlay reads them now.
        m_hudHandler->RefreshOptions();
        m_zoneTool = new KxOpZoneTool(this);
        m_rectTracker = KxOpRectTrackerRenderHandler::Create(this);
        AddOwnedWatcher(new KxOpHyperlinksStateWatcher(this));
        AddOwnedWatcher(new KxOpNodeOverridesElementStateWatcher(this));
        AddOwnedWatcher(new KxOpProfileStateWatcher(this));
        AddOwnedWatcher(KxOpFindCacheWatcher::Create(this));
        AddOwnedWatcher(new KxOpSelectionSetsStateWatcher(this, &m_cachesInvalidatedEvent));
        AddOwnedWatcher(KxOpPropOverrideStateWatcher::Create(this));
        // Has to exist before LoadAvatars, which adds every set it loads to the rig.
        m_avatarRig = new KxOaAvatarRig(GetOverlayPartition());
        if (loadAvatars) LoadAvatars();
        // Plug-ins are attached last, so they meet a document whose parts have all been made.
        // Empty registry slots are skipped.
        for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i)
            if (KxOpPlugin* plugin = KxOpPluginRegistry::GetPlugin(i)) plugin->AttachKernel(this);
    } catch (...) {
        Destroy();
        throw;
    }
}

// Plug-ins are detached first, while the tools and parts they may have used still exist.
KxOpKernelEx::~KxOpKernelEx() {
    for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i)
        if (KxOpPlugin* plugin = KxOpPluginRegistry::GetPlugin(i)) plugin->DetachKernel(this);
    // A host that did not release its tools would leak them: they go here, in the same order.
    ReleaseTools();
    Destroy();
}

// Works on a half-built document too: deleting null does nothing, and resetting each pointer makes
// a second run harmless. The saved view controller goes before the animation engine, the reverse
// of their creation.
void KxOpKernelEx::Destroy() {
    delete m_rectTracker;
    m_rectTracker = nullptr;
    delete m_hudHandler;
    m_hudHandler = nullptr;
    delete m_gridHandler;
    m_gridHandler = nullptr;
    delete m_zoneTool;
    m_zoneTool = nullptr;
    delete m_savedViewController;
    m_savedViewController = nullptr;
    delete m_animationEngine;
    m_animationEngine = nullptr;
    delete m_exWatcher;
    m_exWatcher = nullptr;
    delete m_treeWatcher;
    m_treeWatcher = nullptr;
    // ReleaseTools deletes this watcher as well; both set the pointer to null, so in the
    // destructor, where they run one after the other, it is deleted once.
    delete m_viewWatcher;
    m_viewWatcher = nullptr;
    // Deletes the list entries before the rig that their sets were added to.
    ClearAvatars();
    delete m_avatarRig;
    m_avatarRig = nullptr;
}

// Does nothing once ReleaseTools has run, because the view watcher goes with the tools.
void KxOpKernelEx::ApplySavedView(KxOpSavedItem* item) {
    if (m_viewWatcher) m_viewWatcher->SelectView(item, KxOpViewWatcher::eAll, -1);
}

KxOpSavedItem* KxOpKernelEx::GetCurrentViewItem() const {
    return m_viewWatcher ? m_viewWatcher->GetCurrentItem() : nullptr;
}

// Not called by the constructor. The factories in this class for the select, tooltip and overlay
// tools return null, and the pointers may stay null, which ReleaseTools accepts.
void KxOpKernelEx::CreateStandardTools() {
    m_selectTool = CreateSelectTool();
    m_tooltipTool = CreateTooltipTool();
    m_overlayTool = CreateOverlayTool();
}

void KxOpKernelEx::BindDocumentOptionSets() {
    // Held to the end of the function, so the smart tags and both hyperlink category sets are
    // bound to this document under one lock.
    KxUOptionGlobalLock lock;
    KxOpGlobalProps::AttachSmartTagDocument(this);
    for (const char* path : {"interface.hyperlinks.standard", "interface.hyperlinks.user_defined"})
        if (auto* set = dynamic_cast<KxOpHyperlinkCategoriesSet*>(KxUOptionSet::FindGlobalSubSet(path)))
            set->SetDocument(this);
}

// May be called by the host ahead of the destructor; the pointers are reset, so the destructor's
// own call then finds nothing left to delete.
void KxOpKernelEx::ReleaseTools() {
    delete m_selectTool;
    m_selectTool = nullptr;
    delete m_isolateHighlight;
    m_isolateHighlight = nullptr;
    delete m_measureTool;
    m_measureTool = nullptr;
    delete m_hyperlinkTool;
    m_hyperlinkTool = nullptr;
    delete m_redlineTool;
    m_redlineTool = nullptr;
    delete m_viewWatcher;
    m_viewWatcher = nullptr;
    delete m_tooltipTool;
    m_tooltipTool = nullptr;
    delete m_overlayTool;
    m_overlayTool = nullptr;
    delete m_gizmoTool;
    m_gizmoTool = nullptr;
}

// Registers the page-out and then hands it to the kernel's owned list, so the caller must not
// delete it.
void KxOpKernelEx::AddPageOut(KxUPageOut* pageOut) {
    KxUPageOut::Register(pageOut);
    AddOwnedPageOut(pageOut);
}

// Does one stage of idle work per call: the base kernel, then the file cache, then paging out. A
// stage that reports work ends the call, so paging out is reached only when the two before it are
// idle.
int32_t KxOpKernelEx::Idle() {
    if (KxOpKernel::Idle()) return 1;
    if (KxUFileURLImpl* files = KxUFileURLImpl::Get(); files && files->Idle()) return 1;
    return KxOpKernelIdlePageOut(this);
}

// The viewer is kept in the geometry page-out rather than here, so without that page-out the
// getter gives null and the setter does nothing.
KxOpKernelViewerEx* KxOpKernelEx::GetPaintingViewer() const {
    return m_geomPageOut ? m_geomPageOut->paintingViewer : nullptr;
}

void KxOpKernelEx::SetPaintingViewer(KxOpKernelViewerEx* viewer) {
    if (m_geomPageOut) m_geomPageOut->paintingViewer = viewer;
}

// The overlay and the grid take on the new options before the base class does its part. Both
// checks allow for handlers that have not been made or are already gone.
void KxOpKernelEx::ApplyOptions() {
    if (m_hudHandler) m_hudHandler->RefreshOptions();
    if (m_gridHandler) m_gridHandler->ReloadOptions();
    KxOpKernelTool::ApplyOptions();
}

KxOpRenderHandler* KxOpKernelEx::GetHudRenderHandler() {
    return m_hudHandler;
}

// The base class applies the action first; then the selection animations still in the engine
// filter their paths by it. Animations of other kinds are passed over by the cast.
void KxOpKernelEx::ApplyModelAction(KxOpModelAction& action) {
    KxOpKernelTool::ApplyModelAction(action);
    if (!m_animationEngine) return;
    for (int32_t i = 0; i < m_animationEngine->GetAnimationCount(); ++i)
        if (auto* animation = dynamic_cast<KxOpSelectionAnimation*>(m_animationEngine->GetAnimation(i)))
            animation->FilterPaths(action);
}

void KxOpKernelEx::SetCursor(int32_t) {}

KxOpInputHandler* KxOpKernelEx::CreateSelectTool() {
    return nullptr;
}

KxOpIsolateHighlight* KxOpKernelEx::CreateIsolateHighlight() {
    return new KxOpIsolateHighlight(this);
}

KxOpGizmoTool* KxOpKernelEx::CreateGizmoTool() {
    return new KxOpGizmoTool(this);
}

KxOpInputHandler* KxOpKernelEx::CreateMeasureTool() {
    return nullptr;
}

KxOpInputHandler* KxOpKernelEx::CreateHyperlinkTool() {
    return nullptr;
}

KxOpInputHandler* KxOpKernelEx::CreateRedlineTool() {
    return nullptr;
}

KxOpInputHandler* KxOpKernelEx::CreateTooltipTool() {
    return nullptr;
}

KxOpRenderHandler* KxOpKernelEx::CreateOverlayTool() {
    return nullptr;
}

// Rebuilds the list from nothing: entry 0 is "none", and each folder found under Avatars that
// loads adds one more. Plain files there are ignored.
void KxOpKernelEx::LoadAvatars() {
    ClearAvatars();
    auto* none = new KxOpAvatar;
    none->name.Assign("none");
    if (!KxUResource::LookUpString("KxOpKernelEx_avatar_none", &none->userName))
        none->userName.Assign(u"None");
    m_avatars.PushBack(none);
    KxUResourceFileIterator* entries = KxUResource::FindFiles(u"Avatars", KxUResource::eDefaultMask);
    for (; entries && entries->IsValid(); entries->Next())
        if (KxUSysFile::IsDirectory(entries->GetPath()))
            LoadAvatarFolder(entries->GetPath(), entries->GetName());
    if (entries) KxUResource::DeleteIterator(entries);
    // The entries borrow the name pointers of the avatars, so the list is valid only while the
    // avatars stay unchanged, which holds for the call below. "none" has no parts and is given a
    // model count of 0.
    std::vector<KxOpAvatarEntry> list;
    list.reserve(size_t(m_avatars.GetLength()));
    for (int32_t i = 0; i < m_avatars.GetLength(); ++i) {
        const KxOpAvatar* avatar = m_avatars[i];
        list.push_back({avatar->name.GetData(), avatar->parts ? avatar->parts->Models().GetLength() : 0});
    }
    KxOpGlobalProps::ChooseDefaultAvatar(list.data(), int32_t(list.size()));
}

// A folder named "Pilot" gets the name "pilot" and the key "KxOpKernelEx_avatar_pilot"; if no
// resource has that key, the user sees "Pilot" as the folder spells it. A folder that does not
// load returns false and adds no entry.
bool KxOpKernelEx::LoadAvatarFolder(const char16_t* path, const char16_t* folderName) {
    // The document is passed as the callback's data, which LoadAvatarModel hands to NewScene.
    KxOaAvatarSet* set = KxOaAvatarSet::Load(path, LoadAvatarModel, this);
    if (!set) return false;
    auto* avatar = new KxOpAvatar;
    KxUString8::FromWide(folderName, &avatar->name);
    if (avatar->name.GetBuffer()) KxUStrLower(avatar->name.GetBuffer());
    KxUString8 key;
    key.Assign(kAvatarMessagePrefix);
    key.Append(avatar->name.GetData());
    if (!KxUResource::LookUpString(key.GetData(), &avatar->userName)) avatar->userName.Assign(folderName);
    set->name.Assign(avatar->name.GetData());
    set->displayName.Assign(avatar->userName.GetData());
    avatar->parts = set;
    // The same set is reached from the rig and from the avatar entry, so both hold a pointer to it
    // from here on.
    m_avatarRig->AddAvatarSet(set);
    m_avatars.PushBack(avatar);
    return true;
}

void KxOpKernelEx::ClearAvatars() {
    for (int32_t i = 0; i < m_avatars.GetLength(); ++i) delete m_avatars[i];
    // Emptied at once, so that no deleted avatar stays reachable through the list.
    m_avatars.Resize(0);
}

// The visibility and selection commands. The complement walks the scene once from its root link
// with hashed sets of the listed occurrences and of their ancestors: linear in what it visits.
namespace {

// An edit open for the scope: one command, one undo step.
using CommandEdit = KxOpCommandEdit;

// Under a lock on the node overrides class: the flag on or off for every link.
void SetFlagOnAll(KxOpKernel* kernel, const KxOaInstanceLink* const* links, int32_t count, uint32_t flag,
                  bool on) {
    // One lock and one editable element serve the whole list, where a call per link would lock
    // each time. Null links are skipped. It opens no edit of its own; its callers do that around
    // it.
    KxOpElementClass* record = KxOpNodeOverridesElement::GetClass();
    if (!record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    auto* element = dynamic_cast<KxOpNodeOverridesElement*>(
        kernel->GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return;
    for (int32_t i = 0; i < count; ++i)
        if (links[i]) element->SetFlag(const_cast<KxOaInstanceLink*>(links[i]), flag, on);
}

}  // namespace

// Only links at depth 1 or less have their path looked up. Deeper ones take the index the caller
// carried over from the step before, so the caller must pass each result back in.
int32_t KxOpKernelEx::ModelIndexInWalk(const KxOaLinkIterator& walk, int32_t model, KxOaPath* scratch) {
    if (walk.GetDepth() > 1) return model;
    KxOaLinkGetNodePath(walk.current, scratch, nullptr);
    return GetModelIndexOfPath(scratch);
}

void KxOpKernelEx::SetNodeFlag(const KxUPtrVector<KxOaInstanceLink>& paths, uint32_t flag, bool on) {
    // Returns before the edit is opened, so an empty list begins no command.
    if (paths.IsEmpty()) return;
    CommandEdit edit(this);
    if (paths.GetLength() == 1)
        KxOpNodeOverridesElement::SetFlagUndoable(this, paths.GetAt(0), flag, on);
    else
        SetFlagOnAll(this, paths.Begin(), paths.GetLength(), flag, on);
}

// A null selection stands for the whole scene and clears the hidden flag through the root link,
// which needs a scene. A selection that is given but empty opens an edit and changes no link.
void KxOpKernelEx::ShowPaths(const KxOpSelection* selection) {
    KxOaPartition* scene = GetScene();
    const KxOaInstanceLink* root = scene ? scene->GetFirstLink() : nullptr;
    const bool given = selection != nullptr;
    if (!given && !root) return;
    CommandEdit edit(this);
    if (given) {
        KxUPtrVector<KxOaInstanceLink> paths;
        for (int32_t i = 0; i < selection->GetCount(); ++i) paths.PushBack(selection->GetPath(i));
        SetFlagOnAll(this, paths.Begin(), paths.GetLength(), KxOpNodeOverridesElement::eHidden, false);
    } else {
        SetFlagOnAll(this, &root, 1, KxOpNodeOverridesElement::eHidden, false);
    }
}

// Unlike SetNodeFlag, this opens no command edit around the change; a null path is ignored.
void KxOpKernelEx::SetPathFlag(KxOaInstanceLink* path, uint32_t flag, bool on) {
    if (path) KxOpNodeOverridesElement::SetFlagUndoable(this, path, flag, on);
}

void KxOpKernelEx::ClearNodeFlag(uint32_t flag) {
    CommandEdit edit(this);
    KxOpNodeOverridesElement::ClearFlags(this, flag);
}

uint32_t KxOpKernelEx::GetNodeFlags(const KxOaInstanceLink* path) {
    return KxOpNodeOverridesElement::OwnEffectiveBits(KxOpNodeOverridesElement::Find(this), path);
}

void KxOpKernelEx::ShowAll() {
    CommandEdit edit(this);
    KxOpNodeOverridesElement::ClearFlags(this, KxOpNodeOverridesElement::eHidden);
}

// An empty list answers false, not true. With several bits in the flag, a path must have them all:
// for flag 3, a path with bits 1 gives 1, which is not 3, so the answer is false.
bool KxOpKernelEx::AllHaveFlag(const KxUPtrVector<KxOaInstanceLink>& paths, uint32_t flag) {
    if (paths.IsEmpty()) return false;
    for (int32_t i = 0; i < paths.GetLength(); ++i)
        if ((GetNodeFlags(paths.GetAt(i)) & flag) != flag) return false;
    return true;
}

// Replaces the list with the topmost links that cover the rest of the scene. Take a root with
// children A and B, where A has A1 and A2, and list A1: the root and A lie above a listed link and
// are entered, A1 is left out, and A2 and B are the result. B stands for everything below it.
void KxOpKernelEx::Complement(KxUPtrVector<KxOaInstanceLink>* paths) {
    KxOaPartition* scene = GetScene();
    if (!scene || !paths) return;
    std::unordered_set<const KxOaInstanceLink*> listed;
    std::unordered_set<const KxOaInstanceLink*> above;
    listed.reserve(size_t(paths->GetLength()));
    for (int32_t i = 0; i < paths->GetLength(); ++i) {
        const KxOaInstanceLink* link = paths->GetAt(i);
        // Nulls and repeated links are dropped here, so a duplicate does not climb its ancestors
        // again.
        if (!link || !listed.insert(link).second) continue;
        // Stops at the first ancestor already in the set, since everything above that one was
        // added with it. The insert in the condition does the work, so the body is empty.
        for (const KxOaInstanceLink* up = link->parent; up && above.insert(up).second; up = up->parent) {
        }
    }
    KxUPtrVector<KxOaInstanceLink> result;
    KxOaPath scratch;
    int32_t model = -1;
    // The loop header does not advance; the body must call either Next, which enters the children,
    // or SkipChildren.
    for (KxOaLinkIterator it(scene->GetFirstLink()); it.current;) {
        model = ModelIndexInWalk(it, model, &scratch);
        // A link without a model index is entered but never put in the result, even when nothing
        // is listed.
        if (model < 0 || above.count(it.current)) {
            it.Next();
            continue;
        }
        if (!listed.count(it.current)) result.PushBack(it.current);
        // Taken for both cases: below a listed link everything is listed with it, and a link just
        // added already covers its children.
        it.SkipChildren();
    }
    paths->Swap(result);
}

void KxOpKernelEx::InvertSelection() {
    if (!GetScene()) return;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
    auto* element =
        dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return;
    KxOpSelection& selection = element->EditSelection();
    // The paths are copied out first, because the selection is cleared before the complement is
    // added.
    KxUPtrVector<KxOaInstanceLink> paths;
    for (int32_t i = 0; i < selection.GetCount(); ++i) paths.PushBack(selection.GetPath(i));
    Complement(&paths);
    selection.Clear();
    for (int32_t i = 0; i < paths.GetLength(); ++i) selection.AddPath(paths.GetAt(i), true);
}

void KxOpKernelEx::ClearSelection() {
    const KxOpSelection* current = GetSelection();
    // With nothing selected it returns before taking the lock, so the selection element is not
    // opened for editing.
    if (!current || current->GetCount() == 0) return;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, this, 0, nullptr);
    if (auto* element =
            dynamic_cast<KxOpSelectionElement*>(GetElementForEdit(record->index, lock.GetRegistration())))
        element->EditSelection().Clear();
}

void KxOpKernelEx::ZoomToSelection(const KxOpSelection* selection) {
    if (!GetScene() || !selection || selection->GetCount() == 0) return;
    KxLBox3f box;
    selection->ComputeBoundingBox(&box, 0);
    ZoomToBox(box, 1.0);
}

// Frames the box scaled about its centre. For x from 0 to 10 and factor 2, the centre is 5 and the
// half width 10 / 4 = 2.5, so 2.5 to 7.5 is framed; factor 0.5 gives -5 to 15.
void KxOpKernelEx::ZoomToBox(const KxLBox3f& box, double factor) {
    KxOpKernelViewer* viewer = GetPrimaryViewer();
    KxNvNavigator* nav = viewer ? viewer->navigator : nullptr;
    // A box with min.x above max.x counts as empty. The negated comparison turns away a factor
    // that is not a number as well as zero and negative ones.
    if (!nav || box.min.x > box.max.x || !(factor > 0.0)) return;
    const KxLVec3f centre = {(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0,
                             (box.min.z + box.max.z) / 2.0};
    const KxLVec3f half = {(box.max.x - box.min.x) / (2.0 * factor), (box.max.y - box.min.y) / (2.0 * factor),
                           (box.max.z - box.min.z) / (2.0 * factor)};
    const KxLBox3f zoom = {{centre.x - half.x, centre.y - half.y, centre.z - half.z},
                           {centre.x + half.x, centre.y + half.y, centre.z + half.z}};
    // The navigator's present box is the fallback when there is no scene; otherwise the box is
    // computed from the scene.
    KxLBox3f whole = nav->sceneBox;
    if (KxOaPartition* scene = GetScene()) scene->ComputeBoundingBox(false, &whole);
    // The navigator frames its scene box: the zoom box stands in for it during the edit, so that
    // near and far and the speeds go on following the whole scene.
    nav->BeginEdit();
    nav->SetSceneBox(zoom);
    nav->ZoomToScene();
    nav->SetSceneBox(whole);
    nav->EndEdit(0);
    double nearest = 0.0, farthest = 0.0;
    nav->viewPoint.camera.GetCornerDepths(zoom, &nearest, &farthest);
    // A negative nearest depth means a corner of the box lies behind the camera. Otherwise the
    // view set above stands.
    if (!(nearest < 0.0)) return;
    nav->BeginEdit();
    KxNvViewPoint& viewpoint = nav->viewPoint;
    const KxLVec3f along = KxLVec3fUnitOf(viewpoint.camera.GetViewDir());
    // Adding a negative depth along the view direction moves the camera back. With nearest at -4
    // and a focal distance of 10, it retreats by 4 and the focal distance becomes 14, so the focal
    // point stays where it was.
    viewpoint.camera.position = {viewpoint.camera.position.x + along.x * nearest,
                                 viewpoint.camera.position.y + along.y * nearest,
                                 viewpoint.camera.position.z + along.z * nearest};
    viewpoint.focal -= nearest;
    // Marks the focal distance as set in the viewpoint, since the value was changed directly.
    viewpoint.mask |= KxNvViewPoint::eFocal;
    nav->EndEdit(0);
}
