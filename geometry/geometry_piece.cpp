// Render pieces: copies, pieces over existing references, and their stream form.
#include "geometry/geometry_piece.h"

#include <new>

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "runtime/memory.h"
#include "storage/object_stream.h"

namespace {

// Below this scene version a piece stores its reference's flag.
constexpr int32_t kPieceFlagVersion = 79;

// Takes no count on the new reference; the piece constructor that receives it does so through
// SetGeometryRef. The size factor is narrowed to float here.
KxOglGeomRef* NewReference(KxOglGeometry* geometry, const KxLVec3f& offset, double sizeFactor,
                           int32_t referenceFlag) {
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(geometry);
    geometry->GetBoundingBox(reference->box);
    reference->translation[0] = offset.x;
    reference->translation[1] = offset.y;
    reference->translation[2] = offset.z;
    reference->weight = float(sizeFactor);
    reference->flag = referenceFlag;
    return reference;
}

}  // namespace

void* KxOaGeometryPiece::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaGeometryPiece::operator delete(void* block, size_t size) {
    // Size and alignment repeat what operator new passed, 8 included, so the two must change
    // together.
    KxUMemory::Free(block, size, 8);
}

KxOaGeometryPiece::KxOaGeometryPiece(const KxOaGeometryPiece& other)
    : box(other.box),
      area(other.area),
      primitiveCount(other.primitiveCount),
      flags(other.flags),
      primitiveKinds(other.primitiveKinds) {
    SetGeometryRef(other.geometryRef);
}

KxOaGeometryPiece::KxOaGeometryPiece(KxOglGeomRef* reference, int32_t primitiveCount, int32_t flags,
                                     int32_t primitiveKinds)
    : primitiveCount(primitiveCount), flags(flags), primitiveKinds(primitiveKinds) {
    SetGeometryRef(reference);
    // The reference's box holds the minimum in b[0..2] and the maximum in b[3..5]. A box from 0 to
    // 2 in x with a translation of 10 gives 10 to 12.
    const float* b = reference->box;
    const double* t = reference->translation;
    box = {{b[0] + t[0], b[1] + t[1], b[2] + t[2]}, {b[3] + t[0], b[4] + t[1], b[5] + t[2]}};
}

KxOaGeometryPiece::KxOaGeometryPiece(KxOglGeometry* geometry, const KxLVec3f& offset, double sizeFactor,
                                     int32_t referenceFlag, int32_t primitiveCount, int32_t flags)
    : KxOaGeometryPiece(NewReference(geometry, offset, sizeFactor, referenceFlag), primitiveCount, flags,
                        int32_t(geometry->GetPrimitiveBits())) {}

KxOaGeometryPiece::~KxOaGeometryPiece() {
    // The acquired geometry is handed back through the reference, so this must come before the
    // reference is dropped. It also means acquiredGeometry may be set only while geometryRef is.
    if (acquiredGeometry) geometryRef->ReleaseGeometry(acquiredGeometry);
    acquiredGeometry = nullptr;
    SetGeometryRef(nullptr);
}

void KxOaGeometryPiece::SetGeometryRef(KxOglGeomRef* reference) {
    if (reference == geometryRef) return;
    // The new reference is counted before the old one is released, in case releasing the old one
    // would also drop the last hold on the new one.
    if (reference) reference->AddRef();
    KxOglGeomRef* old = geometryRef;
    geometryRef = reference;
    if (old) KxOglNode::Release(old);
}

// The order of fields must match ReadPiece. Area and acquired geometry are not stored.
void KxOaGeometryPiece::WritePiece(KxUWriteStream* stream) {
    KxOglNode::WriteTyped(stream, geometryRef);
    stream->WriteRealArray(&box.min.x, 3);
    stream->WriteRealArray(&box.max.x, 3);
    stream->WriteUInt32(uint32_t(primitiveCount));
    stream->WriteKind12Word(uint32_t(flags));
    if (stream->schemaVersion < kPieceFlagVersion)
        stream->WriteBoolWord(geometryRef && geometryRef->flag ? 1 : 0);
    stream->WriteKind12Word(uint32_t(primitiveKinds));
}

void KxOaGeometryPiece::ReadPiece(KxUReadStream* stream) {
    if (acquiredGeometry) geometryRef->ReleaseGeometry(acquiredGeometry);
    acquiredGeometry = nullptr;
    auto* reference = static_cast<KxOglGeomRef*>(KxOglNode::ReadTyped(stream, KxOglGeomRef::GetClassType()));
    // Reading goes on after the error is set, so the remaining fields are still taken from the
    // stream.
    if (!reference) stream->SetError(16);
    SetGeometryRef(reference);
    stream->ReadRealArray(&box.min.x, 3);
    stream->ReadRealArray(&box.max.x, 3);
    primitiveCount = int32_t(stream->ReadUInt32());
    flags = int32_t(stream->ReadKind12Word());
    // The word is read before geometryRef is tested, so a null reference does not shift the fields
    // that follow. A stored 0 clears the flag; any other value leaves it alone.
    if (stream->dataVersion < kPieceFlagVersion && stream->ReadBoolWord() == 0 && geometryRef)
        geometryRef->flag = 0;
    primitiveKinds = int32_t(stream->ReadKind12Word());
    // With no area known, PieceMerger skips its surface test for this piece.
    area = 0;
}
