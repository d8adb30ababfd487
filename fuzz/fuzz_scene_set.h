#pragma once
// File-set bodies read from outside bytes, and the streams our writers make of them for seeds. The
// first byte chooses the reader: the "KxOpVavSceneSet" body at one of the versions its rows change,
// or the legacy object-stream set; the rest is a headerless binary stream in the scene format.
#include <cstdint>
#include <iterator>
#include <vector>

#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_testing.h"
#include "runtime/option_set.h"
#include "scene/name_stream.h"
#include "storage/guid.h"

inline void KxFuzzSceneSetSetUp() {
    static const bool done = [] {
        KxUOption::Init();
        KxUGuid::Init();
        KxOaName::Initialise();
        KxOpSceneSet::Init();
        return true;
    }();
    (void)done;
}

// The body versions; the choice after the last is the legacy set.
constexpr int32_t kKxFuzzSceneSetVersions[] = {448, 251, 246, 244, 217, 109, 80, 72, 71, 63, 62, 53, 5, 4};
constexpr uint8_t kKxFuzzSceneSetChoices = uint8_t(std::size(kKxFuzzSceneSetVersions) + 1);
constexpr uint8_t kKxFuzzSceneSetLegacy = kKxFuzzSceneSetChoices - 1;
// Legacy sets are read at the version of the scene streams that carried them.
constexpr int32_t kKxFuzzSceneSetLegacyVersion = 449;

inline int32_t KxFuzzSceneSetVersion(uint8_t choice) {
    return choice == kKxFuzzSceneSetLegacy ? kKxFuzzSceneSetLegacyVersion : kKxFuzzSceneSetVersions[choice];
}

// The choice byte, then what write puts into the stream of the choice's version.
template <typename Write>
std::vector<uint8_t> KxFuzzSceneSetBytes(uint8_t choice, Write write) {
    std::vector<uint8_t> bytes{choice};
    const std::vector<uint8_t> stream = cache_info_testing::WriteStream(KxFuzzSceneSetVersion(choice), write);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

inline std::vector<uint8_t> KxFuzzSceneSetBodyBytes(const KxOpSceneSet& set, uint8_t choice) {
    return KxFuzzSceneSetBytes(choice, [&](KxUWriteStream& writer) { set.Write(&writer); });
}

// Reads the stream after the choice byte into the set; the stream's error.
inline int32_t KxFuzzReadSceneSet(const std::vector<uint8_t>& bytes, uint8_t choice, KxOpSceneSet* set,
                                  uint32_t* legacyResult) {
    return cache_info_testing::ReadStream(bytes, KxFuzzSceneSetVersion(choice), [&](KxUReadStream& reader) {
        if (choice == kKxFuzzSceneSetLegacy)
            *legacyResult = set->ReadLegacy(&reader);
        else
            set->Read(&reader);
    });
}

// The sample set at a body version.
inline std::vector<uint8_t> KxFuzzSceneSetStream(uint8_t choice) {
    KxFuzzSceneSetSetUp();
    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    return KxFuzzSceneSetBodyBytes(set, choice);
}

// Legacy sets: a form A list, records with lists of forms B and C, and records with views.
inline std::vector<std::vector<uint8_t>> KxFuzzLegacySceneSetStreams() {
    KxFuzzSceneSetSetUp();
    using scene_set_testing::LegacyRef;
    const std::vector<LegacyRef> refs = {{"C:\\plant\\site.zor", "site.zor", "kxfile", 1, 0, 0x10, 1.5},
                                         {"C:\\plant\\pipes.mdl", "pipes.mdl", "kxtest_mdl", 2, 1, 0x7, -2}};
    return {
        KxFuzzSceneSetBytes(kKxFuzzSceneSetLegacy,
                            [&](KxUWriteStream& w) { scene_set_testing::WriteLegacyFormA(w, refs); }),
        KxFuzzSceneSetBytes(kKxFuzzSceneSetLegacy,
                            [&](KxUWriteStream& w) {
                                scene_set_testing::WriteLegacyRecords(w, 3, {{'B', refs}, {'C', refs}}, true);
                            }),
        KxFuzzSceneSetBytes(kKxFuzzSceneSetLegacy, [&](KxUWriteStream& w) {
            scene_set_testing::WriteLegacyRecords(w, 2, {{'B', refs}}, false);
            scene_set_testing::WriteLegacyViewRecords(w);
            w.WriteKind11Word(0);
        })};
}
