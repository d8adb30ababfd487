/*
 * Merges, saves and reloads the one value a cut adds to a saved item, its delay, after the base
 * item has handled its own part.
 */
#include "views/cut_view.h"

#include <algorithm>

#include "storage/object_stream.h"
#include "storage/xml_stream.h"

void KxOpCutView::MergeFrom(KxOpSavedItem& other) {
    KxOpSavedItem::MergeFrom(other);
    if (const auto* cut = dynamic_cast<const KxOpCutView*>(&other)) delay = std::max(delay, cut->delay);
}

void KxOpCutView::WriteBinary(KxUWriteStream& stream) const {
    KxOpSavedItem::WriteBinary(stream);
    stream.WriteReal(delay);
}

void KxOpCutView::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    delay = stream.ReadReal();
}

void KxOpCutView::SerialiseContent(KxUXMLStream& archive) {
    KxOpSavedItem::SerialiseContent(archive);
    // When BeginElement answers false the delay keeps its present value, which is 1.0 in a new
    // cut.
    if (!archive.BeginElement(u"delay", true)) return;
    archive.RealContent(&delay);
    archive.EndElement(u"delay");
}
