// The program's document in process, as the program runs it: real documents written by the engine's
// writers, the toolkit's document manager and frame, modal dialogs answered as a user would, and
// the usage events as a 127.0.0.1 analytics server over TLS receives them.
#include "app/quarlo_doc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/usage_server_testing.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/node_overrides_element.h"
#include "runtime/resource.h"
#include "runtime/usage_report.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "storage/guid.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/http_server.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"
#include "win32/wx_text.h"

namespace quarlo_doc_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;
using app_testing::ScopedSettings;
using app_testing::UsageServer;

// What a modal dialog showed: its title, and its text (a native message box's, or the static texts
// of a toolkit dialog with their line breaks dropped).
struct Seen {
    std::string title;
    std::string text;
    // True when the watcher found no toolkit window behind the dialog; FeedbackTitles leaves such
    // entries out.
    bool native = false;
};

// Drops spaces as well as newlines, so "a b\nc" becomes "abc"; an expected text must go through it
// too before it is compared. Working byte by byte does not harm UTF-8, whose multibyte characters
// contain no ASCII bytes.
std::string WithoutBreaks(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }),
               text.end());
    return text;
}

// Answers every modal dialog shown while it lives with its OK ("确定" or "ok") and records it.
class Modals {
public:
    // Watching starts here, so an instance must exist before the step that shows a dialog.
    Modals() { Arm(); }

    // In the order shown; the tests index it to check which dialog came first.
    std::vector<Seen> seen;

    // The titles of the toolkit dialogs alone, so a test can count feedback dialogs without fixing
    // how many native messages came between them.
    std::vector<std::string> FeedbackTitles() const {
        std::vector<std::string> titles;
        for (const Seen& s : seen)
            if (!s.native) titles.push_back(s.title);
        return titles;
    }

private:
    // The handler arms a new watcher on both of its ways out, which is how one instance follows a
    // series of dialogs. Each call appends to m_watchers instead of replacing the last entry,
    // because the call may come from inside an earlier watcher's own handler.
    void Arm() {
        m_watchers.push_back(std::make_unique<KxTestOnNextModal>(
            [this](const KxTestDialog& dialog) {
                // A dialog that has ended may still be mapped for a moment: it is not seen twice.
                wxDialog* window = dialog.GetWxDialog();
                // The address alone would not do: a new dialog may be allocated where the last one
                // was. That one is still modal, so it is recorded; the same address without a
                // modal loop is the dialog already answered.
                if (window && window == m_last && !window->IsModal()) {
                    Arm();
                    return;
                }
                Seen s;
                s.title = dialog.Title();
                s.native = window == nullptr;
                if (window) {
                    // Direct children only, joined in child order with nothing between them.
                    for (wxWindow* child : window->GetChildren())
                        if (auto* text = dynamic_cast<wxStaticText*>(child))
                            s.text += WithoutBreaks(text->GetLabel().utf8_string());
                } else {
                    s.text = WithoutBreaks(dialog.Text());
                }
                seen.push_back(s);
                // Set before the click and before the next Arm, whose handler compares against it.
                // After a native box it is null, and the null test on window then keeps the
                // comparison from matching.
                m_last = window;
                // The Chinese label is tried first; the other is clicked only if that reports no
                // success.
                if (!dialog.Click("确定")) dialog.Click("ok");
                Arm();
            },
            600000));
    }

    std::vector<std::unique_ptr<KxTestOnNextModal>> m_watchers;
    // Only compared, not dereferenced, as the dialog it names may be gone.
    wxDialog* m_last = nullptr;
};

// Rounds down as the document's usage event does: 2047 bytes give "1kb". It reads the size when
// called and throws for a file that does not exist, so expectations for failed files spell out
// "0kb" instead.
std::string Kb(const std::string& path) {
    return std::to_string(std::filesystem::file_size(path) / 1024) + "kb";
}

// What a document's scene holds: its geometry occurrences, and the GUIDs that its partitions'
// stores name (sorted, each once).
struct SceneContent {
    // Counts links, not nodes: geometry placed twice in the scene counts twice.
    int32_t geometries = 0;
    std::vector<std::string> guids;
    bool operator==(const SceneContent& other) const {
        return geometries == other.geometries && guids == other.guids;
    }
};

// Walks the scene's links from the first one. A document without a scene gives a null start, no
// iterations and an empty result, so an emptied document can be passed too.
SceneContent ContentOf(QuarloDoc* document) {
    SceneContent content;
    KxOaPartition* scene = document->GetScene();
    for (KxOaLinkIterator it(scene ? scene->GetFirstLink() : nullptr); it.current; it.Next()) {
        // Counted before the partition test, whose continue skips only the GUID part.
        if (KxOaLinkAsGeometry(it.current)) ++content.geometries;
        if (!it.current->node->IsPartition()) continue;
        const KxOaGuidStore* store = static_cast<KxOaPartition*>(it.current->node)->GetGuidStore();
        // Store indexes run from 1 up to and including the count; a partition without a store adds
        // nothing.
        for (uint32_t i = 1; store && i <= store->GetCount(); ++i) {
            KxUString text;
            store->GetByIndex(i)->ToString(&text);
            content.guids.push_back(KxOwToWx(text.GetData() ? text.GetData() : u"").utf8_string());
        }
    }
    // unique removes only neighbouring duplicates, so the sort has to come first: B, A, B becomes
    // A, B, B and then A, B. Sorting also makes the comparison independent of the walk's order.
    std::sort(content.guids.begin(), content.guids.end());
    content.guids.erase(std::unique(content.guids.begin(), content.guids.end()), content.guids.end());
    return content;
}

// The program started in process with its one document, frame and view, usage events going to the
// server; the program's exit steps run at the end of each test, which sends the events.
class QuarloDocTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but TearDown still runs and so the program's
    // exit steps do too.
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        ASSERT_NE(QuarloMainFrame::Get(), nullptr);
        document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        ASSERT_NE(document, nullptr);
    }
    // The program's end as a closed frame ends it; the events are then on the server.
    void TearDown() override { Exit(); }
    // Tests call this early to read the events from the server, and TearDown calls it again, so
    // the second call does nothing. The flag is set before the exit, which keeps a failed exit
    // from being tried twice. The document pointer must not be used afterwards.
    void Exit() {
        if (m_exited) return;
        m_exited = true;
        ASSERT_TRUE(app.CloseFrameAndExit());
    }
    // A failed write marks the test as failed but still returns the path.
    std::string Written(const char* name) {
        const std::string path = environment.Work().File(name);
        EXPECT_TRUE(app_testing::WriteDocument(path));
        return path;
    }
    // Goes through the document manager, as opposed to calling OnOpenDocument directly. The result
    // is null on failure; on success the tests expect the fixture's one document back, reused.
    wxDocument* Open(const std::string& path) {
        return app->GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT);
    }
    // The command sent to the frame, as its menus send it; whether it was handled.
    bool Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        return QuarloMainFrame::Get()->ProcessWindowEvent(command);
    }
    // An update event carries a state only once a handler has called Enable, so both getters are
    // needed. An event nobody handles fails the test instead of passing for a disabled command.
    bool Enabled(int id) {
        wxUpdateUIEvent update(id);
        update.SetEventObject(QuarloMainFrame::Get());
        EXPECT_TRUE(QuarloMainFrame::Get()->ProcessWindowEvent(update)) << id;
        return update.GetSetEnabled() && update.GetEnabled();
    }

    KxTestRuntimeScope runtime;  // the usage report's settings convert their texts through it
    // Members are destroyed in reverse order: the app goes first, while the server, the
    // environment and the runtime still exist. Keep this order when adding members.
    UsageServer usage;
    Environment environment;
    ScopedApp app;
    QuarloDoc* document = nullptr;

private:
    bool m_exited = false;
};

}  // namespace

// One session through open, import, save, new and reopen. Comparing the content before the save
// with the content after the reopen shows that the file carries it, and the events are checked
// once the program has ended.
TEST_F(QuarloDocTest, OpensImportsSavesAndReopensModelsRecordingEachFile) {
    const std::string a = Written("a.zor"), b = Written("b.zor"), c = Written("c.zor");
    const std::string d = environment.Work().File("d.vqd");
    Modals modals;
    ASSERT_EQ(Open(a), document);
    EXPECT_EQ(document->GetModelCount(), 1);
    EXPECT_EQ(QuarloMainFrame::Get()->GetTitle(), "a.zor - Quarlo");
    // The three files come from the same writer, so one model's count is the unit for the total
    // after the import.
    const int32_t perModel = ContentOf(document).geometries;
    ASSERT_GT(perModel, 0);
    // The mark at the end leaves an empty last piece, which is not taken as a path: two files are
    // appended to the open one, giving three models.
    EXPECT_TRUE(document->ImportFiles(wxString::FromUTF8(b + "|" + c + "|")));
    EXPECT_EQ(document->GetModelCount(), 3);
    const SceneContent content = ContentOf(document);
    EXPECT_EQ(content.geometries, 3 * perModel);
    EXPECT_FALSE(content.guids.empty());

    ASSERT_TRUE(document->OnSaveDocument(wxString::FromUTF8(d)));
    EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(d));
    EXPECT_FALSE(document->wxDocument::IsModified());
    // Empties the document first, so what is compared after the reopen can only come from the
    // saved file.
    ASSERT_TRUE(document->OnNewDocument());
    EXPECT_EQ(document->GetModelCount(), 0);
    ASSERT_EQ(Open(d), document);
    EXPECT_TRUE(ContentOf(document) == content) << "the same geometry and GUIDs";
    // The streamed text is evaluated only on failure, so front() is not reached on an empty list.
    EXPECT_TRUE(modals.seen.empty()) << modals.seen.front().title;

    Exit();
    EXPECT_EQ(KxOpState::GetCurrent(), nullptr) << "the document went with its model";
    // One event per file in the order of the operations; the new document in between adds none.
    EXPECT_EQ(usage.FileEvents(), (std::vector<std::string>{
                                      "打开文件成功 " + a + " " + Kb(a),
                                      "导入文件成功 " + b + " " + Kb(b),
                                      "导入文件成功 " + c + " " + Kb(c),
                                      "保存文件成功 " + d + " " + Kb(d),
                                      "打开文件成功 " + d + " " + Kb(d),
                                  }));
}

TEST_F(QuarloDocTest, FailedFilesAreRecordedAndEachGetsTheFeedbackDialog) {
    const std::string a = Written("a.zor");
    const std::string cut = environment.Work().File("cut.zor");
    std::filesystem::copy_file(a, cut);
    // Below 1024 bytes, so the size in the event rounds down to "0kb" although the file exists.
    std::filesystem::resize_file(cut, 1023);
    const std::string missing = environment.Work().File("missing.zor");
    const std::string wrongType = environment.Work().File("x.abc");
    const std::string gone1 = environment.Work().File("gone1.zor"),
                      gone2 = environment.Work().File("gone2.zor");
    // The build names no group number: the box shows no group line.
    const std::string feedback = WithoutBreaks(
        "请抬起你的小手加入QQ群，将你的问题反馈给傲娇的Quarlo研发团队！让这个免费软件越来越好！");
    {
        SCOPED_TRACE("open of a cut file");
        Modals modals;
        EXPECT_FALSE(Open(cut));
        ASSERT_EQ(modals.seen.size(), 2u);
        EXPECT_TRUE(modals.seen[0].native) << "the cause first";
        EXPECT_FALSE(modals.seen[0].text.empty());
        EXPECT_EQ(modals.seen[1].title, "不可思议，打开文件竟然失败了!");
        EXPECT_EQ(modals.seen[1].text, feedback);
        // The kernel is reset before the load and a failed load goes back to the untitled name, so
        // neither model, scene nor file name is left over.
        EXPECT_EQ(document->GetModelCount(), 0);
        EXPECT_EQ(document->GetScene(), nullptr);
        EXPECT_EQ(QuarloMainFrame::Get()->GetTitle(),
                  app->GetDocManager()->MakeNewDocumentName() + " - Quarlo");
    }
    {
        SCOPED_TRACE("open of a missing file");
        Modals modals;
        EXPECT_FALSE(Open(missing));
        ASSERT_EQ(modals.seen.size(), 1u);
        EXPECT_TRUE(modals.seen[0].native);
        EXPECT_EQ(modals.seen[0].title, "Quarlo") << "the document manager's message";
    }
    {
        SCOPED_TRACE("open of a named pipe that nothing writes");
        const std::string pipe = environment.Work().File("pipe.zor");
        // Opening a pipe for reading normally blocks until a writer comes. Calling OnOpenDocument
        // directly puts the document's own readability check to the test, which has to refuse the
        // pipe without waiting.
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        Modals modals;
        EXPECT_FALSE(document->OnOpenDocument(wxString::FromUTF8(pipe)));
        ASSERT_EQ(modals.seen.size(), 1u);
        EXPECT_TRUE(modals.seen[0].native);
        EXPECT_NE(modals.seen[0].text.find(WithoutBreaks(pipe)), std::string::npos) << modals.seen[0].text;
        EXPECT_EQ(document->GetModelCount(), 0);
    }
    // Gives the failing save below a model and a file name that it must leave alone.
    ASSERT_EQ(Open(a), document);
    {
        SCOPED_TRACE("save as a type nothing writes");
        Modals modals;
        EXPECT_FALSE(document->OnSaveDocument(wxString::FromUTF8(wrongType)));
        ASSERT_EQ(modals.seen.size(), 2u);
        KxUString format, expected;
        KxUResource::LookUpString("kxopkernel_res_11", &format);
        // Widens byte by byte, which is right only while the temporary path is plain ASCII.
        const std::u16string path(wrongType.begin(), wrongType.end());
        expected.Format(format.GetData(), path.c_str());
        EXPECT_EQ(modals.seen[0].text, WithoutBreaks(KxOwToWx(expected.GetData()).utf8_string()));
        EXPECT_EQ(modals.seen[1].title, "不可思议，保存文件竟然失败了!");
        EXPECT_EQ(document->GetModelCount(), 1) << "the model stays";
        EXPECT_EQ(document->GetFilename(), wxString::FromUTF8(a));
    }
    {
        SCOPED_TRACE("import of two missing files");
        Modals modals;
        // Both paths share the single result of one append, yet each gets its own dialog and
        // event.
        EXPECT_FALSE(document->ImportFiles(wxString::FromUTF8(gone1 + "|" + gone2)));
        EXPECT_EQ(modals.FeedbackTitles(), (std::vector<std::string>{"不可思议，导入文件竟然失败了!",
                                                                     "不可思议，导入文件竟然失败了!"}));
        EXPECT_EQ(document->GetModelCount(), 1);
    }
    Exit();
    // The missing file and the pipe do not appear: they were refused before a load began, and only
    // a load that was tried records an event.
    EXPECT_EQ(usage.FileEvents(), (std::vector<std::string>{
                                      "打开文件失败 " + cut + " 0kb",
                                      "打开文件成功 " + a + " " + Kb(a),
                                      "保存文件失败 " + wrongType + " 0kb",
                                      "导入文件失败 " + gone1 + " 0kb",
                                      "导入文件失败 " + gone2 + " 0kb",
                                  }));
}

TEST_F(QuarloDocTest, TheFramesSelectionCommandsReachTheDocument) {
    const std::string a = Written("a.zor"), b = Written("b.zor"), c = Written("c.zor");
    ASSERT_EQ(Open(a), document);
    ASSERT_TRUE(document->ImportFiles(wxString::FromUTF8(b + "|" + c)));
    std::vector<KxOaInstanceLink*> roots;
    for (KxOaInstanceLink* link = document->GetScene()->GetFirstLink()->firstChild; link;
         link = link->nextSibling)
        roots.push_back(link);
    ASSERT_EQ(roots.size(), 3u);
    // One entry per root in sibling order, read afresh from the document on each call.
    const auto hidden = [&] {
        std::vector<bool> flags;
        for (KxOaInstanceLink* root : roots)
            flags.push_back(KxOpNodeOverridesElement::HasFlags(document, root, 0x1));
        return flags;
    };

    // Nothing is selected yet: the first list needs a selection or something else not present, the
    // second does not.
    for (int id : {12807, 12817, 12804, 12805, 12810, 12811}) EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {12808, 12806, 12809}) EXPECT_TRUE(Enabled(id)) << id;
    // Running a command does not ask whether it is enabled, so it counts as handled even without a
    // selection. This call leaves no event, which is why the list at the end starts with the
    // reset.
    EXPECT_TRUE(Command(12804));
    EXPECT_TRUE(Command(12807));

    kernel_testing::SelectLinks(document, {roots[1]});
    EXPECT_TRUE(Enabled(12804));
    EXPECT_TRUE(Command(12804));
    kernel_testing::SelectLinks(document, {roots[0]});
    EXPECT_TRUE(Command(12805));
    // The second root was hidden by 12804 and the third by 12805, which spares the selected first
    // one.
    EXPECT_EQ(hidden(), (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(Command(12805));
    EXPECT_EQ(hidden(), (std::vector<bool>{false, false, false})) << "also the one hidden before";
    Exit();
    EXPECT_EQ(usage.PlainEvents(), (std::vector<std::string>{"Reset Selection", "Hide Selection",
                                                             "Isolate Selection", "Isolate Selection"}));
}

// Save writes the document whenever asked: hiding an object changes the kernel, not the modified
// flag; the reopened document has that one object hidden.
TEST_F(QuarloDocTest, SaveWritesAHiddenObjectOfAnUnmodifiedDocument) {
    const std::string a = Written("a.zor"), b = Written("b.zor"), c = Written("c.zor");
    const std::string saved = environment.Work().File("saved.zor");
    ASSERT_EQ(Open(a), document);
    ASSERT_TRUE(document->ImportFiles(wxString::FromUTF8(b + "|" + c)));
    // Gives the document a file name and marks it as saved; without both, the Save command below
    // would turn to the Save As dialog.
    ASSERT_TRUE(document->OnSaveDocument(wxString::FromUTF8(saved)));
    // Collected anew on each call, because New and Open replace the scene and links kept from
    // before would be stale.
    const auto roots = [&] {
        std::vector<KxOaInstanceLink*> links;
        for (KxOaInstanceLink* link = document->GetScene()->GetFirstLink()->firstChild; link;
             link = link->nextSibling)
            links.push_back(link);
        return links;
    };
    const auto hidden = [&] {
        std::vector<bool> flags;
        for (KxOaInstanceLink* root : roots())
            flags.push_back(KxOpNodeOverridesElement::HasFlags(document, root, 0x1));
        return flags;
    };
    ASSERT_EQ(roots().size(), 3u);
    kernel_testing::SelectLinks(document, {roots()[1]});
    ASSERT_TRUE(Command(12804));
    EXPECT_FALSE(document->wxDocument::IsModified()) << "no edit for the toolkit";
    const auto before = std::filesystem::last_write_time(saved);
    // Set back by an hour so that a rewrite shows even if it falls within the file system's time
    // resolution of the first save.
    std::filesystem::last_write_time(saved, before - std::chrono::hours(1));
    EXPECT_TRUE(Command(57603)) << "Save, as the tool bar sends it";
    EXPECT_GT(std::filesystem::last_write_time(saved), before - std::chrono::hours(1)) << "written again";
    // Clears the kernel, so the hidden flag found after the reopen must have been read from the
    // file.
    ASSERT_TRUE(document->OnNewDocument());
    ASSERT_EQ(Open(saved), document);
    EXPECT_EQ(hidden(), (std::vector<bool>{false, true, false}));
}

}  // namespace quarlo_doc_gui_test
