// Redline collections and their four shape kinds as JSON objects.
#include "bridge/json_redlines.h"

#include <cstring>

#include "bridge/json_keys.h"
#include "storage/json_stream.h"
#include "tools/redline.h"

namespace {

// A 2D point: the first two numbers of an array of at least two.
void ReadPoint(KxUJsonStream* stream, const char* key, KxLVec2f* out) {
    // HasMember also selects the member that the next read takes, so it comes before EnterArray. A
    // missing key is an error, never a default point.
    if (!stream->HasMember(key)) {
        stream->SetError();
        return;
    }
    // EnterArray gives the number of elements: [1,2,3] gives 3 and passes with its third number
    // unread, while [1] gives 1 and fails.
    if (stream->EnterArray() < 2) {
        stream->SetError();
        return;
    }
    const double x = stream->ReadDouble();
    const double y = stream->ReadDouble();
    stream->LeaveArray();
    // The target is assigned only once both numbers have been read without an error, so a failed
    // read leaves the shape's point as it was.
    if (!stream->HasError()) *out = {x, y};
}

void WritePoint(KxUJsonStream* stream, const char* key, const KxLVec2f& point) {
    stream->SetName(key);
    stream->BeginArray();
    stream->WriteDouble(point.x);
    stream->WriteDouble(point.y);
    stream->EndArray();
}

// The shape keeps its colour as three array elements, the key helper works on a vector. The vector
// starts from the shape's present colour, so a component the helper leaves alone goes back
// unchanged.
void ReadColour(KxUJsonStream* stream, KxOpRedline* shape) {
    KxLVec3f colour{shape->colour[0], shape->colour[1], shape->colour[2]};
    KxOpJsonKeys::ReadVector(stream, "Color", &colour);
    shape->colour[0] = colour.x;
    shape->colour[1] = colour.y;
    shape->colour[2] = colour.z;
}

void WriteColour(KxUJsonStream* stream, const KxOpRedline& shape) {
    KxOpJsonKeys::WriteVector(stream, "Color", {shape.colour[0], shape.colour[1], shape.colour[2]});
}

// The target is emptied first and then filled with clones, so the two lists share no shape and
// each can be deleted on its own. They must be different lists, since clearing the target would
// empty the source before it is walked.
void Clone(const KxOpRedlineList& from, KxOpRedlineList* to) {
    to->Clear();
    for (int32_t i = 0; i < from.GetCount(); ++i) to->Append(from.GetAt(i)->Clone());
    to->world3d = from.world3d;
}

}  // namespace

// Create can give null for a kind it has no shape for. The constructor lets that pass, and Read
// and Write turn it into a stream error.
KxOpJsonRedlineShape::KxOpJsonRedlineShape(const char* typeName, int32_t kind)
    : KxOpJsonObject(typeName, 1), m_shape(KxOpRedline::Create(kind)) {}

KxOpJsonRedlineShape::~KxOpJsonRedlineShape() {
    delete m_shape;
}

// The old shape is deleted before the new one is cloned, so the argument must not be the shape
// this object already owns. Its kind must match the object's, because Read and Write cast the
// shape without checking it.
void KxOpJsonRedlineShape::SetShape(const KxOpRedline& shape) {
    delete m_shape;
    m_shape = shape.Clone();
}

// One reader serves line, ellipse and arrow, which differ only in type name, kind and the two
// point keys. The cast relies on the shapes of all three kinds being KxOpRedlineLine or derived
// from it.
void KxOpJsonRedlineTwoPoints::Read(KxUJsonStream* stream) {
    auto* shape = static_cast<KxOpRedlineLine*>(GetShape());
    stream->EnterObject();
    ReadHeader(stream);
    // A missing shape and a bad header share one exit, taken before any field of the shape is
    // used.
    if (!shape) stream->SetError();
    if (stream->HasError()) return;
    shape->thickness = KxOpJsonKeys::ReadInt32(stream, "Thickness");
    ReadColour(stream, shape);
    ReadPoint(stream, m_firstKey, &shape->start);
    ReadPoint(stream, m_secondKey, &shape->end);
    stream->LeaveObject();
}

void KxOpJsonRedlineTwoPoints::Write(KxUJsonStream* stream, int32_t version) {
    const auto* shape = static_cast<const KxOpRedlineLine*>(GetShape());
    // Checked before BeginObject, so that no half-open object is left in the output.
    if (!shape) {
        stream->SetError();
        return;
    }
    stream->BeginObject();
    WriteHeader(stream, version);
    KxOpJsonKeys::WriteInt32(stream, "Thickness", shape->thickness);
    WriteColour(stream, *shape);
    WritePoint(stream, m_firstKey, shape->start);
    WritePoint(stream, m_secondKey, shape->end);
    stream->EndObject();
}

KxOpJsonRedlineLine::KxOpJsonRedlineLine()
    : KxOpJsonRedlineTwoPoints("RedlineLine", KxOpRedline::eLine, "Start", "End") {}

// The corners live in the same start and end fields a line uses: a MinPoint of [-1,-2] is stored
// as start. Their order is not checked or swapped.
KxOpJsonRedlineEllipse::KxOpJsonRedlineEllipse()
    : KxOpJsonRedlineTwoPoints("RedlineEllipse", KxOpRedline::eEllipse, "MinPoint", "MaxPoint") {}

KxOpJsonRedlineArrow::KxOpJsonRedlineArrow()
    : KxOpJsonRedlineTwoPoints("RedlineArrow", KxOpRedline::eArrow, "Start", "End") {}

// Derives from the plain shape and not from the two-point one, as a text has a single point and no
// thickness.
KxOpJsonRedlineText::KxOpJsonRedlineText() : KxOpJsonRedlineShape("RedlineText", KxOpRedline::eText) {}

void KxOpJsonRedlineText::Read(KxUJsonStream* stream) {
    auto* shape = static_cast<KxOpRedlineText*>(GetShape());
    stream->EnterObject();
    ReadHeader(stream);
    if (!shape) stream->SetError();
    if (stream->HasError()) return;
    ReadColour(stream, shape);
    ReadPoint(stream, "Origin", &shape->position);
    // A missing key only marks the error. The read below still runs, but its result is not stored,
    // because the assignment tests the stream first.
    if (!stream->HasMember("Text")) stream->SetError();
    KxUString text;
    stream->ReadWideString(&text);
    // An empty string may come back as null data, so the empty literal stands in for it before the
    // text is assigned.
    if (!stream->HasError()) shape->text.Assign(text.GetData() ? text.GetData() : u"");
    stream->LeaveObject();
}

void KxOpJsonRedlineText::Write(KxUJsonStream* stream, int32_t version) {
    const auto* shape = static_cast<const KxOpRedlineText*>(GetShape());
    if (!shape) {
        stream->SetError();
        return;
    }
    stream->BeginObject();
    WriteHeader(stream, version);
    WriteColour(stream, *shape);
    WritePoint(stream, "Origin", shape->position);
    stream->SetName("Text");
    stream->WriteWideString(shape->text.GetData() ? shape->text.GetData() : u"");
    stream->EndObject();
}

KxOpJsonRedlineCollection::KxOpJsonRedlineCollection()
    : KxOpJsonObject("RedlineCollection", 1), m_list(new KxOpRedlineList) {}

KxOpJsonRedlineCollection::~KxOpJsonRedlineCollection() {
    delete m_list;
}

// The comparison is exact, case included. The caller owns the returned object and must delete it.
KxOpJsonRedlineShape* KxOpJsonRedlineCollection::CreateShapeObject(const char* type) {
    if (!type) return nullptr;
    if (std::strcmp(type, "RedlineLine") == 0) return new KxOpJsonRedlineLine;
    if (std::strcmp(type, "RedlineEllipse") == 0) return new KxOpJsonRedlineEllipse;
    if (std::strcmp(type, "RedlineText") == 0) return new KxOpJsonRedlineText;
    if (std::strcmp(type, "RedlineArrow") == 0) return new KxOpJsonRedlineArrow;
    return nullptr;
}

// Items read before an error stay in the list, so a caller must check the stream before it uses
// the result.
void KxOpJsonRedlineCollection::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    if (!stream->HasMember("Values")) stream->SetError();
    const int32_t items = stream->EnterArray();
    KxUString8 type;
    for (int32_t i = 0; i < items && !stream->HasError(); ++i) {
        int32_t version = 0;
        // This looks at the item's header without using the item up: the shape's own Read enters
        // the same object and reads the header again.
        if (!stream->ReadHeader(&type, &version)) break;
        KxOpJsonRedlineShape* object = CreateShapeObject(type.GetData());
        if (!object) {
            // Steps past the unknown item, as otherwise the next pass would meet it again. A
            // RedlineCloud, a line and an arrow give two shapes and no error.
            stream->SkipElement();
            continue;
        }
        object->Read(stream);
        // The list needs its own clone because the object deletes its shape just below. After an
        // error the half-read shape is not added.
        if (!stream->HasError() && object->GetShape()) m_list->Append(object->GetShape()->Clone());
        delete object;
    }
    stream->LeaveArray();
    stream->LeaveObject();
}

// Only the shapes go into the text. The list's world3d flag is not written, so it does not survive
// a write and a read.
void KxOpJsonRedlineCollection::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("Values");
    stream->BeginArray();
    for (int32_t i = 0; i < m_list->GetCount(); ++i) {
        const KxOpRedline& shape = *m_list->GetAt(i);
        KxOpJsonRedlineShape* object = nullptr;
        switch (shape.GetType()) {
            case KxOpRedline::eLine:
                object = new KxOpJsonRedlineLine;
                break;
            case KxOpRedline::eEllipse:
                object = new KxOpJsonRedlineEllipse;
                break;
            case KxOpRedline::eText:
                object = new KxOpJsonRedlineText;
                break;
            case KxOpRedline::eArrow:
                object = new KxOpJsonRedlineArrow;
                break;
            default:
                // The continue belongs to the for loop: nothing has been created or written yet
                // for this shape, so there is nothing to delete.
                continue;
        }
        // The object works on a clone, so the list is untouched. The switch has matched object and
        // kind, as the cast in Write requires.
        object->SetShape(shape);
        object->Write(stream, 1);
        delete object;
    }
    stream->EndArray();
    stream->EndObject();
}

void KxOpJsonRedlineCollection::CopyFrom(const KxOpRedlineList& list) {
    Clone(list, m_list);
}

void KxOpJsonRedlineCollection::CopyTo(KxOpRedlineList* out) const {
    Clone(*m_list, out);
}
