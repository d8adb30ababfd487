// A local cache entry's information file as it may be found on disk, tested against a URL and file
// information chosen by the input's head.
#include <string>

#include "fuzz/fuzz_setup.h"
#include "storage/cache_manager.h"
#include "storage/file_info.h"
#include "storage/json_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool json = [] {
        KxUJsonStream::Init();
        return true;
    }();
    (void)json;
    KxFuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    KxUFileInfo info;
    if (choice & 1) info.SetSize(choice >> 4);
    if (choice & 2) info.SetRevisionId(u"\"seed\"");
    if (choice & 4) info.SetModificationTime(784111777);
    const char16_t* url =
        (choice & 8) ? u"http://ann:pw@host/models/plant.zor" : u"http://host/models/plant.zor";
    KxUCacheManager::IsValidInformation(reinterpret_cast<const char*>(input.Rest()), input.RestSize(), url,
                                        info);
    return 0;
}
