// The main of every GUI test program: wx is started as the program would start it, with a GUI
// application object but without its main loop, so that each test drives events itself
// (KxTestWaitFor, KxTestOnNextModal). A watchdog ends the modal dialogs that outlive their bound, and
// a guard starts the program again past a test whose event loop no longer returns, so that the tests
// after a stuck one still run. The program file carries the product version record.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <string>
#include <vector>

#include "kx_product_version.h"
#include "testing/gui_hang_guard.h"
#include "testing/gui_watchdog.h"
#include "win32/product_version.h"

KX_OW_DEFINE_PRODUCT_VERSION;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    int result = 0;
    {
        KxTestHangGuard guard(args);
        KxTestModalWatchdog watchdog;
        result = guard.Result(RUN_ALL_TESTS());
    }
    wxEntryCleanup();
    return result;
}
