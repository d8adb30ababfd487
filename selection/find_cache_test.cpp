/*
 * Builds small scenes in memory and checks how the find cache fills its category, property and
 * value levels from them. A test adds nodes to the scene, calls Publish so that the links exist
 * and the document sees the scene, and then scans level by level: the root for categories, a
 * category for its properties, a property for its values. Lower levels are met unscanned, so a
 * test has to update a level before reading its children. The later tests then change the model
 * and hand over a change description, either straight to the cache or through the document and its
 * watcher. Progress reports are counted in the document, which lets a test stop a scan at a chosen
 * link.
 */
#include "selection/find_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/progress.h"
#include "kernel/state_watcher.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/url_attribute.h"
#include "selection/find_cache_watcher.h"
#include "selection/property_scene_testing.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_hierarchy.h"

namespace find_cache_test {

namespace {

// Counts the reports of every progress it makes and refuses the report numbered refuseAt.
class SceneDocument : public KxOpKernel {
public:
    // The counters live in the document rather than here, because a new progress is made on
    // request and the count has to run on across them.
    class CountingProgress : public KxOpProgress {
    public:
        using KxOpProgress::BeginStep;
        explicit CountingProgress(SceneDocument* owner) : m_owner(owner) {}
        // Compares for equality, so with refuseAt 3 the third report is refused and a fourth would
        // be accepted again. The count starts above zero, so the default of -1 refuses nothing.
        bool SetFraction(double, int32_t) override { return ++m_owner->reports != m_owner->refuseAt; }
        void BeginStep(double, const char16_t*) override {}
        void EndStep(int32_t) override {}
        bool IsCancelled() override { return false; }
        void SetText(const char16_t*) override {}
        bool ReportError(int32_t, const char16_t*, int32_t) override { return false; }

    private:
        SceneDocument* m_owner;
    };

    SceneDocument() : KxOpKernel(nullptr) {}
    // Null until Publish has run, which is how a test gets a document without a scene.
    KxOaPartition* GetScene() override { return scene; }
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override {
        return new CountingProgress(this);
    }
    KxOaPartition* scene = nullptr;
    int32_t reports = 0;
    int32_t refuseAt = -1;
};

// A null name and a name without internal text both give a readable marker, since building a
// std::string from a null pointer is undefined.
std::string Internal(const KxUName* name) {
    return name && name->GetInternalName() ? name->GetInternalName() : "<null>";
}

// Reads the sorted list, so comparing the result with a vector checks order and absence of
// duplicates together.
std::vector<std::string> Children(const KxOpFindCacheDict* level) {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < level->GetSortedCount(); ++i)
        texts.push_back(Internal(level->GetSortedChild(i)->GetName()));
    return texts;
}

// The cast holds only for the children of a category level; passing the root would cast property
// levels to the wrong type. The first child in sorted order with that internal text wins, and null
// means none has it.
KxOpFindValueCache* ValueLevel(const KxOpFindCacheDict* category, const char* internal) {
    for (int32_t i = 0; i < category->GetSortedCount(); ++i) {
        if (Internal(category->GetSortedChild(i)->GetName()) == internal)
            return static_cast<KxOpFindValueCache*>(category->GetSortedChild(i));
    }
    return nullptr;
}

// Widens char by char, which is right for ASCII texts only.
std::u16string Wide(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

// Runs the components, one document and one scene for a test. Names made through it stay
// referenced until TearDown, so tests can compare them by pointer.
class KxOpFindCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOpStateWatcher::Init();
        KxOpFindCacheElement::Init();
        m_scene = m_scope.scene;
        m_document = std::make_unique<SceneDocument>();
        m_element = Name(u"Element", "Element");
    }
    void TearDown() override {
        // The document goes first, while the element class is still registered and the names its
        // cache may refer to are still held. The components then end in the reverse order of
        // SetUp.
        m_document.reset();
        for (KxUName* name : m_names) KxUName::Release(name);
        KxOpFindCacheElement::Term();
        KxOpStateWatcher::Term();
    }

    // Makes a new object even for texts used before. Lookups by equal name can therefore be told
    // apart from lookups by identity.
    KxUName* Name(const char16_t* user, const char* internal) {
        KxUName* name = new KxUName(user, internal);
        name->AddRef();
        m_names.push_back(name);
        return name;
    }
    KxUName* Named(const char* internal) { return Name(Wide(internal).c_str(), internal); }
    // The entries differ in their category alone. They are numbered from 0 in the property names,
    // so the second category is read as KxOaURLAttributeCategory1.
    KxOaExURLAttribute* Links(std::initializer_list<KxUName*> categories) {
        auto* links = static_cast<KxOaExURLAttribute*>(KxOaExURLAttribute::Create());
        for (KxUName* category : categories) links->AddEntry(u"Link", u"https://example.org/", category);
        return links;
    }
    // A property group of the kind (its class user name) holding the properties, valued by their
    // position in the list.
    KxOaExPropertyAttribute* Group(KxUName* kind, std::initializer_list<const char*> properties,
                                   int32_t value = 1) {
        auto* group = new KxOaExPropertyAttribute(u"Group");
        // This name is what the group's properties are filed under: groups sharing it end up in
        // one category level, whatever node they sit on.
        group->SetClassUserName(kind);
        // The same value goes to each listed property: {"Tag", "Level"} with the default gives Tag
        // 1 and Level 1.
        for (const char* property : properties) group->Properties().AddInt32(Named(property), value);
        return group;
    }
    static KxOaNode* NodeWith(std::initializer_list<KxOaAttribute*> attributes) {
        auto* node = new KxOaNode();
        for (KxOaAttribute* attribute : attributes) node->AddAttribute(attribute);
        return node;
    }
    // Call it once the tree is finished: scans walk the links built here, and a node added
    // afterwards would have none.
    void Publish() {
        m_scope.BuildLinks();
        m_document->scene = m_scene;
    }
    // Links count in pre-order from the root at 0, so in a flat scene the first node added is 1
    // and the second is 2.
    KxOaInstanceLink* LinkAt(int32_t index) const { return m_scope.LinkAt(index); }
    // Scans the root level only, so the category levels it finds are still to be updated. The
    // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    KxOpFindCache* CompleteRoot() {
        KxOpFindCache* cache = KxOpFindCacheElement::GetCache(m_document.get());
        EXPECT_TRUE(KxOpFindCache::Update(cache, KxOpFindCache::eModeCategories));
        return cache;
    }

    // The "Element" category and its "Tag" values, both scanned completely.
    void CompleteTags(KxOpFindCache* cache, KxOpFindPropertyCache** elements, KxOpFindValueCache** tags) {
        *elements = cache->FindCategory(m_element);
        // A failing ASSERT leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop before using a null level.
        ASSERT_NE(*elements, nullptr);
        ASSERT_EQ((*elements)->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
        *tags = ValueLevel(*elements, "Tag");
        ASSERT_NE(*tags, nullptr);
        ASSERT_EQ((*tags)->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    }

    KxTestPropertyScene m_scope;
    KxOaPartition* m_scene = nullptr;
    std::unique_ptr<SceneDocument> m_document;
    // One reference per entry, released in TearDown.
    std::vector<KxUName*> m_names;
    KxUName* m_element = nullptr;
};

}  // namespace

TEST_F(KxOpFindCacheTest, TheElementHoldsOneCachePerDocument) {
    EXPECT_EQ(KxOpFindCacheElement::GetCache(nullptr), nullptr);
    EXPECT_FALSE(KxOpFindCache::Update(nullptr, KxOpFindCache::eModeCategories));
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(m_document.get());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(KxOpFindCacheElement::GetCache(m_document.get()), cache);
    // Goes through the document's own element table by class index, showing that GetCache stored
    // the element there and did not merely remember it.
    KxOpElement* element = m_document->GetElement(KxOpFindCacheElement::GetClass()->index);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetElementClass(), KxOpFindCacheElement::GetClass());
    // Without a scene the cache is complete and empty.
    EXPECT_TRUE(KxOpFindCache::Update(cache, KxOpFindCache::eModeCategories));
    EXPECT_EQ(cache->GetSortedCount(), 0);
    EXPECT_EQ(cache->GetScanState(), KxOpFindCacheBase::eComplete);
    // Leaves scope before TearDown, so its element also goes while the component is running.
    SceneDocument other;
    EXPECT_NE(KxOpFindCacheElement::GetCache(&other), cache);
}

TEST_F(KxOpFindCacheTest, AScanListsCategoriesAndPropertiesSortedAndLinkCategoriesAsValues) {
    KxUName* doors = Name(u"Doors", "Doors");
    KxUName* windows = Name(u"Windows", "Windows");
    // One group under the scene twice gives two links to the same node, so the scan meets its
    // properties by two paths and must still list them once.
    KxOaExGroup* shared = new KxOaExGroup;
    shared->AddChild(NodeWith({Group(m_element, {"Tag", "Level"}), Links({doors, windows})}));
    m_scene->AddChild(shared);
    m_scene->AddChild(shared);  // met twice
    m_scene->AddChild(NodeWith({Group(m_element, {"Level", "Mark"}), Links({doors})}));
    Publish();

    KxOpFindCache* cache = CompleteRoot();
    EXPECT_EQ(cache->GetScanState(), KxOpFindCacheBase::eComplete);
    // The scene gives at least KxOaNode, Element and KxOaExURLAttribute; the group and the
    // partition may add categories of their own, hence no exact count.
    ASSERT_GE(cache->GetSortedCount(), 3);
    EXPECT_EQ(Internal(cache->GetSortedChild(0)->GetName()), "KxOaNode");
    KxOpFindPropertyCache* groups = cache->FindCategory(m_element);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->GetName(), m_element);
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    // Tag and Level come from the shared node, Level and Mark from the last one: three distinct
    // names, in name order rather than in the order met.
    EXPECT_EQ(Children(groups), (std::vector<std::string>{"Level", "Mark", "Tag"}));
    KxOpFindPropertyCache* item = cache->FindCategory(cache->GetSortedChild(0)->GetName());
    item->Update(KxOpFindCacheBase::eKindProgress);
    ASSERT_GT(item->GetSortedCount(), 1);
    for (int32_t i = 1; i < item->GetSortedCount(); ++i) {
        // Neighbours may compare equal without regard to case, so the check is "not greater"
        // rather than "less".
        EXPECT_LE(KxUWcsCompareNoCase(item->GetSortedChild(i - 1)->GetName()->GetUserName(),
                                      item->GetSortedChild(i)->GetName()->GetUserName()),
                  0);
    }

    // Made without a user text, so the internal text has to lead to the level.
    KxOpFindPropertyCache* links = cache->FindCategory(Name(nullptr, "KxOaExURLAttribute"));
    ASSERT_NE(links, nullptr);
    links->Update(KxOpFindCacheBase::eKindProgress);
    KxOpFindValueCache* second = ValueLevel(links, "KxOaURLAttributeCategory1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    // Just the shared node has a second link entry. It is met twice, yet Windows is stored once.
    ASSERT_EQ(second->GetSortedCount(), 1);
    KxUData value;
    ASSERT_TRUE(second->GetSortedValue(0, &value));
    EXPECT_TRUE(KxUName::Equals(value.GetName(), windows));
    // An index one past the end is answered with false.
    EXPECT_FALSE(second->GetSortedValue(1, &value));

    // Found by identity, equal names, then equal internal text.
    EXPECT_EQ(cache->FindCategory(Name(u"Element", "Element")), groups);
    EXPECT_EQ(cache->FindCategory(Name(u"Another text", "Element")), groups);
    // Equal user text is not enough: the internal text differs, so nothing is found.
    EXPECT_EQ(cache->FindCategory(Name(u"Element", "Elements")), nullptr);
    EXPECT_EQ(cache->FindCategory(nullptr), nullptr);
}

TEST_F(KxOpFindCacheTest, ValuesAreDistinctAndSortedByKindThenTypedValue) {
    // Four nodes with three distinct numbers. Compared as texts they would come out as 10, 100, 9,
    // so the expected 9, 10, 100 shows that typed values are compared.
    for (int32_t tag : {10, 9, 100, 9}) m_scene->AddChild(NodeWith({Group(m_element, {"Tag"}, tag)}));
    auto* texts = new KxOaExPropertyAttribute(u"Group");
    texts->SetClassUserName(m_element);
    texts->Properties().AddWString(Named("Tag"), u"T");
    m_scene->AddChild(NodeWith({texts}));
    Publish();
    KxOpFindPropertyCache* groups = CompleteRoot()->FindCategory(m_element);
    ASSERT_NE(groups, nullptr);
    groups->Update(KxOpFindCacheBase::eKindProgress);
    KxOpFindValueCache* tags = ValueLevel(groups, "Tag");
    ASSERT_NE(tags, nullptr);
    // The level reports one kind although it also holds the string T, so a reader has to look at
    // the kind of the single value it gets.
    EXPECT_EQ(tags->GetValueKind(), KxUData::eInt32);
    EXPECT_EQ(tags->Update(KxOpFindCacheBase::eKindSlice), KxOpFindCacheBase::eComplete);
    ASSERT_EQ(tags->GetSortedCount(), 4);
    KxUData value;
    std::vector<int32_t> numbers;
    // Stops before the fourth entry, which is the string: values are ordered by kind first, so the
    // integers fill indices 0 to 2.
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(tags->GetSortedValue(i, &value));
        numbers.push_back(value.GetInt32());
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{9, 10, 100}));
    ASSERT_TRUE(tags->GetSortedValue(3, &value));
    EXPECT_EQ(std::u16string(value.GetWString()), u"T");
}

TEST_F(KxOpFindCacheTest, AnUntilNewScanStopsAfterTheNodeAddingAPropertyAndGoesOnFromTheNextLink) {
    m_scene->AddChild(NodeWith({Group(m_element, {"Tag"})}));
    m_scene->AddChild(NodeWith({Group(m_element, {"Tag"})}));
    m_scene->AddChild(NodeWith({Group(m_element, {"Mark"})}));
    m_scene->AddChild(NodeWith({Group(m_element, {"Tag"})}));
    Publish();
    KxOpFindPropertyCache* groups = CompleteRoot()->FindCategory(m_element);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindUntilNew), KxOpFindCacheBase::ePartlyScanned);
    // The root link and the first node were scanned. The node that added Tag counts as done, so
    // the scan goes on at link 2 and does not repeat it.
    EXPECT_EQ(groups->GetScannedCount(), 2);
    EXPECT_EQ(groups->GetScanLink(), LinkAt(2));
    EXPECT_EQ(Children(groups), (std::vector<std::string>{"Tag"}));
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindUntilNew), KxOpFindCacheBase::ePartlyScanned);
    // The second node repeats Tag and does not stop the scan; the third adds Mark and does, at 2 +
    // 2 links.
    EXPECT_EQ(groups->GetScannedCount(), 4);
    EXPECT_EQ(Children(groups), (std::vector<std::string>{"Mark", "Tag"}));
    // The last node adds nothing, so the walk runs out of links and the level is complete at 5.
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindUntilNew), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(groups->GetScannedCount(), 5);
}

TEST_F(KxOpFindCacheTest, ARefusedProgressBeforeAnythingNewResumesAtTheSameLink) {
    m_scene->AddChild(NodeWith({}));
    m_scene->AddChild(NodeWith({}));
    m_scene->AddChild(NodeWith({Group(m_element, {"Tag"})}));
    Publish();
    KxOpFindPropertyCache* groups = CompleteRoot()->FindCategory(m_element);
    ASSERT_NE(groups, nullptr);
    // Scanning the root has already used up reports, so the count restarts here to make refuseAt
    // refer to the next scan.
    m_document->reports = 0;
    m_document->refuseAt = 3;
    // Two links were scanned without finding a property, so the state reads not scanned. The level
    // keeps its position all the same: a caller must look at the scan link, not the state, to know
    // whether a scan is pending.
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eNotScanned);
    // A refused scan still has to close the progress it opened.
    EXPECT_EQ(m_document->GetProgressDepth(), 0);
    EXPECT_EQ(groups->GetScannedCount(), 2);
    EXPECT_EQ(groups->GetScanLink(), LinkAt(2));
    m_document->refuseAt = -1;
    EXPECT_EQ(groups->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    // The two links done before the refusal plus the two left, out of the root and three nodes.
    EXPECT_EQ(groups->GetScannedCount(), 4);
    EXPECT_EQ(Children(groups), (std::vector<std::string>{"Tag"}));
}

TEST_F(KxOpFindCacheTest, PropertyChangesRescanTheNamedNodeOrResetTheLevelsTheyName) {
    std::vector<KxOaExPropertyAttribute*> groups;
    for (int32_t tag : {1, 2, 3}) {
        groups.push_back(Group(m_element, {"Tag"}, tag));
        m_scene->AddChild(NodeWith({groups.back()}));
    }
    Publish();
    KxOpFindCache* cache = CompleteRoot();
    KxOpFindPropertyCache* elements = nullptr;
    KxOpFindValueCache* tags = nullptr;
    ASSERT_NO_FATAL_FAILURE(CompleteTags(cache, &elements, &tags));

    // Changes the value in the model behind the cache's back; the level learns of it only through
    // the change sent below.
    groups[1]->Properties().GetAt(0)->Value().SetInt32(77);
    KxOpUserPropertyChange change;
    // The root is link 0, so link 2 is the second node, the one holding groups[1].
    change.object = LinkAt(2);
    change.categoryName = u"Element";
    change.categoryUserName = u"Element";
    change.propertyName = u"Tag";
    change.kind = 0;
    cache->OnPropertyChange(change);
    EXPECT_EQ(elements->GetScanState(), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(tags->GetScanState(), KxOpFindCacheBase::eComplete);
    // Scanning a node again only adds: 1, 2 and 3 stay, although no node holds 2 any more, and 77
    // joins them as the largest.
    ASSERT_EQ(tags->GetSortedCount(), 4);
    KxUData value;
    ASSERT_TRUE(tags->GetSortedValue(3, &value));
    EXPECT_EQ(value.GetInt32(), 77);

    // A link of another model is no link of this scene.
    auto* other = new KxOaPartition(2);
    // The test's own reference keeps the second model alive while the change points at one of its
    // links.
    other->AddRef();
    other->AddChild(NodeWith({Group(m_element, {"Tag"}, 5)}));
    other->BuildInstanceLinks(nullptr, other, false);
    KxOaLinkIterator outside(other->GetFirstLink());
    // Steps from the root link to the node with Tag 5. Were that node scanned, the count below
    // would become 5.
    outside.Next();
    change.object = outside.current;
    cache->OnPropertyChange(change);
    EXPECT_EQ(tags->GetSortedCount(), 4);
    KxOaBase::Release(other);

    change.object = nullptr;
    change.categoryName = u"Other";
    change.categoryUserName = u"Other";
    const int32_t before = cache->GetSortedCount();
    cache->OnPropertyChange(change);
    // The category occurs nowhere in the model, yet naming it makes a level. That level waits to
    // be scanned, while the root stays complete.
    ASSERT_EQ(cache->GetSortedCount(), before + 1);
    KxOpFindPropertyCache* added = cache->FindCategory(Name(u"Other", "Other"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetScanState(), KxOpFindCacheBase::eNotScanned);
    EXPECT_EQ(cache->GetScanState(), KxOpFindCacheBase::eComplete);

    change.categoryName = u"Element";
    change.categoryUserName = u"Element";
    change.propertyName = nullptr;
    change.kind = 2;
    cache->OnPropertyChange(change);
    EXPECT_EQ(elements->GetScanState(), KxOpFindCacheBase::eNotScanned);
    // The reset drops the property levels too, so the tags pointer must not be used from here on.
    EXPECT_EQ(elements->GetSortedCount(), 0);
    EXPECT_EQ(elements->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(Children(elements), (std::vector<std::string>{"Tag"}));

    // Naming no category at all, everything may have changed.
    change.categoryName = nullptr;
    change.categoryUserName = nullptr;
    cache->OnPropertyChange(change);
    EXPECT_EQ(cache->GetScanState(), KxOpFindCacheBase::eNotScanned);
    EXPECT_EQ(cache->GetSortedCount(), 0);
}

TEST_F(KxOpFindCacheTest, AChangeNamingOnlyTheInternalNameMeansTheCategoryTheResourcesName) {
    KxUResource::Init();
    // Names made before the texts keep their own user names.
    KxUName* one = Name(u"One", "KxTestShared");
    KxUName* two = Name(u"Two", "KxTestShared");
    KxUName::SetUserText("KxTestShared", u"Two");
    KxUName::SetUserText("KxTestFresh", u"Fresh");
    m_scene->AddChild(NodeWith({Group(one, {"Tag"}), Group(two, {"Tag"})}));
    Publish();
    KxOpFindCache* cache = CompleteRoot();
    auto* first = cache->FindCategory(one);
    auto* second = cache->FindCategory(two);
    ASSERT_TRUE(first && second && first != second);
    ASSERT_EQ(first->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    ASSERT_EQ(second->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);

    KxOpUserPropertyChange change;
    // With no user name given, the resources supply "Two", so the second level is reset and the
    // first, with the same internal text, keeps its scan.
    change.categoryName = u"KxTestShared";
    change.kind = 2;
    cache->OnPropertyChange(change);
    EXPECT_EQ(first->GetScanState(), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(second->GetScanState(), KxOpFindCacheBase::eNotScanned);

    // Unknown, but named by the resources: a level to scan.
    const int32_t before = cache->GetSortedCount();
    change.categoryName = u"KxTestFresh";
    cache->OnPropertyChange(change);
    ASSERT_EQ(cache->GetSortedCount(), before + 1);
    KxOpFindPropertyCache* fresh = cache->FindCategory(Name(u"Fresh", "KxTestFresh"));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetScanState(), KxOpFindCacheBase::eNotScanned);
    KxUResource::Term();
}

TEST_F(KxOpFindCacheTest, TheWatcherAppliesPublishedChangesAndDeletesTheCacheForChangesWithoutACategory) {
    KxOaExPropertyAttribute* group = Group(m_element, {"Tag"}, 1);
    m_scene->AddChild(NodeWith({group}));
    m_scene->AddChild(NodeWith({Group(m_element, {"Tag"}, 2)}));
    Publish();
    // Made after SetUp's document and destroyed before TearDown releases it, as it is local to the
    // test.
    std::unique_ptr<KxOpFindCacheWatcher> watcher(KxOpFindCacheWatcher::Create(m_document.get()));
    KxOpFindCache* cache = CompleteRoot();
    KxOpFindPropertyCache* elements = nullptr;
    KxOpFindValueCache* tags = nullptr;
    ASSERT_NO_FATAL_FAILURE(CompleteTags(cache, &elements, &tags));

    group->Properties().GetAt(0)->Value().SetInt32(42);
    KxOpUserPropertyChange change;
    change.object = LinkAt(1);
    change.categoryName = u"Element";
    change.categoryUserName = u"Element";
    change.propertyName = u"Tag";
    change.kind = 0;
    // Sent through the document this time, so the watcher passes it on. The same cache object has
    // to survive, with 42 added to 1 and 2.
    m_document->PublishProfileState(change);
    EXPECT_EQ(KxOpFindCacheElement::FindCache(m_document.get()), cache);
    EXPECT_EQ(tags->GetScanState(), KxOpFindCacheBase::eComplete);
    ASSERT_EQ(tags->GetSortedCount(), 3);
    KxUData value;
    ASSERT_TRUE(tags->GetSortedValue(2, &value));
    EXPECT_EQ(value.GetInt32(), 42);

    // The internal category name is still set; the missing user name alone makes the watcher
    // delete the cache. Given directly to OnPropertyChange, such a change is resolved through the
    // resources instead.
    change.categoryUserName = nullptr;
    m_document->PublishProfileState(change);
    // FindCache is used because GetCache would make a new cache and hide the deletion. The
    // pointers cache, elements and tags are dead from here.
    EXPECT_EQ(KxOpFindCacheElement::FindCache(m_document.get()), nullptr);
    KxOpFindCache* fresh = KxOpFindCacheElement::GetCache(m_document.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetScanState(), KxOpFindCacheBase::eNotScanned);
    EXPECT_EQ(fresh->GetSortedCount(), 0);
}

}  // namespace find_cache_test
