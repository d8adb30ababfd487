/*
 * Checks the tag text on a small scene of a partition, a group and a door, where the same property
 * sits on several levels with different texts, so that each result shows which level it came from.
 * A test loads the scene, replaces the smart-tag definitions and compares the text for a node's
 * first link. Definitions, display units and the option that hides categories are shared settings
 * outside the scene, so each test sets those it depends on. One test builds its own partition and
 * gives the kernel none, to reach the path without a scene.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel.h"
#include "kernel/option_access.h"
#include "kernel/state_watcher.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/data_display.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "scene/unit.h"
#include "testing/held_names.h"
#include "viewer/culling_hierarchy.h"

namespace smart_tags_test {

namespace {

// An empty string may hold no buffer at all, so null is turned into an empty text before
// comparing.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

std::u16string UserText(const KxUName* name) {
    return name->GetUserName() ? name->GetUserName() : u"";
}

// The document's scene is a partition in millimetres: the partition node, a group below it and a
// door below the group, each carrying property groups of the kind "Element" (and the door one of
// "Identity"). The options hold whatever definitions a test replaces them with.
class SmartTagsTest : public global_props_testing::GlobalPropsTest {
protected:
    // The scene classes come up before any node or attribute is made, and the kernel comes last,
    // once everything it may use is ready.
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOaData::Initialise();
        KxOcTraversable::Init();
        KxOpStateWatcher::Init();
        Initialise();
        m_element = Name(u"Element", "Element");
        m_identity = Name(u"Identity", "Identity");
        m_kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    // The kernel goes first, while the classes of the scene it holds are still up. The names are
    // released before the name module ends.
    void TearDown() override {
        m_kernel.reset();
        m_names.Release();
        KxOpStateWatcher::Term();
        KxOcTraversable::Term();
        GlobalPropsTest::TearDown();
        KxOaData::Terminate();
        KxOaPropertyAttribute::Terminate();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // The names stay held until TearDown, so tests and definitions can pass them around without
    // counting.
    KxUName* Name(const char16_t* user, const char* internal) { return m_names.Make(user, internal); }
    // A property group of the kind; the texts are wide-string values, the lengths linear ones.
    KxOaExPropertyAttribute* Group(KxUName* kind,
                                   std::initializer_list<std::pair<const char*, const char16_t*>> texts,
                                   std::initializer_list<std::pair<const char*, double>> lengths = {}) {
        auto* group = new KxOaExPropertyAttribute(u"Group");
        group->SetClassUserName(kind);
        for (const auto& [property, value] : texts) group->Properties().AddWString(Property(property), value);
        for (const auto& [property, value] : lengths)
            group->Properties().AddLinear(Property(property), value);
        return group;
    }
    // The user name is the internal name widened, so "Tag" is also what the expected texts show.
    KxUName* Property(const char* internal) {
        KxUString user;
        user.AssignAscii(internal);
        return Name(user.GetData(), internal);
    }

    // Tag stands on all three levels, Level only on the group, Phase only on the partition and
    // Mark only on the door. The texts differ by level, so a line tells where its value was found.
    void Load() {
        m_partition = new KxOaPartition(2);
        m_partition->SetLinearUnit(KxOaUnit::eMillimetres);
        m_partition->AddAttribute(Group(m_element, {{"Phase", u"New"}, {"Tag", u"P-1"}}));
        m_group = new KxOaExGroup;
        m_group->AddAttribute(Group(m_element, {{"Level", u"L1"}, {"Tag", u"G-1"}, {"Note", u"G note"}}));
        m_door = new KxOaNode;
        m_door->SetUserName(u"Door");
        m_door->AddAttribute(Group(m_identity, {{"Mark", u"M7"}}));
        // The empty Note is deliberate: the property exists on the door but has no text, so the
        // group's must show. Width is a stored 2500, which is 2.5 metres in this partition.
        m_door->AddAttribute(Group(m_element, {{"Tag", u"D-1"}, {"Note", u""}}, {{"Width", 2500}}));
        m_group->AddChild(m_door);
        m_partition->AddChild(m_group);
        m_kernel->SetCurrentPartition(m_partition);
        // Builds the instance links. Tags are asked for by link and not by node, so without this
        // step there would be nothing to pass.
        m_kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
        ASSERT_NE(m_door->GetFirstLink(), nullptr);
    }
    // Replaces the whole list, so a test can call it again without the earlier definitions adding
    // lines.
    void Define(std::initializer_list<std::pair<KxUName*, const char*>> definitions) {
        std::vector<KxOpSmartTagEntry> entries;
        for (const auto& [category, property] : definitions)
            entries.push_back({category, Property(property)});
        ASSERT_TRUE(
            KxOpGlobalProps::ReplaceSmartTagDefinitions(entries.data(), int32_t(entries.size()), nullptr));
    }
    std::u16string TagOf(KxOaNode* node) {
        KxUString text;
        m_kernel->GetSmartTagText(node->GetFirstLink(), u"\r\n", &text);
        return Text(text);
    }

    std::unique_ptr<KxOpKernel> m_kernel;
    KxOaPartition* m_partition = nullptr;
    KxOaExGroup* m_group = nullptr;
    KxOaNode* m_door = nullptr;
    KxUName* m_element = nullptr;
    KxUName* m_identity = nullptr;
    KxTestHeldNames m_names;
};

}  // namespace

TEST_F(SmartTagsTest, DefinitionsGiveOneLineEachFromTheObjectOrItsParents) {
    Load();
    ASSERT_TRUE(KxOaUnit::SetDisplayLinearUnits(KxOaUnit::eMetres, KxOaUnit::eDecimal));
    KxUString width;
    // The expected length comes from the library's own formatting, so the test does not fix the
    // number of digits or the unit sign. 2500 millimetres are 2.5 metres.
    KxOaUnit::FormatLength(2.5, KxOaUnit::eMetres, &width, true, 1);
    ASSERT_NE(Text(width), u"");

    // With no definitions the loop does not run and the text is empty, with no separator.
    Define({});
    EXPECT_EQ(TagOf(m_door), u"");

    // The object's own value wins over its parent's; a definition without a value adds no line.
    Define({{m_element, "Tag"}, {m_identity, "Missing"}, {m_element, "Width"}});
    EXPECT_EQ(TagOf(m_door), u"Element Tag: D-1\r\nElement Width: " + Text(width));

    struct Case {
        const char* name;
        KxUName* category;
        const char* property;
        std::u16string text;
    };
    // Phase shows nothing because the walk stops before the partition. Level under Identity shows
    // nothing although the group has a Level, since category and property must match together.
    const Case cases[] = {
        {"only on the parent", m_element, "Level", u"Element Level: L1"},
        {"without a text on the object", m_element, "Note", u"Element Note: G note"},
        {"only on the partition root", m_element, "Phase", u""},
        {"another category", m_identity, "Mark", u"Identity Mark: M7"},
        {"a category the object lacks", m_identity, "Level", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Define({{c.category, c.property}});
        EXPECT_EQ(TagOf(m_door), c.text);
    }

    // The group itself shows its own tag; the partition root shows nothing of its own.
    Define({{m_element, "Tag"}});
    EXPECT_EQ(TagOf(m_group), u"Element Tag: G-1");
    // The partition has a Tag of its own, P-1, but the walk ends before its first step.
    EXPECT_EQ(TagOf(m_partition), u"");

    KxUString text;
    // Old text in the output shows that it is emptied even when there is no path.
    text.Assign(u"stale");
    m_kernel->GetSmartTagText(nullptr, u"\r\n", &text);
    EXPECT_EQ(Text(text), u"");
}

TEST_F(SmartTagsTest, HideCategoryShowsThePropertyNameAlone) {
    Load();
    Define({{m_element, "Tag"}, {m_element, "Level"}});
    ASSERT_TRUE(KxOpSetBool("interface.smart_tags", "hide_category", true));
    // Only the category goes; the values and the order of the lines stay. Level comes from the
    // group, so the option applies to inherited values too.
    EXPECT_EQ(TagOf(m_door), u"Tag: D-1\r\nLevel: L1");
    ASSERT_TRUE(KxOpSetBool("interface.smart_tags", "hide_category", false));
    EXPECT_EQ(TagOf(m_door), u"Element Tag: D-1\r\nElement Level: L1");
}

TEST_F(SmartTagsTest, LengthsShowInTheDisplayUnitsFromThePartitionUnits) {
    Load();
    Define({{m_element, "Width"}});
    ASSERT_TRUE(KxOpSetBool("interface.smart_tags", "hide_category", true));
    struct Case {
        int32_t display;
        double shown;
    };
    // One stored width seen in three units: 2500 millimetres are 2.5 metres or 250 centimetres.
    for (const Case& c : {Case{KxOaUnit::eMetres, 2.5}, Case{KxOaUnit::eCentimetres, 250},
                          Case{KxOaUnit::eMillimetres, 2500}}) {
        SCOPED_TRACE(c.display);
        ASSERT_TRUE(KxOaUnit::SetDisplayLinearUnits(c.display, KxOaUnit::eDecimal));
        KxUString expected;
        KxOaUnit::FormatLength(c.shown, c.display, &expected, true, 1);
        EXPECT_EQ(TagOf(m_door), u"Width: " + Text(expected));
    }
}

TEST_F(SmartTagsTest, WithoutAMainPartitionTheWalkGoesToTheRootAndValuesShowAsStored) {
    // The kernel is given no partition, so GetScene answers null and nothing stops the walk below
    // the root. The child has no properties, so the width can only come from the partition itself.
    auto* model = new KxOaPartition(2);
    model->AddRef();
    model->SetLinearUnit(KxOaUnit::eMillimetres);
    model->AddAttribute(Group(m_element, {}, {{"Width", 2500}}));
    auto* child = new KxOaNode;
    model->AddChild(child);
    // No kernel updates this model, so its links are built by hand for TagOf to find one.
    model->BuildInstanceLinks(nullptr, model, false);
    Define({{m_element, "Width"}});
    ASSERT_TRUE(KxOaUnit::SetDisplayLinearUnits(KxOaUnit::eMetres, KxOaUnit::eDecimal));
    KxUString expected;
    // Without a scene the partition's unit is not consulted: the stored 2500 shows as 2500 metres,
    // not 2.5.
    KxOaUnit::FormatLength(2500, KxOaUnit::eMetres, &expected, true, 1);
    EXPECT_EQ(TagOf(child), u"Element Width: " + Text(expected));
    KxOaBase::Release(model);
}

TEST_F(SmartTagsTest, TheDefaultDefinitionsShowTheObjectsNameAndClass) {
    Load();
    // The names are made from the library's well-known numbers so that the expected text uses its
    // own wording. Each is handed to the holder, which releases it in TearDown.
    KxUName* category = KxUName::CreateWellKnown(3, nullptr);
    KxUName* nameProperty = KxUName::CreateWellKnown(0, nullptr);
    KxUName* classProperty = KxUName::CreateWellKnown(1, nullptr);
    for (KxUName* name : {category, nameProperty, classProperty}) m_names.Hold(name);
    KxUString className;
    m_group->GetClassUserName(&className);
    const std::u16string prefix = UserText(category) + u" ";
    // The options' own definitions: the node's name and its class; a group without a name shows
    // its class alone.
    ASSERT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 2);
    KxUString doorClass;
    m_door->GetClassUserName(&doorClass);
    EXPECT_EQ(TagOf(m_door), prefix + UserText(nameProperty) + u": Door\r\n" + prefix +
                                 UserText(classProperty) + u": " + Text(doorClass));
    // The group has no name, and its parent is the partition, where the walk stops, so no name is
    // taken from above and only the class line is left.
    EXPECT_EQ(TagOf(m_group), prefix + UserText(classProperty) + u": " + Text(className));
}

}  // namespace smart_tags_test
