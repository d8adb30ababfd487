/*
 * Runs the application object inside the test process, against a temporary environment with its
 * own work, config and data folders. Some tests call single start steps and then RunExitSteps;
 * others go through the whole of OnInit and the exit, standing in for the toolkit, which would
 * otherwise call them. Modal dialogs are answered by a hook installed beforehand, because the call
 * that shows one does not return until it is closed. What a run leaves behind, such as the
 * profile, the desktop files, the log and the extracted document, is checked on disk afterwards.
 */
#include "app/quarlo_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/docview.h>
#include <wx/fileconf.h>
#include <wx/filehistory.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "app/build_settings.h"
#include "app/doc_manager.h"
#include "app/gdk_environment.h"
#include "app/main_frame.h"
#include "app/profile.h"
#include "app/published_program_testing.h"
#include "kernel/global_props.h"
#include "kernel/registry.h"
#include "runtime/option_set.h"
#include "runtime/sys_error.h"
#include "runtime/usage_report.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/http_server.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"
#include "tools/grid_render_handler.h"
#include "win32/api_callback.h"

namespace quarlo_app_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;
using app_testing::ScopedSettings;

using app_testing::ReadFile;

}  // namespace

TEST(QuarloApp, TakesItsIdFromTheProjectVersion) {
    ScopedApp app;
    // Only the first three parts of the product version enter the id. The literal has to follow a
    // version change, as do the others in this file.
    EXPECT_EQ(app->GetApplicationId(), "Quarlo.1.1.10");
    EXPECT_EQ(app->GetClassName(), "Quarlo.1.1.10");
    EXPECT_TRUE(app->GetPublishedDocumentPath().empty());
    // An empty path answers before the engine's file functions are asked, which is why this test
    // needs no runtime scope.
    EXPECT_FALSE(app->IsPublishedMode());
}

TEST(QuarloGdkEnvironment, SetsX11AndCoreEventsOnlyWhereTheUserSetNothing) {
    struct Case {
        const char* backend;
        const char* core;
        const char* expectedBackend;
        const char* expectedCore;
    };
    const Case cases[] = {
        {nullptr, nullptr, "x11", "1"},
        {"wayland", nullptr, "wayland", "1"},
        {nullptr, "0", "x11", "0"},
        {"", "", "", ""},
    };
    // An empty value counts as set by the user: the last case expects both variables to stay ""
    // instead of becoming "x11" and "1".
    for (const Case& c : cases) {
        KxTestScopedEnv backend("GDK_BACKEND", c.backend);
        KxTestScopedEnv core("GDK_CORE_DEVICE_EVENTS", c.core);
        QuarloSetGdkEnvironment();
        EXPECT_STREQ(getenv("GDK_BACKEND"), c.expectedBackend);
        EXPECT_STREQ(getenv("GDK_CORE_DEVICE_EVENTS"), c.expectedCore);
    }
}

TEST(QuarloFileArgument, IsTheFirstArgumentThatIsNoSwitch) {
    struct Case {
        std::vector<std::string> arguments;
        const char* file;
    };
    const Case cases[] = {
        {{"Quarlo"}, ""},
        {{"Quarlo", "a.zor"}, "a.zor"},
        {{"Quarlo", "-x", "--unknown=1", "b c.zor", "d.zor"}, "b c.zor"},
        {{"Quarlo", "", "/tmp/\xe5\xb9\xb3.zor"}, "/tmp/\xe5\xb9\xb3.zor"},
        {{}, ""},
    };
    // In the third case the scan starts at index 1, skips "-x" and "--unknown=1", returns "b
    // c.zor" and never looks at "d.zor". An empty argument is skipped like a switch, and an empty
    // list never enters the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(QuarloFileArgument(c.arguments), wxString::FromUTF8(c.file));
    }
    // Bytes that are no UTF-8 still give a path, which then names no file.
    EXPECT_FALSE(QuarloFileArgument({"Quarlo", "\xff\xfe.zor"}).empty());
}

TEST(QuarloFullPath, IsAbsoluteAgainstTheWorkingFolderAndLeavesURLs) {
    Environment environment;
    // The expected paths hold only because the process's working folder is this one while the
    // environment lives.
    const std::string work = environment.Work().Path();
    EXPECT_EQ(QuarloFullPath("a.zor"), wxString::FromUTF8(work + "/a.zor"));
    // The folder "sub" is never created: the dots are resolved on the text of the path, not by
    // looking at the disk.
    EXPECT_EQ(QuarloFullPath("./sub/../b c.zor"), wxString::FromUTF8(work + "/b c.zor"));
    EXPECT_EQ(QuarloFullPath(wxString::FromUTF8("/tmp/x/../\xe5\xb9\xb3.zor")),
              wxString::FromUTF8("/tmp/\xe5\xb9\xb3.zor"));
    EXPECT_EQ(QuarloFullPath("~"), wxString::FromUTF8(work + "/~")) << "a file name, as to the kernel";
    // Returned before wxFileName sees it, since normalising would treat the URL as a relative path
    // and put the working folder in front.
    EXPECT_EQ(QuarloFullPath("https://host/a.zor"), "https://host/a.zor");
    EXPECT_EQ(QuarloFullPath(""), "");
}

TEST(QuarloApp, ModesChooseTheProfileTheRecentFilesAndTheDesktopFiles) {
    struct Case {
        const char* name;
        bool published;
        const char* vendor;
    };
    const Case cases[] = {{"normal", false, "vizodazaza"}, {"published", true, "zazirader"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // IsPublishedMode and the registration ask the engine's file functions. No OnInit runs
        // here to start the engine, so the scope does it.
        KxTestRuntimeScope runtime;
        Environment environment;
        const std::string carried = environment.Work().File("carried.zor");
        std::ofstream(carried) << "x";
        {
            ScopedApp app;
            // A path that names no file is normal mode.
            app->SetPublishedDocumentPath(c.published ? carried : environment.Work().File("gone.zor"));
            EXPECT_EQ(app->IsPublishedMode(), c.published);
            app->LoadProfile();
            EXPECT_NE(wxConfigBase::Get(false), nullptr);
            // The history belongs to the profile, which was built for the mode that held when
            // LoadProfile ran.
            EXPECT_EQ(app->GetFileHistory() == nullptr, c.published);
            for (int i = 1; i <= 12; ++i)
                app->AddToRecentFileList(environment.Work().File(std::to_string(i) + ".zor"));
            // Returns at once in published mode, hence no desktop or MIME file is expected for
            // that case further down.
            app->RegisterShellFileTypes();
            // A setting of the run, so that the profile has something to write in either mode.
            wxConfigBase::Get(false)->Write("/probe", 1);
            // Saves and drops the profile, which also clears the global config. The API was not
            // started through this app, so the step that deletes the published document and
            // terminates the API is passed over.
            app->RunExitSteps();
            EXPECT_EQ(wxConfigBase::Get(false), nullptr);
        }
        const std::string profile = environment.Config().File(std::string(c.vendor) + "/Quarlo.conf");
        ASSERT_TRUE(wxFileExists(profile));
        // Reads the saved file through a config object of its own, after the app is gone, so that
        // the check sees what reached the disk.
        wxFileConfig config("Quarlo", c.vendor, profile, wxString(), wxCONFIG_USE_LOCAL_FILE);
        config.SetPath("/Recent File List");
        std::vector<std::string> recent;
        wxString value;
        // The entries are numbered from file1 without gaps, so the first missing number ends the
        // list.
        for (int i = 1; config.Read(wxString::Format("file%d", i), &value); ++i)
            recent.push_back(value.utf8_string());
        // Twelve paths were added and ten are kept, newest first: file1 is 12.zor and file10 is
        // 3.zor, while 1.zor and 2.zor have dropped out. In published mode nothing was added and
        // the list stays empty.
        std::vector<std::string> expected;
        if (!c.published)
            for (int i = 12; i >= 3; --i)
                expected.push_back(environment.Work().File(std::to_string(i) + ".zor"));
        EXPECT_EQ(recent, expected);
        const bool desktop = wxFileExists(environment.Data().File("applications/Quarlo.desktop"));
        const bool mime = wxFileExists(environment.Data().File("mime/packages/Quarlo.Document.xml"));
        EXPECT_EQ(desktop, !c.published);
        EXPECT_EQ(mime, !c.published);
    }
}

TEST(QuarloApp, StartsUsageAnalyticsWithTheModesKeyOverHttps) {
    KxTestTempDir folder;
    const KxTestCertificate certificate = KxTestMakeSelfSignedCertificate(folder.Path());
    const std::u16string caFile(certificate.certificatePath.begin(), certificate.certificatePath.end());
    KxTestHttpServer server;
    server.StartTls(certificate);
    const std::string endpoint = "https://127.0.0.1:" + std::to_string(server.Port());
    // Two different keys, so that the app_key received by the server tells which mode's setting
    // was used.
    const std::u16string normalKey(40, u'a'), publishedKey(40, u'b');
    struct Case {
        const char* name;
        bool published;
        bool endpoint;
        const char* key;
    };
    const Case cases[] = {{"normal", false, true, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
                          {"published", true, true, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
                          {"no endpoint", false, false, nullptr}};
    KxTestRuntimeScope runtime;
    // Makes the client accept the server's self-signed certificate. This setting and the stop
    // timeout are static and outlive each app, so both are set again at the end of the test.
    KxUUsageReport::SetCAFile(caFile.c_str());
    KxUUsageReport::SetStopTimeout(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment environment;
        const std::string carried = environment.Work().File("carried.zor");
        std::ofstream(carried) << "x";
        ScopedSettings settings({normalKey, publishedKey,
                                 c.endpoint ? std::u16string(endpoint.begin(), endpoint.end()) : u"", u"",
                                 u"", u""});
        // The server is shared by the cases and goes on counting, so this is the index at which
        // the case's own first request will be stored.
        const size_t before = server.RequestCount();
        ScopedApp app;
        if (c.published) app->SetPublishedDocumentPath(carried);
        app->StartUsageReport();
        // With an empty endpoint the report does not start, although a key is set.
        EXPECT_EQ(KxUUsageReport::IsRunning(), c.endpoint);
        if (c.endpoint) {
            ASSERT_TRUE(server.WaitForRequests(before + 1, 10000));
            const auto form = server.RequestForms()[before];
            EXPECT_EQ(form.at("begin_session"), "1");
            EXPECT_EQ(form.at("app_key"), c.key);
            EXPECT_EQ(nlohmann::json::parse(form.at("metrics")).at("_app_version"), "1.1.10");
        }
        // Stops the report even though OnInit never ran: that step depends on no start flag. The
        // runtime scope outside the loop keeps the engine up for the next case.
        app->RunExitSteps();
        EXPECT_FALSE(KxUUsageReport::IsRunning());
        if (!c.endpoint) {
            EXPECT_EQ(server.RequestCount(), before);
        }
    }
    KxUUsageReport::SetCAFile(nullptr);
    KxUUsageReport::SetStopTimeout(2000);
}

TEST(QuarloApp, SetsTheOptionDefaultsAtEveryStart) {
    Environment environment;
    // A first run leaves the opposite values in the user's hive.
    ApplicationImpl::InitialiseApi();
    ASSERT_TRUE(KxOpSetGridsEnabled(true));
    KxOpGlobalProps::SetHudXyzTriad(false);
    KxOpGlobalProps::SetHudShowGridLocation(true);
    // Writes the opposite values to the user's stored options, so that the second InitialiseApi
    // has something to load.
    KxOpRegistry::SaveGlobalOptions();
    ApplicationImpl::TerminateApi();

    ApplicationImpl::InitialiseApi();
    // The program's callback of the window layer is there while the engine runs.
    ASSERT_NE(KxOwApiCB::Get(), nullptr);
    EXPECT_EQ(KxOwApiCB::Get()->Query(), 0);
    // These three checks show that the stored values really came back. Without them, the flips
    // after SetOptionDefaults could be mistaken for the engine's own initial values.
    EXPECT_TRUE(KxOpGetGridsEnabled());
    EXPECT_FALSE(KxOpGlobalProps::GetHudXyzTriad());
    EXPECT_TRUE(KxOpGlobalProps::GetHudShowGridLocation());
    QuarloApp::SetOptionDefaults();
    EXPECT_FALSE(KxOpGetGridsEnabled());
    EXPECT_TRUE(KxOpGlobalProps::GetHudXyzTriad());
    EXPECT_FALSE(KxOpGlobalProps::GetHudShowGridLocation());
    ApplicationImpl::TerminateApi();
    EXPECT_EQ(KxOwApiCB::Get(), nullptr);
}

TEST(QuarloApp, AboutShowsTheVersionTheProductLineAndTheWebAddress) {
    KxTestRuntimeScope runtime;
    ScopedSettings settings({u"", u"", u"", u"https://quarlo.example/info", u"", u""});
    ScopedApp app;
    std::string title;
    std::vector<std::string> texts;
    // Has to be installed before the command is sent: ShowModal blocks inside ProcessEvent until
    // the hook clicks "ok". The labels are copied here because the dialog is a local of OnAppAbout
    // and is gone once ProcessEvent returns.
    KxTestOnNextModal about([&](const KxTestDialog& dialog) {
        title = dialog.Title();
        if (wxDialog* window = dialog.GetWxDialog()) {
            for (wxWindow* child : window->GetChildren())
                if (auto* text = dynamic_cast<wxStaticText*>(child))
                    texts.push_back(text->GetLabel().utf8_string());
        }
        dialog.Click("ok");
    });
    wxCommandEvent command(wxEVT_MENU, QuarloApp::eIdAppAbout);
    // The constructor binds the About command to the app itself, so neither OnInit nor a main
    // frame is needed.
    app->ProcessEvent(command);
    ASSERT_TRUE(about.Acted());
    EXPECT_EQ(title, "关于Quarlo 1.1.10");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Quarlo——史上最轻量的免费BIM文件查看器"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "更多信息请访问：https://quarlo.example/info"),
              texts.end());
}

// In process as the program runs: a new document in the frame, which a second open reuses with
// its view and frame, and closing the frame ends the run.
TEST(QuarloApp, StartsWithANewDocumentWhichOpenReusesUntilTheFrameCloses) {
    Environment environment;
    ScopedApp app;
    // A non-empty list keeps OnInit from reading the test process's own arguments. Its only entry
    // after the program is a switch, so no file is found and a new document is made.
    app->SetArguments({"Quarlo", "-ignored"});
    ASSERT_TRUE(app->OnInit());
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), app->GetDocManager()->MakeNewDocumentName() + " - Quarlo");
    EXPECT_FALSE(app->GetDocManager()->MakeNewDocumentName().empty());
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetRect(), wxGetClientDisplayRect());
    ASSERT_NE(app->GetEditMenu(), nullptr);
    EXPECT_EQ(app->GetEditMenu()->GetTitle(), "编辑");
    EXPECT_NE(app->GetEditMenu()->FindItem(wxID_CUT), nullptr);
    EXPECT_NE(app->GetEditMenu()->FindItem(wxID_COPY), nullptr);
    EXPECT_NE(app->GetEditMenu()->FindItem(wxID_PASTE), nullptr);

    wxDocument* document = app->GetDocManager()->GetCurrentDocument();
    ASSERT_NE(document, nullptr);
    wxView* view = document->GetFirstView();
    const std::string saved = environment.Work().File("a.zor");
    ASSERT_TRUE(app_testing::WriteDocument(saved));
    // The same document pointer must come back, and below it the same view and frame: opening
    // loads into the existing document instead of making a second one.
    EXPECT_EQ(app->GetDocManager()->CreateDocument(saved, wxDOC_SILENT), document);
    EXPECT_EQ(document->GetFirstView(), view);
    EXPECT_EQ(QuarloMainFrame::Get(), frame);
    EXPECT_EQ(frame->GetTitle(), "a.zor - Quarlo");
    ASSERT_NE(app->GetFileHistory(), nullptr);
    // Only the opened file is listed; the new document at the start added nothing.
    ASSERT_EQ(app->GetFileHistory()->GetCount(), 1u);
    EXPECT_EQ(app->GetFileHistory()->GetHistoryFile(0), saved);
    // A file dropped on the frame opens as File Open opens it.
    const std::string dropped = environment.Work().File("dropped.zor");
    ASSERT_TRUE(app_testing::WriteDocument(dropped));
    // The event takes over the array and frees it with delete[], so it must come from new[] and
    // must not be freed here.
    wxDropFilesEvent drop(wxEVT_DROP_FILES, 1, new wxString[1]{wxString::FromUTF8(dropped)});
    frame->ProcessWindowEvent(drop);
    EXPECT_EQ(frame->GetTitle(), "dropped.zor - Quarlo");
    EXPECT_EQ(app->GetFileHistory()->GetHistoryFile(0), dropped);
    // File New from the frame's commands: the same document, untitled again.
    wxCommandEvent fileNew(wxEVT_MENU, QuarloApp::eIdFileNew);
    frame->ProcessWindowEvent(fileNew);
    EXPECT_EQ(app->GetDocManager()->GetCurrentDocument(), document);
    EXPECT_EQ(frame->GetTitle(), app->GetDocManager()->MakeNewDocumentName() + " - Quarlo");
    // File Close: the document goes, the frame stays and carries the program's name alone; New makes
    // a document in it again.
    ASSERT_EQ(app->GetDocManager()->CreateDocument(saved, wxDOC_SILENT), document);
    EXPECT_EQ(frame->GetTitle(), "a.zor - Quarlo");
    // QuarloApp's enum has no constant for this command id, so the number is written out.
    wxCommandEvent fileClose(wxEVT_MENU, 57602);
    frame->ProcessWindowEvent(fileClose);
    EXPECT_EQ(app->GetDocManager()->GetCurrentDocument(), nullptr);
    EXPECT_EQ(QuarloMainFrame::Get(), frame);
    EXPECT_EQ(frame->GetTitle(), "Quarlo");
    frame->ProcessWindowEvent(fileNew);
    // Only its existence is checked: the earlier document was closed, so its pointer must not be
    // used any more.
    EXPECT_NE(app->GetDocManager()->GetCurrentDocument(), nullptr);
    EXPECT_EQ(frame->GetTitle(), app->GetDocManager()->MakeNewDocumentName() + " - Quarlo");
    // The toolkit's warnings go to the engine log, without a dialog.
    wxLogWarning("a warning of the toolkit");
    EXPECT_NE(KxTestLogText().find("a warning of the toolkit\n"), std::string::npos);
    KxTestPump();
    // A dialog raised for the warning would be a second top-level window after the pump.
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 1u);

    frame->Close();
    // Close only schedules the frame's deletion, which an idle pass carries out, so the test has
    // to wait for it.
    ASSERT_TRUE(KxTestWaitFor("the main frame closed", [] { return QuarloMainFrame::Get() == nullptr; }));
    // The test runs no main loop that would lead the toolkit here, so the exit is called by hand,
    // after the frame is gone.
    app->OnExit();
    // A model opened and closed leaves memory of the engine's behind, and the memory manager then
    // stays up past the shutdown report: only the order of the lines is checked here.
    app_testing::ExpectRunLines(ReadFile(environment.Work().File("logfile.log")));
}

// A program that carries a document opens it after the window is shown, adds it to no list and
// deletes the extracted file and its folder when its document closes. Without a title or a password
// no dialog comes.
TEST(QuarloApp, PublishedStartOpensTheCarriedDocumentAndDeletesItAtExit) {
    Environment environment;
    KxTestTempDir temporary;
    // Set before the start so that the folder made for the extraction lies under this test's own
    // temporary folder, which the prefix check below relies on.
    KxTestScopedEnv tmpdir("TMPDIR", temporary.Path().c_str());
    const std::string carried = environment.Work().File("carried.zor");
    const std::string program = environment.Work().File("carried");
    {
        // The engine is up only to write the document that is to be carried. It is shut down again
        // in this block because OnInit starts it itself.
        KxTestRuntimeScope runtime;
        ApplicationImpl::InitialiseApi();
        ASSERT_TRUE(app_testing::WriteDocument(carried));
        ApplicationImpl::TerminateApi();
        std::ofstream(program, std::ios::binary)
            << published_testing::Publish(std::string(4096, '\x7f'), ReadFile(carried), {});
    }
    ScopedApp app;
    app->SetArguments({"Quarlo"});
    // Without this, OnInit would look for a trailer in the test program's own file. Each byte
    // becomes one UTF-16 unit, which is right for an ASCII path.
    app->SetProgramPath(std::u16string(program.begin(), program.end()));
    ASSERT_TRUE(app->OnInit());
    ASSERT_NE(QuarloMainFrame::Get(), nullptr);
    // The title names the extracted copy: the source is carried.zor, so the ending .vqd can only
    // come from the extraction.
    EXPECT_EQ(QuarloMainFrame::Get()->GetTitle(), "carried.vqd - Quarlo");
    // Kept for the checks after the close, together with the folder, when neither exists any
    // longer.
    const wxString extracted = app->GetPublishedDocumentPath();
    const wxString folder = wxFileName(extracted).GetPath();
    EXPECT_TRUE(folder.StartsWith(wxString::FromUTF8(temporary.Path() + "/")));
    EXPECT_EQ(ReadFile(extracted.utf8_string()), ReadFile(carried));
    EXPECT_EQ(app->GetFileHistory(), nullptr);
    EXPECT_EQ(QuarloMainFrame::Get()->GetFileMenu(), nullptr) << "no file tool";
    const wxToolBar* tools = QuarloMainFrame::Get()->GetToolBar();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->GetToolsCount(), 3u);
    for (int id : {57600, 57601, 57603}) EXPECT_NE(tools->FindById(id), nullptr) << id;
    EXPECT_FALSE(wxFileExists(environment.Data().File("applications/Quarlo.desktop")));
    QuarloMainFrame::Get()->Close();
    ASSERT_TRUE(KxTestWaitFor("the main frame closed", [] { return QuarloMainFrame::Get() == nullptr; }));
    // Checked before OnExit, so the deletion is the work of the closing document and not of the
    // exit steps, which would also delete a copy still there.
    EXPECT_FALSE(wxFileExists(extracted)) << "closing the document deletes it";
    EXPECT_FALSE(wxDirExists(folder)) << "and the folder made for it";
    app->OnExit();
    EXPECT_FALSE(wxFileExists(extracted));
    EXPECT_TRUE(wxFileExists(carried)) << "the carried document's source is no business of the program";
    // Once the copy is deleted, IsPublishedMode turns false. The profile keeps the mode it was
    // created with, so the exit must still not write the normal mode's file.
    EXPECT_FALSE(wxFileExists(environment.Config().File("vizodazaza/Quarlo.conf")));
}

// A file on the command line that cannot be opened ends the start after the toolkit's message,
// with every exit step run.
TEST(QuarloApp, EndsTheStartWhenTheCommandLinesFileDoesNotOpen) {
    Environment environment;
    // A folder whose name looks like a document's: the path exists, yet it cannot be opened as a
    // file.
    mkdir(environment.Work().File("folder.zor").c_str(), 0700);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"missing", environment.Work().File("missing.zor")},
        {"a folder", environment.Work().File("folder.zor")},
        {"too long", environment.Work().Path() + "/" + std::string(PATH_MAX, 'a') + ".zor"},
        {"no UTF-8", environment.Work().File("\xff\xfe.zor")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUSysError::ClearLog();
        ScopedApp app;
        app->SetArguments({"Quarlo", c.path});
        std::string title;
        std::vector<std::string> buttons;
        // The message appears while OnInit is still running, so the hook must be in place before
        // that call or the start would wait for an answer.
        KxTestOnNextModal message([&](const KxTestDialog& dialog) {
            title = dialog.Title();
            buttons = dialog.ButtonLabels();
            dialog.Click("ok");
        });
        // The document manager returns null, ProcessShellCommand gives false and FailStart runs.
        // It returns whether an end was requested, which is false here because no signal came.
        EXPECT_FALSE(app->OnInit());
        EXPECT_TRUE(message.Acted());
        EXPECT_EQ(title, "Quarlo");
        EXPECT_EQ(buttons, std::vector<std::string>{"ok"});
        // FailStart deletes the frame itself, since the toolkit calls no OnExit after a failed
        // start. The missing config below shows that the exit steps dropped the profile too.
        EXPECT_EQ(QuarloMainFrame::Get(), nullptr);
        EXPECT_EQ(wxConfigBase::Get(false), nullptr);
        // The shutdown report is the program test's: a model opened earlier in this process leaves
        // memory of the engine's behind.
        app_testing::ExpectRunLines(ReadFile(environment.Work().File("logfile.log")));
        // The cases share one environment, so the log is removed to let the next case's check see
        // only the lines of its own run.
        std::remove(environment.Work().File("logfile.log").c_str());
    }
}

}  // namespace quarlo_app_gui_test
