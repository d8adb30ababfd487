#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/guid.h"

class KxOaPartition;
class KxUProgress;

// The slot counts the new partition and releases the one it held; nothing for the same one.
KX_API void KxOpSetCountedPartition(KxOaPartition** slot, KxOaPartition* partition);

// What a scene plug-in loads from one model file: the partition of the model and the document
// elements the file carried, with the file's document GUID. The scene owns its elements and holds
// one reference to its partition; both go with it.
class KX_API KxOpScene {
public:
    explicit KxOpScene(const char* name);  // the scene class's name
    KxOpScene(const KxOpScene&) = delete;
    KxOpScene& operator=(const KxOpScene&) = delete;
    virtual ~KxOpScene();

    // Lets go of geometry the scene shares with others; the base shares none.
    virtual void DropSharedGeometry() {}
    // The file's own title into out; 0 when it has none, as in the base.
    virtual int32_t GetTitle(KxUString* out);

    // Counts the new partition and releases the old one.
    void SetPartition(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }
    KxOpElementVector* GetElements() { return &m_elements; }
    const KxUGuid& GetGuid() const { return m_guid; }
    void SetGuid(const KxUGuid& guid) { m_guid = guid; }
    const char* GetName() const { return m_name.GetData(); }

    // The partition's up, reference and front directions; zero without a partition.
    KxLVec3f GetAxisVector1() const;
    KxLVec3f GetAxisVector2() const;
    KxLVec3f GetAxisVector3() const;

    // Brings in every property the partition keeps paged out, then reports the whole range done.
    // False when a page-in failed or the progress asked to stop; true without a partition.
    bool LoadDeferredData(KxUProgress* progress);

private:
    KxOpElementVector m_elements;
    KxUGuid m_guid;
    KxUString8 m_name;
    KxOaPartition* m_partition = nullptr;
};
