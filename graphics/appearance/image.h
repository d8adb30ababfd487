#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

// Pixel formats of image headers. Any other code counts one byte per pixel without alpha; only
// kRGB and kRGBA are uploaded as textures.
enum KxOglImageFormat : int32_t {
    kGrey = 0,
    kAlpha = 1,      // the byte itself is the alpha
    kGreyAlpha = 2,  // alpha second
    kColor = 3,
    kColorAlpha = 4,  // alpha fourth
    kRGB = 5,
    kRGBA = 6,  // alpha fourth
};

// What a raster image is: rows (1 makes a one-dimensional image), pixels per row and format.
// Travels in object streams under the type name "KxPlImageHeader". Sizes are computed in 64 bits.
class KX_API KxOglImageHeader : public KxOglNode {
public:
    // Component "KxOglImageHeader": registers the node type.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOglImageHeader() = default;
    KxOglImageHeader(uint32_t rowCount, uint32_t length, KxOglImageFormat pixelFormat)
        : rows(rowCount), rowLength(length), format(pixelFormat) {}
    KxOglImageHeader(const KxOglImageHeader& other) : KxOglNode() { Assign(other); }
    KxOglImageHeader& operator=(const KxOglImageHeader& other) {
        Assign(other);
        return *this;
    }
    void Assign(const KxOglImageHeader& other);

    static uint32_t GetPixelSize(int32_t format);
    static uint64_t GetRowBytes(uint32_t rowLength, int32_t format);   // unpadded
    static uint64_t GetRowStride(uint32_t rowLength, int32_t format);  // padded to a multiple of 4
    uint64_t GetBlockSize() const { return uint64_t(rows) * GetRowStride(rowLength, format); }

    // Whether any pixel's alpha is below 255, for tightly packed rows; false for formats without alpha.
    bool HasTransparency(const uint8_t* pixels) const;
    // An image known only as a file counts as transparent.
    static bool IsFileTransparent(const KxOglImageHeader* header, const char16_t* path);

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglImageHeader); }
    uint64_t GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const override { return 0; }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void WriteLegacy(KxUWriteStream*) override {}
    void ReadLegacy(KxUReadStream*) override {}

    uint32_t rows = 0;
    uint32_t rowLength = 0;
    KxOglImageFormat format = kGrey;

    static int32_t s_type;
};

// Any object a host hangs on a stored image; the store deletes it.
class KX_API KxOglImageUserObject {
public:
    virtual ~KxOglImageUserObject() = default;
};

// The process-wide table of images (a header copy and its pixel block, rows padded to 4 bytes)
// addressed by index. Removing an image leaves its slot empty, so indexes stay stable and are never
// reused. No lock: user-interface thread only.
class KX_API KxOglImageStore {
public:
    static constexpr uint32_t kNoIndex = 0xFFFFFFFF;

    // Component "KxOglImageStore" over the memory manager, which the pixel blocks come from; its last
    // termination destroys the instance.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static KxOglImageStore* Instance();  // created on first use
    static void DestroyInstance();       // every user object, entry and the store itself

    // Copies the header and rows x stride bytes; kNoIndex, adding nothing, for null pixels or a block
    // the heap cannot give.
    uint32_t Add(const KxOglImageHeader& header, const uint8_t* pixels);
    bool IsValid(int32_t index) const;
    KxOglImageHeader* GetHeader(int32_t index) const;  // null for an invalid index
    uint8_t* GetPixels(int32_t index) const;           // null for an invalid index or an empty image
    // Replaces the stored pointer without deleting the previous object; nothing for an invalid index.
    void SetUserObject(int32_t index, KxOglImageUserObject* object);
    KxOglImageUserObject* GetUserObject(int32_t index) const;
    void ReleaseUserObject(int32_t index);  // deletes it
    bool Remove(int32_t index);             // false for an invalid index
    int32_t GetCount() const { return images.GetLength(); }

private:
    struct Entry;

    KxOglImageStore() = default;
    ~KxOglImageStore();
    KxOglImageStore(const KxOglImageStore&) = delete;
    KxOglImageStore& operator=(const KxOglImageStore&) = delete;
    Entry* GetEntry(int32_t index) const;
    static void FreeEntry(Entry* entry);

    KxUPtrVector<Entry> images;
    KxUDict userObjects;  // entry -> user object
};
