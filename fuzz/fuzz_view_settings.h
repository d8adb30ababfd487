#pragma once
// The view-setting elements (culling, headlight, speed, current and home view, current animation,
// background, graphics system), the render-setting and tone-mapping elements and the texture-space
// value read from outside bytes, and the streams our writers make of them for seeds. The first
// byte chooses the stream version, the second the element; the rest is the element's record in
// the scene format, as element chunks hold it. The texture-space value reads at 427 for an even
// version byte and 448 for an odd one.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_element_stream.h"
#include "geometry/plot_model.h"
#include "graphics/appearance/json_asset.h"
#include "kernel/background_element.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "kernel/view_settings.h"
#include "kernel/view_settings_testing.h"
#include "math/transform.h"
#include "scene/base.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "tools/render_setting_element.h"
#include "tools/tone_mapping_element.h"
#include "views/texture_space.h"
#include "views/texture_space_element.h"
#include "views/texture_space_testing.h"
#include "views/view.h"

inline void KxFuzzViewSettingsSetUp() {
    // Up until the process ends.
    static const view_settings_testing::Classes* const classes = [] {
        KxOaBase::Initialise();  // the graphics nodes' stream types, the paper style's among them
        KxOglJsonLustreAsset::Init();
        KxOpTextureSpaceElement::Init();  // the value protocol
        return new view_settings_testing::Classes;
    }();
    (void)classes;
}

// The versions the records change at, and the current one.
inline constexpr int32_t kKxFuzzViewSettingsVersions[] = {60,  64,  65,  104, 105, 110,
                                                          111, 112, 214, 235, 252, 449};
inline constexpr int32_t kKxFuzzViewSettingsElements = 10;
// The kind byte after the elements' choices: the texture-space value.
inline constexpr int32_t kKxFuzzTextureSpaceChoice = kKxFuzzViewSettingsElements;
inline constexpr int32_t kKxFuzzViewSettingsChoices = kKxFuzzViewSettingsElements + 1;

inline int32_t KxFuzzViewSettingsVersion(uint8_t choice) {
    constexpr size_t count = sizeof(kKxFuzzViewSettingsVersions) / sizeof(kKxFuzzViewSettingsVersions[0]);
    return kKxFuzzViewSettingsVersions[choice % count];
}

inline int32_t KxFuzzTextureSpaceVersion(uint8_t choice) {
    return choice & 1 ? 448 : 427;
}

// A new element of the kind the choice names.
inline std::unique_ptr<KxOpElement> KxFuzzViewSettingsElement(uint8_t kind) {
    switch (kind % kKxFuzzViewSettingsElements) {
        case 0:
            return std::make_unique<KxOpCullingElement>();
        case 1:
            return std::make_unique<KxOpHeadlightElement>();
        case 2:
            return std::make_unique<KxOpSpeedElement>();
        case 3:
            return std::make_unique<KxOpCurrentViewElement>();
        case 4:
            return std::make_unique<KxOpHomeViewElement>();
        case 5:
            return std::make_unique<KxOpCurrentAnimationElement>();
        case 6:
            return std::make_unique<KxOpBackgroundElement>();
        case 7:
            return std::make_unique<KxOpGraphicsSystemElement>();
        case 8:
            return std::make_unique<KxOpRenderSettingElement>();
        default:
            return std::make_unique<KxOpToneMappingElement>();
    }
}

// The element's document form after the two choice bytes.
inline std::vector<uint8_t> KxFuzzViewSettingsBytes(KxOpElement& element, uint8_t version, uint8_t kind) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        KxFuzzElementTransfer<KxOpElementWriteContext>(writer, element, KxFuzzViewSettingsVersion(version));
    }
    std::vector<uint8_t> bytes{version, kind};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// The texture-space value through its protocol, either way, at the choice's version; the stream's
// error, or -1 when the stream did not begin.
template <typename Stream>
int32_t KxFuzzTextureSpaceTransfer(Stream& stream, uint8_t version, KxOpTextureSpace** space) {
    if (!stream.Begin(false, false)) return -1;
    stream.schemaVersion = KxFuzzTextureSpaceVersion(version);
    KxOpTextureSpaceProtocol* protocol = KxOpTextureSpaceProtocol::Get();
    if constexpr (std::is_same_v<Stream, KxUReadStream>) {
        stream.dataVersion = stream.schemaVersion;
        *space = static_cast<KxOpTextureSpace*>(protocol->ReadValue(&stream));
    } else {
        protocol->WriteValue(&stream, *space);
    }
    const int32_t error = stream.error;
    if constexpr (std::is_same_v<Stream, KxUReadStream>) {
        stream.End(false);
    } else {
        stream.End();
    }
    return error;
}

// The value's bytes after the two choice bytes.
inline std::vector<uint8_t> KxFuzzTextureSpaceBytes(KxOpTextureSpace* space, uint8_t version) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        KxFuzzTextureSpaceTransfer(writer, version, &space);
    }
    std::vector<uint8_t> bytes{version, uint8_t(kKxFuzzTextureSpaceChoice)};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// The form of the kind with every field changed from its default, at 427 (even version byte) or 448.
inline std::vector<uint8_t> KxFuzzTextureSpaceStream(uint8_t version, int32_t kind) {
    KxFuzzViewSettingsSetUp();
    std::unique_ptr<KxOpTextureSpace> space(texture_space_testing::Changed(kind));
    return KxFuzzTextureSpaceBytes(space.get(), version);
}

// A failed read leaves no value; a value read is written and read again equal.
inline void KxFuzzReadTextureSpace(uint8_t version, KxUStreamBuffer* sink) {
    KxUReadStream stream(sink);
    KxOpTextureSpace* read = nullptr;
    const int32_t error = KxFuzzTextureSpaceTransfer(stream, version, &read);
    std::unique_ptr<KxOpTextureSpace> space(read);
    if (error != 0) {
        if (space) std::abort();
        return;
    }
    if (!space) return;
    const std::vector<uint8_t> again = KxFuzzTextureSpaceBytes(space.get(), version);
    std::vector<uint64_t> words(again.size() / 8 + 1);
    std::memcpy(words.data(), again.data() + 2, again.size() - 2);
    KxUStreamBuffer copy;
    copy.SetBuffer(words.data(), again.size() - 2, 1);
    KxUReadStream second(&copy);
    KxOpTextureSpace* reread = nullptr;
    const int32_t secondError = KxFuzzTextureSpaceTransfer(second, version, &reread);
    std::unique_ptr<KxOpTextureSpace> back(reread);
    if (secondError != 0 || !back || !texture_space_testing::Same(*back, *space)) std::abort();
}

// A camera away from the default, with the navigation tool.
inline void KxFuzzViewSettingsView(KxOpAnonView* view) {
    KxNvViewPoint& point = view->GetViewPoint();
    point.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
    point.tool = 600;
    point.camera.position = {1, 2, 3};
}

// The element of the kind with every value changed from its default, as the choice's version
// writes it.
inline std::vector<uint8_t> KxFuzzViewSettingsStream(uint8_t version, uint8_t kind) {
    KxFuzzViewSettingsSetUp();
    std::unique_ptr<KxOpElement> element = KxFuzzViewSettingsElement(kind);
    if (auto* culling = dynamic_cast<KxOpCullingElement*>(element.get())) {
        culling->threshold = 4;
        culling->nearMode = 1;
        culling->nearDistance = 0.5;
        culling->farMode = 2;
        culling->farDistance = 900;
        culling->cullingMode = 0;
    } else if (auto* headlight = dynamic_cast<KxOpHeadlightElement*>(element.get())) {
        headlight->ambient = 0.25;
        headlight->intensity = 0.75;
    } else if (auto* speed = dynamic_cast<KxOpSpeedElement*>(element.get())) {
        speed->value = 0.5;
    } else if (auto* view = dynamic_cast<KxOpViewValueElement*>(element.get())) {
        KxFuzzViewSettingsView(&view->GetView());
    } else if (auto* animation = dynamic_cast<KxOpCurrentAnimationElement*>(element.get())) {
        animation->GetAnimation().SetName(u"Tour");
        animation->GetAnimation().loop = 1;
        KxOpAnonView value;
        KxFuzzViewSettingsView(&value);
        auto* stop = new KxOpView(value);
        stop->SetName(u"Stop");
        animation->GetAnimation().AppendChild(stop);
    } else if (auto* background = dynamic_cast<KxOpBackgroundElement*>(element.get())) {
        KxOpBackground& value = background->GetBackground();
        value.SetStyle(KxOpBackground::eBACKGROUND_HORIZON);
        for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) value.SetColour(i, {0.1 * i, 0.5, 1.0});
        auto* paper = new KxPlPaperStyle;
        paper->matrix.Set({{1, 0, 0, 0, 1, 0, 0, 0, 1}});
        value.SetPaperStyle(paper);  // new graphics nodes start uncounted: the background holds them
        auto* asset = new KxOglJsonLustreAsset;
        asset->SetText(R"({"materials":{"m":{"properties":{"env":{"backgroundOn":{"values":[1]}}}}}})");
        value.SetEnvironment(asset);
    } else if (auto* render = dynamic_cast<KxOpRenderSettingElement*>(element.get())) {
        for (int32_t i = 0; i < KxOpRenderSettingElement::eSettings; ++i) render->settings[i] = 3 * i - 4;
    } else if (auto* tone = dynamic_cast<KxOpToneMappingElement*>(element.get())) {
        tone->settings.value1 = 4.5;
        tone->settings.value5 = 5200.0;
        tone->settings.flag = false;
    }
    return KxFuzzViewSettingsBytes(*element, version, kind);
}

// A read without error is moved, copied and written again.
inline void KxFuzzReadViewSettings(const uint8_t* data, size_t size) {
    KxFuzzViewSettingsSetUp();
    if (size < 2) return;
    const uint8_t version = data[0];
    const uint8_t kind = data[1];
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((size + 5) / 8);
    if (size > 2) std::memcpy(words.data(), data + 2, size - 2);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size - 2, 1);
    if (kind % kKxFuzzViewSettingsChoices == kKxFuzzTextureSpaceChoice) {
        KxFuzzReadTextureSpace(version, &sink);
        return;
    }
    std::unique_ptr<KxOpElement> element = KxFuzzViewSettingsElement(kind);
    KxUReadStream stream(&sink);
    if (KxFuzzElementTransfer<KxOpElementReadContext>(stream, *element, KxFuzzViewSettingsVersion(version)) !=
        0)
        return;
    KxLTransform3f move;
    const KxLVec3f offset = {1, 2, 3};
    KxLTransform3f::Translate(&move, &offset);
    KxOpModelAction action(move, 0);
    element->ApplyModelAction(action);
    std::unique_ptr<KxOpElement> copy = KxFuzzViewSettingsElement(kind);
    copy->CopyFrom(*element);
    KxFuzzViewSettingsBytes(*copy, version, kind);
}
