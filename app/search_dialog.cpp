/*
 * Searches the active document's objects by type or name and lists the hits in the output pane.
 * The constructor places the controls from rectangles in dialog units and fills the lists; a press
 * of the search button then turns the choices and the text into a find spec, runs it on the kernel
 * and hands title, lines and paths to the pane together. The positions in the category and test
 * lists double as the enum values BuildFindSpec reads, so the entries must keep their order.
 */
#include "app/search_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/quarlo_doc.h"
#include "app/search_lines.h"
#include "kernel/kernel.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/partition.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "win32/wx_text.h"

namespace {

// The controls of the dialog in dialog units: x, y, width, height.
struct Place {
    int x, y, width, height;
};
constexpr Place kClient = {0, 0, 311, 40};
constexpr Place kSearchButton = {199, 22, 50, 14};
constexpr Place kCloseButton = {254, 22, 50, 14};
constexpr Place kScopeLabel = {7, 28, 44, 8};
constexpr Place kScopeList = {53, 24, 92, 42};
constexpr Place kConditionLabel = {7, 8, 44, 8};
constexpr Place kCategoryList = {54, 4, 92, 55};
constexpr Place kTestList = {151, 4, 46, 45};
constexpr Place kValueEdit = {201, 4, 103, 14};

constexpr int32_t kConditionFlags = eCategoryByUserName | ePropertyByUserName;

// The two properties a search tests, by user and internal name.
constexpr const char16_t* kPropertyUserNames[] = {u"Type", u"Name"};
// Read with the same index as the user names above, eCategoryType 0 or eCategoryName 1, so both
// arrays must keep the same order.
constexpr const char* kPropertyInternalNames[] = {"KxOaSceneBaseClassUserName", "KxOaSceneBaseUserName"};

void Fill(wxChoice* list, std::initializer_list<const char*> entries) {
    for (const char* entry : entries) list->Append(wxString::FromUTF8(entry));
    list->SetSelection(0);
}

}  // namespace

SearchDialog::SearchDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("搜索"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    // Dialog units follow the dialog's font.
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    CreateControls();
    OnInitDialog();
    // Only the search button needs a handler: wxDialog itself answers wxID_CANCEL, and for a
    // modeless dialog that means hiding it.
    Bind(wxEVT_BUTTON, &SearchDialog::OnSearch, this, wxID_OK);
}

void SearchDialog::CreateControls() {
    // A horizontal unit is a quarter of the font's average character width, a vertical one an
    // eighth of its height. With characters of 8 by 16 pixels the 50 by 14 button becomes 100 by
    // 28.
    const auto at = [this](const Place& place) { return ConvertDialogToPixels(wxPoint(place.x, place.y)); };
    const auto size = [this](const Place& place) {
        return ConvertDialogToPixels(wxSize(place.width, place.height));
    };
    auto* search =
        new wxButton(this, wxID_OK, wxString::FromUTF8("搜索"), at(kSearchButton), size(kSearchButton));
    search->SetDefault();
    new wxButton(this, wxID_CANCEL, wxString::FromUTF8("关闭"), at(kCloseButton), size(kCloseButton));
    m_scopeLabel = new wxStaticText(this, eScopeLabel, wxString::FromUTF8("搜索范围："), at(kScopeLabel),
                                    size(kScopeLabel));
    // A drop-down list's height is that of its open list; closed it takes the toolkit's height.
    m_scope = new wxChoice(this, eScopeList, at(kScopeList), wxSize(size(kScopeList).x, -1));
    new wxStaticText(this, wxID_ANY, wxString::FromUTF8("搜索条件："), at(kConditionLabel),
                     size(kConditionLabel));
    m_category = new wxChoice(this, eCategoryList, at(kCategoryList), wxSize(size(kCategoryList).x, -1));
    m_test = new wxChoice(this, eTestList, at(kTestList), wxSize(size(kTestList).x, -1));
    m_value = new wxTextCtrl(this, eValueEdit, wxEmptyString, at(kValueEdit), size(kValueEdit));
    SetClientSize(size(kClient));
}

void SearchDialog::OnInitDialog() {
    Fill(m_scope, {"当前文件", "当前层"});
    Fill(m_category, {"类型", "名称"});
    Fill(m_test, {"包含", "等于"});
    // Hidden, yet its first entry stays selected, because OnSearch puts that text into the title.
    m_scope->Hide();
    m_scopeLabel->Hide();
}

void SearchDialog::BuildFindSpec(KxOpFindSpec* spec, int32_t category, int32_t test, const wxString& value) {
    spec->Clear();
    // Folds any other value, such as wxNOT_FOUND, into the name category, so the index stays
    // within the two arrays. The test below falls back to "contains" in the same way.
    const int32_t which = category == eCategoryType ? eCategoryType : eCategoryName;
    auto* property = new KxUName(kPropertyUserNames[which], kPropertyInternalNames[which]);
    KxUString text;
    KxOwFromWx(value, &text);
    KxUData wide;
    // Text without data is passed on as an empty string instead of a null pointer.
    wide.SetWString(text.GetData() ? text.GetData() : u"");
    auto* condition = new KxOpFindCondition;
    condition->Construct(nullptr, property, kConditionFlags,
                         test == eTestEquals ? eFindEquals : eFindContains, wide);
    spec->AddCondition(condition);
    spec->SetDisjoint(0);
    spec->GetLocator().Reset();
    spec->SetMode(eFindAll);
}

void SearchDialog::OnSearch(wxCommandEvent&) {
    wxString value = m_value->GetValue();
    // Trims the right end, then the left; blanks inside the text stay, so "  Tank T-102 " searches
    // for "Tank T-102".
    value.Trim(true).Trim(false);
    if (value.empty()) {
        m_value->SetFocus();
        return;
    }
    // Looked up at each press, since the dialog is modeless and the active document can change
    // while it is open.
    KxOpKernel* kernel = QuarloMainFrame::GetActiveDocument();
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    if (!kernel || !frame || !frame->GetOutputPane()) return;
    KxOpFindSpec spec;
    BuildFindSpec(&spec, m_category->GetSelection(), m_test->GetSelection(), value);
    KxOpSelection found;
    KxOpFind find(kernel, &spec);
    find.FindAll(&found);

    // The value goes in as an argument and not as part of the format, so a percent sign typed by
    // the user stays plain text.
    const wxString title =
        wxString::Format(wxString::FromUTF8("在 \"%s\" 中查找 \"%s%s%s\" 的对象（找到 %d个 对象）"),
                         m_scope->GetStringSelection(), m_category->GetStringSelection(),
                         m_test->GetStringSelection(), value, found.GetCount());
    const KxOaPartition* scene = kernel->GetScene();
    // The property belongs to the spec's condition, so the spec has to stay alive while the lines
    // are made.
    SearchLines texts(kernel, spec.GetCondition(0)->GetProperty(),
                      scene ? int32_t(scene->GetLinearUnit()) : 0, scene ? int32_t(scene->GetUnitWord()) : 1);
    std::vector<std::u16string> lines;
    lines.reserve(size_t(found.GetCount()));
    // Line i describes path i. The pane gets both lists, so no path may be skipped here.
    for (int32_t i = 0; i < found.GetCount(); ++i) {
        const KxUString& line = texts.GetLine(found.GetPath(i));
        lines.emplace_back(line.GetData(), size_t(line.GetLength()));
    }
    frame->GetOutputPane()->AddSearchResults(title, lines, found);
    // Shown even when nothing was found, so that the user sees the title with its count of 0.
    frame->ShowPane(frame->GetOutputPane(), true);
}
