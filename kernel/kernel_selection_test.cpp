/*
 * Checks how a document's own selection follows its selection element, and how the styled flag on
 * shapes and the viewer redraws follow in turn. The fixture builds a scene of two groups, Load
 * hands it to the kernel, and Select writes links into the element under a lock. The tests then
 * compare the element, the kernel's current selection, the shape flags and the recorded redraws.
 * Load has to run before a test asks a group for its link, because the node pointers are null
 * until then. Further cases are forced and refused clears, pending edits, plot sheets, reloads and
 * freed links.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/kernel_selection_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/scene_record.h"
#include "kernel/state_watcher.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "selection/selection_element.h"

namespace kernel_selection_test {

namespace {

// A document that keeps the redraws it was asked for; nothing else differs.
class RedrawKernel : public KxOpKernel {
public:
    using KxOpKernel::KxOpKernel;
    // The base method is not called, so a request leaves nothing but its pair here: skipPrimary
    // first, then mode.
    void RedrawViewers(bool skipPrimary, int32_t mode) override { redraws.emplace_back(skipPrimary, mode); }
    std::vector<std::pair<bool, int32_t>> redraws;
};

// One model whose partition holds the groups A and B, each over a geometry node of one piece, so
// that the scene's build gives every geometry occurrence a shape.
class KxOpKernelSelection : public ::testing::Test {
protected:
    // The kernel is made last, once the static set-up of the classes it works with is in place.
    KxOpKernelSelection() {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        KxOpSelectionElement::Init();
        kernel = std::make_unique<RedrawKernel>(nullptr);
    }
    // The kernel goes first, because its scene still uses the geometry references and the classes.
    // The references are released next, and the classes are then shut down in the reverse of the
    // order in which the constructor set them up.
    ~KxOpKernelSelection() override {
        kernel.reset();
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        KxOpSelectionElement::Term();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // Makes a geometry node whose single piece has a unit box starting at x. Load passes 0 and 5,
    // which gives boxes from 0 to 1 and from 5 to 6 along x, so the two do not touch. The fixture
    // keeps the reference to release it in the destructor.
    KxOaExGeometry* Geometry(float x) {
        const float box[6] = {x, 0, 0, x + 1, 1, 1};
        m_references.push_back(scene_test::MakeReference(box));
        auto* attribute = new KxOaExGeometryAttribute;
        attribute->SetItem(new KxOaGeometryPiece(m_references.back(), 12, 0, 1));
        auto* geometry = new KxOaExGeometry;
        geometry->AddAttribute(attribute);
        return geometry;
    }
    KxOaExGroup* Group(KxOaNode* child) {
        auto* group = new KxOaExGroup;
        group->AddChild(child);
        return group;
    }

    // Loads the model as the document's scene.
    void Load(uint32_t plotMode = 0) {
        // The tree is built from the leaves up, and the fixture keeps pointers to its nodes so
        // that tests can ask them for links and shapes later.
        geometryA = Geometry(0);
        geometryB = Geometry(5);
        groupA = Group(geometryA);
        groupB = Group(geometryB);
        partition = new KxOaPartition(2);
        partition->AddChild(groupA);
        partition->AddChild(groupB);
        partition->SetPlotMode(plotMode);
        auto* model = new KxOpModel;
        model->SetPartition(partition);
        model->loaded = 1;
        kernel->GetSceneSet()->models.PushBack(model);
        KxOaPartition* scene = nullptr;
        // An ASSERT here returns from Load alone and not from the test that called it, which is
        // why Load returns void.
        ASSERT_TRUE(kernel->AssembleSceneRecord(kernel->GetSceneSet(), nullptr, true, &scene, nullptr,
                                                nullptr, nullptr));
        kernel->SetCurrentPartition(scene);
        // The same call is repeated by the reload test, which uses it to stand for a second load.
        kernel->AfterSceneLoaded(kernel->GetRootPartition(), 1, 21);
        // A sheet's shapes come from its plot attributes, not from its geometry occurrences.
        const size_t shapes = plotMode == 0 ? 1 : 0;
        // One shape per geometry is required up front; without it a later check that nothing is
        // highlighted would hold for the wrong reason.
        ASSERT_EQ(Shapes(geometryA).size(), shapes);
        ASSERT_EQ(Shapes(geometryB).size(), shapes);
    }

    // A node can occur several times in the instance tree. The walk follows the chain of its
    // occurrences and gathers their shapes into one list, passing over links that are not geometry
    // links.
    static std::vector<KxOaCoreShape*> Shapes(const KxOaNode* geometry) {
        std::vector<KxOaCoreShape*> shapes;
        for (KxOaInstanceLink* link = geometry->GetFirstLink(); link; link = link->nextInstance)
            if (const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link))
                for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i)
                    shapes.push_back(occurrence->shapes.GetAt(i));
        return shapes;
    }
    // True when there is at least one shape and no shape lacks the styled flag. A geometry without
    // shapes, as on a plot sheet, counts as not highlighted.
    static bool Highlighted(const KxOaNode* geometry) {
        const std::vector<KxOaCoreShape*> shapes = Shapes(geometry);
        for (const KxOaCoreShape* shape : shapes)
            if (!(shape->shapeFlags & KxOaCoreShape::kStyled)) return false;
        return !shapes.empty();
    }

    // Looks the element up afresh by its class index, so a test sees the one the kernel holds at
    // that moment.
    KxOpSelectionElement* Element() {
        return dynamic_cast<KxOpSelectionElement*>(
            kernel->GetElement(KxOpSelectionElement::GetClass()->index));
    }
    // Replaces the element's selection with the links. SelectLinks has already ended its lock on
    // return, so the kernel has had its chance to react before a test looks. With a path text the
    // element is also given a scope, built from a copy of the selection plus the paths read from
    // the text; null leaves the scope alone.
    void Select(std::initializer_list<KxOaInstanceLink*> links, const char16_t* pathText = nullptr) {
        KxOpSelectionElement* element = kernel_testing::SelectLinks(kernel.get(), links);
        ASSERT_NE(element, nullptr);
        if (!pathText) return;
        KxOpFindLocator scope;
        scope.GetSelection().Assign(element->GetSelection());
        scope.FromText(pathText);
        element->SetScope(scope);
    }

    std::unique_ptr<RedrawKernel> kernel;
    KxOaPartition* partition = nullptr;
    KxOaExGroup* groupA = nullptr;
    KxOaExGroup* groupB = nullptr;
    KxOaExGeometry* geometryA = nullptr;
    KxOaExGeometry* geometryB = nullptr;

private:
    std::vector<KxOglGeomRef*> m_references;
};

}  // namespace

TEST_F(KxOpKernelSelection, TheKernelsSelectionFollowsTheElementAndMovesTheHighlight) {
    Load();
    Select({groupA->GetFirstLink()});
    EXPECT_TRUE(kernel->GetCurrentSelection() == Element()->GetSelection());
    EXPECT_TRUE(Highlighted(geometryA));
    EXPECT_FALSE(Highlighted(geometryB));
    // The list must not be empty before back() may be called on it.
    ASSERT_FALSE(kernel->redraws.empty());
    EXPECT_EQ(kernel->redraws.back(), std::make_pair(false, 2));

    // SelectLinks clears the element before adding, so B takes the place of A and does not join
    // it.
    Select({groupB->GetFirstLink()});
    EXPECT_EQ(kernel->GetCurrentSelection().GetFirst(), groupB->GetFirstLink());
    EXPECT_FALSE(Highlighted(geometryA)) << "the old paths lose their highlight";
    EXPECT_TRUE(Highlighted(geometryB));

    // Agreeing already, a sync changes nothing and redraws nothing.
    const size_t redraws = kernel->redraws.size();
    kernel->SyncSelection();
    EXPECT_EQ(kernel->redraws.size(), redraws);
}

TEST_F(KxOpKernelSelection, ClearingEmptiesBothSelectionsTheTreePathsAndTheHighlight) {
    Load();
    // The path text gives the element a scope as well, so that the clear has tree paths to remove
    // and not just links.
    Select({groupA->GetFirstLink(), groupB->GetFirstLink()}, u"a/b");
    ASSERT_TRUE(Highlighted(geometryA));
    kernel->ClearSelection();
    EXPECT_TRUE(Element()->GetSelection().IsEmpty());
    EXPECT_FALSE(Element()->GetScope().HasPaths());
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    EXPECT_FALSE(Highlighted(geometryA));
    EXPECT_FALSE(Highlighted(geometryB));
    // The clear must also give back whatever lock it took for itself.
    EXPECT_EQ(kernel->GetLockCount(), 0);
}

TEST_F(KxOpKernelSelection, ClearingTakesAHoldersLockAwayButNotTheDocumentsOwn) {
    Load();
    Select({groupA->GetFirstLink()});
    kernel_testing::NoticeLog log;
    kernel_testing::RecordingNotify holder("holder", &log, false);
    // The holder registers on the edit channel for selection changes, which is the lock that the
    // clear has to take away. The log has to outlive the holder, so it is declared before it.
    KxOpStateRegistration* held = kernel->Watch(KxOpChangeFlags::eSelection, eChannelEdit, &holder);
    ASSERT_NE(held, nullptr);
    kernel->ClearSelection();
    EXPECT_EQ(holder.lost, (std::vector<KxOpStateRegistration*>{held})) << "the lock is forced";
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());

    // The document's own lock has no holder to ask: the clear is refused and nothing changes.
    Select({groupA->GetFirstLink()});
    // This registration comes from the document itself and names no notify object. It stays held
    // across the checks and is released at the end of the test.
    KxOpStateRegistration* own = kernel->LockDocument(KxOpChangeFlags::eResetMask, false);
    ASSERT_NE(own, nullptr);
    kernel->ClearSelection();
    EXPECT_EQ(Element()->GetSelection().GetCount(), 1);
    EXPECT_EQ(kernel->GetCurrentSelection().GetCount(), 1);
    EXPECT_TRUE(Highlighted(geometryA));
    kernel->Release(own);
}

TEST_F(KxOpKernelSelection, ATakeoverWaitsForTheEditToEnd) {
    Load();
    // Select fires its change while the edit is open. The kernel's own selection and the highlight
    // must stay as they were until EndEdit, although the element already holds the new link.
    kernel->BeginEdit(u"select");
    Select({groupA->GetFirstLink()});
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty()) << "inside the edit the change is only pending";
    EXPECT_FALSE(Highlighted(geometryA));
    kernel->EndEdit();
    EXPECT_EQ(kernel->GetCurrentSelection().GetFirst(), groupA->GetFirstLink());
    EXPECT_TRUE(Highlighted(geometryA));
}

TEST_F(KxOpKernelSelection, RedrawBitsRedrawEveryViewerAndOtherBitsDoNot) {
    Load();
    struct Case {
        uint32_t bit;
        bool redraws;
    };
    // Four bits are expected to cause a redraw and three are not. Each is fired alone, so that a
    // failure can be put down to one bit, which the trace prints.
    for (const Case& c : {Case{0x2, true}, Case{0x8, true}, Case{0x80000, true}, Case{0x4000000, true},
                          Case{0x10, false}, Case{0x100, false}, Case{0x8000, false}}) {
        SCOPED_TRACE(c.bit);
        // Emptied in each round, so the count below belongs to this bit alone. It is read after
        // the release, so a second redraw caused by letting the lock go would show up too.
        kernel->redraws.clear();
        KxOpStateRegistration* lock = kernel->LockDocument(c.bit, false);
        ASSERT_NE(lock, nullptr);
        kernel->FireChange(lock, c.bit);
        kernel->Release(lock);
        EXPECT_EQ(kernel->redraws.size(), c.redraws ? 1u : 0u);
    }
}

TEST_F(KxOpKernelSelection, ASheetsSelectionIsTakenOverWithNothingToMark) {
    // Plot mode 1 leaves both geometries without shapes, so the takeover has no flag to set but
    // must still happen and still ask for a redraw.
    Load(1);
    Select({groupA->GetFirstLink()});
    EXPECT_EQ(kernel->GetCurrentSelection().GetFirst(), groupA->GetFirstLink());
    EXPECT_FALSE(kernel->redraws.empty());
}

TEST_F(KxOpKernelSelection, WithoutAScenePathsAreNotTakenOver) {
    // Load is not called here, so the kernel has no scene while it is asked for a selection and
    // told to sync.
    KxOpSelection* selection = kernel->GetSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->IsEmpty());
    kernel->SyncSelection();
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    EXPECT_TRUE(kernel->redraws.empty());
}

TEST_F(KxOpKernelSelection, ALoadAndAResetLeaveNothingSelectedOrHighlighted) {
    Load();
    Select({groupA->GetFirstLink()}, u"a");
    ASSERT_TRUE(Highlighted(geometryA));
    kernel->AfterSceneLoaded(kernel->GetRootPartition(), 1, 21);
    EXPECT_TRUE(Element()->GetSelection().IsEmpty());
    EXPECT_FALSE(Element()->GetScope().HasPaths());
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    EXPECT_FALSE(Highlighted(geometryA));

    // A new selection is made first, so that Close has something to empty.
    Select({groupB->GetFirstLink()});
    ASSERT_EQ(kernel->GetCurrentSelection().GetCount(), 1);
    kernel->Close();
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    EXPECT_TRUE(kernel->GetSelection()->IsEmpty());
}

TEST_F(KxOpKernelSelection, PathsWhoseLinksThePartitionFreesLeaveBothSelections) {
    Load();
    // One path ends at a group and the other at a geometry node, so both depths are covered.
    Select({groupA->GetFirstLink(), geometryB->GetFirstLink()});
    ASSERT_EQ(kernel->GetCurrentSelection().GetCount(), 2);
    // The whole instance tree is thrown away, as a rebuild from scratch does; the next sync walks
    // no freed link (the sanitizer build checks).
    partition->InvalidateHierarchy();
    EXPECT_TRUE(Element()->GetSelection().IsEmpty());
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    // The rebuild makes new links, so the link of groupB has to be asked for again and an older
    // pointer must not be used.
    kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
    Select({groupB->GetFirstLink()});
    EXPECT_TRUE(Highlighted(geometryB));

    // Removing a child frees the occurrences below it, in whichever partition holds them.
    const int32_t at = partition->Children().IndexOf(groupB);
    ASSERT_GE(at, 0);
    // The extra reference keeps groupB alive when the partition lets go of it; it is given back at
    // the end of the test.
    groupB->AddRef();
    partition->RemoveChild(at);
    EXPECT_TRUE(Element()->GetSelection().IsEmpty());
    EXPECT_TRUE(kernel->GetCurrentSelection().IsEmpty());
    // A further sync after the removal must cope with a selection whose links are gone.
    kernel->SyncSelection();
    KxOaBase::Release(groupB);
}

}  // namespace kernel_selection_test
