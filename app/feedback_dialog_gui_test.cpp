/*
 * Shows the feedback box under three combinations of build settings, answers it with OK or its
 * close box, and compares what it showed with the expected texts, sizes and result. ShowFeedback
 * sets up a watch before it runs the modal box; the watch's callback copies the window's state
 * into a Shown while the window still exists, and the test checks that copy after the box has
 * closed. The picture is found through resource search location 5, which the test points at a
 * temporary folder and puts back at its end.
 */
#include "app/feedback_dialog.h"

#include <gtest/gtest.h>
#include <wx/arrstr.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "runtime/resource.h"
#include "testing/gui_dialog.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace feedback_dialog_gui_test {

namespace {

// What the box showed, and how it ended.
struct Shown {
    std::string title;
    // In the order of the child windows, with the line breaks taken out.
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    wxSize clientSize;
    // The template's 285 x 153 units in pixels, converted by the window itself, so that the
    // comparison with clientSize holds for whatever font is in use.
    wxSize dialogUnits;
    wxSize picture;             // (-1, -1) without one
    bool linesFit = true;       // every line of each text within its box's width
    bool allLinesShown = true;  // and every line within its box's height
    size_t invitationLines = 0;
    int result = 0;
};

// Shows the box and answers it with OK or, with close, its close box.
Shown ShowFeedback(const char* title, bool close) {
    Shown shown;
    // Made before Run, which does not return until the box has been answered; the callback
    // therefore works on locals that are still alive.
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        shown.title = dialog.Title();
        shown.buttons = dialog.ButtonLabels();
        wxDialog* window = dialog.GetWxDialog();
        ASSERT_NE(window, nullptr);
        shown.clientSize = window->GetClientSize();
        shown.dialogUnits = window->ConvertDialogToPixels(wxSize(285, 153));
        for (wxWindow* child : window->GetChildren())
            if (auto* text = dynamic_cast<wxStaticText*>(child)) {
                const wxArrayString lines = wxSplit(text->GetLabel(), '\n', '\0');
                for (const wxString& line : lines)
                    shown.linesFit = shown.linesFit && text->GetTextExtent(line).x <= text->GetSize().x;
                shown.allLinesShown = shown.allLinesShown && text->GetBestSize().y <= text->GetSize().y;
                // The constructor creates the invitation before the group line, so the first
                // static text found is the invitation.
                if (shown.texts.empty()) shown.invitationLines = lines.size();
                std::string label = text->GetLabel().utf8_string();
                // Where the breaks fall depends on the font, so the texts are compared without
                // them; the fit of the lines is checked separately above.
                label.erase(std::remove(label.begin(), label.end(), '\n'), label.end());
                shown.texts.push_back(label);
            }
        auto* picture = dynamic_cast<wxStaticBitmap*>(window->FindWindow(FeedbackDialog::eIdPicture));
        shown.picture =
            picture && picture->GetBitmap().IsOk() ? picture->GetBitmap().GetSize() : wxSize(-1, -1);
        if (close)
            dialog.Close();
        else
            dialog.Click("确定");
    });
    shown.result = FeedbackDialog::Run(nullptr, wxString::FromUTF8(title));
    // Had the callback not run, Shown would hold only its initial values.
    EXPECT_TRUE(watch.Acted());
    return shown;
}

}  // namespace

TEST(FeedbackDialog, ShowsTheCallersTitleTheInvitationAndTheBuildsGroupAndPicture) {
    KxTestRuntimeScope runtime;
    KxTestTempDir resources;
    // Needed both to write the picture here and to load it in the box. The handler is added once,
    // and wxImage takes ownership of it.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(
        wxImage(24, 16).SaveFile(wxString::FromUTF8(resources.File("feedback.png")), wxBITMAP_TYPE_PNG));
    const std::u16string folder(resources.Path().begin(), resources.Path().end());
    // The install folder, one of the locations searched by default.
    const char16_t* install = KxUResource::GetSearchLocation(5);
    // Copied before the location changes; a null location is kept as an empty text.
    const std::u16string previous = install ? install : u"";
    KxUResource::SetSearchLocation(5, folder.c_str());
    const char* const invitation =
        "请抬起你的小手加入QQ群，将你的问题反馈给傲娇的Quarlo研发团队！让这个免费软件越来越好！";
    struct Case {
        const char* name;
        std::u16string group, picture;
        bool close;
        std::vector<std::string> texts;
        wxSize pictureSize;
        int result;
    };
    const Case cases[] = {
        // Without a group the box shows no bare group label.
        {"empty settings, OK", u"", u"", false, {invitation}, wxSize(-1, -1), wxID_OK},
        {"group and picture, close box",
         u"123456",
         u"feedback.png",
         true,
         {invitation, "QQ群：123456"},
         wxSize(24, 16),
         wxID_CANCEL},
        {"a picture not found",
         u"7",
         u"missing.png",
         false,
         {invitation, "QQ群：7"},
         wxSize(-1, -1),
         wxID_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the box is made, because its constructor reads the settings. Group and
        // picture are the last two of the six values.
        app_testing::ScopedSettings settings({u"", u"", u"", u"", c.group, c.picture});
        const Shown shown = ShowFeedback("不可思议，打开文件竟然失败了!", c.close);
        EXPECT_EQ(shown.title, "不可思议，打开文件竟然失败了!");
        EXPECT_EQ(shown.texts, c.texts);
        EXPECT_EQ(shown.buttons, std::vector<std::string>{"确定"});
        EXPECT_EQ(shown.clientSize, shown.dialogUnits) << "285 x 153 dialog units";
        EXPECT_TRUE(shown.linesFit);
        EXPECT_TRUE(shown.allLinesShown) << "no line cut off below";
        EXPECT_GT(shown.invitationLines, 1u) << "broken to its box's width";
        EXPECT_EQ(shown.picture, c.pictureSize);
        EXPECT_EQ(shown.result, c.result);
    }
    // The checks in the loop are EXPECTs, which do not leave the test, so a failed one still gets
    // here and the location is restored.
    KxUResource::SetSearchLocation(5, previous.c_str());
}

}  // namespace feedback_dialog_gui_test
