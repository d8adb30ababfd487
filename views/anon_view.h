#pragma once
#include "runtime/api.h"
#include "runtime/weak_ref.h"
#include "scene/clip_plane.h"
#include "viewer/viewpoint.h"

class KxLTransform3f;
class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// A viewpoint value: a viewpoint with its part mask and a clip-plane set. A plain value, copied,
// assigned and destroyed with its holder.
class KX_API KxOpAnonView : public KxUWeakReferenceTarget {
public:
    KxOpAnonView() = default;
    KxOpAnonView(const KxOpAnonView& other) = default;
    KxOpAnonView& operator=(const KxOpAnonView&) = delete;
    virtual ~KxOpAnonView() = default;
    // The viewpoint's element "viewpoint", then the clip planes' "clipplaneset"; either direction.
    // Elements missing from a read archive leave their parts as they were.
    virtual void Serialise(KxUXMLStream& archive);

    KxOpAnonView* Clone() const { return new KxOpAnonView(*this); }
    // The viewpoint afterwards holds exactly the parts other's holds; nothing for itself.
    void Assign(const KxOpAnonView& other);
    // Viewpoints equal over all parts and equal clip-plane sets.
    bool Equals(const KxOpAnonView& other) const;
    void Swap(KxOpAnonView& other);
    // The viewpoint and the clip planes moved by the transform.
    void ApplyTransform(const KxLTransform3f& transform);
    // A navigator's defaults fill the parts the viewpoint lacks; the viewer part is then dropped.
    void CompleteViewPoint();
    // The stream record: the viewpoint's versioned form, then the clip-plane set's, both at the
    // stream's format version.
    void Write(KxUWriteStream& stream) const;
    void Read(KxUReadStream& stream);

    KxNvViewPoint& GetViewPoint() { return m_viewPoint; }
    const KxNvViewPoint& GetViewPoint() const { return m_viewPoint; }
    KxOaClipPlaneSet& GetClipPlanes() { return m_clipPlanes; }
    const KxOaClipPlaneSet& GetClipPlanes() const { return m_clipPlanes; }

private:
    KxNvViewPoint m_viewPoint;
    KxOaClipPlaneSet m_clipPlanes;
};
