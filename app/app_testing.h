#pragma once
#include <unistd.h>

#include <wx/app.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "app/build_settings.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_app.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "testing/gui_pump.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

// The program's surroundings for one test: an empty working folder (made current), configuration,
// data and registry folders of its own, and a QuarloApp standing in as the toolkit's application
// object while it lives.
namespace app_testing {

class Environment {
public:
    Environment() {
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous)) m_previous = previous;
        if (chdir(m_work.Path().c_str()) != 0) m_previous.clear();
    }
    ~Environment() {
        if (!m_previous.empty() && chdir(m_previous.c_str()) != 0) m_previous.clear();
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const KxTestTempDir& Work() const { return m_work; }
    const KxTestTempDir& Config() const { return m_config; }
    const KxTestTempDir& Data() const { return m_data; }
    const KxTestTempDir& Registry() const { return m_registry; }

private:
    KxTestTempDir m_work;
    KxTestTempDir m_config;
    KxTestTempDir m_data;
    KxTestTempDir m_registry;
    KxTestScopedEnv m_configEnv{"XDG_CONFIG_HOME", m_config.Path().c_str()};
    KxTestScopedEnv m_dataEnv{"XDG_DATA_HOME", m_data.Path().c_str()};
    KxTestScopedEnv m_registryEnv{"KX_REGISTRY_DIR", m_registry.Path().c_str()};
    std::string m_previous;
};

// Our writer's coloured boxes at path, with the view as the document's current view when given,
// opened as the shell opens a file; null when a step failed.
inline QuarloDoc* OpenColouredBoxes(QuarloApp& app, const std::string& path, const KxNvViewPoint* view) {
    {
        zor_testing::Components components;
        zor_testing::Model model;
        model.colouredBoxes = true;
        model.viewpoint = view;
        if (!zor_plugin_testing::WriteDocumentFile(path, model, {})) return nullptr;
    }
    return dynamic_cast<QuarloDoc*>(
        app.GetDocManager()->CreateDocument(wxString::FromUTF8(path), wxDOC_SILENT));
}

// The viewer of the document's first view; null without one.
inline KxOwViewer* FirstViewer(QuarloDoc* document) {
    auto* view = document ? dynamic_cast<QuarloView*>(document->GetFirstView()) : nullptr;
    return view ? view->GetViewer() : nullptr;
}

// A native document of a small model at path, written by the document writers of the engine,
// which must be running; false when it could not be written.
inline bool WriteDocument(const std::string& path) {
    zor_testing::Components components;
    return zor_plugin_testing::WriteDocumentFile(path, zor_testing::Model{}, zor_testing::Layout{});
}

// The program switches the statistics overlay's axis triad on at every start: it stands at the
// bottom left of the view, in a square of this side, where tests that look at the model leave it out.
inline constexpr int kTriadCorner = 150;
inline bool InTriadCorner(int x, int y, int viewHeight) {
    return x < kTriadCorner && y >= viewHeight - kTriadCorner;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line present in the log after the one before it.
inline void ExpectInOrder(const std::string& log, std::initializer_list<const char*> lines) {
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
        at = found + std::strlen(line);
    }
}

// The engine's start-up and shutdown lines of a run, each present and in this order.
inline void ExpectRunLines(const std::string& log) {
    ExpectInOrder(log, {
                           "Version: 1.1.10.0\n",
                           "ApplicationImpl::InitialiseErrorHandling - Exit\n",
                           "ApplicationImpl::InitialiseApi - Entry\n",
                           "ApplicationImpl::InitialiseOptions - Entry\n",
                           "ApplicationImpl::InitialiseOptions - Exit\n",
                           "ApplicationImpl::InitialiseResources - Entry\n",
                           "KxOwApplication::InitialiseResources\n",
                           "ApplicationImpl::InitialiseResources - Exit\n",
                           "KxOwApplication::Initialise LoadPlugins\n",
                           "ApplicationImpl::InitialiseApi - Exit\n",
                           "ApplicationImpl::TerminateApi - Entry\n",
                           "ApplicationImpl::TerminateResources - Entry\n",
                           "ApplicationImpl::TerminateResources - Exit\n",
                           "ApplicationImpl::TerminateApi - Exit\n",
                           "ApplicationImpl::TerminateErrorHandling\n",
                           "KxOwApplication::Terminate ErrorTerminate\n",
                       });
}

// Builds the build settings for one test and puts the build's back after it.
class ScopedSettings {
public:
    explicit ScopedSettings(const QuarloBuildSettings& settings) { QuarloSetBuildSettings(settings); }
    ~ScopedSettings() { QuarloSetBuildSettings(QuarloGetBuiltInSettings()); }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;
};

class ScopedApp {
public:
    ScopedApp() : m_previous(wxApp::GetInstance()) {
        m_app = std::make_unique<QuarloApp>();
        wxApp::SetInstance(m_app.get());
    }
    ~ScopedApp() {
        m_app.reset();
        wxApp::SetInstance(m_previous);
    }
    ScopedApp(const ScopedApp&) = delete;
    ScopedApp& operator=(const ScopedApp&) = delete;

    QuarloApp& operator*() const { return *m_app; }
    QuarloApp* operator->() const { return m_app.get(); }

    // The program's end as a user's close of the frame ends it: after it the usage events are on the
    // server. False when the frame did not go.
    bool CloseFrameAndExit() const {
        bool closed = true;
        if (QuarloMainFrame* frame = QuarloMainFrame::Get()) {
            frame->Close();
            closed = KxTestWaitFor("the main frame closed", [] { return QuarloMainFrame::Get() == nullptr; });
        }
        m_app->OnExit();
        return closed;
    }

private:
    wxAppConsole* m_previous;
    std::unique_ptr<QuarloApp> m_app;
};

}  // namespace app_testing
