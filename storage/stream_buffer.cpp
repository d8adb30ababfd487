// Memory sinks: one growing buffer over the tracked C heap, and lists of fixed-size blocks over
// the engine allocator. Both hand out windows that start 8-aligned and are multiples of 8 long
// until the data ends, as the binary object stream expects.
#include "storage/stream_buffer.h"

#include <cstring>

#include "runtime/memory.h"

namespace {

constexpr size_t kFirstSize = 65536;
constexpr int32_t kBlockData = KxUStreamBlock::kDataSize;

uint8_t* AlignUp(uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 7) & ~uintptr_t(7));
}

uint8_t* AlignDown(uint8_t* p) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(7));
}

// A window length in the int32 of the sink interface, kept a multiple of 8.
int32_t WindowLength(const uint8_t* from, const uint8_t* to) {
    const size_t length = size_t(to - from);
    return length > 0x7FFFFFF8u ? 0x7FFFFFF8 : int32_t(length);
}

}  // namespace

KxUStreamBuffer::~KxUStreamBuffer() {
    Release();
}

void KxUStreamBuffer::Release() {
    if (m_owned && m_base) KxUMemory::FreeMalloc(m_base);
    m_base = nullptr;
    m_end = nullptr;
    m_cursor = nullptr;
    m_owned = 0;
}

bool KxUStreamBuffer::BeginWrite(KxUWriteStream*) {
    if (!m_base) {
        m_base = static_cast<uint8_t*>(KxUMemory::MallocTracked(kFirstSize, 0));
        if (!m_base) return false;
        m_owned = 1;
        m_end = m_base + kFirstSize;
    }
    m_cursor = AlignUp(m_base);
    m_end = AlignDown(m_end);
    return true;
}

bool KxUStreamBuffer::Grow() {
    if (!m_owned || !m_base) return false;
    const size_t used = size_t(m_end - m_base);
    const size_t offset = size_t(AlignUp(m_base) - m_base);
    const size_t written = size_t(m_cursor - AlignUp(m_base));
    size_t size = used * 2;
    void* block = KxUMemory::ReallocTracked(m_base, size, 0);
    if (!block) {
        size = used + kFirstSize;
        block = KxUMemory::ReallocTracked(m_base, size, 0);
        if (!block) return false;
    }
    uint8_t* base = static_cast<uint8_t*>(block);
    const size_t newOffset = size_t(AlignUp(base) - base);
    if (newOffset != offset) std::memmove(base + newOffset, base + offset, written);
    m_base = base;
    m_cursor = base + newOffset + written;
    m_end = AlignDown(base + size);
    return true;
}

bool KxUStreamBuffer::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    if (!m_cursor) return false;
    if (m_cursor >= m_end && !Grow()) return false;
    *buffer = m_cursor;
    *length = WindowLength(m_cursor, m_end);
    return true;
}

bool KxUStreamBuffer::Advance(int32_t count) {
    if (count == 0) return true;
    if (!m_cursor || count < 0 || count > m_end - m_cursor) return false;
    m_cursor += count;
    return true;
}

bool KxUStreamBuffer::Commit(int32_t count) {
    return Advance(count);
}

bool KxUStreamBuffer::EndWrite() {
    if (m_owned && m_base) {
        if (m_cursor == AlignUp(m_base)) {
            Release();
        } else {
            m_end = m_cursor;
        }
    }
    return true;
}

bool KxUStreamBuffer::BeginRead(KxUReadStream*) {
    m_cursor = m_base ? AlignUp(m_base) : nullptr;
    return true;
}

int32_t KxUStreamBuffer::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    if (m_cursor && m_cursor < m_end) {
        *buffer = m_cursor;
        *length = WindowLength(m_cursor, m_end);
    } else {
        *buffer = nullptr;
        *length = 0;
    }
    return 0;
}

bool KxUStreamBuffer::Consume(int32_t count) {
    return Advance(count);
}

void KxUStreamBuffer::SetBuffer(const void* data, size_t length, int32_t mode) {
    Release();
    if (!data || length == 0) return;
    uint8_t* bytes = static_cast<uint8_t*>(const_cast<void*>(data));
    const bool aligned = AlignUp(bytes) == bytes;
    if (mode == 2 || (mode == 0 && aligned)) {
        m_base = bytes;
        m_end = bytes + length;
    } else {
        m_base = static_cast<uint8_t*>(KxUMemory::MallocTracked(length + 7, 0));
        if (!m_base) return;
        m_owned = 1;
        std::memcpy(AlignUp(m_base), data, length);
        m_end = AlignUp(m_base) + length;
    }
    m_cursor = AlignUp(m_base);
}

const uint8_t* KxUStreamBuffer::GetData() const {
    return m_base ? AlignUp(m_base) : nullptr;
}

size_t KxUStreamBuffer::GetLength() const {
    const uint8_t* data = GetData();
    return data && m_end > data ? size_t(m_end - data) : 0;
}

KxUStreamBlock* KxUStreamBlockBuffer::AllocBlock() {
    KxUStreamBlock* block = static_cast<KxUStreamBlock*>(KxUMemory::Alloc(sizeof(KxUStreamBlock), 8, 0));
    if (!block) return nullptr;
    block->next = nullptr;
    block->data = AlignUp(block->area);
    return block;
}

void KxUStreamBlockBuffer::FreeBlocks(KxUStreamBlock* first) {
    while (first) {
        KxUStreamBlock* next = first->next;
        KxUMemory::Free(first, sizeof(KxUStreamBlock), 8);
        first = next;
    }
}

KxUStreamBlockBuffer::~KxUStreamBlockBuffer() {
    Release();
}

void KxUStreamBlockBuffer::Release() {
    if (m_owned) FreeBlocks(m_first);
    m_first = nullptr;
    m_last = nullptr;
    m_fill = kBlockData;
    m_readBlock = nullptr;
    m_readOffset = 0;
    m_owned = 0;
}

bool KxUStreamBlockBuffer::BeginWrite(KxUWriteStream*) {
    Release();
    return true;
}

bool KxUStreamBlockBuffer::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    if (!m_last || m_fill >= kBlockData) {
        KxUStreamBlock* block = AllocBlock();
        if (!block) return false;
        if (m_last) {
            m_last->next = block;
        } else {
            m_first = block;
            m_owned = 1;
        }
        m_last = block;
        m_fill = 0;
    }
    *buffer = m_last->data + m_fill;
    *length = kBlockData - m_fill;
    return true;
}

bool KxUStreamBlockBuffer::Commit(int32_t count) {
    if (count == 0) return true;
    if (!m_last || count < 0 || count > kBlockData - m_fill) return false;
    m_fill += count;
    return true;
}

bool KxUStreamBlockBuffer::BeginRead(KxUReadStream*) {
    m_readBlock = m_first;
    m_readOffset = 0;
    return true;
}

int32_t KxUStreamBlockBuffer::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    const int32_t blockEnd = m_readBlock == m_last ? m_fill : kBlockData;
    if (!m_readBlock || m_readOffset >= blockEnd) {
        *buffer = nullptr;
        *length = 0;
        return 0;
    }
    *buffer = m_readBlock->data + m_readOffset;
    *length = blockEnd - m_readOffset;
    return 0;
}

bool KxUStreamBlockBuffer::Consume(int32_t count) {
    if (count == 0) return true;
    if (!m_readBlock || count < 0) return false;
    const int32_t blockEnd = m_readBlock == m_last ? m_fill : kBlockData;
    if (count > blockEnd - m_readOffset) return false;
    m_readOffset += count;
    if (m_readOffset == blockEnd) {
        m_readBlock = m_readBlock == m_last ? nullptr : m_readBlock->next;
        m_readOffset = 0;
    }
    return true;
}

void KxUStreamBlockBuffer::SetBlocks(KxUStreamBlock* first, KxUStreamBlock* last, int32_t fill) {
    Release();
    if (!first) return;
    m_first = first;
    m_last = last;
    m_fill = fill;
    m_readBlock = first;
}

uint64_t KxUStreamBlockBuffer::GetLength() const {
    uint64_t length = 0;
    for (const KxUStreamBlock* block = m_first; block; block = block->next) {
        if (block == m_last) return length + uint64_t(m_fill);
        length += kBlockData;
    }
    return length;
}

bool KxUStreamBlockBuffer::Equals(const KxUStreamBlockBuffer& other) const {
    if (GetLength() != other.GetLength()) return false;
    const KxUStreamBlock* a = m_first;
    const KxUStreamBlock* b = other.m_first;
    while (a && b) {
        const int32_t length = a == m_last ? m_fill : kBlockData;
        if (std::memcmp(a->data, b->data, size_t(length)) != 0) return false;
        if (a == m_last) return true;
        a = a->next;
        b = b->next;
    }
    return true;
}

KxUStreamBlockList::~KxUStreamBlockList() {
    Clear();
}

void KxUStreamBlockList::Clear() {
    KxUStreamBlockBuffer::FreeBlocks(m_first);
    if (m_tail) KxUMemory::Free(m_tail, size_t(m_tailLength), 1);
    m_first = nullptr;
    m_last = nullptr;
    m_tail = nullptr;
    m_tailLength = 0;
    m_attached = nullptr;
}

void KxUStreamBlockList::TakeFrom(KxUStreamBlockBuffer* buffer) {
    Clear();
    if (!buffer->m_owned) return;
    KxUStreamBlock* first = buffer->m_first;
    KxUStreamBlock* last = buffer->m_last;
    const int32_t fill = buffer->m_fill;
    // The buffer gives its blocks up entirely: it must not read a block freed below.
    buffer->m_owned = 0;
    buffer->Release();
    if (!first) return;
    last->next = nullptr;
    m_first = first;
    m_last = last;
    if (fill >= kBlockData) return;
    if (fill > 0) {
        m_tail = static_cast<uint8_t*>(KxUMemory::Alloc(size_t(fill), 1, 0));
        if (m_tail) {
            std::memcpy(m_tail, last->data, size_t(fill));
            m_tailLength = fill;
        }
    }
    if (first == last) {
        m_first = nullptr;
        m_last = nullptr;
    } else {
        KxUStreamBlock* previous = first;
        while (previous->next != last) previous = previous->next;
        previous->next = nullptr;
        m_last = previous;
    }
    KxUMemory::Free(last, sizeof(KxUStreamBlock), 8);
}

bool KxUStreamBlockList::AttachForRead(KxUStreamBlockBuffer* buffer) {
    if (m_tail && !m_attached) {
        KxUStreamBlock* block = KxUStreamBlockBuffer::AllocBlock();
        if (!block) return false;
        std::memcpy(block->data, m_tail, size_t(m_tailLength));
        if (m_last) {
            m_last->next = block;
        } else {
            m_first = block;
        }
        m_attached = block;
    }
    if (m_attached) {
        buffer->SetBlocks(m_first, m_attached, m_tailLength);
    } else {
        buffer->SetBlocks(m_first, m_last, m_first ? kBlockData : 0);
    }
    return true;
}

void KxUStreamBlockList::DetachFromRead(KxUStreamBlockBuffer* buffer) {
    if (m_attached) {
        if (m_last) {
            m_last->next = nullptr;
        } else {
            m_first = nullptr;
        }
        KxUMemory::Free(m_attached, sizeof(KxUStreamBlock), 8);
        m_attached = nullptr;
    }
    buffer->SetBlocks(nullptr, nullptr, 0);
}
