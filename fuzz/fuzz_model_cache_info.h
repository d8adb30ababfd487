#pragma once
// A model's cache information read from outside bytes, and the streams our writer makes of it for
// seeds. The first byte chooses the stream version (61 without times, 71 with an ended reference
// list, 72 counted with the collapse mode, 91 the last older form, 448 with identities and
// dependencies); the rest is the record's headerless binary form in the scene format.
#include <cstdint>
#include <vector>

#include "formats/scenes/cache_info.h"
#include "formats/scenes/cache_info_testing.h"
#include "runtime/option_set.h"
#include "scene/name_stream.h"

inline void KxFuzzModelCacheInfoSetUp() {
    static const bool done = [] {
        KxUOption::Init();
        KxOaName::Initialise();
        return true;
    }();
    (void)done;
}

constexpr uint8_t kKxFuzzModelCacheInfoChoices = 5;

inline int32_t KxFuzzModelCacheInfoVersion(uint8_t choice) {
    const int32_t versions[kKxFuzzModelCacheInfoChoices] = {448, 91, 72, 71, 61};
    return versions[choice % kKxFuzzModelCacheInfoChoices];
}

// The record at the choice's version, after the choice byte.
inline std::vector<uint8_t> KxFuzzModelCacheInfoBytes(const KxOpCacheInfo& info, uint8_t choice) {
    std::vector<uint8_t> bytes{choice};
    const std::vector<uint8_t> stream = cache_info_testing::WriteStream(
        KxFuzzModelCacheInfoVersion(choice), [&](KxUWriteStream& writer) { info.Write(&writer); });
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// The stream's error after reading the record from the bytes at the choice's version.
inline int32_t KxFuzzReadModelCacheInfo(const std::vector<uint8_t>& bytes, uint8_t choice,
                                        KxOpCacheInfo* info) {
    return cache_info_testing::ReadStream(bytes, KxFuzzModelCacheInfoVersion(choice),
                                          [&](KxUReadStream& reader) { info->Read(&reader); });
}

// The test sample: a producer with options, a dependency, three references and two option values.
inline std::vector<uint8_t> KxFuzzModelCacheInfoStream(uint8_t choice) {
    KxFuzzModelCacheInfoSetUp();
    KxOpCacheInfo info;
    cache_info_testing::FillSample(&info);
    return KxFuzzModelCacheInfoBytes(info, choice);
}
