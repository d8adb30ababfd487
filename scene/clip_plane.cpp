// Clip planes and clip plane sets: the planes the renderer clips with, the clip box and its faces,
// and the stored forms (object stream by format version, and the XML archive).
#include "scene/clip_plane.h"

#include "math/xml_forms.h"
#include "runtime/enum_table.h"
#include "storage/object_stream.h"
#include "storage/xml_stream.h"

namespace {

// Plane i of a set and kFaces[i] describe the same side, so both arrays have this length. Read
// also refuses a full-form stream with another count.
constexpr int32_t kPlaneCount = 6;
// The minimum lies above the maximum on every axis, which marks a box or range as unset.
constexpr KxLBox3f kEmptyBox = {{1, 1, 1}, {0, 0, 0}};

// Format versions at which the stored forms changed.
constexpr int32_t kVersionPlaneCount = 5;     // plane count and planes after plane 0
constexpr int32_t kVersionRange = 18;         // the range box
constexpr int32_t kVersionBox = 107;          // mode and clip box; surface and line alignments
constexpr int32_t kVersionFullPlanes = 116;   // six full plane frames
constexpr int32_t kVersionBoxRotation = 118;  // the box rotation

bool ValidIndex(int32_t index) {
    return index >= 0 && index < kPlaneCount;
}

KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return KxLVec3f{a.x + b.x, a.y + b.y, a.z + b.z};
}
KxLVec3f Sub(const KxLVec3f& a, const KxLVec3f& b) {
    return KxLVec3f{a.x - b.x, a.y - b.y, a.z - b.z};
}
KxLVec3f Scaled(const KxLVec3f& a, double s) {
    return KxLVec3f{a.x * s, a.y * s, a.z * s};
}
KxLVec3f Neg(const KxLVec3f& a) {
    return KxLVec3f{-a.x, -a.y, -a.z};
}
double Dot(const KxLVec3f& a, const KxLVec3f& b) {
    return KxLVec3fDot(&a, &b);
}

// For kEmptyBox this gives (0.5, 0.5, 0.5), a finite point, so UpdateBoxTransform needs no
// separate case for an empty box.
KxLVec3f Centre(const KxLBox3f& box) {
    return Scaled(Add(box.min, box.max), 0.5);
}

// One face of the box that keeps its inside: alignment, normal and the corner it passes through.
struct Face {
    int32_t alignment;
    KxLVec3f normal;
    bool throughMax;
};

// Normals point into the box, because a point is clipped when its dot product with the normal is
// below the distance. For a top face at y = 2 the distance is -2: a point at y = 3 gives -3 and is
// clipped, one at y = 1 gives -1 and is kept. The order also fixes each plane's default alignment.
constexpr Face kFaces[kPlaneCount] = {
    {eKxOaClipAlignTop, {0, -1, 0}, true},   {eKxOaClipAlignBottom, {0, 1, 0}, false},
    {eKxOaClipAlignFront, {0, 0, -1}, true}, {eKxOaClipAlignBack, {0, 0, 1}, false},
    {eKxOaClipAlignLeft, {1, 0, 0}, false},  {eKxOaClipAlignRight, {-1, 0, 0}, true},
};

// One corner is enough for three faces each, since only its coordinate along the face normal
// enters the plane's distance.
const KxLVec3f& FaceCorner(const KxLBox3f& box, int32_t i) {
    return kFaces[i].throughMax ? box.max : box.min;
}

void ReadVec3(KxUReadStream* stream, KxLVec3f* v) {
    stream->ReadRealArray(&v->x, 3);
}
void WriteVec3(KxUWriteStream* stream, const KxLVec3f& v) {
    stream->WriteRealArray(&v.x, 3);
}

KxUEnumTable StateNames() {
    KxUEnumTable t;
    t.Add(eKxOaClipPlaneDefault, u"default");
    t.Add(eKxOaClipPlaneEnabled, u"enabled");
    t.Add(eKxOaClipPlaneDisabled, u"disabled");
    return t;
}

// The position in the list is the alignment's number, so the names must stay in the order of the
// enumeration values.
KxUEnumTable AlignmentNames() {
    static const char16_t* const names[] = {u"none", u"view",   u"back",    u"front", u"left",  u"right",
                                            u"top",  u"bottom", u"surface", u"line",  u"custom"};
    KxUEnumTable t;
    for (int32_t i = 0; i < 11; ++i) t.Add(i, names[i]);
    return t;
}

KxUEnumTable ModeNames() {
    KxUEnumTable t;
    t.Add(eKxOaClipModePlanes, u"planes");
    t.Add(eKxOaClipModeBox, u"box");
    return t;
}

// An enumeration attribute whose errors stay in the table: a missing or unknown name reads as
// the default, a value without a name writes nothing.
void Enum(KxUEnumTable table, const char16_t* attribute, int32_t* value, KxUXMLStream* archive,
          int32_t defaultValue) {
    table.Serialise(attribute, value, archive, defaultValue);
}

// Returns false when the element is absent and leaves the box as it was, so the caller chooses the
// fallback.
bool Box(const char16_t* element, KxLBox3f* box, KxUXMLStream* archive, bool optional) {
    if (!archive->BeginElement(element, optional)) return false;
    KxLBox3fSerialise(box, archive);
    archive->EndElement(element);
    return true;
}

}  // namespace

// ---- KxOaClipPlane

KxOaClipPlane::KxOaClipPlane() : m_plane(KxLVec3f{0, 0, 0}, KxLVec3f{0, 1, 0}) {}

// A plane made here is in use even when enabled is false. Disabled means in use but not clipping,
// while default means not in use, and CountUsedPlanes relies on the difference.
KxOaClipPlane::KxOaClipPlane(const KxOgPlane& plane, bool enabled, int32_t alignment)
    : m_state(enabled ? eKxOaClipPlaneEnabled : eKxOaClipPlaneDisabled),
      m_alignment(alignment),
      m_plane(plane) {}

// Compares the whole frame exactly, so two planes with the same equation but different axes within
// the plane are unequal. A NaN component makes a plane unequal even to itself.
bool KxOaClipPlane::Equals(const KxOaClipPlane& other) const {
    if (m_state != other.m_state || m_alignment != other.m_alignment) return false;
    const KxLFrame3f& a = m_plane.GetFrame();
    const KxLFrame3f& b = other.m_plane.GetFrame();
    const KxLVec3f* va[4] = {&a.origin, &a.xAxis, &a.yAxis, &a.zAxis};
    const KxLVec3f* vb[4] = {&b.origin, &b.xAxis, &b.yAxis, &b.zAxis};
    for (int i = 0; i < 4; ++i)
        if (!(va[i]->x == vb[i]->x && va[i]->y == vb[i]->y && va[i]->z == vb[i]->z)) return false;
    return true;
}

// Passing false also takes a default plane into use, as it becomes disabled.
int32_t KxOaClipPlane::SetEnabled(bool enabled) {
    m_state = enabled ? eKxOaClipPlaneEnabled : eKxOaClipPlaneDisabled;
    return m_state;
}

double KxOaClipPlane::GetDistance() const {
    return IsDefault() ? 0.0 : GetEquation().distance;
}

KxLTransform3f KxOaClipPlane::GetTransform() const {
    KxLFrame3f f = m_plane.GetFrame();
    const bool rightHanded = KxLFrame3fTurnOver(&f);
    KxLAffine3f a;
    const KxLVec3f* axes[3] = {&f.xAxis, &f.yAxis, &f.zAxis};
    // Row r holds axis r, because points are multiplied as row vectors. The unit x vector thus
    // maps to the frame's x axis and zero maps to its origin, which is how SetFrameFromTransform
    // reads the frame back.
    for (int r = 0; r < 3; ++r) {
        a.linear.m[3 * r] = axes[r]->x;
        a.linear.m[3 * r + 1] = axes[r]->y;
        a.linear.m[3 * r + 2] = axes[r]->z;
    }
    a.translation = f.origin;
    KxLTransform3f t;
    KxLTransform3f::SetAffine(&t, &a);
    // A right-handed unit frame is a rotation, which inverts by its transpose.
    if (rightHanded) t.traits = eKxLTraitsRotation | eKxLTraitsTranslation;
    return t;
}

// The comparison is strict, so points on the plane are kept. With normal (0, 1, 0) and distance 2,
// y = 2 stays and y = 1.9 is clipped.
bool KxOaClipPlane::IsPointClipped(const KxLVec3f& p) const {
    if (!IsEnabled()) return false;
    const KxLPlane3f e = GetEquation();
    return Dot(e.normal, p) < e.distance;
}

void KxOaClipPlane::SetCustomDirection(const KxLVec3f& normal) {
    m_plane.SetDirection(normal);
    m_alignment = eKxOaClipAlignCustom;
}

// The state is left alone, so SetPlane and SetFromAlignment set it themselves. The first axis
// comes last because it must lie in the plane that the direction defines.
void KxOaClipPlane::Set(int32_t alignment, const KxLVec3f& origin, const KxLVec3f& normal,
                        const KxLVec3f* xDirection) {
    m_alignment = alignment;
    m_plane.SetOrigin(origin);
    m_plane.SetDirection(normal);
    if (xDirection) m_plane.SetFirstAxis(*xDirection);
}

// An equation has no origin, so the new one is the point of the plane nearest the old origin. From
// (3, 5, 0), normal (0, 1, 0) with distance 2 gives (3, 2, 0) rather than a jump to (0, 2, 0).
// State and alignment do not change.
void KxOaClipPlane::SetEquation(const KxLPlane3f& equation) {
    KxLVec3f nearest;
    const KxLVec3f origin = m_plane.GetOrigin();
    KxLPlane3fClosestPoint(&equation, &origin, &nearest);
    m_plane.SetOrigin(nearest);
    m_plane.SetDirection(equation.normal);
}

// The normal must have unit length, as normal * distance lies at that distance only then. The
// plane ends up disabled whatever its state was.
void KxOaClipPlane::SetFromNormalAndDistance(int32_t alignment, const KxLVec3f& normal, double distance) {
    m_alignment = alignment;
    m_state = eKxOaClipPlaneDisabled;
    m_plane.SetOrigin(Scaled(normal, distance));
    m_plane.SetDirection(normal);
}

void KxOaClipPlane::SetFromSurface(int32_t alignment, const KxOgPlane& surface, bool enabled) {
    m_alignment = alignment;
    m_plane.SetFrame(surface.GetFrame());
    SetEnabled(enabled);
}

// View, surface, line and custom take the caller's normal and x direction, while the six sides
// derive theirs from u and f and ignore those two arguments. The plane is left disabled for the
// caller to enable. With any other alignment only the state and origin change.
void KxOaClipPlane::SetFromAlignment(int32_t alignment, const KxLVec3f& origin, const KxLVec3f& u,
                                     const KxLVec3f& f, const KxLVec3f& normal, const KxLVec3f* xDirection) {
    m_state = eKxOaClipPlaneDisabled;
    m_plane.SetOrigin(origin);
    switch (alignment) {
        case eKxOaClipAlignView:
        case eKxOaClipAlignSurface:
        case eKxOaClipAlignLine:
        case eKxOaClipAlignCustom:
            Set(alignment, origin, normal, xDirection);
            break;
        case eKxOaClipAlignBack:
        case eKxOaClipAlignFront:
        case eKxOaClipAlignLeft:
        case eKxOaClipAlignRight:
        case eKxOaClipAlignTop:
        case eKxOaClipAlignBottom:
            SetAxisAligned(alignment, u, f);
            break;
        default:
            break;
    }
}

// With u = (0, 1, 0) and f = (0, 0, -1), f x u is (1, 0, 0), and the six normals equal those in
// kFaces. The cross products are scaled to unit length because u and f need not be perpendicular,
// but they must not be parallel, or the products vanish. The default branch serves the front side.
void KxOaClipPlane::SetAxisAligned(int32_t alignment, const KxLVec3f& u, const KxLVec3f& f) {
    const KxLVec3f fu = KxLVec3fUnitOf(KxLVec3fCrossOf(f, u));
    const KxLVec3f uf = KxLVec3fUnitOf(KxLVec3fCrossOf(u, f));
    KxLVec3f n, x;
    switch (alignment) {
        case eKxOaClipAlignBack:
            n = Neg(f), x = uf;
            break;
        case eKxOaClipAlignLeft:
            n = fu, x = Neg(f);
            break;
        case eKxOaClipAlignRight:
            n = uf, x = f;
            break;
        case eKxOaClipAlignTop:
            n = Neg(u), x = fu;
            break;
        case eKxOaClipAlignBottom:
            n = u, x = fu;
            break;
        default:
            n = f, x = fu;
            break;
    }
    m_alignment = alignment;
    m_plane.SetDirection(n);
    m_plane.SetFirstAxis(x);
}

void KxOaClipPlane::SetFrameFromTransform(const KxLTransform3f& t) {
    const KxLVec3f zero = {0, 0, 0}, ux = {1, 0, 0}, uy = {0, 1, 0}, uz = {0, 0, 1};
    KxLVec3f origin, mx, my, mz;
    // The origin goes through as a point and the axes as vectors, so that the translation does not
    // enter the directions.
    KxLTransform3f::TransformPoint(&origin, &zero, &t);
    KxLTransform3f::TransformVector(&mx, &ux, &t);
    KxLTransform3f::TransformVector(&my, &uy, &t);
    KxLTransform3f::TransformVector(&mz, &uz, &t);
    KxLFrame3f f;
    f.origin = origin;
    // The axes are made perpendicular again, which drops scale and shear. If x maps to (2, 0, 0)
    // and y to (1, 1, 0), the frame gets x = (1, 0, 0), z = (0, 0, 1) and y = z x x = (0, 1, 0).
    // The z axis must be set before y, which is computed from it.
    f.xAxis = KxLVec3fUnitOf(mx);
    f.zAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(mx, my));
    f.yAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(f.zAxis, f.xAxis));
    // A mirroring transform moves the third axis to the other side of the first two.
    if (Dot(mz, f.zAxis) < 0) f.zAxis = Neg(f.zAxis);
    KxLFrame3fTurnOver(&f);
    m_plane.SetFrame(f);
    m_alignment = eKxOaClipAlignCustom;
}

void KxOaClipPlane::Transform(const KxLTransform3f& t) {
    if (t.traits == 0) return;
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, &t);
    KxLAffine3f a;
    KxLTransform3f::GetAffineMatrix(&copy, &a);
    m_plane.Transform(a);
    // A pure translation leaves the normal as it was, so the plane keeps its named alignment.
    if (t.traits != eKxLTraitsGeneral && (t.traits & eKxLTraitsLinear) != 0)
        m_alignment = eKxOaClipAlignCustom;
}

// The normal points to the kept side, so a positive distance clips more and a negative one clips
// less.
void KxOaClipPlane::OffsetAlongNormal(double distance) {
    m_plane.Translate(Scaled(m_plane.GetNormal(), distance));
}

// Two axes are enough to store, since the third follows from them. Read takes the fields in this
// same order.
void KxOaClipPlane::Write(KxUWriteStream* stream) const {
    stream->WriteKind11Word(uint32_t(m_state));
    stream->WriteKind11Word(uint32_t(m_alignment));
    WriteVec3(stream, m_plane.GetOrigin());
    WriteVec3(stream, m_plane.GetNormal());
    WriteVec3(stream, m_plane.GetFirstAxis());
}

// Everything goes into locals first, so that a stream error leaves the plane unchanged.
void KxOaClipPlane::Read(KxUReadStream* stream) {
    const int32_t state = int32_t(stream->ReadKind11Word());
    const int32_t alignment = int32_t(stream->ReadKind11Word());
    KxLVec3f origin = {}, normal = {}, x = {};
    ReadVec3(stream, &origin);
    ReadVec3(stream, &normal);
    ReadVec3(stream, &x);
    if (stream->error) return;
    m_state = state;
    m_alignment = alignment;
    m_plane = KxOgPlane(origin, normal);
    m_plane.SetFirstAxis(KxLVec3fUnitOf(x));
}

// Alignments that the target version does not have are stored as view: custom in every old
// version, surface and line only below 107. asDisabled carries the set's own switch, which this
// form can express only through the planes.
void KxOaClipPlane::WriteOld(KxUWriteStream* stream, int32_t version, bool asDisabled) const {
    int32_t alignment = m_alignment;
    if (alignment == eKxOaClipAlignCustom ||
        (version < kVersionBox && (alignment == eKxOaClipAlignSurface || alignment == eKxOaClipAlignLine)))
        alignment = eKxOaClipAlignView;
    const double d = GetEquation().distance;
    stream->WriteBoolWord(IsEnabled() && !asDisabled ? 1 : 0);
    stream->WriteKind11Word(uint32_t(alignment));
    stream->WriteReal(d);
    WriteVec3(stream, m_plane.GetNormal());
    stream->WriteReal(IsDefault() ? 0.0 : d);
}

// The distance precedes the normal in the stream, so the initialiser reads it first. The closing
// real repeats the distance and is read only to move past it. Since no origin is stored,
// SetEquation places the plane near its present origin.
void KxOaClipPlane::ReadOld(KxUReadStream* stream) {
    const bool enabled = stream->ReadBoolWord() == 1;
    const int32_t alignment = int32_t(stream->ReadKind11Word());
    KxLPlane3f equation = {{0, 0, 0}, stream->ReadReal()};
    ReadVec3(stream, &equation.normal);
    stream->ReadReal();
    if (stream->error) return;
    // An alignment of none marks a plane not in use. The test comes after all fields are read, so
    // the stream already stands at the next item.
    if (alignment == eKxOaClipAlignNone) {
        m_state = eKxOaClipPlaneDefault;
        return;
    }
    m_alignment = alignment;
    SetEnabled(enabled);
    SetEquation(equation);
}

void KxOaClipPlane::Serialise(KxUXMLStream* archive) {
    const bool writing = archive->IsWriting() != 0;
    if (archive->GetVersion() >= kVersionFullPlanes) {
        Enum(StateNames(), u"state", &m_state, archive, eKxOaClipPlaneDefault);
    } else {
        bool enabled = IsEnabled();
        // The state is set only when reading and only when the attribute is there. Setting it
        // while writing would turn a default plane into a disabled one.
        if (archive->BoolAttribute(u"enabled", &enabled) && !writing) SetEnabled(enabled);
    }
    double distance = 0;
    archive->DoubleAttribute(u"distance", &distance);
    Enum(AlignmentNames(), u"alignment", &m_alignment, archive, eKxOaClipAlignNone);
    KxLPlane3f equation = GetEquation();
    KxLPlane3fSerialise(&equation, archive);
    // Skipped when writing, because SetEquation would move the plane's origin.
    if (!writing) SetEquation(equation);
}

// ---- KxOaClipPlaneSet

KxOaClipPlaneSet::KxOaClipPlaneSet() : m_box(kEmptyBox), m_boxRotation{0, 0, 0, 1}, m_range(kEmptyBox) {
    SetDefaultAlignments();
}

int32_t KxOaClipPlaneSet::DefaultAlignment(int32_t index) {
    return ValidIndex(index) ? kFaces[index].alignment : eKxOaClipAlignNone;
}

namespace {

bool SameBox(const KxLBox3f& a, const KxLBox3f& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

}  // namespace

// The box transform is left out, as it is derived from the box and its rotation, which are
// compared exactly.
bool KxOaClipPlaneSet::Equals(const KxOaClipPlaneSet& other) const {
    if (m_mode != other.m_mode || m_linked != other.m_linked || m_current != other.m_current ||
        m_enabled != other.m_enabled)
        return false;
    for (int32_t i = 0; i < kPlaneCount; ++i)
        if (!m_planes[i].Equals(other.m_planes[i])) return false;
    const KxLRotation& a = m_boxRotation;
    const KxLRotation& b = other.m_boxRotation;
    return SameBox(m_box, other.m_box) && a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w &&
           SameBox(m_range, other.m_range);
}

// Compares the kind of clipping, not its position. In box mode both sets must be enabled with a
// box that is not empty, and the extents do not matter. In planes mode states, alignments and
// normals must agree, the normals within 1e-12, while origins are ignored.
bool KxOaClipPlaneSet::SameClipping(const KxOaClipPlaneSet& other) const {
    if (m_mode != other.m_mode) return false;
    if (m_mode == eKxOaClipModeBox)
        return m_enabled && other.m_enabled && !KxLBox3fIsEmpty(&m_box) && !KxLBox3fIsEmpty(&other.m_box);
    for (int32_t i = 0; i < kPlaneCount; ++i) {
        const KxOaClipPlane& a = m_planes[i];
        const KxOaClipPlane& b = other.m_planes[i];
        if (a.GetState() != b.GetState()) return false;
        if (a.IsDefault()) continue;
        const KxLVec3f na = a.GetNormal(), nb = b.GetNormal();
        if (a.GetAlignment() != b.GetAlignment() || !KxLVec3fWithinAngle(&na, &nb, 1e-12)) return false;
    }
    return true;
}

KxOaClipPlane* KxOaClipPlaneSet::GetPlane(int32_t index) {
    return ValidIndex(index) ? &m_planes[index] : nullptr;
}

const KxOaClipPlane* KxOaClipPlaneSet::GetPlane(int32_t index) const {
    return ValidIndex(index) ? &m_planes[index] : nullptr;
}

bool KxOaClipPlaneSet::SetPlane(int32_t index, const KxLVec3f& normal, const KxLVec3f& origin,
                                int32_t alignment, bool enabled) {
    if (!ValidIndex(index)) return false;
    // The normal is brought to unit length, so that the equation's distance is a true length.
    m_planes[index].Set(alignment, origin, KxLVec3fUnitOf(normal), nullptr);
    m_planes[index].SetEnabled(enabled);
    return true;
}

// Default planes up to index become disabled, which leaves no gap for CountUsedPlanes to stop at.
// The plane after index is returned, in whatever state it is: index 2 gives plane 3, and index 5
// gives null.
KxOaClipPlane* KxOaClipPlaneSet::UsePlanesUpTo(int32_t index) {
    if (!ValidIndex(index)) return nullptr;
    for (int32_t i = 0; i <= index; ++i)
        if (m_planes[i].IsDefault()) m_planes[i].SetState(eKxOaClipPlaneDisabled);
    return GetPlane(index + 1);
}

// Later planes move down to keep the used ones together. With three in use and plane 2 current,
// removing plane 1 leaves two in use and makes plane 1 current.
bool KxOaClipPlaneSet::RemovePlane(int32_t index) {
    if (!ValidIndex(index)) return false;
    for (int32_t i = index; i + 1 < kPlaneCount; ++i) m_planes[i] = m_planes[i + 1];
    m_planes[kPlaneCount - 1].Clear();
    const int32_t used = CountUsedPlanes();
    if (m_current >= used) m_current = used - 1;
    return true;
}

// Plane 0 counts even when it is default, and counting stops at the first default plane after it.
// If plane 1 is default the result is 1, whatever plane 2 holds.
int32_t KxOaClipPlaneSet::CountUsedPlanes() const {
    int32_t count = 1;
    while (count < kPlaneCount && !m_planes[count].IsDefault()) ++count;
    return count;
}

void KxOaClipPlaneSet::SetDefaultAlignments() {
    for (int32_t i = 0; i < kPlaneCount; ++i) m_planes[i].SetAlignment(DefaultAlignment(i));
}

void KxOaClipPlaneSet::GetBoxAndRotation(KxLBox3f* box, KxLRotation* rotation) const {
    *box = m_box;
    *rotation = m_boxRotation;
}

void KxOaClipPlaneSet::SetBox(const KxLBox3f& box, const KxLRotation& rotation) {
    m_box = box;
    m_boxRotation = rotation;
    // GetBoxCorners and GetActivePlanes use the derived transform, not the rotation, so it has to
    // follow a change of either value.
    UpdateBoxTransform();
}

void KxOaClipPlaneSet::SetBoxExtents(const KxLBox3f& box) {
    m_box = box;
    UpdateBoxTransform();
}

// The caller provides room for eight points. The first four go round the face at minimum z and the
// last four round the one at maximum z in the same order, so corner i + 4 lies opposite corner i.
// The box rotation is then applied to each.
int32_t KxOaClipPlaneSet::GetBoxCorners(KxLVec3f* corners) const {
    const KxLVec3f& a = m_box.min;
    const KxLVec3f& b = m_box.max;
    const KxLVec3f local[8] = {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z},
                               {a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}};
    for (int i = 0; i < 8; ++i) KxLTransform3f::TransformPoint(&corners[i], &local[i], &m_boxTransform);
    return 8;
}

void KxOaClipPlaneSet::SetRange(const KxLBox3f& range) {
    m_range = range;
    // An empty range is stored but limits nothing.
    if (KxLBox3fIsEmpty(&range)) return;
    for (KxOaClipPlane& plane : m_planes) {
        if (plane.IsDefault()) continue;
        const KxLVec3f origin = plane.GetOrigin();
        // Only the origin is brought into the range. The plane keeps its direction and still
        // extends beyond it.
        if (KxLBox3fContainsPoint(&range, &origin)) continue;
        KxLVec3f clamped;
        KxLBox3fClosestPoint(&range, &clamped, &origin);
        plane.SetOrigin(clamped);
    }
    const KxLVec3f centre = Centre(m_box);
    if (!KxLBox3fContainsPoint(&range, &centre)) {
        KxLVec3f clamped;
        KxLBox3fClosestPoint(&range, &clamped, &centre);
        // The whole box moves by what its centre needs, so its size stays and its sides may still
        // reach outside the range. With x from 8 to 12 and a range of 0 to 9, the centre goes from
        // 10 to 9 and the box becomes 7 to 11.
        const KxLVec3f shift = Sub(clamped, centre);
        m_box.min = Add(m_box.min, shift);
        m_box.max = Add(m_box.max, shift);
    }
    UpdateBoxTransform();
}

// Moves the centre to zero, rotates, and moves back, so the box turns about its own centre, which
// stays fixed. The steps apply in the order of the calls, and another order would swing the box
// round the world origin.
void KxOaClipPlaneSet::UpdateBoxTransform() {
    const KxLVec3f c = Centre(m_box), minusC = Neg(c);
    KxLMatrix3f rotation;
    KxLMatrix3fSetRotation(&rotation, &m_boxRotation);
    KxLTransform3f t;
    KxLTransform3f::Translate(&t, &minusC);
    KxLTransform3f::MultiplyLinear(&t, &rotation, eKxLTraitsRotation);
    KxLTransform3f::Translate(&t, &c);
    KxLTransform3f::Copy(&m_boxTransform, &t);
}

// Leaves the set's switch, the clip box and the range alone. Clear resets those as well, but
// neither touches the box rotation.
void KxOaClipPlaneSet::Reset() {
    m_mode = eKxOaClipModePlanes;
    for (KxOaClipPlane& plane : m_planes) plane.Clear();
    m_linked = false;
    m_current = 0;
}

void KxOaClipPlaneSet::Clear() {
    Reset();
    m_enabled = false;
    m_box = kEmptyBox;
    m_range = kEmptyBox;
}

// Keeps just what clips now. For an enabled set in planes mode with planes 0 and 3 enabled, the
// box is emptied and planes 1, 2, 4 and 5 return to their default alignment and state.
void KxOaClipPlaneSet::ApplyDefaults() {
    if (!(m_enabled && m_mode == eKxOaClipModeBox)) m_box = kEmptyBox;
    for (int32_t i = 0; i < kPlaneCount; ++i) {
        KxOaClipPlane& plane = m_planes[i];
        if (m_enabled && m_mode == eKxOaClipModePlanes && plane.IsEnabled()) continue;
        plane.SetAlignment(DefaultAlignment(i));
        plane.Clear();
    }
}

// All six planes take their state from the set's switch, so a disabled box gives disabled planes,
// not default ones. An empty box has no faces to convert and gives a set without planes in use.
void KxOaClipPlaneSet::ConvertBoxToPlanes() {
    if (m_mode != eKxOaClipModeBox) return;
    if (KxLBox3fIsEmpty(&m_box)) {
        Reset();
        return;
    }
    for (int32_t i = 0; i < kPlaneCount; ++i)
        m_planes[i].SetFromSurface(kFaces[i].alignment, KxOgPlane(FaceCorner(m_box, i), kFaces[i].normal),
                                   m_enabled);
    m_mode = eKxOaClipModePlanes;
}

void KxOaClipPlaneSet::FitToBox(const KxLBox3f& box) {
    if (KxLBox3fIsEmpty(&box)) return;
    const KxLVec3f c = Centre(box);
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    for (KxOaClipPlane& plane : m_planes) {
        if (plane.IsDefault()) continue;
        const KxLVec3f n = plane.GetNormal();
        // The corners lie symmetrically about the centre, so the lowest projection is never above
        // 0. For a box from 0 to 2 and normal (0, -1, 0), it is -1 and the origin becomes (1, 2,
        // 1), on the top face: the plane touches the box and keeps all of it.
        double a = 0;
        for (const KxLVec3f& corner : corners) {
            const double s = Dot(n, Sub(corner, c));
            if (s < a) a = s;
        }
        plane.SetOrigin(Add(c, Scaled(n, a)));
    }
    // The clip box keeps its rotation, so each half extent is the farthest corner measured along a
    // rotated axis. For a cube of half size 1 and a box turned 45 degrees about z, x and y get
    // about 1.414 and z gets 1.
    KxLVec3f axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double extent[3];
    for (int k = 0; k < 3; ++k) {
        KxLVec3f u;
        KxLRotationRotateVector(&u, &axes[k], &m_boxRotation);
        double e = 0;
        for (const KxLVec3f& corner : corners) {
            const double s = Dot(u, Sub(corner, c));
            if (s > e) e = s;
        }
        extent[k] = e;
    }
    const KxLVec3f e = {extent[0], extent[1], extent[2]};
    m_box.min = Sub(c, e);
    m_box.max = Add(c, e);
    UpdateBoxTransform();
}

// In box mode the index is only checked and the whole box moves. In planes mode the named plane
// must be enabled, or nothing moves, not even linked planes.
bool KxOaClipPlaneSet::MoveBy(const KxLVec3f& v, int32_t index) {
    if (!ValidIndex(index)) return false;
    if (m_mode == eKxOaClipModeBox) {
        m_box.min = Add(m_box.min, v);
        m_box.max = Add(m_box.max, v);
        UpdateBoxTransform();
        return true;
    }
    if (!m_planes[index].IsEnabled()) return false;
    m_planes[index].Translate(v);
    // Linked planes shift by the same vector, not along their own normals, and disabled ones stay
    // where they are.
    if (m_linked)
        for (int32_t i = 0; i < kPlaneCount; ++i)
            if (i != index && m_planes[i].IsEnabled()) m_planes[i].Translate(v);
    return true;
}

void KxOaClipPlaneSet::ApplyTransform(const KxLTransform3f& t) {
    for (KxOaClipPlane& plane : m_planes)
        if (!plane.IsDefault()) plane.Transform(t);

    // The box keeps its axes: T's rotation joins the box rotation, and the extents are the bound
    // under the rest of T. The new box is centred on T of the old centre, so that a rotation about
    // any point carries the box along with the model.
    KxLVec3f scale, translation;
    KxLMatrix3f scaleOrientation, rotation;
    KxLTransform3f::Decompose(&t, &scale, &scaleOrientation, &rotation, &translation);
    // An empty box is skipped, since its reversed corners have no meaningful bound.
    if (!KxLBox3fIsEmpty(&m_box)) {
        KxLMatrix3f s, soT, rest;
        KxLMatrix3fSetScale(&s, &scale);
        KxLMatrix3fTranspose(&scaleOrientation, &soT);
        // The stretch acts along the axes given by scaleOrientation: turn into them, scale, turn
        // back. The rotation is kept out here, because it goes into the box rotation below.
        KxLMatrix3fMultiply(&rest, &soT, &s);
        KxLMatrix3fMultiply(&rest, &rest, &scaleOrientation);
        const KxLVec3f oldCentre = Centre(m_box);
        KxLBox3f bound;
        KxLBox3fTransformInto(&m_box, &bound, &rest);
        KxLVec3f newCentre;
        KxLTransform3f::TransformPoint(&newCentre, &oldCentre, &t);
        // The stretch is taken about the world origin and so moves the box, which the shift
        // corrects. For x from 2 to 4, a scale of 2 and a translation of 10, the bound is 4 to 8,
        // the new centre is 16, and the shift of 10 gives 14 to 18.
        const KxLVec3f shift = Sub(newCentre, Centre(bound));
        m_box.min = Add(bound.min, shift);
        m_box.max = Add(bound.max, shift);
    }
    KxLRotation r;
    KxLMatrix3fToRotation(&rotation, &r);
    // The old rotation is copied because the product is written over it. It comes first, so the
    // model's rotation is applied after it.
    const KxLRotation old = m_boxRotation;
    KxLRotationMultiply(&old, &m_boxRotation, &r);

    KxLBox3f range;
    KxLBox3fTransformBy(&m_range, &range, &t);
    m_range = range;
    UpdateBoxTransform();
}

// In box mode every valid index gives the same transform, which carries a unit cube centred on
// zero onto the clip box: scale to its size, rotate, then move to its centre. For an invalid index
// out is not written.
bool KxOaClipPlaneSet::GetPlaneTransform(int32_t index, KxLTransform3f* out) const {
    if (!ValidIndex(index)) return false;
    if (m_mode != eKxOaClipModeBox) {
        *out = m_planes[index].GetTransform();
        return true;
    }
    const KxLVec3f size = Sub(m_box.max, m_box.min);
    KxLMatrix3f s, r;
    KxLMatrix3fSetScale(&s, &size);
    KxLMatrix3fSetRotation(&r, &m_boxRotation);
    KxLAffine3f a;
    KxLMatrix3fMultiply(&a.linear, &s, &r);
    a.translation = Centre(m_box);
    KxLTransform3f::SetAffine(out, &a);
    return true;
}

bool KxOaClipPlaneSet::SetPlaneTransform(int32_t index, const KxLTransform3f& t) {
    if (!ValidIndex(index)) return false;
    if (m_mode != eKxOaClipModeBox) {
        m_planes[index].SetFrameFromTransform(t);
        return true;
    }
    KxLVec3f scale, translation;
    KxLMatrix3f scaleOrientation, rotation;
    KxLTransform3f::Decompose(&t, &scale, &scaleOrientation, &rotation, &translation);
    // The inverse of GetPlaneTransform: the scale is the full size, so half lies on each side of
    // the translation. Scale (2, 4, 6) at (1, 1, 1) gives a box from (0, -1, -2) to (2, 3, 4).
    const KxLVec3f half = Scaled(scale, 0.5);
    m_box.min = Sub(translation, half);
    m_box.max = Add(translation, half);
    KxLMatrix3fToRotation(&rotation, &m_boxRotation);
    UpdateBoxTransform();
    return true;
}

// The caller provides room for six planes. In planes mode the enabled ones are packed together, so
// a position in the result is not the plane's index. In box mode the result follows the order of
// kFaces.
int32_t KxOaClipPlaneSet::GetActivePlanes(KxLPlane3f* planes) const {
    if (!m_enabled) return 0;
    if (m_mode == eKxOaClipModePlanes) {
        int32_t count = 0;
        for (const KxOaClipPlane& plane : m_planes)
            if (plane.IsEnabled()) planes[count++] = plane.GetEquation();
        return count;
    }
    if (m_mode != eKxOaClipModeBox || KxLBox3fIsEmpty(&m_box)) return 0;
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(&m_boxTransform, &inverse);
    for (int32_t i = 0; i < kPlaneCount; ++i) {
        const KxLPlane3f face = {kFaces[i].normal, Dot(kFaces[i].normal, FaceCorner(m_box, i))};
        // The faces are built for the unrotated box. Taking the preimage under the inverse of the
        // box transform is the same as carrying them forward by the transform itself.
        KxLPlane3fPreimageBy(&face, &planes[i], &inverse);
    }
    return kPlaneCount;
}

// What is kept is the part that all active planes keep, so one plane is enough to clip a point.
// With no active plane nothing is clipped.
bool KxOaClipPlaneSet::IsPointClipped(const KxLVec3f& p) const {
    KxLPlane3f planes[kPlaneCount];
    const int32_t count = GetActivePlanes(planes);
    for (int32_t i = 0; i < count; ++i)
        if (Dot(planes[i].normal, p) < planes[i].distance) return true;
    return false;
}

void KxOaClipPlaneSet::Write(KxUWriteStream* stream) const {
    const int32_t version = stream->schemaVersion;
    if (version < kVersionFullPlanes) {
        WriteOld(stream, version);
        return;
    }
    // The full form holds all six planes, used or not, and Read expects exactly this count and the
    // same order of fields.
    stream->WriteInt32Value(kPlaneCount);
    for (const KxOaClipPlane& plane : m_planes) plane.Write(stream);
    stream->WriteBoolWord(m_linked ? 1 : 0);
    stream->WriteInt32Value(m_current);
    WriteVec3(stream, m_range.min);
    WriteVec3(stream, m_range.max);
    stream->WriteKind11Word(uint32_t(m_mode));
    stream->WriteBoolWord(m_enabled ? 1 : 0);
    WriteVec3(stream, m_box.min);
    WriteVec3(stream, m_box.max);
    // Versions 116 and 117 have no place for the rotation, so a box stored there comes back
    // unrotated.
    if (version >= kVersionBoxRotation) stream->WriteRealArray(&m_boxRotation.x, 4);
}

void KxOaClipPlaneSet::Read(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    if (version < kVersionFullPlanes) {
        ReadOld(stream, version);
        // ReadOld sets the box and its rotation but not the transform derived from them.
        UpdateBoxTransform();
        return;
    }
    // A different count is error 16 and ends the read before any member has changed.
    if (stream->ReadInt32() != kPlaneCount) {
        stream->SetError(16);
        return;
    }
    for (KxOaClipPlane& plane : m_planes) plane.Read(stream);
    m_linked = stream->ReadBoolWord() == 1;
    m_current = stream->ReadInt32();
    ReadVec3(stream, &m_range.min);
    ReadVec3(stream, &m_range.max);
    m_mode = int32_t(stream->ReadKind11Word());
    m_enabled = stream->ReadBoolWord() == 1;
    ReadVec3(stream, &m_box.min);
    ReadVec3(stream, &m_box.max);
    if (version >= kVersionBoxRotation)
        stream->ReadRealArray(&m_boxRotation.x, 4);
    else
        KxLRotationSetIdentity(&m_boxRotation);
    UpdateBoxTransform();
}

void KxOaClipPlaneSet::WritePlaneOld(KxUWriteStream* stream, int32_t index, int32_t version) const {
    // A disabled set stores its planes as disabled, since the old form has no switch for planes
    // mode.
    if (ValidIndex(index)) m_planes[index].WriteOld(stream, version, !m_enabled);
}

void KxOaClipPlaneSet::WriteOld(KxUWriteStream* stream, int32_t version) const {
    if (m_mode == eKxOaClipModeBox && version < kVersionBox) {
        // The conversion works on a copy, so writing does not change this set. The copy is in
        // planes mode afterwards, so the call below does not come back here.
        KxOaClipPlaneSet planes(*this);
        planes.ConvertBoxToPlanes();
        planes.WriteOld(stream, version);
        return;
    }
    WritePlaneOld(stream, 0, version);
    if (version < kVersionPlaneCount) return;
    // The count includes plane 0, which is already written, so the loop starts at 1. With three
    // planes in use the stream holds plane 0, the number 3, then planes 1 and 2.
    const int32_t count = CountUsedPlanes();
    stream->WriteInt32Value(count);
    for (int32_t i = 1; i < count; ++i) WritePlaneOld(stream, i, version);
    stream->WriteBoolWord(m_linked ? 1 : 0);
    stream->WriteInt32Value(m_current);
    if (version >= kVersionRange) {
        WriteVec3(stream, m_range.min);
        WriteVec3(stream, m_range.max);
    }
    if (version >= kVersionBox) {
        stream->WriteKind11Word(uint32_t(m_mode));
        // This switch covers the box alone. In planes mode it is 0 and the planes carry the
        // enabled state.
        stream->WriteBoolWord(m_mode == eKxOaClipModeBox && m_enabled ? 1 : 0);
        WriteVec3(stream, m_box.min);
        WriteVec3(stream, m_box.max);
    }
}

void KxOaClipPlaneSet::ReadOld(KxUReadStream* stream, int32_t version) {
    bool boxEnabled = false;
    if (version < kVersionPlaneCount) {
        m_mode = eKxOaClipModePlanes;
        for (KxOaClipPlane& plane : m_planes) plane.Clear();
        m_linked = false;
        m_current = 0;
        m_planes[0].ReadOld(stream);
        m_range = kEmptyBox;
    } else {
        m_planes[0].ReadOld(stream);
        const int32_t count = stream->ReadInt32();
        // A count of 0 is accepted and has the effect of 1, as plane 0 is already read.
        if (count < 0 || count > kPlaneCount) {
            stream->SetError(16);
            return;
        }
        // Planes after the stored ones are not in use, whatever the set held before.
        for (int32_t i = 1; i < kPlaneCount; ++i) {
            if (i < count)
                m_planes[i].ReadOld(stream);
            else
                m_planes[i].Clear();
        }
        m_linked = stream->ReadBoolWord() == 1;
        m_current = stream->ReadInt32();
        if (version >= kVersionRange) {
            ReadVec3(stream, &m_range.min);
            ReadVec3(stream, &m_range.max);
        } else {
            m_range = kEmptyBox;
        }
        if (version >= kVersionBox) {
            m_mode = int32_t(stream->ReadKind11Word());
            boxEnabled = stream->ReadBoolWord() == 1;
            ReadVec3(stream, &m_box.min);
            ReadVec3(stream, &m_box.max);
        } else {
            m_mode = eKxOaClipModePlanes;
            m_box = kEmptyBox;
        }
    }
    KxLRotationSetIdentity(&m_boxRotation);
    // In planes mode the set's switch is found from the planes, so this must follow their reading:
    // one enabled plane turns the set on. A set stored while disabled has no enabled plane and
    // comes back disabled.
    if (m_mode == eKxOaClipModeBox) {
        m_enabled = boxEnabled;
    } else {
        m_enabled = false;
        for (const KxOaClipPlane& plane : m_planes) m_enabled = m_enabled || plane.IsEnabled();
    }
}

bool KxOaClipPlaneSet::Serialise(KxUXMLStream* archive) {
    const bool writing = archive->IsWriting() != 0;
    const bool current = archive->GetVersion() >= kVersionFullPlanes;
    if (!archive->BeginElement(u"clipplaneset", false)) return false;
    archive->BoolAttribute(u"linked", &m_linked);
    archive->Int32Attribute(u"current", &m_current);
    Enum(ModeNames(), u"mode", &m_mode, archive, eKxOaClipModePlanes);
    // Archives below version 116 keep the switch under another attribute name.
    archive->FlagAttributeOr(current ? u"enabled" : u"box_enable", &m_enabled, false);

    Box(u"range", &m_range, archive, false);

    archive->BeginElement(u"clipplanes", false);
    if (writing) {
        // Older archives list only the planes in use, while current ones list all six with their
        // states.
        const int32_t count = current ? kPlaneCount : CountUsedPlanes();
        for (int32_t i = 0; i < count; ++i) {
            archive->BeginElement(u"clipplane", false);
            m_planes[i].Serialise(archive);
            archive->EndElement(u"clipplane");
        }
    } else {
        // Children beyond the six planes are passed over.
        KxUString name;
        // Planes are matched by position, not by element name. Each child is closed by the name it
        // was found under, including those that are passed over.
        for (int32_t i = 0; archive->NextChildElement(&name); ++i) {
            if (i < kPlaneCount) m_planes[i].Serialise(archive);
            archive->EndElement(name.GetData());
        }
    }
    archive->EndElement(u"clipplanes");

    // A missing box element reads as the empty box, so an earlier box does not survive the load.
    if (!Box(u"box", &m_box, archive, true)) m_box = kEmptyBox;
    if (archive->BeginElement(u"box-rotation", true)) {
        KxLRotationSerialise(&m_boxRotation, archive);
        archive->EndElement(u"box-rotation");
    }
    const bool result = archive->EndElement(u"clipplaneset");
    // Runs after both the box and the rotation are read, as the transform depends on the two
    // together.
    if (!writing) UpdateBoxTransform();
    return result;
}
