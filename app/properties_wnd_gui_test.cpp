// The properties pane in process, on the sample plant opened as the program opens it from its
// command line: what the grid shows for the document's selection, the pane's toolbar, and the rows'
// edits written into the object and its overrides.
#include "app/properties_wnd.h"

#include <wx/propgrid/propgrid.h>
#include <wx/stattext.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/properties_testing.h"
#include "app/property_edits.h"
#include "app/sample_app_testing.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/node.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/unit.h"
#include "selection/find.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "selection/selection_element.h"
#include "testing/gui_pump.h"
#include "testing/thread_locale.h"
#include "win32/wx_text.h"

namespace properties_wnd_gui_test {

namespace {

using Links = std::vector<KxOaInstanceLink*>;

// A category as the grid shows it: its label and its rows' labels and texts.
struct Group {
    std::string label;
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows are compared in order, so comparing two lists of groups also checks the sequence of
    // categories and of rows.
    bool operator==(const Group& other) const { return label == other.label && rows == other.rows; }
};

using properties_testing::Find;
using properties_testing::Utf8;

// An overload for wxString beside the one taken from properties_testing for char16_t text, so both
// kinds of label end up as comparable UTF-8.
std::string Utf8(const wxString& text) {
    return text.utf8_string();
}

// Finds the pane, its grid and two named objects once per test. The helpers read the grid
// directly, work out separately what it should show, and make edits the way a user would.
class PropertiesWndTest : public sample_app_testing::SampleAppTest {
protected:
    void SetUp() override {
        SampleAppTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the document is used.
        if (HasFatalFailure()) return;
        pane = PaneOnScreen<CPropertiesWnd>(CPropertiesWnd::eWindowId);
        ASSERT_NE(pane, nullptr);
        grid = pane->GetGrid();
        tank = Find(document->GetModelRootLink(0), u"Tank T-101");
        pump = Find(document->GetModelRootLink(0), u"Pump P-101");
        ASSERT_NE(tank, nullptr);
        ASSERT_NE(pump, nullptr);
    }

    // Replaces the selection; an empty list clears it. The editor ends with this call, and tests
    // look at the pane right after it without pumping events, so the pane has to follow the
    // selection before Select returns.
    void Select(const Links& links) {
        KxOpSelectionEditor editor(document, 0);
        ASSERT_NE(editor.GetSelection(), nullptr);
        editor.GetSelection()->Clear();
        for (KxOaInstanceLink* link : links) editor.GetSelection()->AddPath(link);
    }
    // What the grid shows, category by category.
    std::vector<Group> Shown() {
        std::vector<Group> groups;
        // Iterates over all items, collapsed ones included. A category comes before its rows, so
        // each row belongs to the last group added.
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            wxPGProperty* property = *it;
            if (property->IsCategory()) {
                groups.push_back({Utf8(property->GetLabel()), {}});
            } else if (!groups.empty()) {
                std::string text;
                // A colour row is written as "r, g, b" from its value, for instance "0, 255, 0",
                // because its own text may be a choice's label and would not match the node's
                // display text.
                if (auto* colour = dynamic_cast<CQuarloMFCPropertyGridColorProperty*>(property)) {
                    wxColour value;
                    value << colour->GetValue();
                    text = Utf8(wxString::Format("%d, %d, %d", value.Red(), value.Green(), value.Blue()));
                } else {
                    text = Utf8(property->GetValueAsString());
                }
                groups.back().rows.emplace_back(Utf8(property->GetLabel()), text);
            }
        }
        return groups;
    }
    // What a property node of the document lists for the path: every visible category with its
    // rows' display texts.
    std::vector<Group> Expected(KxOaInstanceLink* path) {
        // A node separate from the pane's, read by the same rules as FillGrid: hidden categories
        // left out, the user name used when the display name is empty, values in scene units. A
        // change to those rules must be made here too.
        KxOpPropertyNode node(document, nullptr, 0);
        node.SetItem(path, KxOpProfileProps::GetProfileMask());
        int32_t linear = 0;
        int32_t angular = 1;
        KxOwPropertyEdits::GetSceneUnits(document, &linear, &angular);
        std::vector<Group> groups;
        KxUString text;
        for (int32_t i = 0; i < node.GetCategoryCount(); ++i) {
            if (node.IsCategoryHidden(i)) continue;
            node.GetCategoryDisplayName(i, &text);
            if (text.GetLength() == 0) node.GetCategoryUserName(i, &text);
            // Added before the properties are fetched, as in the pane, so that an empty category
            // is expected as an empty group.
            groups.push_back({Utf8(text.GetData()), {}});
            KxOaPropertyVector rows;
            if (!node.GetCategoryProperties(i, &rows, true)) continue;
            for (int32_t j = 0; j < rows.GetLength(); ++j) {
                text.SetEmpty();
                KxOaFormatDataWithUnits(rows.GetAt(j)->Value(), linear, angular, &text, true);
                groups.back().rows.emplace_back(Utf8(rows.GetAt(j)->GetUserName()), Utf8(text.GetData()));
            }
        }
        return groups;
    }
    // The result points into the list passed in, which must outlive it. Null when no group has the
    // label.
    const Group* GroupNamed(const std::vector<Group>& groups, const char* label) {
        for (const Group& group : groups)
            if (group.label == label) return &group;
        return nullptr;
    }
    // The grid's row whose label is given, inside the category of that label.
    wxPGProperty* Row(const char* category, const char* label) {
        // Set anew at each category, so an equal label in another category is not taken. For a
        // missing row the failure is recorded and null returned, which Change accepts.
        bool inside = false;
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
            wxPGProperty* property = *it;
            if (property->IsCategory())
                inside = Utf8(property->GetLabel()) == category;
            else if (inside && Utf8(property->GetLabel()) == label)
                return property;
        }
        ADD_FAILURE() << "no row " << label << " in " << category;
        return nullptr;
    }
    // Looks the row up by internal name, always for the tank. RowOf works out the grid name from
    // the node's indexes, so this finds a row only while the tank is what the grid shows.
    wxPGProperty* Row(const char* internalName) {
        wxPGProperty* row = properties_testing::RowOf(grid, document, tank, internalName);
        EXPECT_NE(row, nullptr) << internalName;
        return row;
    }
    // The first attribute of the wanted type on the link's node, or null.
    template <typename Attribute>
    Attribute* AttributeOf(KxOaInstanceLink* link) {
        for (int32_t i = 0; i < link->node->GetAttributeCount(); ++i)
            if (auto* attribute = dynamic_cast<Attribute*>(link->node->GetAttribute(i))) return attribute;
        return nullptr;
    }
    // The row set as a user's edit sets it, and what the edit set off dispatched.
    bool Change(wxPGProperty* row, const wxVariant& value) {
        // ChangePropertyValue acts as if the user had made the change: it sends the changed event,
        // so the pane's OnPropertyChanged runs and writes to the object.
        if (!row || !grid->ChangePropertyValue(row, value)) return false;
        // Lets the refresh put off during the edit run. It clears the grid, so row pointers from
        // before are dead and the tests call Row again for each edit.
        KxTestPump();
        return true;
    }
    bool Command(int id) { return sample_app_testing::ToolCommand(pane->GetToolBar(), id); }
    std::vector<bool> Expansions() {
        std::vector<bool> expanded;
        for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_CATEGORIES); !it.AtEnd(); ++it)
            expanded.push_back((*it)->IsExpanded());
        return expanded;
    }
    // The check is set in an update event, so one is forced first. Otherwise the state read could
    // be from before the last command.
    bool AlphabeticChecked() {
        pane->GetToolBar()->UpdateWindowUI();
        return pane->GetToolBar()->GetToolState(CPropertiesToolBar::eAlphabetic);
    }

    CPropertiesWnd* pane = nullptr;
    wxPropertyGrid* grid = nullptr;
    KxOaInstanceLink* tank = nullptr;
    KxOaInstanceLink* pump = nullptr;
};

}  // namespace

// One run through the pane's states in order: one object, two, none, hidden and shown again, then
// the toolbar. Later steps rely on the selection and flags the earlier ones leave.
TEST_F(PropertiesWndTest, TheGridShowsTheOneSelectedObjectAndTheTextACountOrAPrompt) {
    Select({tank});
    EXPECT_TRUE(grid->IsShown());
    EXPECT_FALSE(pane->GetCountText()->IsShown());
    const std::vector<Group> shown = Shown();
    EXPECT_EQ(shown, Expected(tank)) << "every visible category with the node's rows";
    const Group* item = GroupNamed(shown, "Item");
    ASSERT_NE(item, nullptr);
    KxUData size;
    // The expected text is made by formatting a length of 3.0 with the scene's units, so the test
    // does not depend on which unit is displayed.
    size.SetDouble(3.0, KxUData::eLinear);
    KxUString sizeText;
    int32_t linear = 0;
    int32_t angular = 1;
    KxOwPropertyEdits::GetSceneUnits(document, &linear, &angular);
    KxOaFormatDataWithUnits(size, linear, angular, &sizeText, true);
    const auto has = [&](const std::string& label, const std::string& text) {
        for (const auto& row : item->rows)
            if (row == std::pair{label, text}) return true;
        return false;
    };
    EXPECT_TRUE(has("Tag", "T-101"));
    EXPECT_TRUE(has("Size", Utf8(sizeText.GetData())));
    // The material's colours are colour rows choosing between the shown colour and the dialog.
    auto* diffuse = dynamic_cast<CQuarloMFCPropertyGridColorProperty*>(Row("KxOaMaterialDiffuse"));
    ASSERT_NE(diffuse, nullptr);
    // The standard list of colours is longer. Two entries show that the row has a list of its own.
    ASSERT_EQ(diffuse->GetChoices().GetCount(), 2u);
    EXPECT_EQ(diffuse->GetChoices().GetLabel(0), "Default");
    EXPECT_EQ(diffuse->GetChoices().GetLabel(1), "Other...");
    EXPECT_EQ(diffuse->GetHelpString(), "Specifies the color");
    wxColour shownColour;
    shownColour << diffuse->GetValue();
    // The "Default" choice must give back the colour the row was made with.
    EXPECT_EQ(diffuse->GetColour(CQuarloMFCPropertyGridColorProperty::eDefaultChoice), shownColour);
    EXPECT_GT(shownColour.Blue(), shownColour.Red()) << "the tank's grey";

    // Two paths are enough to replace the grid by the count, and an empty selection by the prompt.
    Select({tank, pump});
    EXPECT_FALSE(grid->IsShown());
    ASSERT_TRUE(pane->GetCountText()->IsShown());
    EXPECT_EQ(Utf8(pane->GetCountText()->GetLabel()), "2 个对象选中");
    Select({});
    ASSERT_TRUE(pane->GetCountText()->IsShown());
    EXPECT_EQ(Utf8(pane->GetCountText()->GetLabel()), "请选择对象");

    // Hidden, the pane only notes a selection change; a hidden state change refreshes it anyway.
    wxAuiManager& aui = frame->GetAuiManager();
    // Hiding through the manager takes effect with Update. The wait then makes sure
    // IsShownOnScreen, which the pane tests, is really false.
    aui.GetPane(pane).Hide();
    aui.Update();
    ASSERT_TRUE(KxTestWaitFor("the pane off the screen", [&] { return !pane->IsShownOnScreen(); }));
    // The baseline for both checks that follow: the selection change must leave the count as it
    // is, the hidden state change must raise it.
    const int32_t refreshes = pane->GetRefreshCount();
    Select({tank});
    EXPECT_EQ(pane->GetRefreshCount(), refreshes);
    EXPECT_TRUE(pane->IsRefreshPending());
    EXPECT_TRUE(pane->GetCountText()->IsShown()) << "still the previous text";
    KxUPtrVector<KxOaInstanceLink> hidden;
    hidden.PushBack(tank);
    // This reaches the pane as a change of an element class, a path that does not ask whether the
    // pane is shown. The refresh also takes in the selection noted earlier and clears the pending
    // flag.
    document->SetHidden(hidden, true);
    EXPECT_GT(pane->GetRefreshCount(), refreshes);
    EXPECT_TRUE(grid->IsShown());
    EXPECT_EQ(Shown(), Expected(tank));
    EXPECT_FALSE(pane->IsRefreshPending());
    // A change noted while hidden is shown when the pane comes back, before its rows can be edited.
    Select({pump});
    EXPECT_TRUE(pane->IsRefreshPending());
    aui.GetPane(pane).Show();
    aui.Update();
    ASSERT_TRUE(KxTestWaitFor("the pane on the screen again", [&] { return pane->IsShownOnScreen(); }));
    // The refresh comes from the show event, so the flag is awaited and not read at once.
    EXPECT_TRUE(KxTestWaitFor("the pump shown", [&] { return !pane->IsRefreshPending(); }));
    EXPECT_EQ(Shown(), Expected(pump));
    Select({tank});

    // The first button collapses and expands every group in turn and leaves alphabetic order; the
    // second's check follows the order.
    const size_t groups = Expansions().size();
    // With several groups the all-true and all-false comparisons below say something. An empty
    // list would pass them without any group being tested.
    ASSERT_GE(groups, 3u);
    EXPECT_TRUE(CPropertiesWnd::IsExpandAll());
    EXPECT_FALSE(AlphabeticChecked());
    ASSERT_TRUE(Command(CPropertiesToolBar::eExpandAll));
    // The flag starts as true, so the first command collapses, the second expands.
    EXPECT_EQ(Expansions(), std::vector<bool>(groups, false));
    ASSERT_TRUE(Command(CPropertiesToolBar::eExpandAll));
    EXPECT_EQ(Expansions(), std::vector<bool>(groups, true));
    ASSERT_TRUE(Command(CPropertiesToolBar::eAlphabetic));
    EXPECT_TRUE(AlphabeticChecked());
    EXPECT_TRUE(grid->HasFlag(wxPG_HIDE_CATEGORIES));
    // One command does two things here: it brings the categories back and flips the flag from true
    // to false, so the groups come back collapsed.
    ASSERT_TRUE(Command(CPropertiesToolBar::eExpandAll));
    EXPECT_FALSE(AlphabeticChecked());
    EXPECT_FALSE(grid->HasFlag(wxPG_HIDE_CATEGORIES));
    EXPECT_EQ(Expansions(), std::vector<bool>(groups, false));
    ASSERT_TRUE(Command(CPropertiesToolBar::eExpandAll));
    EXPECT_EQ(Expansions(), std::vector<bool>(groups, true));
}

TEST_F(PropertiesWndTest, RowEditsChangeTheMaterialTheOverridesAndTheUserPropertiesInOneStepEach) {
    Select({tank});
    auto* values = AttributeOf<KxOaExMaterial>(tank);
    ASSERT_NE(values, nullptr);
    const KxOpSelection& selection = document->GetCurrentSelection();
    // The colour before any edit, kept to compare with what undo restores.
    double before[3] = {};
    ASSERT_TRUE(document->GetSelectionColour(&selection, before));
    // With an empty history, a second Undo that fails proves that the edit made exactly one step.
    document->ClearUndoHistory();

    // Diffuse: the material's colour and the selection's override, one step that undo takes back.
    ASSERT_TRUE(Change(Row("KxOaMaterialDiffuse"), WXVARIANT(wxColour(0, 255, 0))));
    // The channels are stored as 0..1, so 255 reads back as exactly 1 and can be compared without
    // a tolerance.
    EXPECT_EQ(std::vector<double>(values->Values().diffuse, values->Values().diffuse + 3),
              (std::vector<double>{0, 1, 0}));
    double colour[3] = {};
    ASSERT_TRUE(document->GetSelectionColour(&selection, colour));
    EXPECT_EQ(std::vector<double>(colour, colour + 3), (std::vector<double>{0, 1, 0}));
    // Undo is checked on the selection's colour, which must return to the value read before the
    // edit.
    ASSERT_TRUE(document->Undo());
    ASSERT_TRUE(document->GetSelectionColour(&selection, colour));
    EXPECT_EQ(std::vector<double>(colour, colour + 3), std::vector<double>(before, before + 3));
    EXPECT_FALSE(document->Undo()) << "one step";

    // Transparency read under "C" conventions whatever the locale: material and selection.
    {
        // In this locale the decimal sign is a comma, so a reader that followed it would stop at
        // the point in "0.5" and get 0. The block limits the locale to this edit.
        const KxTestThreadLocale comma("de_DE.utf8");
        EXPECT_TRUE(comma.Active()) << "the decimal-comma locale is installed";
        ASSERT_TRUE(Change(Row("KxOaMaterialTransparency"), wxVariant("0.5")));
    }
    EXPECT_EQ(values->Values().transparency, 0.5);
    // 0.5 has an exact binary form, so plain equality is enough for both values.
    EXPECT_EQ(document->GetSelectionTransparency(&selection), 0.5);
    ASSERT_TRUE(document->Undo());
    EXPECT_NE(document->GetSelectionTransparency(&selection), 0.5);
    EXPECT_FALSE(document->Undo()) << "one step";

    // Shininess: the material alone, no override, no undo step.
    ASSERT_TRUE(Change(Row("KxOaMaterialShininess"), wxVariant("40")));
    EXPECT_EQ(values->Values().shininess, 40);
    // The earlier edits are already undone, so a failing Undo shows that the shininess edit added
    // no step of its own.
    EXPECT_FALSE(document->Undo());
    EXPECT_NE(document->GetSelectionTransparency(&selection), 0.5);

    // A user property: the typed length stays a length of 3.5 display units, and a search finds it.
    const int32_t refreshes = pane->GetRefreshCount();
    ASSERT_TRUE(Change(Row("Item", "Size"), wxVariant("3.5")));
    EXPECT_TRUE(KxTestWaitFor("the grid refilled after the user property's change",
                              [&] { return pane->GetRefreshCount() > refreshes; }));
    auto* properties = AttributeOf<KxOaPropertyAttribute>(tank);
    ASSERT_NE(properties, nullptr);
    KxOaProperty* size = nullptr;
    // Looked up by user name after the edit, so the pointer is to the property as the edit left
    // it.
    for (int32_t i = 0; i < properties->Properties().GetLength(); ++i)
        if (std::u16string(properties->Properties().GetAt(i)->GetUserName()) == u"Size")
            size = properties->Properties().GetAt(i);
    ASSERT_NE(size, nullptr);
    // Typed text must not turn the length into a string; the type has to remain linear.
    ASSERT_EQ(size->Value().GetType(), KxUData::eLinear);
    int32_t linear = 0;
    int32_t angular = 1;
    KxOwPropertyEdits::GetSceneUnits(document, &linear, &angular);
    KxUData shown;
    // The value is stored in the scene's unit, so it is converted to the display unit before it is
    // compared with the typed 3.5. The tolerance covers rounding in the conversion.
    KxOaUnit::ConvertMeasureValue(&shown, size->Value(), linear, KxOaUnit::GetDisplayLinearUnit());
    EXPECT_NEAR(shown.GetDouble(), 3.5, 1e-9);
    EXPECT_EQ(Shown(), Expected(tank)) << "the grid shows the new value";

    // A search on the category and property of the row.
    KxOpPropertyNode names(document, nullptr, 0);
    names.SetItem(tank, KxOpProfileProps::GetProfileMask());
    int32_t group = -1;
    // One category comes before those of the attributes, so the attribute at index 2 is category
    // 3. Starting from -1, the check below catches an attribute that was not found.
    for (int32_t i = 0; i < tank->node->GetAttributeCount(); ++i)
        if (tank->node->GetAttribute(i) == properties) group = i + 1;
    ASSERT_GT(group, 0);
    KxUName* category = names.GetCategoryName(group);
    KxUName* property = size->GetName();
    KxOpFindSpec specification;
    auto* condition = new KxOpFindCondition;
    // Compares with the stored value and not the typed 3.5, since the two differ when the scene's
    // unit is not the display unit.
    condition->Construct(category, property, 0, eFindEquals, size->Value());
    specification.AddCondition(condition);
    // The search starts at the first model's root, so finding exactly one path also shows that no
    // other object there matches.
    specification.GetLocator().GetSelection().AddPath(document->GetModelRootLink(0));
    specification.SetMode(eFindAll);
    KxOpFind find(document, &specification);
    find.SetProgress(false);
    KxOpSelection found;
    EXPECT_EQ(find.FindAll(&found), KxOpFind::eFound);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(found.GetPath(0), tank);
}

}  // namespace properties_wnd_gui_test
