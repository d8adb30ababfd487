#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "tools/zone_footprint.h"

class KxOaViewer;
class KxOpZone;
class KxOpZoneCuboid;
struct KxLPickFrustum;

// What reshapes a zone through its footprint.
class KX_API KxOpZoneEditor {
public:
    virtual ~KxOpZoneEditor() = default;
    virtual bool BeginEdit() = 0;
    virtual bool Reset() = 0;
    virtual void DragTo(const KxLVec3f& point) = 0;
    virtual void SetTop(double height) = 0;
    virtual void SetBottom(double height) = 0;
    virtual bool HitHandle(const KxLPickFrustum& frustum, KxLVec3f* point) = 0;
    virtual void DrawHandles(KxOaViewer* viewer) = 0;
    virtual void DrawOutline(KxOaViewer* viewer) = 0;
    virtual KxOpZone* Commit() = 0;
    virtual KxOpZone* GetZone() const = 0;
    virtual double GetTop() const = 0;
    virtual double GetBottom() const = 0;
};

// Reshapes a box zone (not owned) through the four corners of its top face: a corner drag keeps
// the opposite corner and right angles, an edge drag moves the edge parallel through the cursor,
// a face drag moves the whole footprint; the heights change apart. Nothing reaches the zone
// until Commit makes the new one. A drag that would collapse the footprint changes nothing.
class KX_API KxOpZoneCuboidEditor : public KxOpZoneEditor {
public:
    enum : int32_t { eNone = 0, eCorner = 1, eEdge = 2, eMove = 3, eTop = 4, eBottom = 5 };

    // Holds the zone with the given footprint (or the zone's own); false and no zone unless the
    // footprint has four corners.
    bool SetZone(KxOpZoneCuboid* zone, const KxOpZoneFootprint* footprint = nullptr);
    bool SetZoneIfIdle(KxOpZoneCuboid* zone, const KxOpZoneFootprint* footprint = nullptr);

    bool BeginEdit() override;
    bool Reset() override;
    void DragTo(const KxLVec3f& point) override;
    void SetTop(double height) override;
    void SetBottom(double height) override;
    // The first face triangle hit decides: a snapped corner, else a snapped outer edge, else a
    // move; the hit point becomes the last point.
    bool HitHandle(const KxLPickFrustum& frustum, KxLVec3f* point) override;
    // In a screen pass of its own: ten-pixel squares at the corners, filled for the handles (all
    // of them in a move).
    void DrawHandles(KxOaViewer* viewer) override;
    void DrawOutline(KxOaViewer* viewer) override;  // the closed top face, in a 3D pass of its own
    // The zone of the changed footprint, the caller's; null when unchanged or degenerate (then the
    // footprint is the held zone's again).
    KxOpZone* Commit() override;
    KxOpZone* GetZone() const override;
    double GetTop() const override { return footprint.top; }
    double GetBottom() const override { return footprint.bottom; }

    uint8_t busy = 0;
    int32_t kind = eNone;
    KxOpZoneFootprint footprint;
    KxOpZoneCuboid* zone = nullptr;
    KxLVec3f lastPoint = {0, 0, 0};
    int32_t handles[2] = {-1, -1};
    uint8_t changed = 0;

private:
    void ClearEdit();
    bool DragCorner(const KxLVec3f& p);
    void DragEdge(const KxLVec3f& p);
    // A height that differs beyond the tolerance is stored and becomes the edit.
    void SetHeight(double* stored, double height, int32_t heightKind);
};
