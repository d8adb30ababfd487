/*
 * Runs the file-set plug-in against real files: sets are written with OpenWriter, WriteSheet and
 * CloseWriter, then read back with ReadSceneSet and ReadSceneSetElements. The fixture supplies one
 * model partition and one sample set, and both directions use that same partition, so an
 * occurrence written by path must resolve to the same link object. Further tests cover older
 * versions, legacy object streams, held chunk files, downloads, damaged input and the working-file
 * replace. Results are compared as whole vectors, one entry per call made, so a vector that is too
 * short shows at which call a save or load stopped.
 */
#include "formats/scenes/vav_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/file_resolver.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/legacy_views_testing.h"
#include "formats/scenes/scene_set.h"
#include "formats/scenes/scene_set_testing.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/vav_stream.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element.h"
#include "kernel/file_info.h"
#include "kernel/safe_replace.h"
#include "kernel/view_settings.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "storage/chunk_file.h"
#include "testing/download_cache.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "views/saved_views_element.h"

namespace vav_plugin_test {

namespace fs = std::filesystem;
using scene_set_testing::LegacyRef;
using vav_testing::Wide;

// Gives the file's exact bytes; a file that cannot be opened gives an empty string, so a missing
// file and an empty one look alike here.
std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Null text data is read as empty, because a std::u16string must not be built from a null pointer.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

// A model to name occurrences in, the sample set with a test element and an element that names
// one occurrence of the model, and the file-set plug-in of the registry.
class VavPluginTest : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        // The base fixture goes first and the test classes follow, since the element table calls
        // below need the indices of g_documentClass and g_linkClass.
        PluginFixture::SetUp();
        m_classes = std::make_unique<vav_testing::Classes>();
        // The registry's own instance, shared between tests. A test that changes its state has to
        // put it back, and nothing here deletes it.
        m_vav = static_cast<KxOpVavPlugin*>(KxOpPluginRegistry::FindFilePlugin(u"plant.vav", 1));
        ASSERT_NE(m_vav, nullptr);
        zor_testing::FillScene(&m_model, {});
        m_partition = m_model.GetPartition();
        // The third node of the model's group.
        m_target = m_partition->GetFirstLink()->firstChild->firstChild->nextSibling->nextSibling;
        scene_set_testing::FillSample(&m_set);
        auto* element = static_cast<zav_testing::ZavElement*>(
            KxOpElementTable::GetOrCreate(&m_set.elements, zav_testing::g_documentClass->index));
        element->number = 7;
        element->label.Assign(u"door");
        element->modified = true;
        auto* link = static_cast<vav_testing::LinkElement*>(
            KxOpElementTable::GetOrCreate(&m_set.elements, vav_testing::g_linkClass->index));
        // The element keeps a plain pointer into the model's partition; in the file it becomes a
        // path that the path map resolves.
        link->link = m_target;
        link->modified = true;
    }
    void TearDown() override {
        // The set's elements are instances of the test classes, so they go before the classes do.
        m_set.Clear();
        m_classes.reset();
        PluginFixture::TearDown();
    }

    // The set read back from path (with the sheet) into out; the load results of both steps.
    std::vector<uint32_t> Read(KxOpVavPlugin* plugin, const std::string& request, KxOpSceneSet* out) {
        void* reader = nullptr;
        const uint32_t first = plugin->ReadSceneSet(Wide(request).c_str(), out, &reader, nullptr);
        // Without a reader there is no second step, so the vector has one entry: {64} for an
        // absent file, but {0, 0} for a full read.
        if (!reader) return {first};
        return {first, plugin->ReadSceneSetElements(reader, out, m_partition, nullptr)};
    }

    // Compares the references in order. It uses ASSERT, so a different count ends the comparison
    // before an index can run past the shorter list.
    static void ExpectSameReferences(const KxOpSceneSet& written, const KxOpSceneSet& read) {
        ASSERT_EQ(read.references.GetLength(), written.references.GetLength());
        for (int32_t i = 0; i < written.references.GetLength(); ++i) {
            SCOPED_TRACE(i);
            KxOpSceneRef expected(*written.references[i]);
            // The second word is expected to read back as 1 whatever was written. The change is
            // made on a copy, so the written set stays as it was.
            expected.secondWord = 1;
            EXPECT_TRUE(read.references[i]->Equals(expected));
            // The GUID and the override flags are checked on their own, so the test does not rely
            // on Equals covering them.
            EXPECT_TRUE(read.references[i]->modelGuid.Equals(expected.modelGuid));
            EXPECT_EQ(read.references[i]->overrideFlags, expected.overrideFlags);
        }
    }

    std::unique_ptr<vav_testing::Classes> m_classes;
    KxOpVavPlugin* m_vav = nullptr;
    KxOpSceneZav m_model;
    KxOaPartition* m_partition = nullptr;
    // Belongs to the model's partition. It serves both as the value written and as the pointer
    // expected after reading.
    KxOaInstanceLink* m_target = nullptr;
    KxOpSceneSet m_set;
};

TEST_F(VavPluginTest, TheBuiltInAnswersEverySlot) {
    EXPECT_EQ(KxOpPluginRegistry::GetFileSetPlugin(), m_vav);
    EXPECT_EQ(KxOpPluginRegistry::GetVavPlugin(), m_vav);
    EXPECT_STREQ(m_vav->GetName(), "kxfileset");
    EXPECT_EQ(m_vav->GetKind(), ePLUGIN_SET);
    EXPECT_EQ(m_vav->GetCapabilities(), 0x1001807u);
    EXPECT_EQ(m_vav->GetVersion(), 448);
    EXPECT_EQ(m_vav->IsAvailable(), 1);
    EXPECT_EQ(m_vav->CanLoad(), 1);
    KxUString8 name;
    // Filled beforehand, so the zero length below proves that the call cleared the text.
    name.Assign("x");
    m_vav->GetName(&name);
    EXPECT_EQ(name.GetLength(), 0);
    KxUString text;
    m_vav->GetExtension(&text);
    EXPECT_EQ(Text(text), u".vav");
    // The extension matches without regard to case.
    EXPECT_EQ(m_vav->IsFileAccepted(u"/p/Plant.VAV"), 1);
    EXPECT_EQ(m_vav->IsFileAccepted(u"/p/plant.zor"), 0);
    KxOpElementClassSet classes;
    m_vav->GetElementClasses(&classes);
    EXPECT_TRUE(classes.Test(vav_testing::g_linkClass->index));
    EXPECT_TRUE(classes.Test(KxOpFileInfoElement::GetClass()->index));
    EXPECT_TRUE(classes.Test(KxOpFileDatabaseElement::GetClass()->index));
    EXPECT_FALSE(classes.Test(zav_testing::g_fileClass->index));
    EXPECT_EQ(m_vav->ReservedSetQuery(), 1);
    EXPECT_EQ(m_vav->ReadsOwnElements(), 1);
    EXPECT_EQ(m_vav->ReservedSetLoad(), 1024u);
    EXPECT_EQ(m_vav->ReservedSetSaveA(), 4);
    EXPECT_EQ(m_vav->ReservedSetSaveB(), 4);
    EXPECT_EQ(m_vav->ReservedSetSaveC(), 4);
    EXPECT_EQ(m_vav->CanWriteSet(), 1);
    // CreateTemporary hands the plug-in to the caller, and the registry does not take it; hence
    // the unique_ptr.
    std::unique_ptr<KxOpVavPlugin> temporary(KxOpVavPlugin::CreateTemporary(243));
    EXPECT_STREQ(temporary->GetName(), "temp_zor");
    EXPECT_EQ(temporary->GetCapabilities(), 0x1000806u);
    EXPECT_EQ(temporary->GetFormatVersion(), 243);
    // A second start adds no second file-set plug-in.
    const int32_t before = KxOpPluginRegistry::GetPluginCount();
    KxOpPluginRegistry::CreateBuiltInPlugins();
    EXPECT_EQ(KxOpPluginRegistry::GetFileSetPlugin(), m_vav);
    // Counted over the whole registry, because GetFileSetPlugin alone would return the first
    // plug-in even if a second one had been added.
    int32_t fileSets = 0;
    for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i)
        fileSets += std::string(KxOpPluginRegistry::GetPlugin(i)->GetName()) == "kxfileset";
    EXPECT_EQ(fileSets, 1);
    // Only a lower bound: the test makes no claim about what a second start does with other kinds
    // of plug-in.
    EXPECT_GE(KxOpPluginRegistry::GetPluginCount(), before);
}

// References with sheets, GUIDs, placements, units, cache information and override masks, a test
// element and an element naming an occurrence through the path map, all back as written.
TEST_F(VavPluginTest, ASetRoundTripsAtTheCurrentVersion) {
    // A value other than 1, so that ExpectSameReferences shows the stored word does not come back.
    m_set.references[1]->secondWord = 5;
    const std::string path = m_temp.File("plant.vav");
    // The three results are those of OpenWriter, WriteSheet and CloseWriter; a save refused at the
    // first call gives one entry only.
    ASSERT_EQ(vav_testing::WriteSet(m_vav, path, &m_set, m_partition), (std::vector<int32_t>{0, 0, 0}));
    // The sheet has to be named after the line break, since a set of version 448 keeps its chunks
    // under the prefix "Set\".
    KxOpSceneSet read;
    ASSERT_EQ(Read(m_vav, path + "\nSet", &read), (std::vector<uint32_t>{0, 0}));
    ExpectSameReferences(m_set, read);
    EXPECT_EQ(read.units, 4);
    EXPECT_EQ(read.secondWord, 2);
    EXPECT_EQ(read.axes[2].x, 1.0);
    const auto* element = static_cast<zav_testing::ZavElement*>(
        KxOpElementTable::Get(&read.elements, zav_testing::g_documentClass->index));
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->number, 7);
    EXPECT_EQ(Text(element->label), u"door");
    const auto* link = static_cast<vav_testing::LinkElement*>(
        KxOpElementTable::Get(&read.elements, vav_testing::g_linkClass->index));
    ASSERT_NE(link, nullptr);
    // The very same pointer is expected, not an equal one: reading resolves the path against the
    // partition the set was written from.
    EXPECT_EQ(link->link, m_target);
    read.Clear();

    // The file level lists the sheet written.
    KxOpFileInfo info;
    // Reads the file level on its own, with no sheet in the path. CloseWriter writes that level
    // once, after the sheets.
    EXPECT_EQ(m_vav->ReadFileInfo(&info, nullptr, Wide(path).c_str(), nullptr), 0u);
    ASSERT_NE(info.SheetAt(0), nullptr);
    EXPECT_EQ(Text(info.SheetAt(0)->id), u"Set");

    // The set's chunks carry the sheet prefix; the set chunk lists its references' paths.
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        // The inner scope ends the stream and then the handle before fclose, as both work on the C
        // file.
        KxUChunkFileHandle handle(file);
        KxOpSceneSet listed;
        KxOpVavReadChunkStream in(Wide(path).c_str(), &handle, &listed);
        in.SetPrefix(u"Set");
        ASSERT_TRUE(in.Open());
        // Found under full names, prefix included. The file info chunk below is looked up without
        // one, because WriteSheet resets the prefix before CloseWriter adds it.
        EXPECT_GE(in.FindChunk("Set\\KxOpVavPathMap"), 0);
        EXPECT_GE(in.FindChunk("Set\\KxOpZavScenePropsChunk"), 0);
        EXPECT_GE(in.FindChunk(KxOpZavStream::kFileInfoChunk), 0);
        const int32_t set = in.FindChunk("Set\\KxOpVavSceneSet");
        ASSERT_GE(set, 0);
        KxUString printed;
        in.GetChunk(set)->DescribeContents(printed);
        // The sheet's references in stored order, one path to a line, each indented by four
        // spaces.
        EXPECT_EQ(Text(printed), u"    site.zor\n    drawings/plan.dwg\n    http://host/pipes.mdl\n");
        listed.Clear();
    }
    std::fclose(file);
}

// Older versions through files: what each carried, the rest at its defaults.
TEST_F(VavPluginTest, OlderSetsReadWhatTheirVersionCarried) {
    struct Case {
        int32_t version;
        bool sheetIds;
        int32_t overrideMask;  // -1: the stored one
        int32_t cacheInfo;     // 0 none, 1 its references only, 2 the whole
    };
    // 221 and 216 lie on either side of the one-model limit of 220: from 221 on sheet ids come
    // back, below it they are empty. Every version here before 448 is expected to give 7 as the
    // override flags, whatever the sample holds.
    const Case cases[] = {
        {448, true, -1, 2}, {243, true, 7, 2}, {221, true, 7, 2}, {216, false, 7, 2},
        {71, false, 7, 1},  {63, false, 7, 1}, {62, false, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<KxOpVavPlugin> writer(KxOpVavPlugin::CreateTemporary(c.version));
        const std::string path = m_temp.File("v" + std::to_string(c.version) + ".vav");
        ASSERT_EQ(vav_testing::WriteSet(writer.get(), path, &m_set, m_partition),
                  (std::vector<int32_t>{0, 0, 0}));
        KxOpSceneSet read;
        // Up to version 220 the chunks have no prefix, so the set is asked for by its path alone.
        const std::vector<uint32_t> results = Read(m_vav, c.version > 220 ? path + "\nSet" : path, &read);
        ASSERT_EQ(results.size(), 2u);
        // The unknown-chunks bit 0x10000 is allowed here, since it still means a successful read;
        // any other bit fails the test.
        EXPECT_EQ(results[0] & ~0x10000u, 0u);
        EXPECT_EQ(results[1], 0u);
        ASSERT_EQ(read.references.GetLength(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const KxOpSceneRef& a = *m_set.references[i];
            const KxOpSceneRef& b = *read.references[i];
            EXPECT_EQ(Text(b.path), Text(a.path));
            EXPECT_EQ(Text(b.sheetId), c.sheetIds ? Text(a.sheetId) : u"");
            // For the older versions the expected flags are the table's number itself, not the
            // stored flags masked with it.
            EXPECT_EQ(b.overrideFlags, c.overrideMask < 0 ? a.overrideFlags : c.overrideMask);
            EXPECT_EQ(b.secondWord, 1);
            EXPECT_EQ(b.cacheInfo.references.GetLength(),
                      c.cacheInfo ? a.cacheInfo.references.GetLength() : 0);
            if (c.cacheInfo == 2) {
                EXPECT_EQ(b.cacheInfo.Equals(a.cacheInfo), 1);
            } else {
                // -1 is the version of cache information that was not read. Version 71 keeps the
                // cache references and still reads back -1.
                EXPECT_EQ(b.cacheInfo.version, -1);
            }
        }
        read.Clear();
    }
}

// Sets before containers, as object streams in files: forms A, B and C load with no reader to
// end; an unknown form, a negative count and records without their end are refused.
TEST_F(VavPluginTest, LegacySetsLoadFromFiles) {
    const std::vector<LegacyRef> two = {{"C:\\plant\\site.zor", "site.zor", "kxfile", 1, 0, 0, 1.5},
                                        {"C:\\plant\\pipes.mdl", "pipes.mdl", "kxtest_mdl", 0, 0, 0, -2}};
    const std::vector<LegacyRef> one = {{"C:\\plant\\hall.zor", "hall.zor", "kxfile", 0x7, 0x1C, 0x30, 0}};
    using Write = std::function<void(KxUWriteStream&)>;
    // One file to write and what its load must give. firstPath is null where no reference is
    // expected.
    struct Case {
        const char* name;
        Write write;
        uint32_t result;
        int32_t references;
        const char16_t* firstPath;
    };
    const Case cases[] = {
        {"form A", [&](KxUWriteStream& w) { scene_set_testing::WriteLegacyFormA(w, two); }, 0, 2,
         u"site.zor"},
        {"form B",
         [&](KxUWriteStream& w) {
             scene_set_testing::WriteLegacyRecords(w, 2, {{'B', two}}, true);
         },
         0, 2, u"site.zor"},
        {"forms B then C",
         [&](KxUWriteStream& w) {
             // The later record takes the place of the earlier one: two references in form B and
             // then one in form C leave one, hall.zor.
             scene_set_testing::WriteLegacyRecords(w, 3, {{'B', two}, {'C', one}}, true);
         },
         0, 1, u"hall.zor"},
        {"form number 4", [](KxUWriteStream& w) { w.WriteInt32Value(4); }, 512, 0, nullptr},
        {"negative count",
         [](KxUWriteStream& w) {
             // Form number 1 followed by a count of -3: the load is refused before any reference
             // is added.
             w.WriteInt32Value(1);
             w.WriteInt32Value(-3);
         },
         128, 0, nullptr},
        {"no end record",
         [&](KxUWriteStream& w) {
             // The references were already added when the missing end is noticed, so the load
             // gives 128 and the set still holds both.
             scene_set_testing::WriteLegacyRecords(w, 2, {{'B', two}}, false);
         },
         128, 2, u"site.zor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_temp.File("legacy.vav");
        ASSERT_TRUE(vav_testing::WriteLegacyFile(path, c.write));
        KxOpSceneSet read;
        // Starts as a non-null pointer, so the check for null below proves that ReadSceneSet
        // clears it even when no reader is made.
        void* reader = &read;
        EXPECT_EQ(m_vav->ReadSceneSet(Wide(path).c_str(), &read, &reader, nullptr), c.result);
        EXPECT_EQ(reader, nullptr);
        ASSERT_EQ(read.references.GetLength(), c.references);
        // Guards the index below, as the refused forms leave no reference to look at.
        if (c.firstPath) {
            EXPECT_EQ(Text(read.references[0]->path), c.firstPath);
        }
        read.Clear();
    }
}

// A legacy set's view records fill the set's elements. Compressed, the bytes at the place of an
// old container's version number may read as one, a known version or a newer one: such a set is
// still read as a legacy set.
TEST_F(VavPluginTest, CompressedLegacySetsWithViewsLoad) {
    zor_plugin_testing::ContainerLookAlikes kinds;
    // Tries different contents until each kind of look-alike has turned up once; the bound of 2000
    // keeps the test finite.
    for (int32_t n = 0; n < 2000 && !kinds.Done(); ++n) {
        // Other numbers of models and other names change the compressed block's code tables.
        std::vector<std::string> models;
        std::vector<LegacyRef> refs;
        // Makes 1 to 16 models whose names change every 16 rounds: n = 17 gives two models,
        // "m4.zor" and "m8.zor".
        for (int32_t i = 0; i <= n % 16; ++i)
            models.push_back("m" + std::to_string((i + 1) * (n / 16 + 3)) + ".zor");
        // The c_str pointers are taken only when models is complete, because a growing vector
        // would move its strings.
        for (const std::string& model : models)
            refs.push_back({model.c_str(), model.c_str(), "kxfile", 1, 0, 0, n * 0.37});
        const std::string path = m_temp.File("look.vav");
        ASSERT_TRUE(vav_testing::WriteLegacyFile(
            path,
            [&](KxUWriteStream& w) {
                // Written without an end, since the view records follow in the same stream; the
                // word 0 after them closes the records.
                scene_set_testing::WriteLegacyRecords(w, 2, {{'B', refs}}, false);
                scene_set_testing::WriteLegacyViewRecords(w);
                w.WriteKind11Word(0);
            },
            true));
        int32_t value = 0;
        // Most contents resemble no container or repeat a kind already seen, so only files that
        // Take accepts are loaded.
        if (!kinds.Take(Bytes(path), &value)) continue;
        SCOPED_TRACE(value);
        KxOpSceneSet read;
        void* reader = &read;
        EXPECT_EQ(m_vav->ReadSceneSet(Wide(path).c_str(), &read, &reader, nullptr), 0u);
        EXPECT_EQ(reader, nullptr);
        ASSERT_EQ(read.references.GetLength(), int32_t(models.size()));
        EXPECT_EQ(Text(read.references[0]->path), Wide(models[0]));
        auto* plan = static_cast<KxOpPlanViewElement*>(
            KxOpElementTable::Get(&read.elements, KxOpPlanViewElement::GetClass()->index));
        ASSERT_NE(plan, nullptr);
        // The plan view and the saved views come from the view records, which shows that a legacy
        // load fills elements without a ReadSceneSetElements call.
        EXPECT_TRUE(plan->GetView().Equals(legacy_views_testing::LegacyViewValue(14)));
        auto* views = static_cast<KxOpSavedViewsElement*>(
            KxOpElementTable::Get(&read.elements, KxOpSavedViewsElement::GetClass()->index));
        ASSERT_NE(views, nullptr);
        EXPECT_EQ(views->GetRoot()->GetChildCount(), 3);
        read.Clear();
    }
    // Without this the test would pass even if no look-alike had ever been found and nothing
    // loaded.
    EXPECT_TRUE(kinds.Done());
}

// A legacy set whose first line names a scene stream version above ours is a newer file.
TEST_F(VavPluginTest, LegacySetsOfALaterVersionAreNewer) {
    const std::vector<LegacyRef> one = {{"a.zor", "a.zor", "kxfile", 1, 0, 0, 0}};
    const std::string path = m_temp.File("later.vav");
    ASSERT_TRUE(vav_testing::WriteLegacyFile(
        path, [&](KxUWriteStream& w) { scene_set_testing::WriteLegacyFormA(w, one); }));
    std::string bytes = Bytes(path);
    const size_t colon = bytes.find(':');
    // The colon must stand in the first line; otherwise the edit below would change bytes of the
    // records and not the version.
    ASSERT_LT(colon, bytes.find('\n'));
    // Overwrites the digits after the colon in place, so 448 would become 999. The length stays
    // the same and every later byte keeps its position.
    size_t end = colon + 1;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') bytes[end++] = '9';
    // At least one digit must have been changed, or the file would still name the version it was
    // written with.
    ASSERT_GT(end, colon + 1);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    KxOpSceneSet read;
    void* reader = nullptr;
    EXPECT_EQ(m_vav->ReadSceneSet(Wide(path).c_str(), &read, &reader, nullptr), 512u);
    // The version is refused before the records are read, so the set stays empty.
    EXPECT_EQ(read.references.GetLength(), 0);
}

// The reader ends in every case; with none there is nothing to read.
TEST_F(VavPluginTest, ReadingElementsEndsTheReader) {
    // A null reader is no error: a legacy load leaves none, and a caller may go on to this step
    // all the same.
    EXPECT_EQ(m_vav->ReadSceneSetElements(nullptr, &m_set, m_partition, nullptr), 0u);
    const std::string path = m_temp.File("plant.vav");
    ASSERT_EQ(vav_testing::WriteSet(m_vav, path, &m_set, m_partition), (std::vector<int32_t>{0, 0, 0}));
    KxOpSceneSet read;
    void* reader = nullptr;
    ASSERT_EQ(m_vav->ReadSceneSet(Wide(path + "\nSet").c_str(), &read, &reader, nullptr), 0u);
    ASSERT_NE(reader, nullptr);
    // Without elements: refused, and the reader is gone all the same (the leak checker sees it).
    EXPECT_EQ(m_vav->ReadSceneSetElements(reader, nullptr, m_partition, nullptr), 128u);
    read.Clear();
}

// References the kernel hands in for one read take the place of those in the file.
TEST_F(VavPluginTest, ExtraReferencesReplaceTheStoredOnes) {
    const std::string path = m_temp.File("plant.vav");
    ASSERT_EQ(vav_testing::WriteSet(m_vav, path, &m_set, m_partition), (std::vector<int32_t>{0, 0, 0}));
    KxOpSceneSet extra;
    scene_set_testing::FillSample(&extra);
    // The sample holds three references; without the first, two are left. Count and path both
    // differ from the file, so either one would show a read that kept the stored list.
    extra.RemoveReference(0);
    extra.references[0]->path.Assign(u"moved/plan.dwg");
    m_vav->SetExtraReferences(&extra.references);
    KxOpSceneSet read;
    EXPECT_EQ(Read(m_vav, path + "\nSet", &read), (std::vector<uint32_t>{0, 0}));
    // The plug-in only borrows the list and is shared by all tests, so it must be cleared before
    // extra goes out of scope.
    m_vav->SetExtraReferences(nullptr);
    ASSERT_EQ(read.references.GetLength(), 2);
    // The set must hold copies: both sets own their references, and a shared one would be released
    // twice.
    EXPECT_NE(read.references[0], extra.references[0]);
    EXPECT_EQ(Text(read.references[0]->path), u"moved/plan.dwg");
    read.Clear();
}

// A chunk file the kernel holds: written into and read from where it stood when it was set.
TEST_F(VavPluginTest, AHeldChunkFileIsWrittenAndReadInPlace) {
    // A separate instance, so that the registry's plug-in never holds a chunk file that ends with
    // this test.
    std::unique_ptr<KxOpPlugin> own(KxOpVavPlugin::CreateBuiltIn());
    auto* plugin = static_cast<KxOpVavPlugin*>(own.get());
    const std::string path = m_temp.File("held.bin");
    FILE* file = std::fopen(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    // Sixteen bytes stand ahead of the container, so a read that started at 0 would not find it.
    ASSERT_EQ(std::fwrite("leading bytes...", 1, 16, file), 16u);
    {
        KxUChunkFileHandle handle(file);
        plugin->SetChunkFile(&handle);
        EXPECT_EQ(plugin->IsFileAccepted(u"any.name"), 1);
        // The path is passed but must not be used, and the check below makes sure that no such
        // file appears.
        EXPECT_EQ(vav_testing::WriteSet(plugin, m_temp.File("unused.vav"), &m_set, m_partition),
                  (std::vector<int32_t>{0, 0, 0}));
        EXPECT_FALSE(fs::exists(m_temp.File("unused.vav")));
        ASSERT_TRUE(handle.Seek(16));
        // Setting the same handle again records position 16. The seek to 0 after it moves the file
        // away, so the read succeeds only if the plug-in goes back by itself.
        plugin->SetChunkFile(&handle);
        handle.Seek(0);
        KxOpSceneSet read;
        EXPECT_EQ(Read(plugin, "any.name\nSet", &read), (std::vector<uint32_t>{0, 0}));
        ExpectSameReferences(m_set, read);
        read.Clear();
        // Cleared while the handle still exists, because the plug-in outlives this scope and does
        // not own the handle.
        plugin->SetChunkFile(nullptr);
    }
    std::fclose(file);
}

// A set named by URL is downloaded through the URL layer and read from the local copy; a URL the
// server does not have cannot be had (64).
TEST_F(VavPluginTest, RemoteSetsAreFetchedFirst) {
    const std::string path = m_temp.File("plant.vav");
    // Written to disk first only to obtain valid bytes; the server then hands out the same ones.
    ASSERT_EQ(vav_testing::WriteSet(m_vav, path, &m_set, m_partition), (std::vector<int32_t>{0, 0, 0}));
    KxTestTempDir folder;
    KxTestDownloadCache cache(folder.Path());
    KxOpFileResolver::Init();
    {
        KxTestHttpRoutes routes;
        // Served with an entity tag and a modification date, as a real server would send them.
        routes.AddFile("/sets/plant.vav", Bytes(path), "\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT");
        KxTestHttpServer server;
        server.Start(routes.Handler());
        KxOpSceneSet read;
        EXPECT_EQ(Read(m_vav, server.BaseUrl() + "/sets/plant.vav\nSet", &read),
                  (std::vector<uint32_t>{0, 0}));
        ExpectSameReferences(m_set, read);
        read.Clear();
        bool fetched = false;
        // The references alone could come from elsewhere, so the server's log must show the GET
        // for this path.
        for (const KxTestHttpRequest& request : server.Requests())
            fetched = fetched || (request.method == "GET" && request.target == "/sets/plant.vav");
        EXPECT_TRUE(fetched);
        // One entry only: no local copy means no reader, so there is no second step.
        EXPECT_EQ(Read(m_vav, server.BaseUrl() + "/sets/absent.vav", &read), std::vector<uint32_t>{64});
        server.Stop();
    }
    // Pairs with Init above, and runs after the server has stopped.
    KxOpFileResolver::Term();
}

namespace {

struct StepRecord {
    std::string target;
    bool workingSeen = false;
    // The target's bytes at the moment of the rename. If the save had written to the target
    // directly, they would no longer be the old ones.
    std::string targetAtRename;
    std::string working;
};

// Looks at the disk just before the rename, the last moment when the working file and the old
// target both exist. Returning true lets each step go ahead.
bool RecordRename(KxOpSafeReplace::Step step, void* context) {
    auto* record = static_cast<StepRecord*>(context);
    if (step == KxOpSafeReplace::eRename) {
        record->workingSeen = fs::exists(record->working);
        record->targetAtRename = Bytes(record->target);
    }
    return true;
}

// Returning false makes that step fail. Only the sync is refused, so the container is fully
// written by then.
bool FailSync(KxOpSafeReplace::Step step, void*) {
    return step != KxOpSafeReplace::eSync;
}

}  // namespace

// A save writes a fresh "~" name beside the target (one more "~" while the name is taken) and
// renames it over the target once it is whole; a read-only target is not touched, and a failed
// first save leaves no target.
TEST_F(VavPluginTest, SavesReplaceTheTargetThroughAWorkingFile) {
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken);
        const std::string target = m_temp.File(taken ? "taken.vav" : "plant.vav");
        std::ofstream(target) << "old set";
        if (taken) std::ofstream(target + "~") << "someone's";
        // The working name grows by one "~" when the first is taken: "plant.vav~" in the first
        // round, "taken.vav~~" in the second.
        StepRecord record{target, false, "", target + (taken ? "~~" : "~")};
        KxOpSafeReplace::SetStepHook(&RecordRename, &record);
        EXPECT_EQ(vav_testing::WriteSet(m_vav, target, &m_set, m_partition), (std::vector<int32_t>{0, 0, 0}));
        // The hook is shared by all saves and points at a local record, so it is removed before
        // that record goes out of scope.
        KxOpSafeReplace::SetStepHook(nullptr, nullptr);
        EXPECT_TRUE(record.workingSeen);
        EXPECT_EQ(record.targetAtRename, "old set");
        EXPECT_FALSE(fs::exists(record.working));
        // In the second round the "~" file was there before the save and must still be there, with
        // its own bytes; in the first round none may be left.
        EXPECT_EQ(fs::exists(target + "~"), taken);
        if (taken) {
            EXPECT_EQ(Bytes(target + "~"), "someone's");
        }
        KxOpSceneSet read;
        EXPECT_EQ(Read(m_vav, target + "\nSet", &read), (std::vector<uint32_t>{0, 0}));
        ExpectSameReferences(m_set, read);
        read.Clear();
    }

    const std::string readOnly = m_temp.File("read-only.vav");
    std::ofstream(readOnly) << "kept";
    // Mode 0444 takes away the write permission, so OpenWriter gives 1 and the other two calls are
    // not made.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    EXPECT_EQ(vav_testing::WriteSet(m_vav, readOnly, &m_set, m_partition), std::vector<int32_t>{1});
    EXPECT_EQ(Bytes(readOnly), "kept");
    EXPECT_FALSE(fs::exists(readOnly + "~"));

    // A write that cannot be made durable: an old target keeps its bytes, a new one never appears.
    const std::string kept = m_temp.File("kept.vav");
    std::ofstream(kept) << "old set";
    const std::string fresh = m_temp.File("fresh.vav");
    KxOpSafeReplace::SetStepHook(&FailSync, nullptr);
    // Only CloseWriter fails: the sheet was written, the sync then gives 2, and the working file
    // is dropped without a rename.
    EXPECT_EQ(vav_testing::WriteSet(m_vav, kept, &m_set, m_partition), (std::vector<int32_t>{0, 0, 2}));
    EXPECT_EQ(vav_testing::WriteSet(m_vav, fresh, &m_set, m_partition), (std::vector<int32_t>{0, 0, 2}));
    KxOpSafeReplace::SetStepHook(nullptr, nullptr);
    EXPECT_EQ(Bytes(kept), "old set");
    EXPECT_FALSE(fs::exists(kept + "~"));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(fresh + "~"));
}

// Up to version 220 a set holds one model; later sets hold a sheet each.
TEST_F(VavPluginTest, OldVersionsWriteOneModelOnly) {
    struct Case {
        int32_t version;
        std::vector<const char16_t*> sheets;
        bool plan;  // the first sheet a drawing
        std::vector<int32_t> results;
    };
    // Version 220 refuses two sheets and also a single drawing, and takes exactly one model; 221
    // takes two sheets. The limit thus lies between 220 and 221.
    const Case cases[] = {
        {220, {u"A", u"B"}, false, {3}},
        {220, {u"A"}, true, {3}},
        {220, {u"A"}, false, {0, 0, 0}},
        {221, {u"A", u"B"}, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::unique_ptr<KxOpVavPlugin> writer(KxOpVavPlugin::CreateTemporary(c.version));
        const std::string path = m_temp.File("sheets.vav");
        // All cases share one path, so the file of an earlier case is removed and cannot stand in
        // for a save that wrote nothing.
        fs::remove(path);
        KxOpFileInfo info;
        for (const char16_t* id : c.sheets) info.AddSheet(Wide(path).c_str(), false, id)->id.Assign(id);
        if (c.plan) info.SheetAt(0)->SetSheetType(KxOpSheetInfo::eKind2D);
        void* handle = nullptr;
        std::vector<int32_t> results{
            writer->OpenWriter(&info, &m_set, Wide(path).c_str(), nullptr, &handle, nullptr)};
        if (results[0] == 0) {
            int32_t last = 0;
            // Stops at the first failing sheet and keeps its result, because the writer remembers
            // only the latest one.
            for (const char16_t* id : c.sheets)
                last = last ? last : writer->WriteSheet(handle, &m_set, id, m_partition, nullptr);
            results.push_back(last);
            // Passes 0 and not the sheets' result, so the outcome rests on what the writer
            // recorded itself.
            results.push_back(writer->CloseWriter(handle, 0, Wide(path).c_str(), nullptr));
        } else {
            // A refusal comes before the working file is begun, so there is neither a writer to
            // close nor a "~" file to remove.
            EXPECT_EQ(handle, nullptr);
            EXPECT_FALSE(fs::exists(path + "~"));
        }
        EXPECT_EQ(results, c.results);
        if (c.version > 220) {
            for (const char16_t* id : c.sheets) {
                KxOpSceneSet read;
                // Each sheet is read on its own through its prefix. Both hold the same three
                // references, as the same set was written twice.
                std::u16string request = Wide(path) + u"\n" + id;
                void* reader = nullptr;
                EXPECT_EQ(m_vav->ReadSceneSet(request.c_str(), &read, &reader, nullptr), 0u);
                EXPECT_EQ(m_vav->ReadSceneSetElements(reader, &read, m_partition, nullptr), 0u);
                EXPECT_EQ(read.references.GetLength(), 3);
                read.Clear();
            }
        }
    }
}

// Damaged sets: a reference count far beyond the bytes, a path map that does not parse, a
// missing set chunk. Each is refused, nothing hangs.
TEST_F(VavPluginTest, DamagedSetsAreRefused) {
    using Add = std::function<void(KxOpVavWriteChunkStream&)>;
    // Adds the sample's set chunk undamaged, so that in the path map case only the map can be at
    // fault.
    const auto set = [&](KxOpVavWriteChunkStream& out) {
        new KxOpVavSceneSetWriteChunk(&out, "Set\\KxOpVavSceneSet", &m_set);
    };
    struct Case {
        const char* name;
        Add add;
        std::vector<uint32_t> results;
    };
    // A single 128 means that ReadSceneSet refused the file and gave no reader. The last case uses
    // the same helper undamaged, which shows that the refusals come from the damage and not from
    // the way the files are made.
    const Case cases[] = {
        {"huge reference count",
         [](KxOpVavWriteChunkStream& out) {
             new zav_testing::FreeChunk(&out, "Set\\KxOpVavSceneSet", [](KxUWriteStream& body) {
                 // The count claims 2147483647 references with only two more numbers behind it;
                 // the read must fail without trying to hold that many.
                 body.WriteInt32Value(0x7FFFFFFF);
                 body.WriteInt32Value(3);
                 body.WriteInt32Value(4);
             });
         },
         {128}},
        {"path map that does not parse",
         [&](KxOpVavWriteChunkStream& out) {
             set(out);
             // The first step succeeds and the second gives 128, because the path map is parsed
             // only with the element chunks.
             new zav_testing::FreeChunk(&out, "Set\\KxOpVavPathMap",
                                        [](KxUWriteStream& body) { body.WriteKind11Word(9); });
         },
         {0, 128}},
        {"no set chunk",
         [](KxOpVavWriteChunkStream& out) {
             // The added X makes this a name the reader does not look for, so the container is
             // well formed but has no set chunk.
             new zav_testing::FreeChunk(&out, "Set\\KxOpVavPathMapX",
                                        [](KxUWriteStream& body) { body.WriteInt32Value(1); });
         },
         {128}},
        {"whole", set, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_temp.File("damaged.vav");
        ASSERT_TRUE(vav_testing::WriteChunks(path, c.add));
        KxOpSceneSet read;
        EXPECT_EQ(Read(m_vav, path + "\nSet", &read), c.results);
        read.Clear();
    }
    // A container of a later version than any this reader knows.
    const std::string newer = m_temp.File("newer.vav");
    // Four characters and sixty zero bytes: a container start whose version number, 99, is too
    // high. It gives 512, newer, and not 128, damaged.
    std::ofstream(newer, std::ios::binary) << "B-99" << std::string(60, '\0');
    KxOpSceneSet read;
    EXPECT_EQ(Read(m_vav, newer, &read), std::vector<uint32_t>{512});
    // A file that cannot be had.
    EXPECT_EQ(Read(m_vav, m_temp.File("absent.vav"), &read), std::vector<uint32_t>{64});
}

}  // namespace vav_plugin_test
