#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"
#include "views/anon_view.h"

class KxLTransform3f;
class KxOaInstanceLink;
class KxOpRedlineList;
struct KxLVec3f;
struct KxOpOverrideHandle;

// What animations may change in a document, supplied by the host: the current view, the view's
// element records and redlines, and the temporary transforms, colours, transparencies and
// visibility of objects. Every engine update clears the temporary state and the animations set it
// again, so an implementation keeps nothing between updates but what it is told.
class KX_API KxOpModelInterface {
public:
    using Links = KxUPtrVector<KxOaInstanceLink>;

    virtual ~KxOpModelInterface() = default;

    virtual void BeginUpdate(double time) = 0;
    virtual KxOpAnonView GetCurrentView() = 0;  // a copy of the viewpoint and clip planes
    virtual void SetCurrentView(const KxOpAnonView& view) = 0;
    virtual void ApplyElementRecords(const KxUPtrVector<KxOpOverrideHandle>& records) = 0;
    virtual void ShowRedlines(const KxOpRedlineList& redlines) = 0;
    // The temporary transform of the first selected object; the identity without one.
    virtual void GetTransform(const Links& selection, KxLTransform3f* transform) = 0;
    // Every path's temporary transform is followed by transform.
    virtual void ApplyTransform(const Links& paths, bool interpolate, const KxLTransform3f& transform) = 0;
    virtual void ResetTransforms() = 0;
    virtual bool GetColour(const Links& selection, KxLVec3f* colour) = 0;  // false without one
    virtual void SetColour(const Links& paths, const KxLVec3f& colour) = 0;
    virtual void ResetColours() = 0;
    virtual bool GetTransparency(const Links& selection, double* value) = 0;  // false without one
    virtual void SetTransparency(const Links& paths, double value) = 0;
    virtual void ResetTransparencies() = 0;
    virtual void ResetAppearances() = 0;
    virtual void SetHidden(const Links& paths, bool hidden) = 0;
    virtual void EndUpdate() = 0;
    // Something plays from now on (the host starts its frame timer), or nothing plays any more.
    virtual void StartPlayback() = 0;
    virtual void StopPlayback() = 0;
};
