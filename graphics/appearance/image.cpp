// Image headers (pixel sizes, row sizes, transparency, stream record) and the process-wide image
// store with its stable indexes.
#include "graphics/appearance/image.h"

#include <cstring>
#include <new>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "storage/object_stream.h"

// Describes raster images and keeps copies of them under stable indexes. The header computes sizes
// in 64 bits and travels in object streams as a node; the store copies a header and its pixels
// into an entry, whose slot number is the index handed out. Lookups go through GetEntry, which
// turns a bad index or an emptied slot into null. User objects hang in a dictionary keyed by the
// entry's address, so they must be released before the entry is freed.
int32_t KxOglImageHeader::s_type = 0;

// One stored image: the header copy and its pixel block (none for a zero-sized image).
struct KxOglImageStore::Entry {
    KxOglImageHeader header;
    uint8_t* pixels = nullptr;
};

namespace {

KxUComponent g_headerComponent;
KxUComponent g_storeComponent;
KxOglImageStore* g_store = nullptr;

// KxUMemory ends the process for larger requests made with flags 0.
constexpr uint64_t kLargestBlock = 0x7FF00000;

// True when the byte at offset of any pixel of size stride is below 255.
bool AnyBelowOpaque(const uint8_t* pixels, uint64_t pixelCount, uint32_t pixelSize, uint32_t offset) {
    // Steps from alpha byte to alpha byte: a pixel size of 4 and an offset of 3 visit bytes 3, 7,
    // 11 and so on. With no pixels nothing is read and the answer is false.
    const uint8_t* p = pixels + offset;
    for (uint64_t i = 0; i < pixelCount; ++i, p += pixelSize)
        if (*p < 255) return true;
    return false;
}

}  // namespace

void KxOglImageHeader::Init() {
    if (!KxUComponent::Init(&g_headerComponent, "KxOglImageHeader")) return;
    // The base type has to be registered first, because its class type is passed as the parent
    // below. Term undoes the two steps in reverse.
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxPlImageHeader", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglImageHeader>, KxOglNode::ReadAdapter);
}

void KxOglImageHeader::Term() {
    if (!KxUComponent::Term(&g_headerComponent)) return;
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
}

int32_t KxOglImageHeader::IsInitialised() {
    return g_headerComponent.initCount;
}

void KxOglImageHeader::Assign(const KxOglImageHeader& other) {
    rows = other.rows;
    rowLength = other.rowLength;
    format = other.format;
}

uint32_t KxOglImageHeader::GetPixelSize(int32_t format) {
    switch (format) {
        case kGreyAlpha:
            return 2;
        case kColor:
        case kRGB:
            return 3;
        case kColorAlpha:
        case kRGBA:
            return 4;
        default:
            return 1;
    }
}

uint64_t KxOglImageHeader::GetRowBytes(uint32_t rowLength, int32_t format) {
    // Widened before multiplying: 0x40000000 pixels of 4 bytes would wrap to 0 in 32 bits.
    return uint64_t(rowLength) * GetPixelSize(format);
}

uint64_t KxOglImageHeader::GetRowStride(uint32_t rowLength, int32_t format) {
    const uint64_t n = GetRowBytes(rowLength, format);
    // Five kRGB pixels take 15 bytes and are padded to 16; four take 12 and stay at 12.
    return n % 4 == 0 ? n : n + (4 - n % 4);
}

bool KxOglImageHeader::HasTransparency(const uint8_t* pixels) const {
    // Counts pixels without row padding. A stored kAlpha block with a rowLength of 5 has a stride
    // of 8 and does not fit this walk, while four-byte formats never have padding.
    const uint64_t count = uint64_t(rows) * rowLength;
    switch (format) {
        case kAlpha:
            return AnyBelowOpaque(pixels, count, 1, 0);
        case kGreyAlpha:
            return AnyBelowOpaque(pixels, count, 2, 1);
        case kColorAlpha:
        case kRGBA:
            return AnyBelowOpaque(pixels, count, 4, 3);
        default:
            return false;
    }
}

bool KxOglImageHeader::IsFileTransparent(const KxOglImageHeader*, const char16_t*) {
    return true;
}

bool KxOglImageHeader::IsEqualTo(const KxOglNode* other) const {
    // The cast is unchecked, so other must be an image header.
    const auto* o = static_cast<const KxOglImageHeader*>(other);
    return rows == o->rows && rowLength == o->rowLength && format == o->format;
}

// Read takes the same three fields in the same order and widths; the two must change together.
void KxOglImageHeader::Write(KxUWriteStream* stream) {
    stream->WriteUInt32(rows);
    stream->WriteUInt32(rowLength);
    stream->WriteKind11Word(uint32_t(format));
}

// Any stored value is kept: nothing is allocated from a header when it is read.
void KxOglImageHeader::Read(KxUReadStream* stream) {
    rows = stream->ReadUInt32();
    rowLength = stream->ReadUInt32();
    format = KxOglImageFormat(int32_t(stream->ReadKind11Word()));
}

void KxOglImageStore::Init() {
    if (KxUComponent::Init(&g_storeComponent, "KxOglImageStore")) KxUMemory::Init();
}

void KxOglImageStore::Term() {
    if (!KxUComponent::Term(&g_storeComponent)) return;
    // The instance goes before the memory manager is terminated, since its pixel blocks are
    // returned to that manager.
    DestroyInstance();
    KxUMemory::Terminate();
}

int32_t KxOglImageStore::IsInitialised() {
    return g_storeComponent.initCount;
}

KxOglImageStore* KxOglImageStore::Instance() {
    if (!g_store) g_store = new KxOglImageStore;
    return g_store;
}

void KxOglImageStore::DestroyInstance() {
    delete g_store;
    // Cleared so that the next Instance call makes a new, empty store.
    g_store = nullptr;
}

KxOglImageStore::~KxOglImageStore() {
    for (int32_t i = 0; i < images.GetLength(); ++i) {
        // Slots emptied by Remove remain in the list as null.
        if (!images[i]) continue;
        ReleaseUserObject(i);
        FreeEntry(images[i]);
    }
}

void KxOglImageStore::FreeEntry(Entry* entry) {
    if (entry->pixels) KxUMemory::FreeMalloc(entry->pixels);
    delete entry;
}

uint32_t KxOglImageStore::Add(const KxOglImageHeader& header, const uint8_t* pixels) {
    if (!pixels) return kNoIndex;
    const uint64_t size = header.GetBlockSize();
    // Checked before allocating, because a larger request would end the process instead of
    // returning null.
    if (size > kLargestBlock) return kNoIndex;
    uint8_t* block = nullptr;
    // A zero-sized image gets an entry without a block, so its index is valid although GetPixels
    // returns null.
    if (size > 0) {
        block = static_cast<uint8_t*>(KxUMemory::MallocTracked(size_t(size), 0));
        if (!block) return kNoIndex;
        // Copies whole strides, so the source rows must already be padded to 4 bytes, the last one
        // included.
        std::memcpy(block, pixels, size_t(size));
    }
    Entry* entry = new (std::nothrow) Entry;
    if (!entry) {
        // No entry owns the block yet, so it has to be freed here.
        if (block) KxUMemory::FreeMalloc(block);
        return kNoIndex;
    }
    entry->header.Assign(header);
    entry->pixels = block;
    images.PushBack(entry);
    return uint32_t(images.GetLength() - 1);
}

KxOglImageStore::Entry* KxOglImageStore::GetEntry(int32_t index) const {
    // The negative test also catches kNoIndex, which becomes -1 when passed as int32_t.
    if (index < 0 || index >= images.GetLength()) return nullptr;
    return images[index];
}

bool KxOglImageStore::IsValid(int32_t index) const {
    return GetEntry(index) != nullptr;
}

KxOglImageHeader* KxOglImageStore::GetHeader(int32_t index) const {
    Entry* entry = GetEntry(index);
    return entry ? &entry->header : nullptr;
}

uint8_t* KxOglImageStore::GetPixels(int32_t index) const {
    Entry* entry = GetEntry(index);
    return entry ? entry->pixels : nullptr;
}

void KxOglImageStore::SetUserObject(int32_t index, KxOglImageUserObject* object) {
    if (Entry* entry = GetEntry(index)) userObjects.AddInt(uintptr_t(entry), object);
}

KxOglImageUserObject* KxOglImageStore::GetUserObject(int32_t index) const {
    Entry* entry = GetEntry(index);
    void* object = nullptr;
    if (entry) userObjects.FindInt(uintptr_t(entry), &object);
    return static_cast<KxOglImageUserObject*>(object);
}

void KxOglImageStore::ReleaseUserObject(int32_t index) {
    Entry* entry = GetEntry(index);
    if (!entry) return;
    delete static_cast<KxOglImageUserObject*>(userObjects.RemoveInt(uintptr_t(entry)));
}

bool KxOglImageStore::Remove(int32_t index) {
    Entry* entry = GetEntry(index);
    if (!entry) return false;
    // Must precede FreeEntry: the address is the dictionary key, and a later entry at the same
    // address would otherwise find the old object.
    ReleaseUserObject(index);
    FreeEntry(entry);
    images[index] = nullptr;
    return true;
}
