// Compiled record layouts: slot placement, and the allocation, deep copy and release of blocks
// whose references own arrays of further blocks.
#include "storage/schema_storage.h"

#include <cstring>
#include <new>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "storage/schema_errors.h"

namespace {

// Init and Term share this component, and its count decides when the memory layer is started and
// stopped.
KxUComponent g_schema_storage_component;

constexpr int32_t kReferenceSize = 8;

// The index is the base-2 logarithm of the alignment, so 1 << index gives it back; AddSlot and
// Finish rely on that. Any value other than 1, 2 or 4 goes to the last list.
int32_t ListOf(int32_t alignment) {
    switch (alignment) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        default:
            return 3;
    }
}

// Gives the next multiple of alignment at or above offset: 5 with alignment 4 becomes 8, and 8
// stays 8.
int32_t RoundUp(int32_t offset, int32_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

}  // namespace

void KxUSchemaStorage::Init() {
    if (!KxUComponent::Init(&g_schema_storage_component, "KxUSchemaStorage")) return;
    KxUMemory::Init();
}

void KxUSchemaStorage::Term() {
    if (!KxUComponent::Term(&g_schema_storage_component)) return;
    KxUMemory::Terminate();
}

// Returns the component's count itself rather than a plain yes or no.
int32_t KxUSchemaStorage::IsInitialised() {
    return g_schema_storage_component.initCount;
}

// The pointer is kept, not a copy, because Finish writes the offset back into the caller's slot;
// the slot must therefore stay in place until then. Adding one makes the layout unfinished again,
// so Allocate throws until the next Finish.
void KxUSchemaStorage::AddSlot(KxUSchemaSlot* slot) {
    const int32_t list = ListOf(slot->alignment);
    m_slots[list].PushBack(slot);
    const int32_t alignment = 1 << list;
    if (m_alignment < alignment) m_alignment = alignment;
    m_finished = false;
}

void KxUSchemaStorage::AddReference(KxUSchemaRefSlot* slot) {
    m_references.PushBack(slot);
    if (m_alignment < kReferenceSize) m_alignment = kReferenceSize;
    m_finished = false;
}

// Assigns every offset and then the record size. With start 0, a 1-byte slot, a 4-byte slot, one
// reference and an 8-byte slot land at 0, 4, 8 and 16, and the size is 24. Calling it again after
// further slots were added recomputes all offsets, so blocks allocated under the earlier layout no
// longer match.
void KxUSchemaStorage::Finish(int32_t start, int32_t minimumAlignment) {
    if (m_alignment < minimumAlignment) m_alignment = minimumAlignment;
    int32_t offset = start;
    for (int32_t list = 0; list < 3; ++list) {
        for (int32_t i = 0; i < m_slots[list].GetLength(); ++i) {
            KxUSchemaSlot* slot = m_slots[list][i];
            offset = RoundUp(offset, 1 << list);
            slot->offset = offset;
            offset += slot->size;
        }
    }
    for (int32_t i = 0; i < m_references.GetLength(); ++i) {
        offset = RoundUp(offset, kReferenceSize);
        m_references[i]->offset = offset;
        offset += kReferenceSize;
    }
    for (int32_t i = 0; i < m_slots[3].GetLength(); ++i) {
        KxUSchemaSlot* slot = m_slots[3][i];
        offset = RoundUp(offset, 8);
        slot->offset = offset;
        offset += slot->size;
    }
    // The size is measured from the beginning of the block, so it includes the start bytes. It is
    // also the distance between neighbouring records of an array.
    m_size = offset;
    m_finished = true;
}

// Drops the pointers alone; the slots stay with the fields that registered them.
void KxUSchemaStorage::Clear() {
    for (KxUPtrVector<KxUSchemaSlot>& list : m_slots) list.Resize(0);
    m_references.Resize(0);
    m_finished = false;
    m_size = 0;
    m_alignment = 1;
}

void KxUSchemaStorage::CheckFinished() const {
    if (!m_finished) throw KxUSchemaStorageNotCompiledException();
}

// Run before any block is allocated or released, because without a resolver the length and layout
// of a referenced array cannot be found.
void KxUSchemaStorage::CheckResolvers() const {
    for (int32_t i = 0; i < m_references.GetLength(); ++i) {
        if (!m_references[i]->resolver) throw KxUSchemaRefStorageNoResolverException();
    }
}

// A negative count is treated as 0. The zero fill is what makes a new record's references null, so
// Free and Copy can skip those not yet set.
uint8_t* KxUSchemaStorage::Allocate(int32_t count) const {
    CheckFinished();
    CheckResolvers();
    const size_t bytes = size_t(count > 0 ? count : 0) * size_t(m_size);
    if (bytes == 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(KxUMemory::Alloc(bytes, uint32_t(m_alignment), 0));
    if (!block) throw std::bad_alloc();
    std::memset(block, 0, bytes);
    return block;
}

// Works depth first: each referenced array is released through its own layout, which in turn
// releases what its elements refer to. The count must be the one the block was allocated with,
// since it bounds the walk and gives the byte size returned to the allocator.
void KxUSchemaStorage::Free(uint8_t* block, int32_t count) const {
    if (!block) return;
    CheckFinished();
    CheckResolvers();
    for (int32_t r = 0; r < count; ++r) {
        uint8_t* record = block + size_t(r) * size_t(m_size);
        for (int32_t i = 0; i < m_references.GetLength(); ++i) {
            const KxUSchemaRefSlot& slot = *m_references[i];
            uint8_t* array = GetReference(record, slot);
            if (!array) continue;
            int32_t elements = 0;
            const KxUSchemaStorage* layout = nullptr;
            // The resolver is handed the record itself, so the record's values must still be
            // intact at this point.
            slot.resolver->ResolveReference(record, &elements, &layout);
            if (elements <= 0 || !layout) throw KxUSchemaRefStorageResolveFailureException();
            layout->Free(array, elements);
            // Cleared at once, so that a failure on a later reference does not leave this record
            // pointing at a released array.
            SetReference(record, slot, nullptr);
        }
    }
    KxUMemory::Free(block, size_t(count) * size_t(m_size), uint32_t(m_alignment));
}

// A null block gives a zero-filled one of the same count, and an empty request gives null.
uint8_t* KxUSchemaStorage::Copy(const uint8_t* block, int32_t count) const {
    uint8_t* copy = Allocate(count);
    if (!copy || !block) return copy;
    std::memcpy(copy, block, size_t(count) * size_t(m_size));
    // The copied references still point at the source's arrays: all are cleared first and then
    // filled one by one, so a failure part way frees only what the copy owns.
    for (int32_t r = 0; r < count; ++r) {
        for (int32_t i = 0; i < m_references.GetLength(); ++i) {
            SetReference(copy + size_t(r) * size_t(m_size), *m_references[i], nullptr);
        }
    }
    try {
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* source = block + size_t(r) * size_t(m_size);
            for (int32_t i = 0; i < m_references.GetLength(); ++i) {
                const KxUSchemaRefSlot& slot = *m_references[i];
                const uint8_t* array = GetReference(source, slot);
                if (!array) continue;
                int32_t elements = 0;
                const KxUSchemaStorage* layout = nullptr;
                // Resolved against the source, whose references are complete, while those of the
                // copy are still being filled in.
                slot.resolver->ResolveReference(source, &elements, &layout);
                if (elements <= 0 || !layout) throw KxUSchemaRefStorageResolveFailureException();
                SetReference(copy + size_t(r) * size_t(m_size), slot, layout->Copy(array, elements));
            }
        }
    } catch (...) {
        // Free asks the resolvers about the copy's own records, which already hold the source's
        // values from the memcpy; references not yet filled are null and are skipped.
        Free(copy, count);
        throw;
    }
    return copy;
}

// The index is not compared with a count, as the layout does not know how many records a block
// has. With a size of 24, index 2 is 48 bytes in.
uint8_t* KxUSchemaStorage::GetElement(uint8_t* block, int32_t index) const {
    CheckFinished();
    return block ? block + size_t(index) * size_t(m_size) : nullptr;
}

const uint8_t* KxUSchemaStorage::GetElement(const uint8_t* block, int32_t index) const {
    CheckFinished();
    return block ? block + size_t(index) * size_t(m_size) : nullptr;
}

// Being static, it cannot ask the layout whether it is finished, so the initial offset of -1
// serves as the sign that the slot was not placed.
uint8_t* KxUSchemaStorage::SlotAddress(uint8_t* block, const KxUSchemaSlot& slot) {
    if (slot.offset < 0) throw KxUSchemaStorageNotCompiledException();
    return block + slot.offset;
}

const uint8_t* KxUSchemaStorage::SlotAddress(const uint8_t* block, const KxUSchemaSlot& slot) {
    if (slot.offset < 0) throw KxUSchemaStorageNotCompiledException();
    return block + slot.offset;
}

// The pointer is copied out bytewise because the block is raw memory, not an object with a pointer
// member. The array stays owned by the record.
uint8_t* KxUSchemaStorage::GetReference(const uint8_t* block, const KxUSchemaRefSlot& slot) {
    if (slot.offset < 0) throw KxUSchemaStorageNotCompiledException();
    uint8_t* array;
    std::memcpy(&array, block + slot.offset, sizeof array);
    return array;
}

// Overwrites the slot without releasing the array it held, so the caller must have freed or handed
// on the old one.
void KxUSchemaStorage::SetReference(uint8_t* block, const KxUSchemaRefSlot& slot, uint8_t* array) {
    if (slot.offset < 0) throw KxUSchemaStorageNotCompiledException();
    std::memcpy(block + slot.offset, &array, sizeof array);
}

// The layout is checked but the block may be null. The default constructor leaves both null
// without throwing.
KxUSchemaAccessor::KxUSchemaAccessor(const KxUSchemaStorage* storage, uint8_t* data)
    : layout(storage), block(data) {
    if (!layout) throw KxUSchemaNullStorageDefinitionException();
}
