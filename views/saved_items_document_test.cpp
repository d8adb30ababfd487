/*
 * Runs saved-item trees through whole documents: GUIDs derived at an open, merge and append of two
 * files, a view updated from the current one and undone, and rotations and redlines across save
 * and open. A test writes a file with Document(), whose callback fills the root of the saved-items
 * element, reads it into the fixture's kernel with Open(), and inspects the tree through the
 * returned element or Views(). The two local element classes share global class pointers and the
 * g_heard log with the fixture. SetUp registers the classes before a document is written, and
 * TearDown drops the kernel before it unregisters them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/element_item_path.h"
#include "kernel/element_record.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/node_overrides_element.h"
#include "kernel/view_settings.h"
#include "math/rotation.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "storage/xml_stream.h"
#include "testing/osmesa_viewer.h"
#include "tools/redline.h"
#include "tools/redline_creator.h"
#include "tools/redline_element.h"
#include "viewer/navigator.h"
#include "views/anim_view.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_value_element.h"

namespace saved_items_document_test {

namespace {

using zor_plugin_testing::Wide;

// Both class pointers are set in SetUp and null again after TearDown. The local elements answer
// GetElementClass() with them, so an element of these classes must not outlive the test that made
// it.
KxOpElementClass* g_guidClass;
KxOpElementClass* g_listenerClass;

// A saved-items kind that gives GUIDs and travels in documents.
class GuidItemsElement : public KxOpSavedItemsElement {
public:
    // The true switches on GUID assignment in the base class. At the open of a document it means
    // that EndRead derives the GUIDs the file lacks; without it the items would stay without one
    // and the derivation tests would have nothing to compare.
    GuidItemsElement() : KxOpSavedItemsElement(true) {}
    KxOpElementClass* GetElementClass() override { return g_guidClass; }
    KxOpElement* CreateNew() override { return new GuidItemsElement; }
};

// What the elements beside a merged saved-items element hear: "id <old> <new>" and
// "rename <kind>:<path> <new name>", in order, across every copy of the class.
std::vector<std::string> g_heard;

// A conversion that leaves no data gives an empty string, since a std::string must not be built
// from a null pointer.
std::string Narrow(const char16_t* text) {
    KxUString8 narrow;
    KxUString8::FromWide(text, &narrow);
    return narrow.GetData() ? std::string(narrow.GetData()) : std::string();
}

std::string GuidText(const KxUGuid& guid) {
    KxUString text;
    guid.ToString(&text);
    return Narrow(text.GetData());
}

// Holds no state, so copying, writing and reading it have nothing to do; it is there to be told of
// changes. The log is a global, not a member, because a merge brings in a second element of this
// class and the tests want one sequence across both.
class ListenerElement : public KxOpElement {
public:
    KxOpElementClass* GetElementClass() override { return g_listenerClass; }
    KxOpElement* CreateNew() override { return new ListenerElement; }
    void CopyFrom(const KxOpElement&) override {}
    void Write(KxOpElementWriteContext&, int32_t) override {}
    void Read(KxOpElementReadContext&, int32_t) override {}
    void OnItemRenamed(const KxOpElementItemPath& item, const char16_t* newName) override {
        // An item path may have no kind, and appending a null char pointer to a std::string is
        // undefined, hence the fallback to an empty text.
        g_heard.push_back("rename " + std::string(item.GetKind() ? item.GetKind() : "") + ":" +
                          Narrow(item.GetPath()) + " " + Narrow(newName));
    }
    void OnItemIdChanged(const KxUGuid& oldId, const KxUGuid& newId) override {
        g_heard.push_back("id " + GuidText(oldId) + " " + GuidText(newId));
    }
};

// Just the first field varies, so the same number gives an equal GUID wherever it is called and
// two numbers give different ones. A test can therefore write Guid(1) into a file and ask for
// Guid(1) after the open.
KxUGuid Guid(uint32_t first) {
    KxUGuid guid;
    const uint8_t tail[8] = {3, 1, 4, 1, 5, 9, 2, 6};
    guid.FromFields(first, 7, 7, tail);
    return guid;
}

// The new item belongs to the caller until AppendChild puts it into a tree. Leaving out the second
// argument stores a null GUID, which counts as having none; this is how the tests make items that
// need a derived one.
template <typename Item>
Item* Named(const char16_t* name, const KxUGuid& guid = KxUGuid()) {
    auto* item = new Item;
    item->SetName(name);
    item->SetGuid(guid);
    return item;
}

// The GUID a document derives for the occurrence-th GUID-less child of that name under a parent
// seeded with seed.
KxUGuid Derived(const KxUGuid& seed, const char16_t* name, int32_t occurrence) {
    // Seed, name and occurrence go into the hash in this order, and the order is part of the
    // result. It repeats here what the element does at an open, so a change of the derivation
    // there shows up as a failed comparison, which also means that GUIDs of existing documents
    // would change.
    KxUGuidNameHasher hasher = KxUGuidNameHasher::Create();
    KxUGuid guid;
    EXPECT_TRUE(hasher.Begin(seed));
    hasher.AddWideString(name);
    hasher.AddInt32(occurrence);
    EXPECT_TRUE(hasher.Finish(&guid));
    hasher.Delete();
    return guid;
}

using Fill = std::function<void(KxOpFolderItem* root)>;

// Holds one kernel at a time. Open() replaces it, so element and item pointers taken from an
// earlier open dangle after the next one; tests that compare two opens keep texts or clones
// instead.
class SavedItemsDocument : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        // The start-up calls come in an order that TearDown runs backwards, so a class is still
        // there while the ones started after it shut down. A new Init belongs at the matching
        // place in both.
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpCurrentViewElement::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpSavedViewsElement::Init();
        KxOpView::Init();
        // The class must be saved in documents, or the file would not carry the element. Its
        // registered name is also part of the seed from which EndRead derives GUIDs, so the tests
        // that spell the name out must change along with it.
        g_guidClass = KxOpElementClass::Register(
            "KxTestGuidItemsElement", u"",
            KxOpElementClass::eSavedInDocuments | KxOpElementClass::eDeltaElement,
            [] { return static_cast<KxOpElement*>(new GuidItemsElement); }, 0, 3);
        g_listenerClass = KxOpElementClass::Register(
            "KxTestItemListener", u"", KxOpElementClass::eSavedInDocuments,
            [] { return static_cast<KxOpElement*>(new ListenerElement); }, 0, 3);
        views = KxOpElementClass::FindIndex(KxOpSavedViewsElement::kClassName);
        // The log is a global and survives from one test to the next in the same process.
        g_heard.clear();
    }
    void TearDown() override {
        // The kernel owns elements of the two test classes, and they ask for their class through
        // the globals cleared below, so it has to go before the classes are unregistered.
        kernel.reset();
        KxOpElementClass::Unregister(g_listenerClass);
        KxOpElementClass::Unregister(g_guidClass);
        g_listenerClass = g_guidClass = nullptr;
        KxOpView::Term();
        KxOpSavedViewsElement::Term();
        KxOpCurrentViewElement::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        PluginFixture::TearDown();
    }

    // A document of the fixture's model whose element of the class holds what fill puts in its
    // root, beside a listener element; the document's identity is documentGuid.
    std::u16string Document(const std::string& name, int32_t classIndex, const Fill& fill) {
        // The ASSERT in the callback leaves just the callback, not the test, when the element is
        // of another kind. The failure is recorded all the same, and fill is then not called with
        // a null element.
        const std::string path = m_temp.File(name);
        EXPECT_TRUE(zor_plugin_testing::WriteDocumentFile(path, {}, {}, nullptr, 0, [&](KxOpSceneZav& scene) {
            scene.documentGuid = documentGuid;
            // The listener goes into each document made here, so the merge tests have an element
            // beside the saved items that can be told of changed GUIDs and names.
            KxOpElementTable::GetOrCreate(&scene.elements, g_listenerClass->index);
            auto* element = dynamic_cast<KxOpSavedItemsElement*>(
                KxOpElementTable::GetOrCreate(&scene.elements, classIndex));
            ASSERT_NE(element, nullptr);
            fill(element->GetRoot());
        }));
        return Wide(path);
    }
    // The old kernel is destroyed before the new one is made, so a second open of one file cannot
    // borrow anything from the first. The result belongs to the kernel and is null when the
    // document has no saved-items element of that class. Tests that need KxOpKernelEx, for its
    // element records or a viewer host, pass extended.
    KxOpSavedItemsElement* Open(const std::u16string& path, int32_t classIndex, bool extended = false) {
        kernel.reset();
        if (extended)
            kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        else
            kernel = std::make_unique<KxOpKernel>(nullptr);
        // Results below 64 count as opened here, and the test of a failing open expects 64 or
        // more. The two checks share this border and must move together.
        EXPECT_LT(kernel->Open(path.c_str(), nullptr), 64u);
        return dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(classIndex));
    }
    // Looks the element up at each call, so after a merge or an edit a test sees the one the
    // document holds now and not one remembered from before.
    KxOpSavedItemsElement* Views() { return dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(views)); }

    // Every GUID of the tree is in the index under its own item, so no two items share one.
    static void ExpectIndexed(const KxOpSavedItemsElement* element) {
        // Two checks work together. The lookup must return the very item, so of two items sharing
        // a GUID one fails; and the count must equal the number of items with a GUID, so an entry
        // left behind by a removed item is found too, which no lookup from the tree would notice.
        KxOpSavedItemWalker walker(element->GetRoot());
        int32_t withGuid = 0;
        while (KxOpSavedItem* item = walker.Next()) {
            if (!item->HasGuid()) continue;
            ++withGuid;
            EXPECT_EQ(element->GetIndex().Find(item->GetGuid()), item) << Narrow(item->GetName());
        }
        EXPECT_EQ(element->GetIndex().GetCount(), withGuid);
    }

    // Both files of a merge test carry this same identity. It is fixed because the seed of derived
    // GUIDs comes from it, and the tests compute the expected values from it on their own.
    KxUGuid documentGuid = Guid(0x600d);
    int32_t views = -1;
    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

TEST_F(SavedItemsDocument, EveryOpenDerivesTheSameGuidsFromTheDocumentsIdentity) {
    // Two root children share the name level, which needs the occurrence numbers 0 and 1 to tell
    // them apart. One folder is nested, to show the seed of a deeper level, and one has a stored
    // GUID that must not be touched.
    const std::u16string path = Document("derived.zor", g_guidClass->index, [](KxOpFolderItem* root) {
        auto* first = Named<KxOpFolderItem>(u"level");
        first->AppendChild(Named<KxOpFolderItem>(u"rooms"));
        root->AppendChild(first);
        root->AppendChild(Named<KxOpFolderItem>(u"level"));
        root->AppendChild(Named<KxOpFolderItem>(u"kept", Guid(1)));
    });
    std::vector<std::string> seen[2];
    // Each round opens the file anew in a new kernel and the file is not saved in between, so
    // equal lists can come only from the derivation and not from GUIDs written back.
    for (std::vector<std::string>& guids : seen) {
        KxOpSavedItemsElement* element = Open(path, g_guidClass->index);
        ASSERT_NE(element, nullptr);
        KxOpFolderItem* root = element->GetRoot();
        ASSERT_EQ(root->GetChildCount(), 3);
        const auto* first = static_cast<KxOpGroupItem*>(root->GetChild(0));
        ASSERT_EQ(first->GetChildCount(), 1);
        for (const KxOpSavedItem* item :
             {root->GetChild(0), root->GetChild(1), root->GetChild(2), first->GetChild(0)})
            guids.push_back(GuidText(item->GetGuid()));
        KxUGuid seed;
        // The same seed as in EndRead: the document's identity combined with the class name. Root
        // children hash from it directly, since the root itself has no part in the chain.
        ASSERT_TRUE(seed.FromName(documentGuid, "KxTestGuidItemsElement"));
        EXPECT_TRUE(root->GetChild(0)->GetGuid().Equals(Derived(seed, u"level", 0)));
        EXPECT_TRUE(root->GetChild(1)->GetGuid().Equals(Derived(seed, u"level", 1)));
        EXPECT_TRUE(root->GetChild(2)->GetGuid().Equals(Guid(1))) << "a stored GUID stays";
        // A nested item hashes from its parent's GUID instead of the document's seed. Two folders
        // named rooms under different parents therefore differ although name and occurrence are
        // equal.
        EXPECT_TRUE(first->GetChild(0)->GetGuid().Equals(Derived(first->GetGuid(), u"rooms", 0)));
        ExpectIndexed(element);
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0][0], seen[0][1]) << "alike names, distinct GUIDs";
}

TEST_F(SavedItemsDocument, ADerivedGuidThatAStoredOneHoldsFailsTheOpen) {
    KxUGuid seed;
    ASSERT_TRUE(seed.FromName(documentGuid, "KxTestGuidItemsElement"));
    // Works out beforehand what the first child will be given, then stores it in the second. The
    // stored GUIDs alone are unique, so ReadState accepts them; the repeat arises only when
    // EndRead derives the missing one and rebuilds the index, which then reports failure.
    const KxUGuid taken = Derived(seed, u"level", 0);
    const std::u16string path = Document("clash.zor", g_guidClass->index, [&](KxOpFolderItem* root) {
        root->AppendChild(Named<KxOpFolderItem>(u"level"));
        root->AppendChild(Named<KxOpFolderItem>(u"kept", taken));
    });
    // Opens by hand because the Open() helper expects success.
    kernel = std::make_unique<KxOpKernel>(nullptr);
    EXPECT_GE(kernel->Open(path.c_str(), nullptr), 64u);
}

TEST_F(SavedItemsDocument, AMergedDocumentsTakenGuidsAndNamesChangeAndItsElementsHearOfIt) {
    // Each file has a view with GUID 1 and a folder named levels, while the views' names differ.
    // One clash of GUIDs and one of names thus meet the document, each on a different item.
    const std::u16string own = Document("own.zor", views, [](KxOpFolderItem* root) {
        root->AppendChild(Named<KxOpView>(u"entrance", Guid(1)));
        root->AppendChild(Named<KxOpFolderItem>(u"levels"));
    });
    const std::u16string other = Document("other.zor", views, [](KxOpFolderItem* root) {
        root->AppendChild(Named<KxOpView>(u"stairs", Guid(1)));
        root->AppendChild(Named<KxOpFolderItem>(u"levels"));
    });
    ASSERT_NE(Open(own, views), nullptr);
    // Each document describes its own file in this element, so a plain append would leave two
    // descriptions after the merge. The element is fetched again afterwards, since the merge may
    // have put another one in its place.
    const int32_t fileInfoIndex = KxOpFileInfoElement::GetClass()->index;
    auto* fileInfo = dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(fileInfoIndex));
    ASSERT_NE(fileInfo, nullptr);
    ASSERT_EQ(fileInfo->GetRoot()->GetChildCount(), 1);
    ASSERT_EQ(kernel->MergeFile(other.c_str(), nullptr, nullptr), 1);
    fileInfo = dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(fileInfoIndex));
    ASSERT_NE(fileInfo, nullptr);
    EXPECT_EQ(fileInfo->GetRoot()->GetChildCount(), 1) << "the document keeps one file description";
    KxOpFolderItem* root = Views()->GetRoot();
    // Two own items and two brought in: this kind of merge puts the trees side by side, so both
    // levels folders remain and the second is renamed. AppendFile in the next test joins such
    // folders instead.
    ASSERT_EQ(root->GetChildCount(), 4);
    EXPECT_TRUE(root->GetChild(0)->GetGuid().Equals(Guid(1)));
    // Looked up by name, because its GUID is what the merge had to change.
    KxOpSavedItem* stairs = root->FindByName(u"stairs");
    ASSERT_NE(stairs, nullptr);
    EXPECT_TRUE(stairs->HasGuid());
    EXPECT_FALSE(stairs->GetGuid().Equals(Guid(1)));
    EXPECT_EQ(Narrow(root->GetChild(1)->GetName()), "levels");
    // The new name is the old one with the merged file's path in brackets, so the expected text
    // needs the path in the same narrow form the other texts use.
    KxUString8 local;
    KxUString8::FromWide(other.c_str(), &local);
    const std::string renamed = "levels (" + std::string(local.GetData()) + ")";
    EXPECT_EQ(Narrow(root->GetChild(3)->GetName()), renamed);
    ExpectIndexed(Views());
    // The GUID message comes before the rename, the order in which PrepareAppend settles the two.
    // Each is expected once although both documents bring a listener, so a message sent to both
    // sides would fail here as well.
    EXPECT_EQ(g_heard,
              (std::vector<std::string>{"id " + GuidText(Guid(1)) + " " + GuidText(stairs->GetGuid()),
                                        "rename KxOpSavedViewsElement:levels " + renamed}));
}

TEST_F(SavedItemsDocument, AnAppendMergesFoldersOfOneNameAndGivesABroughtInViewAFreeGuid) {
    const std::u16string own = Document("own.zor", views, [](KxOpFolderItem* root) {
        root->AppendChild(Named<KxOpView>(u"entrance", Guid(1)));
        auto* folder = Named<KxOpFolderItem>(u"levels");
        folder->AppendChild(Named<KxOpView>(u"ground", Guid(2)));
        root->AppendChild(folder);
    });
    // The brought-in view with the document's GUID sits in a folder the document has no
    // counterpart of, so the settling of matched groups never meets it.
    const std::u16string other = Document("other.zor", views, [](KxOpFolderItem* root) {
        auto* folder = Named<KxOpFolderItem>(u"levels");
        folder->AppendChild(Named<KxOpView>(u"roof", Guid(3)));
        root->AppendChild(folder);
        auto* aside = Named<KxOpFolderItem>(u"aside");
        aside->AppendChild(Named<KxOpView>(u"entrance again", Guid(1)));
        root->AppendChild(aside);
    });
    ASSERT_NE(Open(own, views), nullptr);
    // The levels folders become one, with ground and then roof inside, while aside has no match
    // and is added whole, which makes three root children. The GUID clash inside aside is settled
    // in FinishMerge, when the joined tree goes into an index that already holds the document's
    // own items.
    ASSERT_EQ(kernel->AppendFile(other.c_str(), nullptr), 1);
    KxOpFolderItem* root = Views()->GetRoot();
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_TRUE(root->GetChild(0)->GetGuid().Equals(Guid(1))) << "the document's view keeps its GUID";
    const auto* levels = static_cast<KxOpGroupItem*>(root->GetChild(1));
    ASSERT_EQ(levels->GetChildCount(), 2) << "one folder of that name";
    EXPECT_EQ(Narrow(levels->GetChild(1)->GetName()), "roof");
    const auto* aside = static_cast<KxOpGroupItem*>(root->GetChild(2));
    ASSERT_EQ(aside->GetChildCount(), 1);
    EXPECT_TRUE(aside->GetChild(0)->HasGuid());
    EXPECT_FALSE(aside->GetChild(0)->GetGuid().Equals(Guid(1)));
    ExpectIndexed(Views());
}

TEST_F(SavedItemsDocument, AViewUpdatedFromTheCurrentOneTakesWhatTheDocumentShowsAsOneUndoableStep) {
    const std::u16string path = Document("views.zor", views, [](KxOpFolderItem* root) {
        auto* tour = Named<KxOpAnimView>(u"tour", Guid(1));
        // Two keys of an animation with speeds of their own, 2.5 and 0.25. The current view set up
        // below moves at 9 and 0.75, so the values found afterwards tell whose speeds were kept.
        for (const char16_t* name : {u"start", u"end"}) {
            auto* key = Named<KxOpView>(name);
            KxNvViewPoint& viewpoint = key->GetValue().GetViewPoint();
            viewpoint.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
            viewpoint.linear = 2.5;
            viewpoint.angular = 0.25;
            tour->AppendChild(key);
        }
        root->AppendChild(tour);
    });
    ASSERT_NE(Open(path, views, true), nullptr);
    auto* ex = static_cast<KxOpKernelEx*>(kernel.get());
    auto* tour = static_cast<KxOpGroupItem*>(Views()->GetRoot()->GetChild(0));
    // The pointer stays good after the update: the view is replaced, and the delta that undoes a
    // replace owns the item it took out. That is why the test may compare the tree with it after
    // Undo.
    auto* old = static_cast<KxOpView*>(tour->GetChild(1));

    // The document now: a viewpoint, clip planes (one of them set but off) and redlines.
    KxOpAnonView now;
    KxNvViewPoint& current = now.GetViewPoint();
    current.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eLinear | KxNvViewPoint::eAngular | KxNvViewPoint::eFocal;
    current.camera.position = {4, 5, 6};
    current.focal = 3;
    current.linear = 9;
    current.angular = 0.75;
    KxOaClipPlaneSet& planes = now.GetClipPlanes();
    planes.SetEnabled(true);
    planes.SetPlane(1, {0, 1, 0}, {0, 3, 0}, 0, true);
    // This plane has a normal and a position but is switched off. The updated view must not take
    // over its geometry, which the check for a default plane shows further down.
    planes.SetPlane(2, {0, 0, 1}, {0, 0, 2}, 0, false);
    {
        // GetElementForEdit wants the registration of a lock on the element's class. The block
        // ends this lock before the next one, on another class, is taken.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpCurrentViewElement::GetClass(), kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<KxOpCurrentViewElement*>(
            kernel->GetElementForEdit(KxOpCurrentViewElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->SetView(now);
    }
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<KxOpRedlineElement*>(
            kernel->GetElementForEdit(KxOpRedlineElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->redlines.Append(KxOpRedline::Create(KxOpRedline::eLine));
        element->redlines.world3d = 1;
    }
    // The view held a record of the node overrides as they were.
    const int32_t nodeIndex = KxOpNodeOverridesElement::GetClass()->index;
    // An otherwise empty record with just the class index set marks the view as one that stores
    // node overrides. The update then looks up the document's current record for that class, so
    // the handle's content is not what is compared later. The AddRef is the handle's own
    // reference.
    auto* handle = new KxOpOverrideHandle;
    handle->record = new KxOpElementRecord;
    handle->record->classIndex = nodeIndex;
    handle->record->AddRef();
    old->GetOverrides().PushBack(handle);
    KxOpElementRecord* record = ex->GetElementRecord(nodeIndex);
    ASSERT_NE(record, nullptr);
    // Counted before the update: one more reference afterwards proves that the view points at the
    // document's record and did not copy it.
    const int32_t shared = record->refs;

    // Starts as true so that the false seen after the first call must have been written by it.
    bool materials = true;
    // A view outside the document's tree has no place to be replaced at, so the call answers 1 and
    // not 0.
    KxOpView loose;
    EXPECT_EQ(KxOpSavedItemsElement::UpdateViewFromCurrent(kernel.get(), &loose, &materials), 1);
    EXPECT_FALSE(materials);
    ASSERT_EQ(KxOpSavedItemsElement::UpdateViewFromCurrent(kernel.get(), old, &materials), 0);
    EXPECT_FALSE(materials) << "the view held no material record";
    ASSERT_EQ(tour->GetChildCount(), 2);
    // Fetched from the tree again, as the update puts a new view in the place of the old one; the
    // group above them stays the same object.
    auto* updated = dynamic_cast<KxOpView*>(tour->GetChild(1));
    ASSERT_NE(updated, nullptr);
    ASSERT_NE(updated, old);
    EXPECT_EQ(Narrow(updated->GetName()), "end");
    const KxNvViewPoint& taken = updated->GetValue().GetViewPoint();
    EXPECT_EQ(taken.camera.position.x, 4);
    EXPECT_EQ(taken.focal, 3);
    EXPECT_EQ(taken.linear, 2.5) << "an animation's key keeps its speeds";
    EXPECT_EQ(taken.angular, 0.25);
    const KxOaClipPlaneSet& clipped = updated->GetValue().GetClipPlanes();
    EXPECT_TRUE(clipped.GetPlane(1)->IsEnabled());
    EXPECT_TRUE(clipped.GetPlane(2)->IsDefault()) << "a plane that is off takes its default";
    ASSERT_EQ(updated->GetRedlines().GetCount(), 1);
    EXPECT_EQ(updated->GetRedlines().world3d, 1);
    ASSERT_EQ(updated->GetOverrides().GetLength(), 1);
    EXPECT_EQ(updated->GetOverrides()[0]->record, record) << "the document's current record, shared";
    EXPECT_EQ(record->refs, shared + 1);

    // One Undo must take back viewpoint, planes, redlines and overrides together. The same old
    // object returns, with its position untouched, which shows that the update worked on another
    // view.
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(tour->GetChild(1), old);
    EXPECT_EQ(old->GetValue().GetViewPoint().linear, 2.5);
    EXPECT_NE(old->GetValue().GetViewPoint().camera.position.x, 4);
    ExpectIndexed(Views());
}

namespace {

// The saved views' tree in its text form, and read back from it into a new folder.
std::string TextOf(KxOpFolderItem* root) {
    // The stream writes into this string, so it is read after EndDocument has completed the text.
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, 441, 0, 0));
    EXPECT_TRUE(writer->BeginDocument(u"exchange", 1));
    root->WriteElement(*writer);
    EXPECT_TRUE(writer->EndDocument(u"exchange"));
    return text.GetData() ? text.GetData() : "";
}

// WriteElement wraps the folder in a viewfolder element, so that element is opened and closed by
// hand around Serialise, which reads its content. The result is null when the text does not open
// or does not start that way.
std::unique_ptr<KxOpFolderItem> FromText(const std::string& text) {
    KxUXMLSource source;
    source.data = text.data();
    source.size = text.size();
    std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
    auto root = std::make_unique<KxOpFolderItem>();
    if (!reader || !reader->BeginDocument(u"exchange", 1) || !reader->BeginElement(u"viewfolder", false))
        return nullptr;
    root->Serialise(*reader);
    reader->EndElement(u"viewfolder");
    return root;
}

// Gives null for a missing root, an empty one or a first child that is no view, and the caller's
// comparison treats null as unequal. The pointer leads into the view and lasts as long as its
// tree.
const KxLRotation* RotationOfFirstView(KxOpFolderItem* root) {
    const auto* view = root && root->GetChildCount() ? dynamic_cast<KxOpView*>(root->GetChild(0)) : nullptr;
    return view ? &view->GetValue().GetViewPoint().camera.rotation : nullptr;
}

}  // namespace

// Mend: a rotation that is unit only to rounding comes back as it was written. A document whose
// saved view, current view and home view hold such a rotation, opened on a viewer, saved, opened
// and saved again, holds the very rotation values in every record, in the saved views' text form
// too, and writes the records of those views byte for byte alike.
TEST_F(SavedItemsDocument, AnUnchangedDocumentKeepsTheRotationsOfItsViewsBitForBit) {
    KxLRotation turn;
    // An uneven axis and a turn of 36 degrees, 0.2 pi in radians, give four components that binary
    // fractions do not hold exactly.
    const KxLVec3f axis = KxLVec3fUnitOf({1.0, 2.0, 3.0});
    KxLRotationSetAxisAngle(&turn, &axis, 36.0 * std::acos(-1.0) / 180.0);
    // As the navigator leaves it: normalised, and still not of length 1 in binary.
    KxLRotationNormalise(&turn);
    // Guards the test itself: if the squares summed to exactly 1, code that normalises once more
    // on reading would change nothing, and the test could not tell it from code that leaves the
    // values alone.
    ASSERT_NE(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z + turn.w * turn.w, 1.0);
    // Compares bytes because the claim is about bits; with == a zero that changed its sign would
    // pass.
    const auto same = [&](const KxLRotation* q) { return q && std::memcmp(q, &turn, sizeof(turn)) == 0; };
    const auto turned = [&](KxOpAnonView* view) {
        KxNvViewPoint& viewpoint = view->GetViewPoint();
        viewpoint.mask = KxNvViewPoint::eCamera;
        viewpoint.camera.position = {4.0, -5.0, 6.0};
        viewpoint.camera.rotation = turn;
    };
    const KxOpElementClass* valueClasses[] = {KxOpCurrentViewElement::GetClass(),
                                              KxOpHomeViewElement::GetClass()};
    ASSERT_NE(valueClasses[1], nullptr);
    std::string path = m_temp.File("views.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, {}, {}, nullptr, 0, [&](KxOpSceneZav& scene) {
        auto* element =
            dynamic_cast<KxOpSavedItemsElement*>(KxOpElementTable::GetOrCreate(&scene.elements, views));
        ASSERT_NE(element, nullptr);
        auto* view = Named<KxOpView>(u"north", Guid(2));
        turned(&view->GetValue());
        element->GetRoot()->AppendChild(view);
        for (const KxOpElementClass* record : valueClasses)
            turned(&static_cast<KxOpViewValueElement*>(
                        KxOpElementTable::GetOrCreate(&scene.elements, record->index))
                        ->GetView());
    }));
    KxUXMLStream::InitDOM();
    const std::vector<std::string> viewChunks = {"S\\KxOpSavedViewsElement", "S\\KxOpCurrentViewElement",
                                                 "S\\KxOpHomeViewElement"};
    std::vector<std::map<std::string, std::string>> saved;
    std::vector<std::string> texts;
    // Round one opens the file the fixture wrote, and rounds two and three open what the round
    // before saved. A drift that adds up with each save therefore has three chances to appear.
    for (int32_t generation = 1; generation <= 3; ++generation) {
        SCOPED_TRACE(generation);
        ASSERT_NE(Open(Wide(path), views, true), nullptr);
        KxTestOSMesaHost<KxOpKernelViewerEx> viewer(16, 16, kernel.get());
        kernel->SetPrimaryViewer(&viewer);
        EXPECT_TRUE(same(&viewer.navigator->viewPoint.camera.rotation));
        for (const KxOpElementClass* record : valueClasses) {
            const auto* element = dynamic_cast<KxOpViewValueElement*>(kernel->GetElement(record->index));
            EXPECT_TRUE(element && same(&element->GetView().GetViewPoint().camera.rotation)) << record->name;
        }
        EXPECT_TRUE(same(RotationOfFirstView(Views()->GetRoot())));
        // The text form is checked on its own: the rotation read back must match bit for bit, and
        // writing it out again must give the same text.
        texts.push_back(TextOf(Views()->GetRoot()));
        const std::unique_ptr<KxOpFolderItem> read = FromText(texts.back());
        EXPECT_TRUE(same(RotationOfFirstView(read.get())));
        EXPECT_EQ(TextOf(read.get()), texts.back());
        // Each save goes to one path: the records that name the file stay alike too.
        path = m_temp.File("resaved.zor");
        ASSERT_TRUE(kernel->Save(Wide(path).c_str(), nullptr));
        // The viewer is local to this round and is destroyed at its end, so the kernel must let go
        // of it first.
        kernel->SetPrimaryViewer(nullptr);
        saved.push_back(zor_plugin_testing::ChunkBodies(path));
        for (const std::string& name : viewChunks) EXPECT_EQ(saved.back().count(name), 1u) << name;
        // Every save names a new revision.
        saved.back().erase("KxOpZavFileInfoChunk");
    }
    KxUXMLStream::TermDOM();
    for (const std::string& name : viewChunks) {
        EXPECT_TRUE(saved[1].at(name) == saved[0].at(name)) << name;
        EXPECT_TRUE(saved[2].at(name) == saved[0].at(name)) << name;
    }
    // Whole files are compared between the last two saves alone. The first save follows a file
    // made by the fixture under another name, so of that one just the view chunks and the texts
    // are held equal.
    EXPECT_TRUE(saved[2] == saved[1]);
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(texts[2], texts[0]);
}

namespace {

// Every redline kind once: a line and a text from pixels through a creator (the line tied to the
// model), then the other seven, in a list that lies in the world.
void DrawEveryKind(KxOpKernelViewer& viewer, KxOpRedlineList* list) {
    // The order is relied on by the caller: the line is at index 0 and the one item with world3d
    // set, and the text is at index 1, where its scale is read. An ASSERT here leaves this helper
    // alone, and the caller's check for nine redlines then stops the test.
    const double red[3] = {1.0, 0.0, 0.0};
    KxOpRedlineListCreator creator(list, false);
    ASSERT_TRUE(creator.AddLine(viewer, {10.7, 20.2}, {40, 50}, red, 2, 0x00FF));
    list->GetAt(0)->world3d = true;
    ASSERT_TRUE(creator.AddText(viewer, {12, 30}, u"two\nlines", red, false));
    auto* ellipse = new KxOpRedlineEllipse;
    ellipse->end = {0.5, 0.25};
    list->Append(ellipse);
    const KxLVec2f triangle[3] = {{0, 0}, {0.5, 1}, {1, 0}};
    list->Append(new KxOpRedlineCloud(triangle, 3, false));
    auto* tag = new KxOpRedlineTag;
    // The largest 64-bit unsigned value, which a detour through a signed or floating type or 32
    // bits would alter.
    tag->id = 18446744073709551615ull;
    tag->commentId = 4;
    tag->anchor = {0.1, 0.2};
    list->Append(tag);
    auto* arrow = new KxOpRedlineArrow;
    arrow->start = {0.3, 0.3};
    list->Append(arrow);
    list->Append(new KxOpRedlinePath(triangle, 3, false));
    auto* box = new KxOpRedlineBox;
    box->start = {0.9, 0.8};
    list->Append(box);
    auto* svg = new KxOpRedlineSvg;
    svg->document.Assign("<svg/>");
    // The length counts the six characters of the document without a terminating zero.
    svg->length = 6;
    list->Append(svg);
    list->world3d = 1;
}

}  // namespace

// Mend: every redline of a saved view is in the saved document (written at 448) and reads back
// equal, with its world3d flag and text scale; a list 448 can say is read as before.
TEST_F(SavedItemsDocument, EveryRedlineOfASavedViewOutlivesASaveAndAnOpen) {
    const std::u16string path = Document("markup.zor", views, [](KxOpFolderItem* root) {
        auto* view = Named<KxOpView>(u"markup", Guid(3));
        // A list of the two kinds with plain settings and scale 1.0, to show that a simple list
        // still reads as before and to give the undo below a count, 2, that differs from 9.
        view->GetRedlines().Append(new KxOpRedlineLine);
        view->GetRedlines().Append(new KxOpRedlineText(u"old", {1, 2}, 1.0, false));
        root->AppendChild(view);
    });
    ASSERT_NE(Open(path, views, true), nullptr);
    auto* view = static_cast<KxOpView*>(Views()->GetRoot()->GetChild(0));
    ASSERT_EQ(view->GetRedlines().GetCount(), 2) << "a 448 list in the 448 form";
    EXPECT_EQ(static_cast<const KxOpRedlineText*>(view->GetRedlines().GetAt(1))->scale, 1.0);

    KxTestOSMesaHost<KxOpKernelViewerEx> viewer(64, 64, kernel.get());
    kernel->SetPrimaryViewer(&viewer);
    // Clones serve as the reference for the comparison after the reopen, because the element's own
    // redlines go away with the kernel that Open() destroys.
    KxOpRedlineList drawn;
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<KxOpRedlineElement*>(
            kernel->GetElementForEdit(KxOpRedlineElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->redlines.Clear();
        DrawEveryKind(viewer, &element->redlines);
        ASSERT_EQ(element->redlines.GetCount(), 9);
        for (int32_t i = 0; i < 9; ++i) drawn.Append(element->redlines.GetAt(i)->Clone());
        drawn.world3d = element->redlines.world3d;
    }
    // The text drawn through the viewer must have a scale other than 1.0; otherwise a reader that
    // just fills in 1.0 would pass the check at the end.
    const double scale = static_cast<const KxOpRedlineText*>(drawn.GetAt(1))->scale;
    ASSERT_NE(scale, 1.0);
    bool materials = false;
    ASSERT_EQ(KxOpSavedItemsElement::UpdateViewFromCurrent(kernel.get(), view, &materials), 0);
    auto* updated = static_cast<KxOpView*>(Views()->GetRoot()->GetChild(0));
    ASSERT_EQ(updated->GetRedlines().GetCount(), 9);
    const std::string saved = m_temp.File("saved.zor");
    // The save comes before the undo, so the file holds the nine redlines while the open document
    // goes back to two.
    ASSERT_TRUE(kernel->Save(Wide(saved).c_str(), nullptr));
    ASSERT_TRUE(kernel->Undo());
    auto* undone = static_cast<KxOpView*>(Views()->GetRoot()->GetChild(0));
    EXPECT_EQ(undone->GetRedlines().GetCount(), 2) << "the view as it was before the update";
    kernel->SetPrimaryViewer(nullptr);

    ASSERT_NE(Open(Wide(saved), views, true), nullptr);
    const KxOpRedlineList& read = static_cast<KxOpView*>(Views()->GetRoot()->GetChild(0))->GetRedlines();
    EXPECT_EQ(read.world3d, 1);
    ASSERT_EQ(read.GetCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.GetAt(i)->GetType(), drawn.GetAt(i)->GetType());
        EXPECT_TRUE(read.GetAt(i)->IsEqual(*drawn.GetAt(i)));
        EXPECT_EQ(read.GetAt(i)->world3d, i == 0);
    }
    EXPECT_EQ(static_cast<const KxOpRedlineText*>(read.GetAt(1))->scale, scale);
    const KxOpRedlineElement* element = KxOpRedlineElement::Of(kernel.get());
    // Both outcomes are fine: no element in the reopened document, or an empty one.
    EXPECT_TRUE(!element || element->redlines.GetCount() == 0) << "the element itself is never saved";
}

}  // namespace saved_items_document_test
