#pragma once
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"

class KxLTransform3f;
class KxOaCoreShape;
class KxOaInstanceLink;
class KxOaPath;
class KxOglAppearance;
class KxOglContext;
class KxOglGeometry;
class KxOglGeomRef;
class KxOglRenderState;

// A size given in metres and the same size in the model's units, single precision.
struct KxOaModelUnitSize {
    float metres;
    float modelUnits;
};

// The public face of one placement of geometry: other subsystems (appearance overrides, moving
// objects, geometry tools) reach core shapes only through these operations. It holds nothing;
// every operation acts on the core shape it is the base of.
//
// Component "KxOaFragment" (the culling hierarchy); component "KxOaExplicit" (names).
class KX_API KxOaFragment {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static void InitialiseExplicit();
    static void TerminateExplicit();
    static int32_t IsExplicitInitialised();

    bool GetLevelTransform(int32_t from, int32_t to, KxLTransform3f* out);
    bool GetTransform(KxLTransform3f* out);  // the identity first, then the shape's
    void UpdateTransform(const KxLTransform3f* delta);
    void SetWorldTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic);
    void SetPlacementTransform(const KxLTransform3f* transform, bool mirrored, bool dynamic);
    void RevertTransform();
    void CommitOverrides();
    void MakeDynamic();
    void MakeStatic();
    bool IsDynamic() const;  // the run transform is the dynamic form

    KxOglAppearance* GetAppearance() const;
    void SetAppearance(KxOglAppearance* appearance);
    void SetOverrideAppearance(KxOglAppearance* appearance);
    void RestoreAppearance();
    bool IsBound() const;                         // an override is in place
    KxOglAppearance* GetModelAppearance() const;  // the model's own while bound, else null
    uint32_t GetOverrideIndex() const;
    void SetOverrideIndex(uint32_t index);  // 10 bits
    void SetStyled(bool on);

    // The loaded geometry, paged in on first use; null when none can be had.
    KxOglGeometry* GetGeometry();
    void GetGeometryBounds(KxLBox3f* out) const;  // local coordinates; empty without a reference
    double GetWeight() const;
    KxOglGeometry* ReplaceGeometry(KxOglGeometry* geometry);
    // Of the shape's reference, or of the one given.
    uint32_t EnsureChecksum(KxOglGeomRef* reference = nullptr);

    // Face culling from the closed flag, and the clip planes in use on unless the shape ignores clipping.
    void ApplyCullAndClip(KxOglContext* context) const;
    void ApplyCullAndClipToState(KxOglRenderState* state) const;
    // The model-unit size from the metre size by the nearest partition's linear unit; nothing when
    // the metre size is 0 or no partition lies above the shape.
    void ScaleToModelUnits(KxOaModelUnitSize* target) const;
    // The occurrence a path names from a partition down to a geometry node; null otherwise.
    static KxOaInstanceLink* FindByPath(const KxOaPath& path);

private:
    KxOaCoreShape* Shape();
    const KxOaCoreShape* Shape() const;
};
