// Sheet records read from outside bytes at the versions their source part changes, in document
// streams and in undo records, which carry the thumbnail and the paged-out file. The files a record
// holds become local files in a temporary default folder, which the sheet's end must leave empty
// again, whether the read failed or not. A record read without error writes, reads back and
// writes again to the same bytes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_sheet_info.h"
#include "runtime/sys_file.h"

namespace {

std::filesystem::path g_folder;

bool FolderIsEmpty() {
    std::error_code failed;
    return std::filesystem::is_empty(g_folder, failed) && !failed;
}

void CheckWrittenAgain(const KxOpSheetInfo& sheet, uint8_t choice) {
    const std::vector<uint8_t> first = KxFuzzSheetInfoBytes(sheet, choice);
    KxOpSheetInfo again;
    if (KxFuzzReadSheetInfo(first.data() + 1, first.size() - 1, choice, again) != 0) std::abort();
    if (KxFuzzSheetInfoBytes(again, choice) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        KxFuzzSetUp();
        KxFuzzSheetInfoSetUp();
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/sheet_info_fuzz.XXXXXX";
        if (!mkdtemp(folder.data())) std::abort();
        g_folder = folder;
        KxUString wide;
        KxUString::FromUtf8(folder.c_str(), -1, &wide);
        KxUSysFile::SetDefaultDirectory(wide.GetData());
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t choice = data[0] % kKxFuzzSheetInfoChoices;
    {
        KxOpSheetInfo sheet;
        const int32_t error = KxFuzzReadSheetInfo(data + 1, size - 1, choice, sheet);
        KxUString request;
        sheet.GetRequestPath(&request);
        if (request.GetLength() < sheet.sourcePath.GetLength()) std::abort();
        if (error == 0) CheckWrittenAgain(sheet, choice);
    }
    if (!FolderIsEmpty()) std::abort();
    return 0;
}
