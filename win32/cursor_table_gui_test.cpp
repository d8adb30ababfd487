#include "win32/cursor_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/cursor.h>
#include <wx/filename.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/stdpaths.h>

#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "win32/application_testing.h"

namespace cursor_table_gui_test {

TEST(KxOmWin32CursorTable, OneCursorFileGivesItsEntryTheFilesHotspotAndTheRestTheArrow) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    ::mkdir(dir.File("cursors").c_str(), 0700);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_CUR)) wxImage::AddHandler(new wxCURHandler);
    wxImage image(32, 32);
    image.SetRGB(wxRect(0, 0, 32, 32), 200, 30, 30);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 5);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 7);
    // Entry 7, the pan cursor, is resource 20186.
    ASSERT_TRUE(image.SaveFile(dir.File("cursors/20186.cur"), wxBITMAP_TYPE_CUR));

    KxOmWin32Cursor::Init();
    KxOmWin32CursorTable* table = KxOmWin32CursorTable::Get();
    ASSERT_NE(table, nullptr);
    table->Load(application_testing::Wide(dir.Path()).c_str());
    EXPECT_EQ(table->GetCursor(0), nullptr);
    EXPECT_EQ(table->GetCursor(1), nullptr);
    EXPECT_EQ(table->GetCursor(30), nullptr);
    EXPECT_EQ(table->GetCursor(-1), nullptr);
    ASSERT_NE(table->GetCursor(7), nullptr);
    EXPECT_TRUE(table->IsFromFile(7));
    int32_t x = 0;
    int32_t y = 0;
    table->GetHotSpot(7, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 7);
    for (int32_t id : {2, 8, 11, 29}) {
        SCOPED_TRACE(id);
        ASSERT_NE(table->GetCursor(id), nullptr);
        EXPECT_FALSE(table->IsFromFile(id));
        EXPECT_TRUE(table->GetCursor(id)->IsOk());
        table->GetHotSpot(id, &x, &y);
        EXPECT_EQ(x, -1);
    }
    EXPECT_EQ(KxOmWin32CursorTable::GetResourceId(29), 20307);
    EXPECT_EQ(KxOmWin32CursorTable::GetResourceId(11), 0);
    KxOmWin32Cursor::Term();
    EXPECT_EQ(KxOmWin32CursorTable::Get(), nullptr);
}

TEST(KxOmWin32CursorTable, TheProgramsCursorFilesStandBesideItForEveryEntryWithAResource) {
    KxTestRuntimeScope runtime;
    KxOmWin32Cursor::Init();
    KxOmWin32CursorTable* table = KxOmWin32CursorTable::Get();
    ASSERT_NE(table, nullptr);
    const wxString folder = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    table->Load(application_testing::Wide(std::string(folder.utf8_str())).c_str());
    for (int32_t id = 2; id < KxOmWin32CursorTable::kCount; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(table->IsFromFile(id), id != 11);
        int32_t x = -1;
        int32_t y = -1;
        table->GetHotSpot(id, &x, &y);
        EXPECT_EQ(x, id == 11 ? -1 : 0) << "the arrow's tip";
        EXPECT_EQ(y, id == 11 ? -1 : 0);
    }
    KxOmWin32Cursor::Term();
}

}  // namespace cursor_table_gui_test
