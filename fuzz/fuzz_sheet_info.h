#pragma once
// Sheet records read from outside bytes, and the streams our writer makes of them for seeds. The
// first byte chooses the stream version (221 without the source part, 430 with the source path and
// sheet id in one string, 448 with two strings) and the purpose of the element context (4, a
// document stream without files; 1, an undo record with the thumbnail and the paged-out file);
// the rest is the record's untyped binary form in the scene format.
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/scenes/sheet_info.h"
#include "fuzz/fuzz_scene_stream.h"
#include "kernel/element_context.h"
#include "runtime/embedded_file.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

inline void KxFuzzSheetInfoSetUp() {
    static const bool done = [] {
        KxOpSheetInfo::Init();
        return true;
    }();
    (void)done;
}

constexpr uint8_t kKxFuzzSheetInfoChoices = 6;

inline int32_t KxFuzzSheetInfoVersion(uint8_t choice) {
    const int32_t versions[] = {221, 430, 448};
    return versions[choice % 3];
}

inline int32_t KxFuzzSheetInfoPurpose(uint8_t choice) {
    return (choice / 3) % 2 ? KxOpElementRWContext::ePurposeUndo : KxOpElementRWContext::ePurposeDocument;
}

// The record at the choice's version and purpose, after the choice byte.
inline std::vector<uint8_t> KxFuzzSheetInfoBytes(const KxOpSheetInfo& sheet, uint8_t choice) {
    std::vector<uint8_t> bytes{choice};
    const std::vector<uint8_t> stream =
        KxFuzzWriteSceneStream(KxFuzzSheetInfoVersion(choice), 0, 0, [&](KxUWriteStream& writer) {
            KxOpElementWriteContext context(&writer, KxFuzzSheetInfoPurpose(choice), nullptr, nullptr,
                                            nullptr);
            sheet.WriteBinary(writer);
            context.AttachStream(nullptr);
        });
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// Reads the record into the sheet at the choice's version, whatever the stream's header says; the
// stream's error, or -1 when the stream did not begin.
inline int32_t KxFuzzReadSheetInfo(const uint8_t* data, size_t size, uint8_t choice, KxOpSheetInfo& sheet) {
    const int32_t version = KxFuzzSheetInfoVersion(choice);
    KxUString8 tag;
    KxOaGetStreamFormatName(version, &tag);
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> words((size + 7) / 8);
    if (size) std::memcpy(words.data(), data, size);
    KxUStreamBuffer sink;
    sink.SetBuffer(words.data(), size, 1);
    KxOaStreamContext scene;
    KxUReadStream reader(&sink);
    reader.knownSchemas.PushBack(KxOaGetStreamFormat());
    reader.SetSchema(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(reader, &scene);
    int32_t error = -1;
    if (reader.Begin(tag.GetLength() > 0, false)) {
        reader.schemaVersion = reader.dataVersion = version;
        KxOpElementReadContext context(&reader, KxFuzzSheetInfoPurpose(choice), nullptr, nullptr, nullptr);
        sheet.ReadBinary(reader, nullptr);
        context.AttachStream(nullptr);
        error = reader.error;
        reader.End(true);
    }
    KxOaStreamContext::Attach(reader, nullptr);
    return error;
}

// A named 2D sheet with its source in another file, a property group, a display file name, both
// GUIDs and the files given (paths of local files, or null).
inline std::vector<uint8_t> KxFuzzSheetInfoStream(uint8_t choice, const char16_t* thumbnail,
                                                  const char16_t* paged) {
    KxFuzzSheetInfoSetUp();
    KxOpSheetInfo sheet;
    sheet.SetName(u"Ground floor");
    const uint8_t tail[8] = {0x93, 0x2e, 0x41, 0x07, 0xc8, 0x55, 0x1a, 0x6d};
    KxUGuid guid;
    guid.FromFields(0x3a61f0c2, 0x5d1e, 0x4b07, tail);
    sheet.SetGuid(guid);
    guid.FromFields(0x3a61f0c3, 0x5d1e, 0x4b07, tail);
    sheet.sheetGuid = guid;
    sheet.SetSheetId(u"Level 0");
    sheet.SetSheetType(KxOpSheetInfo::eKind2D);
    sheet.sourcePath.Assign(u"C:\\models\\plant.vav");
    sheet.innerId.Assign(u"plan.zor");
    sheet.displayFileName.Assign(u"plant.vav");
    auto* group = new KxOaExPropertyAttribute(u"Sheet");
    group->AddRef();
    sheet.properties.PushBack(group);
    sheet.SetThumbnailFile(thumbnail);
    if (paged) sheet.SetPagedFile(new KxUEmbeddedFile(paged));
    return KxFuzzSheetInfoBytes(sheet, choice);
}
