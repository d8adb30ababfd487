#pragma once
// File sets for tests and seeds: a sample set of three models, and a writer of the legacy
// object-stream sets (reference forms A, B and C, the record form around them, its view records).
#include <cstdint>
#include <vector>

#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/legacy_views_testing.h"
#include "formats/scenes/scene_set.h"
#include "storage/object_stream.h"

namespace scene_set_testing {

// Three models of a plant: a document in the set's folder, a sheet of a drawing placed and
// scaled, and a converted model with its cache information; each with its own GUIDs.
inline void FillSample(KxOpSceneSet* set) {
    set->Clear();
    const char16_t* locals[3] = {u"C:\\plant\\site.zor", u"C:\\plant\\plan.dwg", u"C:\\plant\\pipes.mdl"};
    const char16_t* paths[3] = {u"site.zor", u"drawings/plan.dwg", u"http://host/pipes.mdl"};
    const char* plugins[3] = {"kxfile", "kxtest_dwg", cache_info_testing::kProducer};
    for (int32_t i = 0; i < 3; ++i) {
        auto* ref = new KxOpSceneRef;
        ref->localPath.Assign(locals[i]);
        ref->path.Assign(paths[i]);
        if (i == 1) ref->sheetId.Assign(u"Level 2");
        ref->modelGuid.FromFields(0x51a0 + uint32_t(i), 0x2b, 0x4c, nullptr);
        ref->sheetName.Assign(i == 1 ? u"Level 2 plan" : nullptr);
        ref->pluginName.Assign(plugins[i]);
        ref->value = 0x10 * (i + 1);
        ref->transform.m[0] = ref->transform.m[4] = ref->transform.m[8] = 1.0 + i;
        ref->transform.m[1] = 0.25 * i;
        ref->translation = {10.0 * i, -2.5, 1e6};
        if (i == 2) cache_info_testing::FillSample(&ref->cacheInfo);
        ref->units = 3 + i;
        ref->flag = i % 2;
        ref->axes[0] = {0.0, 0.0, 1.0};
        ref->axes[1] = {0.0, 1.0, 0.0};
        ref->axes[2] = {1.0 * i, 0.0, 0.0};
        ref->sortFlag = i == 0 ? 1 : 0;
        ref->sortLocale.Assign(i == 0 ? "zh-CN" : nullptr);
        ref->overrideFlags = i;
        ref->sceneGuid.FromFields(0x7e00 + uint32_t(i), 0x11, 0x22, nullptr);
        set->references.PushBack(ref);
    }
    set->units = 4;
    set->secondWord = 2;
    set->axes[0] = {0.0, 0.0, 1.0};
    set->axes[1] = {0.0, 1.0, 0.0};
    set->axes[2] = {1.0, 0.0, 0.0};
}

// One model of a legacy list: paths, plug-in, the words its form keeps, and a placement moved by
// shift along each axis.
struct LegacyRef {
    const char* localPath;
    const char* path;
    const char* plugin;
    uint32_t first;   // form A: the bool; form B: the word; form C: the first flag word
    uint32_t second;  // form B: the ignored bool; form C: the second flag word
    uint32_t flags;   // form C only
    double shift;
};

inline void WriteLegacyRef(KxUWriteStream& writer, char form, const LegacyRef& ref) {
    if (form == 'C') {
        KxUString wide;
        KxUString::FromUtf8(ref.localPath, -1, &wide);
        writer.WriteKxUString(wide);
        KxUString::FromUtf8(ref.path, -1, &wide);
        writer.WriteKxUString(wide);
        writer.WriteString(ref.plugin);
        writer.WriteKind12Word(ref.first);
        writer.WriteKind12Word(ref.second);
        writer.WriteKind12Word(ref.flags);
    } else {
        writer.WriteString(ref.localPath);
        writer.WriteString(ref.path);
        writer.WriteString(ref.plugin);
        if (form == 'A') {
            writer.WriteBoolWord(ref.first);
        } else {
            writer.WriteKind11Word(ref.first);
            writer.WriteBoolWord(ref.second);
        }
    }
    for (int32_t i = 0; i < 9; ++i) writer.WriteReal(i % 4 == 0 ? 1.0 : 0.0);
    writer.WriteReal(ref.shift);
    writer.WriteReal(2 * ref.shift);
    writer.WriteReal(3 * ref.shift);
}

inline void WriteLegacyList(KxUWriteStream& writer, char form, const std::vector<LegacyRef>& refs) {
    writer.WriteInt32Value(int32_t(refs.size()));
    for (const LegacyRef& ref : refs) WriteLegacyRef(writer, form, ref);
}

// A legacy set of form 1: one list of form A.
inline void WriteLegacyFormA(KxUWriteStream& writer, const std::vector<LegacyRef>& refs) {
    writer.WriteInt32Value(1);
    WriteLegacyList(writer, 'A', refs);
}

// A legacy set of records (form number 2 or 3): lists of form B (type 4) or C (type 18), then the
// end record when asked.
struct LegacyList {
    char form;
    std::vector<LegacyRef> refs;
};

inline void WriteLegacyRecords(KxUWriteStream& writer, int32_t formNumber,
                               const std::vector<LegacyList>& lists, bool withEnd) {
    writer.WriteInt32Value(formNumber);
    for (const LegacyList& list : lists) {
        writer.WriteKind11Word(list.form == 'B' ? 4 : 18);
        WriteLegacyList(writer, list.form, list.refs);
    }
    if (withEnd) writer.WriteKind11Word(0);
}

// The view records of a legacy set: those documents share (legacy_views_testing), then the current
// viewpoint alone (its camera at x = 9) and a background colour (0.25, 0.5, 0.75).
inline void WriteLegacyViewRecords(KxUWriteStream& writer) {
    legacy_views_testing::WriteViewRecords(
        writer, [](KxUWriteStream& out, uint32_t type) { out.WriteKind11Word(type); });
    writer.WriteKind11Word(1);
    legacy_views_testing::LegacyViewValue(9).GetViewPoint().WriteBinary(writer, KxNvViewPoint::eAllParts);
    writer.WriteKind11Word(5);
    for (double c : {0.25, 0.5, 0.75}) writer.WriteReal(c);
}

}  // namespace scene_set_testing
