/*
 * Holds what a plug-in loads from a model file and governs how long each part lives. The setters
 * for plug-in, partition and page file take hold of the new object before letting go of the old
 * one, and the destructor passes null through those same setters. Once a loader has set the
 * partition, FinishLoad prepares it and builds its hierarchy while the scene's page file is
 * temporarily the current one. Init starts the modules underneath and Term stops them in reverse
 * order.
 */
#include "formats/scenes/scene.h"

#include <utility>

#include "formats/scenes/cache_info.h"
#include "formats/scenes/scene_plugin.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/global_props.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "scene/partition.h"
#include "scene/partition_merge.h"

namespace {

KxUComponent g_scene_component;

// A partition with neither a hierarchy nor anything waiting to go into one: a model just converted.
bool IsFreshPartition(const KxOaPartition* partition) {
    // All three must be absent: a partition that already has structure, or fragments waiting for
    // it, is not collapsed.
    return !partition->GetHierarchy() && !partition->GetPendingRootLink() &&
           partition->Fragments().GetLength() == 0;
}

void CollapseFreshPartition(KxOaPartition* partition) {
    const int32_t type = KxOpGlobalProps::GetCollapseType();
    if (type == 0 || !IsFreshPartition(partition)) return;
    KxUName* composite = KxUName::Create(nullptr, "kxodp_collapse_composite_part", nullptr);
    KxUName* allGroup = KxUName::Create(nullptr, "kxodp_collapse_all_group", nullptr);
    // These references keep both names alive across ApplyCollapse and are given back right after
    // it.
    composite->AddRef();
    allGroup->AddRef();
    partition->ApplyCollapse(type, composite, allGroup);
    KxUName::Release(composite);
    KxUName::Release(allGroup);
}

}  // namespace

KxOpElementList::~KxOpElementList() {
    KxOpElementTable::Free(&elements);
}

// Called on a scene, this exchanges only the list part; partition, plug-in, page file and the
// scene's own GUID stay where they are.
void KxOpElementList::Swap(KxOpElementList& other) {
    elements.Swap(other.elements);
    savedFileName.Swap(other.savedFileName);
    std::swap(documentGuid, other.documentGuid);
}

void KxOpScene::Init() {
    if (!KxUComponent::Init(&g_scene_component, "KxOpScene")) return;
    KxUError::Init();
    KxUOption::Init();
    KxUString::Init();
    KxOaPartition::Initialise();
    KxOpSceneProps::Init();
}

void KxOpScene::Term() {
    if (!KxUComponent::Term(&g_scene_component)) return;
    KxOpSceneProps::Term();
    KxOaPartition::Terminate();
    KxUString::Term();
    KxUOption::Term();
    KxUError::Term();
}

int32_t KxOpScene::IsInitialised() {
    return g_scene_component.initCount;
}

KxOpScene::KxOpScene(const char* name) {
    m_name.Assign(name);
}

KxOpScene::~KxOpScene() {
    // Freed here while the plug-in, partition and page file are still held. The base destructor
    // calls Free again on the same table, so Free has to accept one that is already freed.
    KxOpElementTable::Free(&elements);
    SetPlugin(nullptr);
    SetPartition(nullptr);
    SetPageFile(nullptr);
    ClearSubScenes();
}

void KxOpScene::SetPlugin(KxOpScenePlugin* plugin) {
    if (plugin == m_plugin) return;
    // The new one first: a proxy released to nothing would let go of the library plug-in taken next.
    // A plug-in that refuses to activate is not released later, so its count stays paired.
    bool holds = false;
    if (plugin) {
        // Whether the activation took is read from the count: 0 before and 1 after means it did,
        // an unchanged count means it was refused.
        const int32_t before = plugin->GetRefCount();
        plugin->Acquire();
        holds = plugin->GetRefCount() > before;
    }
    KxOpScenePlugin* old = m_plugin;
    const bool held = m_holdsPlugin;
    // An ExchangePlugin must be undone before this runs, because m_holdsPlugin describes the
    // plug-in that has the activation, not whichever one is exchanged in.
    m_plugin = plugin;
    m_holdsPlugin = holds;
    if (old && held) old->Release();
}

void KxOpScene::SetPageFile(KxOpScratchGeomPageFile* pageFile) {
    if (pageFile == m_pageFile) return;
    if (pageFile) pageFile->AddReference();
    if (KxOpScratchGeomPageFile* old = m_pageFile) {
        old->BeginClose();
        // Its page-out holds the references that hold the page file: dropped with the scene.
        old->ReleasePageOut();
        // The slot is shared by all scenes, so it is cleared only if it holds this very file.
        if (KxOglGeomRef::GetCurrentPageFile() == old) KxOglGeomRef::SetCurrentPageFile(nullptr);
        old->Release();
    }
    m_pageFile = pageFile;
}

void KxOpScene::DescribeXRefs(KxOpCacheInfo* info) {
    info->Reset();
    if (m_plugin) info->name.Assign(m_plugin->GetName());
    // The describer passes what the virtual overload names on to info, so the reset and the
    // producer's name have to come first.
    KxOpSceneDescribeXRefs describer(info);
    DescribeXRefs(&describer);
}

int32_t KxOpScene::GetTitle(KxUString*) {
    return 0;
}

void KxOpSetCountedPartition(KxOaPartition** slot, KxOaPartition* partition) {
    if (partition == *slot) return;
    // Counted before the old one is released, in case the old one was what kept the new one alive.
    // The slot is changed before the release too, so it never points to a released partition.
    if (partition) partition->AddRef();
    KxOaPartition* old = *slot;
    *slot = partition;
    if (old) KxOaBase::Release(old);
}

void KxOpScene::SetPartition(KxOaPartition* partition) {
    KxOpSetCountedPartition(&m_partition, partition);
    // Set the plug-in before the partition, or the partition is named "KxOpScene". This check also
    // runs when the same partition is set again.
    if (!partition || partition->UserName().GetLength() != 0 ||
        partition->GetCreatorVersion() != KxOaPartition::kCreatorVersion)
        return;
    KxUString name;
    KxUString::FromUtf8(m_plugin ? m_plugin->GetName() : "KxOpScene", -1, &name);
    partition->SetUserName(name.GetData());
}

KxOpScratchGeomPageFile* KxOpScene::TakePageFile(KxOpScene* other) {
    SetPageFile(nullptr);
    // The reference moves with the pointer, so no count changes and the file is not closed. The
    // other scene must not be this one, whose file has just been dropped.
    m_pageFile = other->m_pageFile;
    other->m_pageFile = nullptr;
    return m_pageFile;
}

// The scene must be heap-allocated and adopted only once, since ClearSubScenes deletes it. Its
// elements and page file stay with it until then.
void KxOpScene::AdoptSubScene(KxOpScene* scene) {
    scene->SetPlugin(nullptr);
    scene->SetPartition(nullptr);
    m_subScenes.PushBack(scene);
}

void KxOpScene::ClearSubScenes() {
    for (int32_t i = 0; i < m_subScenes.GetLength(); ++i) delete m_subScenes.GetAt(i);
    m_subScenes.Resize(0);
}

bool KxOpScene::FinishLoad(KxOpProgress* progress) {
    KxOaPartition* partition = m_partition;
    if (!partition) return false;
    partition->MergeMaterials();
    // Has to precede UpdateHierarchy, because a partition with a hierarchy no longer counts as
    // fresh.
    CollapseFreshPartition(partition);
    // Held while it is not current, in case the current slot was its only holder.
    KxOglGeomPageFile* current = KxOglGeomRef::GetCurrentPageFile();
    if (current) current->AddReference();
    KxOglGeomRef::SetCurrentPageFile(m_pageFile);
    const bool merge = !partition->IsUniqueGeometryMerged() &&
                       KxUOptionSet::GetGlobalBool("model.performance.merge.on_convert");
    const bool built = partition->UpdateHierarchy(1, progress) != 0;
    // Restored before the result is looked at, so a failed or cancelled build also leaves the
    // former file current.
    KxOglGeomRef::SetCurrentPageFile(current);
    if (current) current->Release();
    if (built && merge)
        KxOaPartitionUniqueGeomVisitor::Run(
            partition, KxUOptionSet::GetGlobalBool("model.performance.merge.materials"), progress);
    // Runs after a failed build as well, unlike OnLoaded and the closing of the page file.
    partition->FinishLoad();
    if (!built) return false;
    OnLoaded();
    if (m_pageFile) m_pageFile->BeginClose();
    return true;
}

bool KxOpScene::IsZizurScene(const KxOpScene* scene) {
    // A cross-cast: the mark is no base of KxOpScene but a sibling base in native scenes. A null
    // scene gives false.
    return dynamic_cast<const KxOpZizurScene*>(scene) != nullptr;
}

KxLVec3f KxOpScene::GetAxisVector1() const {
    return m_partition ? m_partition->upDirection : KxLVec3f{0.0, 0.0, 0.0};
}

KxLVec3f KxOpScene::GetAxisVector2() const {
    return m_partition ? m_partition->referenceDirection : KxLVec3f{0.0, 0.0, 0.0};
}

KxLVec3f KxOpScene::GetAxisVector3() const {
    return m_partition ? m_partition->frontDirection : KxLVec3f{0.0, 0.0, 0.0};
}

KxLVec3f KxOpScene::GetRightVectorOf(const KxOaPartition* partition) {
    if (!partition) return KxLVec3f{0.0, 0.0, 0.0};
    // The order decides the sign: front (0, 1, 0) and up (0, 0, 1) give (1, 0, 0), and swapping
    // them would give left.
    return KxLVec3fUnitOf(KxLVec3fCrossOf(partition->frontDirection, partition->upDirection));
}

bool KxOpScene::LoadDeferredData(KxUProgress* progress) {
    if (m_partition && m_partition->PageInAll() == 0) return false;
    // Progress is first consulted here, so a request to stop is seen only after everything has
    // been paged in.
    return !progress || progress->Update(1.0);
}
