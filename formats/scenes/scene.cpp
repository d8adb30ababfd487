#include "formats/scenes/scene.h"

#include "kernel/progress.h"
#include "scene/partition.h"

KxOpScene::KxOpScene(const char* name) {
    m_name.Assign(name);
}

KxOpScene::~KxOpScene() {
    KxOpElementTable::Free(&m_elements);
    SetPartition(nullptr);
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
