/*
 * Tests selection sets inside a real document: evaluation on demand, round trips through current
 * and older stream forms, unhiding, and the events that make a cached result stale. Most tests
 * open a scene, hand new sets to the document, read their evaluated mark and compare the objects
 * found by name. Items passed to the document belong to it, so raw pointers to them end with the
 * kernel. After a save or an undo the tests therefore fetch the sets again from the root. A result
 * has to be evaluated, or put in place by hand, before a test can see it dropped.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel_events.h"
#include "kernel/node_overrides_element.h"
#include "math/transform.h"
#include "scene/partition.h"
#include "scene/path_index_table.h"
#include "scene/type_registry.h"
#include "selection/property_override.h"
#include "selection/selection_set_testing.h"
#include "selection/selection_sets_watcher.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_plugin.h"
#include "selection/selection_tree_watcher.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "views/shadow_node_attribs_element.h"

namespace selection_set_document_test {

namespace {

using selection_set_testing::EventCounter;
using selection_set_testing::NameOf;
using selection_set_testing::NamesOf;
using zor_plugin_testing::Wide;

// Adds to the shared document fixture a round trip for a single element at any stream version,
// without saving a whole document.
class KxOpSelectionSetDocument : public selection_set_testing::SetsDocument {
protected:
    // The element written at a stream version with the scene's path table, as a document's chunk.
    std::vector<uint8_t> Written(KxOpElement& element, int32_t version) {
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        // Schema and version are set before Begin, and ReadInto does the same with the same
        // values, since the element picks its form by the version.
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        EXPECT_TRUE(writer.Begin(false, false));
        KxOaPathIndexTable table;
        table.SetPartition(kernel->GetScene()->GetFirstLink());
        // Every link needs its number before the element is written. ReadInto builds its table
        // from the same partition, so the numbers lead back to the links of this same scene.
        table.NumberAll(&writer);
        {
            KxOpElementWriteContext context(&writer, KxOpElementRWContext::ePurposeDocument, kernel.get(),
                                            kernel->GetCurrentSceneRoot(), nullptr);
            context.pathTable = &table;
            // The context ends with this block, before End finishes the stream.
            element.Write(context, 0);
            EXPECT_EQ(writer.error, 0);
        }
        EXPECT_TRUE(writer.End());
        return Contents(buffer);
    }
    int32_t ReadInto(KxOpElement* element, const std::vector<uint8_t>& bytes, int32_t version) {
        KxUStreamBuffer buffer;
        buffer.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream reader(&buffer);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = version;
        EXPECT_TRUE(reader.Begin(false, false));
        // Set after Begin, so the version given here is the one in force while the element reads.
        reader.dataVersion = version;
        KxOaPathIndexTable table;
        table.SetPartition(kernel->GetScene()->GetFirstLink());
        table.CollectAll(&reader);
        {
            KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, kernel.get(),
                                           kernel->GetCurrentSceneRoot(), nullptr);
            context.pathTable = &table;
            element->Read(context, 0);
        }
        // Taken before End, so the result speaks of the reading alone.
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }
    // Gives null for a child of another type, such as a folder, so callers assert on the result
    // before using it.
    KxOpSelectionSet* SetAt(KxOpGroupItem* parent, int32_t index) const {
        return dynamic_cast<KxOpSelectionSet*>(parent->GetChild(index));
    }
};

}  // namespace

TEST_F(KxOpSelectionSetDocument, ASearchSetRunsItsSearchOnFirstUseAndAgainAfterACancel) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    const KxOpFindSpec spec = Search(pump);
    KxOpSelection expected;
    {
        // Running the search directly gives the reference result, 500 links, against which the
        // set's own evaluation is measured.
        KxOpFind find(kernel.get(), &spec);
        ASSERT_EQ(find.FindAll(&expected), KxOpFind::eFound);
    }
    ASSERT_EQ(expected.GetCount(), 500);

    KxOpSelectionSet set(spec);
    EXPECT_EQ(set.GetKind(), KxOpSelectionSet::eKindSearch);
    EXPECT_EQ(set.GetSource().evaluated, 0);
    EXPECT_TRUE(set.IsPersistent());
    KxLBox3f box;
    // Without a kernel GetBox returns before it touches the set, so the next call is still the
    // first evaluation.
    EXPECT_FALSE(set.GetBox(nullptr, &box));
    ASSERT_TRUE(set.GetBox(kernel.get(), &box));
    EXPECT_EQ(set.GetSource().evaluated, 1);
    EXPECT_TRUE(set.GetSource().selection.IsEqual(expected));
    KxLBox3f union_;
    expected.ComputeBoundingBox(&union_, 0);
    EXPECT_EQ(box.min.x, union_.min.x);
    EXPECT_EQ(box.max.y, union_.max.y);
    KxLVec3f centre;
    EXPECT_TRUE(set.GetLocation(kernel.get(), &centre));

    KxOpFindSpec below = Search(pump);
    // Same conditions, other mode: only the mode makes this search unfit for the archive.
    below.SetMode(eFindBelow);
    EXPECT_FALSE(KxOpSelectionSet(below).IsPersistent()) << "only searches of the whole model are archived";
    EXPECT_FALSE(KxOpSelectionSet(expected).IsPersistent());

    KxOpSelectionSet cancelled(spec);
    // While this is set the search counts as cancelled and evaluated falls back to 0. The next
    // call clears what was found so far and searches from the start, so it must give all 500 links
    // without duplicates.
    kernel->refusing = true;
    cancelled.GetSelection(kernel.get());
    EXPECT_EQ(cancelled.GetSource().evaluated, 0);
    kernel->refusing = false;
    EXPECT_TRUE(cancelled.GetSelection(kernel.get()).IsEqual(expected));
    EXPECT_EQ(cancelled.GetSource().evaluated, 1);
}

TEST_F(KxOpSelectionSetDocument, ExplicitSetsOfTheSameLinksInOtherOrdersDiffer) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    KxOpSelection forward, backward;
    // Both selections hold the same two links. Order is part of an explicit set's content, so 1, 2
    // and 2, 1 differ.
    forward.AddPath(nodes[1]);
    forward.AddPath(nodes[2]);
    backward.AddPath(nodes[2]);
    backward.AddPath(nodes[1]);
    KxOpSelectionSet a(forward), b(backward), c(forward);
    EXPECT_EQ(a.GetKind(), KxOpSelectionSet::eKindExplicit);
    EXPECT_FALSE(a.IsEqual(b));
    EXPECT_FALSE(a.Reconcile(b, KxOpSavedItemIndex(), nullptr));
    EXPECT_TRUE(a.IsEqual(c));
    EXPECT_TRUE(a.Reconcile(c, KxOpSavedItemIndex(), nullptr));
    // The value alone is enough to make Reconcile refuse. A different name would not be, since
    // Reconcile does not look at names.
    c.SetValue(7);
    EXPECT_FALSE(a.Reconcile(c, KxOpSavedItemIndex(), nullptr));
}

TEST_F(KxOpSelectionSetDocument, SetsInAFolderComeBackEqualFromTheWrittenDocument) {
    ASSERT_NO_FATAL_FAILURE(OpenBoxes());
    const KxOpElementItemPath zone = AddZone(u"Room", {{-1, -1, -1}, {1, 1, 1}});
    KxOpSelection both;
    both.AddPath(blue);
    both.AddPath(red);
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Checks");
    // One set of each kind, so the stream has to carry all three kind words.
    auto* explicitSet = new KxOpSelectionSet(both);
    auto* searchSet = new KxOpSelectionSet(Search(pump));
    auto* zoneSet = new KxOpSelectionSet(Zones({zone}, KxOpZoneSpec::eModeInside));
    const char16_t* names[] = {u"Both", u"Pumps", u"In the room"};
    KxOpSelectionSet* sets[] = {explicitSet, searchSet, zoneSet};
    for (int32_t i = 0; i < 3; ++i) {
        sets[i]->SetName(names[i]);
        // The text includes a character that takes two UTF-16 units, so a loss in either half of a
        // surrogate pair would show.
        sets[i]->SetText(u"温度 𝄞");
        // The values are 0x1234567890 times 1, 2 and 3. All need more than 32 bits, so a stream
        // that kept only the low half would fail the comparison.
        sets[i]->SetValue(uint64_t(0x1234567890ull) * uint64_t(i + 1));
        sets[i]->AddComment(u"look here", 40 + i);
        // The folder takes over the sets and the document then takes over the folder; the pointers
        // kept here are only borrowed.
        folder->AppendChild(sets[i]);
    }
    ASSERT_NO_FATAL_FAILURE(AddItem(folder));
    EXPECT_EQ(zoneSet->GetKind(), KxOpSelectionSet::eKindZone);
    EXPECT_EQ(NamesOf(zoneSet->GetSelection(kernel.get())), std::vector<std::u16string>{u"Red"});
    for (KxOpSelectionSet* set : sets) EXPECT_TRUE(set->HasGuid());
    // Copies to compare with: the document's sets go with the document.
    std::vector<std::unique_ptr<KxOpSelectionSet>> before;
    // Clone keeps the GUID too, which the comparison after reloading relies on.
    for (KxOpSelectionSet* set : sets) before.emplace_back(static_cast<KxOpSelectionSet*>(set->Clone()));

    ASSERT_TRUE(kernel->Save(Wide(File("sets.zor")).c_str(), nullptr));
    // Assigning the new kernel destroys the old one with its document. The folder, the three sets
    // and the links in blue and red must not be used after this line.
    kernel = std::make_unique<selection_set_testing::SetsKernel>();
    ASSERT_NO_FATAL_FAILURE(OpenFile(File("sets.zor")));
    ASSERT_NE(Sets(), nullptr);
    ASSERT_EQ(Sets()->GetChildCount(), 1);
    auto* read = dynamic_cast<KxOpFolderItem*>(Sets()->GetChild(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::u16string(read->GetName()), u"Checks");
    ASSERT_EQ(read->GetChildCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KxOpSelectionSet* set = SetAt(read, i);
        ASSERT_NE(set, nullptr);
        EXPECT_TRUE(set->GetGuid().Equals(before[size_t(i)]->GetGuid()));
        EXPECT_EQ(set->GetKind(), before[size_t(i)]->GetKind());
        if (i == 0) {
            // The links are the new document's: the same objects by name and order.
            EXPECT_EQ(NamesOf(set->GetSource().selection), (std::vector<std::u16string>{u"Blue", u"Red"}));
            // Links of two documents can never be the same pointers. Once names and order are
            // checked, the copy takes over the new links, so that IsEqual below still tests name,
            // comments, text and value.
            before[0]->GetSource().selection.Assign(set->GetSource().selection);
        }
        // The zone set's copy was made after an evaluation and the set just read has none. IsEqual
        // compares only the references of a zone set, so this makes no difference.
        EXPECT_TRUE(set->IsEqual(*before[size_t(i)]));
    }
    // Evaluating again shows that the stored reference finds its zone in the new document.
    EXPECT_EQ(NamesOf(SetAt(read, 2)->GetSelection(kernel.get())), std::vector<std::u16string>{u"Red"});
}

TEST_F(KxOpSelectionSetDocument, OldStreamsCarryOnlyTheSetsAtTheRoot) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    KxOpSelection some;
    // Node 3 goes in before node 1 so that a reader that sorted the links would be noticed.
    some.AddPath(nodes[3]);
    some.AddPath(nodes[1]);
    auto* top = new KxOpSelectionSet(some);
    top->SetName(u"Top");
    top->SetText(u"kept");
    top->SetValue(9);
    top->AddComment(u"c", 1);
    ASSERT_NO_FATAL_FAILURE(AddItem(top));
    auto* search = new KxOpSelectionSet(Search(pump));
    search->SetName(u"Pumps");
    ASSERT_NO_FATAL_FAILURE(AddItem(search));
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Inner");
    // This set must not appear in the old forms: the root holds three children here, but only two
    // come back.
    folder->AppendChild(new KxOpSelectionSet(some));
    ASSERT_NO_FATAL_FAILURE(AddItem(folder));

    // Each version lies just below a change of form: 81 before the saved-item form of 82, 35
    // before 36, where the older form of the whole element ends, and 4 before 5, where the kind
    // word begins.
    for (int32_t version : {81, 35, 4}) {
        SCOPED_TRACE(version);
        // At version 4 the writing also runs the document's own search, because that form can hold
        // only its objects.
        const std::vector<uint8_t> bytes = Written(*KxOpSelectionSetsElement::Find(kernel.get()), version);
        KxOpSelectionSetsElement read;
        ASSERT_EQ(ReadInto(&read, bytes, version), 0);
        ASSERT_EQ(read.GetRoot()->GetChildCount(), 2) << "no folder in the old forms";
        KxOpSelectionSet* first = SetAt(read.GetRoot(), 0);
        KxOpSelectionSet* second = SetAt(read.GetRoot(), 1);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(std::u16string(first->GetName()), u"Top");
        EXPECT_EQ(std::u16string(first->GetText()), u"kept");
        EXPECT_EQ(first->GetValue(), 9u);
        EXPECT_EQ(first->GetComments().GetCount(), 1);
        EXPECT_EQ(NamesOf(first->GetSource().selection), (std::vector<std::u16string>{u"Node 3", u"Node 1"}));
        EXPECT_EQ(std::u16string(second->GetName()), u"Pumps");
        if (version >= 5) {
            EXPECT_EQ(second->GetKind(), KxOpSelectionSet::eKindSearch);
            // The search travels without its result, so the set has to search again on first use.
            EXPECT_EQ(second->GetSource().evaluated, 0);
        } else {
            // Below 5 a search travels as the objects it found.
            EXPECT_EQ(second->GetKind(), KxOpSelectionSet::eKindExplicit);
            EXPECT_EQ(second->GetSource().selection.GetCount(), 500);
        }
    }
}

TEST_F(KxOpSelectionSetDocument, BelowVersion445ZoneSetsAreWrittenAsTheirObjectsAndTheDocumentKeepsItsZones) {
    ASSERT_NO_FATAL_FAILURE(OpenBoxes());
    const KxOpElementItemPath zone = AddZone(u"Room", {{-1, -1, -1}, {1, 1, 1}});
    auto* zoneSet = new KxOpSelectionSet(Zones({zone}, KxOpZoneSpec::eModeTouching));
    zoneSet->SetName(u"Room set");
    ASSERT_NO_FATAL_FAILURE(AddItem(zoneSet));
    // Version 444 is the last one in which zone sets travel as objects. The conversion is for the
    // file only, so the checks that follow look at the set in the saving document.
    ASSERT_TRUE(kernel->SaveTemporaryDocument(Wide(File("old.zor")).c_str(), 444, nullptr));
    ASSERT_EQ(zoneSet->GetKind(), KxOpSelectionSet::eKindZone) << "the saving document keeps its zones";
    ASSERT_EQ(zoneSet->GetSource().zones.GetCount(), 1);
    EXPECT_TRUE(zoneSet->GetSource().zones.GetAt(0)->Equals(zone));

    kernel = std::make_unique<selection_set_testing::SetsKernel>();
    ASSERT_NO_FATAL_FAILURE(OpenFile(File("old.zor")));
    ASSERT_NE(Sets(), nullptr);
    ASSERT_EQ(Sets()->GetChildCount(), 1);
    KxOpSelectionSet* read = SetAt(Sets(), 0);
    ASSERT_NE(read, nullptr);
    // The zone reference is gone after reloading. The box from -1 to 1 touches only Red, so the
    // set is now an explicit one with that single link.
    EXPECT_EQ(read->GetKind(), KxOpSelectionSet::eKindExplicit);
    EXPECT_EQ(NamesOf(read->GetSource().selection), std::vector<std::u16string>{u"Red"});
}

TEST_F(KxOpSelectionSetDocument, ZoneModesTellObjectsWhollyInsideFromTouchedOnes) {
    ASSERT_NO_FATAL_FAILURE(OpenBoxes());
    // Red lies wholly inside; Blue reaches out of the box in x and z.
    const KxOpElementItemPath zone = AddZone(u"Slab", {{-1, -1, -10}, {1, 1, 1}});
    // The two sets share the zone and differ only in mode. Red counts in both, while Blue, which
    // is partly outside, counts only when touching is enough.
    KxOpSelectionSet inside(Zones({zone}, KxOpZoneSpec::eModeInside));
    KxOpSelectionSet touching(Zones({zone}, KxOpZoneSpec::eModeTouching));
    EXPECT_EQ(NamesOf(inside.GetSelection(kernel.get())), std::vector<std::u16string>{u"Red"});
    EXPECT_EQ(NamesOf(touching.GetSelection(kernel.get())), (std::vector<std::u16string>{u"Red", u"Blue"}));
    KxOpZoneSpec elsewhere = Zones({zone}, KxOpZoneSpec::eModeInside);
    elsewhere.RemoveAt(0);
    // The reference has the right form but names the saved-views element. A source holding it
    // would not be a zone set either, because IsZone asks IsValid.
    elsewhere.AddReference(KxOpElementItemPath("KxOpSavedViewsElement", u"Slab"));
    EXPECT_FALSE(elsewhere.IsValid()) << "references into another element";
    KxOpSelection none;
    // Selecting through an invalid specification reports false.
    EXPECT_FALSE(elsewhere.SelectObjects(kernel.get(), &none));
}

TEST_F(KxOpSelectionSetDocument, UnhideShowsTheSetAndHidesTheSiblingsOnTheWayUp) {
    ASSERT_NO_FATAL_FAILURE(OpenBoxes());
    const std::vector<KxOaInstanceLink*> leaves = {red->firstChild, blue->firstChild};
    std::vector<bool> shownBefore;
    {
        KxOpNodeOverridesHelper hide(kernel.get());
        ASSERT_TRUE(hide.SetHidden(group, true));
        // Red's leaf is now hidden twice, by its own bit and through the group, while Blue's leaf
        // is hidden through the group alone. Unhide has to deal with both cases.
        ASSERT_TRUE(hide.SetHidden(red->firstChild, true));
    }
    for (KxOaInstanceLink* leaf : leaves)
        shownBefore.push_back(!KxOpSelectionSet::IsLinkHidden(kernel.get(), leaf));
    EXPECT_EQ(shownBefore, (std::vector<bool>{false, false}));
    const KxOpNodeOverridesElement* overrides = KxOpNodeOverridesElement::Find(kernel.get());
    ASSERT_NE(overrides, nullptr);
    // The override word of each link is noted before the command, so that Undo can be compared
    // link by link and not just by what shows.
    const std::vector<KxOaInstanceLink*> all = {root, group, red, red->firstChild, blue, blue->firstChild};
    std::vector<uint32_t> words;
    for (KxOaInstanceLink* link : all) words.push_back(overrides->GetOverride(link));

    KxOpSelection xs;
    xs.AddPath(red);
    KxOpSelectionSet set(xs);
    // The walk below Red clears its leaf. Red itself is hidden only through the group, so the
    // climb clears the group's bit and hides Blue in exchange. It ends at the root, which was not
    // hidden.
    set.Unhide(kernel.get(), u"Unhide");
    overrides = KxOpNodeOverridesElement::Find(kernel.get());
    EXPECT_FALSE(KxOpSelectionSet::IsLinkHidden(kernel.get(), red->firstChild)) << "below X";
    EXPECT_FALSE(KxOpSelectionSet::IsLinkHidden(kernel.get(), red));
    EXPECT_TRUE(KxOpSelectionSet::IsLinkHidden(kernel.get(), blue)) << "the sibling on the way up";
    // The leaves shown now are those shown before plus X's.
    for (size_t i = 0; i < leaves.size(); ++i)
        EXPECT_EQ(!KxOpSelectionSet::IsLinkHidden(kernel.get(), leaves[i]), shownBefore[i] || i == 0) << i;

    // One Undo is enough, because Unhide puts all its changes into a single step.
    ASSERT_TRUE(kernel->Undo());
    // Undo may leave the document without this element; the comparison then takes each word as 0.
    overrides = KxOpNodeOverridesElement::Find(kernel.get());
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(overrides ? overrides->GetOverride(all[i]) : 0u, words[i]) << NameOf(all[i]).size() << i;
}

TEST_F(KxOpSelectionSetDocument, ThePropertyChangesAndTheModelMovesDropOnlyTheResultsTheyCanAffect) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    KxUName* overrideCategory = Held(nullptr, "KxOaPropOverrideCat");
    KxUName* itemCategory = Held(nullptr, "KxOaNode");
    // Three searches that depend on different things: the override category, the pump condition
    // and the item category. The last one sits in a folder, to show that dropping a result also
    // reaches nested sets.
    auto* overridden = new KxOpSelectionSet(Search(overrideCategory, eCategoryByInternalName));
    auto* pumps = new KxOpSelectionSet(Search(pump));
    auto* items = new KxOpSelectionSet(Search(itemCategory, eCategoryByInternalName));
    auto* folder = new KxOpFolderItem;
    folder->AppendChild(items);
    ASSERT_NO_FATAL_FAILURE(AddItem(overridden));
    ASSERT_NO_FATAL_FAILURE(AddItem(pumps));
    ASSERT_NO_FATAL_FAILURE(AddItem(folder));
    // All three are evaluated first, as a mark of 0 later on means a dropped result only if it was
    // 1 before.
    for (KxOpSelectionSet* set : {overridden, pumps, items}) set->GetSelection(kernel.get());
    // No property is overridden yet, so the search succeeds with nothing found. An empty result
    // still counts as evaluated.
    EXPECT_EQ(overridden->GetSource().selection.GetCount(), 0);
    // Created after the evaluations, so the count starts with the first change below.
    EventCounter invalidated(kernel.get(), kernel->GetCachesInvalidatedEvent());

    auto* value = new KxOpPropOverrideValue;
    value->AddCategory(u"Checked")->properties.AddFloat(Held(u"Pressure", "Pressure"), 2.5);
    // Gives node 7 an override, which can change the first search but not the one for pumps. One
    // event is sent for the change.
    ASSERT_TRUE(KxOpPropertyOverrideElement::SetValue(kernel.get(), nodes[7], value));
    EXPECT_EQ(overridden->GetSource().evaluated, 0);
    EXPECT_EQ(pumps->GetSource().evaluated, 1);
    EXPECT_EQ(invalidated.count, 1);
    EXPECT_EQ(NamesOf(overridden->GetSelection(kernel.get())), std::vector<std::u16string>{u"Node 7"});

    // A change of the placements class alone drops the searches on the item category.
    for (KxOpSelectionSet* set : {overridden, pumps, items}) set->GetSelection(kernel.get());
    // Taking the lock on this class and letting it go counts as a change, even though nothing is
    // edited in between.
    KxOpElementClass* placements =
        KxOpElementClass::Get(KxOpElementClass::FindIndex("KxOpShadNodeAttribsElement"));
    ASSERT_NE(placements, nullptr);
    { KxOpAutoLock lock = KxOpAutoLock::LockElementClass(placements, kernel.get(), 0, nullptr); }
    EXPECT_EQ(items->GetSource().evaluated, 0) << "a search on the item category, inside a folder";
    EXPECT_EQ(pumps->GetSource().evaluated, 1);
    EXPECT_EQ(overridden->GetSource().evaluated, 1);
    EXPECT_EQ(invalidated.count, 2);

    // A model move, which also changes the scene, drops it too.
    items->GetSelection(kernel.get());
    KxLTransform3f moved;
    // An unrotated shift by 5 along x.
    const KxLAffine3f shift = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {5, 0, 0}};
    KxLTransform3f::SetAffine(&moved, &shift);
    ASSERT_EQ(KxOpShadNodeAttribsElement::SetModelTransform(kernel.get(), root->node, moved, 0, 0), 1);
    EXPECT_EQ(items->GetSource().evaluated, 0);
    // The move may send more than one event, so only a lower bound is checked.
    EXPECT_GT(invalidated.count, 2);
}

TEST_F(KxOpSelectionSetDocument, ATreeChangeDropsSearchesScopedThroughTheSetTree) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    KxOpFindSpec scoped = Search(pump);
    scoped.GetLocator().FromText(u"kxop_selection_set_tree/Others");
    auto* throughSets = new KxOpSelectionSet;
    // Puts an empty result in place and marks it evaluated without running the search, so the
    // scope need not lead to anything in this document.
    throughSets->SetSearchResult(scoped, KxOpSelection());
    auto* whole = new KxOpSelectionSet;
    whole->SetSearchResult(Search(pump), KxOpSelection());
    ASSERT_NO_FATAL_FAILURE(AddItem(throughSets));
    ASSERT_NO_FATAL_FAILURE(AddItem(whole));
    EventCounter invalidated(kernel.get(), kernel->GetCachesInvalidatedEvent());
    KxOpSelectionTreeInterfaceWatcher* trees = kernel->GetSelectionTreeWatcher();
    ASSERT_NE(trees, nullptr);
    // Fires the event directly, in place of a real change to a tree. The cast selects the Fire of
    // the event base.
    static_cast<KxOpStateEvent*>(trees)->Fire(kernel.get());
    EXPECT_EQ(throughSets->GetSource().evaluated, 0);
    EXPECT_EQ(whole->GetSource().evaluated, 1) << "a whole-model locator is not affected";
    EXPECT_EQ(invalidated.count, 1);
    // The scoped set is already unevaluated and the other one is not affected, so a second change
    // finds no work.
    static_cast<KxOpStateEvent*>(trees)->Fire(kernel.get());
    EXPECT_EQ(invalidated.count, 1) << "nothing left to drop: no event";
}

namespace {

// A tree plug-in of standard trees under a name of its own, never registered.
class NamedTreePlugin : public KxOpSelectionTreePlugin {
public:
    // The name is what links a search to this tree: it is the first part of a locator path such as
    // kxtest_named_tree/Level 2.
    NamedTreePlugin() : KxOpSelectionTreePlugin(0, "kxtest_named_tree", 1) {}
    // The caller owns the new interface; the test puts it into a unique_ptr.
    KxOpSelectionTreeInterface* CreateTreeInterface(KxOpState* kernel, int32_t) override {
        return new KxOpStdSelectionTreeInterface(kernel, 0);
    }
};

}  // namespace

TEST_F(KxOpSelectionSetDocument, AChangeOfANamedTreeDropsOnlyTheSearchesScopedThroughIt) {
    ASSERT_NO_FATAL_FAILURE(OpenNodes());
    struct Case {
        const char16_t* scope;  // null: the whole model
        int32_t evaluated;      // after the named tree changed
    };
    // Two of the four results go: the one scoped through the changed tree and also the one scoped
    // through the selection set tree, although that is a different tree. The scope through another
    // named tree and the search of the whole model stay.
    const Case cases[] = {
        {u"kxtest_named_tree/Level 2", 0},
        {u"kxtest_other_tree/Level 2", 1},
        {u"kxop_selection_set_tree/Others", 0},
        {nullptr, 1},
    };
    std::vector<KxOpSelectionSet*> sets;
    for (const Case& c : cases) {
        KxOpFindSpec spec = Search(pump);
        if (c.scope) spec.GetLocator().FromText(c.scope);
        auto* set = new KxOpSelectionSet;
        // The results are given by hand, so each set starts evaluated whether or not its scope
        // exists.
        set->SetSearchResult(spec, KxOpSelection());
        ASSERT_NO_FATAL_FAILURE(AddItem(set));
        sets.push_back(set);
    }
    // Declared before the interface it creates, so that it is destroyed after it.
    const auto plugin = std::make_unique<NamedTreePlugin>();
    std::unique_ptr<KxOpSelectionTreeInterface> named(
        KxOpSelectionTreeInterface::CreateFromPlugin(plugin.get(), kernel.get(), 0));
    ASSERT_NE(named, nullptr);
    KxOpSelectionTreeInterfaceWatcher* trees = kernel->GetSelectionTreeWatcher();
    ASSERT_NE(trees, nullptr);
    EventCounter invalidated(kernel.get(), kernel->GetCachesInvalidatedEvent());
    trees->OnTreeChanged(1, named.get(), 1);
    for (size_t i = 0; i < sets.size(); ++i) {
        EXPECT_EQ(sets[i]->GetSource().evaluated, cases[i].evaluated) << "case " << i;
    }
    // Two sets lose their result in one change, yet only one event is sent.
    EXPECT_EQ(invalidated.count, 1);
    // The interface was made on this kernel and ends here, while the kernel, its watcher and the
    // plug-in still exist.
    named.reset();
}

TEST_F(KxOpSelectionSetDocument, DeletingAZoneRewritesOrRemovesTheZoneSetsInAFolderAndUndoBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(OpenBoxes());
    const KxOpElementItemPath first = AddZone(u"North", {{-1, -1, -1}, {1, 1, 1}});
    // The two zones lie apart in z: North spans -1 to 1 and holds Red, South spans -11 to -8 and
    // holds Blue. Each object can therefore be traced to one reference.
    const KxOpElementItemPath second = AddZone(u"South", {{0, -2, -11}, {3, 2, -8}});
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Zones");
    auto* onlyNorth = new KxOpSelectionSet(Zones({first}, KxOpZoneSpec::eModeInside));
    onlyNorth->SetName(u"Only north");
    auto* both = new KxOpSelectionSet(Zones({first, second}, KxOpZoneSpec::eModeInside));
    both->SetName(u"Both");
    folder->AppendChild(onlyNorth);
    folder->AppendChild(both);
    ASSERT_NO_FATAL_FAILURE(AddItem(folder));
    // Fills the cache with Red and Blue, so a result that outlived the deletion would be noticed
    // below.
    EXPECT_EQ(NamesOf(both->GetSelection(kernel.get())), (std::vector<std::u16string>{u"Red", u"Blue"}));
    // Copied by value before the edit. Afterwards the folder and its sets are fetched anew and
    // recognised by name and GUID, not by the old pointers.
    const KxUGuid bothGuid = both->GetGuid();

    KxOpZoneElement* zones = KxOpZoneElement::Find(kernel.get());
    ASSERT_NE(zones, nullptr);
    const int32_t north = zones->GetRoot()->IndexOfChildByName(u"North");
    ASSERT_GE(north, 0);
    // Opening the edit here puts the deletion and the rewriting of the zone sets into one undo
    // step.
    kernel->BeginEdit(u"Delete zone");
    ASSERT_EQ(KxOpSavedItemsElement::RemoveItem(kernel.get(), nullptr, KxOpZoneElement::GetClass()->index,
                                                nullptr, north),
              KxOpSavedItemsElement::eDone);
    kernel->EndEdit();

    auto* after = dynamic_cast<KxOpFolderItem*>(Sets()->GetChild(0));
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->GetChildCount(), 1) << "the set of the only zone goes";
    KxOpSelectionSet* left = SetAt(after, 0);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(std::u16string(left->GetName()), u"Both");
    // The set that remains is rewritten in place of being replaced by a new item: it keeps its
    // name and its GUID and loses only the reference to North.
    EXPECT_TRUE(left->GetGuid().Equals(bothGuid));
    ASSERT_EQ(left->GetSource().zones.GetCount(), 1);
    EXPECT_TRUE(left->GetSource().zones.GetAt(0)->Equals(second));
    // Changed references make the cached Red and Blue stale, and the evaluation below finds Blue
    // alone.
    EXPECT_EQ(left->GetSource().evaluated, 0);
    EXPECT_EQ(NamesOf(left->GetSelection(kernel.get())), std::vector<std::u16string>{u"Blue"});

    // A single Undo has to restore the zone, the removed set at its old place before the other,
    // and the second reference.
    ASSERT_TRUE(kernel->Undo());
    after = dynamic_cast<KxOpFolderItem*>(Sets()->GetChild(0));
    ASSERT_NE(after, nullptr);
    ASSERT_EQ(after->GetChildCount(), 2);
    EXPECT_EQ(std::u16string(SetAt(after, 0)->GetName()), u"Only north");
    ASSERT_EQ(SetAt(after, 0)->GetSource().zones.GetCount(), 1);
    EXPECT_TRUE(SetAt(after, 0)->GetSource().zones.GetAt(0)->Equals(first));
    ASSERT_EQ(SetAt(after, 1)->GetSource().zones.GetCount(), 2);
    // Any index will do; it only matters that the zone the restored references name exists again.
    EXPECT_GE(KxOpZoneElement::Find(kernel.get())->GetRoot()->IndexOfChildByName(u"North"), 0);
}

}  // namespace selection_set_document_test
