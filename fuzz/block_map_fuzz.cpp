// The block-map reader of a download: the input is the map file. The download's size is taken
// from the map's own size field (bounded, so that the bit set stays small), so that inputs get
// past the size check and reach the count and bit checks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "runtime/bit_array.h"
#include "storage/file_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::u16string path = [] {
        KxFuzzSetUp();
        KxUBitArray::Init();
        const char* folder = std::getenv("TMPDIR");
        std::string name = std::string(folder && *folder ? folder : "/tmp") + "/kx_block_map_fuzz.XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) close(fd);
        KxUString wide;
        KxUString::FromUtf8(name.c_str(), -1, &wide);
        return std::u16string(wide.GetData());
    }();
    FILE* file = std::fopen(std::string(path.begin(), path.end()).c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    uint64_t mapSize = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) mapSize |= uint64_t(data[i]) << (8 * i);
    KxUFileURLDownload download(mapSize % (uint64_t(1) << 26), true);
    if (download.LoadBlockMap(path.c_str()) && download.present.GetCount() != int32_t(download.blockCount))
        abort();
    return 0;
}
