// The tone-mapping element: its class and its record.
#include "tools/tone_mapping_element.h"

#include "kernel/element_context.h"
#include "storage/object_stream.h"

// Wraps one settings record as a document element and leaves the byte layout to that record's own
// Write and Read.
void KxOpToneMappingElement::Register() {
    Init();
    KxOpElementClass::SetVersions(GetClass(), eMinVersion, eMaxVersion);
}

void KxOpToneMappingElement::Unregister() {
    Term();
}

void KxOpToneMappingElement::CopyFrom(const KxOpElement& other) {
    settings.Assign(static_cast<const KxOpToneMappingElement&>(other).settings);
}

void KxOpToneMappingElement::Write(KxOpElementWriteContext& context, int32_t) {
    settings.Write(context.GetStream());
}

void KxOpToneMappingElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    // A separate record takes the bytes, because the stream's error is known only once the read is
    // over; settings changes only on success.
    KxOpToneMappingSettings read;
    read.Read(stream);
    if (!stream->error) settings.Assign(read);
}
