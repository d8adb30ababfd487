/*
 * Passes copying, streaming and model transforms on to the one viewpoint value the element holds.
 * A context without a stream leaves both sides as they are.
 */
#include "views/view_value_element.h"

#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "storage/object_stream.h"

// The cast is unchecked, so other must be a view value element.
void KxOpViewValueElement::CopyFrom(const KxOpElement& other) {
    m_value.Assign(static_cast<const KxOpViewValueElement&>(other).m_value);
}

void KxOpViewValueElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (KxUWriteStream* stream = context.GetStream()) m_value.Write(*stream);
}

void KxOpViewValueElement::Read(KxOpElementReadContext& context, int32_t) {
    if (KxUReadStream* stream = context.GetStream()) m_value.Read(*stream);
}

void KxOpViewValueElement::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind == KxOpModelAction::eTransform) m_value.ApplyTransform(action.transform);
}
