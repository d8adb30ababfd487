#pragma once
#include <cstdint>

#include "bridge/json_object.h"
#include "math/box.h"
#include "math/rotation.h"

class KxOaClipPlane;
class KxOaClipPlaneSet;

// "OrientedBox3D", version 1: a box and its rotation, the angles in the text in degrees about X, Y
// and Z. A new or freshly read box is empty ((1, 1, 1) to (0, 0, 0)) and unrotated.
class KX_API KxOpJsonOrientedBox3D : public KxOpJsonObject {
public:
    KxOpJsonOrientedBox3D();
    ~KxOpJsonOrientedBox3D() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void Set(const KxLBox3f& box, const KxLRotation& rotation);
    const KxLBox3f& GetBox() const { return m_data->box; }
    const KxLRotation& GetRotation() const { return m_data->rotation; }

private:
    struct Data {
        KxLBox3f box;
        KxLRotation rotation;
    };
    void Reset();
    Data* m_data;
};

// "ClipPlane", version 1: one plane by its normal and distance, enabled unless the text says not.
class KX_API KxOpJsonClipPlane : public KxOpJsonObject {
public:
    KxOpJsonClipPlane();
    ~KxOpJsonClipPlane() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    KxOaClipPlane& GetPlane() { return *m_plane; }
    const KxOaClipPlane& GetPlane() const { return *m_plane; }

private:
    KxOaClipPlane* m_plane;
};

// "ClipPlaneSet", version 1: up to six planes, or a clip box, with the enabled and linked flags.
// A read that fails leaves the object's set as a new one.
class KX_API KxOpJsonClipPlaneSet : public KxOpJsonObject {
public:
    enum : int32_t { eMaxPlanes = 6 };

    KxOpJsonClipPlaneSet();
    ~KxOpJsonClipPlaneSet() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void CopyFrom(const KxOaClipPlaneSet& set);
    void CopyTo(KxOaClipPlaneSet* set) const;
    const KxOaClipPlaneSet& GetSet() const { return *m_set; }

private:
    void ReadPlanes(KxUJsonStream* stream);
    KxOaClipPlaneSet* m_set;
};
