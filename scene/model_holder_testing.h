#pragma once
#include <vector>

#include "scene/base.h"
#include "scene/partition.h"

// The scene objects a test model is made of, kept alive until Drop: partitions lose their
// instance trees first, then every object gives back the reference taken for it.
class KxOaTestModelHolder {
public:
    template <typename Object>
    Object* Hold(Object* object) {
        object->AddRef();
        m_held.push_back(object);
        return object;
    }
    KxOaPartition* HoldPartition(KxOaPartition* partition) {
        m_partitions.push_back(partition);
        return Hold(partition);
    }
    void Drop() {
        for (KxOaPartition* partition : m_partitions) partition->ClearInstanceLinks(true);
        for (KxOaBase* object : m_held) KxOaBase::Release(object);
        m_partitions.clear();
        m_held.clear();
    }

private:
    std::vector<KxOaPartition*> m_partitions;
    std::vector<KxOaBase*> m_held;
};
