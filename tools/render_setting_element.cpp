// The render-setting element: its class and its record of six integers.
#include "tools/render_setting_element.h"

#include <algorithm>

#include "kernel/element_context.h"
#include "storage/object_stream.h"

// Keeps six integers as a bare run of 32-bit values with nothing before them, so Write and Read
// must go through the array in the same order.
void KxOpRenderSettingElement::Register() {
    Init();
    KxOpElementClass::SetVersions(GetClass(), eMinVersion, eMaxVersion);
}

void KxOpRenderSettingElement::Unregister() {
    Term();
}

void KxOpRenderSettingElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpRenderSettingElement&>(other);
    std::copy(std::begin(source.settings), std::end(source.settings), settings);
}

void KxOpRenderSettingElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    for (const int32_t& setting : settings) stream->WriteInt32(&setting);
}

void KxOpRenderSettingElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    // The values gather here because the error flag is tested only after all six reads; if the
    // fourth fails, the three already read are dropped with the rest.
    int32_t read[eSettings];
    for (int32_t& setting : read) stream->ReadInt32(setting);
    if (!stream->error) std::copy(std::begin(read), std::end(read), settings);
}
