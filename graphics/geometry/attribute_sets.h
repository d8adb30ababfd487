#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/array.h"
#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxOglOGSDevice;
class KxUStreamSettings;
class KxUReadStream;
class KxUWriteStream;
struct KxOglCompressSettings;

// The vertex attribute sets: counted nodes that geometries share, each holding one typed array.
// Coordinates, texture coordinates, normals and RGBA colours are stored through the stream's
// compression settings. Normals and RGBA colours are kept in memory in the compact or the float
// form as two OpenGL feature options said when their components started; reading converts a
// stored set of the other form.

// The sizes the memory accounting reports for the sets, whatever their layout on this platform.
inline constexpr size_t kKxOglSetSize = 32;
inline constexpr size_t kKxOglColourSetBaseSize = 24;
inline constexpr size_t kKxOglColourSetSize = 40;

// The conversions between the float and the compact forms. Values out of range are clamped
// (normal components to -1..1, colours to 0..1, NaN as 0) before they are scaled and truncated.
KX_API int16_t KxOglNormalToShort(float value);
KX_API float KxOglShortToNormal(int16_t value);
KX_API uint8_t KxOglColourToByte(float value);
KX_API float KxOglByteToColour(uint8_t value);

// The compression settings of a stream's graphics database, or all zero without one.
KX_API const KxOglCompressSettings& KxOglGetStreamCompressSettings(const KxUStreamSettings& stream);

class KX_API KxOglCoordSet : public KxOglNode {
public:
    // Component "KxOglCoordSet".
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglCoordSet); }

    static int32_t s_type;
};

class KX_API KxOglCoordSet3f : public KxOglCoordSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    KxOglArray points;  // three floats each
    void SetPoint(int32_t index, float x, float y, float z) { points.SetFloat3(index, x, y, z); }

    static int32_t s_type;
};

class KX_API KxOglTexCoordSet : public KxOglNode {
public:
    // Component "KxOglTexCoordSet".
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglTexCoordSet); }

    static int32_t s_type;
};

class KX_API KxOglTexCoordSet2f : public KxOglTexCoordSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    KxOglArray coords;  // two floats each
    void SetTexCoord(int32_t index, float u, float v) { coords.SetFloat2(index, u, v); }

    static int32_t s_type;
};

class KX_API KxOglNormalSet : public KxOglNode {
public:
    // Component "KxOglNormalSet": samples use_short_normals once.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }
    static bool UsesShortNormals();  // as sampled when the component started

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglNormalSet); }
    // Points the device's normal array of this set's form at the set's data.
    virtual void BindToDevice(KxOglOGSDevice* device) const = 0;

    static int32_t s_type;
};

class KX_API KxOglNormalSet3f : public KxOglNormalSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void BindToDevice(KxOglOGSDevice* device) const override;

    KxOglArray normals;  // three floats each
    void SetNormal(int32_t index, float x, float y, float z) { normals.SetFloat3(index, x, y, z); }

    static int32_t s_type;
};

class KX_API KxOglNormalSet3s : public KxOglNormalSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void BindToDevice(KxOglOGSDevice* device) const override;

    KxOglArray normals;  // three 16-bit values each, unit length 32767
    // Components clamped to [-1, 1] (NaN as 0) before they are scaled.
    void SetNormal(int32_t index, float x, float y, float z) {
        normals.SetShort3(index, KxOglNormalToShort(x), KxOglNormalToShort(y), KxOglNormalToShort(z));
    }

    static int32_t s_type;
};

class KX_API KxOglColorSet : public KxOglNode {
public:
    // Component "KxOglColorSet": samples use_byte_colors once.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }
    static bool UsesByteColours();  // as sampled when the component started

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return kKxOglColourSetBaseSize; }
    // The mode, a type-11 word, comes first in every colour set's data.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    virtual void BindToDevice(KxOglOGSDevice* device) const = 0;

    // The material colours the vertex colours replace; GL_AMBIENT_AND_DIFFUSE at first.
    uint32_t mode = 5634;

    static int32_t s_type;
};

class KX_API KxOglColorSet3f : public KxOglColorSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglColourSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void BindToDevice(KxOglOGSDevice* device) const override;

    KxOglArray colours;  // three floats each

    static int32_t s_type;
};

class KX_API KxOglColorSet4f : public KxOglColorSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglColourSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void BindToDevice(KxOglOGSDevice* device) const override;

    KxOglArray colours;  // four floats each
    void SetColour(int32_t index, float r, float g, float b, float a) {
        colours.SetFloat4(index, r, g, b, a);
    }

    static int32_t s_type;
};

class KX_API KxOglColorSet4ub : public KxOglColorSet {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return kKxOglColourSetSize; }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void BindToDevice(KxOglOGSDevice* device) const override;

    KxOglArray colours;  // four bytes each
    // Channels clamped to [0, 1] (NaN as 0) before they are scaled.
    void SetColour(int32_t index, float r, float g, float b, float a) {
        colours.SetUByte4(index, KxOglColourToByte(r), KxOglColourToByte(g), KxOglColourToByte(b),
                          KxOglColourToByte(a));
    }
    // From a packed 0xRRGGBBAA colour, byte for byte.
    void SetColour(int32_t index, uint32_t rgba) {
        colours.SetUByte4(index, uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba));
    }

    static int32_t s_type;
};

// The writer's choice for a vertex array's sets: "KxOglNormalSet3s" when short normals are in use
// and the stream version is above 72, else "KxOglNormalSet3f"; "KxOglColorSet4ub" when byte
// colours are in use and the version is above 73, else "KxOglColorSet4f"; an RGB set under its
// own type. The stored form follows the chosen type, converted when the set's own differs.
KX_API int32_t KxOglChooseNormalStreamId(const KxUWriteStream& stream);
KX_API int32_t KxOglChooseColorStreamId(const KxUWriteStream& stream, const KxOglColorSet* set);
KX_API void KxOglWriteNormalSet(KxUWriteStream* stream, KxOglNormalSet* set);
KX_API void KxOglWriteColorSet(KxUWriteStream* stream, KxOglColorSet* set);
