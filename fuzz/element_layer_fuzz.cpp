// The element layer's readers over container bytes: the first byte picks the file-info stream
// (with a receiver and an element list that knows the test classes) or the scene stream of a
// document or file set, the second whether it reads sheet "2" only. Thumbnails and the file
// database land in a private folder and are removed after each input.
#include <cstdlib>
#include <string>

#include "formats/native/zav_stream.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/sheet_info.h"
#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_setup.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"

namespace {

void SetUp() {
    static const bool done = [] {
        KxFuzzSetUp();
        static char folder[] = "/tmp/kx_fuzz_zav_XXXXXX";
        if (mkdtemp(folder)) {
            KxUString wide;
            KxUString::FromUtf8(folder, -1, &wide);
            KxUSysFile::SetDefaultDirectory(wide.GetData());
        }
        return true;
    }();
    (void)done;
}

// Thumbnail files belong to no record once the sheets go.
void DropThumbnails(const KxOpGroupItem& group) {
    for (int32_t i = 0; i < group.GetChildCount(); ++i) {
        KxOpSavedItem* child = group.GetChild(i);
        if (auto* sheet = dynamic_cast<KxOpSheetInfo*>(child)) {
            if (const char16_t* path = sheet->GetThumbnailPath()) KxUSysFile::DeleteFile(path, true);
        } else if (auto* inner = dynamic_cast<KxOpGroupItem*>(child)) {
            DropThumbnails(*inner);
        }
    }
}

void ReadInput(const uint8_t* data, size_t size) {
    KxFuzzInput input(data, size);
    const uint8_t mode = input.Byte() % 3;
    const bool prefixed = input.Byte() & 1;
    KxFuzzMemoryFile file(input.Rest(), input.RestSize());
    if (!file.IsOpen()) return;
    KxOpElementList elements;
    if (mode == 0) {
        KxOpFileInfo info;
        {
            KxOpZavReadFileInfoChunkStream in(u"/fuzz/input.zor", file.Get(), &info, &elements, 1);
            if (prefixed) in.SetPrefix(u"2");
            in.ReadFileInfo();
            KxOpZavStream::HasUnknownChunks(in);
        }
        DropThumbnails(info);
        return;
    }
    KxOpZavReadChunkStream in(u"/fuzz/input.zor", file.Get(), &elements, mode == 1 ? 4 : 5);
    if (prefixed) in.SetPrefix(u"2");
    if (!in.Open()) return;
    in.ReadAll(nullptr, 0, 1);
    KxOpZavStream::HasUnknownChunks(in);
}

}  // namespace

// The components run for one input: schemas read stay registered while theirs runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUp();
    KxOaArchive::Initialise();
    KxOpZavStream::Init();
    KxOpFileInfoElement::Init();
    KxOpFileDatabaseElement::Init();
    {
        zav_testing::Classes classes;
        ReadInput(data, size);
    }
    KxOpFileDatabaseElement::Term();
    KxOpFileInfoElement::Term();
    KxOpZavStream::Term();
    KxOaArchive::Terminate();
    return 0;
}
