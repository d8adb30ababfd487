#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "tools/gizmo_frame.h"

class KxOglGraphics;
class KxOpDragHandler;
class KxOpGizmo;

// One handle or outline of a gizmo, in part units of its frame. It owns its drag handler. Passive
// parts are only drawn: priority 0, never hit, never highlighted.
class KX_API KxOpGizmoPart {
public:
    KxOpGizmoPart(const KxLVec3f& colour, const char* name, bool passive);
    KxOpGizmoPart(const KxOpGizmoPart&) = delete;
    KxOpGizmoPart& operator=(const KxOpGizmoPart&) = delete;
    virtual ~KxOpGizmoPart();

    virtual int32_t ReservedQuery() { return 0; }
    virtual bool IsPassive() const { return passive != 0; }
    virtual void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                        bool highlighted) = 0;
    virtual void ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxLBox3f* box);
    // The hit's distance into *distance.
    virtual bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                         double* distance);
    virtual void SetPriority(int32_t priority) { (void)priority; }
    virtual int32_t GetPriority() const { return 0; }
    // The part colour with the alpha; the gizmo's highlight colour instead for a highlighted
    // active part.
    virtual void SetColour(KxOglGraphics* graphics, bool highlighted, double alpha);
    // Base form: ambient 0, diffuse the colour, no specular, shininess 0.
    virtual void SetMaterial(KxOglGraphics* graphics, bool highlighted, double alpha);

    // Deletes the handler it replaces.
    void SetDragHandler(KxOpDragHandler* handler);
    KxOpDragHandler* GetDragHandler() const { return m_handler; }
    const KxLVec3f& GetColour() const { return m_colour; }
    const char* GetName() const { return m_name.GetData(); }
    KxOpGizmo* GetOwner() const { return m_owner; }
    void SetOwner(KxOpGizmo* owner) { m_owner = owner; }

    uint8_t visible = 1;
    uint8_t passive;

protected:
    KxLVec3f ColourFor(bool highlighted) const;

private:
    KxOpGizmo* m_owner = nullptr;
    KxOpDragHandler* m_handler = nullptr;
    KxLVec3f m_colour;
    KxUString8 m_name;
};

// A part a drag can start on, ranked by priority when parts overlap.
class KX_API KxOpActiveGizmoPart : public KxOpGizmoPart {
public:
    KxOpActiveGizmoPart(const KxLVec3f& colour, const char* name, int32_t priority)
        : KxOpGizmoPart(colour, name, false), m_priority(priority) {}
    void SetPriority(int32_t priority) override { m_priority = priority; }
    int32_t GetPriority() const override { return m_priority; }
    // Ambient 0, diffuse the colour, specular 1, shininess 0.05.
    void SetMaterial(KxOglGraphics* graphics, bool highlighted, double alpha) override;

private:
    int32_t m_priority;
};

class KX_API KxOpPassiveGizmoPart : public KxOpGizmoPart {
public:
    KxOpPassiveGizmoPart(const KxLVec3f& colour, const char* name) : KxOpGizmoPart(colour, name, true) {}
};

// A ball at a position: priority 3, no handler of its own.
class KX_API KxOpActivePointGizmoPart : public KxOpActiveGizmoPart {
public:
    KxOpActivePointGizmoPart(const KxLVec3f& colour, const char* name, const KxLVec3f& position);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                 double* distance) override;

private:
    KxLVec3f m_position;
};

// An arrow along an axis: priority 2; with the flag, a line-translate handler of mode 3. Without
// a handler it is never hit.
class KX_API KxOpAxisGizmoPart : public KxOpActiveGizmoPart {
public:
    KxOpAxisGizmoPart(const KxLVec3f& colour, const char* name, int32_t axis, double length,
                      bool withHandler);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    void ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxLBox3f* box) override;
    bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                 double* distance) override;
    int32_t GetAxis() const { return m_axis; }

private:
    int32_t m_axis;
    double m_length;
};

// A square in the plane of two axes at the origin: priority 1, a plane-translate handler of mode 3.
class KX_API KxOpActiveSquareGizmoPart : public KxOpActiveGizmoPart {
public:
    KxOpActiveSquareGizmoPart(const KxLVec3f& colour, const char* name, int32_t a, int32_t b, double size);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                 double* distance) override;

private:
    int32_t m_a;
    int32_t m_b;
    double m_size;
};

// A right triangle in the plane of two axes: priority 1, a plane-scale handler of mode 2.
class KX_API KxOpActiveTriGizmoPart : public KxOpActiveGizmoPart {
public:
    KxOpActiveTriGizmoPart(const KxLVec3f& colour, const char* name, int32_t a, int32_t b, double size);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                 double* distance) override;

private:
    int32_t m_a;
    int32_t m_b;
    double m_size;
};

// A quarter disc from axis a to axis b: priority 1, no handler of its own, hit as a fan.
class KX_API KxOpActiveQuadrantGizmoPart : public KxOpActiveGizmoPart {
public:
    KxOpActiveQuadrantGizmoPart(const KxLVec3f& colour, const char* name, int32_t a, int32_t b,
                                double radius);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    bool HitTest(const KxOpGizmoFrame& frame, const KxLPickFrustum& frustum, KxLPickQuery* query,
                 double* distance) override;

private:
    int32_t m_a;
    int32_t m_b;
    double m_radius;
    int32_t m_segments = 10;
};

// A faint square centred on the origin, drawn only.
class KX_API KxOpCenteredSquareGizmoPart : public KxOpPassiveGizmoPart {
public:
    KxOpCenteredSquareGizmoPart(const KxLVec3f& colour, const char* name, int32_t a, int32_t b,
                                double halfSize);
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    void ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxLBox3f* box) override;

private:
    int32_t m_a;
    int32_t m_b;
    double m_halfSize;
};

// The viewer's clip box, drawn only while its clip-plane set is enabled in box mode.
class KX_API KxOpClipBoxGizmoPart : public KxOpPassiveGizmoPart {
public:
    KxOpClipBoxGizmoPart(const KxLVec3f& colour, const char* name) : KxOpPassiveGizmoPart(colour, name) {}
    void Render(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxOglGraphics* graphics,
                bool highlighted) override;
    void ExtendBounds(const KxOpGizmoFrame& frame, KxOaViewer* viewer, KxLBox3f* box) override;
};
