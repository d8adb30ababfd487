/*
 * Treats a viewpoint and a clip-plane set as one value to copy, compare, move and store. The work
 * is handed to the two parts in turn, except for completion, which concerns the viewpoint alone.
 * Write and Read put nothing between the parts, so both must keep the same order and stream
 * version. The XML form tolerates an absent element on reading.
 */
#include "views/anon_view.h"

#include <string>
#include <string_view>
#include <utility>

#include "storage/object_stream.h"
#include "storage/xml_stream.h"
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

namespace {

// Reading an element that may be absent: its absence, reported by the element's own reader as a
// missing element, is no error of the archive; what the reader found inside it stays one.
template <typename Read>
void ReadOptional(KxUXMLStream& archive, const char16_t* name, Read read) {
    // Noted before the reader runs: an error that was already there, or one met while writing,
    // must not be wiped below.
    const bool clean = archive.IsWriting() == 0 && archive.GetErrorCode() == 0;
    read();
    if (!clean || archive.GetErrorCode() != 2) return;
    std::u16string missing = u"Missing element \"";
    missing += name;
    missing += u"\"";
    const char16_t* text = archive.GetErrorText().GetData();
    // The code alone could also come from an element missing further inside, so the message must
    // name this very element before the error is cleared.
    if (text && std::u16string_view(text).substr(0, missing.size()) == missing) archive.SetError(0, nullptr);
}

}  // namespace

void KxOpAnonView::Serialise(KxUXMLStream& archive) {
    ReadOptional(archive, u"viewpoint", [&] { m_viewPoint.Serialise(&archive); });
    ReadOptional(archive, u"clipplaneset", [&] { m_clipPlanes.Serialise(&archive); });
}
