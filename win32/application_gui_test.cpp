#include "win32/application.h"

#include <gtest/gtest.h>
#include <wx/dataobj.h>

#include <string>

#include "graphics/text/screen_units.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"
#include "win32/cursor_table.h"
#include "win32/drag_drop_data.h"
#include "win32/window_x11.h"

namespace application_gui_test {

// This program file carries the product version record, made from the project's version.
TEST(KxOwApplication, LogsTheProductVersionTheProgramCarries) {
    application_testing::Host host;
    KxUString language;
    host.Start(&language);
    const std::string log = KxTestLogText();
    EXPECT_NE(log.find("Version: 1.1.10.0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Version: Unknown"), std::string::npos);
    EXPECT_EQ(KxOglGetLogPixelsY(), KxOwScreenPixelsPerInchY());
    ASSERT_NE(KxOmWin32DragDropData::GetFormat(), nullptr);
    EXPECT_EQ(KxOmWin32DragDropData::GetFormat()->GetId(), "Quarlo.BuiltInData.1");
    ASSERT_NE(KxOmWin32CursorTable::Get(), nullptr);
    EXPECT_NE(KxOmWin32CursorTable::Get()->GetCursor(11), nullptr);
    application_testing::Host::Stop();
    EXPECT_EQ(KxOmWin32DragDropData::GetFormat(), nullptr);
    KxOglSetLogPixelsY(96);
}

}  // namespace application_gui_test
