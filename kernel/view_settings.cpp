#include "kernel/view_settings.h"

#include "kernel/element_context.h"
#include "storage/object_stream.h"

namespace {

KxOpAnonView* g_defaultCurrentView = nullptr;

}  // namespace

void KxOpCurrentViewElement::Init() {
    if (IsInitialised() == 0) {
        g_defaultCurrentView = new KxOpAnonView;
        g_defaultCurrentView->CompleteViewPoint();
    }
    KxOpRecordedElement::Init();
}

void KxOpCurrentViewElement::Term() {
    KxOpRecordedElement::Term();
    if (IsInitialised() != 0) return;
    delete g_defaultCurrentView;
    g_defaultCurrentView = nullptr;
}

const KxOpAnonView* KxOpCurrentViewElement::GetDefaultView() {
    return g_defaultCurrentView;
}

void KxOpCullingElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpCullingElement&>(other);
    threshold = source.threshold;
    nearMode = source.nearMode;
    nearDistance = source.nearDistance;
    farMode = source.farMode;
    farDistance = source.farDistance;
    cullingMode = source.cullingMode;
}

void KxOpCullingElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    stream->WriteReal(threshold);
    if (stream->schemaVersion >= eModesVersion) {
        stream->WriteKind11Word(uint32_t(nearMode));
        stream->WriteReal(nearDistance);
        stream->WriteKind11Word(uint32_t(farMode));
        stream->WriteReal(farDistance);
    } else {
        stream->WriteReal(nearMode != 0 ? nearDistance : 0.0);
        stream->WriteReal(farMode != 0 ? farDistance : 0.0);
    }
    if (stream->schemaVersion >= eCullingModeVersion) stream->WriteKind11Word(uint32_t(cullingMode));
}

void KxOpCullingElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    threshold = stream->ReadReal();
    if (stream->schemaVersion >= eModesVersion) {
        nearMode = int32_t(stream->ReadKind11Word());
        nearDistance = stream->ReadReal();
        farMode = int32_t(stream->ReadKind11Word());
        farDistance = stream->ReadReal();
    } else {
        nearDistance = stream->ReadReal();
        farDistance = stream->ReadReal();
        nearMode = nearDistance != 0.0 ? 1 : 0;
        farMode = farDistance != 0.0 ? 1 : 0;
    }
    cullingMode = stream->schemaVersion >= eCullingModeVersion ? int32_t(stream->ReadKind11Word()) : 1;
}

void KxOpHeadlightElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpHeadlightElement&>(other);
    ambient = source.ambient;
    intensity = source.intensity;
}

void KxOpHeadlightElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteReal(ambient);
    context.GetStream()->WriteReal(intensity);
}

void KxOpHeadlightElement::Read(KxOpElementReadContext& context, int32_t) {
    ambient = context.GetStream()->ReadReal();
    intensity = context.GetStream()->ReadReal();
}

void KxOpSpeedElement::CopyFrom(const KxOpElement& other) {
    value = static_cast<const KxOpSpeedElement&>(other).value;
}

void KxOpSpeedElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteReal(value);
}

void KxOpSpeedElement::Read(KxOpElementReadContext& context, int32_t) {
    value = context.GetStream()->ReadReal();
}

void KxOpCurrentAnimationElement::CopyFrom(const KxOpElement& other) {
    m_animation.Assign(static_cast<const KxOpCurrentAnimationElement&>(other).m_animation);
}
