/*
 * Keeps a document's sub-object identifiers as a list with a lookup of the same numbers beside it,
 * and saves and restores them. The methods here that change the list change the lookup too. Only
 * the list and m_value are written, so Read rebuilds the lookup from what arrived.
 */
#include "selection/sub_object_selection_element.h"

#include <algorithm>

#include "kernel/element_context.h"
#include "kernel/state.h"
#include "storage/object_stream.h"

namespace {

// Identifiers read per step: memory follows the data, not the count it claims.
constexpr int32_t kReadStep = 100000;

}  // namespace

KxOpSubObjectSelectionElement* KxOpSubObjectSelectionElement::Find(KxOpState* document) {
    KxOpElementClass* record = GetClass();
    if (!document || !record) return nullptr;
    return dynamic_cast<KxOpSubObjectSelectionElement*>(document->GetElement(record->index));
}

void KxOpSubObjectSelectionElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpSubObjectSelectionElement&>(other);
    m_identifiers.Resize(source.m_identifiers.GetLength());
    std::copy(source.m_identifiers.Begin(), source.m_identifiers.End(), m_identifiers.Begin());
    m_lookup.Assign(source.m_lookup);
    m_value = source.m_value;
}

void KxOpSubObjectSelectionElement::Add(uint32_t identifier) {
    // The list is not checked for repeats: an identifier added twice is stored and written twice.
    m_identifiers.PushBack(int32_t(identifier));
    m_lookup.SlotOfInt(identifier);
}

void KxOpSubObjectSelectionElement::Clear() {
    // m_value is left as it was.
    m_identifiers.Resize(0);
    m_lookup.Clear();
}

void KxOpSubObjectSelectionElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    const int32_t count = m_identifiers.GetLength();
    stream->WriteInt32Value(count);
    if (count) stream->WriteInt32Array(m_identifiers.Begin(), count);
    stream->WriteUInt32(m_value);
}

void KxOpSubObjectSelectionElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    Clear();
    const int32_t count = stream->ReadCount();
    // A typed or text array carries its tag once, so it is read in one piece.
    const int32_t stepLimit = stream->typed || stream->text ? count : kReadStep;
    int32_t done = 0;
    while (done < count && !stream->error) {
        // The list grows only as data arrives: an untyped binary count of 250000 is read as
        // 100000, 100000 and 50000.
        const int32_t step = std::min(stepLimit, count - done);
        m_identifiers.Resize(done + step);
        stream->ReadInt32Array(m_identifiers.Begin() + done, step);
        // A failed step is not counted, so the final Resize cuts it off.
        if (!stream->error) done += step;
    }
    // A step the data ended in holds no identifiers, only zeros.
    m_identifiers.Resize(done);
    for (const int32_t* id = m_identifiers.Begin(); id != m_identifiers.End(); ++id)
        m_lookup.SlotOfInt(uint32_t(*id));
    // After an error the complete steps stay, and m_value keeps its former content.
    if (stream->error) return;
    m_value = stream->ReadUInt32();
}
