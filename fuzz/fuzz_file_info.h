#pragma once
// The file-info element read from outside bytes, and the streams our writers make of it for seeds.
// The first byte chooses the stream version (305 without the GUIDs, 306 with them, and the current
// 449); the rest is the element's untyped binary form in the scene format.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/scenes/sheet_info.h"
#include "kernel/element_context.h"
#include "kernel/file_info.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

inline void KxFuzzFileInfoSetUp() {
    static const bool done = [] {
        KxOpFileInfoElement::Init();
        return true;
    }();
    (void)done;
}

inline int32_t KxFuzzFileInfoVersion(uint8_t choice) {
    const int32_t versions[] = {449, 306, 305};
    return versions[choice % 3];
}

// The element's document form at the choice's version, after the choice byte.
inline std::vector<uint8_t> KxFuzzFileInfoBytes(KxOpFileInfoElement& element, uint8_t choice) {
    KxUStreamBuffer buffer;
    {
        KxOaStreamContext scene;
        KxUWriteStream writer(&buffer);
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = KxFuzzFileInfoVersion(choice);
        KxOaStreamContext::Attach(writer, &scene);
        if (writer.Begin(false, false)) {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                            nullptr);
            element.Write(context, 0);
            context.AttachStream(nullptr);
            writer.End();
        }
        KxOaStreamContext::Attach(writer, nullptr);
    }
    std::vector<uint8_t> bytes{choice};
    bytes.insert(bytes.end(), buffer.GetData(), buffer.GetData() + buffer.GetLength());
    return bytes;
}

// A file of two sheets (a model and a named 2D sheet), a property group and a null property.
inline std::vector<uint8_t> KxFuzzFileInfoStream(uint8_t choice) {
    KxFuzzFileInfoSetUp();
    KxOpFileInfoElement element;
    KxOpFileInfo* info = element.GetFileInfo();
    info->SetName(u"Plant");
    info->AddSheet(u"C:\\models\\plant.zor", false, nullptr);
    KxOpSheetInfo* plan = info->AddSheet(u"/models/plan.zor", true, u"Ground floor");
    plan->innerId.Assign(u"Level 0");
    info->activeSheetId.Assign(u"plant.zor");
    auto* group = new KxOaExPropertyAttribute(u"Document");
    group->AddRef();
    info->properties.PushBack(group);
    info->properties.PushBack(nullptr);
    return KxFuzzFileInfoBytes(element, choice);
}

// Reads the element from the bytes; the stream's error, or -1 when the stream did not begin.
inline int32_t KxFuzzReadFileInfoElement(const uint8_t* data, size_t size, int32_t version,
                                         KxOpFileInfoElement& element) {
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxOaStreamContext scene;
    KxUReadStream stream(&sink);
    stream.SetSchema(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(stream, &scene);
    int32_t error = -1;
    if (stream.Begin(false, false)) {
        stream.schemaVersion = stream.dataVersion = version;
        KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeDocument, nullptr, nullptr,
                                       nullptr);
        element.Read(context, 0);
        context.AttachStream(nullptr);
        error = stream.error;
        stream.End(true);
    }
    KxOaStreamContext::Attach(stream, nullptr);
    return error;
}

// A read without error is looked through, copied and written; what it writes must read back and
// write again to the same bytes.
inline void KxFuzzReadFileInfo(const uint8_t* data, size_t size) {
    KxFuzzFileInfoSetUp();
    if (size < 1) return;
    const uint8_t choice = data[0];
    KxOpFileInfoElement element;
    if (KxFuzzReadFileInfoElement(data + 1, size - 1, KxFuzzFileInfoVersion(choice), element) != 0) return;
    if (KxOpFileInfo* info = element.GetFileInfo()) {
        KxOpSheetInfo* active = info->GetActiveSheet();
        if (active != info->SheetAt(info->GetActiveSheetIndex())) std::abort();
        for (int32_t i = 0; i < info->GetChildCount(); ++i) {
            KxOpSheetInfo* sheet = info->SheetAt(i);
            if (sheet && info->IndexOfSheet(sheet->id.GetData()) > i) std::abort();
        }
    }
    KxOpFileInfoElement copy;
    copy.CopyFrom(element);
    const std::vector<uint8_t> first = KxFuzzFileInfoBytes(copy, choice);
    KxOpFileInfoElement again;
    if (KxFuzzReadFileInfoElement(first.data() + 1, first.size() - 1, KxFuzzFileInfoVersion(choice), again) !=
        0)
        std::abort();
    if (KxFuzzFileInfoBytes(again, choice) != first) std::abort();
}
