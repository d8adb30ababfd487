/*
 * Exercises zones as part of a document: inserting, changing and undoing zone items, collecting
 * them by state, selecting them by path, saving and reading them back, and gathering scene objects
 * with them. The fixture writes a model of two coloured cubes and opens it through the kernel
 * before each test. Its helpers look the zone element up anew on each call, because the element is
 * absent until first use and a test may open another document. Selections hold paths rather than
 * items, so names are resolved against the zone tree as it stands at that moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel_ex.h"
#include "scene/instance_link.h"
#include "scene/path_set.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_manager.h"
#include "tools/zone_selection_element.h"
#include "tools/zone_spec.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/shadow_material_document_testing.h"

namespace zone_document_test {
namespace {

using zor_plugin_testing::ChunkBodies;
using zor_plugin_testing::Wide;

// A string built from a null pointer is undefined behaviour, so a missing text is turned into an
// empty one first.
std::u16string Text(const char16_t* text) {
    return text ? text : u"";
}

// A document of our writer with a red unit cube at the origin and a blue cube of side 2 at
// (1.5, 0, -9.5), opened through the kernel.
class ZoneDocument : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    // A failed ASSERT in OpenBoxes returns from that function alone. The wrapper passes the
    // failure on to SetUp, and the test body is then not run.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenBoxes()); }
    void OpenBoxes() {
        zor_testing::Model model;
        model.colouredBoxes = true;
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(dir.File("boxes.zor"), model, {}));
        ASSERT_LT(kernel->Open(Wide(dir.File("boxes.zor")).c_str(), nullptr), 64u);
    }
    KxOpZoneManager* Manager() { return KxOpZoneManager::Get(); }
    // Null as long as the document has no zone element; asking for the root does not make one.
    KxOpFolderItem* Root() {
        KxOpZoneElement* element = KxOpZoneElement::Find(kernel.get());
        return element ? element->GetRoot() : nullptr;
    }
    // A box zone item named name inserted at the end of parent (the root when null).
    KxOpZoneItem* Insert(const char16_t* name, const KxLBox3f& box, KxOpGroupItem* parent = nullptr) {
        KxOpZoneItem* item = KxOpZoneItem::CreateForZone(new KxOpZoneCuboid(box));
        item->SetName(name);
        KxOpGroupItem* group = parent ? parent : Root();
        // Before the first insertion there is no root, so the index is 0 and InsertZoneItem has to
        // bring the element into being.
        const int32_t at = group ? group->GetChildCount() : 0;
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(KxOpZoneElement::InsertZoneItem(kernel.get(), parent, at, item));
        return item;
    }
    // The item must already be in the zone tree, since its path is worked out from its place
    // there.
    KxOpElementItemPath PathOf(const KxOpSavedItem* item) {
        KxOpElementItemPath path;
        KxOpSavedItemsElement::GetItemPath(KxOpZoneElement::Find(kernel.get()), item, &path);
        return path;
    }
    // Lists what the stored paths resolve to now, in selection order. A path whose item is gone
    // adds no name, so this list can be shorter than the selection.
    std::vector<std::u16string> SelectedNames() {
        KxUPtrVector<KxOpSavedItem> items;
        KxOpZoneSelectionElement::Find(kernel.get())->GetItems(kernel.get(), &items);
        std::vector<std::u16string> names;
        for (int32_t i = 0; i < items.GetLength(); ++i) names.push_back(Text(items.GetAt(i)->GetName()));
        return names;
    }
    static bool HasChunk(const std::string& path, const char* className) {
        // A chunk matches when its name contains the class name. The two classes looked for here
        // do not contain one another, so a selection chunk is not mistaken for a zone chunk.
        for (const auto& [name, body] : ChunkBodies(path))
            if (name.find(className) != std::string::npos) return true;
        return false;
    }
    static KxLBox3f BoxOf(const KxOpSavedItem* item) {
        // An item that is no zone item, or has no zone, leaves the box all zero. Otherwise these
        // are the bounds after the zone's placement, not its local box.
        KxLBox3f box = {};
        auto* zone = dynamic_cast<const KxOpZoneItem*>(item);
        if (zone && zone->GetZone()) zone->GetZone()->GetBounds(&box);
        return box;
    }
};

}  // namespace

TEST_F(ZoneDocument, TheSelectionIsThereFromTheStartAndTheZoneElementComesOnFirstUse) {
    ASSERT_NE(KxOpZoneSelectionElement::Find(kernel.get()), nullptr);
    // This has to come before GetZoneElement, which makes the element; Find merely looks.
    EXPECT_EQ(KxOpZoneElement::Find(kernel.get()), nullptr);
    KxOpZoneElement* made = Manager()->GetZoneElement(kernel.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, KxOpZoneElement::Find(kernel.get()));
    EXPECT_EQ(Manager()->GetZoneElement(kernel.get()), made) << "made once";
    EXPECT_EQ(Manager()->GetZoneSelectionElement(kernel.get()), KxOpZoneSelectionElement::Find(kernel.get()));
    EXPECT_EQ(KxOpZoneManager::Get(), Manager());
}

TEST_F(ZoneDocument, InsertsAndChangesAreUndoStepsAndDefaultNamesStayDistinct) {
    KxOpZoneItem* first = Insert(u"Zone", {{0, 0, 0}, {1, 1, 1}});
    KxOpZoneItem* second = Insert(u"Zone", {{2, 0, 0}, {3, 1, 1}});
    ASSERT_NE(Root(), nullptr);
    ASSERT_EQ(Root()->GetChildCount(), 2);
    // Both items were given the name Zone, so inserting the second must have told them apart.
    EXPECT_NE(Text(first->GetName()), Text(second->GetName()));
    EXPECT_TRUE(kernel->Undo());
    ASSERT_EQ(Root()->GetChildCount(), 1);
    // The tree holds the inserted object itself, not a copy, which is why the tests can go on
    // using the pointers that Insert returns.
    EXPECT_EQ(Root()->GetChild(0), first);

    // The item is only a carrier for the new zone; the part flag says which of its contents are to
    // be taken over.
    auto* carrier = new KxOpZoneItem(new KxOpZoneCuboid({{-4, -4, -4}, {4, 4, 4}}));
    ASSERT_TRUE(KxOpZoneElement::ChangeZoneItem(kernel.get(), nullptr, 0, carrier, KxOpZoneItem::ePartZone));
    EXPECT_EQ(BoxOf(Root()->GetChild(0)).max.x, 4);
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(BoxOf(Root()->GetChild(0)).max.x, 1) << "the old box is back";

    // This carrier has no zone at all. Were more than the type taken from it, the box check below
    // would fail.
    auto* typed = new KxOpZoneItem;
    typed->type = 4;
    ASSERT_TRUE(KxOpZoneElement::ChangeZoneItem(kernel.get(), nullptr, 0, typed, KxOpZoneItem::ePartType));
    EXPECT_EQ(static_cast<KxOpZoneItem*>(Root()->GetChild(0))->type, 4);
    EXPECT_EQ(BoxOf(Root()->GetChild(0)).max.x, 1) << "a type change keeps the zone";

    // The root has one child, so index 5 is refused. A refused carrier stays with the caller and
    // is deleted here, while the accepted ones above are not.
    auto* refused = new KxOpZoneItem;
    EXPECT_FALSE(KxOpZoneElement::ChangeZoneItem(kernel.get(), nullptr, 5, refused, KxOpZoneItem::ePartZone));
    delete refused;
}

TEST_F(ZoneDocument, ItemsInState1AreListedDepthFirstThroughFolders) {
    KxOpZoneItem* a = Insert(u"A", {{0, 0, 0}, {1, 1, 1}});
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Storey");
    // Index 1 puts the folder after A. With D inserted last, the tree reads A, Storey with B and
    // C, then D, so going depth first must give A, C, D with B left out for its state 2.
    ASSERT_EQ(KxOpSavedItemsElement::InsertItem(kernel.get(), nullptr, KxOpZoneElement::GetClass()->index,
                                                nullptr, 1, folder),
              0);
    KxOpZoneItem* b = Insert(u"B", {{0, 0, 0}, {1, 1, 1}}, folder);
    KxOpZoneItem* c = Insert(u"C", {{0, 0, 0}, {1, 1, 1}}, folder);
    KxOpZoneItem* d = Insert(u"D", {{0, 0, 0}, {1, 1, 1}});
    a->state = 1;
    c->state = 1;
    d->state = 1;
    b->state = 2;
    KxUPtrVector<KxOpZoneItem> found;
    Manager()->CollectItemsInState1(kernel.get(), &found);
    ASSERT_EQ(found.GetLength(), 3);
    EXPECT_EQ(found.GetAt(0), a);
    EXPECT_EQ(found.GetAt(1), c);
    EXPECT_EQ(found.GetAt(2), d);
}

TEST_F(ZoneDocument, SelectionReferencesResolveInOrderSkipTheRemovedAndFollowRenames) {
    KxOpZoneItem* north = Insert(u"North", {{0, 0, 0}, {1, 1, 1}});
    KxOpZoneItem* south = Insert(u"South", {{0, 0, 0}, {1, 1, 1}});
    Insert(u"East", {{0, 0, 0}, {1, 1, 1}});
    KxOpZoneSelectionElement* selection = KxOpZoneSelectionElement::Find(kernel.get());
    ASSERT_NE(selection, nullptr);
    // South is added before North, against their order in the tree, so the check shows that the
    // selection's own order counts.
    selection->selection.Add(PathOf(south));
    selection->selection.Add(PathOf(north));
    // A path can also be put together by hand: for an item directly under the root it is the class
    // name of the element and the item's name.
    selection->selection.Add(KxOpElementItemPath(KxOpZoneElement::kClassName, u"East"));
    EXPECT_EQ(SelectedNames(), (std::vector<std::u16string>{u"South", u"North", u"East"}));

    ASSERT_EQ(KxOpSavedItemsElement::RemoveItem(kernel.get(), nullptr, KxOpZoneElement::GetClass()->index,
                                                nullptr, 2),
              0);
    EXPECT_EQ(SelectedNames(), (std::vector<std::u16string>{u"South", u"North"}));
    EXPECT_EQ(selection->selection.GetCount(), 3) << "the reference outlives its item";

    KxOpElementTableContext context;
    context.table = kernel->GetElementTable();
    context.classIndex = KxOpZoneElement::GetClass()->index;
    // The notification is sent directly and the item keeps its name; what is tested is that the
    // matching reference is rewritten and the other one is left alone.
    KxOpElementTable::NotifyItemRenamed(&context, PathOf(north), u"Far north");
    EXPECT_EQ(Text(selection->selection.GetAt(1)->GetPath()), u"Far north");
    EXPECT_EQ(Text(selection->selection.GetAt(0)->GetPath()), u"South");
}

TEST_F(ZoneDocument, ZonesStatesTypesAndSelectionsComeBackFromTheSavedDocument) {
    KxOpZoneItem* room = Insert(u"Room", {{-1, -1, -1}, {1, 1, 1}});
    KxOpZoneItem* hall = Insert(u"Hall", {{0, 0, 0}, {5, 2, 3}});
    room->state = 1;
    room->type = 6;
    room->typeText.Assign(u"Wet room 温度");
    room->GetZone()->flags = KxOpZone::eSelected;
    hall->type = 3;
    // A quarter turn about z followed by a shift of 10 in x, so that the placement has to survive
    // saving as well as the box.
    static_cast<KxOpZoneCuboid*>(hall->GetZone())->SetTransform({{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {10, 0, 0}});
    KxOpZoneSelectionElement::Find(kernel.get())->selection.Add(PathOf(hall));

    const std::string path = dir.File("zones.zor");
    ASSERT_TRUE(kernel->Save(Wide(path).c_str(), nullptr));
    EXPECT_TRUE(HasChunk(path, "KxOpZoneElement"));
    EXPECT_TRUE(HasChunk(path, "KxOpZoneSelectionElement"));
    // Opening the file builds the items anew. From here on they are read from the tree again, and
    // the earlier pointers are not used.
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    ASSERT_NE(Root(), nullptr);
    ASSERT_EQ(Root()->GetChildCount(), 2);
    auto* readRoom = dynamic_cast<KxOpZoneItem*>(Root()->GetChild(0));
    auto* readHall = dynamic_cast<KxOpZoneItem*>(Root()->GetChild(1));
    ASSERT_NE(readRoom, nullptr);
    ASSERT_NE(readHall, nullptr);
    EXPECT_EQ(readRoom->state, 1u);
    EXPECT_EQ(readRoom->type, 6);
    EXPECT_EQ(Text(readRoom->typeText.GetData()), u"Wet room 温度");
    ASSERT_NE(readRoom->GetZone(), nullptr);
    EXPECT_EQ(readRoom->GetZone()->flags & KxOpZone::eSelected, uint32_t(KxOpZone::eSelected)) << "as stored";
    // With an item in state 1 the document's zone tool shows only the selected zones.
    EXPECT_EQ(readRoom->GetZone()->flags & KxOpZone::eHiddenUnlessSelected,
              uint32_t(KxOpZone::eHiddenUnlessSelected));
    EXPECT_EQ(readHall->state, 2u);
    EXPECT_EQ(readHall->type, 3);
    // The placement takes (x, y) to (10 - y, x). The local box of 0 to 5 by 0 to 2 thus lands on 8
    // to 10 in x and 0 to 5 in y.
    const KxLBox3f box = BoxOf(readHall);
    EXPECT_NEAR(box.min.x, 8, 1e-12);
    EXPECT_NEAR(box.max.y, 5, 1e-12);
    EXPECT_EQ(SelectedNames(), std::vector<std::u16string>{u"Hall"});

    const std::string old = dir.File("old.zor");
    // Format 441 is one below the first that holds zones, while the selection is still written.
    // Its path to Hall is read back but has nothing to resolve to.
    ASSERT_TRUE(kernel->SaveTemporaryDocument(Wide(old).c_str(), 441, nullptr));
    EXPECT_FALSE(HasChunk(old, "KxOpZoneElement")) << "zones are written from format 442";
    EXPECT_TRUE(HasChunk(old, "KxOpZoneSelectionElement"));
    ASSERT_LT(kernel->Open(Wide(old).c_str(), nullptr), 64u);
    EXPECT_EQ(KxOpZoneElement::Find(kernel.get()), nullptr);
    ASSERT_NE(KxOpZoneSelectionElement::Find(kernel.get()), nullptr);
    ASSERT_EQ(KxOpZoneSelectionElement::Find(kernel.get())->selection.GetCount(), 1);
    EXPECT_EQ(Text(KxOpZoneSelectionElement::Find(kernel.get())->selection.GetAt(0)->GetPath()), u"Hall");
    EXPECT_TRUE(SelectedNames().empty()) << "its item did not travel";
}

TEST_F(ZoneDocument, AZoneSetTakesTheStraddlingObjectOnlyWhenTouchingCounts) {
    // Red lies wholly inside; Blue reaches out of the box in x and z.
    KxOpZoneItem* slab = Insert(u"Slab", {{-1, -1, -10}, {1, 1, 1}});
    struct Case {
        int32_t mode;
        int32_t parents;
    };
    // Blue spans 0.5 to 2.5 in x and -10.5 to -8.5 in z, while the slab ends at x = 1 and z = -10,
    // so they overlap in part. The inside mode must give Red alone, the touching mode both.
    for (const Case& c : {Case{KxOpZoneSpec::eModeInside, 1}, Case{KxOpZoneSpec::eModeTouching, 2}}) {
        SCOPED_TRACE(c.mode);
        KxOpZoneSpec zones;
        zones.AddReference(PathOf(slab));
        zones.SetMode(c.mode);
        KxOaPathSet paths;
        ASSERT_TRUE(zones.CollectPaths(kernel.get(), &paths));
        EXPECT_EQ(paths.GetLinks().GetLength(), c.parents);
    }
}

}  // namespace zone_document_test
