#include "views/view_value_element.h"

#include "kernel/element_context.h"
#include "storage/object_stream.h"

void KxOpViewValueElement::CopyFrom(const KxOpElement& other) {
    m_value.Assign(static_cast<const KxOpViewValueElement&>(other).m_value);
}
