#pragma once
#include <cstddef>
#include <cstdint>

#include "math/vector.h"
#include "scene/fragment.h"
#include "viewer/culling_hierarchy.h"

class KxLTransform3f;
class KxOaInstanceLink;
class KxOaInternalTransform;
class KxOaRunTransform;
class KxOglAppearance;
class KxOglGeometry;
class KxOglGeomRef;
class KxOaGLContext;
class KxOglRenderState;
class KxOglSoftwareDepthBuffer;
class KxOcPickFrustumTraversal;
class KxOcPickSweepTraversal;
class KxUDict;
class KxUReadStream;
class KxUWriteStream;

// One drawable placement of one piece of shared geometry: the shape the culling hierarchy visits.
// It holds a counted geometry reference (the shared geometry with its single-precision box and
// double-precision origin), a counted appearance and its placement: a run transform, or the bare
// origin translation (origin placement), plus the levels captured when the application first moves
// it. Placement levels: 0 geometry, 1 after the origin, 2 after the first internal level, 3 after
// the second, 4 after the instance path; 5 model space through the shape's own transform (the same
// as 4 while the shape is not moved). Shapes live in one pool of their class size.
//
// Component "KxOaCoreShape" (run-transform classes and what drawing needs).
class KX_API KxOaCoreShape : public KxOaFragment, public KxOcShape {
public:
    enum Flags : uint32_t {
        kTransparent = 0x1,
        kClosed = 0x2,
        kRenormalise = 0x4,
        kNoAppearance = 0x8,
        kGeometryMirrored = 0x10,
        kMirrored = 0x20,
        kStyled = 0x40,
        kLevel1 = 0x80,
        kOriginRebuild = 0x100,
        kInheritedMask = 0x3F00,
        kLocalEye = 0x10000,
        kLevel2 = 0x20000,
        kOverrideIndexMask = 0x0FFC0000,
        kMoved = 0x20000000,
        kOriginPlacement = 0x40000000,
    };
    static constexpr uint32_t kOverrideIndexShift = 18;
    // Change bits that node-graph changes leave on shapes.
    static constexpr uint32_t kNodeChanges = 0xff00;
    static constexpr uint32_t kNodeTransformChange = 0x100;
    static constexpr uint32_t kNodePriorityChange = 0x2000;
    static constexpr uint32_t kNodeFlagsChange = 0x8000;
    // Change bits of the shape's own parts, for MarkDirty.
    static constexpr uint32_t kBoundsChange = 0x1;
    static constexpr uint32_t kWeightChange = 0x2;
    static constexpr uint32_t kCountChange = 0x4;
    static constexpr uint32_t kKindChange = 0x20;
    static constexpr uint32_t kDisplayChanges = 0x8 | 0x10 | 0x40 | 0x80;
    // The traversable flags that node display bits 0, 1, 2 and 4 give a shape.
    static constexpr uint32_t kDisplayFlags = eHidden | eDrawFirst | eIgnoreClip | eUnpickable;

    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // The archive form (core_shape_stream.cpp): the stream callbacks of "KxOaCoreShape". Below
    // version 20 geometry that is no plain strip set is written as the strips of its triangles;
    // Read leaves a partly read shape behind an error, for the caller to dispose of.
    static bool Write(KxUWriteStream* stream, int32_t streamType, void* object);
    static void* Create(KxUReadStream* stream, int32_t streamType, int32_t dataClass, int32_t* created);
    static bool Read(KxUReadStream* stream, int32_t streamType, void* object);
    // Below version 20: the loaded geometry is not a strip set (line strip and point sets pass from
    // version 9), or is an indexed one, which those versions cannot store.
    static bool NeedsMeshConversion(KxOglGeomRef* reference, int32_t version);
    // The triangle-strip form of a reference for an old version, counted for the caller: its
    // triangles through a triangle mesh and the vertex-array generator, on a new reference with
    // the source's bounds, weight, origin and checksum. Geometry that emits no triangles (or is
    // text) gives a new reference holding an empty strip set.
    static KxOglGeomRef* ConvertToTriStrips(KxOglGeomRef* reference, int32_t version);
    // The reference written below version 23, and ConvertToTriStrips' answer for other geometry:
    // a new reference holding an empty strip set, counted for the caller.
    static KxOglGeomRef* CreateEmptyTriStrips();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    // Bytes the shape pool holds in blocks (0 once every shape has gone).
    static uint64_t GetPoolBytes();

    // Weight 1.0, kind and change bits clear, eLeafLevel and eShapeNode set, every pointer null.
    KxOaCoreShape();
    // Leaves its link's list; releases run transform, appearances and geometry reference; destroys
    // the internal transforms.
    ~KxOaCoreShape() override;

    // UpdateFromNodes on the shape's link with the bits given (the shape's own flag word); a shape
    // without a link only clears them.
    void Update(uint32_t changes) override;
    // The reference's float box placed by the run transform; with origin placement moved by the
    // origin; with neither, as it is. The empty box without a reference.
    void GetBounds(KxLBox3f* box) const override;
    // Counts the shape and its primitives as drawn, then its own visit.
    void RenderAll(KxOcRenderTraversal* traversal) override;
    // Keeps the entry's priority as the last drawn one; the walk goes on (0).
    int32_t TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) override;
    // What a drawing walk does with the shape itself; nothing here.
    virtual void VisitOwn(KxOcRenderTraversal* traversal);

    // Drawing and picking (core_shape_draw.cpp). Draw hands the shape to the view context of the
    // walk; Render draws through the context's render state, RenderGL with the GL matrix stack,
    // both relative to the context's origin; each answers the geometry's draw result.
    void Draw(KxOcRenderTraversal* traversal);
    int32_t Render(KxOaGLContext* context);
    int32_t RenderGL(KxOaGLContext* context) override;
    // Into the occlusion rasteriser; true when it reports the shape visible. The first form pages
    // the reference's geometry in; the second draws the geometry given, one its caller holds.
    bool RenderOcclusion(KxOglSoftwareDepthBuffer* buffer);
    bool RenderOcclusion(KxOglSoftwareDepthBuffer* buffer, KxOglGeometry* geometry);
    // The reference's float box, placed as RenderOcclusion places the shape, against the
    // rasteriser: true when it may be visible (always without a reference or a raster).
    bool TestOcclusion(KxOglSoftwareDepthBuffer* buffer) const;
    void Pick(KxOcPickFrustumTraversal* traversal);
    void SweepPick(KxOcPickSweepTraversal* traversal);
    void PickFrustum(KxOcPickFrustumTraversal* traversal) override { Pick(traversal); }
    void PickSweep(KxOcPickSweepTraversal* traversal) override { SweepPick(traversal); }
    KxOglAppearance* GetOverrideAppearance(const KxOaGLContext* context) const;
    bool HasTextOverlay() const;
    bool IsTransparentInView(const KxOaGLContext* context) const;

    // Link lists (the shape lists of geometry occurrences).
    // Appends; with keepOrder the shape moves forward past entries whose reference checksum is
    // greater (unsigned), stopping at an entry without a reference. The shape's link is set; a
    // shape listed by another occurrence leaves that list.
    static void AddToLink(KxOaInstanceLink* link, KxOaCoreShape* shape, bool keepOrder);
    void SetLink(KxOaInstanceLink* newLink);  // out of the old list, into the new one
    static void RemoveFromLink(KxOaInstanceLink* link, KxOaCoreShape* shape);  // the first entry
    // Every listed shape loses its link and the list is emptied, its storage freed.
    static void ClearLinkShapes(KxOaInstanceLink* link);
    // The same, keeping the list's storage; the second form works on the shape's own link.
    static void ClearLinkShapesKeepStorage(KxOaInstanceLink* link);
    void ClearOwnLinkShapes();
    // Takes the list out of the link, hands each shape to the visitor and deletes each that no
    // culling group holds any more (no parent, neither eSharedParents nor ePinned).
    static void DetachLinkShapes(KxOaInstanceLink* link, KxOcVisitor* visitor);

    // Placement. Every swap of a counted object counts the new one up before releasing the old.
    // A plain translation equal to the geometry origin becomes origin placement (the object is
    // dropped at once when nobody else holds it); anything else is held.
    void SetRunTransform(KxOaRunTransform* transform);
    void SetTransform(const KxLTransform3f* transform);  // through KxOaRunTransform::Create
    // The application's move: captures the present level on the first move, then places the shape
    // by transform (a dynamic transform when asked), invalidates its box and sets moved.
    void SetWorldTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic);
    // The present transform followed by delta; mirroring unchanged; moved set.
    void UpdateTransform(const KxLTransform3f* delta);
    // transform above level 2: the (0, 2) chain followed by it, mirroring XORed.
    void SetPlacementTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic);
    void MakeDynamic();
    void MakeStatic();
    void ResetInternalTransforms(bool keepLevel1);
    void RevertTransform();  // back to the placement the nodes give
    void CommitOverrides();  // the move and an override in place stay for good
    // The transform between two levels; answers the mirroring.
    bool GetLevelTransform(int32_t from, int32_t to, KxLTransform3f* out);
    // The run transform's, the origin translation, or the identity; answers the mirrored flag.
    bool GetTransform(KxLTransform3f* out) const;

    // Appearance.
    void SetAppearance(KxOglAppearance* newAppearance);  // and the transparent flag
    // An override keeps the appearance it replaced (once); setting that one back ends the override.
    void SetOverrideAppearance(KxOglAppearance* newAppearance);
    void RestoreAppearance();
    void SetAppearanceRef(KxOglAppearance* newAppearance);  // the reference alone

    // Geometry.
    void SetGeometryRef(KxOglGeomRef* reference);
    // The other's reference, its checksum computed first when it has none.
    void SetGeometryRefFrom(KxOaCoreShape* other);
    // Puts geometry into the shared reference unless already loaded there; answers it when it was.
    KxOglGeometry* ReplaceGeometry(KxOglGeometry* geometry);
    // The checksum of the loaded geometry's stream form (0 when none can be loaded); computed once.
    static uint32_t EnsureChecksum(KxOglGeomRef* reference);
    static uint32_t ComputeChecksum(KxOglGeomRef* reference);
    static void ResetChecksum(KxOglGeomRef* reference);
    static bool HasChecksum(const KxOglGeomRef* reference);  // false for none

    // Lets go of what drawing made for the shape and can make again on the next draw: the
    // devices' data on the geometry reference and the loaded geometry's generated caches. The
    // geometry itself stays, and so does the placement.
    void ReleaseRenderData();

    // Bytes by category (0 and -1 all; -2 the shape, -8 links, -4 run transform, below -4
    // appearances, -3 geometry reference); shared objects once per dictionary.
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t category, uint32_t flags) const;
    // The link record and its list, and unless flags has bit 4 every ancestor link; each once.
    static uint64_t GetLinkMemory(const KxOaInstanceLink* link, KxUDict* visited, uint32_t flags);

    // Brings the link's shapes up to date with the node graph for the change bits (0xff00 set:
    // 0x8000 node flags, 0x2000 priorities, 0x100 transforms), then clears the bits on all of them.
    static void UpdateFromNodes(KxOaInstanceLink* link, uint32_t changes);
    // The length unit of the nearest partition above the link, to the render state.
    void ApplyUnitScale(KxOglRenderState* state) const;

    bool HasDynamicTransform() const;  // the run transform is the dynamic form
    KxLVec3f GetOrigin() const;        // the reference's translation; zero without a reference
    KxOglGeomRef* GetGeometryRef() const { return geometryRef; }
    bool IsMoved() const { return (shapeFlags & kMoved) != 0; }
    bool IsMirrored() const { return (shapeFlags & kMirrored) != 0; }
    bool HasOriginPlacement() const { return (shapeFlags & kOriginPlacement) != 0; }
    void SetShapeFlag(uint32_t flag, bool on) { shapeFlags = on ? shapeFlags | flag : shapeFlags & ~flag; }

    uint32_t shapeFlags = 0;
    KxOaInstanceLink* link = nullptr;
    KxOaRunTransform* runTransform = nullptr;
    KxOglAppearance* appearance = nullptr;
    KxOglAppearance* savedAppearance = nullptr;
    KxOaInternalTransform* internalTransform = nullptr;  // owned
    KxOglGeomRef* geometryRef = nullptr;

private:
    static void RegisterStreamTypes();
    static void UnregisterStreamTypes();
    bool WriteBody(KxUWriteStream* stream);  // false: the geometry could not be converted
    void WriteOwnerLink(KxUWriteStream* stream);
    void WriteInternalTransform(KxUWriteStream* stream);
    bool WriteGeometryRef(KxUWriteStream* stream);
    void ReadBody(KxUReadStream* stream);
    void ReadOwnerLink(KxUReadStream* stream);
    void ReadRunTransform(KxUReadStream* stream);
    void ReadGeometryRef(KxUReadStream* stream);
    void CaptureLevel();
    bool GetLevelStep(int32_t level, KxLTransform3f* out);  // level to level + 1
    bool DeriveInternalLevel(const KxOaInternalTransform* below, KxLTransform3f* out);
    KxOaInternalTransform* StoredLevel1() const;
    KxOaInternalTransform* StoredLevel2() const;
    void ReplaceRunTransform(KxOaRunTransform* transform);
    void UpdateTransparentFlag();
    void DestroyDeepestInternal();
    // The chain (0, 4) from the captured levels and the instance path, with moved set meanwhile.
    bool ComposeNodeChain(KxLTransform3f* out);
};

// The traversable flags of node display bits 0, 1, 2 and 4, and back.
KX_API uint32_t KxOaCoreShapeDisplayFlags(uint32_t displayByte);
KX_API uint32_t KxOaCoreShapeDisplayByte(uint32_t traversableFlags);
