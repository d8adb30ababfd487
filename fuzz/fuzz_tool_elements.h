#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/kernel_tool.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// The tool and gizmo records of the harness: two bytes of stream version (100 + the value modulo
// 350, so 100-449), then a tool record followed by a gizmo record in a plain binary stream.
constexpr int32_t kKxFuzzToolFirstVersion = 100;
constexpr int32_t kKxFuzzToolVersions = 350;

inline std::vector<uint8_t> KxFuzzToolElementStream(int32_t version, int32_t tool, const char16_t* name,
                                                    int32_t gizmo) {
    KxOpToolElement toolElement;
    toolElement.tool = tool;
    toolElement.name.Assign(name);
    KxOpGizmoElement gizmoElement;
    gizmoElement.mode = gizmo;
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        if (writer.Begin(false, false)) {
            writer.schemaVersion = version;
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                            nullptr);
            toolElement.Write(context, 0);
            gizmoElement.Write(context, 0);
            writer.End();
        }
    }
    const int32_t offset = version - kKxFuzzToolFirstVersion;
    std::vector<uint8_t> bytes = {uint8_t(offset & 0xff), uint8_t(offset >> 8)};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// Reads both records; a damaged tool record must leave no tool and no name behind.
inline void KxFuzzReadToolElements(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const int32_t version = kKxFuzzToolFirstVersion + (data[0] | (data[1] << 8)) % kKxFuzzToolVersions;
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> bytes((size - 2 + 7) / 8);
    if (size > 2) std::memcpy(bytes.data(), data + 2, size - 2);
    KxUStreamBuffer sink;
    sink.SetBuffer(bytes.data(), size - 2, 1);
    KxUReadStream reader(&sink);
    if (!reader.Begin(false, false)) return;
    reader.schemaVersion = version;
    KxOpToolElement tool;
    KxOpGizmoElement gizmo;
    {
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        tool.Read(context, 0);
        if (reader.error != 0 && (tool.tool != KxOpToolElement::eNoTool || tool.name.GetData())) std::abort();
        gizmo.Read(context, 0);
        if (reader.error != 0 && gizmo.mode != -1) std::abort();
    }
    reader.End(false);
}
