/*
 * Runs the document search against generated models: the pre-check that decides conditions from
 * the cache, the resumable scans of its category, property and value levels, the watcher that
 * updates or deletes it, and the quick text search. The fixture starts the runtime and owns the
 * kernel and names, and tests on the large model call OpenModel first to fill root and nodes.
 * Expected counts follow from the regular shape of that model, and the recording kernel lets a
 * test observe or refuse progress reports.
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
#include "kernel/progress.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "selection/find.h"
#include "selection/find_cache.h"
#include "selection/find_cache_watcher.h"
#include "selection/text_search.h"
#include "testing/temp_dir.h"

namespace find_document_test {

namespace {

using zor_plugin_testing::Wide;

// Must stay even: kNodes / 2 is then the exact number of tagged nodes, and the last node, 9999, is
// an odd one without the property group, as the negated search expects.
constexpr int32_t kNodes = 10000;

// Records every fraction its progresses are told, and refuses the report numbered refuseAt.
class RecordingKernel : public KxOpKernel {
public:
    class Recording : public KxOpDummyProgress {
    public:
        explicit Recording(RecordingKernel* owner) : m_owner(owner) {}
        bool SetFraction(double fraction, int32_t) override {
            m_owner->fractions.push_back(fraction);
            // The report is stored before it is counted, so refuseAt counts from one: 201 accepts
            // 200 reports and refuses the next. The list is shared by all progresses of the
            // kernel, so a test clears fractions before it sets refuseAt.
            return int32_t(m_owner->fractions.size()) != m_owner->refuseAt;
        }

    private:
        RecordingKernel* m_owner;
    };

    RecordingKernel() : KxOpKernel(nullptr) {}
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override { return new Recording(this); }

    std::vector<double> fractions;
    // No list size equals -1, so nothing is refused by default.
    int32_t refuseAt = -1;
};

// Refuses at the first update, which makes a search that asks it stop as cancelled.
class RefusingProgress : public KxUProgress {
public:
    bool Update(double) override { return false; }
};

// A null name and a name without user text both give an empty string, so callers can compare
// without a null check.
std::u16string UserText(const KxUName* name) {
    return name && name->GetUserName() ? name->GetUserName() : u"";
}

// The child of a cache level shown under the user name; null when none is.
KxOpFindCacheBase* ChildShownAs(const KxOpFindCacheDict* level, const char16_t* userName) {
    // Looks only at children already listed, so the level must have been scanned far enough.
    // Callers cast the result to the type of the level below: a property cache under the root, a
    // value cache under a property cache.
    for (int32_t i = 0; i < level->GetSortedCount(); ++i)
        if (UserText(level->GetSortedChild(i)->GetName()) == userName) return level->GetSortedChild(i);
    return nullptr;
}

// The model of 10^4 nodes "Node <i>" under the group "Model", the even ones with the property
// group "Element" (a width and the tag "T<i>"), opened by the kernel.
class KxOpFindDocumentTest : public ::testing::Test {
protected:
    // The members are constructed before the body runs, so the components and plugins exist before
    // the runtime and kernel are initialised. m_dir is declared ahead of m_plugins because its
    // path is passed on here.
    KxOpFindDocumentTest() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<RecordingKernel>();
        m_element = Held(u"Element", "Element");
        m_tag = Held(u"Tag", "Tag");
        m_nothing = Held(u"Nothing", "Nothing");
    }
    ~KxOpFindDocumentTest() override {
        // The kernel goes first, while the names and the runtime it may use still exist; the two
        // Term calls then undo the Init calls in reverse order.
        kernel.reset();
        for (KxUName* name : m_held) KxUName::Release(name);
        KxOpKernel::Term();
        KxUResource::Term();
    }

    KxUName* Held(const char16_t* user, const char* internal) {
        auto* name = new KxUName(user, internal);
        // The reference taken here is given back in the fixture's destructor, so tests pass the
        // raw pointers around and release nothing.
        name->AddRef();
        m_held.push_back(name);
        return name;
    }
    std::string WriteModel(const std::string& name, int32_t nodes, int32_t propertyEvery) {
        zor_testing::Model model;
        model.nodes = nodes;
        // Sets the spacing of the nodes with properties: 2 gives nodes 0, 2, 4 and so on, 1 gives
        // every node, and 0 gives none.
        model.propertyEvery = propertyEvery;
        model.propertyCategory = m_element;
        const std::string path = m_dir.File(name);
        // A fatal assertion needs a function returning void, so a failed write is only recorded
        // here and the path is returned regardless.
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        return path;
    }
    void OpenModel() {
        // A fatal failure leaves only this function, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null root or no nodes.
        ASSERT_LT(kernel->Open(Wide(WriteModel("model.zor", kNodes, 2)).c_str(), nullptr), 64u);
        root = kernel->GetModelRootLink(0);
        ASSERT_NE(root, nullptr);
        ASSERT_NE(root->firstChild, nullptr);
        // The nodes are siblings under the group, so nodes[i] is the link of "Node i", and an even
        // index means a tagged node.
        for (KxOaInstanceLink* link = root->firstChild->firstChild; link; link = link->nextSibling)
            nodes.push_back(link);
        ASSERT_EQ(int32_t(nodes.size()), kNodes);
    }
    // Conditions by user names, as a user types them.
    static KxOpFindCondition* Condition(KxUName* category, KxUName* property, int32_t flags, int32_t test,
                                        const KxUData& value = KxUData()) {
        auto* condition = new KxOpFindCondition;
        // The two by-user-name flags are added here, so callers pass only extras such as eNegate
        // or eNewGroup.
        condition->Construct(category, property, flags | eCategoryByUserName | ePropertyByUserName, test,
                             value);
        return condition;
    }
    KxOpFindCache* CompleteRoot() {
        KxOpFindCache* cache = KxOpFindCacheElement::GetCache(kernel.get());
        EXPECT_NE(cache, nullptr);
        // Completes the root level, the list of categories, and leaves the levels below to their
        // own Update. The -1 makes a missing cache fail the check instead of being dereferenced;
        // callers still have to test the returned pointer.
        EXPECT_EQ(cache ? cache->Update(KxOpFindCacheBase::eKindProgress) : -1, KxOpFindCacheBase::eComplete);
        return cache;
    }
    // The whole model as the scope.
    void ScopeWholeModel(KxOpFindSpec* spec) const { spec->GetLocator().GetSelection().AddPath(root); }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<RecordingKernel> kernel;
    KxOaInstanceLink* root = nullptr;
    std::vector<KxOaInstanceLink*> nodes;
    std::vector<KxUName*> m_held;
    KxUName* m_element = nullptr;
    KxUName* m_tag = nullptr;
    KxUName* m_nothing = nullptr;
};

}  // namespace

TEST_F(KxOpFindDocumentTest, TheCompleteCacheRulesOutAbsentCategoriesAndGroupsStillFindTheirMatches) {
    ASSERT_NO_FATAL_FAILURE(OpenModel());
    KxOpFindCache* cache = CompleteRoot();
    ASSERT_NE(cache, nullptr);

    KxOpFindSpec absent;
    ScopeWholeModel(&absent);
    absent.AddCondition(Condition(m_nothing, nullptr, 0, eFindAttrib));
    KxOpFind find(kernel.get(), &absent);
    EXPECT_EQ(find.PreCheckConditions(absent.GetConditions(), cache, false), KxOpFind::eNoneCanMatch);
    // Completing the cache has reported progress too; clearing the list makes any later entry
    // proof of a walk.
    kernel->fractions.clear();
    KxOpSelection out;
    // Starts with a path in it, so the empty result shows that FindAll discards earlier contents.
    out.AddPath(root);
    EXPECT_EQ(find.FindAll(&out), KxOpFind::eNothingFound);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_TRUE(kernel->fractions.empty()) << "no walk started";
    EXPECT_EQ(find.FindFirst(), KxOpFind::eNothingFound);
    EXPECT_EQ(find.GetCurrent(), nullptr);

    // A second group may still match: node 42's tag.
    KxOpFindSpec groups;
    ScopeWholeModel(&groups);
    groups.AddCondition(Condition(m_nothing, nullptr, 0, eFindAttrib));
    KxUData t42;
    t42.SetWString(u"T42");
    // eNewGroup opens an alternative to the conditions before it. The first group is ruled out,
    // but the category of this one exists, so the pre-check cannot decide and the walk has to run.
    groups.AddCondition(Condition(m_element, m_tag, eNewGroup, eFindEquals, t42));
    KxOpFind either(kernel.get(), &groups);
    EXPECT_EQ(either.PreCheckConditions(groups.GetConditions(), cache, false), KxOpFind::eUnknown);
    ASSERT_EQ(either.FindAll(&out), KxOpFind::eFound);
    ASSERT_EQ(out.GetCount(), 1);
    EXPECT_EQ(out.GetPath(0), nodes[42]);
    EXPECT_FALSE(kernel->fractions.empty()) << "the walk reports its progress";

    // Without the category: the root, the group and the odd nodes.
    KxOpFindSpec negated;
    ScopeWholeModel(&negated);
    // Lets a link and its descendants both stand in the result. That gives the root, the group and
    // nodes 1, 3, ... 9999: 2 + 5000 = 5002 paths, in tree order.
    negated.SetDisjoint(0);
    negated.AddCondition(Condition(m_element, nullptr, eNegate, eFindAttrib));
    KxOpFind without(kernel.get(), &negated);
    // That the category exists somewhere does not tell whether some link lacks it, so the negated
    // condition stays open.
    EXPECT_EQ(without.PreCheckConditions(negated.GetConditions(), cache, false), KxOpFind::eUnknown);
    ASSERT_EQ(without.FindAll(&out), KxOpFind::eFound);
    ASSERT_EQ(out.GetCount(), 2 + kNodes / 2);
    EXPECT_EQ(out.GetPath(0), root);
    EXPECT_EQ(out.GetPath(1), root->firstChild);
    EXPECT_EQ(out.GetPath(2), nodes[1]);
    EXPECT_EQ(out.GetPath(out.GetCount() - 1), nodes[kNodes - 1]);

    // "no_prop" holds only where the category is.
    KxOpFindCondition lacking;
    lacking.Construct(m_element, m_nothing, eCategoryByUserName | ePropertyByUserName, eFindNoProp,
                      KxUData());
    // Node 7 is odd and has no "Element" group, so the test fails although the property is missing
    // there as well; node 8 has the group without a "Nothing" property.
    EXPECT_FALSE(without.TestCondition(lacking, nodes[7], nullptr));
    EXPECT_TRUE(without.TestCondition(lacking, nodes[8], nullptr));
}

TEST_F(KxOpFindDocumentTest, ThePreCheckAnswersByTheLevelsItBuilds) {
    ASSERT_NO_FATAL_FAILURE(OpenModel());
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(kernel.get());
    ASSERT_NE(cache, nullptr);
    KxOpFindSpec spec;
    // The specification stays empty because each condition is handed to PreCheckCondition
    // directly.
    KxOpFind find(kernel.get(), &spec);
    // Each row holds two answers: unbuilt for a pre-check that may not scan, built for one that
    // may scan the levels it needs.
    struct Case {
        const char* what;
        KxUName* category;
        KxUName* property;
        int32_t flags;
        int32_t test;
        int32_t unbuilt;
        int32_t built;
    };
    // Negation swaps eNoneCanMatch and eSomeMatch and leaves eUnknown as it is. A value test can
    // be ruled out by a missing property, but a property that is present leaves it unknown.
    const Case cases[] = {
        {"never", m_element, nullptr, 0, eFindNever, KxOpFind::eNoneCanMatch, KxOpFind::eNoneCanMatch},
        {"never, negated", m_element, nullptr, eNegate, eFindNever, KxOpFind::eSomeMatch,
         KxOpFind::eSomeMatch},
        {"category there", m_element, nullptr, 0, eFindAttrib, KxOpFind::eUnknown, KxOpFind::eSomeMatch},
        {"category absent", m_nothing, nullptr, 0, eFindAttrib, KxOpFind::eUnknown, KxOpFind::eNoneCanMatch},
        {"absent, negated", m_nothing, nullptr, eNegate, eFindAttrib, KxOpFind::eUnknown,
         KxOpFind::eSomeMatch},
        {"no category, absent one", m_nothing, nullptr, 0, eFindNoAttrib, KxOpFind::eUnknown,
         KxOpFind::eSomeMatch},
        {"property there", m_element, m_tag, 0, eFindProp, KxOpFind::eUnknown, KxOpFind::eSomeMatch},
        {"property absent", m_element, m_nothing, 0, eFindProp, KxOpFind::eUnknown, KxOpFind::eNoneCanMatch},
        {"lacking an absent property", m_element, m_nothing, 0, eFindNoProp, KxOpFind::eUnknown,
         KxOpFind::eSomeMatch},
        {"a value of an absent property", m_element, m_nothing, 0, eFindEquals, KxOpFind::eUnknown,
         KxOpFind::eNoneCanMatch},
        {"a value of a present one", m_element, m_tag, 0, eFindEquals, KxOpFind::eUnknown,
         KxOpFind::eUnknown},
        // The item's name comes from no listed property: never ruled out.
        {"the item's name", nullptr, Held(u"Name", "KxOaSceneBaseUserName"), 0, eFindEquals,
         KxOpFind::eUnknown, KxOpFind::eUnknown},
    };
    KxUData t2;
    t2.SetWString(u"T2");
    // The pass without building must come first. Once the levels are scanned they answer even when
    // building is not allowed, and the unbuilt column would no longer hold.
    for (bool build : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (build ? ", built" : ", not built"));
            KxOpFindCondition condition;
            // Only the item's-name row is matched by internal name; rows without a property fall
            // through to the user-name flag.
            const int32_t byName =
                c.property && c.property->GetInternalName() &&
                        std::string(c.property->GetInternalName()) == "KxOaSceneBaseUserName"
                    ? ePropertyByInternalName
                    : ePropertyByUserName;
            condition.Construct(c.category, c.property, c.flags | eCategoryByUserName | byName, c.test, t2);
            EXPECT_EQ(find.PreCheckCondition(condition, cache, build), build ? c.built : c.unbuilt);
        }
    }
    // The cache began unscanned, so the building pass is what completed its root level.
    EXPECT_EQ(cache->GetScanState(), KxOpFindCacheBase::eComplete);
}

TEST_F(KxOpFindDocumentTest, CacheLevelsListSortedNamesAndValuesAndScanInSteps) {
    KxOpFindCache* empty = KxOpFindCacheElement::GetCache(kernel.get());
    ASSERT_NE(empty, nullptr);
    // Nothing is open yet, so a single slice reaches the end and lists no categories.
    EXPECT_EQ(empty->Update(KxOpFindCacheBase::eKindSlice), KxOpFindCacheBase::eComplete) << "no scene";
    EXPECT_EQ(empty->GetSortedCount(), 0);

    ASSERT_NO_FATAL_FAILURE(OpenModel());
    KxOpFindCache* cache = CompleteRoot();
    ASSERT_NE(cache, nullptr);
    ASSERT_GT(cache->GetSortedCount(), 1);
    EXPECT_STREQ(cache->GetSortedChild(0)->GetName()->GetInternalName(), "KxOaNode");
    // The cast is unchecked and relies on children of the root level being property caches.
    auto* elements = static_cast<KxOpFindPropertyCache*>(ChildShownAs(cache, u"Element"));
    ASSERT_NE(elements, nullptr);

    // The first node adding properties is node 0, after the root and the group.
    EXPECT_EQ(elements->Update(KxOpFindCacheBase::eKindUntilNew), KxOpFindCacheBase::ePartlyScanned);
    // The root, the group and node 0 have been visited; the scan link is the next one to visit,
    // not the last one seen.
    EXPECT_EQ(elements->GetScannedCount(), 3);
    EXPECT_EQ(elements->GetScanLink(), nodes[1]);
    // The later tagged nodes bring the same two properties, so the search for something new runs
    // to the end. The count goes on from 3 to 10002, the nodes plus the root and the group.
    EXPECT_EQ(elements->Update(KxOpFindCacheBase::eKindUntilNew), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(elements->GetScannedCount(), kNodes + 2) << "went on from node 1";
    ASSERT_EQ(elements->GetSortedCount(), 2);
    EXPECT_EQ(UserText(elements->GetSortedChild(0)->GetName()), u"Tag");
    EXPECT_EQ(UserText(elements->GetSortedChild(1)->GetName()), u"Width");

    auto* tags = static_cast<KxOpFindValueCache*>(elements->GetSortedChild(0));
    // A slice may end before the last link, so the level is updated until it reports completion.
    while (tags->Update(KxOpFindCacheBase::eKindSlice) != KxOpFindCacheBase::eComplete) {
    }
    // Each of the 5000 even nodes has a tag of its own, so no two values merge.
    ASSERT_EQ(tags->GetSortedCount(), kNodes / 2);
    KxUData previous, value;
    ASSERT_TRUE(tags->GetSortedValue(0, &previous));
    EXPECT_EQ(std::u16string(previous.GetWString()), u"T0");
    for (int32_t i = 1; i < tags->GetSortedCount(); ++i) {
        ASSERT_TRUE(tags->GetSortedValue(i, &value));
        // Strictly less, so this checks for duplicates as well as for order.
        ASSERT_LT(KxOaData::Compare(previous, value), 0) << i;
        previous.Assign(value);
    }
}

TEST_F(KxOpFindDocumentTest, ARefusedScanResumesAtTheLinkWhereItStopped) {
    // The 300 nodes of the first file have no properties and the 20 of the second all do, so a
    // refusal within the first file comes before the scan has met anything to list.
    const std::string first = WriteModel("plain.zor", 300, 0);
    const std::string second = WriteModel("tagged.zor", 20, 1);
    ASSERT_LT(kernel->Open(Wide(first).c_str(), nullptr), 64u);
    ASSERT_EQ(kernel->AppendFile(Wide(second).c_str(), nullptr), 1);
    ASSERT_EQ(kernel->GetModelCount(), 2);
    std::vector<KxOaInstanceLink*> links;
    // Collects the links of both models in the order the scan visits them, so an index here equals
    // the number of links scanned before that one. There are more than 320 because the nodes have
    // parent links above them.
    for (KxOaLinkIterator it(kernel->GetScene()->GetFirstLink()); it.current; it.Next())
        links.push_back(it.current);
    ASSERT_GT(links.size(), 320u);
    KxOpFindCache* cache = CompleteRoot();
    ASSERT_NE(cache, nullptr);
    auto* elements = static_cast<KxOpFindPropertyCache*>(ChildShownAs(cache, u"Element"));
    ASSERT_NE(elements, nullptr);

    kernel->fractions.clear();
    // The scan reports once for each link. Reports 1 to 200 pass and the 201st is refused before
    // its link is counted, which leaves links[200] as the place to resume.
    kernel->refuseAt = 201;
    EXPECT_EQ(elements->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eNotScanned)
        << "nothing new before the refusal";
    EXPECT_EQ(elements->GetScannedCount(), 200);
    EXPECT_EQ(elements->GetScanLink(), links[200]);
    kernel->refuseAt = -1;
    EXPECT_EQ(elements->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    // The count adds up over both calls. Starting over would give 200 too many, and skipping the
    // refused link one too few.
    EXPECT_EQ(elements->GetScannedCount(), int32_t(links.size())) << "went on from link 200";
    EXPECT_EQ(elements->GetSortedCount(), 2);
}

TEST_F(KxOpFindDocumentTest, TheWatcherKeepsTheCacheCurrentOrDeletesIt) {
    ASSERT_NO_FATAL_FAILURE(OpenModel());
    // Created after the model is open, so it sees only the changes made below. It holds a plain
    // pointer to the kernel and is destroyed at the end of the test body, before the fixture
    // resets the kernel.
    std::unique_ptr<KxOpFindCacheWatcher> watcher(KxOpFindCacheWatcher::Create(kernel.get()));
    KxOpFindCache* cache = CompleteRoot();
    ASSERT_NE(cache, nullptr);
    auto* elements = static_cast<KxOpFindPropertyCache*>(ChildShownAs(cache, u"Element"));
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    auto* tags = static_cast<KxOpFindValueCache*>(ChildShownAs(elements, u"Tag"));
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->Update(KxOpFindCacheBase::eKindProgress), KxOpFindCacheBase::eComplete);
    const int32_t scanned = tags->GetScannedCount();

    KxOaExPropertyAttribute* group = nullptr;
    KxOaNode* node = nodes[8]->node;
    // Stops at the first property attribute; node 8 is even, so it has one, holding the width and
    // the tag T8.
    for (int32_t i = 0; i < node->GetAttributeCount() && !group; ++i)
        group = dynamic_cast<KxOaExPropertyAttribute*>(node->GetAttribute(i));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Properties().GetLength(), 2);
    // The value is written straight into the attribute; publishing the change below is what brings
    // the watcher in.
    group->Properties().GetAt(1)->Value().SetWString(u"X");
    KxUString internal;
    KxUString::FromUtf8(elements->GetName()->GetInternalName(), -1, &internal);
    KxOpUserPropertyChange change;
    change.object = nodes[8];
    // The change holds a bare pointer into internal, so that string has to live until the last
    // publish that uses it.
    change.categoryName = internal.GetData();
    change.categoryUserName = u"Element";
    change.propertyName = u"KxTestTag";
    change.propertyUserName = u"Tag";
    change.kind = 0;
    kernel->PublishProfileState(change);
    // The same pointer means the cache was corrected in place, so elements and tags may still be
    // used.
    ASSERT_EQ(KxOpFindCacheElement::FindCache(kernel.get()), cache);
    EXPECT_EQ(elements->GetScanState(), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(tags->GetScanState(), KxOpFindCacheBase::eComplete);
    EXPECT_EQ(tags->GetScannedCount(), scanned) << "the one node only";
    // The old value T8 stays listed although no node has it now, and X is added: 5001 values. X
    // sorts after every T value, hence index 5000.
    ASSERT_EQ(tags->GetSortedCount(), kNodes / 2 + 1);
    KxUData value;
    ASSERT_TRUE(tags->GetSortedValue(kNodes / 2, &value));
    EXPECT_EQ(std::u16string(value.GetWString()), u"X");

    // A category the cache has not met: a level to scan.
    change.categoryName = u"KxTestBrandNew";
    change.categoryUserName = u"Brand new";
    const int32_t before = cache->GetSortedCount();
    kernel->PublishProfileState(change);
    ASSERT_EQ(cache->GetSortedCount(), before + 1);
    KxOpFindCacheBase* added = ChildShownAs(cache, u"Brand new");
    ASSERT_NE(added, nullptr);
    // The new category is only listed; its properties wait for an Update of that level.
    EXPECT_EQ(added->GetScanState(), KxOpFindCacheBase::eNotScanned);

    // Without a user name the watcher deletes the whole cache, so cache, elements, tags and added
    // dangle once this is published.
    change.categoryUserName = nullptr;
    kernel->PublishProfileState(change);
    EXPECT_EQ(KxOpFindCacheElement::FindCache(kernel.get()), nullptr) << "no user name";

    cache = CompleteRoot();
    // 0x20000 is one of the bits in the watcher's eDeleteMask, so firing it reaches Notify and
    // deletes the cache.
    KxOpStateRegistration* lock = kernel->LockDocument(0x20000, false);
    ASSERT_NE(lock, nullptr);
    kernel->FireChange(lock, 0x20000);
    kernel->Release(lock);
    EXPECT_EQ(KxOpFindCacheElement::FindCache(kernel.get()), nullptr) << "the document changed";
    // FindCache only looks for a cache, while GetCache makes one when there is none; the new one
    // starts unscanned and empty.
    KxOpFindCache* fresh = KxOpFindCacheElement::GetCache(kernel.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetScanState(), KxOpFindCacheBase::eNotScanned);
    EXPECT_EQ(fresh->GetSortedCount(), 0);
}

TEST_F(KxOpFindDocumentTest, TheQuickSearchStepsFromMatchToMatch) {
    ASSERT_NO_FATAL_FAILURE(OpenModel());
    KxOpTextSearch search(kernel.get(), root, false);
    int32_t category = -1;
    // Case is ignored here, so "t500" is found in the tag T500.
    ASSERT_EQ(search.Run(u"t500", &category, nullptr), KxOpTextSearch::eFound);
    EXPECT_EQ(search.GetCurrentLink(), nodes[500]);
    KxOpPropertyNode node(kernel.get(), nodes[500], 0);
    EXPECT_EQ(category, node.FindCategoryByUserName(u"Element", false));
    // Moves the search past the current link. No tag from T502 to T4998 contains "t500" (T1500 has
    // a digit in between), so the next match is T5000.
    ASSERT_TRUE(search.ContinueAfter(search.GetCurrentLink()));
    ASSERT_EQ(search.Run(u"t500", &category, nullptr), KxOpTextSearch::eFound);
    EXPECT_EQ(search.GetCurrentLink(), nodes[5000]);

    // With true as the third argument case counts, and the tags have a capital T, so the search
    // runs out without a match.
    EXPECT_EQ(KxOpTextSearch(kernel.get(), root, true).Run(u"t500", &category, nullptr),
              KxOpTextSearch::eEnd);
    RefusingProgress refusing;
    EXPECT_EQ(KxOpTextSearch(kernel.get(), root, false).Run(u"t500", &category, &refusing),
              KxOpTextSearch::eCancelled);
}

}  // namespace find_document_test
