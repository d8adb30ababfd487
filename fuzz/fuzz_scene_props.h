#pragma once
// The scene-properties result of a conversion server read from outside bytes, and what our writer
// makes of a file information for seeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/scenes/scene.h"
#include "formats/scenes/scene_loader.h"
#include "formats/scenes/scene_props_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "scene/property_attribute.h"
#include "storage/stream_buffer.h"

inline void KxFuzzScenePropsSetUp() {
    static const bool done = [] {
        KxOpFileInfoElement::Init();
        KxOpSceneConvertManager::Init();
        return true;
    }();
    (void)done;
}

inline std::vector<uint8_t> KxFuzzScenePropsBytes(const KxOpFileInfo& info) {
    KxUStreamBuffer sink;
    if (!KxOpSceneExternalLoader::WriteScenePropsResult(&sink, info)) return {};
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength());
}

// Seeds: no sheets; two sheets (a model and a named 2D sheet inside the file) with a property group.
inline std::vector<uint8_t> KxFuzzScenePropsStream(int32_t choice) {
    KxFuzzScenePropsSetUp();
    KxOpFileInfo info;
    if (choice == 0) return KxFuzzScenePropsBytes(info);
    info.SetName(u"Plant");
    info.AddSheet(u"/models/plant.dwg", false, nullptr);
    KxOpSheetInfo* plan = info.AddSheet(u"/models/plant.dwg", true, u"Ground floor");
    plan->innerId.Assign(u"Level 0");
    auto* group = new KxOaExPropertyAttribute(u"Document");
    group->AddRef();
    info.properties.PushBack(group);
    return KxFuzzScenePropsBytes(info);
}

// Reads the bytes as a result; the load code.
inline uint32_t KxFuzzReadScenePropsResult(const uint8_t* data, size_t size, KxOpFileInfo* info) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxOpElementList elements;
    return KxOpSceneExternalLoader::ReadScenePropsResult(&sink, info, &elements);
}

// A result that reads is written again: that must read back and write to the same bytes.
inline void KxFuzzReadSceneProps(const uint8_t* data, size_t size) {
    KxFuzzScenePropsSetUp();
    KxOpFileInfo info;
    if (!KxOpIsLoadSuccess(KxFuzzReadScenePropsResult(data, size, &info))) return;
    const std::vector<uint8_t> first = KxFuzzScenePropsBytes(info);
    if (first.empty()) return;
    KxOpFileInfo again;
    if (KxFuzzReadScenePropsResult(first.data(), first.size(), &again) != 0) std::abort();
    if (KxFuzzScenePropsBytes(again) != first) std::abort();
}
