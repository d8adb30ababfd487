/*
 * Exercises the hyperlink category sets and smart-tag definitions through KxOpGlobalProps and the
 * global option tree. The fixture starts the libraries, owns a scene partition and the names the
 * tests make, and opens a document on that scene when a test asks for one. Links added to the
 * scene reach the options along two paths: a refresh of the user-defined categories when they are
 * counted, and the find cache when choices are listed. Code that touches the sets directly holds
 * the options lock. Names returned by the getters are counted and have to be released.
 */
#include "kernel/hyperlink_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/comment_plugin.h"
#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_registry.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/url_attribute.h"
#include "selection/find_cache.h"
#include "viewer/culling_hierarchy.h"

namespace hyperlink_options_test {

namespace {

// A document whose scene root is a partition the test builds.
class SceneDocument : public KxOpKernel {
public:
    // The partition is borrowed, so the document must be destroyed before the fixture releases its
    // scene.
    explicit SceneDocument(KxOaPartition* scene) : KxOpKernel(nullptr), m_scene(scene) {}
    KxOaPartition* GetScene() override { return m_scene; }

private:
    KxOaPartition* m_scene;
};

class ReviewPlugin : public KxOpCommentPlugin {
public:
    // With none set, the plug-in declares that it has no category, and registering it should add
    // nothing.
    ReviewPlugin(const char* name, bool none) : KxOpCommentPlugin(name), m_none(none) {}
    bool HasNoCategory() override { return m_none; }
    void GetCategoryText(KxUString* out) override { out->Assign(u"Review notes"); }

private:
    bool m_none;
};

// Null becomes a visible marker, so a failed comparison prints it and a missing name differs from
// an empty one.
std::string Internal(const KxUName* name) {
    return name && name->GetInternalName() ? name->GetInternalName() : "<null>";
}

// Turns the names into strings, releases the count each carries and empties the list. The same
// vector can then serve the next GetEnumChoices call, which would otherwise append to the old
// entries.
std::vector<std::string> Texts(KxUPtrVector<KxUName>* names) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < names->GetLength(); ++i) {
        texts.push_back(Internal(names->GetAt(i)));
        KxUName::Release(names->GetAt(i));
    }
    names->EraseRange(0, names->GetLength());
    return texts;
}

class HyperlinkOptionsTest : public global_props_testing::GlobalPropsTest {
protected:
    // The scene libraries and the state watcher are started before Initialise builds the global
    // properties, and the scene is made last, once its class is ready. The fixture holds one count
    // on the scene.
    void SetUp() override {
        GlobalPropsTest::SetUp();
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOcTraversable::Init();
        KxOpStateWatcher::Init();
        Initialise();
        m_scene = new KxOaPartition(2);
        m_scene->AddRef();
    }
    void TearDown() override {
        // The document goes first because it points at the scene without counting it. Names and
        // scene follow while their libraries still run, and the libraries end in the reverse order
        // of their start.
        m_document.reset();
        for (KxUName* name : m_names) KxUName::Release(name);
        KxOaBase::Release(m_scene);
        GlobalPropsTest::TearDown();
        KxOpStateWatcher::Term();
        KxOcTraversable::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // Each call makes a new object with an internal name and no user name, so a lookup that
    // succeeds has matched by equality and not by pointer. The fixture keeps the count until
    // TearDown, which lets tests pass the result inline.
    KxUName* Name(const char* internal) {
        KxUName* name = new KxUName(nullptr, internal);
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    // A node under the scene with one hyperlink of the category.
    void AddLink(const char* category) {
        auto* node = new KxOaNode();
        auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
        links->AddEntry(u"Link", u"https://example.org/", Name(category));
        node->AddAttribute(links);
        m_scene->AddChild(node);
        // As the kernel does on a scene change: new links, and the find cache starts again.
        m_scene->ClearInstanceLinks(true);
        // Links are rebuilt from the scene root, as the new node is not among the old ones.
        m_scene->BuildInstanceLinks(nullptr, m_scene, false);
        // Without this, an open document would go on listing choices from before the new link.
        if (m_document) KxOpFindCacheElement::DeleteCache(m_document.get());
    }
    // The categories and the smart tags hold the document separately, so both are attached.
    void OpenDocument() {
        m_document = std::make_unique<SceneDocument>(m_scene);
        KxOpGlobalProps::AttachCategoriesDocument(m_document.get());
        KxOpGlobalProps::AttachSmartTagDocument(m_document.get());
    }
    // Gives null if the global tree has no such set or holds another type there.
    static KxOpHyperlinkCategoriesSet* UserDefined() {
        return dynamic_cast<KxOpHyperlinkCategoriesSet*>(
            KxUOptionSet::FindGlobalSubSet("interface.hyperlinks.user_defined"));
    }
    // The user-defined categories, counted through the set (which refreshes first).
    static int32_t UserCount() {
        // The lock covers both the lookup and the count, because counting can insert categories.
        KxUOptionGlobalLock lock;
        return UserDefined()->GetCount();
    }

    KxOaPartition* m_scene = nullptr;
    std::unique_ptr<SceneDocument> m_document;
    std::vector<KxUName*> m_names;
};

}  // namespace

// With no find cache to ask, each list holds just the value stored in the definition. Definition 1
// is used because its property differs from the one a new definition gets.
TEST_F(HyperlinkOptionsTest, WithoutADocumentTheChoicesAreTheCurrentValues) {
    KxOpPropertyOptionSet* definition = KxOpGlobalProps::GetSmartTagDefinition(1);
    ASSERT_NE(definition, nullptr);
    KxUPtrVector<KxUName> choices;
    EXPECT_EQ(definition->GetEnumChoices(0, &choices), 1);
    EXPECT_EQ(Texts(&choices), std::vector<std::string>{"KxOaNode"});
    EXPECT_EQ(definition->GetEnumChoices(1, &choices), 1);
    EXPECT_EQ(Texts(&choices), std::vector<std::string>{"KxOaSceneBaseClassUserName"});
    // The definition has options 0 and 1, so index 2 has no choices.
    EXPECT_EQ(definition->GetEnumChoices(2, &choices), 0);
    // Two definitions exist at the start, which makes 2 the first index outside.
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinition(2), nullptr);
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinitionFlags(0), 0u);
}

TEST_F(HyperlinkOptionsTest, CategoriesTakeTheirIconTypeFromTheirName) {
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("KxOaURLCategoryHyperlink")), 1);
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("KxOaURLCategoryTag")), 0);
    EXPECT_TRUE(KxOpGlobalProps::IsCategoryVisible(Name("KxOaURLCategoryTag")));
    // This name gets icon type 0, as the built-in tag category does, while "pipes" gets 1.
    ASSERT_TRUE(KxOpGlobalProps::AddUserCategory(Name("x_tag_y")));
    ASSERT_TRUE(KxOpGlobalProps::AddUserCategory(Name("pipes")));
    ASSERT_TRUE(KxOpGlobalProps::AddUserCategory(Name("pipes")));  // found: nothing added
    // Three calls leave two elements because the second "pipes" is found before anything is added.
    EXPECT_EQ(UserCount(), 2);
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("x_tag_y")), 0);
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("pipes")), 1);
    // An unknown category reads as icon type 1 but as not visible, so the icon type alone does not
    // show that a category exists.
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("unknown")), 1);
    EXPECT_FALSE(KxOpGlobalProps::IsCategoryVisible(Name("unknown")));
    EXPECT_FALSE(KxOpGlobalProps::HasCategory(Name("unknown")));
    EXPECT_EQ(KxOpGlobalProps::GetDefaultIconType(nullptr), 1);
    EXPECT_EQ(KxOpGlobalProps::GetDefaultIconType(Name("")), 1);
    ASSERT_TRUE(KxOpGlobalProps::SetCategoryVisible(Name("pipes"), false));
    EXPECT_FALSE(KxOpGlobalProps::IsCategoryVisible(Name("pipes")));
    ASSERT_TRUE(KxOpGlobalProps::SetCategoryIconType(Name("pipes"), 0));
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(Name("pipes")), 0);
    // The setter refuses an unknown name rather than creating the category.
    EXPECT_FALSE(KxOpGlobalProps::SetCategoryVisible(Name("unknown"), true));

    // A new array element is an empty, visible category with icon type 1.
    KxUOptionGlobalLock lock;
    KxOpHyperlinkCategoriesSet* set = UserDefined();
    // The array holds two elements, so index 2 appends.
    ASSERT_TRUE(set->DuplicateArrayElement(2));
    ASSERT_EQ(set->GetCount(), 3);
    auto* added = dynamic_cast<KxUExOptionSet*>(set->GetSubSet(2));
    ASSERT_NE(added, nullptr);
    KxUName* name = added->GetName("category");
    EXPECT_EQ(Internal(name), "");
    KxUName::Release(name);
    EXPECT_TRUE(added->GetBool("visible"));
    KxUName* icon = added->GetName("icon_type");
    EXPECT_EQ(Internal(icon), "KxOpHyperlinksIconType:1");
    KxUName::Release(icon);
    // With three elements now, 3 would be the last valid index and 5 is refused.
    EXPECT_FALSE(set->DuplicateArrayElement(5));
}

// Writes the options to the registry, ends the global properties, starts them again from what was
// stored, and checks that both arrays return with elements of their own types.
TEST_F(HyperlinkOptionsTest, StoredCategoriesAndDefinitionsComeBackThroughNewElements) {
    {
        KxUOptionGlobalLock lock;
        KxOpHyperlinkCategoriesSet* user = UserDefined();
        EXPECT_EQ(user->GetFlags(), 0x72u);
        EXPECT_TRUE(user->IsArray());
        // The level plays no part in the answer, so even a negative one gives true.
        EXPECT_TRUE(user->HasOptionsAtLevel(-5));
        EXPECT_FALSE(user->HasSubSetsAtLevel(1));
        auto* standard = dynamic_cast<KxOpHyperlinkCategoriesSet*>(
            KxUOptionSet::FindGlobalSubSet("interface.hyperlinks.standard"));
        ASSERT_NE(standard, nullptr);
        EXPECT_EQ(standard->GetFlags(), 0x61u);
    }
    ASSERT_TRUE(KxOpGlobalProps::AddUserCategory(Name("pipes")));
    ASSERT_TRUE(KxOpGlobalProps::SetCategoryVisible(Name("pipes"), false));
    // An entry lists the category first and the property second.
    const KxOpSmartTagEntry entries[] = {{Name("Element"), Name("Tag")}};
    ASSERT_TRUE(KxOpGlobalProps::ReplaceSmartTagDefinitions(entries, 1, nullptr));
    {
        KxUOptionGlobalLock lock;
        ASSERT_TRUE(
            KxUOptionSet::GetGlobalSet()->WriteRegistry("GlobalOptions", kKxUOptionRegistryDefaultMarkers));
    }
    // The registry section is named after the element's position, so the first user category is
    // under 0.
    EXPECT_NE(KeySection("user_defined\\0").find("pipes"), std::string::npos)
        << KeySection("user_defined\\0");
    KxOpGlobalProps::Terminate();
    // Shows that the old tree is gone, so what is found later can only come from the registry.
    EXPECT_FALSE(KxOpGlobalProps::HasCategory(Name("pipes")));

    KxUOption::Init();
    // The stored options are installed before Initialise, which then has to keep them while it
    // adds the built-in sets.
    KxUOptionSet::SetGlobalLoaded(
        KxUExOptionSet::ReadRegistry("GlobalOptions", kKxUOptionRegistrySkipDefaults));
    Initialise();
    EXPECT_EQ(UserCount(), 1);
    EXPECT_TRUE(KxOpGlobalProps::HasCategory(Name("pipes")));
    EXPECT_FALSE(KxOpGlobalProps::IsCategoryVisible(Name("pipes")));
    EXPECT_TRUE(KxOpGlobalProps::IsCategoryVisible(Name("KxOaURLCategoryTag")));
    // The definitions come back as property sets, through the array's own new elements.
    ASSERT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 1);
    ASSERT_NE(KxOpGlobalProps::GetSmartTagDefinition(0), nullptr);
    KxUName* property = KxOpGlobalProps::GetSmartTagProperty(0);
    EXPECT_EQ(Internal(property), "Tag");
    KxUName::Release(property);
    // Pairs with the KxUOption::Init call above.
    KxUOption::Term();
}

TEST_F(HyperlinkOptionsTest, CommentPluginsAddStandardCategories) {
    ReviewPlugin review("review_notes", false);
    ReviewPlugin silent("silent", true);
    ASSERT_TRUE(KxOpGlobalProps::AddStandardCategory(&review));
    // A plug-in without a category counts as success; the lookup of "silent" at the end shows that
    // nothing was added.
    ASSERT_TRUE(KxOpGlobalProps::AddStandardCategory(&silent));
    KxUName* name = new KxUName(u"Review notes", "review_notes");
    name->AddRef();
    ASSERT_TRUE(KxOpGlobalProps::HasCategory(name));
    EXPECT_EQ(KxOpGlobalProps::GetCategoryIconType(name), 1);
    EXPECT_FALSE(KxOpGlobalProps::HidesIconsWithoutComment(name));
    // The dotted path ends in the plug-in's internal name, so setting it works only if the
    // category was published in the global tree.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool(
        "interface.hyperlinks.standard.review_notes.hide_icons_without_comment", true));
    EXPECT_TRUE(KxOpGlobalProps::HidesIconsWithoutComment(name));
    KxUName::Release(name);
    // The fallback text is empty, so reading "Review notes" proves that the text was registered.
    EXPECT_EQ(std::u16string(KxUResource::LookUp("dazuro:review_notes", u"")), u"Review notes");
    KxUOptionGlobalLock lock;
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("interface.hyperlinks.standard.silent"), nullptr);
    // The published category is in the default tree too.
    EXPECT_NE(KxUOptionSet::FindGlobalDefaultSubSet("interface.hyperlinks.standard.review_notes"), nullptr);
}

// Follows the refresh over time: it runs at the first count, is then skipped until reset, and
// finds nothing new once the document is gone.
TEST_F(HyperlinkOptionsTest, ARefreshAddsTheDocumentsCategoriesOnceUntilReset) {
    AddLink("Doors");
    AddLink("Doors");
    AddLink("KxOaURLCategoryTag");
    OpenDocument();
    // Three links give one new category: "Doors" appears twice, and the tag category is already in
    // the standard set.
    EXPECT_EQ(UserCount(), 1);
    EXPECT_TRUE(KxOpGlobalProps::HasCategory(Name("Doors")));
    AddLink("Windows");
    // The new link is not seen yet, because the refresh has already run for this document.
    EXPECT_EQ(UserCount(), 1);
    KxOpGlobalProps::ResetCategoriesRefresh();
    EXPECT_EQ(UserCount(), 2);
    EXPECT_TRUE(KxOpGlobalProps::HasCategory(Name("Windows")));

    // The document goes without being detached: the sets read it as gone.
    m_document.reset();
    AddLink("Roofs");
    KxOpGlobalProps::ResetCategoriesRefresh();
    // The count stays at two: "Roofs" is in the scene, but no document is left to read it from.
    EXPECT_EQ(UserCount(), 2);
    KxOpPropertyOptionSet* definition = KxOpGlobalProps::GetSmartTagDefinition(0);
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->GetDocument(), nullptr);
    KxUPtrVector<KxUName> choices;
    // Back to the single current value, as without any document.
    EXPECT_EQ(definition->GetEnumChoices(0, &choices), 1);
    // Called for its clean-up: it releases the listed name.
    Texts(&choices);
}

TEST_F(HyperlinkOptionsTest, SmartTagChoicesComeFromTheFindCache) {
    AddLink("Doors");
    OpenDocument();
    KxOpPropertyOptionSet* definition = KxOpGlobalProps::GetSmartTagDefinition(0);
    ASSERT_NE(definition, nullptr);
    KxUPtrVector<KxUName> choices;
    definition->GetEnumChoices(0, &choices);
    // The current category, KxOaNode, is in the cache already, so it is not appended a second
    // time.
    EXPECT_EQ(Texts(&choices), (std::vector<std::string>{"KxOaNode", "KxOaExURLAttribute"}));
    definition->GetEnumChoices(1, &choices);
    // The item category's properties sorted by user name, then the current property.
    EXPECT_EQ(Texts(&choices),
              (std::vector<std::string>{"KxOaNodeIcon", "KxOaSceneBaseClassName",
                                        "KxOaSceneBaseClassUserName", "KxOaSceneBaseUserName"}));

    // A new category brings its first property along.
    KxUOptionGlobalLock lock;
    KxUData links;
    links.SetName(Name("KxOaExURLAttribute"));
    // The value goes in through the general setter, yet the definition's own SetValue still runs
    // and picks the first property in sorted order, KxOaURLAttributeCategory.
    ASSERT_TRUE(KxUExOptionSet::SetValueAt(definition, definition->FindOption("category"), links, nullptr));
    KxUName* property = KxOpGlobalProps::GetSmartTagProperty(0);
    EXPECT_EQ(Internal(property), "KxOaURLAttributeCategory");
    KxUName::Release(property);
    definition->GetEnumChoices(1, &choices);
    EXPECT_EQ(Texts(&choices), (std::vector<std::string>{"KxOaURLAttributeCategory", "KxOaURLAttributeName",
                                                         "KxOaURLAttributeURL"}));
    // A new definition inserted in the array carries the document.
    KxUOptionSet* definitions = KxUOptionSet::FindGlobalSubSet("interface.smart_tags.definitions");
    // Index 2 equals the count of the two initial definitions, so the new one is appended.
    ASSERT_TRUE(definitions->DuplicateArrayElement(2));
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 3);
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinition(2)->GetDocument(), m_document.get());
}

TEST_F(HyperlinkOptionsTest, ReplacingTheDefinitionsStopsAtTheFirstEntryWithoutAName) {
    KxUString error;
    // Null entries are fine with a count of 0, and the call simply empties the array.
    EXPECT_TRUE(KxOpGlobalProps::ReplaceSmartTagDefinitions(nullptr, 0, &error));
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 0);
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagCategory(0), nullptr);

    // Entry 0 is complete, entry 1 lacks its property and entry 2 is complete again. One
    // definition remains, since the loop stops at entry 1 and does not reach entry 2.
    const KxOpSmartTagEntry entries[] = {
        {Name("Element"), Name("Tag")}, {Name("Element"), nullptr}, {Name("Item"), Name("Name")}};
    EXPECT_FALSE(KxOpGlobalProps::ReplaceSmartTagDefinitions(entries, 3, &error));
    EXPECT_EQ(std::u16string(error.GetData()),
              u"VuvazOvudi Error (collection index:1): 'Property' required !");
    ASSERT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 1);
    KxUName* category = KxOpGlobalProps::GetSmartTagCategory(0);
    KxUName* property = KxOpGlobalProps::GetSmartTagProperty(0);
    EXPECT_EQ(Internal(category), "Element");
    EXPECT_EQ(Internal(property), "Tag");
    KxUName::Release(category);
    KxUName::Release(property);

    const KxOpSmartTagEntry noAttribute[] = {{nullptr, Name("Tag")}};
    EXPECT_FALSE(KxOpGlobalProps::ReplaceSmartTagDefinitions(noAttribute, 1, &error));
    EXPECT_EQ(std::u16string(error.GetData()),
              u"VuvazOvudi Error (collection index:0): 'Attribute' required");
    // The old definitions are removed before the entries are checked, so a failure at entry 0
    // leaves the array empty and does not bring "Element" back.
    EXPECT_EQ(KxOpGlobalProps::GetSmartTagDefinitionCount(), 0);
}

}  // namespace hyperlink_options_test
