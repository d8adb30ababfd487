#pragma once
#include <cstdint>

#include "tools/gizmo_frame.h"

// Turns one drag on a gizmo part into the transform from the press to the current pointer. The
// gizmo fills the context before BeginDrag and rebuilds its pick frustum before every Drag.
class KX_API KxOpDragHandler {
public:
    KxOpDragHandler() = default;
    KxOpDragHandler(const KxOpDragHandler&) = delete;
    KxOpDragHandler& operator=(const KxOpDragHandler&) = delete;
    virtual ~KxOpDragHandler() = default;

    // The drag mode (KxOpGizmoDragContext::Mode).
    virtual int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) = 0;
    virtual void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
                      KxLTransform3f* out) = 0;
    virtual void EndDrag() {}
    virtual void SetSnapping(bool on) { (void)on; }
};

// A handler of one kind of move, returning the mode it was built with.
class KX_API KxOpSingleTypeDragHandler : public KxOpDragHandler {
public:
    explicit KxOpSingleTypeDragHandler(int32_t mode) : m_mode(mode) {}
    int32_t GetMode() const { return m_mode; }

protected:
    int32_t m_mode;
};

// Along one axis of the frame: the ray's nearest point on the axis line. A ray parallel to the
// line keeps the previous result; one at the press leaves the whole drag at the identity.
class KX_API KxOpLineTranslateDragHandler : public KxOpSingleTypeDragHandler {
public:
    KxOpLineTranslateDragHandler(int32_t axis, int32_t mode)
        : KxOpSingleTypeDragHandler(mode), m_axis(axis) {}
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    int32_t GetAxis() const { return m_axis; }

private:
    int32_t m_axis;
    KxLLine3f m_line = {};
    KxLVec3f m_start = {};
    bool m_hasStart = false;
    KxLTransform3f m_result;
};

// In the plane of two frame axes: where the ray meets it. Misses as for the line handler.
class KX_API KxOpPlaneTranslateDragHandler : public KxOpSingleTypeDragHandler {
public:
    KxOpPlaneTranslateDragHandler(int32_t a, int32_t b, int32_t mode)
        : KxOpSingleTypeDragHandler(mode), m_a(a), m_b(b) {}
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    int32_t GetAxisA() const { return m_a; }
    int32_t GetAxisB() const { return m_b; }

private:
    int32_t m_a;
    int32_t m_b;
    KxLPlane3f m_plane = {};
    KxLVec3f m_start = {};
    bool m_hasStart = false;
    KxLTransform3f m_result;
};

// A turn about the normal of the plane of two frame axes through the world origin, by the angle
// between the press's and the pointer's offsets in that plane, optionally snapped to multiples
// of a step. An offset too short to have a direction, or a ray along the plane, keeps the
// previous result.
class KX_API KxOpPlaneRotateDragHandler : public KxOpSingleTypeDragHandler {
public:
    KxOpPlaneRotateDragHandler(int32_t a, int32_t b, int32_t mode)
        : KxOpSingleTypeDragHandler(mode), m_a(a), m_b(b) {}
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    // On: step and tolerance from "interface.snapping.rotation"; off: both 0.
    void SetSnapping(bool on) override;

    // The angle snapped to the nearer multiple of step within tolerance, the lower tried first;
    // unchanged when the step is not above 0.
    static double SnapAngle(double angle, double step, double tolerance);
    double GetSnapStep() const { return m_snapStep; }
    double GetSnapTolerance() const { return m_snapTolerance; }
    int32_t GetAxisA() const { return m_a; }
    int32_t GetAxisB() const { return m_b; }

private:
    int32_t m_a;
    int32_t m_b;
    KxLPlane3f m_plane = {};
    KxLVec3f m_startVector = {};
    bool m_hasStart = false;
    double m_snapStep = 0.0;
    double m_snapTolerance = 0.0;
    KxLTransform3f m_result;
};

// Onto the scene point picked under the pointer with the snapping options; over empty space, or
// over an item the target refuses, the last result stays.
class KX_API KxOpSnapTranslateDragHandler : public KxOpSingleTypeDragHandler {
public:
    explicit KxOpSnapTranslateDragHandler(int32_t mode) : KxOpSingleTypeDragHandler(mode) {}
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    // 0x6000 and the bits of the five snapping options that are on.
    static uint32_t SnapMaskFromOptions();
    uint32_t GetSnapMask() const { return m_snapMask; }
    const KxLTransform3f& GetResult() const { return m_result; }

private:
    KxLTransform3f m_result;
    uint32_t m_snapMask = 0;
};

// Scales by 2 per 100 pixels of (dx + dy) along the gizmo's own axes about its origin.
class KX_API KxOpWindowScaleDragHandler : public KxOpSingleTypeDragHandler {
public:
    explicit KxOpWindowScaleDragHandler(int32_t mode) : KxOpSingleTypeDragHandler(mode) {}
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    // The diagonal scale of this form by the factor.
    virtual void MakeScale(double factor, KxLTransform3f* out) = 0;
    // 2^(d / 100), d clamped so that the factor stays finite and above 0.
    static double FactorOf(double pixels);

private:
    KxLVec2f m_start = {0.0, 0.0};
};

class KX_API KxOpWindowAxisScaleDragHandler : public KxOpWindowScaleDragHandler {
public:
    KxOpWindowAxisScaleDragHandler(int32_t axis, int32_t mode)
        : KxOpWindowScaleDragHandler(mode), m_axis(axis) {}
    void MakeScale(double factor, KxLTransform3f* out) override;

private:
    int32_t m_axis;
};

class KX_API KxOpWindowPlaneScaleDragHandler : public KxOpWindowScaleDragHandler {
public:
    KxOpWindowPlaneScaleDragHandler(int32_t a, int32_t b, int32_t mode)
        : KxOpWindowScaleDragHandler(mode), m_a(a), m_b(b) {}
    void MakeScale(double factor, KxLTransform3f* out) override;

private:
    int32_t m_a;
    int32_t m_b;
};

class KX_API KxOpWindowUniformScaleDragHandler : public KxOpWindowScaleDragHandler {
public:
    explicit KxOpWindowUniformScaleDragHandler(int32_t mode) : KxOpWindowScaleDragHandler(mode) {}
    void MakeScale(double factor, KxLTransform3f* out) override;
};

// Two handlers, owned: the second runs for a drag pressed with Control (flag 4), the first
// otherwise, for the whole drag.
class KX_API KxOpMultiDragHandler : public KxOpDragHandler {
public:
    KxOpMultiDragHandler(KxOpDragHandler* first, KxOpDragHandler* second)
        : m_first(first), m_second(second) {}
    ~KxOpMultiDragHandler() override;
    int32_t BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point, uint32_t flags) override;
    void Drag(KxOpGizmoDragContext& context, const KxLVec2f& point, const KxLTransform3f& placement,
              KxLTransform3f* out) override;
    void EndDrag() override;
    void SetSnapping(bool on) override;

    KxOpDragHandler* GetFirst() const { return m_first; }
    KxOpDragHandler* GetSecond() const { return m_second; }
    KxOpDragHandler* GetActive() const { return m_active; }

private:
    KxOpDragHandler* m_first;
    KxOpDragHandler* m_second;
    KxOpDragHandler* m_active = nullptr;
};
