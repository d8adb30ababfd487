// Redline shapes: defaults, equality, their binary records and XML forms, and the lists of them.
#include "tools/redline.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "kernel/comment.h"
#include "kernel/element.h"
#include "math/xml_forms.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"

namespace {

// Format versions from which records carry the pattern, the tag's bounds and id, and the
// world3d flags with the text's scale.
constexpr int32_t kPatternVersion = 408;
// The version tests on these constants use a plain "greater than", so each field first appears one
// version later: a tag's bounds at 51, its id at 86, the world3d flags at 449.
constexpr int32_t kTagBoundsVersion = 50;
constexpr int32_t kTagIdVersion = 85;
constexpr int32_t kWorldVersion = 448;
// Archives below this version expect a tag's review status.
constexpr int32_t kTagStatusArchiveVersion = 52;
// What a 448 list record holds in place of its count when the 449 form follows.
constexpr int32_t kWorldFormMarker = -1;
// Room reserved before reading a list or point list, whatever count the data claims.
constexpr int32_t kReserve = 128;

KxUComponent g_redline_component;
// A null entry, the state at start-up, makes Create build the stock class for that kind.
KxOpRedline::Creator g_creators[KxOpRedline::eTypeCount];

// Indexed by the type value, as kFirstVersion is, so both tables must keep the order of the type
// enum. SerialiseItems also searches this one to turn an element name back into a type.
const char16_t* const kTagNames[KxOpRedline::eTypeCount] = {
    u"rlline", u"rlellipse", u"rlcloud", u"rltag", u"rltext", u"rlarrow", u"rlpath", u"rlbox", u"rlsvg"};
// The first format version that knows each kind.
const int32_t kFirstVersion[KxOpRedline::eTypeCount] = {0, 0, 0, 47, 48, 441, 449, 449, 449};

void WritePoint(KxUWriteStream& stream, const KxLVec2f& p) {
    const double values[2] = {p.x, p.y};
    stream.WriteRealArray(values, 2);
}

// The zeros are what the point becomes if the read stores nothing.
void ReadPoint(KxUReadStream& stream, KxLVec2f* p) {
    double values[2] = {0.0, 0.0};
    stream.ReadRealArray(values, 2);
    *p = {values[0], values[1]};
}

void WritePoint3(KxUWriteStream& stream, const KxLVec3f& p) {
    const double values[3] = {p.x, p.y, p.z};
    stream.WriteRealArray(values, 3);
}

void ReadPoint3(KxUReadStream& stream, KxLVec3f* p) {
    double values[3] = {0.0, 0.0, 0.0};
    stream.ReadRealArray(values, 3);
    *p = {values[0], values[1], values[2]};
}

// Exact comparison without a tolerance. A NaN coordinate equals nothing, itself included, so a
// shape holding one never counts as a duplicate.
bool Same(const KxLVec2f& a, const KxLVec2f& b) {
    return a.x == b.x && a.y == b.y;
}

bool Same(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A point inside the named element, as "pos2f".
void NamedPoint(const char16_t* name, KxLVec2f* p, KxUXMLStream& archive) {
    // When the element cannot be opened the point keeps its value, so a shape read from an
    // incomplete archive stays at its defaults there.
    if (!archive.BeginElement(name, true)) return;
    KxLVec2fSerialisePos(p, &archive);
    archive.EndElement(name);
}

// Between a and b in either order, ends included; false when any value is a NaN.
bool Within(double value, double a, double b) {
    return (value >= a && value <= b) || (value >= b && value <= a);
}

// The corners may be any two opposite ones, so a selection dragged up and to the left works as
// well: (40, 35) lies in the rectangle from (60, 50) to (20, 20).
bool InRect(const KxLVec2f& p, const KxLVec2f& a, const KxLVec2f& b) {
    return Within(p.x, a.x, b.x) && Within(p.y, a.y, b.y);
}

// A label box grown by the fractions of its width and height on each side, tested against a
// point (b null: inside the box, which an unset, inverted box never holds) or a rectangle (both
// corners inside it).
bool HitLabel(const KxLBox2f& box, double padX, double padY, const KxLVec2f& a, const KxLVec2f* b) {
    // An inverted box has a negative width and height, so the padding pushes its corners further
    // apart the wrong way and it stays inverted. With x from 1 to 0 and a fraction of 0.7, lo.x
    // becomes 1.7 and hi.x -0.7.
    const double dx = (box.max.x - box.min.x) * padX;
    const double dy = (box.max.y - box.min.y) * padY;
    const KxLVec2f lo{box.min.x - dx, box.min.y - dy};
    const KxLVec2f hi{box.max.x + dx, box.max.y + dy};
    if (!b) return a.x >= lo.x && a.x <= hi.x && a.y >= lo.y && a.y <= hi.y;
    // Both grown corners must lie in the rectangle, so a selection that only overlaps the label
    // does not hit it.
    return InRect(lo, a, *b) && InRect(hi, a, *b);
}

// The version is a parameter rather than taken from the stream because some shapes pass the fixed
// one from TailVersion. ReadWorld must be given the same value, or the reader loses its place in
// the record.
void WriteWorld(KxUWriteStream& stream, int32_t version, bool world3d) {
    if (version > kWorldVersion) stream.WriteBool(&world3d);
}

void ReadWorld(KxUReadStream& stream, int32_t version, bool* world3d) {
    if (version > kWorldVersion) stream.ReadBool(*world3d);
}

}  // namespace

void KxOpRedline::Init() {
    // The modules below are started only when this call returns true, and Term stops them in the
    // reverse order under the same kind of test. A module added here needs its counterpart there.
    if (!KxUComponent::Init(&g_redline_component, "KxOpRedline")) return;
    KxUError::Init();
    KxUVector::Init();
    KxOpComment::Init();
}

void KxOpRedline::Term() {
    if (!KxUComponent::Term(&g_redline_component)) return;
    KxOpComment::Term();
    KxUVector::Term();
    KxUError::Term();
}

int32_t KxOpRedline::IsInitialised() {
    return g_redline_component.initCount;
}

// Returns a new shape the caller owns, or null for a type outside the enum. A registered creator
// takes precedence over the stock class, and its result is passed on unchecked, so callers test
// for null.
KxOpRedline* KxOpRedline::Create(int32_t type) {
    if (type < 0 || type >= eTypeCount) return nullptr;
    if (g_creators[type]) return g_creators[type]();
    switch (type) {
        case eLine:
            return new KxOpRedlineLine;
        case eEllipse:
            return new KxOpRedlineEllipse;
        case eCloud:
            return new KxOpRedlineCloud;
        case eTag:
            return new KxOpRedlineTag;
        case eText:
            return new KxOpRedlineText;
        case eArrow:
            return new KxOpRedlineArrow;
        case ePath:
            return new KxOpRedlinePath;
        case eBox:
            return new KxOpRedlineBox;
        // The range check above leaves only the SVG kind for this branch. A kind added to the enum
        // without its own case would come out as an SVG shape.
        default:
            return new KxOpRedlineSvg;
    }
}

// Replaces any earlier creator, and null brings back the stock class; a type out of range is
// ignored. Code such as IsEqual and FindTagByComment casts by GetType, so a creator's object must
// derive from the stock class of the type it reports.
void KxOpRedline::RegisterCreator(int32_t type, Creator creator) {
    if (type >= 0 && type < eTypeCount) g_creators[type] = creator;
}

void KxOpRedline::UnregisterCreator(int32_t type) {
    RegisterCreator(type, nullptr);
}

const char16_t* KxOpRedline::GetTagNameOf(int32_t type) {
    return type >= 0 && type < eTypeCount ? kTagNames[type] : u"";
}

// Expects the shape's element to be open already, as SerialiseItems leaves it. The list owns the
// shape from Append on, and the returned pointer is only for further use.
KxOpRedline* KxOpRedline::CreateFromXml(KxOpRedlineList& list, int32_t type, KxUXMLStream& archive) {
    KxOpRedline* shape = Create(type);
    if (!shape) return nullptr;
    shape->Serialise(archive);
    list.Append(shape);
    return shape;
}

KxOpRedline::~KxOpRedline() = default;

bool KxOpRedline::GetLabel(KxUString*, KxLVec2f*) const {
    return false;
}

void KxOpRedline::SetLabelBounds(double, double, double, double) {}

// Copies by writing the binary record to memory and reading it into a new shape from Create, so a
// registered creator decides the class of copies too. Whatever the record leaves out, such as a
// label box, starts at the new shape's defaults. The caller owns the copy.
KxOpRedline* KxOpRedline::Clone() const {
    KxUStreamBuffer buffer;
    {
        // The inner scope destroys the writer before a reader opens the same buffer.
        KxUWriteStream writer(&buffer);
        if (!writer.Begin(false, false)) return nullptr;
        // Records branch on this version, so the reader below has to be set to the same one.
        writer.schemaVersion = KxOpElementClass::eCurrentFileVersion;
        writer.WriteKind11Word(uint32_t(GetType()));
        WriteBinary(writer);
        if (!writer.End()) return nullptr;
    }
    KxUReadStream reader(&buffer);
    if (!reader.Begin(false, false)) return nullptr;
    reader.schemaVersion = KxOpElementClass::eCurrentFileVersion;
    KxOpRedline* copy = Create(int32_t(reader.ReadKind11Word()));
    if (copy) copy->ReadBinary(reader);
    reader.End(true);
    return copy;
}

// Tested with "at least", unlike the field versions above: the kind named rlarrow is written at
// 441 and left out at 440.
bool KxOpRedline::IsWritableForVersion(int32_t version) const {
    const int32_t type = GetType();
    return type >= 0 && type < eTypeCount && version >= kFirstVersion[type];
}

void KxOpRedline::SerialiseElement(KxUXMLStream& archive) {
    const char16_t* name = GetTagName();
    if (!*name || !archive.BeginElement(name, false)) return;
    Serialise(archive);
    archive.EndElement(name);
}

// The type comparison comes first for a reason: each IsEqual casts the other shape to its own
// class once this has returned true. The world3d flag takes no part in equality.
bool KxOpRedline::IsEqualBase(const KxOpRedline& other) const {
    return GetType() == other.GetType() && pattern == other.pattern && thickness == other.thickness &&
           colour[0] == other.colour[0] && colour[1] == other.colour[1] && colour[2] == other.colour[2];
}

// Boxes and paths use 449 whatever the stream says, so their records always carry the pattern and
// the world3d flag. That holds in Clone too, which writes a shape without asking
// IsWritableForVersion. Other kinds follow the stream.
int32_t KxOpRedline::TailVersion(int32_t streamVersion) const {
    const int32_t type = GetType();
    return type == eBox || type == ePath ? kFirstVersion[type] : streamVersion;
}

void KxOpRedline::WriteStyle(KxUWriteStream& stream) const {
    stream.WriteInt32Value(thickness);
    stream.WriteRealArray(colour, 3);
    if (TailVersion(stream.schemaVersion) > kPatternVersion) stream.WriteUInt16(pattern);
}

// Must mirror WriteStyle field by field. When the version has no pattern, the member keeps the
// value it had before the read.
void KxOpRedline::ReadStyle(KxUReadStream& stream) {
    thickness = stream.ReadInt32();
    stream.ReadRealArray(colour, 3);
    if (TailVersion(stream.schemaVersion) > kPatternVersion) pattern = stream.ReadUInt16();
}

// Writes attributes of the shape's open element. XML puts those in the start tag, so the Serialise
// methods call this before the colour or any other child element.
void KxOpRedline::SerialiseCommon(KxUXMLStream& archive) {
    archive.Int32Attribute(u"thickness", &thickness);
    archive.UInt16Attribute(u"pattern", &pattern, 0xFFFF);
    archive.FlagAttributeOr(u"world3d", &world3d, false);
}

void KxOpRedline::SerialiseColour(KxUXMLStream& archive) {
    if (!archive.BeginElement(u"colour", true)) return;
    archive.DoubleAttribute(u"red", &colour[0]);
    archive.DoubleAttribute(u"green", &colour[1]);
    archive.DoubleAttribute(u"blue", &colour[2]);
    archive.EndElement(u"colour");
}

// ---- two-point shapes

bool KxOpRedlineLine::IsEqual(const KxOpRedline& other) const {
    if (!IsEqualBase(other)) return false;
    const auto& line = static_cast<const KxOpRedlineLine&>(other);
    return Same(start, line.start) && Same(end, line.end);
}

void KxOpRedlineLine::WriteBinary(KxUWriteStream& stream) const {
    WritePoint(stream, start);
    WritePoint(stream, end);
    WriteStyle(stream);
    WriteWorld(stream, TailVersion(stream.schemaVersion), world3d);
}

void KxOpRedlineLine::ReadBinary(KxUReadStream& stream) {
    ReadPoint(stream, &start);
    ReadPoint(stream, &end);
    ReadStyle(stream);
    ReadWorld(stream, TailVersion(stream.schemaVersion), &world3d);
}

// A line is never hit by a single point, only by a rectangle holding both of its ends. The first
// parameter is not used.
bool KxOpRedlineLine::HitTest(double, const KxLVec2f& a, const KxLVec2f* b) const {
    return b && InRect(start, a, *b) && InRect(end, a, *b);
}

void KxOpRedlineLine::Serialise(KxUXMLStream& archive) {
    SerialiseCommon(archive);
    SerialiseColour(archive);
    NamedPoint(u"start", &start, archive);
    NamedPoint(u"end", &end, archive);
}

void KxOpRedlineBox::Serialise(KxUXMLStream& archive) {
    SerialiseCommon(archive);
    SerialiseColour(archive);
    // The element names are fixed by the format; the points are not sorted, so start goes out as
    // bottom_left even when it lies above end.
    NamedPoint(u"bottom_left", &start, archive);
    NamedPoint(u"top_right", &end, archive);
}

// ---- point lists

KxOpRedlineCloud::KxOpRedlineCloud(const KxLVec2f* polygon, int32_t count, bool inWorld) {
    world3d = inWorld;
    // Leaves the cloud empty, and keeps a zero count away from the modulo below.
    if (count <= 0) return;
    points.reserve(size_t(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        const KxLVec2f& v = polygon[i];
        // The modulo closes the polygon: the last edge runs back to the first vertex.
        const KxLVec2f& w = polygon[(i + 1) % count];
        const KxLVec2f mid{(v.x + w.x) * 0.5, (v.y + w.y) * 0.5};
        // The edge from v to w turned a quarter left, with y pointing up. Two thirds of it is
        // added to the middle of the edge: from (0, 0) to (3, 0) the middle is (1.5, 0), the
        // turned edge (0, 3) and the stored point (1.5, 2). The side therefore depends on the
        // polygon's direction, outward for a clockwise one.
        const KxLVec2f turned{v.y - w.y, w.x - v.x};
        points.push_back(v);
        points.push_back({mid.x + turned.x / 1.5, mid.y + turned.y / 1.5});
    }
}

KxOpRedlinePath::KxOpRedlinePath(const KxLVec2f* source, int32_t count, bool inWorld) {
    world3d = inWorld;
    if (count > 0) points.assign(source, source + count);
}

bool KxOpRedlineCloud::HitTest(double, const KxLVec2f& a, const KxLVec2f* b) const {
    if (!b) return false;
    // Steps by two because the constructor stores vertices at even places and bulge points at odd
    // ones. Only the vertices must be inside the rectangle; a bulge may stick out.
    for (size_t i = 0; i < points.size(); i += 2)
        if (!InRect(points[i], a, *b)) return false;
    return true;
}

bool KxOpRedlineCloud::IsEqual(const KxOpRedline& other) const {
    if (!IsEqualBase(other)) return false;
    const auto& cloud = static_cast<const KxOpRedlineCloud&>(other);
    // The sizes are compared first because std::equal reads as many points from the second list as
    // the first one has.
    return points.size() == cloud.points.size() &&
           std::equal(points.begin(), points.end(), cloud.points.begin(),
                      [](const KxLVec2f& a, const KxLVec2f& b) { return Same(a, b); });
}

void KxOpRedlineCloud::WriteBinary(KxUWriteStream& stream) const {
    stream.WriteInt32Value(int32_t(points.size()));
    for (const KxLVec2f& point : points) WritePoint(stream, point);
    WriteStyle(stream);
    WriteWorld(stream, TailVersion(stream.schemaVersion), world3d);
}

void KxOpRedlineCloud::ReadBinary(KxUReadStream& stream) {
    points.clear();
    const int32_t count = stream.ReadCount();
    points.reserve(size_t(std::min(count, kReserve)));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxLVec2f point;
        ReadPoint(stream, &point);
        // Stops before a point from a failed read gets into the list.
        if (stream.error) break;
        points.push_back(point);
    }
    ReadStyle(stream);
    ReadWorld(stream, TailVersion(stream.schemaVersion), &world3d);
}

void KxOpRedlineCloud::Serialise(KxUXMLStream& archive) {
    SerialiseCommon(archive);
    SerialiseColour(archive);
    KxOpRedlineSerialisePoints(&points, archive);
}

// Reading replaces the points, but only if the element is there; otherwise the old ones stay. In a
// mode other than 0 or 1 the element is opened and closed with nothing done in between.
void KxOpRedlineSerialisePoints(std::vector<KxLVec2f>* points, KxUXMLStream& archive) {
    if (!archive.BeginElement(u"points", true)) return;
    if (archive.IsWriting() == 1) {
        for (KxLVec2f& point : *points) KxLVec2fSerialisePos(&point, &archive);
    } else if (archive.IsWriting() == 0) {
        points->clear();
        KxUString name;
        while (archive.NextChildElement(&name)) {
            KxLVec2f point{0.0, 0.0};
            if (KxUWcsEqual(name.GetData(), u"pos2f")) {
                // NextChildElement has already opened the child, so only its fields are read here,
                // whereas the writing branch has KxLVec2fSerialisePos make the whole element.
                KxLVec2fSerialiseFields(&point, &archive);
                points->push_back(point);
            }
            // Closes unknown children too, which is how they are skipped.
            archive.EndElement(name.GetData());
        }
    }
    archive.EndElement(u"points");
}

// ---- tag

bool KxOpRedlineTag::IsEqual(const KxOpRedline& other) const {
    if (!IsEqualBase(other)) return false;
    const auto& tag = static_cast<const KxOpRedlineTag&>(other);
    if (id != tag.id || commentId != tag.commentId || !Same(anchor, tag.anchor) ||
        !Same(labelPosition, tag.labelPosition))
        return false;
    // The flags are integers that may come straight from a stream, so they are compared as true or
    // false. The 3D points matter only when both tags have one, and of the bounds only their
    // presence counts.
    if ((hasPoint3d != 0) != (tag.hasPoint3d != 0)) return false;
    if (hasPoint3d && !Same(point3d, tag.point3d)) return false;
    return hasBounds == tag.hasBounds;
}

// Does not use WriteStyle, because the bounds and the id sit between the colour and the pattern.
// At version 60, for example, a record has bounds but neither id nor pattern. The order of fields
// must stay the same as in ReadBinary.
void KxOpRedlineTag::WriteBinary(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    stream.WriteUInt64(commentId);
    // Fills a word that ReadBinary reads and drops; leaving it out would shift every later field.
    stream.WriteUInt32(uint32_t(0));
    WritePoint(stream, anchor);
    WritePoint(stream, labelPosition);
    stream.WriteBoolWord(uint32_t(hasPoint3d));
    // Written even when hasPoint3d is 0, so the fields after it keep their place.
    WritePoint3(stream, point3d);
    stream.WriteInt32Value(thickness);
    stream.WriteRealArray(colour, 3);
    if (version > kTagBoundsVersion) {
        stream.WriteBoolWord(uint32_t(hasBounds));
        WritePoint3(stream, bounds.min);
        WritePoint3(stream, bounds.max);
    }
    if (version > kTagIdVersion) stream.WriteUInt64(id);
    if (version > kPatternVersion) stream.WriteUInt16(pattern);
    WriteWorld(stream, version, world3d);
}

void KxOpRedlineTag::ReadBinary(KxUReadStream& stream) {
    const int32_t version = stream.schemaVersion;
    commentId = stream.ReadUInt64();
    // Records up to version 85 have no id of their own, so the tag takes the comment's; a newer
    // record overwrites it further down.
    id = commentId;
    stream.ReadUInt32();
    ReadPoint(stream, &anchor);
    ReadPoint(stream, &labelPosition);
    hasPoint3d = int32_t(stream.ReadBoolWord());
    ReadPoint3(stream, &point3d);
    thickness = stream.ReadInt32();
    stream.ReadRealArray(colour, 3);
    // Records up to version 50 have no bounds, so the tag is reset to an inverted box and a
    // cleared flag instead of keeping what it held.
    bounds = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    hasBounds = 0;
    if (version > kTagBoundsVersion) {
        hasBounds = int32_t(stream.ReadBoolWord());
        ReadPoint3(stream, &bounds.min);
        ReadPoint3(stream, &bounds.max);
    }
    if (version > kTagIdVersion) id = stream.ReadUInt64();
    if (version > kPatternVersion) pattern = stream.ReadUInt16();
    ReadWorld(stream, version, &world3d);
}

bool KxOpRedlineTag::GetLabel(KxUString* text, KxLVec2f* position) const {
    // The cast makes the argument match %llu on platforms where uint64_t is a different type.
    text->Format(u"%llu", static_cast<unsigned long long>(id));
    *position = labelPosition;
    return true;
}

// HitTest works on this box alone, so it has to be set, in the same coordinates as the tested
// points, before the tag can be picked. It is not saved in either format.
void KxOpRedlineTag::SetLabelBounds(double minX, double minY, double maxX, double maxY) {
    labelBox = {{minX, minY}, {maxX, maxY}};
}

bool KxOpRedlineTag::HitTest(double, const KxLVec2f& a, const KxLVec2f* b) const {
    // The area grows by 70% of the width and 45% of the height on each side: a label from (10, 10)
    // to (30, 20) is hit from (-4, 5.5) to (44, 24.5).
    return HitLabel(labelBox, 0.7, 0.45, a, b);
}

void KxOpRedlineTag::Serialise(KxUXMLStream& archive) {
    SerialiseCommon(archive);
    SerialiseIds(archive);
    SerialiseColour(archive);
    SerialisePositions(archive);
}

// These are attributes as well, so Serialise calls this before the colour element.
void KxOpRedlineTag::SerialiseIds(KxUXMLStream& archive) {
    archive.UInt64Attribute(u"id", &id);
    // The status is a constant for old readers, written below archive version 52 only; it is not
    // read back or kept in the tag.
    if (archive.IsWriting() == 1 && archive.GetVersion() < kTagStatusArchiveVersion) {
        KxUString status;
        status.Assign(u"new");
        archive.TextAttribute(u"status", &status);
    }
    archive.UInt64Attribute(u"commentid", &commentId);
}

void KxOpRedlineTag::SerialisePositions(KxUXMLStream& archive) {
    const int32_t mode = archive.IsWriting();
    NamedPoint(u"pos1", &anchor, archive);
    NamedPoint(u"pos2", &labelPosition, archive);
    // The directions differ here: writing lets the flags decide which optional elements appear,
    // while reading lets the elements found set the flags. An absent element leaves its flag as it
    // was, which is why CreateFromXml starts from a new tag.
    if (mode == 1) {
        if (hasPoint3d && archive.BeginElement(u"pos3d", false)) {
            KxLVec3fSerialisePos(&point3d, &archive);
            archive.EndElement(u"pos3d");
        }
        if (hasBounds && archive.BeginElement(u"bounds", false)) {
            KxLBox3fSerialise(&bounds, &archive);
            archive.EndElement(u"bounds");
        }
    } else if (mode == 0) {
        if (archive.BeginElement(u"pos3d", true)) {
            hasPoint3d = 1;
            KxLVec3fSerialisePos(&point3d, &archive);
            archive.EndElement(u"pos3d");
        }
        if (archive.BeginElement(u"bounds", true)) {
            hasBounds = 1;
            KxLBox3fSerialise(&bounds, &archive);
            archive.EndElement(u"bounds");
        }
    }
}

// ---- text

KxOpRedlineText::KxOpRedlineText(const char16_t* source, const KxLVec2f& at, double pixelScale, bool inWorld)
    : position(at), scale(pixelScale) {
    world3d = inWorld;
    if (source) text.Assign(source);
}

bool KxOpRedlineText::GetLabel(KxUString* out, KxLVec2f* at) const {
    out->Assign(text.GetData() ? text.GetData() : u"");
    *at = position;
    return true;
}

void KxOpRedlineText::SetLabelBounds(double minX, double minY, double maxX, double maxY) {
    labelBox = {{minX, minY}, {maxX, maxY}};
}

bool KxOpRedlineText::HitTest(double, const KxLVec2f& a, const KxLVec2f* b) const {
    return HitLabel(labelBox, 0.0, 0.0, a, b);
}

bool KxOpRedlineText::IsEqual(const KxOpRedline& other) const {
    if (!IsEqualBase(other)) return false;
    const auto& note = static_cast<const KxOpRedlineText&>(other);
    // Replacing null data lets a text that was never set equal an empty one.
    const char16_t* a = text.GetData() ? text.GetData() : u"";
    const char16_t* b = note.text.GetData() ? note.text.GetData() : u"";
    return KxUWcsEqual(a, b) && Same(position, note.position);
}

void KxOpRedlineText::WriteBinary(KxUWriteStream& stream) const {
    stream.WriteWideString(text.GetData());
    WritePoint(stream, position);
    WriteStyle(stream);
    if (stream.schemaVersion > kWorldVersion) stream.WriteDoubleValue(scale);
    WriteWorld(stream, stream.schemaVersion, world3d);
}

void KxOpRedlineText::ReadBinary(KxUReadStream& stream) {
    stream.ReadWideString(text);
    ReadPoint(stream, &position);
    ReadStyle(stream);
    // Older records leave the scale as it was. NeedsWorldForm relies on this when it treats 1.0 as
    // the scale a 448 record need not state.
    if (stream.schemaVersion > kWorldVersion) scale = stream.ReadDoubleValue();
    ReadWorld(stream, stream.schemaVersion, &world3d);
}

void KxOpRedlineText::Serialise(KxUXMLStream& archive) {
    SerialiseCommon(archive);
    SerialiseColour(archive);
    NamedPoint(u"pos", &position, archive);
    if (!archive.BeginElement(u"text", true)) return;
    archive.DoubleAttributeOr(u"scale", &scale, 1.0);
    archive.Text(&text);
    archive.EndElement(u"text");
}

// ---- SVG

bool KxOpRedlineSvg::IsEqual(const KxOpRedline& other) const {
    if (!IsEqualBase(other)) return false;
    const auto& svg = static_cast<const KxOpRedlineSvg&>(other);
    const char* a = document.GetData() ? document.GetData() : "";
    const char* b = svg.document.GetData() ? svg.document.GetData() : "";
    return length == svg.length && KxUStrEqual(a, b);
}

// The lengths must agree before any bytes are compared. A negative length means the text runs to
// its terminator; otherwise only that many bytes count, so with length 3 "abcX" matches "abcY".
// Null counts as empty.
bool KxOpRedlineSvg::HasDocument(const char* text, int32_t textLength) const {
    if (length != textLength) return false;
    const char* own = document.GetData() ? document.GetData() : "";
    const char* other = text ? text : "";
    return textLength < 0 ? std::strcmp(own, other) == 0 : std::strncmp(own, other, size_t(textLength)) == 0;
}

// Needs no version tests, since lists write this kind only from 449 on. The record has its own
// layout and holds no thickness, colour or pattern.
void KxOpRedlineSvg::WriteBinary(KxUWriteStream& stream) const {
    stream.WriteString(document.GetData());
    stream.WriteInt32Value(length);
    stream.WriteBool(&world3d);
    WritePoint(stream, anchor);
    stream.WriteDoubleValue(factor);
}

void KxOpRedlineSvg::ReadBinary(KxUReadStream& stream) {
    stream.ReadString(document);
    length = stream.ReadInt32();
    stream.ReadBool(world3d);
    ReadPoint(stream, &anchor);
    factor = stream.ReadDoubleValue();
}

void KxOpRedlineSvg::Serialise(KxUXMLStream& archive) {
    const int32_t mode = archive.IsWriting();
    if (!archive.BeginElement(u"svg-doc", true)) return;
    archive.Int32Attribute(u"length", &length);
    KxUString wide;
    // The document is kept as UTF-8 while archive text is wide, so it is converted on the way out
    // and back on the way in. If no text can be read, the document stays unchanged.
    if (mode == 1) {
        const char* bytes = document.GetData() ? document.GetData() : "";
        KxUString::FromUtf8(bytes, -1, &wide);
        archive.Text(&wide);
    } else if (mode == 0 && archive.Text(&wide)) {
        KxUString8::FromWideUtf8(wide.GetData(), &document, true);
    }
    archive.EndElement(u"svg-doc");
}

// ---- list

KxOpRedlineList::KxOpRedlineList(const KxOpRedlineList& other) : world3d(other.world3d) {
    m_entries.Reserve(other.GetCount());
    // Each shape is cloned, so the two lists share none. A shape that fails to clone is left out,
    // which can make the copy shorter.
    for (int32_t i = 0; i < other.GetCount(); ++i)
        if (KxOpRedline* copy = other.GetAt(i)->Clone()) m_entries.PushBack(copy);
}

KxOpRedlineList::~KxOpRedlineList() {
    Clear();
}

// The list owns its shapes, so pointers obtained from it are invalid after this. The world3d flag
// is kept.
void KxOpRedlineList::Clear() {
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) delete m_entries[i];
    m_entries.Resize(0);
}

void KxOpRedlineList::Swap(KxOpRedlineList& other) {
    m_entries.Swap(other.m_entries);
    std::swap(world3d, other.world3d);
}

// Hands the shapes to the caller, who must delete them or put them in another list. The swap
// leaves this list with the emptied vector.
void KxOpRedlineList::TakeAll(KxUPtrVector<KxOpRedline>* out) {
    out->Resize(0);
    out->Swap(m_entries);
}

void KxOpRedlineList::MergeUnique(KxOpRedlineList& other) {
    // Without this test TakeAll would empty the very list the loop compares against, and the
    // indices below the old count would run past its end.
    if (&other == this) return;
    // Only the shapes present before the merge are compared, so duplicates within the other list
    // all survive: merging {A, B, B} into {A} gives {A, B, B}. The other list ends up empty, and
    // its rejected shapes are deleted.
    const int32_t before = GetCount();
    KxUPtrVector<KxOpRedline> incoming;
    other.TakeAll(&incoming);
    for (int32_t i = 0; i < incoming.GetLength(); ++i) {
        KxOpRedline* shape = incoming[i];
        bool present = false;
        for (int32_t k = 0; k < before && !present; ++k) present = m_entries[k]->IsEqual(*shape);
        if (present)
            delete shape;
        else
            m_entries.PushBack(shape);
    }
}

bool KxOpRedlineList::Contains(const KxOpRedline& redline) const {
    for (int32_t i = 0; i < m_entries.GetLength(); ++i)
        if (m_entries[i]->IsEqual(redline)) return true;
    return false;
}

// Returns the first match, or null; the tag still belongs to the list.
KxOpRedlineTag* KxOpRedlineList::FindTagByComment(uint64_t commentId) const {
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) {
        KxOpRedline* shape = m_entries[i];
        if (shape->GetType() == KxOpRedline::eTag) {
            auto* tag = static_cast<KxOpRedlineTag*>(shape);
            if (tag->commentId == commentId) return tag;
        }
    }
    return nullptr;
}

void KxOpRedlineList::WriteBinary(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    // A list that 448 can express in full takes the plain path below. Other versions never use the
    // marker, and there the shapes too new for the version are left out.
    if (version == kWorldVersion && NeedsWorldForm()) {
        // Native documents are written at 448, which knows neither the newer kinds nor the world3d
        // flags and text scales: a marker no 448 list has, then the list in the 449 form.
        stream.WriteInt32Value(kWorldFormMarker);
        stream.schemaVersion = kWorldVersion + 1;
        WriteEntries(stream);
        // The records looked at the raised version; whatever follows the list in the stream must
        // see the old one again.
        stream.schemaVersion = version;
        return;
    }
    WriteEntries(stream);
}

void KxOpRedlineList::WriteEntries(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    int32_t count = 0;
    // Applies the same test as the writing loop, because the reader expects exactly as many
    // records as the count says. Each true result adds one.
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) count += m_entries[i]->IsWritableForVersion(version);
    if (version > kWorldVersion) stream.WriteBoolWord(world3d ? 1u : 0u);
    stream.WriteInt32Value(count);
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) {
        const KxOpRedline* shape = m_entries[i];
        if (!shape->IsWritableForVersion(version)) continue;
        stream.WriteKind11Word(uint32_t(shape->GetType()));
        shape->WriteBinary(stream);
    }
}

// Has to cover everything a 448 list cannot hold: its own flag, a shape's flag, a newer kind, and
// a text scale other than 1.0. A value missing from this test would be lost without notice when
// saved at 448.
bool KxOpRedlineList::NeedsWorldForm() const {
    if (world3d) return true;
    for (int32_t i = 0; i < m_entries.GetLength(); ++i) {
        const KxOpRedline* shape = m_entries[i];
        if (shape->world3d || !shape->IsWritableForVersion(kWorldVersion)) return true;
        if (shape->GetType() == KxOpRedline::eText &&
            static_cast<const KxOpRedlineText*>(shape)->scale != 1.0)
            return true;
    }
    return false;
}

void KxOpRedlineList::ReadBinary(KxUReadStream& stream) {
    Clear();
    const int32_t version = stream.schemaVersion;
    if (version > kWorldVersion) world3d = stream.ReadBoolWord() != 0 ? 1 : 0;
    int32_t count = stream.ReadInt32();
    // In the marked form the flag and the real count follow the marker. At any other version -1 is
    // just a negative count and ends in the error below.
    if (version == kWorldVersion && count == kWorldFormMarker && !stream.error) {
        stream.schemaVersion = kWorldVersion + 1;
        world3d = stream.ReadBoolWord() != 0 ? 1 : 0;
        ReadEntries(stream, stream.ReadCount());
        stream.schemaVersion = version;
        return;
    }
    if (count < 0) {
        stream.SetError(16);
        // With the error set, ReadEntries returns at once and the list stays empty.
        count = 0;
    }
    ReadEntries(stream, count);
}

void KxOpRedlineList::ReadEntries(KxUReadStream& stream, int32_t count) {
    if (stream.error) return;
    m_entries.Reserve(std::min(count, kReserve));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        const uint32_t type = stream.ReadKind11Word();
        if (stream.error) break;
        KxOpRedline* shape =
            type < uint32_t(KxOpRedline::eTypeCount) ? KxOpRedline::Create(int32_t(type)) : nullptr;
        // A record does not state its length, so one of an unknown kind cannot be skipped and
        // reading has to stop here.
        if (!shape) {
            stream.SetError(16);
            break;
        }
        shape->ReadBinary(stream);
        // Added even if its record failed halfway, so that the list owns the shape and will delete
        // it.
        m_entries.PushBack(shape);
    }
}

void KxOpRedlineList::Serialise(KxUXMLStream& archive) {
    const int32_t mode = archive.IsWriting();
    // An empty list leaves no element at all, and its world3d flag is then not written either.
    if (mode == 1 && GetCount() == 0) return;
    if (mode != 0 && mode != 1) return;
    if (!archive.BeginElement(u"redlines", true)) return;
    bool flag = world3d != 0;
    archive.FlagAttributeOr(u"world3d", &flag, false);
    world3d = flag ? 1 : 0;
    SerialiseItems(archive);
    archive.EndElement(u"redlines");
}

// Reading adds to the shapes already in the list, unlike ReadBinary, which clears it first.
void KxOpRedlineList::SerialiseItems(KxUXMLStream& archive) {
    const int32_t mode = archive.IsWriting();
    if (mode == 1) {
        for (int32_t i = 0; i < m_entries.GetLength(); ++i) m_entries[i]->SerialiseElement(archive);
        return;
    }
    if (mode != 0) return;
    KxUString name;
    while (archive.NextChildElement(&name)) {
        int32_t type = 0;
        while (type < KxOpRedline::eTypeCount && !KxUWcsEqual(kTagNames[type], name.GetData())) ++type;
        // After the search a type equal to eTypeCount means the name is unknown; such an element
        // is closed and passed over.
        if (type < KxOpRedline::eTypeCount) KxOpRedline::CreateFromXml(*this, type, archive);
        archive.EndElement(name.GetData());
    }
}
