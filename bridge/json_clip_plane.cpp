// Clip planes, clip plane sets and oriented boxes as JSON objects.
#include "bridge/json_clip_plane.h"

#include <cstring>

#include "bridge/json_keys.h"
#include "scene/clip_plane.h"
#include "storage/json_stream.h"

// Reads and writes three kinds of JSON object that nest: a set holds either plane objects or one
// oriented box, and hands its stream to a temporary object of the matching class for them. A read
// enters the object, checks the header, takes members by name and leaves again, while the stream
// carries the error state. Planes and sets keep a failed read out of their result, but a box is
// filled in place, so its caller has to look at the stream's error.
KxOpJsonOrientedBox3D::KxOpJsonOrientedBox3D() : KxOpJsonObject("OrientedBox3D", 1), m_data(new Data) {
    Reset();
}

KxOpJsonOrientedBox3D::~KxOpJsonOrientedBox3D() {
    delete m_data;
}

void KxOpJsonOrientedBox3D::Reset() {
    // The minimum lies above the maximum on all three axes, so no point is inside.
    m_data->box = KxLBox3f{{1, 1, 1}, {0, 0, 0}};
    KxLRotationSetIdentity(&m_data->rotation);
}

void KxOpJsonOrientedBox3D::Set(const KxLBox3f& box, const KxLRotation& rotation) {
    m_data->box = box;
    m_data->rotation = rotation;
}

void KxOpJsonOrientedBox3D::Read(KxUJsonStream* stream) {
    Reset();
    stream->EnterObject();
    ReadHeader(stream);
    // Both members are optional: what the text leaves out keeps its value from Reset.
    if (stream->HasMember("Box")) {
        // An array of another length sets the stream's error, so [[0,0,0]] is refused.
        stream->EnterArrayOfSize(2);
        stream->ReadVec3(&m_data->box.min);
        stream->ReadVec3(&m_data->box.max);
        stream->LeaveArray();
    }
    KxOpJsonKeys::ReadOptionalAngles(stream, "Rotation", &m_data->rotation);
    stream->LeaveObject();
}

void KxOpJsonOrientedBox3D::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Box");
    stream->BeginArray();
    stream->WriteVec3(m_data->box.min);
    stream->WriteVec3(m_data->box.max);
    stream->EndArray();
    KxOpJsonKeys::WriteAngles(stream, "Rotation", m_data->rotation);
    stream->EndObject();
}

KxOpJsonClipPlane::KxOpJsonClipPlane() : KxOpJsonObject("ClipPlane", 1), m_plane(new KxOaClipPlane) {}

KxOpJsonClipPlane::~KxOpJsonClipPlane() {
    delete m_plane;
}

void KxOpJsonClipPlane::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    KxLVec3f normal{0, 0, 0};
    KxOpJsonKeys::ReadVector(stream, "Normal", &normal);
    const double distance = KxOpJsonKeys::ReadDouble(stream, "Distance");
    const bool enabled = KxOpJsonKeys::ReadOptionalBool(stream, "Enabled", true);
    stream->LeaveObject();
    // Nothing has touched the plane yet, so a missing Normal or Distance leaves it as it was.
    if (stream->HasError()) return;
    // Only the normal is scaled to unit length; the distance is taken as written. [0,0,2] with
    // distance 5 gives the normal (0,0,1) and still 5.
    m_plane->SetFromNormalAndDistance(eKxOaClipAlignCustom, KxLVec3fUnitOf(normal), distance);
    m_plane->SetEnabled(enabled);
}

// The alignment is not written, so a plane that had another one reads back as custom.
void KxOpJsonClipPlane::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    KxOpJsonKeys::WriteVector(stream, "Normal", m_plane->GetNormal());
    KxOpJsonKeys::WriteDouble(stream, "Distance", m_plane->GetDistance());
    KxOpJsonKeys::WriteBool(stream, "Enabled", m_plane->IsEnabled());
    stream->EndObject();
}

KxOpJsonClipPlaneSet::KxOpJsonClipPlaneSet()
    : KxOpJsonObject("ClipPlaneSet", 1), m_set(new KxOaClipPlaneSet) {}

KxOpJsonClipPlaneSet::~KxOpJsonClipPlaneSet() {
    delete m_set;
}

void KxOpJsonClipPlaneSet::CopyFrom(const KxOaClipPlaneSet& set) {
    m_set->Assign(set);
}

void KxOpJsonClipPlaneSet::CopyTo(KxOaClipPlaneSet* set) const {
    set->Assign(*m_set);
}

// Items of another type keep their plane unused; items past the sixth are not looked at.
void KxOpJsonClipPlaneSet::ReadPlanes(KxUJsonStream* stream) {
    // Set before the items are looked at, so an empty array also gives a set in planes mode.
    m_set->SetMode(eKxOaClipModePlanes);
    const int32_t items = stream->EnterArray();
    KxUString8 type;
    for (int32_t i = 0; i < items && i < eMaxPlanes && !stream->HasError(); ++i) {
        int32_t version = 0;
        // This only looks ahead: the item stays current, for plane.Read to enter or SkipElement to
        // pass over.
        if (!stream->ReadHeader(&type, &version)) break;
        if (std::strcmp(type.GetData() ? type.GetData() : "", "ClipPlane") != 0) {
            stream->SkipElement();
            continue;
        }
        KxOpJsonClipPlane plane;
        plane.Read(stream);
        // The array index is also the slot, so after a skipped item 3 the next plane goes to slot
        // 4.
        if (!stream->HasError()) m_set->GetPlane(i)->Assign(plane.GetPlane());
    }
    stream->LeaveArray();
}

void KxOpJsonClipPlaneSet::Read(KxUJsonStream* stream) {
    *m_set = KxOaClipPlaneSet();
    stream->EnterObject();
    ReadHeader(stream);
    const bool planes = stream->HasMember("Planes");
    if (planes) ReadPlanes(stream);
    const bool box = stream->HasMember("OrientedBox");
    if (box) {
        m_set->SetMode(eKxOaClipModeBox);
        KxOpJsonOrientedBox3D oriented;
        oriented.Read(stream);
        m_set->SetBox(oriented.GetBox(), oriented.GetRotation());
    }
    // A text without Enabled gives an enabled set, although a new set is disabled.
    m_set->SetEnabled(KxOpJsonKeys::ReadOptionalBool(stream, "Enabled", true));
    m_set->SetLinked(KxOpJsonKeys::ReadOptionalBool(stream, "Linked", false));
    // Planes and a box exclude each other; the error raised here makes the last check below
    // discard both.
    if (planes && box) stream->SetError();
    stream->LeaveObject();
    if (stream->HasError()) *m_set = KxOaClipPlaneSet();
}

void KxOpJsonClipPlaneSet::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    if (m_set->GetMode() == eKxOaClipModeBox) {
        KxOpJsonOrientedBox3D oriented;
        KxLBox3f box;
        KxLRotation rotation;
        m_set->GetBoxAndRotation(&box, &rotation);
        oriented.Set(box, rotation);
        stream->SetName("OrientedBox");
        oriented.Write(stream, 1);
    } else {
        stream->SetName("Planes");
        stream->BeginArray();
        KxOpJsonClipPlane plane;
        for (int32_t i = 0; i < eMaxPlanes; ++i) {
            // Slots are not recorded in the text, so planes in 0, 1, 2, 4 and 5 read back in 0 to
            // 4.
            if (m_set->GetPlane(i)->IsDefault()) continue;
            plane.GetPlane().Assign(*m_set->GetPlane(i));
            plane.Write(stream, 1);
        }
        stream->EndArray();
        // Linked goes out only with planes, so a box set reads back as not linked.
        KxOpJsonKeys::WriteBool(stream, "Linked", m_set->IsLinked());
    }
    KxOpJsonKeys::WriteBool(stream, "Enabled", m_set->IsEnabled());
    stream->EndObject();
}
