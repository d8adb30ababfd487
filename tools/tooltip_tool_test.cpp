// The tooltip tool over a document of two models drawn by an OSMesa tool viewer: the first model
// holds a red cube at the origin that fills the middle of the view.
#include "tools/tooltip_tool.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/native/zor_testing.h"
#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_tool_viewer.h"
#include "kernel/scene_record.h"
#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/option_groups.h"
#include "scene/property_attribute.h"
#include "testing/held_names.h"
#include "testing/osmesa_viewer.h"

namespace tooltip_tool_test {

namespace {

// Drives the tooltip tool through real picks on a drawn view and compares the text it returns.
// SetUp starts the components, builds kernel, tool, scene and viewer in that order, paints a frame
// and turns smart tags on. The fixture's tests then set definitions with Define and ask at a
// pixel, mostly 100, 100, the middle of the 200 by 200 view. HookedKernel logs the items the tool
// asks about and can answer in place of the smart tags.
constexpr int kSize = 200;

std::u16string Text(const KxUString& text) {
    // A string without data gives a null pointer, which std::u16string must not be built from.
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

// A tool document whose host answers tooltips itself once it has a text.
class HookedKernel : public KxOpTestToolKernel {
public:
    using KxOpTestToolKernel::KxOpTestToolKernel;
    int32_t GetTooltipText(void* item, KxUString* out) override {
        // Logged before the choice below, so tests can tell whether the host was asked even when
        // it gives no text.
        items.push_back(item);
        if (!hookText) return KxOpTestToolKernel::GetTooltipText(item, out);
        out->Assign(hookText);
        // Not zero, so the tool keeps the hook text and adds no smart tags.
        return 1;
    }
    const char16_t* hookText = nullptr;
    std::vector<void*> items;
};

using Viewer = KxTestOSMesaHost<KxOpKernelToolViewer>;

// The scene: a container of two models; the first model's root carries the "Name" property, its
// cube the "Material" property, both in property groups of the kind "Element".
class TooltipTool : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOaPropertyAttribute::Initialise();
        KxOaData::Initialise();
        KxOpKernelTool::Init();
        KxOpTooltipTool::Init();
        m_element = m_names.Make(u"Element", "Element");
        m_nameProperty = m_names.Make(u"Name", "Name");
        m_material = m_names.Make(u"Material", "Material");
        m_missing = m_names.Make(u"Missing", "Missing");
        kernel = std::make_unique<HookedKernel>(nullptr);
        tool = std::make_unique<KxOpTooltipTool>(kernel.get());
        Load();
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->SetScene(kernel->GetRootPartition());
        viewer->LookUnlit({0, 0, 10.5}, 0.1);
        viewer->renderTraversal.frameBudget = 1000;
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        ASSERT_TRUE(KxOpGlobalProps::SetSmartTagsEnabled(true));
    }
    void TearDown() override {
        // The viewer was built on the kernel, and the tool's destructor removes it from the
        // kernel's handler vector, so both go before the kernel. Names and components follow once
        // the scene no longer needs them.
        viewer.reset();
        tool.reset();
        kernel.reset();
        m_names.Release();
        KxOpTooltipTool::Term();
        KxOpKernelTool::Term();
        KxOaData::Terminate();
        KxOaPropertyAttribute::Terminate();
        GlobalPropsTest::TearDown();
    }

    KxOaExPropertyAttribute* Group(const char* property, const char16_t* value) {
        auto* group = new KxOaExPropertyAttribute(u"Group");
        group->SetClassUserName(m_element);
        group->Properties().AddWString(std::string(property) == "Name" ? m_nameProperty : m_material, value);
        return group;
    }
    void Load() {
        auto* container = new KxOaPartition(2);
        auto* first = new KxOaPartition(2);
        first->AddAttribute(Group("Name", u"Plant A"));
        KxOaExGroup* red = zor_testing::ColouredBox(u"Red", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {1, 0, 0});
        // Material sits on the box's first child, while Name sits on the model root two levels up.
        // A search from the cube must climb past the red group to find both.
        m_cube = red->Children()[0];
        m_cube->AddAttribute(Group("Material", u"Steel"));
        first->AddChild(red);
        auto* second = new KxOaPartition(2);
        second->AddChild(zor_testing::ColouredBox(u"Blue", {0.5, -1, -10.5}, {2.5, 1, -8.5}, {0, 0, 1}));
        container->AddChild(first);
        container->AddChild(second);
        for (KxOaPartition* partition : {first, second}) {
            auto* model = new KxOpModel;
            model->SetPartition(partition);
            kernel->GetSceneSet()->models.PushBack(model);
        }
        m_first = first;
        kernel->SetCurrentPartition(container);
        kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
    }
    void Define(std::initializer_list<std::pair<KxUName*, KxUName*>> definitions) {
        std::vector<KxOpSmartTagEntry> entries;
        for (const auto& [category, property] : definitions) entries.push_back({category, property});
        ASSERT_TRUE(
            KxOpGlobalProps::ReplaceSmartTagDefinitions(entries.data(), int32_t(entries.size()), nullptr));
    }
    void* Tooltip(int x, int y, KxUString* out) { return tool->GetTooltip(viewer.get(), x, y, out); }

    zor_testing::Components m_components;
    KxTestHeldNames m_names;
    KxUName* m_element = nullptr;
    KxUName* m_nameProperty = nullptr;
    KxUName* m_material = nullptr;
    KxUName* m_missing = nullptr;
    KxOaNode* m_cube = nullptr;
    KxOaNode* m_first = nullptr;
    // Held by pointer so that SetUp can create them after the components have started and TearDown
    // can free them before the components stop.
    std::unique_ptr<HookedKernel> kernel;
    std::unique_ptr<KxOpTooltipTool> tool;
    std::unique_ptr<Viewer> viewer;
};

}  // namespace

TEST_F(TooltipTool, ThePickedObjectsSmartTagsComeFromItOrItsAncestors) {
    Define({{m_element, m_nameProperty}, {m_element, m_material}});
    KxUString text;
    void* item = Tooltip(100, 100, &text);
    ASSERT_NE(item, nullptr);
    // The same aperture, flags and nearest value as GetTooltip passes; a change to its constants
    // has to be made here too.
    EXPECT_EQ(item, viewer->PickAtPixel(100, 100, 1.0, false, nullptr, 0, 16));
    auto* shape = dynamic_cast<KxOaCoreShape*>(static_cast<KxOcShape*>(item));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->link->node, m_cube) << "the cube's item";
    // The lines follow the order of the definitions: Name first, found on the model root, then
    // Material from the cube itself.
    EXPECT_EQ(Text(text), u"Element Name: Plant A\r\nElement Material: Steel");
    EXPECT_EQ(kernel->items, (std::vector<void*>{item})) << "the host was asked with the item";

    // Resolved to the model root, the search starts there.
    ASSERT_TRUE(KxOaWriteEnum("interface.selection.resolution", "GUI_PickResolution", 0));
    ASSERT_EQ(KxOpGlobalProps::GetPickResolution(), 0);
    // The item returned is still the cube's shape; resolution changes only where the text is
    // looked up. Material lies below the model root, so its line is gone.
    EXPECT_EQ(Tooltip(100, 100, &text), item);
    EXPECT_EQ(Text(text), u"Element Name: Plant A");
    ASSERT_TRUE(KxOpGlobalProps::SetPickResolution(3));

    // A first definition that nothing holds adds no separator.
    Define({{m_element, m_missing}, {m_element, m_material}});
    EXPECT_EQ(Tooltip(100, 100, &text), item);
    EXPECT_EQ(Text(text), u"Element Material: Steel");

    // A miss gives none, and an empty text.
    EXPECT_EQ(Tooltip(2, 2, &text), nullptr);
    EXPECT_EQ(Text(text), u"");
}

TEST_F(TooltipTool, AHostTextTakesThePlaceOfTheSmartTags) {
    // This definition matches the cube's model, so a smart-tag line would appear if the host's
    // answer did not stop the search.
    Define({{m_element, m_nameProperty}});
    kernel->hookText = u"hook";
    KxUString text;
    EXPECT_NE(Tooltip(100, 100, &text), nullptr);
    EXPECT_EQ(Text(text), u"hook");
}

TEST_F(TooltipTool, WithSmartTagsOffNothingIsPickedOrWritten) {
    Define({{m_element, m_nameProperty}});
    KxOpTooltipTool::SetEnabled(false);
    EXPECT_FALSE(KxOpGlobalProps::GetSmartTagsEnabled());
    KxUString text;
    text.Assign(u"stale");
    EXPECT_EQ(Tooltip(100, 100, &text), nullptr);
    EXPECT_EQ(Text(text), u"stale");
    // No item was logged: the tool returned before it asked the host.
    EXPECT_TRUE(kernel->items.empty());
    KxOpTooltipTool::SetEnabled(true);
    EXPECT_TRUE(KxOpGlobalProps::GetSmartTagsEnabled());
}

// The tool is in the document's first input vector while it lives, and the view's tooltip
// request reaches it there.
TEST_F(TooltipTool, TheToolAnswersFromTheFirstInputVector) {
    Define({{m_element, m_material}});
    KxOpInputHandlerVector* first = kernel->GetFirstHandlers();
    ASSERT_GE(first->IndexOf(tool.get()), 0);
    KxUString text;
    KxOpInputHandler* answered = nullptr;
    EXPECT_NE(first->FindTooltip(viewer.get(), viewer->GetViewMode(), 100, 100, &text, &answered), nullptr);
    EXPECT_EQ(answered, tool.get());
    EXPECT_EQ(Text(text), u"Element Material: Steel");
    // The destructor takes the tool out of the vector; a length of 0 shows it was the only handler
    // there.
    tool.reset();
    EXPECT_EQ(first->GetLength(), 0);
}

// A plain TEST, since the fixture's SetUp has already called Init and the count would not be 1.
TEST(KxOpTooltipToolComponent, StartsTheInputHandlerAndTheGlobalProperties) {
    KxTestRuntimeScope runtime;
    KxOpTooltipTool::Init();
    EXPECT_EQ(KxOpTooltipTool::IsInitialised(), 1);
    EXPECT_TRUE(KxUComponent::Find("KxOpInputHandler"));
    // Only a running state is asked for here, not a count; after Term exactly 0 is asked, which
    // shows that every start was matched.
    EXPECT_GT(KxOpGlobalProps::IsInitialised(), 0);
    KxOpTooltipTool::Term();
    EXPECT_EQ(KxOpTooltipTool::IsInitialised(), 0);
    EXPECT_EQ(KxOpGlobalProps::IsInitialised(), 0);
}

}  // namespace tooltip_tool_test
