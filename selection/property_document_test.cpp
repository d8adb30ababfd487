/*
 * Exercises the property node against a real kernel that opens small documents written to a
 * temporary directory. WriteModel produces a partition in feet with a placement, a property group
 * and a layer, and the tests switch the opened document to metres so that converted values can be
 * told from stored ones. The fixture brings up the runtime, the kernel and the profile watcher in
 * that order and takes them down in reverse. Besides conversion, the tests cover lookup by name,
 * the announcements caused by the profile and by node overrides, and a tracked node losing its
 * occurrence when its model is deleted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/kernel_module.h"
#include "kernel/node_overrides_element.h"
#include "kernel/scene_record.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/partition_link_handle.h"
#include "scene/path.h"
#include "scene/property_attribute.h"
#include "scene/transform_attribute.h"
#include "scene/unit.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "testing/temp_dir.h"

namespace property_document_test {

namespace {

using zor_plugin_testing::Wide;

// Turns an absent wide string into empty text, so a comparison with a std::u16string never builds
// one from null.
std::u16string Text(const KxUData& value) {
    return value.GetWString() ? value.GetWString() : u"";
}

// Counts the document's property-change announcements with what they named.
class ChangeListener : public KxOpStateWatcher {
public:
    explicit ChangeListener(KxOpKernel* kernel) : KxOpStateWatcher(kernel, 0), m_kernel(kernel) {
        AddObjectWatch(kernel->GetUserPropertyEvent());
    }
    void Notify(uint32_t, int32_t) override {}
    // The change is read from the kernel's event during the notification, and the category name is
    // copied into a string of its own. Both vectors grow by one per call, so entry i of each
    // describes the same change.
    void NotifyObject(void*, int32_t) override {
        const KxOpUserPropertyChange& change = m_kernel->GetUserPropertyEvent()->change;
        kinds.push_back(change.kind);
        categories.emplace_back(change.categoryName ? change.categoryName : u"");
    }
    std::vector<int32_t> kinds;
    std::vector<std::u16string> categories;

private:
    KxOpKernel* m_kernel;
};

class KxOpPropertyDocumentTest : public ::testing::Test {
protected:
    // m_plugins is built from the directory's path, so m_dir has to stay declared before it. The
    // kernel is created last, once the runtime, the names and the profile watcher are up.
    KxOpPropertyDocumentTest() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpProfileStateWatcher::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KxOpPropertyDocumentTest() override {
        // The kernel is destroyed by hand, because as a member it would otherwise outlive the body
        // of this destructor and with it the Term calls below, which undo the constructor's Init
        // calls in reverse.
        kernel.reset();
        KxOpProfileStateWatcher::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // A model in feet: the partition "Plant" placed 10 ft along x with a property group of a
    // 2 ft width and a count of 5, its GUID from its store; the model group is a layer.
    std::string WriteModel(const std::string& name) {
        zor_testing::Model model;
        model.units = KxOaUnit::eFeet;
        model.nodes = 4;
        const std::string path = m_dir.File(name);
        auto fill = [](KxOpSceneZav& scene) {
            KxOaPartition* partition = scene.GetPartition();
            partition->SetUserName(u"Plant");
            partition->SetStoreIndex(1);
            auto* placement = new KxOaExTrans;
            // The 10 is in the model's own unit, feet; at 0.3048 m to the foot the tests expect it
            // back as 3.048.
            placement->SetTranslation({10, 0, 0});
            partition->AddAttribute(placement);
            auto* group = new KxOaExPropertyAttribute(u"Sizes");
            group->SetClassUserName(KxUName::ConstructInternalFirst("KxTestSizes", u"Sizes"));
            group->Properties().AddLinear(KxUName::ConstructInternalFirst("KxTestWidth", u"Width"), 2.0);
            group->Properties().AddInt32(KxUName::ConstructInternalFirst("KxTestCount", u"Count"), 5);
            partition->AddAttribute(group);
            // Collapse code 2 is the kind the property node looks for when it climbs from an item
            // to its layer. The cast relies on the partition's first child being a group.
            static_cast<KxOaGroup*>(partition->GetChild(0))->SetCollapseCode(2);
        };
        // EXPECT rather than ASSERT, since a fatal assertion can't return from a function that
        // yields a string. A failed write therefore shows up again in the caller's Open.
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, fill));
        return path;
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(KxOpPropertyDocumentTest, TheItemCategoryOfAPartitionRootInFeetShowsMetres) {
    ASSERT_LT(kernel->Open(Wide(WriteModel("feet.zor")).c_str(), nullptr), 64u);
    // Only the document's unit changes; the partition still says feet. That difference is what
    // makes the node convert, and it is set before the node is made because the node keeps the
    // units it has asked for.
    kernel->GetSceneSet()->units = KxOaUnit::eMetres;
    KxOaInstanceLink* root = kernel->GetPartitionRootPath(0);
    ASSERT_NE(root, nullptr);
    auto* partition = static_cast<KxOaPartition*>(root->node);
    ASSERT_EQ(partition->GetLinearUnit(), uint32_t(KxOaUnit::eFeet));
    const KxUGuid* guid = partition->GetGuid();
    ASSERT_NE(guid, nullptr);

    KxOpPropertyNode node(kernel.get(), root, 0);
    EXPECT_EQ(node.GetDisplayMask(), 8);
    KxOaPropertyVector list;
    node.GetItemProperties(&list, true);
    KxUString guidText, feet, classText;
    guidText.Format(u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(guid->Data1),
                    unsigned(guid->Data2), unsigned(guid->Data3), unsigned(guid->Data4[0]),
                    unsigned(guid->Data4[1]), unsigned(guid->Data4[2]), unsigned(guid->Data4[3]),
                    unsigned(guid->Data4[4]), unsigned(guid->Data4[5]), unsigned(guid->Data4[6]),
                    unsigned(guid->Data4[7]));
    ASSERT_TRUE(KxOaUnit::GetLinearUnitName(KxOaUnit::eFeet, &feet));
    partition->GetClassUserName(&classText);
    ASSERT_GT(partition->GetSourceFilename().GetLength(), 0);
    // The expected order is the order of the node's item table, followed by the placement. An
    // empty text means that only the internal name is compared in the loop; the icon and the
    // translation are checked separately below. The layer, type name and creator are absent, and
    // so are rotation and scale, since the placement only moves.
    const std::vector<std::pair<const char*, std::u16string>> expected = {
        {"KxOaSceneBaseUserName", partition->UserName().GetData()},
        {"KxOaSceneBaseClassUserName", classText.GetData()},
        {"KxOaNodeGuid", guidText.GetData()},
        {"KxOaNodeIcon", u""},
        {"KxOaPartitionSourceFilename", partition->GetSourceFilename().GetData()},
        {"KxOaUnit", feet.GetData()},
        {"KxOaTransformTranslation0", u""},
        {"KxOaTransformTranslation1", u""},
        {"KxOaTransformTranslation2", u""},
    };
    ASSERT_EQ(list.GetLength(), int32_t(expected.size()));
    for (int32_t i = 0; i < list.GetLength(); ++i) {
        SCOPED_TRACE(expected[size_t(i)].first);
        EXPECT_STREQ(list.GetAt(i)->GetInternalName(), expected[size_t(i)].first);
        if (!expected[size_t(i)].second.empty()) {
            EXPECT_EQ(Text(list.GetAt(i)->Value()), expected[size_t(i)].second);
        }
    }
    EXPECT_STREQ(list.GetAt(3)->Value().GetName()->GetInternalName(), "KxOaNodeIcon:1");
    EXPECT_EQ(list.GetAt(6)->Value().GetType(), KxUData::eLinear);
    // 10 ft times 0.3048 is 3.048 m. The zero y and z are listed too, because a translation is
    // shown with all three parts as soon as one of them is not zero.
    EXPECT_NEAR(list.GetReal(6), 3.048, 1e-12);
    EXPECT_EQ(list.GetReal(7), 0.0);

    // The attribute's linear value in metres, its integer as it was.
    const int32_t sizes = node.FindCategoryByInternalName("KxTestSizes", false);
    ASSERT_GT(sizes, 0);
    KxOaPropertyVector scratch;
    const KxOaPropertyVector* values = node.GetCategoryPropertyList(sizes, &scratch);
    // A converted list has to be the scratch one: 2 ft becomes 0.6096 there, while the attribute
    // keeps its 2.0, as the last check of this test shows.
    ASSERT_EQ(values, &scratch) << "converted values are a copy";
    EXPECT_NEAR(values->GetReal(0), 0.6096, 1e-12);
    EXPECT_EQ(values->GetInt32(1), 5);

    // Type name and creator only while internals are shown.
    KxOaProperty property;
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemClassName, &property));
    // Mask 14 contains the internals bit and mask 8 does not, so the same node on the same item
    // now yields the type name. The internal flag of the next node has the same effect without a
    // mask being passed.
    node.SetItem(root, 14);
    EXPECT_TRUE(node.GetItemProperty(KxOpPropertyNode::eItemClassName, &property));
    KxOpPropertyNode internal(kernel.get(), root, 1);
    EXPECT_TRUE(internal.GetItemProperty(KxOpPropertyNode::eItemClassName, &property));

    // A node below the layer group shows the layer's name; the root shows none.
    KxOaInstanceLink* inside = KxOaLinkFindFirstLeaf(root);
    ASSERT_NE(inside, nullptr);
    node.SetItem(inside, 8);
    ASSERT_TRUE(node.GetItemProperty(KxOpPropertyNode::eItemLayer, &property));
    EXPECT_EQ(Text(property.Value()), u"Model");
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemUnit, &property)) << "no partition root";
    node.SetItem(root, 8);
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemLayer, &property));

    // An unknown unit code converts nothing and names no unit.
    partition->SetLinearUnit(77);
    // Setting the same item again makes the node forget the units it had remembered; without it
    // the next list would still be converted from feet.
    node.SetItem(root, 8);
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemUnit, &property));
    // With code 77 outside the known range no conversion takes place, so the stored 2.0 comes back
    // and the result is the attribute's own list instead of the scratch one.
    values = node.GetCategoryPropertyList(sizes, &scratch);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->GetReal(0), 2.0);
    partition->SetLinearUnit(KxOaUnit::eFeet);
}

TEST_F(KxOpPropertyDocumentTest, ItemPropertiesAreFoundByEitherName) {
    ASSERT_LT(kernel->Open(Wide(WriteModel("byname.zor")).c_str(), nullptr), 64u);
    kernel->GetSceneSet()->units = KxOaUnit::eMetres;
    KxOaInstanceLink* root = kernel->GetPartitionRootPath(0);
    ASSERT_NE(root, nullptr);
    KxOpPropertyNode node(kernel.get(), root, 0);
    // Names made by hand, outside any name table, so the lookups below can't succeed by pointer
    // and must compare the texts. The reference taken here is given back at the end of the test.
    auto held = [](const char16_t* user, const char* internal) {
        auto* name = new KxUName(user, internal);
        name->AddRef();
        return name;
    };
    KxUName* unit = held(u"Another text", "KxOaUnit");
    KxUName* moved = held(u"", "KxOaTransformTranslation0");
    KxUName* unknown = held(u"Nothing", "KxTestNoSuchProperty");
    KxOaProperty property;
    ASSERT_TRUE(node.GetItemPropertyByName(unit, true, false, &property));
    EXPECT_STREQ(property.GetInternalName(), "KxOaUnit");
    // With both comparisons on, both names must agree: the internal name is still KxOaUnit, but
    // the user text differs.
    EXPECT_FALSE(node.GetItemPropertyByName(unit, true, true, &property)) << "the user names differ";
    // The placement of a partition root is found too, in the document's units.
    ASSERT_TRUE(node.GetItemPropertyByName(moved, true, false, &property));
    EXPECT_NEAR(property.Value().GetDouble(), 3.048, 1e-12);
    EXPECT_FALSE(node.GetItemPropertyByName(unknown, true, false, &property));
    EXPECT_FALSE(node.GetItemPropertyByName(nullptr, true, true, &property));
    // Below the root there is no placement to find.
    node.SetItem(KxOaLinkFindFirstLeaf(root), 8);
    EXPECT_FALSE(node.GetItemPropertyByName(moved, true, false, &property));
    for (KxUName* name : {unit, moved, unknown}) KxUName::Release(name);
}

TEST_F(KxOpPropertyDocumentTest, TheProfileAndNodeOverridesAnnounceOneChangeEach) {
    ASSERT_LT(kernel->Open(Wide(WriteModel("profile.zor")).c_str(), nullptr), 64u);
    // Both watchers exist before the option is applied, as the change is announced while
    // ApplyOptions runs.
    KxOpProfileStateWatcher watcher(kernel.get());
    ChangeListener listener(kernel.get());
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.developer.show_properties", true));
    kernel->ApplyOptions();
    EXPECT_EQ(listener.kinds, (std::vector<int32_t>{3}));
    EXPECT_EQ(listener.categories, (std::vector<std::u16string>{u""}));
    kernel->ApplyOptions();
    EXPECT_EQ(listener.kinds.size(), 1u) << "options changed, the mask did not";
    EXPECT_EQ(KxOpProfileProps::GetProfileMask(), 14);
    // The constructor takes its mask from the profile, so a node made after the switch starts with
    // 14 where the first test saw 8.
    KxOpPropertyNode node(kernel.get(), kernel->GetPartitionRootPath(0), 0);
    EXPECT_EQ(node.GetDisplayMask(), 14);

    {
        // The helper lives in its own block, and the count is read after its end, so whatever it
        // announces on destruction is counted as well.
        KxOpNodeOverridesHelper helper(kernel.get());
        ASSERT_TRUE(helper.SetHidden(KxOaLinkFindFirstLeaf(kernel->GetPartitionRootPath(0)), true));
    }
    ASSERT_EQ(listener.kinds.size(), 2u);
    EXPECT_EQ(listener.kinds[1], 3);
    EXPECT_EQ(listener.categories[1], u"KxOaNode");
    // The option is set globally and not on this kernel, so it is switched off again before the
    // test ends.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.developer.show_properties", false));
}

TEST_F(KxOpPropertyDocumentTest, ATrackingNodeLetsGoOfAModelRemovedFromTheDocument) {
    ASSERT_LT(kernel->Open(Wide(WriteModel("first.zor")).c_str(), nullptr), 64u);
    ASSERT_EQ(kernel->AppendFile(Wide(WriteModel("second.zor")).c_str(), nullptr), 1);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    KxOaInstanceLink* second = kernel->GetPartitionRootPath(1);
    ASSERT_NE(second, nullptr);
    KxOaInstanceLink* inside = KxOaLinkFindFirstLeaf(second);
    ASSERT_NE(inside, nullptr);
    KxOaLinkHandle handle(inside);
    // The factory hands over ownership and turns tracking on. As a local the node also goes before
    // the fixture destroys the kernel, whose name table it may be using.
    std::unique_ptr<KxOpPropertyNode> node(KxOpPropertyNode::CreatePropertyNode(kernel.get(), &handle));
    ASSERT_GT(node->GetCategoryCount(), 0);

    KxUPtrVector<KxOaPath> paths;
    KxOaPath path;
    KxOaLinkGetNodePath(second, &path, nullptr);
    paths.PushBack(&path);
    ASSERT_TRUE(kernel->DeleteModelPaths(paths));
    // Deleting the model frees the links the node pointed into. The node heard of it through its
    // observers and cleared itself, so it reports no item, no categories and no properties instead
    // of following a freed link.
    EXPECT_EQ(node->GetItem(), nullptr);
    EXPECT_EQ(node->GetCategoryCount(), 0);
    KxOaProperty property;
    EXPECT_FALSE(node->GetItemProperty(KxOpPropertyNode::eItemClassUserName, &property));
}

}  // namespace

}  // namespace property_document_test
