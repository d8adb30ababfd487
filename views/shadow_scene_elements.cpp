/*
 * Moves the current scene's axis vectors and light settings between its partition and a stream.
 * Writing takes the values straight from the scene, while reading gathers them in locals first and
 * stores them only once the stream reports no error. Both directions find the scene through the
 * context's document, which may be absent.
 */
#include "views/shadow_scene_elements.h"

#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "scene/partition.h"
#include "storage/object_stream.h"

namespace {

KxOaPartition* CurrentScene(const KxOpElementRWContext& context) {
    return context.document ? context.document->GetScene() : nullptr;
}

// The order of this array is the order in the stream, since Write and Read both go through it.
KxLVec3f* AxisVectors(KxOaPartition* scene, int32_t i) {
    KxLVec3f* axes[3] = {&scene->upDirection, &scene->referenceDirection, &scene->frontDirection};
    return axes[i];
}

}  // namespace

void KxOpShadOrientationElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxOaPartition* scene = CurrentScene(context);
    KxUWriteStream* stream = context.GetStream();
    for (int32_t i = 0; i < 3; ++i) {
        // Without a scene, zeros keep the record at nine reals, so whatever follows is still found
        // in its place.
        const KxLVec3f axis = scene ? *AxisVectors(scene, i) : KxLVec3f{0, 0, 0};
        stream->WriteRealArray(&axis.x, 3);
    }
}

void KxOpShadOrientationElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    KxLVec3f axes[3] = {};
    for (int32_t i = 0; i < 3 && !stream->error; ++i) stream->ReadRealArray(&axes[i].x, 3);
    KxOaPartition* scene = CurrentScene(context);
    if (stream->error || !scene) return;
    for (int32_t i = 0; i < 3; ++i) *AxisVectors(scene, i) = axes[i];
}

void KxOpShadSceneLightsElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxOaPartition* scene = CurrentScene(context);
    const double none[3] = {0, 0, 0};
    context.GetStream()->WriteRealArray(scene ? scene->GetLightSettings() : none, 3);
}

void KxOpShadSceneLightsElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    double settings[3] = {};
    // The reals are taken from the stream even when there is no scene to receive them.
    stream->ReadRealArray(settings, 3);
    KxOaPartition* scene = CurrentScene(context);
    if (!stream->error && scene) scene->SetLightSettings(settings);
}
