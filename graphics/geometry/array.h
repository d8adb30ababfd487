#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUReadStream;
class KxUWriteStream;

// The element kinds of typed arrays, with their stored forms.
enum class KxOglElement : int32_t {
    kFloat2,  // texture coordinates
    kFloat3,  // coordinates, float normals, RGB colours
    kShort3,  // 16-bit normals, unit length 32767
    kFloat4,  // RGBA colours
    kUByte4,  // RGBA byte colours
    kFloat,   // single floats
    kInt32,   // signed 32-bit values
    kUInt16,  // unsigned 16-bit values
};

struct KxOglElementInfo {
    int32_t bytes;       // of one element
    int32_t components;  // values per element
    int32_t maxCount;    // the most elements a stream may declare: 10 MiB of elements
    int32_t group;       // values per line in the text form; 0: the type's own
};

KX_API const KxOglElementInfo& KxOglGetElementInfo(KxOglElement kind);

// A typed array embedded in its owner: a byte size and one exactly sized block from KxUMemory
// (alignment 4), null when empty. The element kind is the owner's to know.
class KX_API KxOglArray {
public:
    // Component "KxOglArray".
    static void Init();
    static void Term();

    KxOglArray() = default;
    ~KxOglArray() { FreeData(); }
    KxOglArray(const KxOglArray&) = delete;
    KxOglArray& operator=(const KxOglArray&) = delete;

    int32_t GetByteSize() const { return m_byteSize; }
    int32_t GetCount(KxOglElement kind) const { return m_byteSize / KxOglGetElementInfo(kind).bytes; }
    void* GetData() { return m_data; }
    const void* GetData() const { return m_data; }
    float* Floats() { return static_cast<float*>(m_data); }
    const float* Floats() const { return static_cast<const float*>(m_data); }
    int16_t* Shorts() { return static_cast<int16_t*>(m_data); }
    const int16_t* Shorts() const { return static_cast<const int16_t*>(m_data); }
    uint8_t* Bytes() { return static_cast<uint8_t*>(m_data); }
    const uint8_t* Bytes() const { return static_cast<const uint8_t*>(m_data); }
    int32_t* Ints() { return static_cast<int32_t*>(m_data); }
    const int32_t* Ints() const { return static_cast<const int32_t*>(m_data); }
    uint16_t* UShorts() { return static_cast<uint16_t*>(m_data); }
    const uint16_t* UShorts() const { return static_cast<const uint16_t*>(m_data); }

    void FreeData();
    // Keeps the bytes that still fit; 0 frees the block. False (array unchanged) for a negative
    // count, one whose byte size exceeds 32 bits, or when memory runs out.
    bool Resize(KxOglElement kind, int32_t count);
    // Appends the whole elements of other; a trailing partial element of either is dropped.
    bool Append(KxOglElement kind, const KxOglArray& other);
    // Equal byte sizes and bytes, or the same block.
    bool IsEqual(const KxOglArray& other) const;
    void Swap(KxOglArray& other);

    void SetFloat2(int32_t index, float u, float v);
    void SetFloat3(int32_t index, float x, float y, float z);
    void SetShort3(int32_t index, int16_t x, int16_t y, int16_t z);
    void SetFloat4(int32_t index, float r, float g, float b, float a);
    void SetUByte4(int32_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void SetFloat(int32_t index, float value);
    void SetInt32(int32_t index, int32_t value);
    void SetUInt16(int32_t index, uint16_t value);

    // The plain stored form: the element count, then the values. A count outside 0 to the kind's
    // largest gives 16 and leaves the array as it was.
    void Read(KxUReadStream* stream, KxOglElement kind);
    void Write(KxUWriteStream* stream, KxOglElement kind) const;

    // Widening copy of unsigned 16-bit values; the reverse keeps the low 16 bits of each value.
    static bool CopyUInt16ToInt32(const KxOglArray& from, KxOglArray* to);
    static bool CopyInt32ToUInt16(const KxOglArray& from, KxOglArray* to);

private:
    int32_t m_byteSize = 0;
    void* m_data = nullptr;
};

// One two-, three- or four-float vector as a float array of that length.
KX_API void KxOglWriteVector(KxUWriteStream* stream, const float* vector, int32_t length);
KX_API void KxOglReadVector(KxUReadStream* stream, float* vector, int32_t length);

KX_API void KxOglCross3f(const float a[3], const float b[3], float out[3]);
// Boxes are minimum then maximum; a box whose minimum x exceeds its maximum x is empty and takes
// the point as both corners.
KX_API void KxOglBox2fExtend(float box[4], const float point[2]);
KX_API void KxOglBox3fExtend(float box[6], const float point[3]);
// An empty other changes nothing; an empty box becomes a copy of other.
KX_API void KxOglBox3fUnion(float box[6], const float other[6]);
