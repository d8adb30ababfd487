#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUReadStream;
class KxUWriteStream;

// How a texture is laid onto an object: a plain parameter record that is stored, copied, written
// and read, never evaluated here. Every form carries an offset, a scale and a rotation quaternion
// (x, y, z, w); the kind is fixed by the form. Write and Read take the form's own stored fields,
// which travel from stream version 428; a read that fails leaves the stream's error set.
class KX_API KxOpTextureSpace {
public:
    enum : int32_t { eBox = 0, ePlane = 1, eCylinder = 2, eSphere = 3, eExplicit = 4 };
    enum : int32_t { eFormVersion = 428 };

    virtual KxOpTextureSpace* Clone() const = 0;
    virtual ~KxOpTextureSpace() = default;
    virtual void Write(KxUWriteStream* stream) const = 0;
    virtual void Read(KxUReadStream* stream) = 0;

    int32_t GetKind() const { return m_kind; }

    double offset[3] = {0, 0, 0};
    double scale[3] = {1, 1, 1};
    double rotation[4] = {0, 0, 0, 1};

protected:
    explicit KxOpTextureSpace(int32_t kind) : m_kind(kind) {}
    KxOpTextureSpace(const KxOpTextureSpace&) = default;
    KxOpTextureSpace& operator=(const KxOpTextureSpace&) = default;

    // Offset, scale and rotation as real arrays of 3, 3 and 4.
    void WritePlacement(KxUWriteStream* stream) const;
    void ReadPlacement(KxUReadStream* stream);

private:
    int32_t m_kind;
};

// The map offset and map scale that the plane, box and cylinder forms carry.
struct KX_API KxOpTextureSpaceMap {
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    double offset[3] = {0, 0, 0};
    double scale[3] = {1, 1, 1};
};

class KX_API KxOpTextureSpacePlane : public KxOpTextureSpace {
public:
    KxOpTextureSpacePlane() : KxOpTextureSpace(ePlane) {}
    KxOpTextureSpace* Clone() const override { return new KxOpTextureSpacePlane(*this); }
    void Write(KxUWriteStream* stream) const override;
    void Read(KxUReadStream* stream) override;

    KxOpTextureSpaceMap map;
};

// Six faces, each with a pair of values, stored face by face, first value then second.
class KX_API KxOpTextureSpaceBox : public KxOpTextureSpace {
public:
    enum : int32_t { eFaces = 6 };
    struct Face {
        uint32_t first;
        uint32_t second;
    };

    KxOpTextureSpaceBox() : KxOpTextureSpace(eBox) {}
    KxOpTextureSpace* Clone() const override { return new KxOpTextureSpaceBox(*this); }
    void Write(KxUWriteStream* stream) const override;
    void Read(KxUReadStream* stream) override;

    KxOpTextureSpaceMap map;
    Face faces[eFaces] = {{2, 4}, {3, 4}, {1, 4}, {0, 4}, {0, 2}, {0, 3}};
};

class KX_API KxOpTextureSpaceCylinder : public KxOpTextureSpace {
public:
    enum : int32_t { eValues = 4 };

    KxOpTextureSpaceCylinder() : KxOpTextureSpace(eCylinder) {}
    KxOpTextureSpace* Clone() const override { return new KxOpTextureSpaceCylinder(*this); }
    void Write(KxUWriteStream* stream) const override;
    void Read(KxUReadStream* stream) override;

    bool flag = true;
    double angle = 0.7853981633974483;  // pi / 4
    KxOpTextureSpaceMap map;
    uint32_t values[eValues] = {0, 2, 0, 3};
};

class KX_API KxOpTextureSpaceSphere : public KxOpTextureSpace {
public:
    KxOpTextureSpaceSphere() : KxOpTextureSpace(eSphere) {}
    KxOpTextureSpace* Clone() const override { return new KxOpTextureSpaceSphere(*this); }
    void Write(KxUWriteStream* stream) const override;
    void Read(KxUReadStream* stream) override;
};

// The explicit form stores nothing beyond its kind.
class KX_API KxOpTextureSpaceExplicit : public KxOpTextureSpace {
public:
    KxOpTextureSpaceExplicit() : KxOpTextureSpace(eExplicit) {}
    KxOpTextureSpace* Clone() const override { return new KxOpTextureSpaceExplicit(*this); }
    void Write(KxUWriteStream*) const override {}
    void Read(KxUReadStream*) override {}
};

// The form of the kind with every default; null for a kind outside 0 to 4.
KX_API KxOpTextureSpace* CreateTextureSpace(int32_t kind);
