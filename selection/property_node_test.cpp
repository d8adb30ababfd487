/*
 * Exercises a property node against a small link tree, checking how it lists categories and their
 * properties, names, finds and selects them, writes them as JSON and sums them into a checksum.
 * The fixture starts the libraries in order, hangs one property group on a1 and undoes everything
 * in reverse; tests add further attributes or register plug-ins before pointing a node at a link.
 * Category 0 is the item itself, the node's attributes follow in slot order, and categories
 * contributed by plug-ins come last. Plug-ins registered after a node is built are not covered, so
 * registration comes first in each test that uses them.
 */
#include "selection/property_node.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/plugin_registry.h"
#include "kernel/state.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/nat64_attribute.h"
#include "scene/partition.h"
#include "scene/partition_link_handle.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "selection/geometry_property_plugin.h"
#include "selection/property_plugin.h"
#include "selection/selection.h"
#include "selection/selection_testing.h"
#include "storage/checksum.h"
#include "testing/held_names.h"

namespace property_node_test {

namespace {

using selection_testing::LinkTree;

// 14 is 8 + 4 + 2, so the developer mask contains the user mask's bit and two more. Geometry
// properties and hidden groups appear under 14 and are gone under 8.
constexpr int32_t kDeveloperMask = 14;
constexpr int32_t kUserMask = 8;

std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    // An empty result may have null data, and building a std::string from null is undefined, so
    // null becomes an empty string.
    return out.GetData() ? out.GetData() : "";
}

std::u16string UserNameOf(KxOpPropertyNode& node, int32_t index) {
    KxUString text;
    // The out string is filled by the node; a category that leaves it without data reads as an
    // empty string here too.
    node.GetCategoryUserName(index, &text);
    return text.GetData() ? text.GetData() : u"";
}

// A kind-4 plug-in for attributes of one type name: it answers `answer` to them and names their
// category "Renamed" (text "Text of <type>").
class AttributePlugin : public KxOpPropertyPlugin {
public:
    AttributePlugin(uint32_t bits, const char* typeName, int32_t answer)
        : KxOpPropertyPlugin(bits, "TestAttributePlugin", 1), m_typeName(typeName), m_answer(answer) {}
    int32_t AcceptsAttribute(KxOaAttribute* attribute, KxOaInstanceLink*, KxOpState*) override {
        // The match is on the text of the type name, so attributes of every other type are refused
        // and keep their usual category.
        return KxUStrEqual(attribute->GetTypeName(), m_typeName.c_str()) ? m_answer : eRefused;
    }
    void GetCategoryUserName(KxUString* out, KxOaAttribute*, KxOaInstanceLink*, KxOpState*) override {
        out->Assign(u"Renamed");
    }
    void GetAttributeText(KxUString* out, KxOaAttribute*, KxOaInstanceLink*, KxOpState*, int32_t*) override {
        out->Assign(u"Text of it");
    }

private:
    // A copy, so the plug-in does not depend on how long the caller's pointer stays valid.
    std::string m_typeName;
    int32_t m_answer;
};

// A kind-11 plug-in of one category name whose one property is "Extra" 1; it applies everywhere.
class CategoryPlugin : public KxOpPropertyPlugin2 {
public:
    CategoryPlugin(uint32_t bits, const char* category)
        : KxOpPropertyPlugin2(bits, "TestCategoryPlugin", 2), m_category(category) {}
    void GetCategoryInternalName(KxUString8* out) override {
        // Counts calls across registration and node building together, which lets a test prove
        // that the name is cached after the first fetch.
        ++nameFetches;
        out->Assign(m_category.c_str());
    }
    void GetCategoryUserName(KxUString* out) override { out->Assign(u"Registered category"); }
    bool AppliesToImpl(KxOaInstanceLink*, KxOpState*, int32_t) override { return true; }
    void GetPropertiesImpl(KxOaPropertyVector* out, int32_t, KxOaAttribute*, KxOaInstanceLink*,
                           KxOpState* state) override {
        // The name comes from the state's name table rather than from this plug-in, so the plug-in
        // has no name of its own to release.
        out->AddInt32(state->GetNameTable()->Intern(u"Extra", "Extra"), 1);
    }
    int32_t nameFetches = 0;

private:
    std::string m_category;
};

// A kind-15 plug-in of two categories "MultiA" and "MultiB"; it claims "MultiB" with `claim`.
class MultiPlugin : public KxOpMultiPropertyPlugin {
public:
    explicit MultiPlugin(int32_t claim) : KxOpMultiPropertyPlugin(0, "TestMultiPlugin", 3), m_claim(claim) {}
    ~MultiPlugin() override {
        // Drops the one reference that Held took on each name.
        for (KxUName* name : m_names) KxUName::Release(name);
    }
    int32_t ClaimsCategory(const char* internal, const char16_t*, KxOpState*, int32_t) override {
        // "MultiA" is never claimed, so a claim of eClaimsAlone on "MultiB" can be seen to push
        // "MultiA" out.
        return KxUStrEqual(internal, "MultiB") ? m_claim : eNotInvolved;
    }
    int32_t FindCategory(const char* internal, const char16_t*, KxOaInstanceLink*, KxOpState*,
                         int32_t) override {
        // The index returned is the j later passed to GetCategoryName and GetProperties, so it
        // must follow the order of m_names; -1 means the name is not one of this plug-in's.
        return KxUStrEqual(internal, "MultiA") ? 0 : KxUStrEqual(internal, "MultiB") ? 1 : -1;
    }
    int32_t GetCategoryCount(KxOaInstanceLink*, KxOpState*, int32_t) override { return 2; }
    KxUName* GetCategoryName(int32_t j, KxOaInstanceLink*, KxOpState*) override { return m_names[j]; }
    const KxOaPropertyVector* GetProperties(KxOaPropertyVector* out, int32_t, int32_t j, KxOaInstanceLink*,
                                            KxOpState*) override {
        // Writes into the caller's vector and returns that same vector, so the result lives as
        // long as the caller's scratch does. The single property is named after its category, and
        // j must be 0 or 1.
        out->AddLinear(m_names[j], 1.0);
        return out;
    }

private:
    // Makes a name with one reference that belongs to the plug-in; the destructor gives it back.
    static KxUName* Held(const char16_t* user, const char* internal) {
        auto* name = new KxUName(user, internal);
        name->AddRef();
        return name;
    }
    int32_t m_claim;
    // Slot 0 is "MultiA" and slot 1 is "MultiB"; FindCategory hard-codes the same order.
    KxUName* m_names[2] = {Held(u"Multi A", "MultiA"), Held(u"Multi B", "MultiB")};
};

// Shared ground for the tests: started libraries, a state, a link tree, and a1 carrying one group
// "Element" with Width 0.6096 and Count 4. On a1 that group is attribute slot 0 and therefore
// category 1.
class KxOpPropertyNodeTest : public ::testing::Test {
protected:
    KxOpPropertyNodeTest() {
        // The start order matters because the destructor ends these in exactly the opposite order.
        // The state, the tree and the names are made after all of them and go before any of them
        // ends.
        KxUOption::Init();
        KxOaArchive::Initialise();
        KxOpPluginRegistry::Init();
        KxOpSelection::Init();
        KxOaGroup::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOaExGeometry::Initialise();
        state = std::make_unique<KxOpState>();
        tree = std::make_unique<LinkTree>();
        element = names.Make(u"Element", "Element");
        width = names.Make(u"Width", "Width");
        count = names.Make(u"Count", "Count");
        group = new KxOaExPropertyAttribute(u"Door group");
        group->SetClassUserName(element);
        group->Properties().AddLinear(width, 0.6096);
        group->Properties().AddInt32(count, 4);
        // The fixture takes no reference of its own on the group; it keeps the pointer just to
        // reach the group while the tree stands.
        tree->a1->node->AddAttribute(group);
    }
    ~KxOpPropertyNodeTest() override {
        // Shapes go before the link they were added to, the link before the geometry and the tree
        // it refers to, and the names last, since attributes on the tree still use them.
        for (KxOaCoreShape* shape : shapes) delete shape;
        geometryLink.reset();
        // The pointer stays null in tests that never call GeometryOccurrence.
        if (geometry) KxOaBase::Release(geometry);
        tree.reset();
        state.reset();
        names.Release();
        KxOaExGeometry::Terminate();
        KxOaPropertyAttribute::Terminate();
        KxOaGroup::Terminate();
        KxOpSelection::Term();
        KxOpPluginRegistry::Term();
        KxOaArchive::Terminate();
        KxUOption::Term();
    }

    // A geometry occurrence below b with a triangle fragment of 12 and a line fragment of 3.
    KxOaInstanceLink* GeometryOccurrence() {
        geometry = new KxOaExGeometry;
        // The reference taken here is the one the fixture's destructor releases.
        geometry->AddRef();
        geometryLink = std::make_unique<KxOaGeometryLink>(geometry, tree->b);
        // The new link is hung below b by hand, since no partition builds links in this tree.
        tree->b->firstChild = geometryLink.get();
        const struct {
            uint32_t kinds;
            uint32_t primitives;
        } fragments[] = {{0x1, 12}, {0x2, 3}};
        // Two fragments with 12 and 3 primitives, so totals over the occurrence are 2 fragments
        // and 15 primitives. Kind bit 0x1 shows up as triangles and 0x2 as lines.
        for (const auto& fragment : fragments) {
            auto* shape = new KxOaCoreShape;
            shape->SetKindBits(fragment.kinds);
            shape->primitiveCount = fragment.primitives;
            KxOaCoreShape::AddToLink(geometryLink.get(), shape, false);
            // Remembered because the fixture deletes the shapes itself; index 0 is the triangle
            // fragment and index 1 the line fragment.
            shapes.push_back(shape);
        }
        return geometryLink.get();
    }

    std::unique_ptr<KxOpState> state;
    std::unique_ptr<LinkTree> tree;
    KxTestHeldNames names;
    KxUName* element;
    KxUName* width;
    KxUName* count;
    KxOaExPropertyAttribute* group;
    KxOaExGeometry* geometry = nullptr;
    std::unique_ptr<KxOaGeometryLink> geometryLink;
    std::vector<KxOaCoreShape*> shapes;
};

TEST_F(KxOpPropertyNodeTest, TheGeometryPluginShowsCountsAndKindsOnlyWithInternals) {
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 1);
    auto* plugin = dynamic_cast<KxOpGeometryPropertyPlugin*>(KxOpPluginRegistry::GetPlugin(0));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetKind(), 11);
    EXPECT_EQ(plugin->GetCapabilities(), 0x100001au);
    EXPECT_EQ(plugin->GetVersion(), 1);
    KxOaInstanceLink* link = GeometryOccurrence();

    KxOpPropertyNode node(state.get(), link, 0);
    node.SetItem(link, kDeveloperMask);
    // Category 0 is the item and category 1 the geometry plug-in's; the geometry carries no
    // attribute to come between them.
    ASSERT_EQ(node.GetCategoryCount(), 2);
    EXPECT_STREQ(node.GetCategoryInternalName(1), "KxOpGeometryProperty");
    KxOaPropertyVector scratch;
    const KxOaPropertyVector* list = node.GetCategoryPropertyList(1, &scratch);
    ASSERT_NE(list, nullptr);
    // The order is part of what is tested. 15 is 12 + 3 primitives over both fragments, and solid
    // is 0 because the triangles are not yet marked closed.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"KxOpGeometryPropertyPrimitives", 15},  {"KxOpGeometryPropertyFragments", 2},
        {"KxOpGeometryPropertyHasTriangles", 1}, {"KxOpGeometryPropertyHasLines", 1},
        {"KxOpGeometryPropertyHasPoints", 0},    {"KxOpGeometryPropertyHasSnapPoints", 0},
        {"KxOpGeometryPropertyHasText", 0},      {"KxOpGeometryPropertySolid", 0}};
    ASSERT_EQ(list->GetLength(), int32_t(expected.size()));
    for (int32_t i = 0; i < list->GetLength(); ++i) {
        SCOPED_TRACE(expected[size_t(i)].first);
        EXPECT_STREQ(list->GetAt(i)->GetInternalName(), expected[size_t(i)].first);
        const KxUData& value = list->GetAt(i)->Value();
        // The first two entries are integer counts and the other six are booleans, so the type and
        // the accessor both switch at index 2.
        EXPECT_EQ(value.GetType(), i < 2 ? KxUData::eInt32 : KxUData::eBool);
        EXPECT_EQ(i < 2 ? list->GetInt32(i) : int32_t(list->GetBool(i)), expected[size_t(i)].second);
    }

    // Closed triangles make the node solid.
    geometry->SetFirstLink(link);
    shapes[0]->SetShapeFlag(KxOaCoreShape::kClosed, true);
    node.SetItem(link, kDeveloperMask);
    list = node.GetCategoryPropertyList(1, &scratch);
    ASSERT_NE(list, nullptr);
    // Index 7 is "KxOpGeometryPropertySolid", the last entry of the expected list.
    EXPECT_TRUE(list->GetBool(7));
    geometry->SetFirstLink(nullptr);

    // Without the internals bit, and on a node that is no geometry, the category is absent.
    node.SetItem(link, kUserMask);
    EXPECT_EQ(node.GetCategoryCount(), 1);
    node.SetItem(tree->b, kDeveloperMask);
    EXPECT_EQ(node.GetCategoryCount(), 1);
}

TEST_F(KxOpPropertyNodeTest, PluginsExtendRenameAndAddCategories) {
    // The plug-in's category name equals the class name of the fixture's group, so it attaches to
    // that existing category instead of adding one.
    auto* extending =
        new CategoryPlugin(KxOpPropertyPlugin2::eOwnCategory | KxOpPropertyPlugin2::eExtendsToo |
                               KxOpPropertyPlugin2::eRegistersUserName,
                           "Element");
    KxOpPluginRegistry::RegisterPlugin(extending);
    // Registration with 0x1 entered the category's user text in the resources.
    EXPECT_EQ(std::u16string(KxUResource::LookUp("Element", u"")), u"Registered category");
    auto* multi = new MultiPlugin(KxOpMultiPropertyPlugin::eContributes);
    KxOpPluginRegistry::RegisterPlugin(multi);

    KxOpPropertyNode node(state.get(), tree->a1, 1);
    // Item, the attribute, no category of the extending plug-in, two multi categories.
    ASSERT_EQ(node.GetCategoryCount(), 4);
    EXPECT_EQ(extending->nameFetches, 1) << "the internal name is fetched once";
    KxOaPropertyVector scratch;
    const KxOaPropertyVector* list = node.GetCategoryPropertyList(1, &scratch);
    // With an extending plug-in the list is built in the scratch vector. It holds just "Extra",
    // not Width and Count; without a plug-in the node returns the attribute's own vector.
    ASSERT_EQ(list, &scratch);
    ASSERT_EQ(list->GetLength(), 1);
    EXPECT_STREQ(list->GetAt(0)->GetInternalName(), "Extra");
    EXPECT_EQ(group->Properties().GetLength(), 2) << "the attribute's own list is left as it was";
    EXPECT_EQ(group->Properties().FindByInternalName("Extra"), nullptr);
    // The multi categories come after the item at 0 and the attribute at 1, in the plug-in's own
    // order.
    EXPECT_EQ(UserNameOf(node, 2), u"Multi A");
    EXPECT_EQ(UserNameOf(node, 3), u"Multi B");
    EXPECT_EQ(node.GetCategoryPropertyList(3, &scratch)->GetLength(), 1);
    EXPECT_EQ(node.FindCategoryByInternalName("MultiB", false), 3);
    std::unique_ptr<KxOpPropertyCategorySelector> selector(node.MakeSelectorByInternalName("MultiB"));
    // The plug-in answered eContributes for "MultiB", so the selector leaves "MultiA" in place and
    // "MultiB" stays at index 3.
    EXPECT_EQ(selector->exclusive, 0);
    EXPECT_EQ(node.FindCategoryBySelector(selector.get(), false), 3);
    // Out of range: nothing.
    for (int32_t index : {-1, 4}) {
        EXPECT_EQ(node.GetCategoryName(index), nullptr);
        EXPECT_EQ(node.GetCategoryPropertyList(index, &scratch), nullptr);
        KxUString display;
        node.GetCategoryDisplayName(index, &display);
        EXPECT_EQ(display.GetLength(), 0);
    }
}

TEST_F(KxOpPropertyNodeTest, AMultiPluginThatClaimsACategoryAloneMakesTheSelectorExclusive) {
    KxOpPluginRegistry::RegisterPlugin(new MultiPlugin(KxOpMultiPropertyPlugin::eClaimsAlone));
    KxOpPropertyNode node(state.get(), tree->a1, 1);
    std::unique_ptr<KxOpPropertyCategorySelector> selector(node.MakeSelectorByInternalName("MultiB"));
    EXPECT_EQ(selector->exclusive, 1);
    ASSERT_EQ(selector->multiPlugins.GetLength(), 1);
    // N = 1, P = 0: the claimed category becomes the only multi category, at N + P + 1.
    EXPECT_EQ(node.FindCategoryBySelector(selector.get(), false), 2);
    EXPECT_EQ(node.GetCategoryCount(), 3);
    EXPECT_STREQ(node.GetCategoryInternalName(2), "MultiB");
}

TEST_F(KxOpPropertyNodeTest, AttributePluginsNameCategoriesAndSupplyText) {
    const char* type = group->GetTypeName();
    struct Case {
        uint32_t bits;
        int32_t answer;
        const char16_t* userName;
        const char* firstProperty;
        int32_t properties;
    };
    // Both plug-ins give the same answer, so the capability bits alone decide. With
    // eNamesCategories the user name changes and the two own properties stay; with
    // eSuppliesAttributes the name stays "Element" and a single text property takes the list's
    // place.
    const Case cases[] = {
        {KxOpPropertyPlugin::eNamesCategories, KxOpPropertyPlugin::eSuppliesText, u"Renamed", "Width", 2},
        {KxOpPropertyPlugin::eSuppliesAttributes, KxOpPropertyPlugin::eSuppliesText, u"Element",
         "KxOaTextAttributeText", 1},
    };
    for (const Case& c : cases) {
        // Restarting the registry empties it, so the plug-in of the earlier case cannot affect
        // this one. The node is declared inside the loop and is gone before the next restart.
        KxOpPluginRegistry::Term();
        KxOpPluginRegistry::Init();
        KxOpPluginRegistry::RegisterPlugin(new AttributePlugin(c.bits, type, c.answer));
        KxOpPropertyNode node(state.get(), tree->a1, 1);
        EXPECT_EQ(UserNameOf(node, 1), c.userName);
        // The internal name stays the attribute's type name in both cases, even when the user name
        // is replaced.
        EXPECT_STREQ(node.GetCategoryInternalName(1), type);
        KxOaPropertyVector scratch;
        const KxOaPropertyVector* list = node.GetCategoryPropertyList(1, &scratch);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetLength(), c.properties);
        EXPECT_STREQ(list->GetAt(0)->GetInternalName(), c.firstProperty);
        if (c.properties == 1) {
            EXPECT_EQ(std::u16string(list->GetWString(0)), u"Text of it");
        }
    }
}

TEST_F(KxOpPropertyNodeTest, ANodeDestroyedWithAnAcquisitionOutstandingReleasesIt) {
    auto* multi = new MultiPlugin(KxOpMultiPropertyPlugin::eContributes);
    KxOpPluginRegistry::RegisterPlugin(multi);
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    {
        KxOpPropertyNode node(state.get(), tree->a1, 0);
        // The test's multi plug-in and the built-in geometry one.
        ASSERT_EQ(node.GetPluginCount(), 2);
        // Acquisitions are counted: two taken and one given back leave a reference count of 1,
        // which the node still owes when the block ends.
        node.AcquirePlugins();
        node.AcquirePlugins();
        node.ReleasePlugins();
        EXPECT_EQ(multi->GetRefCount(), 1);
    }
    // The node's destructor must have returned the outstanding acquisition on every registered
    // plug-in, not just on the multi plug-in checked above.
    for (int32_t i = 0; i < KxOpPluginRegistry::GetPluginCount(); ++i)
        EXPECT_EQ(KxOpPluginRegistry::GetPlugin(i)->GetRefCount(), 0) << i;
}

TEST_F(KxOpPropertyNodeTest, JsonIsCompactAndShowsHiddenCategoriesOnlyWithInternals) {
    auto* hidden = new KxOaExPropertyAttribute(u"Secret group");
    hidden->SetClassUserName(names.Make(u"Secret", "Secret"));
    hidden->Properties().AddWString(names.Make(u"Key", "Key"), u"k");
    // This bit hides the group: it is missing under mask 8 and present under mask 14.
    hidden->SetClassBit(true);
    tree->a1->node->AddAttribute(hidden);
    tree->a1->node->SetUserName(u"Door");

    KxOpPropertyNode node(state.get(), tree->a1, 0);
    node.SetItem(tree->a1, kUserMask);
    KxUString json;
    node.ToJson(&json);
    KxUString classText;
    // Taken from the node instead of being written out, so the expected text follows whatever
    // class the tree's node has.
    tree->a1->node->GetClassUserName(&classText);
    const std::string item = "{\"KxOaNode\":[{\"KxOaSceneBaseClassUserName\":[\"" +
                             Narrow(classText.GetData()) +
                             "\",4]},{\"KxOaNodeIcon\":[\"KxOaNodeIcon:0\",8]}]}";
    // Each category is an object with one key, holding an array of one-key objects whose value is
    // the display text and a number. Width 0.6096 is shown rounded with its unit, as "0.610 m".
    const std::string element = "{\"Element\":[{\"Width\":[\"0.610 m\",6]},{\"Count\":[\"4\",2]}]}";
    // Compared as a whole string, so any added space or line break, or the hidden group appearing,
    // fails the test.
    EXPECT_EQ(Narrow(json.GetData()), "[" + item + "," + element + "]");

    node.SetItem(tree->a1, kDeveloperMask);
    node.ToJson(&json);
    // Parsed this time, so the check can go straight to the hidden group without spelling out what
    // the wider mask adds to the item. The group was added second, so it is category 2.
    const nlohmann::json parsed = nlohmann::json::parse(Narrow(json.GetData()));
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(parsed[2]["Secret"][0]["Key"][0], "k");
}

TEST_F(KxOpPropertyNodeTest, HostileNamesGiveValidJsonAndChecksumAsUtf16) {
    // Holds a quote, a backslash, a control character, a line break and a character outside the
    // BMP, which takes two UTF-16 units.
    const std::u16string hostile = u"q\"b\\c\x01\n\U0001F600";
    // Spelled out unit by unit because a string literal cannot name a surrogate as a character;
    // 0xD800 has no partner after it.
    const char16_t lone[] = {u'x', char16_t(0xD800), u'y', 0};
    auto* odd = new KxOaExPropertyAttribute(u"Odd");
    odd->SetClassUserName(names.Make(hostile.c_str(), "Odd"));
    odd->Properties().AddWString(names.Make(lone, "Lone"), hostile.c_str());
    // A property whose name has neither user text nor internal name; it must still be written,
    // which is why two properties are expected below.
    odd->Properties().AddInt32(names.Make(nullptr, nullptr), 1);
    tree->b->node->AddAttribute(odd);

    KxOpPropertyNode node(state.get(), tree->b, 1);
    KxUString json;
    node.ToJson(&json);
    const nlohmann::json parsed = nlohmann::json::parse(Narrow(json.GetData()));
    ASSERT_EQ(parsed.size(), 2u);
    const nlohmann::json& category = parsed[1];
    ASSERT_TRUE(category.contains(Narrow(hostile.c_str())));
    const nlohmann::json& properties = category[Narrow(hostile.c_str())];
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_TRUE(properties[0].contains("x\xEF\xBF\xBDy")) << "an unpaired surrogate becomes U+FFFD";
    // The value's line break comes out as a space, while the same break in the category's key is
    // kept as it was.
    EXPECT_EQ(properties[0]["x\xEF\xBF\xBDy"][0], Narrow(u"q\"b\\c\x01 \U0001F600"));

    // Checksums follow the UTF-16 units: a different non-BMP unit or value changes them.
    auto checksum = [&](KxOaInstanceLink* link) {
        KxOpPropertyNode other(state.get(), link, 1);
        KxUChecksum sum;
        other.AddToChecksum(&sum);
        return sum.GetValue();
    };
    auto* twin = new KxOaExPropertyAttribute(u"Odd");
    twin->SetClassUserName(odd->GetClassName());
    twin->Properties().AddWString(odd->Properties().GetAt(0)->GetName(), hostile.c_str());
    twin->Properties().AddInt32(odd->Properties().GetAt(1)->GetName(), 1);
    tree->a2->node->AddAttribute(twin);
    // The twin holds the same names and values on another link, so equal sums show that the link's
    // identity is not part of the checksum.
    EXPECT_EQ(checksum(tree->a2), checksum(tree->b));
    twin->Properties().GetAt(1)->Value().SetInt32(2);
    EXPECT_NE(checksum(tree->a2), checksum(tree->b));
    // Put back to 1 so that the next difference can come from the class name alone.
    twin->Properties().GetAt(1)->Value().SetInt32(1);
    // U+1F601 shares its first UTF-16 unit, 0xD83D, with U+1F600 and differs in the second, 0xDE01
    // against 0xDE00. The internal name is still "Odd", so the user text must count.
    twin->SetClassUserName(names.Make(u"q\"b\\c\x01\n\U0001F601", "Odd"));
    EXPECT_NE(checksum(tree->a2), checksum(tree->b));
}

TEST_F(KxOpPropertyNodeTest, ItemPropertiesFollowTheInternalsAndTheLayer) {
    auto* layer = new KxOaGroup;
    layer->SetUserName(u"Level 2");
    layer->SetCollapseCode(2);
    layer->AddRef();
    // The layer is put in by swapping the node of link a, and a1 then reports it as its layer. The
    // old node is restored at the end so that the tree is torn down with the node it was built
    // with.
    KxOaNode* old = tree->a->node;
    tree->a->node = layer;
    KxOpPropertyNode node(state.get(), tree->a1, 0);
    KxOaProperty property;
    ASSERT_TRUE(node.GetItemProperty(KxOpPropertyNode::eItemLayer, &property));
    EXPECT_EQ(std::u16string(property.Value().GetWString()), u"Level 2");
    // No SetItem has run yet, so this is the mask the node was constructed with; the class name
    // needs the wider one set next.
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemClassName, &property)) << "mask 8";
    node.SetItem(tree->a1, kDeveloperMask);
    EXPECT_TRUE(node.GetItemProperty(KxOpPropertyNode::eItemClassName, &property));
    node.SetItem(tree->b, kDeveloperMask);
    // Nothing was swapped in above b, so it has no layer to report, and the call returns false
    // even under the developer mask.
    EXPECT_FALSE(node.GetItemProperty(KxOpPropertyNode::eItemLayer, &property));
    ASSERT_TRUE(node.GetItemProperty(KxOpPropertyNode::eItemIcon, &property));
    EXPECT_EQ(property.Value().GetType(), KxUData::eName);
    EXPECT_STREQ(property.Value().GetName()->GetInternalName(), "KxOaNodeIcon:0");
    tree->a->node = old;
    KxOaBase::Release(layer);
}

TEST_F(KxOpPropertyNodeTest, ATrackingNodeHearsTheContainerThatFreesItsModelsLinks) {
    // A container over a model partition over g over c.
    auto* c = new KxOaExGroup;
    auto* g = new KxOaExGroup;
    g->AddChild(c);
    auto* model = new KxOaPartition(2);
    model->AddChild(g);
    auto* container = new KxOaPartition(KxOaPartition::kContainer);
    container->AddRef();
    container->AddChild(model);
    // The links must be built before c can have a first link to make the handle from.
    container->BuildInstanceLinks(nullptr, container, false);
    KxOaInstanceLink* cLink = c->GetFirstLink();
    ASSERT_NE(cLink, nullptr);
    KxOaLinkHandle handle(cLink);
    std::unique_ptr<KxOpPropertyNode> node(
        KxOpPropertyNode::CreateInternalPropertyNode(state.get(), &handle));
    ASSERT_TRUE(node->IsTracking());
    EXPECT_EQ(node->GetCategoryCount(), 1);

    // The container frees the model's links; the model itself is not told.
    container->InvalidateHierarchy();
    EXPECT_EQ(node->GetItem(), nullptr);
    EXPECT_EQ(node->GetCategoryCount(), 0);
    // Pointed elsewhere and back to no item, it stays registered and goes before the partitions.
    node->SetItem(nullptr, KxOpPropertyNode::eFullDisplayMask);
    // Reset by hand, because at the end of the scope the node would otherwise outlive the
    // container released on the next line.
    node.reset();
    KxOaBase::Release(container);
}

TEST_F(KxOpPropertyNodeTest, AttributeAccessorsAnswerForTheirKindsOnly) {
    // The fixture does not start this attribute class, so the test starts it and ends it itself.
    KxOaNat64Attribute::Initialise();
    auto* id = static_cast<KxOaExNat64Attribute*>(KxOaExNat64Attribute::Create());
    id->SetValue(0x1234);
    tree->a1->node->AddAttribute(id);
    KxOpPropertyNode node(state.get(), tree->a1, 1);
    uint64_t value = 0;
    // Category 1 is the fixture's group and category 2 the new id, so the accessor has to tell the
    // kinds apart.
    EXPECT_FALSE(node.GetNat64Value(1, &value)) << "a property group";
    ASSERT_TRUE(node.GetNat64Value(2, &value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(node.FindIdCategory(), 2);
    // Covers the item, both attributes, one index past the end and a negative one; the accessors
    // must answer with null or false, whether the kind is wrong or the index is.
    for (int32_t index : {0, 1, 2, 3, -1}) {
        EXPECT_EQ(node.GetBinaryAttribute(index), nullptr);
        EXPECT_EQ(node.GetSchemaData(index), nullptr);
        EXPECT_FALSE(node.IsMaterialCategory(index));
        KxUString text;
        EXPECT_FALSE(node.GetNameAttributeText(index, &text));
    }
    // Taken off the node before its class is ended on the next line.
    tree->a1->node->RemoveAttribute(id);
    KxOaNat64Attribute::Terminate();
}

TEST_F(KxOpPropertyNodeTest, ASlotThatCannotBePagedInGivesACategoryWithoutProperties) {
    auto* second = new KxOaExPropertyAttribute(u"Second group");
    second->Properties().AddInt32(count, 9);
    tree->a1->node->AddAttribute(second);
    // Paged out, with no partition above to bring it back.
    tree->a1->node->SetAttributeEntry(1, nullptr);
    KxOpPropertyNode node(state.get(), tree->a1, 0);
    ASSERT_EQ(node.GetCategoryCount(), 3);
    KxOaPropertyVector scratch;
    // The category still counts and its list is an empty vector, not null, so callers can tell it
    // from an index out of range.
    const KxOaPropertyVector* list = node.GetCategoryPropertyList(2, &scratch);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetLength(), 0);
    // Reading the category leaves the slot as a placeholder and puts nothing in it.
    EXPECT_TRUE(tree->a1->node->IsPlaceholderAt(1));
    // Compared by address: without a plug-in the node hands out the attribute's own vector, not a
    // copy.
    EXPECT_EQ(node.GetCategoryPropertyList(1, &scratch), &group->Properties())
        << "its neighbour is untouched";
    KxUString json;
    node.ToJson(&json);
    EXPECT_NE(std::u16string(json.GetData()).find(u"[]"), std::u16string::npos);
    tree->a1->node->RemoveAttributeAt(1);
}

// The values of a list read as the property node benchmark reads them: integers as they are, every
// other value as a real.
double BenchReading(const KxOaPropertyVector& list) {
    double sum = 0;
    for (int32_t i = 0; i < list.GetLength(); ++i) {
        const KxUData& value = list.GetAt(i)->Value();
        sum += value.GetType() == KxUData::eInt32 ? double(list.GetInt32(i)) : value.GetDouble();
    }
    return sum;
}

TEST_F(KxOpPropertyNodeTest, AtTheMaskOfANewNodeItsCategoriesReadTheNodesPropertyListsAndNothingElse) {
    // As the benchmark reads them: the built-in plug-ins registered, the mask of a node made over no
    // item, every category read. The item category and the geometry plug-in's add no value, and every
    // other category is a property list of the node itself, so the reading equals a walk of the lists.
    KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    KxUName* halves = names.Make(u"Half", "Half");
    auto* benchLike = new KxOaExPropertyAttribute(u"Values");
    benchLike->SetClassUserName(element);
    // Even p gives ten integers from 999 to 1017, which sum to 10 * 1008 = 10080. Odd p gives ten
    // halves from 0.5 to 9.5, which sum to 50.
    for (int32_t p = 0; p < 20; ++p) {
        if (p % 2 == 0)
            benchLike->Properties().AddInt32(count, 999 + p);
        else
            benchLike->Properties().AddFloat(halves, 0.5 * p);
    }
    tree->a2->node->AddAttribute(benchLike);
    auto* second = new KxOaExPropertyAttribute(u"Second group");
    second->Properties().AddInt32(count, -7);
    second->Properties().AddFloat(halves, 2.5);
    // An empty group adds nothing to the sum but must still show up as a list of its own.
    tree->b->node->AddAttribute(new KxOaExPropertyAttribute(u"First group"));
    tree->b->node->AddAttribute(second);
    KxOaInstanceLink* leaf = GeometryOccurrence();
    const struct {
        const char* name;
        KxOaInstanceLink* link;
        int32_t lists;
        double sum;
    } cases[] = {
        {"one group of a linear and a count", tree->a1, 1, 0.6096 + 4},
        {"the benchmark's group of integers and halves", tree->a2, 1, 10 * 1008 + 50},
        {"an empty group and a second", tree->b, 2, -7 + 2.5},
        {"a geometry occurrence", leaf, 0, 0},
        {"a node of no attribute", tree->root, 0, 0},
    };
    KxOpPropertyNode node(state.get(), nullptr, 0);
    // Read while the node has no item, then passed back with each link, so every case is read
    // under the default mask.
    const int32_t mask = node.GetDisplayMask();
    // One acquisition spans all the cases; the matching release follows the loop.
    node.AcquirePlugins();
    const int32_t propertyType = KxOaPropertyAttribute::GetClassType();
    KxOaPropertyVector scratch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double walk = 0;
        std::vector<const KxOaPropertyVector*> own;
        KxOaNode* owner = c.link->node;
        for (int32_t a = 0; a < owner->GetAttributeCount(); ++a) {
            KxOaAttribute* attribute = owner->GetAttribute(a);
            // Tests for kind, not for the exact type, so classes derived from the property
            // attribute count as well.
            if (!KxOaTypeIsKindOf(attribute->GetType(), propertyType)) continue;
            own.push_back(&static_cast<KxOaPropertyAttribute*>(attribute)->Properties());
            walk += BenchReading(*own.back());
        }
        EXPECT_EQ(int32_t(own.size()), c.lists);
        EXPECT_EQ(walk, c.sum);

        node.SetItem(c.link, mask);
        const int32_t categories = node.GetCategoryCount();
        double read = 0;
        std::vector<const KxOaPropertyVector*> lists;
        for (int32_t i = 0; i < categories; ++i) {
            const KxOaPropertyVector* list = node.GetCategoryPropertyList(i, &scratch);
            if (!list) continue;
            const double value = BenchReading(*list);
            // The item category has properties, but none that reads as a nonzero number; it is
            // kept out of the lists because it is no vector of the node's.
            if (i == 0)
                EXPECT_EQ(value, 0) << "the item category";
            else
                lists.push_back(list);
            read += value;
        }
        // Compares addresses and order, so a copy, a list built in scratch or an added category
        // would fail even if the sums agreed.
        EXPECT_EQ(lists, own);
        EXPECT_EQ(read, walk);
    }
    node.ReleasePlugins();
    // Slot 1 goes before slot 0, so that the second index still names the slot it is meant to.
    tree->b->node->RemoveAttributeAt(1);
    tree->b->node->RemoveAttributeAt(0);
    tree->a2->node->RemoveAttributeAt(0);
}

}  // namespace

}  // namespace property_node_test
