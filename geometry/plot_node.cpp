// Record forms and value rules shared by the nodes of the 2D drawing model.
#include "geometry/plot_node.h"

#include <algorithm>
#include <cstring>

#include "graphics/graphics_db.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

uint8_t KxPlColor::GetChannel(int32_t index) const {
    if (index < 0 || index > 3) return 0;
    // The cast keeps the low byte of the shifted word: for 0x80102030, index 3 gives 0x80 and
    // index 0 gives 0x30.
    return uint8_t(argb >> (8 * index));
}

void KxPlColor::SetChannel(int32_t index, uint8_t value) {
    if (index < 0 || index > 3) return;
    const int32_t shift = 8 * index;
    // Clears the channel's byte, then puts the new one in: 0x40 into channel 1 of 0xFF000000 gives
    // 0xFF004000. The value is widened to unsigned first, because a uint8_t would be shifted as a
    // signed int and 0x80 << 24 does not fit one.
    argb = (argb & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

void KxPlColor::Write(KxUWriteStream* stream) const {
    for (int32_t i = 0; i < 4; ++i) stream->WriteUInt8(GetChannel(i));
}

void KxPlColor::Read(KxUReadStream* stream) {
    uint32_t word = 0;
    for (int32_t i = 0; i < 4; ++i) word |= uint32_t(stream->ReadUInt8()) << (8 * i);
    argb = word;
}

void KxPlMatrix::Set(const KxLMatrix3f& value) {
    values = value;
    present = true;
}

void KxPlMatrix::GetAffine(KxLAffine2f* out) const {
    // The present flag is not consulted, so callers test it first: a matrix never set gives the
    // all-zero map, not the identity, and a cleared one still gives its old values.
    const double* m = values.m;
    *out = {{{m[0], m[1], m[3], m[4]}}, {m[6], m[7]}};
}

bool KxPlMatrix::IsEqual(const KxPlMatrix& other) const {
    if (present != other.present) return false;
    // Clear leaves the old reals in place, so they must not be compared when both are absent.
    if (!present) return true;
    for (int32_t i = 0; i < 9; ++i)
        if (values.m[i] != other.values.m[i]) return false;
    return true;
}

void KxPlMatrix::Write(KxUWriteStream* stream) const {
    stream->WriteBool(&present);
    if (!present) return;
    for (double value : values.m) stream->WriteReal(value);
}

void KxPlMatrix::Read(KxUReadStream* stream) {
    // The flag is read before the error is tested, so a failed read leaves the matrix absent and
    // no reals are taken.
    present = KxPlReadBool(stream) && stream->error == 0;
    if (!present) return;
    for (double& value : values.m) value = stream->ReadReal();
}

bool KxPlNodesEqual(const KxOglNode* a, const KxOglNode* b) {
    // Also covers two nulls; past this line a single null means unequal and never reaches IsEqual.
    if (a == b) return true;
    return a && b && KxOglNode::IsEqual(a, b);
}

void KxPlWriteShared(KxUWriteStream* stream, KxOglNode* node) {
    // This choice has to mirror the one in KxPlReadSharedNode, or the reference is read in the
    // wrong form.
    if (KxOglDB* database = KxOglDB::Get(*stream)) {
        database->WriteNodeRef(stream, node);
        return;
    }
    KxOglNode::WriteTyped(stream, node);
}

KxOglNode* KxPlReadSharedNode(KxUReadStream* stream, int32_t type) {
    KxOglDB* database = KxOglDB::Get(*stream);
    const bool indexed = database && database->indexMode;
    // Taken before the read, which may move the numbering on; DisposeRefused needs it to identify
    // the refused node.
    const int32_t number = stream->NextObjectNumber();
    KxOglNode* node = database ? database->ReadNodeRef(stream) : KxOglNode::ReadNode(stream);
    if (!node || KxOglNode::IsTypeDerivedFrom(node->GetType(), type)) return node;
    // A table entry belongs to the table; a node this reference made would be left to nobody.
    if (!indexed) KxOglNode::DisposeRefused(stream, number, node);
    return nullptr;
}

void KxPlWriteReals(KxUWriteStream* stream, const double* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) stream->WriteReal(values[i]);
}

void KxPlReadReals(KxUReadStream* stream, double* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) values[i] = stream->ReadReal();
}

bool KxPlRealsEqual(const double* a, const double* b, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool KxPlReadBool(KxUReadStream* stream) {
    return stream->ReadBoolWord() != 0;
}

void KxPlSkipLegacyStrings(KxUReadStream* stream) {
    KxUString discarded;
    // The strings are still read in full, since that is what moves the stream to the next field.
    stream->ReadWideString(discarded);
    stream->ReadWideString(discarded);
}

void KxPlNodeList::Append(KxOglNode* node) {
    if (node) node->AddRef();
    // A null is stored too, so later entries keep their positions.
    m_nodes.PushBack(node);
    m_present = true;
}

void KxPlNodeList::Clear() {
    for (int32_t i = 0; i < m_nodes.GetLength(); ++i)
        if (KxOglNode* node = m_nodes.GetAt(i)) KxOglNode::Release(node);
    m_nodes.Resize(0);
    m_present = false;
}

bool KxPlNodeList::IsEqual(const KxPlNodeList& other) const {
    if (m_nodes.GetLength() != other.m_nodes.GetLength()) return false;
    for (int32_t i = 0; i < m_nodes.GetLength(); ++i)
        if (!KxPlNodesEqual(m_nodes.GetAt(i), other.m_nodes.GetAt(i))) return false;
    return true;
}

void KxPlNodeList::Write(KxUWriteStream* stream, bool signedCount) const {
    if (signedCount) {
        stream->WriteInt32Value(m_nodes.GetLength());
    } else {
        stream->WriteUInt32(uint32_t(m_nodes.GetLength()));
    }
    for (int32_t i = 0; i < m_nodes.GetLength(); ++i) KxOglNode::WriteTyped(stream, m_nodes.GetAt(i));
}

void KxPlNodeList::Read(KxUReadStream* stream, int32_t type, bool signedCount) {
    Clear();
    // 64 bits hold either kind of count: an unsigned 3000000000 stays positive here, where an
    // int32_t could not hold it.
    const int64_t count = signedCount ? int64_t(stream->ReadCount()) : int64_t(stream->ReadUInt32());
    if (stream->error || count == 0) return;
    // The count is only a claim until entries arrive: 3000000000 reserves 1000, and the loop below
    // stops at the first error.
    m_nodes.Reserve(int32_t(std::min<int64_t>(count, kKxPlReserveLimit)));
    // The entry that raises the error is still appended, so a node of the wrong type leaves a null
    // as the last entry.
    for (int64_t i = 0; i < count && stream->error == 0; ++i) Append(KxOglNode::ReadTyped(stream, type));
    m_present = true;
}

namespace {

// Binary blocks grow from this size as their bytes arrive.
constexpr uint64_t kByteBlockPiece = uint64_t(1) << 20;
// Typed and text streams hold a block as one array, read whole: no larger one is taken.
constexpr uint64_t kByteBlockWholeArrayLimit = uint64_t(64) << 20;

}  // namespace

uint8_t* KxPlNewByteBlock(uint64_t bytes) {
    return static_cast<uint8_t*>(KxUMemory::Alloc(size_t(bytes), 4, 0));
}

void KxPlFreeByteBlock(uint8_t* block, uint64_t bytes) {
    KxUMemory::Free(block, size_t(bytes), 4);
}

uint8_t* KxPlReadByteBlock(KxUReadStream* stream, uint64_t n) {
    if (stream->typed || stream->text) {
        // The limit also keeps n within the int32_t that ReadBytes is given.
        if (n > kByteBlockWholeArrayLimit) return nullptr;
        uint8_t* block = KxPlNewByteBlock(n);
        if (!block) return nullptr;
        stream->ReadBytes(block, int32_t(n));
        if (stream->error == 0) return block;
        KxPlFreeByteBlock(block, n);
        return nullptr;
    }
    uint64_t capacity = std::min(n, kByteBlockPiece);
    uint8_t* block = KxPlNewByteBlock(capacity);
    uint64_t got = 0;
    while (block && got < n) {
        const uint8_t* bytes = nullptr;
        const int32_t available = stream->PeekBytes(&bytes);
        // The data ended before n bytes came; the check after the loop then frees the block.
        if (available <= 0) break;
        if (got == capacity) {
            // Doubles but never passes n: for 3 MiB the sizes run 1, 2, 3 MiB.
            const uint64_t grown = std::min(n, capacity * 2);
            uint8_t* larger = KxPlNewByteBlock(grown);
            if (larger) std::memcpy(larger, block, size_t(got));
            // The old block is freed even when the larger one could not be had, so the break below
            // leaves nothing to free.
            KxPlFreeByteBlock(block, capacity);
            block = larger;
            capacity = grown;
            if (!block) break;
        }
        const uint64_t take = std::min(uint64_t(available), capacity - got);
        // Copied before TakeBytes moves the stream past the window these bytes lie in.
        std::memcpy(block + got, bytes, size_t(take));
        stream->TakeBytes(int32_t(take));
        got += take;
    }
    // Capacity never exceeds n, so got == n means the block is exactly n bytes and the caller can
    // free it with n.
    if (block && got == n && stream->error == 0) return block;
    // Freed with its capacity, the size it was allocated with, not with the bytes received.
    if (block) KxPlFreeByteBlock(block, capacity);
    return nullptr;
}
