#include "formats/scenes/scene.h"

#include "formats/scenes/cache_info.h"
#include "formats/scenes/scene_plugin.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "scene/partition.h"

KxOpElementList::~KxOpElementList() {
    KxOpElementTable::Free(&elements);
}

KxOpScene::KxOpScene(const char* name) {
    m_name.Assign(name);
}

KxOpScene::~KxOpScene() {
    KxOpElementTable::Free(&elements);
    SetPartition(nullptr);
    SetPageFile(nullptr);
    SetPlugin(nullptr);
}

void KxOpScene::SetPlugin(KxOpScenePlugin* plugin) {
    if (plugin == m_plugin) return;
    // The new one first: a proxy released to nothing would let go of the library plug-in taken next.
    // A plug-in that refuses to activate is not released later, so its count stays paired.
    bool holds = false;
    if (plugin) {
        const int32_t before = plugin->GetRefCount();
        plugin->Acquire();
        holds = plugin->GetRefCount() > before;
    }
    KxOpScenePlugin* old = m_plugin;
    const bool held = m_holdsPlugin;
    m_plugin = plugin;
    m_holdsPlugin = holds;
    if (old && held) old->Release();
}

void KxOpScene::SetPageFile(KxOpScratchGeomPageFile* pageFile) {
    if (pageFile == m_pageFile) return;
    if (pageFile) pageFile->AddReference();
    if (KxOpScratchGeomPageFile* old = m_pageFile) {
        old->BeginClose();
        if (KxOglGeomRef::GetCurrentPageFile() == old) KxOglGeomRef::SetCurrentPageFile(nullptr);
        old->Release();
    }
    m_pageFile = pageFile;
}

void KxOpScene::DescribeXRefs(KxOpDescribeXRefs*) {}

void KxOpScene::DescribeXRefs(KxOpCacheInfo* info) {
    info->Reset();
    if (m_plugin) info->name.Assign(m_plugin->GetName());
    KxOpSceneDescribeXRefs describer(info);
    DescribeXRefs(&describer);
}

int32_t KxOpScene::GetTitle(KxUString*) {
    return 0;
}

void KxOpSetCountedPartition(KxOaPartition** slot, KxOaPartition* partition) {
    if (partition == *slot) return;
    if (partition) partition->AddRef();
    KxOaPartition* old = *slot;
    *slot = partition;
    if (old) KxOaBase::Release(old);
}

void KxOpScene::SetPartition(KxOaPartition* partition) {
    KxOpSetCountedPartition(&m_partition, partition);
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

bool KxOpScene::LoadDeferredData(KxUProgress* progress) {
    if (m_partition && m_partition->PageInAll() == 0) return false;
    return !progress || progress->Update(1.0);
}
