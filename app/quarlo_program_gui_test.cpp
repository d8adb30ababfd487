// The program itself, started as a user starts it, on the test's display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/utils.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_testing.h"
#include "app/application_impl.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "win32/wx_text.h"

namespace quarlo_program_gui_test {

namespace {

using app_testing::Environment;

struct Window {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
};

// The program started in the environment's working folder with its environment.
class Program {
public:
    Program(const Environment& environment, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {KX_QUARLO_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string log = environment.Work().File("logfile.log");
        m_log = log;
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(environment.Work().Path().c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool WaitForLog(const std::string& line, int timeoutMs) const {
        return Poll([&] { return app_testing::ReadFile(m_log).find(line) != std::string::npos; }, timeoutMs);
    }
    void Signal(int signal) const { kill(m_pid, signal); }
    // The exit status once the program has ended; none when it did not end in time.
    std::optional<int> WaitForExit(int timeoutMs) {
        Poll(
            [&] {
                int status = 0;
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
                return m_status.has_value();
            },
            timeoutMs);
        return m_status;
    }
    std::string Log() const { return app_testing::ReadFile(m_log); }

    static bool Poll(const std::function<bool()>& done, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    pid_t m_pid = -1;
    std::string m_log;
    std::optional<int> m_status;
};

// The mapped top-level window of that title on the display, as the X server places it.
std::optional<Window> FindWindow(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    std::optional<Window> found;
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XTextProperty property;
            if (!XGetWMName(display, children[i], &property)) continue;
            char** list = nullptr;
            int items = 0;
            std::string name;
            if (Xutf8TextPropertyToTextList(display, &property, &list, &items) == Success && items > 0)
                name = list[0];
            if (list) XFreeStringList(list);
            XFree(property.value);
            XWindowAttributes attributes;
            if (name != title || !XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            found = Window{name, attributes.x, attributes.y, attributes.width, attributes.height};
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// The engine's untitled text, which names a new document.
std::string UntitledText() {
    ApplicationImpl::InitialiseApi();
    KxUString name;
    KxOpKernel::GetUntitledName(false, &name);
    const std::string text = KxOwToWx(name.GetData() ? name.GetData() : u"").utf8_string();
    ApplicationImpl::TerminateApi();
    return text;
}

}  // namespace

// Started in an empty folder with no window manager: a frame over the whole 1280 x 1024 screen,
// closed by SIGTERM with exit code 0, and the whole run in logfile.log there.
TEST(Quarlo, StartsWithANewDocumentAndEndsWithZeroOnSigterm) {
    Environment environment;
    const std::string title = UntitledText() + " - Quarlo";
    std::remove(environment.Work().File("logfile.log").c_str());
    Program program(environment, {});
    ASSERT_TRUE(program.WaitForLog("ApplicationImpl::InitialiseApi - Exit\n", 30000)) << program.Log();
    std::optional<Window> window;
    ASSERT_TRUE(Program::Poll([&] { return (window = FindWindow(title)).has_value(); }, 30000)) << title;
    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, 0);
    EXPECT_EQ(window->width, 1280);
    EXPECT_EQ(window->height, 1024);
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::string log = program.Log();
    app_testing::ExpectRunLines(log);
    EXPECT_EQ(log.find("*** Component "), std::string::npos) << log;
}

// A document on the command line opens in the frame; SIGINT closes it as SIGTERM does.
TEST(Quarlo, OpensTheDocumentOfTheCommandLine) {
    Environment environment;
    ApplicationImpl::InitialiseApi();
    ASSERT_TRUE(app_testing::WriteDocument(environment.Work().File("a.zor")));
    ApplicationImpl::TerminateApi();
    std::remove(environment.Work().File("logfile.log").c_str());
    Program program(environment, {"a.zor"});
    ASSERT_TRUE(program.WaitForLog("ApplicationImpl::InitialiseApi - Exit\n", 30000)) << program.Log();
    ASSERT_TRUE(Program::Poll([&] { return FindWindow("a.zor - Quarlo").has_value(); }, 30000))
        << program.Log();
    program.Signal(SIGINT);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    app_testing::ExpectRunLines(program.Log());
}

}  // namespace quarlo_program_gui_test
