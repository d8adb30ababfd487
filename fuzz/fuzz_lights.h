#pragma once
// The lights element (light items of every kind with their scene lights and light assets) read
// from outside bytes, and the streams our writers make of it for seeds. The first byte chooses the
// stream version; the rest is the element's untyped binary form in the scene format.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_element_stream.h"
#include "graphics/appearance/json_asset.h"
#include "kernel/element_context.h"
#include "kernel/light_items.h"
#include "kernel/lights_element.h"
#include "kernel/model_action.h"
#include "math/transform.h"
#include "scene/light.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "views/group_item.h"

inline void KxFuzzLightsSetUp() {
    static const bool done = [] {
        KxOpLightsElement::Init();
        return true;
    }();
    (void)done;
}

inline int32_t KxFuzzLightsVersion(uint8_t choice) {
    const int32_t versions[] = {449, 443, 416};
    return versions[choice % 3];
}

// The element through a scene-format stream (either way) of the choice's version; the stream's
// error, or -1 when the stream did not begin.
template <typename Context, typename Stream>
int32_t KxFuzzLightsTransfer(Stream& stream, KxOpLightsElement& element, uint8_t choice) {
    return KxFuzzElementTransfer<Context>(stream, element, KxFuzzLightsVersion(choice));
}

// The element's document form after the choice byte.
inline std::vector<uint8_t> KxFuzzLightsBytes(KxOpLightsElement& element, uint8_t choice) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        KxFuzzLightsTransfer<KxOpElementWriteContext>(writer, element, choice);
    }
    std::vector<uint8_t> bytes{choice};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// A light asset with the properties the items read and change.
inline KxOglJsonLustreAsset* KxFuzzLightAsset(int32_t distribution, const char* profile) {
    std::string text =
        "{\"materials\":{\"0\":{\"definition\":\"Light\",\"properties\":{"
        "\"booleans\":{\"on\":{\"values\":[true]}},"
        "\"integers\":{\"lightColorUnits\":{\"values\":[0]},\"lightTempPresets\":{\"values\":[20]},"
        "\"intensityUnits\":{\"values\":[1]},\"distribution\":{\"values\":[";
    text += std::to_string(distribution);
    text +=
        "]},\"lightobjecttype\":{\"values\":[1]},\"lightobjectareatype\":{\"values\":[0]}},"
        "\"scalars\":{\"lightTemperature\":{\"values\":[4000]},\"sphere_radius\":{\"values\":[0.2]}},"
        "\"colors\":{\"rgbLightColor\":{\"values\":[{\"r\":1,\"g\":0.9,\"b\":0.8,\"a\":1}]},"
        "\"filterColor\":{\"values\":[{\"r\":1,\"g\":1,\"b\":1,\"a\":1}]}},"
        "\"strings\":{\"VersionGUID\":{\"values\":[]},\"lightName\":{\"values\":[\"Lamp\"]}},"
        "\"uris\":{\"lightProfileFileName\":{\"values\":[\"";
    text += profile;
    text += "\"]}}}}}}";
    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText(text.c_str());
    return asset;
}

// One item of each kind. Below version 443 assets travel only through a graphics database, which
// these streams lack: the lights of those seeds have none.
inline std::vector<uint8_t> KxFuzzLightsStream(uint8_t choice) {
    KxFuzzLightsSetUp();
    const bool assets = KxFuzzLightsVersion(choice) >= 443;
    KxOpLightsElement element;
    auto* point = new KxOaPointLight;
    point->position = {1, 2, 3};
    if (assets) point->SetAsset(KxFuzzLightAsset(0, ""));
    auto* distant = new KxOaDistantLight({0, 0.6, -0.8});
    if (assets) distant->SetAsset(KxFuzzLightAsset(0, ""));
    auto* spot = new KxOaSpotLight;
    spot->position = {4, 5, 6};
    if (assets) spot->SetAsset(KxFuzzLightAsset(0, ""));
    auto* web = new KxOaSpotLight;
    if (assets) web->SetAsset(KxFuzzLightAsset(3, "/profiles/lamp.ies"));
    KxOpLightItem* items[] = {new KxOpLightItemPoint(point), new KxOpLightItemDistant(distant),
                              new KxOpLightItemSpot(spot), new KxOpLightItemWeb(web),
                              new KxOpLightItem(KxOpLightItem::eTypeLight, nullptr)};
    uint32_t first = 0x11c0ffee;
    for (KxOpLightItem* item : items) {
        KxUGuid guid;
        const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        guid.FromFields(first++, 1, 2, tail);  // seeds stay the same from run to run
        item->SetGuid(guid);
        item->SetName(u"Light");
        KxOpLightsElement::AddItem(&element, item);
    }
    return KxFuzzLightsBytes(element, choice);
}

// A read without error is switched, limited, moved, copied and written again.
inline void KxFuzzReadLights(const uint8_t* data, size_t size) {
    KxFuzzLightsSetUp();
    if (size < 1) return;
    const uint8_t choice = data[0];
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((size + 6) / 8);
    if (size > 1) std::memcpy(words.data(), data + 1, size - 1);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size - 1, 1);
    KxOpLightsElement element;
    KxUReadStream stream(&sink);
    if (KxFuzzLightsTransfer<KxOpElementReadContext>(stream, element, choice) != 0) return;
    KxOpFolderItem* root = element.GetRoot();
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        auto* item = dynamic_cast<KxOpLightItem*>(root->GetChild(i));
        if (!item) continue;
        double rgb[3];
        item->GetLightColour(rgb);
        KxUString profile;
        item->GetProfileFileName(&profile);
        item->SetOn(!item->IsOn());
    }
    element.ApplyLightLimit();
    KxLTransform3f move;
    const KxLVec3f offset = {1, 2, 3};
    KxLTransform3f::Translate(&move, &offset);
    KxOpModelAction action(move, 0);
    element.ApplyModelAction(action);
    KxOpLightsElement copy;
    copy.CopyFrom(element);
    KxFuzzLightsBytes(copy, choice);
}
