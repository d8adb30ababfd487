#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

class KxUSchemaStorage;

// Explains the array a reference slot points to: given the block that holds the reference, the
// array's element count and the layout of its elements.
class KX_API KxUSchemaStorageRefResolver {
public:
    virtual void ResolveReference(const uint8_t* block, int32_t* count,
                                  const KxUSchemaStorage** layout) const = 0;

protected:
    ~KxUSchemaStorageRefResolver() = default;
};

// A value slot of a layout: its offset (-1 until the layout is finished), size and alignment.
struct KX_API KxUSchemaSlot {
    int32_t offset = -1;
    int32_t size = 0;
    int32_t alignment = 1;
};

// A reference slot: an 8-byte pointer to a separately allocated array of element records, or null.
struct KX_API KxUSchemaRefSlot {
    int32_t offset = -1;
    const KxUSchemaStorageRefResolver* resolver = nullptr;
};

// The compiled layout of one record kind. Slots are filed by alignment (1, 2, 4, 8) and references
// apart, and Finish places them list by list (1, 2, 4, references, 8), so slots of one alignment
// follow each other without gaps. The slots belong to the fields that register them.
class KX_API KxUSchemaStorage {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSchemaStorage() = default;
    KxUSchemaStorage(const KxUSchemaStorage&) = delete;
    KxUSchemaStorage& operator=(const KxUSchemaStorage&) = delete;

    void AddSlot(KxUSchemaSlot* slot);          // alignment 1, 2, 4 or 8
    void AddReference(KxUSchemaRefSlot* slot);  // the alignment becomes at least 8
    void Finish(int32_t start, int32_t minimumAlignment);
    void Clear();  // no slots, unfinished, alignment 1

    // count × size zero-filled bytes at the layout's alignment; null for a count of 0 or a size of 0.
    uint8_t* Allocate(int32_t count) const;
    // Frees the arrays every record's references hold, then the block.
    void Free(uint8_t* block, int32_t count) const;
    // A deep copy: the bytes, and a copy of every array a reference holds.
    uint8_t* Copy(const uint8_t* block, int32_t count) const;
    uint8_t* GetElement(uint8_t* block, int32_t index) const;
    const uint8_t* GetElement(const uint8_t* block, int32_t index) const;

    static uint8_t* SlotAddress(uint8_t* block, const KxUSchemaSlot& slot);
    static const uint8_t* SlotAddress(const uint8_t* block, const KxUSchemaSlot& slot);
    static uint8_t* GetReference(const uint8_t* block, const KxUSchemaRefSlot& slot);
    static void SetReference(uint8_t* block, const KxUSchemaRefSlot& slot, uint8_t* array);

    bool IsFinished() const { return m_finished; }
    int32_t GetSize() const { return m_size; }
    int32_t GetAlignment() const { return m_alignment; }

private:
    void CheckFinished() const;
    void CheckResolvers() const;

    KxUPtrVector<KxUSchemaSlot> m_slots[4];  // alignment 1, 2, 4, 8
    KxUPtrVector<KxUSchemaRefSlot> m_references;
    bool m_finished = false;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
};

// One place in a record: the layout of the addressed block and the block. The weak reference is
// kept empty by the schema code; holders that need to notice a vanished owner may bind it.
class KX_API KxUSchemaAccessor {
public:
    KxUSchemaAccessor() = default;
    // Throws KxUSchemaNullStorageDefinitionException without a layout.
    KxUSchemaAccessor(const KxUSchemaStorage* layout, uint8_t* block);

    KxUWeakRef weak;
    const KxUSchemaStorage* layout = nullptr;
    uint8_t* block = nullptr;
};
