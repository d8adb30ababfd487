#pragma once
// A document of one model, the partition given, as the model tree's interface asks a kernel about it.
#include "kernel/state.h"
#include "scene/partition.h"
#include "scene/path.h"

class KxBenchOneModel : public KxOpState {
public:
    explicit KxBenchOneModel(KxOaPartition* partition) : m_partition(partition) {}
    KxOaPartition* GetScene() override { return m_partition; }
    int32_t GetModelCount() override { return 1; }
    KxOaNode* GetModelRoot(int32_t index) override { return index == 0 ? m_partition : nullptr; }
    KxOaInstanceLink* GetModelRootLink(int32_t index) override {
        return index == 0 ? m_partition->GetFirstLink() : nullptr;
    }
    int32_t GetModelIndexOfPath(const KxOaPath* path) override {
        return path && !path->IsEmpty() && path->GetAt(0) == m_partition ? 0 : -1;
    }

private:
    KxOaPartition* m_partition;
};
