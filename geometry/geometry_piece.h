#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"

class KxOglGeometry;
class KxOglGeomRef;
class KxUReadStream;
class KxUWriteStream;

// One render piece: shared geometry through a counted reference, with its box in the builder's
// space (the reference's box plus its offset), area, primitive count, piece flags and kinds.
class KX_API KxOaGeometryPiece {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    // The empty box, nothing else; what a stream read fills.
    KxOaGeometryPiece() = default;
    // Every field, one more reference to the same reference, no acquired geometry.
    KxOaGeometryPiece(const KxOaGeometryPiece& other);
    // For an existing reference (one more reference to it): the box is its box plus its offset.
    KxOaGeometryPiece(KxOglGeomRef* reference, int32_t primitiveCount, int32_t flags, int32_t primitiveKinds);
    // For a geometry made elsewhere: a new reference holds it with the offset, the geometry's box,
    // the size factor and the reference flag; the box is the geometry's plus the offset and the
    // kinds those the geometry reports.
    KxOaGeometryPiece(KxOglGeometry* geometry, const KxLVec3f& offset, double sizeFactor,
                      int32_t referenceFlag, int32_t primitiveCount, int32_t flags);
    KxOaGeometryPiece& operator=(const KxOaGeometryPiece&) = delete;
    ~KxOaGeometryPiece();  // the acquired geometry, then the reference

    // Typed reference, box minimum and maximum, count, flags, the reference's flag below version
    // 79, kinds. A reference that reads as null is bad data (16); one of another type gives 24.
    // Either way the piece keeps no reference.
    void ReadPiece(KxUReadStream* stream);
    void WritePiece(KxUWriteStream* stream);

    void SetGeometryRef(KxOglGeomRef* reference);  // counted; the old one released after

    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    double area = 0;
    int32_t primitiveCount = 0;
    int32_t flags = 0;
    int32_t primitiveKinds = 0;
    KxOglGeomRef* geometryRef = nullptr;
    KxOglGeometry* acquiredGeometry = nullptr;
};
