/*
 * Exercises KxOpSceneSet from its single references up to whole streams. A typical test fills the
 * sample set of three models, writes it to bytes at a chosen stream version, reads the bytes into
 * a second set and compares the two field by field. Two readers are covered: the versioned body
 * behind Read and Write, and the legacy object stream behind ReadLegacy, which also fills the
 * set's table of elements. Other tests cover what the list operations, GUID repair and rebasing
 * leave behind. The tests run in a fixture that sets up the runtime tables before a set is made
 * and takes them down afterwards. The expected values lean on the numbers the sample and legacy
 * writers store, so a change there has to be followed here.
 */
#include "formats/scenes/scene_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/scenes/cache_info_testing.h"
#include "formats/scenes/legacy_views_testing.h"
#include "formats/scenes/scene_set_testing.h"
#include "kernel/background_element.h"
#include "kernel/view_settings.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "scene/name_stream.h"
#include "storage/guid.h"
#include "storage/xref_table.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "views/anim_view.h"
#include "views/cut_view.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace scene_set_test {

namespace fs = std::filesystem;
using scene_set_testing::LegacyList;
using scene_set_testing::LegacyRef;

// A string without data turns into an empty one, so comparisons through this helper treat null and
// empty alike. Where null itself matters, the tests look at GetData directly, as for the path of a
// model that rebasing did not find.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return Text(wide);
}

// The version is handed to the stream, and Write chooses the fields from it, so one set gives
// bodies of different lengths and contents. Bytes written here have to be read back with the same
// version number, or the fields no longer line up.
std::vector<uint8_t> WriteBody(const KxOpSceneSet& set, int32_t version) {
    return cache_info_testing::WriteMarked(version, [&](KxUWriteStream& writer) { set.Write(&writer); });
}

// Gives back the stream's error, 0 for a body read whole. After an error the set still holds the
// references completed before it, so callers can inspect both.
int32_t ReadBody(const std::vector<uint8_t>& bytes, int32_t version, KxOpSceneSet* set) {
    return cache_info_testing::ReadMarked(bytes, version, [&](KxUReadStream& reader) { set->Read(&reader); });
}

// The legacy reader's result and the stream's error after it.
struct LegacyResult {
    // 0 is a set that loaded, 128 one with damaged content, 512 one whose form number is not
    // accepted.
    uint32_t result;
    int32_t error;
};

// The bytes are written and read at version 449 in one go. The reader's own result leaves the
// lambda through the captured struct, because ReadStream's return value is already taken by the
// stream error; the damaged cases check that the two agree.
LegacyResult ReadLegacy(const std::function<void(KxUWriteStream&)>& write, KxOpSceneSet* set) {
    LegacyResult out{0, 0};
    out.error =
        cache_info_testing::ReadStream(cache_info_testing::WriteStream(449, write), 449,
                                       [&](KxUReadStream& reader) { out.result = set->ReadLegacy(&reader); });
    return out;
}

// Shared setup for these tests. The constructor fills the tables in a fixed order with
// KxOpSceneSet last, and the destructor takes them down in exactly the reverse order. A new table
// should go into both lists at mirrored places. Sets declared in a test body are gone before the
// destructor runs, so they are destroyed while the tables still exist.
class SceneSet : public ::testing::Test {
protected:
    SceneSet() {
        KxUOption::Init();
        KxUGuid::Init();
        KxOaName::Initialise();
        KxUXRefTableStreamContext::Init();
        KxOpSceneSet::Init();
    }
    ~SceneSet() override {
        KxOpSceneSet::Term();
        KxUXRefTableStreamContext::Term();
        KxOaName::Terminate();
        KxUGuid::Term();
        KxUOption::Term();
    }

    // As a member it is constructed before the constructor's body and destroyed after the
    // destructor's body, so the runtime scope encloses the Init and Term calls.
    KxTestRuntimeScope m_runtime;
};

TEST_F(SceneSet, ReferenceConstructionAndCopy) {
    const KxOpSceneRef empty;
    EXPECT_EQ(empty.path.GetData(), nullptr);
    EXPECT_TRUE(empty.modelGuid.IsNull());
    EXPECT_EQ(empty.transform.m[0], 1.0);
    EXPECT_EQ(empty.transform.m[1], 0.0);
    // Version -1 marks cache information that was not read. The tests of older bodies look for the
    // same value where a version stored none.
    EXPECT_EQ(empty.cacheInfo.version, -1);
    EXPECT_EQ(empty.secondWord, 1);
    EXPECT_EQ(empty.overrideFlags, 0);
    EXPECT_TRUE(empty.sceneGuid.IsNull());

    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    const KxOpSceneRef& converted = *set.references[2];
    // A copy treats the two kinds of cache data differently. The option set is shared, so its
    // count goes from 1 to 2, while the cache references are cloned into new objects. The next
    // test depends on the cloning: it changes a cache reference in a copy and expects the base to
    // keep its old value.
    const KxOpSceneRef copy(converted);
    EXPECT_TRUE(copy.Equals(converted));
    EXPECT_EQ(copy.cacheInfo.options, converted.cacheInfo.options);
    EXPECT_EQ(converted.cacheInfo.options->GetRefCount(), 2);
    ASSERT_EQ(copy.cacheInfo.references.GetLength(), 3);
    EXPECT_NE(copy.cacheInfo.references[0], converted.cacheInfo.references[0]);
    EXPECT_TRUE(copy.modelGuid.Equals(converted.modelGuid));
    EXPECT_STREQ(copy.sortLocale.GetData(), converted.sortLocale.GetData());
}

// Equals covers the fields marked false in the table and leaves out the model GUID, the sheet
// name, the override mask and the state words. The comparison is exact: a path differing just in
// letter case counts as different, and so does an axis component of 1e-300 against 0.0. Tests that
// need the left-out fields must check them separately, as the round trip below does.
TEST_F(SceneSet, ReferenceEqualsComparesTheStoredIdentity) {
    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    const KxOpSceneRef& base = *set.references[2];
    struct Case {
        const char* name;
        std::function<void(KxOpSceneRef*)> change;
        bool equal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"local path", [](KxOpSceneRef* r) { r->localPath.Assign(u"C:\\plant\\PIPES.mdl"); }, false},
        {"path", [](KxOpSceneRef* r) { r->path.Assign(u"pipes.mdl"); }, false},
        {"sheet id", [](KxOpSceneRef* r) { r->sheetId.Assign(u"1"); }, false},
        {"plug-in", [](KxOpSceneRef* r) { r->pluginName.Assign("kxfile"); }, false},
        {"flags", [](KxOpSceneRef* r) { r->value = 0; }, false},
        {"transform", [](KxOpSceneRef* r) { r->transform.m[5] = 0.5; }, false},
        {"translation", [](KxOpSceneRef* r) { r->translation.z += 1; }, false},
        {"cache information", [](KxOpSceneRef* r) { r->cacheInfo.references[0]->size = 1; }, false},
        {"units", [](KxOpSceneRef* r) { r->units = 0; }, false},
        {"second word", [](KxOpSceneRef* r) { r->secondWord = 2; }, false},
        {"flag", [](KxOpSceneRef* r) { r->flag = 1; }, false},
        {"third axis", [](KxOpSceneRef* r) { r->axes[2].y = -0.0 + 1e-300; }, false},
        {"reference GUID", [](KxOpSceneRef* r) { r->sceneGuid.Create(); }, false},
        {"a NaN axis", [=](KxOpSceneRef* r) { r->axes[1].x = nan; }, false},
        {"model GUID", [](KxOpSceneRef* r) { r->modelGuid.Create(); }, true},
        {"second name", [](KxOpSceneRef* r) { r->sheetName.Assign(u"other"); }, true},
        {"override mask", [](KxOpSceneRef* r) { r->overrideFlags = 7; }, true},
        {"state words", [](KxOpSceneRef* r) { r->stateWords[1] = 3; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one change from hiding another. Both directions are
        // compared, since a field tested from one side alone would show up as an uneven answer.
        KxOpSceneRef changed(base);
        c.change(&changed);
        EXPECT_EQ(changed.Equals(base), c.equal);
        EXPECT_EQ(base.Equals(changed), c.equal);
    }
    // A NaN differs from itself, so a reference holding one is not equal even to itself. This also
    // rules out a shortcut in Equals that compares addresses first.
    KxOpSceneRef withNan(base);
    withNan.translation.x = nan;
    EXPECT_FALSE(withNan.Equals(withNan));
}

TEST_F(SceneSet, BodyRoundTripsAtTheCurrentVersion) {
    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    // These two values differ from the defaults on purpose. Otherwise the checks that the second
    // word reads as 1 and that the state word reads as 0 would hold even if both fields made the
    // trip.
    set.references[1]->secondWord = 5;
    set.references[0]->stateWords[0] = 2;
    KxOpSceneSet read;
    read.references.PushBack(new KxOpSceneRef);  // replaced by what the file holds
    ASSERT_EQ(ReadBody(WriteBody(set, 448), 448, &read), 0);
    ASSERT_EQ(read.references.GetLength(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const KxOpSceneRef& a = *set.references[i];
        const KxOpSceneRef& b = *read.references[i];
        // The second word is written as it is and reads as 1.
        EXPECT_EQ(b.secondWord, 1);
        // Equals includes the second word, which does not survive the trip, so the expected
        // reference is a copy with that word set to 1. The checks after it cover stored fields
        // that Equals leaves out.
        KxOpSceneRef expected(a);
        expected.secondWord = 1;
        EXPECT_TRUE(b.Equals(expected));
        EXPECT_TRUE(b.modelGuid.Equals(a.modelGuid));
        EXPECT_EQ(Text(b.sheetName), Text(a.sheetName));
        EXPECT_EQ(b.overrideFlags, a.overrideFlags);
        EXPECT_EQ(b.sortFlag, a.sortFlag);
        EXPECT_STREQ(b.sortLocale.GetData(), a.sortLocale.GetData());
        EXPECT_EQ(b.stateWords[0], 0);  // carried only by the oldest sets
    }
    EXPECT_EQ(read.units, 4);
    // The set's own second word comes back as written, unlike the word of the same name in its
    // references.
    EXPECT_EQ(read.secondWord, 2);
    EXPECT_EQ(read.axes[2].x, 1.0);
    ASSERT_NE(read.references[2]->cacheInfo.options, nullptr);
    EXPECT_TRUE(KxUExOptionSet::SetsEqual(read.references[2]->cacheInfo.options,
                                          set.references[2]->cacheInfo.options));
    // The second word is written from the field.
    set.references[1]->secondWord = 6;
    // The set now holds 6 in that word of its second reference and the set read back holds 1, so
    // the two bodies have to differ.
    EXPECT_NE(WriteBody(set, 448), WriteBody(read, 448));
}

TEST_F(SceneSet, OlderBodiesReadWhatTheirVersionCarried) {
    KxOpSceneSet sample;
    scene_set_testing::FillSample(&sample);
    struct Case {
        // Neighbouring versions pin down where a form changes: 72 and 71 separate the older cache
        // form from bare references, 63 and 62 separate those from no cache information. Rows
        // further apart only bound the change; the sheet ids, for instance, begin somewhere after
        // 216 and no later than 243.
        int32_t version;
        // True where a body of that version carries the field. Where it is false the reader has to
        // leave the default, which the checks below spell out.
        bool sheetIds, modelGuids, referenceGuids, extra, thirdAxis, axes, units;
        int32_t overrideMask;  // -1: the stored one
        int32_t cacheInfo;     // 0 none, 1 references only, 2 the older form, 3 the whole
    };
    const Case cases[] = {
        {448, true, true, true, true, true, true, true, -1, 3},
        {250, true, false, true, true, true, true, true, -1, 3},
        {245, true, false, false, true, true, true, true, -1, 3},
        {243, true, false, false, true, true, true, true, 7, 3},
        {216, false, false, false, true, true, true, true, 7, 3},
        {108, false, false, false, true, false, true, true, 7, 3},
        {79, false, false, false, false, false, true, true, 7, 2},
        {72, false, false, false, false, false, true, true, 7, 2},
        {71, false, false, false, false, false, true, true, 7, 1},
        {63, false, false, false, false, false, true, true, 7, 1},
        {62, false, false, false, false, false, true, true, 7, 0},
        {52, false, false, false, false, false, false, true, 7, 0},
        {4, false, false, false, false, false, false, false, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxOpSceneSet read;
        // The same sample is written at the row's version and read at it, so a wrong version test
        // in either Write or Read shifts the fields behind it and shows up as a stream error or as
        // wrong values.
        ASSERT_EQ(ReadBody(WriteBody(sample, c.version), c.version, &read), 0);
        ASSERT_EQ(read.references.GetLength(), 3);
        EXPECT_EQ(read.units, c.units ? 4 : 0);
        EXPECT_EQ(read.secondWord, c.units ? 2 : 1);
        EXPECT_EQ(read.axes[0].z, c.axes ? 1.0 : 0.0);
        EXPECT_EQ(read.axes[2].x, c.thirdAxis ? 1.0 : 0.0);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const KxOpSceneRef& a = *sample.references[i];
            const KxOpSceneRef& b = *read.references[i];
            EXPECT_EQ(Text(b.localPath), Text(a.localPath));
            EXPECT_EQ(Text(b.path), Text(a.path));
            EXPECT_STREQ(b.pluginName.GetData(), a.pluginName.GetData());
            EXPECT_EQ(b.value, a.value);
            EXPECT_EQ(b.transform.m[1], a.transform.m[1]);
            EXPECT_EQ(b.translation.z, a.translation.z);
            EXPECT_EQ(Text(b.sheetId), c.sheetIds ? Text(a.sheetId) : u"");
            // Both GUIDs are set to real values in the sample, so a null one left by an older
            // version compares unequal, and one line covers both outcomes.
            EXPECT_EQ(b.modelGuid.Equals(a.modelGuid), c.modelGuids);
            EXPECT_EQ(b.sceneGuid.Equals(a.sceneGuid), c.referenceGuids);
            EXPECT_EQ(b.sortFlag, c.extra ? a.sortFlag : 0);
            // The sample stores the reference's index here. The first reference has 0 either way,
            // so the second and third, with 1 and 2, are the ones that tell a stored axis from a
            // default.
            EXPECT_EQ(b.axes[2].x, c.thirdAxis ? a.axes[2].x : 0.0);
            EXPECT_EQ(b.axes[0].z, c.axes ? 1.0 : 0.0);
            EXPECT_EQ(b.units, c.units ? a.units : 0);
            EXPECT_EQ(b.flag, c.units ? a.flag : 0);
            EXPECT_EQ(b.secondWord, 1);
            // The sample's masks are 0, 1 and 2, so the 7 given to references of older bodies
            // cannot be mistaken for a stored mask.
            EXPECT_EQ(b.overrideFlags, c.overrideMask < 0 ? a.overrideFlags : c.overrideMask);
            const KxOpCacheInfo& info = b.cacheInfo;
            const int32_t references = a.cacheInfo.references.GetLength();
            switch (c.cacheInfo) {
                case 0:
                    EXPECT_EQ(info.references.GetLength(), 0);
                    EXPECT_EQ(info.version, -1);
                    break;
                case 1:
                    EXPECT_EQ(info.references.GetLength(), references);
                    EXPECT_EQ(info.name.GetLength(), 0);
                    // In the sample just the third model has cache information. For the other two
                    // the list is empty and indexing it would go out of range.
                    if (references) {
                        EXPECT_EQ(info.references[0]->time, a.cacheInfo.references[0]->time);
                    }
                    break;
                case 2:
                    EXPECT_EQ(info.references.GetLength(), references);
                    EXPECT_STREQ(info.name.GetData(), a.cacheInfo.name.GetData());
                    EXPECT_EQ(info.dependencies.GetLength(), 0);
                    break;
                default:
                    EXPECT_EQ(info.Equals(a.cacheInfo), 1);
            }
        }
    }
}

// The written table gets one entry of kind 2 per model path, in reference order, while the body
// itself keeps the original path. On reading, the path is looked up in the table given to the
// reader, which is how a set finds models that have moved.
TEST_F(SceneSet, ModelPathsGoThroughTheCrossReferenceTable) {
    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    KxUXRefTableStreamContext written;
    const std::vector<uint8_t> bytes = cache_info_testing::WriteMarked(448, [&](KxUWriteStream& writer) {
        // The table is attached for the set's own write and detached straight after, so the stream
        // does not go on holding a pointer to an object it does not own.
        writer.SetXRefTable(&written);
        set.Write(&writer);
        writer.SetXRefTable(nullptr);
    });
    ASSERT_EQ(written.GetWrittenCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Text(written.GetWrittenEntry(i)->originalPath), Text(set.references[i]->path));
        EXPECT_EQ(written.GetWrittenEntry(i)->kind, 2);
    }

    // The reader takes the path the table gives; a path it does not list stays as stored.
    KxUXRefTableStreamContext moved;
    moved.AddPath(u"site.zor", 2, u"/archive/site.zor");
    // The table for the reader is itself written out and read back, so the lookup runs against
    // entries that came from a stream and not against ones added in memory.
    const std::vector<uint8_t> tableBytes = cache_info_testing::WriteStream(
        448, [&](KxUWriteStream& writer) { ASSERT_TRUE(moved.WriteTable(writer)); });
    KxUXRefTableStreamContext table;
    ASSERT_EQ(cache_info_testing::ReadStream(
                  tableBytes, 448, [&](KxUReadStream& reader) { ASSERT_TRUE(table.ReadTable(reader)); }),
              0);
    KxOpSceneSet read;
    ASSERT_EQ(cache_info_testing::ReadMarked(bytes, 448,
                                             [&](KxUReadStream& reader) {
                                                 reader.SetXRefTable(&table);
                                                 read.Read(&reader);
                                                 reader.SetXRefTable(nullptr);
                                             }),
              0);
    EXPECT_EQ(Text(read.references[0]->path), u"/archive/site.zor");
    EXPECT_EQ(Text(read.references[1]->path), u"drawings/plan.dwg");
}

// Sets before version 64 kept two state words in each reference, just before its flags.
TEST_F(SceneSet, OldestBodiesCarryTheStateWords) {
    KxOpSceneSet set;
    set.references.PushBack(new KxOpSceneRef);
    // Four equal bytes make a marker that can be found in the body whatever the byte order. The
    // search takes the first match, so the rest of this nearly empty reference must not contain
    // the same run.
    set.references[0]->value = 0x5A5A5A5A;
    std::vector<uint8_t> bytes = WriteBody(set, 63);
    const uint8_t flags[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    const auto at = std::search(bytes.begin(), bytes.end(), flags, flags + 4);
    ASSERT_NE(at, bytes.end());
    // Two state words of 4 bytes each lie directly before the flags, so the first starts 8 bytes
    // ahead of the marker and the second 4 bytes ahead.
    const size_t words = size_t(at - bytes.begin()) - 8;
    EXPECT_EQ(bytes[words], 0);  // written as 0
    bytes[words] = 0x07;
    bytes[words + 4] = 0x1C;
    KxOpSceneSet read;
    ASSERT_EQ(ReadBody(bytes, 63, &read), 0);
    // Bit 0x4 is dropped from both words on reading: 0x07 becomes 0x03 and 0x1C becomes 0x18. The
    // flags after them must come through unchanged, which shows that the reader took exactly 8
    // bytes.
    EXPECT_EQ(read.references[0]->stateWords[0], 0x3);
    EXPECT_EQ(read.references[0]->stateWords[1], 0x18);
    EXPECT_EQ(read.references[0]->value, 0x5A5A5A5A);
    // From version 64 on the words are not stored: the same set is 8 bytes shorter.
    EXPECT_EQ(WriteBody(set, 64).size() + 8, WriteBody(set, 63).size());
}

TEST_F(SceneSet, DamagedBodiesKeepTheReferencesReadBeforeTheError) {
    KxOpSceneSet sample;
    scene_set_testing::FillSample(&sample);
    std::vector<uint8_t> bytes = WriteBody(sample, 448);
    // The reference count is the body's first int32.
    const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    std::copy(huge, huge + 4, bytes.begin());
    KxOpSceneSet read;
    // The count now claims 0x7FFFFFFF references. The reader goes on past the three real ones into
    // the bytes of the set's end, fails there, and does not keep the reference it was working on.
    EXPECT_NE(ReadBody(bytes, 448, &read), 0);
    EXPECT_EQ(read.references.GetLength(), 3);

    // This is -2 in little-endian order. A negative count gives error 16 and leaves an empty list,
    // although the set still held three references from the read before.
    const uint8_t negative[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    std::copy(negative, negative + 4, bytes.begin());
    EXPECT_EQ(ReadBody(bytes, 448, &read), 16);
    EXPECT_EQ(read.references.GetLength(), 0);

    // Cut inside the last reference, which is longer than the body's end: the ones before it stay.
    bytes = WriteBody(sample, 448);
    KxOpSceneSet shorter;
    scene_set_testing::FillSample(&shorter);
    shorter.RemoveReference(2);
    // The cut length is that of a whole body with two references. The bytes therefore hold two
    // complete references and then as much of the third as the set's end would have taken, while
    // the count at the front still says three.
    bytes.resize(WriteBody(shorter, 448).size());
    EXPECT_NE(ReadBody(bytes, 448, &read), 0);
    ASSERT_EQ(read.references.GetLength(), 2);
    EXPECT_TRUE(read.references[1]->Equals(*sample.references[1]));
}

TEST_F(SceneSet, ListOperations) {
    KxOpSceneSet set;
    scene_set_testing::FillSample(&set);
    // The paths mix upper and lower case so that the order tells the two kinds of sorting apart.
    // Ignoring case gives A, b, C; sorting by code unit would put the path beginning with a small
    // c last, after C.zor.
    set.references[0]->localPath.Assign(u"c:\\plant\\b.zor");
    set.references[1]->localPath.Assign(u"C:\\Plant\\A.zor");
    set.references[2]->localPath.Assign(u"C:\\plant\\C.zor");
    set.SortReferences();
    EXPECT_EQ(Text(set.references[0]->localPath), u"C:\\Plant\\A.zor");
    EXPECT_EQ(Text(set.references[1]->localPath), u"c:\\plant\\b.zor");
    EXPECT_EQ(Text(set.references[2]->localPath), u"C:\\plant\\C.zor");

    KxOpSceneSet other;
    other.units = 9;
    other.documentGuid.Create();
    const KxUGuid guid = other.documentGuid;
    // Swap exchanges the lists and also the set's own units, second word, axes and document GUID.
    // From here on the sample is in the other set.
    set.Swap(other);
    EXPECT_EQ(set.references.GetLength(), 0);
    EXPECT_EQ(set.units, 9);
    EXPECT_EQ(set.secondWord, 1);
    EXPECT_TRUE(set.documentGuid.Equals(guid));
    EXPECT_EQ(other.references.GetLength(), 3);
    EXPECT_EQ(other.units, 4);
    EXPECT_EQ(other.secondWord, 2);
    EXPECT_EQ(other.axes[2].x, 1.0);

    other.RemoveReference(1);
    // An index past the end is ignored: three references less the one at index 1 leave two, and
    // index 5 changes nothing.
    other.RemoveReference(5);
    ASSERT_EQ(other.references.GetLength(), 2);
    EXPECT_EQ(Text(other.references[1]->localPath), u"C:\\plant\\C.zor");
    other.Clear();
    EXPECT_EQ(other.references.GetLength(), 0);
    // Clear empties the list but keeps the set's own units.
    EXPECT_EQ(other.units, 4);
}

TEST_F(SceneSet, MakeReferenceGuidsUniqueKeepsTheFirst) {
    KxOpSceneSet set;
    KxUGuid first, second;
    first.Create();
    second.Create();
    // The entries at 0 and 3 are the first of their kind and keep their GUIDs. The repeats at 1
    // and 4 and the nulls at 2 and 5 have to get new ones, which the pairwise loop below checks
    // against all the earlier entries.
    const KxUGuid given[] = {first, first, KxUGuid(), second, first, KxUGuid()};
    for (const KxUGuid& guid : given) {
        auto* ref = new KxOpSceneRef;
        ref->sceneGuid = guid;
        set.references.PushBack(ref);
    }
    set.MakeReferenceGuidsUnique();
    EXPECT_TRUE(set.references[0]->sceneGuid.Equals(first));
    EXPECT_TRUE(set.references[3]->sceneGuid.Equals(second));
    for (int32_t i = 0; i < set.references.GetLength(); ++i) {
        EXPECT_FALSE(set.references[i]->sceneGuid.IsNull()) << i;
        for (int32_t j = 0; j < i; ++j)
            EXPECT_FALSE(set.references[i]->sceneGuid.Equals(set.references[j]->sceneGuid));
    }
}

TEST_F(SceneSet, RebaseFollowsTheMovedSet) {
    KxTestTempDir temp;
    const std::string saved = temp.File("old");
    const std::string moved = temp.File("new");
    // Just the new folder is created, holding one of the two models and the cached file. The old
    // folder does not exist, so a path that still resolves must have been found under the new one.
    fs::create_directories(moved + "/xref");
    std::ofstream(moved + "/site.zor") << "site";
    std::ofstream(moved + "/xref/a.mdl") << "a";
    KxOpSceneSet set;
    for (const char* name : {"/site.zor", "/gone.zor"}) {
        auto* ref = new KxOpSceneRef;
        ref->path.Assign(Wide(saved + name).c_str());
        ref->cacheInfo.references.PushBack(
            new KxOpCacheReference(u"xref/a.mdl", Wide(saved + "/xref/a.mdl").c_str()));
        set.references.PushBack(ref);
    }
    // The arguments are the set's old and new file paths. Neither file exists on disk; the folders
    // they lie in are what relate the old model paths to the new ones.
    set.RebaseAll(Wide(saved + "/set.vav").c_str(), Wide(moved + "/set.vav").c_str());
    EXPECT_EQ(Text(set.references[0]->path), Wide(moved + "/site.zor"));
    EXPECT_EQ(Text(set.references[0]->cacheInfo.references[0]->resolvedPath), Wide(moved + "/xref/a.mdl"));
    EXPECT_EQ(set.references[1]->path.GetData(), nullptr);
    // A model no longer found keeps its cache information as it was.
    EXPECT_EQ(Text(set.references[1]->cacheInfo.references[0]->resolvedPath), Wide(saved + "/xref/a.mdl"));
}

TEST_F(SceneSet, LegacyFormsLoad) {
    const std::vector<LegacyRef> two = {{"C:\\plant\\site.zor", "site.zor", "kxfile", 1, 0, 0, 1.5},
                                        {"C:\\plant\\pipes.mdl", "pipes.mdl", "kxtest_mdl", 0, 1, 0, -2}};
    KxOpSceneSet set;
    set.references.PushBack(new KxOpSceneRef);  // form A appends
    LegacyResult r =
        ReadLegacy([&](KxUWriteStream& w) { scene_set_testing::WriteLegacyFormA(w, two); }, &set);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.error, 0);
    // One reference was there before and two were appended, so index 1 is the first one read.
    ASSERT_EQ(set.references.GetLength(), 3);
    const KxOpSceneRef& a = *set.references[1];
    EXPECT_EQ(Text(a.localPath), u"C:\\plant\\site.zor");
    EXPECT_EQ(Text(a.path), u"site.zor");
    EXPECT_STREQ(a.pluginName.GetData(), "kxfile");
    EXPECT_EQ(a.stateWords[0], 1);
    EXPECT_EQ(a.stateWords[1], 1);
    EXPECT_EQ(set.references[2]->stateWords[0], 0);
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(a.transform.m[4], 1.0);
    // The writer places a model at shift, twice shift and three times shift, so 1.5 gives 1.5, 3
    // and 4.5 along the axes.
    EXPECT_EQ(a.translation.x, 1.5);
    EXPECT_EQ(a.translation.z, 4.5);

    // Form B: the first state word only when it is 1 or 2, the second always 3; lists replace.
    const std::vector<LegacyRef> three = {{"a.zor", "a.zor", "kxfile", 2, 1, 0, 0},
                                          {"b.zor", "b.zor", "kxfile", 5, 0, 0, 0},
                                          {"c.zor", "c.zor", "kxfile", 1, 0, 0, 7}};
    r = ReadLegacy(
        [&](KxUWriteStream& w) {
            scene_set_testing::WriteLegacyRecords(w, 2, {{'B', three}}, true);
        },
        &set);
    EXPECT_EQ(r.result, 0u);
    ASSERT_EQ(set.references.GetLength(), 3);
    EXPECT_EQ(set.references[0]->stateWords[0], 2);
    EXPECT_EQ(set.references[1]->stateWords[0], 0);
    EXPECT_EQ(set.references[2]->stateWords[0], 1);
    EXPECT_EQ(set.references[1]->stateWords[1], 3);
    EXPECT_EQ(set.references[2]->translation.y, 14.0);

    // Form C: wide paths, both state words without their bit 0x4, the flags.
    const std::vector<LegacyRef> c = {{"C:\\工厂\\site.zor", "site.zor", "kxfile", 0x7, 0x1C, 0x30, 0}};
    // Both lists go into one stream. The second replaces the first as it is read, so one reference
    // is left and not four.
    r = ReadLegacy(
        [&](KxUWriteStream& w) {
            scene_set_testing::WriteLegacyRecords(w, 3, {{'B', three}, {'C', c}}, true);
        },
        &set);
    EXPECT_EQ(r.result, 0u);
    ASSERT_EQ(set.references.GetLength(), 1);
    EXPECT_EQ(Text(set.references[0]->localPath), u"C:\\工厂\\site.zor");
    EXPECT_EQ(set.references[0]->stateWords[0], 0x3);
    EXPECT_EQ(set.references[0]->stateWords[1], 0x18);
    EXPECT_EQ(set.references[0]->value, 0x30);
}

// Looks an element up in the set's table by its class index and gives null when the set has none.
// The cast is unchecked and relies on the slot of a class holding an element of that class.
template <typename Element>
Element* Find(KxOpSceneSet& set) {
    return static_cast<Element*>(KxOpElementTable::Get(&set.elements, Element::GetClass()->index));
}

// The records between the reference lists fill the set's elements, and the lists after them are
// still read.
TEST_F(SceneSet, LegacyRecordsFillTheSetsElements) {
    const std::vector<LegacyRef> b = {{"a.zor", "a.zor", "kxfile", 2, 1, 0, 0}};
    const std::vector<LegacyRef> c = {{"b.zor", "b.zor", "kxfile", 0, 0, 0, 0},
                                      {"c.zor", "c.zor", "kxfile", 0, 0, 0, 0}};
    KxOpSceneSet set;
    const LegacyResult r = ReadLegacy(
        [&](KxUWriteStream& w) {
            // The end record is left out so that more records can follow. Type 18 is then written
            // by hand, because a second call of the record writer would put another form number
            // into the middle of the stream.
            scene_set_testing::WriteLegacyRecords(w, 3, {{'B', b}}, false);
            scene_set_testing::WriteLegacyViewRecords(w);
            w.WriteKind11Word(18);
            scene_set_testing::WriteLegacyList(w, 'C', c);
            w.WriteKind11Word(0);
        },
        &set);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.error, 0);
    // The single reference of the form B list has been replaced by the two of the form C list
    // behind the view records. A view record read too short or too long would have lost that list.
    ASSERT_EQ(set.references.GetLength(), 2);
    EXPECT_EQ(Text(set.references[1]->path), u"c.zor");

    auto* current = Find<KxOpCurrentViewElement>(set);
    ASSERT_NE(current, nullptr);
    // The viewpoint alone replaces the viewpoint of the value read before it, not its clip planes.
    EXPECT_EQ(current->GetView().GetViewPoint().camera.position.x, 9.0);
    EXPECT_TRUE(
        current->GetView().GetClipPlanes().Equals(legacy_views_testing::LegacyViewValue(13).GetClipPlanes()));
    auto* plan = Find<KxOpPlanViewElement>(set);
    auto* section = Find<KxOpSectionViewElement>(set);
    ASSERT_NE(plan, nullptr);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(plan->GetView().Equals(legacy_views_testing::LegacyViewValue(14)));
    EXPECT_TRUE(section->GetView().Equals(legacy_views_testing::LegacyViewValue(15)));

    auto* playing = Find<KxOpCurrentAnimationElement>(set);
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(playing->GetAnimation().GetChildCount(), 3);
    EXPECT_EQ(std::u16string(playing->GetAnimation().GetChild(2)->GetName()), u"View 2");
    auto* views = Find<KxOpSavedViewsElement>(set);
    ASSERT_NE(views, nullptr);
    const KxOpFolderItem* root = views->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_EQ(root->GetChild(0)->GetTypeId(), KxOpSavedItem::eTypeView);
    EXPECT_EQ(root->GetChild(0)->GetComments().GetCount(), 1);
    // A fatal check, because the cast on the next line is valid only for an animation.
    ASSERT_EQ(root->GetChild(1)->GetTypeId(), KxOpSavedItem::eTypeAnimation);
    EXPECT_EQ(static_cast<const KxOpAnimView*>(root->GetChild(1))->GetChildCount(), 2);
    const KxNvViewPoint& third = static_cast<const KxOpView*>(root->GetChild(2))->GetValue().GetViewPoint();
    EXPECT_EQ(third.camera.position.x, 3.0);

    auto* background = Find<KxOpBackgroundElement>(set);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetBackground().GetStyle(), KxOpBackground::eBACKGROUND_PLAIN);
    EXPECT_DOUBLE_EQ(background->GetPlainColour().z, 0.75);

    // Clear deletes what the records made with the references.
    set.Clear();
    // The element is looked up again, since the pointers found earlier refer to objects that Clear
    // has deleted.
    EXPECT_EQ(Find<KxOpSavedViewsElement>(set), nullptr);
    EXPECT_EQ(set.references.GetLength(), 0);
}

TEST_F(SceneSet, TheAnimationsAndSavedViewsOwnRecordsReadBack) {
    KxOpAnimView animation;
    animation.SetName(u"tour");
    animation.loop = 1;
    animation.AppendChild(new KxOpView);
    animation.AppendChild(new KxOpCutView);
    KxOpFolderItem root;
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Level 1");
    folder->AppendChild(new KxOpView);
    root.AppendChild(folder);
    auto* cut = new KxOpCutView;
    cut->delay = 3.0;
    root.AppendChild(cut);
    KxOpSceneSet set;
    const LegacyResult r = ReadLegacy(
        [&](KxUWriteStream& w) {
            // Form number 3, then type 20 with the animation, type 21 with the root folder of the
            // saved views, and type 0 as the end. Each item writes its own content directly behind
            // its type word.
            w.WriteInt32Value(3);
            w.WriteKind11Word(20);
            animation.WriteBinary(w);
            w.WriteKind11Word(21);
            root.WriteBinary(w);
            w.WriteKind11Word(0);
        },
        &set);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.error, 0);
    auto* playing = Find<KxOpCurrentAnimationElement>(set);
    ASSERT_NE(playing, nullptr);
    EXPECT_EQ(std::u16string(playing->GetAnimation().GetName()), u"tour");
    EXPECT_EQ(playing->GetAnimation().loop, 1u);
    ASSERT_EQ(playing->GetAnimation().GetChildCount(), 2);
    // The child's type has to survive along with its place; a cut view read back as a plain view
    // would lose its delay.
    EXPECT_EQ(playing->GetAnimation().GetChild(1)->GetTypeId(), KxOpSavedItem::eTypeCutView);
    auto* views = Find<KxOpSavedViewsElement>(set);
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->GetRoot()->GetChildCount(), 2);
    EXPECT_EQ(static_cast<const KxOpGroupItem*>(views->GetRoot()->GetChild(0))->GetChildCount(), 1);
    EXPECT_EQ(static_cast<const KxOpCutView*>(views->GetRoot()->GetChild(1))->delay, 3.0);
}

TEST_F(SceneSet, DamagedLegacySetsAreRefused) {
    const std::vector<LegacyRef> one = {{"a.zor", "a.zor", "kxfile", 1, 0, 0, 0}};
    struct Case {
        const char* name;
        std::function<void(KxUWriteStream&)> write;
        uint32_t result;
        // The references left in the set afterwards. A list read whole stays even when a later
        // record is damaged, so several refused sets still hold 1.
        int32_t references;
    };
    const Case cases[] = {
        {"form number 4", [](KxUWriteStream& w) { w.WriteInt32Value(4); }, 512, 0},
        {"form number 0", [](KxUWriteStream& w) { w.WriteInt32Value(0); }, 512, 0},
        {"empty", [](KxUWriteStream&) {}, 128, 0},
        {"a negative count",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(1);
             w.WriteInt32Value(-3);
         },
         128, 0},
        {"a form A set with more after its list",
         [&](KxUWriteStream& w) {
             // Form A ends with its list, so the extra word is not read and the set loads.
             scene_set_testing::WriteLegacyFormA(w, one);
             w.WriteInt32Value(0);
         },
         0, 1},
        {"records without their end",
         [&](KxUWriteStream& w) {
             scene_set_testing::WriteLegacyRecords(w, 2, {{'B', one}}, false);
         },
         128, 1},
        {"a viewpoint record cut short",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(2);
             w.WriteKind11Word(1);
         },
         128, 0},
        {"a viewpoint value cut short",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(2);
             w.WriteKind11Word(14);
             w.WriteInt32Value(1);
         },
         128, 0},
        {"the saved views' own record holding an empty slot",
         [&](KxUWriteStream& w) {
             scene_set_testing::WriteLegacyRecords(w, 2, {{'B', one}}, false);
             w.WriteKind11Word(21);
             const KxOpFolderItem root;
             // The qualified call writes the base part without the folder's own child list. That
             // lets the test write the child count and the null item itself.
             root.KxOpSavedItem::WriteBinary(w);  // the root's own parts, then one empty slot
             w.WriteInt32Value(1);
             KxOpSavedItem::WriteItem(w, nullptr);
         },
         128, 1},
        {"the animation's own record cut short",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(3);
             w.WriteKind11Word(20);
             w.WriteWideString(u"tour");
         },
         128, 0},
        {"a type word past every signed one",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(3);
             // One past the largest int32, so it would turn negative if taken as signed. It is
             // refused like an unknown type.
             w.WriteKind11Word(0x80000000u);
         },
         128, 0},
        {"a record type past the known ones",
         [](KxUWriteStream& w) {
             w.WriteInt32Value(3);
             w.WriteKind11Word(999);
         },
         128, 0},
        {"a record type without content ends the records",
         [&](KxUWriteStream& w) {
             scene_set_testing::WriteLegacyRecords(w, 2, {{'B', one}}, false);
             // Type 3 stops the reading with success, even though no end record follows.
             w.WriteKind11Word(3);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpSceneSet set;
        const LegacyResult r = ReadLegacy(c.write, &set);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.error != 0, c.result != 0);
        EXPECT_EQ(set.references.GetLength(), c.references);
    }

    // A form A list cut inside a reference keeps the reference begun, and is damaged.
    KxOpSceneSet set;
    // The list announces two references and holds one. The second is already in the list when its
    // first field fails, so two remain, whereas the versioned body reader drops an unfinished one.
    const LegacyResult r = ReadLegacy(
        [&](KxUWriteStream& w) {
            w.WriteInt32Value(1);
            w.WriteInt32Value(2);
            scene_set_testing::WriteLegacyRef(w, 'A', one[0]);
        },
        &set);
    EXPECT_EQ(r.result, 128u);
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(set.references.GetLength(), 2);
}

}  // namespace scene_set_test
