/*
 * Exercises the native document plug-in end to end: tests write files into a temporary folder,
 * read them back through the plug-in and compare the scene, its elements or the numeric load
 * result with what was written. Container, Document, Published and Legacy build the files; Load
 * goes through NewScene and LoadScene, while Read calls ReadScene on a local scene.
 * ScriptedProgress stands in for the user wherever a password or confirmation is asked for. Global
 * options, the chunk file set on the shared plug-in and the resolver's registry outlive a single
 * read, so the tests put them back before they end.
 */
#include "formats/scenes/zor_plugin.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/file_resolver.h"
#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_read_stream.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/background_element.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/geom_index_table.h"
#include "kernel/global_props_testing.h"
#include "kernel/progress.h"
#include "kernel/view_settings.h"
#include "runtime/option_set.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "storage/chunk_file.h"
#include "storage/sqlite_connection.h"
#include "storage/stream_file.h"
#include "testing/log_capture.h"
#include "viewer/visitor.h"
#include "views/anim_view.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace zor_plugin_test {

namespace {

// Converts UTF-8 for the plug-in's wide interfaces. GetData is checked first because a
// std::u16string must not be built from a null pointer; a conversion that leaves no data gives the
// empty string.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file is closed before the caller opens the path again. Binary mode keeps the \r\n of text
// samples as it is, and trunc replaces an earlier file.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A path that cannot be opened gives an empty string, not an error, so a caller that searches the
// result for absent text needs to know by other means that the file exists.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A chunk of a name and a few raw bytes, for directories the document reader refuses.
class NamedChunk : public KxUWriteChunk {
public:
    using KxUWriteChunk::KxUWriteChunk;
    // The body only has to be there; no test reads the value back. What the tests vary is the
    // chunk's name, which the inherited constructor takes.
    void WriteBody(KxUWriteStream& body) override { body.WriteInt32Value(7); }
};

// The first reference of a culling hierarchy that names a page.
class PageFinder : public KxOcVisitor {
public:
    // Set the wanted page, pass the visitor to the hierarchy's Accept, then read reference; it
    // stays null when no shape uses that page.
    explicit PageFinder(uint32_t wanted) : page(wanted) {}
    void VisitShape(KxOcShape* shape) override {
        // The cast is unchecked, so the visitor fits only hierarchies whose shapes are
        // KxOaCoreShape objects, such as those of a partition loaded here.
        auto* core = static_cast<KxOaCoreShape*>(shape);
        // Testing reference first keeps the first match when several shapes share a page. No count
        // is taken on it, so the pointer is good only while the scene that owns the shape lives.
        if (!reference && core->geometryRef && core->geometryRef->GetPageIndex() == page)
            reference = core->geometryRef;
    }
    uint32_t page;
    KxOglGeomRef* reference = nullptr;
};

// A global bool option set for the length of a test: defined when missing, put back after.
class ScopedGlobalBool {
public:
    // Members are initialised in declaration order, so m_old takes the current value before the
    // body changes the option. The path is kept as a bare pointer and must outlive the object; the
    // callers pass string literals.
    ScopedGlobalBool(const char* path, bool value) : m_path(path), m_old(KxUOptionSet::GetGlobalBool(path)) {
        // SetGlobalBool reports failure for an option that does not exist yet. That case defines
        // the option and is remembered in m_defined, because the destructor then has to remove it
        // instead of writing m_old back.
        m_defined = !KxUOptionSet::SetGlobalBool(path, value);
        if (m_defined) KxUOptionSet::DefineGlobalBool(path, value, 0, 0, nullptr, nullptr);
    }
    // Runs on every way out of the test, also when an ASSERT returns early, so a changed option
    // does not leak into later tests. Objects declared after the guard are destroyed before the
    // option changes back.
    ~ScopedGlobalBool() {
        if (m_defined)
            KxUOptionSet::RemoveGlobalOption(m_path);
        else
            KxUOptionSet::SetGlobalBool(m_path, m_old);
    }
    // A copy would restore or remove the same option a second time.
    ScopedGlobalBool(const ScopedGlobalBool&) = delete;
    ScopedGlobalBool& operator=(const ScopedGlobalBool&) = delete;

private:
    const char* m_path;
    bool m_old;
    bool m_defined = false;
};

// Walks depth first in child order, so the position of a leaf in the list equals the node number
// it was written with: leaf 0 is "Node 0" and leaf 999 is "Node 999". Leaves are appended, and a
// group without children adds nothing.
void CollectLeaves(KxOaGroup* group, std::vector<KxOaNode*>* leaves) {
    for (int32_t i = 0; i < group->GetChildCount(); ++i) {
        KxOaNode* child = group->GetChild(i);
        if (child->IsGroup())
            CollectLeaves(static_cast<KxOaGroup*>(child), leaves);
        else
            leaves->push_back(child);
    }
}

// A leaf without a name adds an empty string, so the number of names always equals the number of
// leaves and can be checked as the node count.
void CollectNames(KxOaGroup* group, std::vector<std::u16string>* names) {
    std::vector<KxOaNode*> leaves;
    CollectLeaves(group, &leaves);
    for (KxOaNode* leaf : leaves)
        names->push_back(leaf->UserName().GetData() ? leaf->UserName().GetData() : u"");
}

// The property groups of the model's nodes, as written: present on every tenth node, paged in
// from the document when first asked for.
void ExpectPropertiesAsWritten(KxOaPartition* partition, int32_t every) {
    // Leaf order gives the node number that NodeProperties needs to rebuild the expected group, so
    // this check depends on CollectLeaves keeping the written order.
    std::vector<KxOaNode*> leaves;
    CollectLeaves(partition, &leaves);
    const zor_testing::PropertyNames names;
    int32_t pagedOut = 0, groups = 0;
    for (size_t i = 0; i < leaves.size(); ++i) {
        KxOaNode* leaf = leaves[i];
        // Has to be counted before FindAttribute below, which brings the attribute into memory;
        // counted afterwards, a paged-out attribute would no longer show.
        for (int32_t k = 0; k < leaf->GetAttributeCount(); ++k) pagedOut += leaf->IsPagedOutAt(k) ? 1 : 0;
        auto* found =
            static_cast<KxOaPropertyAttribute*>(leaf->FindAttribute(KxOaExPropertyAttribute::GetClassType()));
        // Nodes 0, every, 2 * every and so on carry a group; the others must have none at all. A
        // value of 0 for every would divide by zero here and in the count below.
        if (i % size_t(every) != 0) {
            EXPECT_EQ(found, nullptr) << i;
            continue;
        }
        // ASSERT leaves only this function; the calling test carries on with its own checks.
        ASSERT_NE(found, nullptr) << i;
        // The expected attribute is built afresh for the comparison and never attached to a node,
        // so nothing owns it; DropFloating gives it up again.
        KxOaExPropertyAttribute* written = zor_testing::NodeProperties(int32_t(i), names);
        EXPECT_TRUE(KxOaPropertyAttribute::Equals(*found, *written)) << i;
        KxOaBase::DropFloating(written);
        ++groups;
    }
    // Rounds up, since node 0 counts too: 1000 leaves with every = 10 give (1000 + 9) / 10 = 100
    // groups, and 12 leaves would give 21 / 10 = 2, those of nodes 0 and 10.
    EXPECT_EQ(groups, int32_t((leaves.size() + size_t(every) - 1) / size_t(every)));
    // Without this a reader that loads every attribute at once would pass as well.
    EXPECT_GT(pagedOut, 0);
}

// Looks the element up by its class index and may give null, so callers assert on the result
// before they use its number or label.
zav_testing::ZavElement* TestElement(KxOpElementList& list) {
    return static_cast<zav_testing::ZavElement*>(
        KxOpElementTable::Get(&list.elements, zav_testing::g_documentClass->index));
}

// A progress whose password requests answer from a script: each entry an answer code and, for 0,
// the password given. Confirmations (requests without output) answer confirmAnswer.
class ScriptedProgress : public KxOpSimpleProgress {
public:
    // A code of 0 hands over the password; for any other code the password is ignored. In these
    // tests 1 ends the load with 2048 and 2 ends it with 8192.
    struct Answer {
        int32_t code;
        std::u16string password;
    };
    bool OnProgress(double, double) override { return true; }
    int32_t RequestPassword(const KxOaExPublishAttribute* publishInfo, KxUString* out) override {
        // A null out marks a confirmation, which is counted apart from password requests so that a
        // test can tell which of the two the plug-in asked for.
        if (!out) {
            ++confirmations;
            return confirmAnswer;
        }
        ++requests;
        if (publishInfo) ++withPublishInfo;
        // A script that has run out answers 2, so a load that keeps asking ends instead of
        // looping. TheKeyTerminatorFollowsThePublishChunksVersion relies on it: its one answer is
        // refused, the second request gets 2, and the load gives 8192.
        if (next >= answers.size()) return 2;
        // The position is never reset, so an object continues its script across loads; the tests
        // make a new one for each load sequence.
        const Answer& answer = answers[next++];
        if (answer.code == 0) out->Assign(answer.password.c_str());
        return answer.code;
    }
    // Keeps the last password passed in, which lets a test check that the accepted one was
    // remembered and not a wrong try.
    void RememberPassword(const char16_t* password) override { remembered = password; }

    std::vector<Answer> answers;
    size_t next = 0;
    int32_t requests = 0;
    int32_t withPublishInfo = 0;
    int32_t confirmations = 0;
    int32_t confirmAnswer = 0;
    std::u16string remembered;
};

// The plug-in registry with the document plug-in, over the option groups' fixture.
// The scene's element of a class that keeps a viewpoint value (made by the scene's loading).
template <typename Element>
Element* View(KxOpElementList* scene) {
    // Null when the scene holds no element of the class, which the callers check. Taking the index
    // from Element::GetClass ties the lookup to the cast, so the two cannot disagree.
    return static_cast<Element*>(KxOpElementTable::Get(&scene->elements, Element::GetClass()->index));
}

// Entry i of the legacy view lists: a view of that name whose camera lies at x = i + 1, with the
// comment text as a comment of no author and time 0.
void ExpectLegacyView(const KxOpSavedItem* item, int32_t i, bool commented) {
    // For i = 0 the item must be named "View 0" with its camera at x = 1. The ASSERTs return from
    // this helper only, so a caller goes on to its next item; the trace tells the items apart in
    // the output.
    SCOPED_TRACE(i);
    ASSERT_NE(item, nullptr);
    // Must hold before the cast to KxOpView below, as the static_cast itself checks nothing.
    ASSERT_EQ(item->GetTypeId(), KxOpSavedItem::eTypeView);
    EXPECT_EQ(std::u16string(item->GetName()), u"View " + Wide(std::to_string(i)));
    const KxNvViewPoint& viewpoint = static_cast<const KxOpView*>(item)->GetValue().GetViewPoint();
    EXPECT_TRUE(viewpoint.Has(KxNvViewPoint::eCamera | KxNvViewPoint::eTool));
    EXPECT_EQ(viewpoint.camera.position.x, double(i + 1));
    ASSERT_EQ(item->GetComments().GetCount(), commented ? 1 : 0);
    if (!commented) return;
    const KxOpComment* comment = item->GetComments().GetAt(0);
    EXPECT_EQ(std::u16string(comment->body), u"Check");
    // A missing author may read back as null or as an empty text; both count as no author.
    EXPECT_TRUE(comment->user == nullptr || comment->user[0] == 0);
    EXPECT_EQ(comment->created, 0);
    EXPECT_EQ(comment->status, KxOpComment::eCOMMENT_NEW);
}

// The file builders return the path even when writing failed. They report with EXPECT because
// gtest's ASSERT needs a function returning void, so a failure here usually shows again in the
// load that follows.
class KxOpZorPluginTest : public zor_plugin_testing::PluginFixture {
protected:
    // A container of the document layout at a version holding the named chunks.
    std::string Container(const std::string& name, int32_t version, const std::vector<const char*>& chunks) {
        const std::string path = m_temp.File(name);
        FILE* file = std::fopen(path.c_str(), "wb+");
        {
            // The inner block ends the lives of the stream and then of the handle before fclose,
            // since both work on this FILE.
            KxUChunkFileHandle handle(file);
            KxOpZavWriteChunkStream out(&handle, KxOpElementRWContext::ePurposeDocument, nullptr);
            // The version is set before any chunk is added and before Open, so the whole container
            // is written under it.
            EXPECT_TRUE(out.SetDocumentVersion(version));
            // Each chunk registers itself with the stream through its constructor, which is why
            // the pointer is not kept.
            for (const char* chunk : chunks) new NamedChunk(&out, chunk);
            // The steps must run in this order, and the && chain stops at the first that fails, so
            // a failed Open writes no chunks.
            EXPECT_TRUE(out.Open() && out.WriteChunks(nullptr) && out.Close());
        }
        std::fclose(file);
        return path;
    }

    // The fixture's document in the write order: the document chunks with the sheet prefix of "S",
    // a test element, then from version 220 the file level with one model sheet "S", active.
    std::string Document(const std::string& name, const zor_testing::Model& model,
                         const zor_testing::Layout& layout = {},
                         const zor_plugin_testing::Change& change = nullptr, size_t leading = 0) {
        // The change hook receives the write stream and can alter the chunks before they reach the
        // file, as the plot mode and password tests do. The leading count puts that many bytes in
        // front of the document, for reading from a position other than 0.
        const std::string path = m_temp.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, layout, change, leading));
        return path;
    }

    // A document whose publish information carries flags, with the partition chunk enciphered under
    // the password when there is one (with its terminating zero when terminated).
    std::string Published(const std::string& name, int32_t version, uint32_t flags, const char* password,
                          bool terminated, const std::string& embedded = {}) {
        // The attribute is counted by hand: AddRef here and Release only after Document has
        // returned, because the layout refers to it all through the write.
        auto* publish = new KxOaExPublishAttribute;
        publish->AddRef();
        publish->SetPublishFlags(flags | KxOaExPublishAttribute::kNew);
        publish->SetText(KxOaExPublishAttribute::eTitle, u"Published model");
        zor_testing::Layout layout;
        layout.version = version;
        layout.publish = publish;
        // Without a password the hook stays null and nothing is enciphered, which suits documents
        // that only ask for a confirmation.
        const zor_plugin_testing::Change key =
            password ? zor_plugin_testing::KeyProtectedChunks(password, terminated) : nullptr;
        // The embedded file's chunk is added before key runs, so it is already in the stream when
        // the protected chunks get their key; the other way round key could not see it. Capturing
        // by reference is fine because the hook is used only during this call.
        const std::string path = Document(name, {}, layout, [&](KxOpZavWriteChunkStream& out) {
            if (!embedded.empty())
                new KxOpZavWriteFileContentsChunk(&out, "zor:W.bin", Wide(embedded).c_str(), nullptr);
            if (key) key(out);
        });
        KxOaBase::Release(publish);
        return path;
    }

    // A scene archive of the oldest documents: the fixture's partition, then the records write
    // gives.
    std::string Legacy(const std::string& name, const std::function<void(KxUWriteStream&)>& records) {
        // The callback writes everything after the partition, including the closing record of type
        // 0. Leaving that out is how the failure tests make archives that stop too early.
        const std::string path = m_temp.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteLegacyFile(path, records));
        return path;
    }

    // The files in the temporary folder.
    size_t FileCount() const {
        // Names that begin with a dot are skipped, which leaves out "." and "..". A folder that
        // cannot be opened counts as 0.
        size_t count = 0;
        if (DIR* dir = opendir(m_temp.Path().c_str())) {
            while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
            closedir(dir);
        }
        return count;
    }

    // The scene is destroyed on return, so this serves tests that care only about the result and
    // the progress calls. The path has no sheet suffix; LoadScene finds the sheet itself.
    uint32_t Load(const std::string& path, KxOpProgress* progress) {
        std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
        return m_plugin->LoadScene(scene.get(), Wide(path).c_str(), progress);
    }

    // Used for files that must fail: besides giving the result, it checks that a failed read
    // leaves no stream holder and no URL in the scene, so the file is not held open.
    uint32_t Read(const std::string& path) {
        KxOpSceneZav scene;
        const uint32_t result = m_plugin->ReadScene(&scene, Wide(path).c_str(), nullptr);
        EXPECT_EQ(scene.GetStreamHolder(), nullptr);
        EXPECT_EQ(scene.GetURL(), nullptr);
        return result;
    }
};

}  // namespace

TEST_F(KxOpZorPluginTest, BuiltInAndTemporaryInstances) {
    ASSERT_NE(m_plugin, nullptr);
    EXPECT_STREQ(m_plugin->GetName(), "kxfile");
    EXPECT_EQ(m_plugin->GetKind(), ePLUGIN_SCENE);
    // The built-in value and the one at version 219 below differ in two bits, 0x1000 and 0x1. The
    // temporary instance at 448 has both, so they follow the format version and not the instance
    // name.
    EXPECT_EQ(m_plugin->GetCapabilities(), 0x1001A4Fu);
    EXPECT_EQ(m_plugin->GetFormatVersion(), 448);
    EXPECT_TRUE(KxOpZorPlugin::IsDocumentPlugin(m_plugin));
    EXPECT_FALSE(KxOpZorPlugin::IsCachePlugin(m_plugin));
    EXPECT_EQ(m_plugin->IsNative(), 1);
    KxUString8 name;
    // Filled beforehand so that the empty result proves GetName wrote to the string and did not
    // just leave it alone.
    name.Assign("x");
    m_plugin->GetName(&name);
    EXPECT_STREQ(name.GetData(), "");
    KxUString extension;
    m_plugin->GetExtension(&extension);
    EXPECT_EQ(std::u16string(extension.GetData()), u".zor");

    // Documents store the classes written to them and the file-level information and database.
    KxOpElementClassSet classes;
    m_plugin->GetElementClasses(&classes);
    EXPECT_TRUE(classes.Test(zav_testing::g_documentClass->index));
    EXPECT_FALSE(classes.Test(zav_testing::g_fileClass->index));
    EXPECT_TRUE(classes.Test(KxOpFileInfoElement::GetClass()->index));
    EXPECT_TRUE(classes.Test(KxOpFileDatabaseElement::GetClass()->index));

    std::unique_ptr<KxOpZorPlugin> temporary(KxOpZorPlugin::CreateTemporary(219));
    EXPECT_STREQ(temporary->GetName(), "temp_zor");
    EXPECT_EQ(temporary->GetCapabilities(), 0x1000A4Eu);
    EXPECT_EQ(temporary->GetFormatVersion(), 219);
    std::unique_ptr<KxOpZorPlugin> same(KxOpZorPlugin::CreateTemporary(448));
    EXPECT_EQ(same->GetCapabilities(), 0x1001A4Fu);

    std::unique_ptr<KxOpScene> scene(m_plugin->CreateScene());
    EXPECT_STREQ(scene->GetName(), "kxodpscene");
    EXPECT_EQ(m_plugin->CanWriteScene(scene.get()), 1);
    // A plain KxOpScene is no scene of this plug-in. ReadScene answers 256 even though m.zor is a
    // bare name for which no file was written, where a missing file would give 64: the scene's
    // kind is decided first.
    KxOpScene other("KxOpScene");
    EXPECT_EQ(m_plugin->CanWriteScene(&other), 0);
    EXPECT_EQ(m_plugin->ReadScene(&other, u"m.zor", nullptr), 256u);
}

TEST_F(KxOpZorPluginTest, AcceptsDocumentsByExtensionOrAnyPathWithAChunkFile) {
    struct Case {
        const char16_t* path;
        int32_t accepted;
    };
    // The extension is matched without regard to case, and "zor" without a dot is a file name, not
    // an extension.
    const Case cases[] = {{u"a/m.zor", 1}, {u"X.ZOR", 1}, {u"doc.vqd", 1},
                          {u"set.vav", 0}, {u"zor", 0},   {u"", 0}};
    for (const Case& c : cases) EXPECT_EQ(m_plugin->AcceptsFile(c.path), c.accepted) << c.accepted;
    // File sets are the file-set plug-in's.
    EXPECT_EQ(KxOpPluginRegistry::FindFilePlugin(u"set.vav", 1), KxOpPluginRegistry::GetFileSetPlugin());
    // A handle over no file is enough, because accepting a path depends only on a chunk file being
    // set; nothing is read from it.
    KxUChunkFileHandle none(nullptr);
    m_plugin->SetChunkFile(&none);
    EXPECT_EQ(m_plugin->AcceptsFile(u"set.vav"), 1);
    // The plug-in does not own the handle and outlives this local, so it has to be detached before
    // the test ends.
    m_plugin->SetChunkFile(nullptr);
    EXPECT_EQ(m_plugin->AcceptsFile(u"set.vav"), 0);
}

TEST_F(KxOpZorPluginTest, FilesThatAreNoDocumentsGiveTheirResults) {
    WriteBytes(m_temp.File("empty.zor"), "");
    WriteBytes(m_temp.File("text.zor"), "This is a text file of another kind.\r\nIt has two lines.\r\n");
    // This container does have a partition chunk, so its refusal comes from the cache chunk beside
    // it; the container after it covers the missing partition.
    const std::string cache = Container("cache.zor", 448, {"KxOpZorPartition", "KxOpDBCache"});
    const std::string nothing = Container("nothing.zor", 448, {"KxOpZorStats"});
    std::string newer = ReadBytes(Container("newer.zor", 448, {"KxOpZorPartition"}));
    // The container version is the number after "B-", plus one.
    size_t end = 2;
    while (end < newer.size() && newer[end] >= '0' && newer[end] <= '9') ++end;
    // Checked before newer[end - 1] is used. A header without digits leaves end at 2, where the
    // character before it is '-' and the next check stops the test.
    ASSERT_EQ(newer.substr(0, 2), "B-");
    ASSERT_EQ(newer[end - 1], '8');
    // Turning a final 8 into 9 raises the number by one without a carry, so the file keeps its
    // length and every later byte keeps its place.
    newer[end - 1] = '9';
    WriteBytes(m_temp.File("newer.zor"), newer);
    struct Case {
        const char* name;
        std::string path;
        uint32_t result;
    };
    // An empty file gives the same 64 as a missing one. Content that is readable but no document
    // gives 128, and a container newer than the reader gives 512.
    const Case cases[] = {
        {"missing file", m_temp.File("missing.zor"), 64},   {"empty file", m_temp.File("empty.zor"), 64},
        {"text file", m_temp.File("text.zor"), 128},        {"converted-model cache", cache, 128},
        {"newer container", m_temp.File("newer.zor"), 512}, {"no partition chunk", nothing, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.path), c.result);
    }
}

// The main road: the kernel's way of opening a document, and everything read back as written.
TEST_F(KxOpZorPluginTest, OpensADocumentAsTheKernelDoes) {
    // 1000 nodes share three geometry pages, and every tenth node carries properties, so paging of
    // attributes and of geometry are both exercised.
    zor_testing::Model model;
    model.nodes = 1000;
    model.propertyEvery = 10;
    const std::string path = Document("m.zor", model);
    const std::u16string wide = Wide(path);
    ASSERT_EQ(KxOpPluginRegistry::FindFilePlugin(wide.c_str(), 1), m_plugin);
    KxOpFileInfo info;
    // The element list is optional: null asks for the sheets alone.
    ASSERT_EQ(m_plugin->ReadSceneProps(&info, nullptr, wide.c_str(), nullptr), 0u);
    ASSERT_EQ(info.GetChildCount(), 1);
    ASSERT_NE(info.GetActiveSheet(), nullptr);
    EXPECT_EQ(std::u16string(info.GetActiveSheet()->id.GetData()), u"S");

    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), wide.c_str(), nullptr), 0u);
    EXPECT_TRUE(KxOpScene::IsZizurScene(scene.get()));
    auto* zav = static_cast<KxOpSceneZav*>(scene.get());
    // The geometry stays in the file, which stays open for it.
    ASSERT_NE(zav->GetStreamHolder(), nullptr);
    EXPECT_NE(zav->GetURL(), nullptr);
    ASSERT_NE(zav->GetGeometryPageFile(), nullptr);
    EXPECT_EQ(zav->GetGeometryPageFile()->GetEntryCount(), 3);
    KxOaPartition* partition = scene->GetPartition();
    ASSERT_NE(partition, nullptr);
    std::vector<std::u16string> names;
    CollectNames(partition, &names);
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names[0], u"Node 0");
    EXPECT_EQ(names[999], u"Node 999");
    ASSERT_NE(partition->GetHierarchy(), nullptr);
    zor_testing::ShapeCounter counter;
    partition->GetHierarchy()->Accept(&counter, 0, nullptr);
    EXPECT_EQ(counter.shapes, 1000);
    // Must come before the GetGeometry call below. It shows that loading and walking the hierarchy
    // bring in no geometry by themselves.
    EXPECT_EQ(counter.withGeometry, 0);
    ExpectPropertiesAsWritten(partition, model.propertyEvery);
    ASSERT_NE(TestElement(*scene), nullptr);
    EXPECT_EQ(TestElement(*scene)->number, 7);
    EXPECT_EQ(std::u16string(TestElement(*scene)->label.GetData()), u"door");
    EXPECT_EQ(std::u16string(zav->GetStatistics()), u"Nodes: 12");

    // Page 2 comes in when its reference asks for it, and is the geometry written.
    PageFinder finder(2);
    partition->GetHierarchy()->Accept(&finder, 0, nullptr);
    ASSERT_NE(finder.reference, nullptr);
    EXPECT_EQ(finder.reference->GetPageFile(), zav->GetGeometryPageFile());
    // Taken before the geometry is asked for, so that the same question afterwards shows the page
    // arrived because of that call.
    EXPECT_EQ(zav->GetGeometryPageFile()->GetItem(2), nullptr);
    KxOglGeometry* geometry = finder.reference->GetGeometry(0);
    ASSERT_NE(geometry, nullptr);
    // The first argument of MakeTriangleStrip is not the page number: page 2 matches the strip
    // made with 2 here, while LoadCloseLocalizesThePagedChunks matches page 3 with the strip made
    // with 4.
    KxOglTriStripSet* written = scene_test::MakeTriangleStrip(2, 0, 0);
    written->AddRef();
    EXPECT_TRUE(geometry->IsEqualTo(written));
    KxOglNode::Release(written);
    EXPECT_EQ(zav->GetGeometryPageFile()->GetItem(2), geometry);
    // The neighbouring pages stay out, so asking for one reference reads one page and not the
    // whole set.
    EXPECT_EQ(zav->GetGeometryPageFile()->GetItem(1), nullptr);
    EXPECT_EQ(zav->GetGeometryPageFile()->GetItem(3), nullptr);
    EXPECT_TRUE(scene->FinishLoad(nullptr));
}

// Without paged reading every geometry is read at once and the file is closed.
TEST_F(KxOpZorPluginTest, DisabledPagedReadingLoadsEveryGeometry) {
    const ScopedGlobalBool disabled("model.zor.disable_paged_read", true);
    // Confirms the guard took effect, whether it set an existing option or defined a new one;
    // otherwise the checks below would be testing the wrong mode.
    ASSERT_TRUE(KxUOptionSet::GetGlobalBool("model.zor.disable_paged_read"));
    const std::u16string wide = Wide(Document("m.zor", {}));
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), wide.c_str(), nullptr), 0u);
    auto* zav = static_cast<KxOpSceneZav*>(scene.get());
    EXPECT_EQ(zav->GetStreamHolder(), nullptr);
    EXPECT_EQ(zav->GetURL(), nullptr);
    EXPECT_EQ(zav->GetGeometryPageFile(), nullptr);
    zor_testing::ShapeCounter counter;
    scene->GetPartition()->GetHierarchy()->Accept(&counter, 0, nullptr);
    EXPECT_EQ(counter.shapes, 12);
    // The default model has 12 nodes, one shape each. All of them hold geometry straight after
    // loading, where the paged load above had none.
    EXPECT_EQ(counter.withGeometry, 12);
}

// The scene loaders' way: the sheet list through the file-info cache, then the loaded scene.
TEST_F(KxOpZorPluginTest, OpensThroughTheSceneLoaders) {
    const std::u16string wide = Wide(Document("loaded.zor", {}));
    KxOpFileRequest request(wide.c_str(), nullptr, 0);
    KxOpFileInfo listed;
    ASSERT_EQ(m_plugin->ReadScenePropsThroughLoader(request, &listed, nullptr), 0u);
    ASSERT_NE(listed.GetActiveSheet(), nullptr);
    EXPECT_EQ(std::u16string(listed.GetActiveSheet()->id.GetData()), u"S");
    KxOpScene* loaded = nullptr;
    ASSERT_EQ(m_plugin->LoadSceneWithLoader(nullptr, request, m_plugin->GetSheetIndex(request), false,
                                            nullptr, &loaded),
              0u);
    // Ownership is taken straight after the load, so a later ASSERT that returns early still frees
    // the scene.
    std::unique_ptr<KxOpScene> scene(loaded);
    // The loader made this scene, so its type is checked at run time here rather than assumed.
    ASSERT_NE(dynamic_cast<KxOpSceneZav*>(scene.get()), nullptr);
    ASSERT_NE(scene->GetPartition(), nullptr);
    std::vector<std::u16string> names;
    CollectNames(scene->GetPartition(), &names);
    EXPECT_EQ(names.size(), 12u);
    ASSERT_NE(TestElement(*scene), nullptr);
    EXPECT_EQ(TestElement(*scene)->number, 7);
}

// Before the file level existed a document has no sheet list and no prefixes: it opens as the
// one model its file is.
TEST_F(KxOpZorPluginTest, OpensAnOldDocumentThroughItsDefaultFileInfo) {
    zor_testing::Layout layout;
    // The last version without the file level, which Document writes from 220 on. The element
    // lookup below also shows that chunks without a sheet prefix are found.
    layout.version = 219;
    const std::u16string wide = Wide(Document("old.zor", {}, layout));
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), wide.c_str(), nullptr), 0u);
    ASSERT_NE(scene->GetPartition(), nullptr);
    std::vector<std::u16string> names;
    CollectNames(scene->GetPartition(), &names);
    EXPECT_EQ(names.size(), 12u);
    ASSERT_NE(TestElement(*scene), nullptr);
    EXPECT_EQ(TestElement(*scene)->number, 7);
}

// A protected document asks for its password until the right one comes or the user gives up.
TEST_F(KxOpZorPluginTest, ProtectedDocumentsAskForTheirPassword) {
    const std::string path = Published("protected.zor", 448, 0x1 | 0x80, "Secr3t-Pass", true);
    ScriptedProgress progress;
    // The wrong password must lead to a second request and not to a failure, hence two requests
    // for one successful load.
    progress.answers = {{0, u"wrong"}, {0, u"Secr3t-Pass"}};
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), Wide(path).c_str(), &progress), 0u);
    EXPECT_EQ(progress.requests, 2);
    // With 0x80 among the flags both requests carry the publish information. The documents in the
    // next test have 0x1 alone, and there the count stays 0.
    EXPECT_EQ(progress.withPublishInfo, 2);
    EXPECT_EQ(progress.remembered, u"Secr3t-Pass");
    ASSERT_NE(scene->GetPartition(), nullptr);
    std::vector<std::u16string> names;
    CollectNames(scene->GetPartition(), &names);
    EXPECT_EQ(names.size(), 12u);

    struct Case {
        const char* name;
        std::vector<ScriptedProgress::Answer> answers;
        bool withProgress;
        uint32_t result;
    };
    // Cancelling after a wrong try and having no progress to ask through both give 2048. An answer
    // of 2 gives 8192, so a caller can tell giving up from having no password.
    const Case cases[] = {
        {"cancelled", {{0, u"wrong"}, {1, u""}}, true, 2048},
        {"no password available", {{2, u""}}, true, 8192},
        {"no progress", {}, false, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProgress scripted;
        scripted.answers = c.answers;
        EXPECT_EQ(Load(path, c.withProgress ? &scripted : nullptr), c.result);
    }
}

// Documents published by version 70 key the partition with the password alone, from 71 with its
// terminating zero; the request sees the publish information only when the document lets it.
TEST_F(KxOpZorPluginTest, TheKeyTerminatorFollowsThePublishChunksVersion) {
    struct Case {
        int32_t version;
        bool terminated;
    };
    // The two versions sit on either side of the change: for 70 the key is the 4 bytes of "pass",
    // for 71 it is 5 with the zero.
    for (const Case& c : {Case{70, false}, Case{71, true}}) {
        SCOPED_TRACE(c.version);
        const std::string path =
            Published("v" + std::to_string(c.version) + ".zor", c.version, 0x1, "pass", c.terminated);
        ScriptedProgress progress;
        progress.answers = {{0, u"pass"}};
        EXPECT_EQ(Load(path, &progress), 0u);
        EXPECT_EQ(progress.requests, 1);
        EXPECT_EQ(progress.withPublishInfo, 0);
        // The other key form is no key of this document.
        const std::string other =
            Published("x" + std::to_string(c.version) + ".zor", c.version, 0x1, "pass", !c.terminated);
        ScriptedProgress again;
        again.answers = {{0, u"pass"}};
        EXPECT_EQ(Load(other, &again), 8192u);
        EXPECT_EQ(again.requests, 2);
    }
}

// A document that asks for a confirmation before it is shown opens only when it is given.
TEST_F(KxOpZorPluginTest, ConfirmationsBeforeTheModelIsShown) {
    const std::string path = Published("confirm.zor", 448, 0x2, nullptr, false);
    ScriptedProgress given;
    EXPECT_EQ(Load(path, &given), 0u);
    EXPECT_EQ(given.confirmations, 1);
    EXPECT_EQ(given.requests, 0);
    ScriptedProgress declined;
    declined.confirmAnswer = 1;
    EXPECT_EQ(Load(path, &declined), 2048u);
    // Without a progress there is nobody to confirm and the document opens, unlike a password
    // document, which gives 2048 in that case.
    EXPECT_EQ(Load(path, nullptr), 0u);
}

// The password is neither in the document nor in the log, in either encoding.
TEST_F(KxOpZorPluginTest, ThePasswordStaysOutOfFileAndLog) {
    const std::string path = Published("secret.zor", 448, 0x1, "Secr3t-Pass", true);
    ScriptedProgress progress;
    // The wrong try comes first so that the log also covers the path of a refused password.
    progress.answers = {{0, u"not it"}, {0, u"Secr3t-Pass"}};
    ASSERT_EQ(Load(path, &progress), 0u);
    const std::string utf8 = "Secr3t-Pass";
    std::string utf16;
    // Puts a zero after each ASCII character, which is its UTF-16 little-endian form: 'S' becomes
    // the bytes 53 00.
    for (char c : utf8) utf16 += std::string{c, '\0'};
    const std::string file = ReadBytes(path);
    EXPECT_EQ(file.find(utf8), std::string::npos);
    EXPECT_EQ(file.find(utf16), std::string::npos);
    const std::string log = KxTestLogText();
    EXPECT_EQ(log.find(utf8), std::string::npos);
    EXPECT_EQ(log.find(utf16), std::string::npos);
}

// An embedded file of a protected document is enciphered under its password: the resolver asks
// for it through the request's progress, and extracts nothing when the user declines.
TEST_F(KxOpZorPluginTest, TheResolverExtractsFromProtectedDocuments) {
    std::string bytes(70000, '\0');
    // Makes a misplaced or repeated block show. The first term alone repeats every 256 bytes; i >>
    // 9 runs from 0 to 136 and changes every 512, so the blocks differ. Byte 0 is 7, while byte
    // 512 is 7 ^ 1 = 6.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131u + 7u) ^ (i >> 9));
    const std::string source = m_temp.File("source.bin");
    WriteBytes(source, bytes);
    const std::string path = Published("embed.zor", 448, 0x1, "Secr3t-Pass", true, source);
    const std::u16string wide = Wide(path);
    // With the source gone the bytes can come only from the document. The count is taken after the
    // removal, so it is the number to expect again when nothing is extracted.
    std::remove(source.c_str());
    const size_t before = FileCount();

    ScriptedProgress declining;
    declining.answers = {{1, u""}};
    KxOpFileResolveRequest declined;
    // The reference document is what the "." in the zor: URL stands for, with the part after #
    // naming the embedded file.
    declined.referenceFile.Assign(wide.c_str());
    declined.flags = KxOpFileResolveRequest::eRelative;
    declined.progress = &declining;
    KxUString nothing;
    EXPECT_NE(KxOpFileResolver::Resolve(&declined, u"zor:///.#W.bin", &nothing, nullptr), 0);
    // Declining ends the matter at once: the user is asked once and not again.
    EXPECT_EQ(declining.requests, 1);
    EXPECT_EQ(FileCount(), before);

    ScriptedProgress right;
    right.answers = {{0, u"wrong"}, {0, u"Secr3t-Pass"}};
    KxOpFileResolveRequest request;
    request.referenceFile.Assign(wide.c_str());
    request.flags = KxOpFileResolveRequest::eRelative;
    request.progress = &right;
    KxUString extracted;
    ASSERT_EQ(KxOpFileResolver::Resolve(&request, u"zor:///.#W.bin", &extracted, nullptr), 0);
    EXPECT_EQ(right.requests, 2);
    KxUString8 local;
    KxUString8::FromWideUtf8(extracted.GetData(), &local, true);
    EXPECT_EQ(ReadBytes(local.GetData()), bytes);
    // The registry is shared by the whole process, so what this test put there is cleared before
    // other tests resolve files.
    KxOpFileResolver::ClearGlobalRegistry();
}

// A document held in a chunk file after other bytes (a published program) reads from where the
// chunk file stood when it was set, every time; without a URL of its own nothing is paged.
TEST_F(KxOpZorPluginTest, AHeldChunkFileIsReadFromItsPosition) {
    const std::string host = Document("host.bin", {}, {}, nullptr, 1000);
    FILE* file = std::fopen(host.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The position has to be set before SetChunkFile, which takes it as the start for all later
    // reads. From offset 0 the reader would meet the 1000 leading bytes instead of a container.
    ASSERT_EQ(std::fseek(file, 1000, SEEK_SET), 0);
    KxUChunkFileHandle handle(file);
    m_plugin->SetChunkFile(&handle);
    EXPECT_EQ(m_plugin->AcceptsFile(u"host.bin"), 1);
    // Each round reads twice, and every read moves the file position. The second round succeeds
    // only if the plug-in goes back to offset 1000 each time.
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        KxOpFileInfo info;
        ASSERT_EQ(m_plugin->ReadFileInfo(&info, nullptr, u"host.bin", nullptr), 0u);
        ASSERT_NE(info.GetActiveSheet(), nullptr);
        EXPECT_EQ(std::u16string(info.GetActiveSheet()->id.GetData()), u"S");
        KxOpSceneZav scene;
        // The text after the newline is the sheet id. The path is a bare name and not the one in
        // the temporary folder, so the data comes from the chunk file that was set.
        ASSERT_EQ(m_plugin->ReadScene(&scene, u"host.bin\nS", nullptr), 0u);
        EXPECT_EQ(scene.GetStreamHolder(), nullptr);
        EXPECT_EQ(scene.GetGeometryPageFile(), nullptr);
        zor_testing::ShapeCounter counter;
        scene.GetPartition()->GetHierarchy()->Accept(&counter, 0, nullptr);
        EXPECT_EQ(counter.shapes, 12);
        EXPECT_EQ(counter.withGeometry, 12);
    }
    // Detached first: the plug-in would otherwise keep a pointer to a handle whose FILE is closed
    // and which ends with this test.
    m_plugin->SetChunkFile(nullptr);
    std::fclose(file);
}

// The coloured-box model reads back as its two boxes, each with its own diffuse colour and bounds.
TEST_F(KxOpZorPluginTest, TheColouredBoxModelReadsBackRedAndBlue) {
    zor_testing::Model model;
    model.colouredBoxes = true;
    const std::string path = Document("boxes.zor", model);
    KxOpSceneZav scene;
    ASSERT_EQ(m_plugin->ReadScene(&scene, (Wide(path) + u"\nS").c_str(), nullptr), 0u);
    // Collects bare pointers, which are good as long as the scene above lives.
    struct Found : KxOcVisitor {
        void VisitShape(KxOcShape* shape) override { shapes.push_back(static_cast<KxOaCoreShape*>(shape)); }
        std::vector<KxOaCoreShape*> shapes;
    } found;
    scene.GetPartition()->GetHierarchy()->Accept(&found, 0, nullptr);
    ASSERT_EQ(found.shapes.size(), 2u);
    struct Expected {
        KxLBox3f bounds;
        float diffuse[3];
    };
    const Expected expected[2] = {{{{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}}, {1, 0, 0}},
                                  {{{0.5, -1, -10.5}, {2.5, 1, -8.5}}, {0, 0, 1}}};
    int32_t matched = 0;
    for (KxOaCoreShape* shape : found.shapes) {
        KxLBox3f bounds;
        shape->GetBounds(&bounds);
        // Six faces of two triangles each.
        EXPECT_EQ(shape->primitiveCount, 12u);
        const KxOglAppearance* appearance = shape->GetAppearance();
        ASSERT_NE(appearance, nullptr);
        ASSERT_NE(appearance->material, nullptr);
        for (const Expected& e : expected) {
            // Pairs a shape with its box by the lowest z, -0.5 or -10.5, so the order in the
            // hierarchy does not matter. The values lie 10 apart, far beyond the tolerance, so no
            // shape can match both.
            if (std::fabs(bounds.min.z - e.bounds.min.z) > 1e-6) continue;
            ++matched;
            EXPECT_NEAR(bounds.max.x, e.bounds.max.x, 1e-6);
            EXPECT_NEAR(bounds.min.y, e.bounds.min.y, 1e-6);
            // Exact comparison is right here, since 0 and 1 have exact floating-point forms. The
            // final count of 2 catches a shape that matched neither box and skipped these checks.
            for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(appearance->material->diffuse[k], e.diffuse[k]);
        }
    }
    EXPECT_EQ(matched, 2);
}

// The plot mode of old documents: mode 0 up to version 68, the partition's mode 1 (stored from
// version 203) given to every partition up to 239, the stored modes from 240.
TEST_F(KxOpZorPluginTest, PlotModesOfOldDocuments) {
    struct Case {
        int32_t version;
        uint32_t stored;
        uint32_t read;
    };
    // Version 60 is written with mode 1 and must still read 0. The two cases at 210 show that the
    // stored value comes through, 2 as well as 1, and 300 covers the newer way.
    const Case cases[] = {{60, 1, 0}, {210, 1, 1}, {210, 2, 2}, {300, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        zor_testing::Layout layout;
        layout.version = c.version;
        // Version and mode are both in the name, so the two documents of version 210 do not
        // overwrite each other.
        const std::string path =
            Document("plot" + std::to_string(c.version) + "_" + std::to_string(c.stored) + ".zor", {}, layout,
                     [&](KxOpZavWriteChunkStream& out) { out.partition->SetPlotMode(c.stored); });
        std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
        ASSERT_EQ(m_plugin->LoadScene(scene.get(), Wide(path).c_str(), nullptr), 0u);
        EXPECT_EQ(scene->GetPartition()->GetPlotMode(), c.read);
    }
}

// With model.performance.load.close a local document's paged chunks are copied into local storage
// and the file is closed; its geometry still pages in.
TEST_F(KxOpZorPluginTest, LoadCloseLocalizesThePagedChunks) {
    const ScopedGlobalBool close("model.performance.load.close", true);
    const std::u16string wide = Wide(Document("m.zor", {}));
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), wide.c_str(), nullptr), 0u);
    auto* zav = static_cast<KxOpSceneZav*>(scene.get());
    // No URL is left, yet the page file is still there: this is what sets the mode apart from
    // disabled paged reading, where both are null.
    EXPECT_EQ(zav->GetURL(), nullptr);
    ASSERT_NE(zav->GetGeometryPageFile(), nullptr);
    PageFinder finder(3);
    scene->GetPartition()->GetHierarchy()->Accept(&finder, 0, nullptr);
    ASSERT_NE(finder.reference, nullptr);
    KxOglGeometry* geometry = finder.reference->GetGeometry(0);
    ASSERT_NE(geometry, nullptr);
    KxOglTriStripSet* written = scene_test::MakeTriangleStrip(4, 0, 0);
    written->AddRef();
    EXPECT_TRUE(geometry->IsEqualTo(written));
    KxOglNode::Release(written);
    // The content is already local by now; asking again must succeed and not fail for want of a
    // file.
    EXPECT_TRUE(zav->LocalizeFile(nullptr));
}

// A file that is no chunk container but a scene archive loads as a legacy document, its records
// setting the scene's title, view settings, current viewpoint and saved views.
TEST_F(KxOpZorPluginTest, LegacyArchivesLoadWithTheirRecords) {
    // Each record is a type number followed by that type's own payload, with no length between
    // them. A payload written short or long would make the reader take the wrong bytes for the
    // next type.
    const std::string path = Legacy("legacy.zor", [](KxUWriteStream& out) {
        out.WriteInt32Value(1);
        zor_plugin_testing::LegacyViewValue(9).GetViewPoint().WriteBinary(out, KxNvViewPoint::eAllParts);
        out.WriteInt32Value(2);
        // The number of views in the list, which must agree with the entry count given to
        // WriteLegacyViews on the next line.
        out.WriteInt32Value(2);
        zor_plugin_testing::WriteLegacyViews(out, 1, 2);
        out.WriteInt32Value(3);
        out.WriteWideString(u"Old plant");
        out.WriteInt32Value(5);
        for (double c : {0.25, 0.5, 0.75}) out.WriteReal(c);
        out.WriteInt32Value(6);
        out.WriteReal(0.8);
        out.WriteInt32Value(7);
        out.WriteReal(0.2);
        out.WriteInt32Value(8);
        out.WriteReal(0.05);
        // Nothing checks this value. The record of type 10 after it is read correctly, which shows
        // that its payload is consumed.
        out.WriteInt32Value(12);
        out.WriteInt32Value(99);
        out.WriteInt32Value(10);
        out.WriteReal(4.0);
        out.WriteInt32Value(0);
    });
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), Wide(path).c_str(), nullptr), 0u);
    ASSERT_NE(scene->GetPartition(), nullptr);
    std::vector<std::u16string> names;
    CollectNames(scene->GetPartition(), &names);
    EXPECT_EQ(names.size(), 12u);
    KxUString title;
    ASSERT_EQ(scene->GetTitle(&title), 1);
    EXPECT_EQ(std::u16string(title.GetData()), u"Old plant");
    auto* background = static_cast<KxOpBackgroundElement*>(
        KxOpElementTable::Get(&scene->elements, KxOpBackgroundElement::GetClass()->index));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetBackground().GetStyle(), KxOpBackground::eBACKGROUND_PLAIN);
    EXPECT_DOUBLE_EQ(background->GetPlainColour().y, 0.5);
    auto* headlight = static_cast<KxOpHeadlightElement*>(
        KxOpElementTable::Get(&scene->elements, KxOpHeadlightElement::GetClass()->index));
    ASSERT_NE(headlight, nullptr);
    // Records 6 and 7 both land in this one element, so the second must add to what the first set
    // and not start a new one.
    EXPECT_DOUBLE_EQ(headlight->ambient, 0.2);
    EXPECT_DOUBLE_EQ(headlight->intensity, 0.8);
    auto* speed = static_cast<KxOpSpeedElement*>(
        KxOpElementTable::Get(&scene->elements, KxOpSpeedElement::GetClass()->index));
    ASSERT_NE(speed, nullptr);
    EXPECT_DOUBLE_EQ(speed->value, 0.05);
    auto* culling = static_cast<KxOpCullingElement*>(
        KxOpElementTable::Get(&scene->elements, KxOpCullingElement::GetClass()->index));
    ASSERT_NE(culling, nullptr);
    EXPECT_DOUBLE_EQ(culling->nearDistance, 4.0);
    EXPECT_EQ(culling->nearMode, 2);
    auto* current = View<KxOpCurrentViewElement>(scene.get());
    ASSERT_NE(current, nullptr);
    const KxNvViewPoint& viewpoint = current->GetView().GetViewPoint();
    // The viewpoint was written with eAllParts, so the mask shows that only the parts the value
    // really held come back.
    EXPECT_EQ(viewpoint.mask, uint32_t(KxNvViewPoint::eCamera | KxNvViewPoint::eTool));
    EXPECT_EQ(viewpoint.camera.position.x, 9.0);
    EXPECT_EQ(viewpoint.tool, 602);
    auto* views = View<KxOpSavedViewsElement>(scene.get());
    ASSERT_NE(views, nullptr);
    const KxOpFolderItem* root = views->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 2);
    ExpectLegacyView(root->GetChild(0), 0, true);
    // The root keeps the written order, and only the first view was written with a comment.
    ExpectLegacyView(root->GetChild(1), 1, false);
}

// The viewpoint value records fill the current, plan and section views; the animation being
// played takes its frames; the saved views take views and animations of frames.
TEST_F(KxOpZorPluginTest, LegacyViewRecordsFillTheirElements) {
    const std::string path = Legacy("views.zor", [](KxUWriteStream& out) {
        legacy_views_testing::WriteViewRecords(
            out, [](KxUWriteStream& to, uint32_t type) { to.WriteInt32Value(int32_t(type)); });
        out.WriteInt32Value(0);
    });
    std::unique_ptr<KxOpScene> scene(m_plugin->NewScene(nullptr));
    ASSERT_EQ(m_plugin->LoadScene(scene.get(), Wide(path).c_str(), nullptr), 0u);
    const KxOpViewValueElement* values[] = {View<KxOpCurrentViewElement>(scene.get()),
                                            View<KxOpPlanViewElement>(scene.get()),
                                            View<KxOpSectionViewElement>(scene.get())};
    // The values run on from 13: the current view holds 13, the plan view 14 and the section view
    // 15, so a swap between the elements is noticed.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_NE(values[i], nullptr);
        EXPECT_TRUE(values[i]->GetView().Equals(zor_plugin_testing::LegacyViewValue(13 + i)));
    }
    auto* playing = View<KxOpCurrentAnimationElement>(scene.get());
    ASSERT_NE(playing, nullptr);
    ASSERT_EQ(playing->GetAnimation().GetChildCount(), 3);
    for (int32_t i = 0; i < 3; ++i) ExpectLegacyView(playing->GetAnimation().GetChild(i), i, i == 0);
    auto* views = View<KxOpSavedViewsElement>(scene.get());
    ASSERT_NE(views, nullptr);
    const KxOpFolderItem* root = views->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 3);
    ExpectLegacyView(root->GetChild(0), 0, true);
    ExpectLegacyView(root->GetChild(2), 2, false);
    // The middle entry is an animation, so ExpectLegacyView, which insists on a view, is used on
    // one of its frames instead. It shares the numbering of the views around it and is named "View
    // 1".
    const KxOpSavedItem* animation = root->GetChild(1);
    EXPECT_EQ(animation->GetTypeId(), KxOpSavedItem::eTypeAnimation);
    EXPECT_EQ(std::u16string(animation->GetName()), u"View 1");
    ASSERT_EQ(static_cast<const KxOpAnimView*>(animation)->GetChildCount(), 2);
    ExpectLegacyView(static_cast<const KxOpAnimView*>(animation)->GetChild(1), 1, false);
    EXPECT_EQ(views->GetIndex().GetCount(), 0) << "legacy views carry no GUIDs to index";
}

// An archive's compressed bytes at the place of an old container's version number may read as
// one: such an archive still loads, whether the number seems a known container version or a newer
// one.
TEST_F(KxOpZorPluginTest, LegacyArchivesWhoseBytesLookLikeAnOldContainer) {
    zor_plugin_testing::ContainerLookAlikes kinds;
    zor_testing::Model model;
    // What the compressed bytes turn out to be cannot be chosen, so models of growing size are
    // tried until both kinds of look-alike have come up. The limit ends the search, and the check
    // after the loop fails if 999 sizes were not enough.
    for (model.nodes = 1; model.nodes < 1000 && !kinds.Done(); ++model.nodes) {
        const std::string title = "Plant " + std::to_string(model.nodes);
        const std::string path = m_temp.File("look.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteLegacyFile(
            path,
            [&](KxUWriteStream& out) {
                out.WriteInt32Value(3);
                out.WriteWideString(Wide(title).c_str());
                out.WriteInt32Value(0);
            },
            model));
        int32_t value = 0;
        // Archives whose bytes look like nothing special, or whose kind is already covered, are
        // not read, which keeps the loop short.
        if (!kinds.Take(ReadBytes(path), &value)) continue;
        SCOPED_TRACE(value);
        KxOpSceneZav scene;
        EXPECT_EQ(m_plugin->ReadScene(&scene, Wide(path).c_str(), nullptr), 0u);
        KxUString read;
        ASSERT_EQ(scene.GetTitle(&read), 1);
        // The title differs for each size, so a match proves that this very archive was read,
        // although every round writes the same file name.
        EXPECT_EQ(std::u16string(read.GetData()), Wide(title));
    }
    EXPECT_TRUE(kinds.Done());
}

// A form-1 count above 100 or negative reads no views and the records after it are read; a
// count that the entries do not reach keeps what was read before the stream ran out.
TEST_F(KxOpZorPluginTest, LegacyViewListCounts) {
    struct Case {
        const char* name;
        // The count is what the record claims and entries is what really follows; the cases live
        // on the difference between them.
        int32_t type, form, count, entries;
        bool ends;  // the end record follows
        uint32_t result;
        int32_t views;
    };
    // 100 is the last count accepted for form 1. A refused count has no entries behind it, so the
    // title record comes directly after it. The two cases without an end run out after 2 entries
    // and give 128, with those 2 views kept.
    const Case cases[] = {
        {"101 views", 2, 1, 101, 0, true, 0, 0},
        {"a negative count", 2, 1, -1, 0, true, 0, 0},
        {"the largest count, form 1", 2, 1, 0x7FFFFFFF, 0, true, 0, 0},
        {"100 views", 2, 1, 100, 100, true, 0, 100},
        {"the largest count, form 3", 17, 3, 0x7FFFFFFF, 2, false, 128, 2},
        {"the largest count, form 2", 16, 2, 0x7FFFFFFF, 2, false, 128, 2},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Legacy("counts" + std::to_string(n++) + ".zor", [&](KxUWriteStream& out) {
            out.WriteInt32Value(c.type);
            out.WriteInt32Value(c.count);
            zor_plugin_testing::WriteLegacyViews(out, c.form, c.entries);
            // Stops inside the list, so the reader meets the end of the stream while it still
            // expects entries.
            if (!c.ends) return;
            out.WriteInt32Value(3);
            out.WriteWideString(u"After");
            out.WriteInt32Value(0);
        });
        KxOpSceneZav scene;
        EXPECT_EQ(m_plugin->ReadScene(&scene, Wide(path).c_str(), nullptr), c.result);
        KxUString title;
        EXPECT_EQ(scene.GetTitle(&title), c.ends ? 1 : 0) << "the record after the list is read";
        auto* playing = View<KxOpCurrentAnimationElement>(&scene);
        auto* views = View<KxOpSavedViewsElement>(&scene);
        // Type 16 fills the animation being played, the other types the saved views. The element
        // has to exist even when the count was refused, and then holds no children.
        ASSERT_NE(c.type == 16 ? static_cast<void*>(playing) : views, nullptr);
        const KxOpGroupItem* group =
            c.type == 16 ? static_cast<KxOpGroupItem*>(&playing->GetAnimation()) : views->GetRoot();
        ASSERT_EQ(group->GetChildCount(), c.views);
        if (c.views > 0) ExpectLegacyView(group->GetChild(0), 0, true);
    }
}

// Records that never end, a type from 999 on and records this reader cannot read yet fail the
// archive.
TEST_F(KxOpZorPluginTest, LegacyArchivesThatFail) {
    struct Case {
        const char* name;
        std::function<void(KxUWriteStream&)> records;
    };
    // In turn: 50 complete records with no closing 0, a type outside the known range, and a type 1
    // whose viewpoint does not follow. All three give 128.
    const Case cases[] = {
        {"endless records",
         [](KxUWriteStream& out) {
             for (int32_t i = 0; i < 50; ++i) {
                 out.WriteInt32Value(8);
                 out.WriteReal(0.1);
             }
         }},
        {"type 999", [](KxUWriteStream& out) { out.WriteInt32Value(999); }},
        {"a viewpoint", [](KxUWriteStream& out) { out.WriteInt32Value(1); }},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpSceneZav scene;
        const std::string path = Legacy("bad" + std::to_string(n++) + ".zor", c.records);
        EXPECT_EQ(m_plugin->ReadScene(&scene, Wide(path).c_str(), nullptr), 128u);
    }
}

// The sheet list of a document whose file database has not loaded its pages: with load.close off
// the database keeps the stream, chunk file and URL to page from; with it on it is loaded at once
// and the file is let go.
TEST_F(KxOpZorPluginTest, ReadFileInfoKeepsTheFileForAnUnloadedDatabase) {
    KxOpElementList files;
    auto* database = static_cast<KxOpFileDatabaseElement*>(
        KxOpElementTable::GetOrCreate(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
    // Gives the element its database connection, which is checked before it is used.
    database->PrepareUndo();
    ASSERT_NE(database->connection, nullptr);
    ASSERT_EQ(sqlite3_exec(database->connection->GetHandle(), "CREATE TABLE t(a); INSERT INTO t VALUES (1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The SQL is finished and the database closed before its content is written into the container
    // below.
    database->CloseDatabase();
    KxOpFileInfo info;
    info.AddSheet(u"/models/first.dwg", false, nullptr);
    const std::string path = m_temp.File("db.zor");
    FILE* file = std::fopen(path.c_str(), "wb+");
    {
        KxUChunkFileHandle handle(file);
        KxOpZavWriteChunkStream out(&handle, KxOpElementRWContext::ePurposeFileSet, nullptr);
        ASSERT_TRUE(out.SetDocumentVersion(448));
        // Queues the file-level chunks on the stream; nothing reaches the file until Open and
        // WriteChunks run.
        KxOpZavStream::WriteFileInfoChunks(out, &info, &files, false);
        ASSERT_TRUE(out.Open() && out.WriteChunks(nullptr) && out.Close());
    }
    std::fclose(file);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        // Made anew in each round, so the option is put back before the next value is tried, and
        // after the objects read in this round are gone.
        const ScopedGlobalBool option("model.performance.load.close", close);
        KxOpFileInfo read;
        KxOpElementList filesRead;
        ASSERT_EQ(m_plugin->ReadFileInfo(&read, &filesRead, Wide(path).c_str(), nullptr), 0u);
        auto* readDatabase = static_cast<KxOpFileDatabaseElement*>(
            KxOpElementTable::Get(&filesRead.elements, KxOpFileDatabaseElement::GetClass()->index));
        ASSERT_NE(readDatabase, nullptr);
        // The three checks go together: with the option off the page owner and chunk file are set
        // and the database is not local, with it on all three are the other way round.
        EXPECT_EQ(readDatabase->pageOwner != nullptr, !close);
        EXPECT_EQ(readDatabase->pageChunkFile != nullptr, !close);
        EXPECT_EQ(readDatabase->IsLocalFile() != 0, close);
    }
}

}  // namespace zor_plugin_test
