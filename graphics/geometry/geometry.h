#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxLPickSweep;
class KxOglArray;
class KxOglColorSet;
class KxOglContext;
class KxOglDrawRequest;
class KxOglCoordSet;
class KxOglNormalSet;
class KxOglOGSDevice;
class KxOglPickFrustumContext;
class KxOglSimplePrimitives;
class KxOglSoftwareDepthBuffer;
class KxOglTexCoordSet;
class KxOglUpgradeContext;
class KxOglVertexArray;
class KxOglVertexArrayGenerator;
struct KxLMatrix3f;

// Ownership bits of a vertex data record; texture unit u owns with eKxOglOwnTexUnit0 << u.
inline constexpr uint32_t eKxOglOwnPositions = 0x1;
inline constexpr uint32_t eKxOglOwnShortNormals = 0x2;
inline constexpr uint32_t eKxOglOwnFloatNormals = 0x4;
inline constexpr uint32_t eKxOglOwnRgbColours = 0x8;
inline constexpr uint32_t eKxOglOwnRgbaColours = 0x10;
inline constexpr uint32_t eKxOglOwnByteColours = 0x20;
inline constexpr uint32_t eKxOglOwnTexUnit0 = 0x100;

// Whether the context lets geometry draw from client arrays (else in immediate mode).
KX_API bool KxOglDrawsFromClientArrays(const KxOglContext* context);

struct KxOglTexUnit {
    const float* coords;
    int32_t components;
};

// The transient view of a geometry's arrays for one emission or draw. Arrays are borrowed as a
// rule; an owned one came from KxUMemory::MallocTracked and is freed when replaced or cleared.
class KX_API KxOglVertexData {
public:
    static constexpr int32_t kTexUnits = 4;

    KxOglVertexData() = default;
    ~KxOglVertexData() { Clear(); }
    KxOglVertexData(const KxOglVertexData&) = delete;
    KxOglVertexData& operator=(const KxOglVertexData&) = delete;

    // Borrows the arrays of a vertex array for the wanted attribute flags. Without float
    // coordinates the record stays empty.
    void FillFrom(const KxOglVertexArray* array, uint32_t wanted);
    // Frees the owned arrays and zeroes every field.
    void Clear();

    void SetPositions(const float* positions, bool owned);
    void SetTexUnit(int32_t unit, const float* coords, int32_t components, bool owned);
    void SetFloatNormals(const float* normals, bool owned);
    void SetShortNormals(const int16_t* normals, bool owned);
    void SetRgbColours(const float* colours, bool owned);
    void SetRgbaColours(const float* colours, bool owned);
    void SetByteColours(const uint8_t* colours, bool owned);

    // Masks the record to the flags the context's appearance lets through and, when the context
    // draws from client arrays, points and locks them. UnbindForRender undoes both and restores
    // the arrays the mask took away.
    void BindForRender(KxOglContext* context);
    void UnbindForRender(KxOglContext* context);
    // The two halves of BindForRender: the context's appearance features for the record's
    // attributes, applied (the flags to use); then the mask and the arrays for those flags.
    uint32_t ApplyAppearance(KxOglContext* context) const;
    void BindForRender(KxOglContext* context, uint32_t flags);
    // The record's arrays one after another as a buffer object holds them (positions, normals,
    // colours, texture units, each from a 4-byte boundary): their bytes (0 for a record too
    // large for one buffer), and their copy into out.
    uint32_t GetBufferBytes() const;
    void CopyToBuffer(uint8_t* out) const;
    // BindForRender over such a copy at offset in buffer: the client arrays point into the
    // buffer, while the record keeps its own arrays for what reads them. UnbindForRender leaves
    // the buffer bound and its arrays enabled for the next such draw (KxOglContext::bufferArrays).
    void BindFromBuffer(KxOglContext* context, uint32_t flags, uint32_t buffer, uint32_t offset);
    // Points the context's client arrays at the record (stride 0); arrays it lacks are disabled.
    // Arrays left pointing into a buffer object are ended first.
    void SetClientArrays(KxOglContext* context) const;
    // One vertex in immediate mode: texture coordinate, colour, normal, then the position.
    void EmitVertex(uint32_t index) const;

    uint32_t ownership = 0;
    uint32_t attributeFlags = 0;
    int32_t vertexCount = 0;
    uint32_t colourMaterialMode = 0;  // 0 without colours
    const float* positions = nullptr;
    KxOglTexUnit texUnits[kTexUnits] = {};
    const float* floatNormals = nullptr;
    const int16_t* shortNormals = nullptr;
    const float* rgbColours = nullptr;
    const float* rgbaColours = nullptr;
    const uint8_t* byteColours = nullptr;

private:
    // The pointers a render mask may clear, saved before and put back after.
    struct Saved {
        uint32_t ownership;
        uint32_t attributeFlags;
        uint32_t colourMaterialMode;
        KxOglTexUnit texUnits[kTexUnits];
        const float* floatNormals;
        const int16_t* shortNormals;
        const float* rgbColours;
        const float* rgbaColours;
        const uint8_t* byteColours;
    };
    // Clears, without freeing, the arrays flags leaves out; the caller keeps saved to restore.
    void Mask(uint32_t flags, Saved* saved);
    void Restore(const Saved& saved);
    void Release(const void* block, uint32_t bit);

    Saved m_saved = {};
    bool m_bound = false;
    bool m_fromBuffer = false;
};

// Everything that can be drawn. A geometry knows its arrays and one emission routine; rendering,
// measuring, picking and array extraction run that routine into a sink.
class KX_API KxOglGeometry : public KxOglNode {
public:
    // Component "KxOglGeometry": the attribute sets' components, the compiled forms of geometry,
    // then the geometry types.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    KxOglGeometry() = default;
    ~KxOglGeometry() override;  // drops the geometry's compiled form

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglGeometry); }

    // A vertex-array form of the geometry and its detail level; null in the base.
    virtual KxOglVertexArray* GetVertexArray(KxOglVertexArrayGenerator* generator, int32_t* level);
    virtual int32_t HasSnapFeatures() { return 0; }
    virtual void EmitSnapFeatures(uint32_t kinds, KxOglSimplePrimitives* sink);
    // Sets matrix (may be null) to the geometry's own orientation: the identity in the base.
    virtual void GetMatrix(KxLMatrix3f* matrix);
    // Drops generated data; nothing in the base.
    virtual void ReleaseCaches() {}
    virtual uint32_t GetAttributeFlags() = 0;
    virtual void EmitPrimitives(KxOglSimplePrimitives* sink) = 0;
    // Minimum xyz, maximum xyz; empty as (1, 1, 1), (0, 0, 0).
    virtual void GetBoundingBox(float box[6]);
    virtual uint32_t GetPrimitiveCount();
    virtual void Render(KxOglContext* context);
    virtual void RenderOnDevice(KxOglOGSDevice* device);
    // The base only reports the shape as drawn; triangle geometry rasterises itself.
    virtual void DrawOccluder(KxOglSoftwareDepthBuffer* buffer);
    virtual void PickFrustum(KxOglPickFrustumContext* context);
    virtual void PickSweep(KxLPickSweep* sweep);
    virtual uint32_t GetPrimitiveBits();
    virtual void InitArray(KxOglVertexData* data, uint32_t flags);
    // Draws arrays the caller prepared (and, with client arrays, bound and locked).
    virtual void RenderArray(KxOglContext* context, KxOglVertexData* data);
    virtual bool CanMergeWith(KxOglGeometry* other);
    virtual void MergeFrom(KxOglGeometry* other, const float offset[3]);
    // 1 for geometry whose tessellation follows the view (parametric primitives, billboards).
    virtual int32_t IsViewDependent() { return 0; }
    // The 2D-drawing shapes, for which the device traversal honours kIgnoreVertexColours.
    virtual bool IsDrawingShape() { return false; }
    // Equal geometries may be merged into one shared instance.
    virtual bool IsShareable() { return true; }
    // 1 pages out normally; 0 reports success without writing or dropping; 2 refuses.
    virtual int32_t GetPageMode() { return 1; }
    virtual int32_t ReservedQueryA() { return 0; }
    virtual int32_t ReservedQueryB() { return 0; }
    // Whether the geometry accepts the device data the scene's load queue prepared for it.
    virtual bool CanTakeDeviceData(KxOglNode* node);
    virtual void TakeDeviceData(KxOglNode* node);
    virtual void ReservedHook() {}
    // A replacement for geometry read in an older form, or null.
    virtual KxOglGeometry* Upgrade(KxOglUpgradeContext* context);
    // Device data for draw requests: whether it is prepared (the base needs none), start preparing
    // it, cancel a preparation that is pending; the last two do nothing in the base.
    virtual bool IsRequestReady(KxOglDrawRequest* request);
    virtual void PrepareRequest(KxOglDrawRequest* request);
    virtual void CancelRequest(KxOglDrawRequest* request);

    // The geometry's entry in the table of compiled forms (KxOglCompiledGeometry), 0 for none. It
    // sits in the base's padding, so geometry is no larger for it.
    uint32_t listSlot = 0;

    static int32_t s_type;

protected:
    // For classes whose drawn data changes: the form compiled from the old data goes.
    void DropDisplayList();
};

// The common geometry: four shared attribute sets, each a counted reference or null. The strip,
// line and point sets derive from it and give the emission.
class KX_API KxOglVertexArray : public KxOglGeometry {
public:
    static int32_t GetClassType() { return s_type; }

    KxOglVertexArray() = default;
    ~KxOglVertexArray() override;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglVertexArray); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOglVertexArray* GetVertexArray(KxOglVertexArrayGenerator* generator, int32_t* level) override;
    uint32_t GetAttributeFlags() override;
    void GetBoundingBox(float box[6]) override;
    void Render(KxOglContext* context) override;
    void InitArray(KxOglVertexData* data, uint32_t flags) override;
    bool CanMergeWith(KxOglGeometry* other) override;
    void MergeFrom(KxOglGeometry* other, const float offset[3]) override;
    // Drops all four references.
    virtual void ReleaseSets();

    // Each replaces the counted reference, releasing the previous set.
    void SetCoordSet(KxOglCoordSet* set);
    void SetTexCoordSet(KxOglTexCoordSet* set);
    void SetNormalSet(KxOglNormalSet* set);
    void SetColorSet(KxOglColorSet* set);
    KxOglCoordSet* GetCoordSet() const { return m_coords; }
    KxOglTexCoordSet* GetTexCoordSet() const { return m_texCoords; }
    KxOglNormalSet* GetNormalSet() const { return m_normals; }
    KxOglColorSet* GetColorSet() const { return m_colours; }

    // Every coordinate component finite, or no coordinate set.
    bool IsFinite() const;
    // Checks strip lengths, indices and set sizes against each other, in elements, and cuts the
    // sets to the vertices used. False (nothing cut) rejects the object; the reader sets status 16.
    // Either array may be null or empty; both hold unsigned 16-bit values.
    bool Validate(const KxOglArray* stripLengths, const KxOglArray* indices);
    const float* GetPositions() const;
    int32_t GetPositionCount() const;
    const float* GetTexCoords() const;  // null unless two floats per vertex
    void BindColoursToDevice(KxOglOGSDevice* device) const;
    void BindNormalsToDevice(KxOglOGSDevice* device) const;

    static int32_t s_type;

private:
    KxOglCoordSet* m_coords = nullptr;
    KxOglTexCoordSet* m_texCoords = nullptr;
    KxOglNormalSet* m_normals = nullptr;
    KxOglColorSet* m_colours = nullptr;
};

// Geometry that is costly to emit and keeps a generated vertex array: made on the first request
// through the caller's generator, dropped by ReleaseCaches.
class KX_API KxOglCachedVertexArray : public KxOglGeometry {
public:
    static int32_t GetClassType() { return s_type; }

    KxOglCachedVertexArray() = default;
    ~KxOglCachedVertexArray() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOglCachedVertexArray); }
    KxOglVertexArray* GetVertexArray(KxOglVertexArrayGenerator* generator, int32_t* level) override;
    void ReleaseCaches() override;

    static int32_t s_type;

protected:
    KxOglVertexArray* m_cached = nullptr;  // counted
};
