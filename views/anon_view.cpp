#include "views/anon_view.h"

#include <utility>

#include "storage/object_stream.h"
#include "viewer/nav_base.h"

void KxOpAnonView::Assign(const KxOpAnonView& other) {
    if (&other == this) return;
    m_viewPoint = other.m_viewPoint;
    m_clipPlanes.Assign(other.m_clipPlanes);
}

bool KxOpAnonView::Equals(const KxOpAnonView& other) const {
    return m_viewPoint.IsEqual(other.m_viewPoint, KxNvViewPoint::eAllParts) &&
           m_clipPlanes.Equals(other.m_clipPlanes);
}

void KxOpAnonView::Swap(KxOpAnonView& other) {
    std::swap(m_viewPoint, other.m_viewPoint);
    std::swap(m_clipPlanes, other.m_clipPlanes);
}

void KxOpAnonView::CompleteViewPoint() {
    const KxNvNavBase navigator;
    navigator.CompleteViewPoint(&m_viewPoint);
    m_viewPoint.mask &= ~uint32_t(KxNvViewPoint::eViewer);
}

void KxOpAnonView::Write(KxUWriteStream& stream) const {
    m_viewPoint.WriteVersioned(stream);
    m_clipPlanes.Write(&stream);
}

void KxOpAnonView::Read(KxUReadStream& stream) {
    m_viewPoint.ReadVersioned(stream);
    m_clipPlanes.Read(&stream);
}

void KxOpAnonView::ApplyTransform(const KxLTransform3f& transform) {
    m_viewPoint.Transform(transform);
    m_clipPlanes.ApplyTransform(transform);
}

void KxOpAnonView::Serialise(KxUXMLStream& archive) {
    m_viewPoint.Serialise(&archive);
    m_clipPlanes.Serialise(&archive);
}
