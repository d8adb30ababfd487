// The view watcher over an extended kernel with an OSMesa viewer: selecting a saved view applies
// it and mirrors its comments and redlines; moving away makes it stop being current; speeds stay
// inside animations; orthographic views follow the camera-match rules.
#include "views/view_watcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/comment.h"
#include "kernel/comment_element.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/state_hooks.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation_testing.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace view_watcher_test {

namespace {

using animation_testing::NewView;

// Fixture that gives each test its own document with a 16 by 16 offscreen viewer and the kernel's
// own view watcher. The helpers play the part of the user or another tool: each edits the document
// under a KxOpAutoLock that ends with the helper's scope, and the tests then read what the watcher
// made of the change.
class KxOpViewWatcherTest : public KxOpKernelExComponentsTest {
protected:
    void SetUp() override {
        KxOpKernelExComponentsTest::SetUp();
        // These two components come up after the base fixture's and go down before them, in
        // reverse order; the kernel is built and destroyed between the two.
        KxOpSavedViewsElement::Init();
        KxOpCommentElement::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        kernel->SetCurrentPartition(new KxOaPartition(2));
        KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
        {
            // The braces end this lock before the viewer is built. The element returned for
            // editing is dropped, since the call is made only for its effect on the document.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, kernel.get(), 0, nullptr);
            kernel->GetElementForEdit(viewClass->index, lock.GetRegistration());
        }
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(16, 16, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        watcher = kernel->GetViewWatcher();
    }
    void TearDown() override {
        // The kernel holds a plain pointer to the viewer, and the viewer was built on the kernel.
        // So the pointer is cleared first, then the viewer goes, then the kernel.
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpCommentElement::Term();
        KxOpSavedViewsElement::Term();
        KxOpKernelExComponentsTest::TearDown();
    }
    // The item joins the saved views' root.
    void AddToViews(KxOpSavedItem* item) {
        KxOpElementClass* record = KxOpSavedViewsElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element = static_cast<KxOpSavedViewsElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        // The tree gets the raw pointer and the tests never delete it, yet they go on using it to
        // compare with the current item.
        element->GetRoot()->AppendChild(item);
    }
    // A view with two comments and one redline.
    KxOpView* AnnotatedView(KxLVec3f position, int32_t projection) {
        KxOpView* view = NewView(position, 0.3);
        view->SetName(u"north");
        view->GetValue().GetViewPoint().camera.projection = projection;
        // Two comments make 1 the last valid index, which the position table of the first test
        // counts on.
        view->AddComment(u"first", 1);
        view->AddComment(u"second", 2);
        view->GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eLine));
        AddToViews(view);
        return view;
    }
    // A change of the current viewpoint, as a navigation would make it.
    template <typename Change>
    void ChangeViewpoint(Change change) {
        // 0x100 is one of the bits of the watcher's eWatchMask (0x20900 = 0x20000 + 0x800 +
        // 0x100), so the watcher hears of this change.
        KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x100, nullptr);
        change(*kernel->GetCurrentViewpoint());
    }
    // A redline drawn by the user over the document, owned as the watcher left the element.
    void DrawRedline(const char* owner) {
        KxOpElementClass* record = KxOpRedlineElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<KxOpRedlineElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        // A fatal assertion in a helper returns from the helper only; the calling test runs on.
        ASSERT_NE(element, nullptr);
        // With a null owner the element keeps the owner it has, so after a selection the redline
        // joins the ones the watcher mirrored. A name marks the element as someone else's.
        if (owner) element->owner.Assign(owner);
        element->redlines.Append(KxOpRedline::Create(KxOpRedline::eLine));
    }
    void PlaceCamera(KxLVec3f position) {
        ChangeViewpoint([&](KxNvViewPoint& vp) {
            vp.camera.position = position;
            // The mask tells which parts a viewpoint holds, so writing the position alone would
            // not mark the camera as present.
            vp.mask |= KxNvViewPoint::eCamera;
        });
    }
    KxOpFolderItem* Root() { return kernel->GetSavedViewsRoot(); }
    KxOpCommentElement* Comments() {
        KxOpElementClass* record = KxOpCommentElement::GetClass();
        // dynamic_cast passes null through, so a document without the element gives null here; the
        // tests use that to see that the mirror is gone.
        return dynamic_cast<KxOpCommentElement*>(kernel->GetElement(record->index));
    }

    // Declared before the viewer so that it is destroyed after it, should the members go without
    // TearDown.
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
    // Borrowed from the kernel; not to be used once the kernel is reset.
    KxOpViewWatcher* watcher = nullptr;
};

}  // namespace

TEST_F(KxOpViewWatcherTest, SelectingAViewAppliesItAndMirrorsItsCommentsAndRedlines) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    // With two comments, 0 and 1 stand for themselves, -1 falls back to the last one, and 2, the
    // first position past the end, and 7 end at 1 as well.
    const struct { int32_t position, index; } positions[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 1}, {7, 1}};
    for (const auto& p : positions) {
        SCOPED_TRACE(p.position);
        // The view is already current from the second pass on, so SelectViewIfNew would skip the
        // work and leave the index where it was. The count staying at 2 over five passes shows
        // that mirroring replaces the comments instead of appending them.
        watcher->SelectView(view, KxOpViewWatcher::eAll, p.position);
        EXPECT_EQ(watcher->GetCurrentItem(), view);
        ASSERT_NE(Comments(), nullptr);
        EXPECT_STREQ(Comments()->owner.GetData(), "KxOpViewWatcher");
        EXPECT_EQ(Comments()->comments.GetCount(), 2);
        EXPECT_EQ(Comments()->currentIndex, p.index);
        EXPECT_EQ(Comments()->viewKind, view->GetKind());
    }
    const KxOpRedlineElement* redlines = KxOpRedlineElement::Of(kernel.get());
    ASSERT_NE(redlines, nullptr);
    EXPECT_STREQ(redlines->owner.GetData(), "KxOpViewWatcher");
    EXPECT_EQ(redlines->redlines.GetCount(), 1);
    // The redlines are kept with the view's effective camera, while the document's viewpoint is
    // compared with the camera as the view stores it.
    EXPECT_EQ(redlines->camera, view->GetValue().GetViewPoint().GetEffectiveCamera());
    EXPECT_EQ(kernel->GetCurrentViewpoint()->camera, view->GetValue().GetViewPoint().camera);
    EXPECT_EQ(kernel->GetCurrentViewItem(), view);
}

TEST_F(KxOpViewWatcherTest, NeutralChangesKeepTheViewCurrentAndAnOrbitEndsIt) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    const KxOpAnonView* neutral = KxOpCurrentViewElement::GetDefaultView();
    ASSERT_NE(neutral, nullptr);
    ChangeViewpoint([&](KxNvViewPoint& vp) {
        // A part the saved view lacks must be neutral for the view to stay current. Lighting
        // copied from the default view meets that even though its mask bit is now set.
        vp.lighting = neutral->GetViewPoint().lighting;
        vp.mask |= KxNvViewPoint::eLighting;
    });
    EXPECT_EQ(watcher->GetCurrentItem(), view) << "the navigator's default lighting is neutral";
    ChangeViewpoint([&](KxNvViewPoint& vp) {
        const KxLVec3f up = {0, 1, 0};
        // Only the rotation changes and the position stays at {1, 2, 3}, so the turn alone is what
        // ends the match.
        KxLRotationSetAxisAngle(&vp.camera.rotation, &up, 0.5);
    });
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    EXPECT_EQ(Comments(), nullptr) << "the mirrored comments went";
    EXPECT_EQ(KxOpRedlineElement::Of(kernel.get()), nullptr) << "the mirrored redlines went";
}

TEST_F(KxOpViewWatcherTest, AnOrthographicViewStaysCurrentAfterAPanButNotAfterAMoveAlongTheView) {
    // Each pass adds a fresh view to the same document and selects it, so the second pass does not
    // depend on how the first one ended.
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvOrthographic);
        view->GetRedlines().world3d = flag ? 1 : 0;
        watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
        // Copied by value: the pan is measured from the saved camera, not from the viewpoint being
        // changed.
        const KxNvCamera camera = view->GetValue().GetViewPoint().camera;
        const KxLVec3f right = camera.GetRightDir(), along = camera.GetViewDir();
        ChangeViewpoint([&](KxNvViewPoint& vp) {
            // Five units along the camera's right direction slide an orthographic picture sideways
            // without changing depth, so the view survives with either flag.
            vp.camera.position = {camera.position.x + 5 * right.x, camera.position.y + 5 * right.y,
                                  camera.position.z + 5 * right.z};
        });
        EXPECT_EQ(watcher->GetCurrentItem(), view) << "a pan across the view";
        ChangeViewpoint([&](KxNvViewPoint& vp) {
            // One unit further along the view direction, starting from the panned position. This
            // changes depth, which counts as leaving the view unless its redlines are marked
            // world3d.
            vp.camera.position = {vp.camera.position.x + along.x, vp.camera.position.y + along.y,
                                  vp.camera.position.z + along.z};
        });
        // Comparing the bool with the flag checks both outcomes: with world3d 0 the view must be
        // dropped, with 1 it must stay.
        EXPECT_EQ(watcher->GetCurrentItem() == view, flag) << "a move along the view";
    }
}

TEST_F(KxOpViewWatcherTest, AViewInsideAnAnimationKeepsTheNavigationSpeeds) {
    auto* tour = new KxOpAnimView;
    tour->SetName(u"tour");
    KxOpView* inside = NewView({4, 0, 0}, 0);
    // A reference into the view itself, so the speeds below are stored and flagged as held by the
    // view before it joins the animation.
    KxNvViewPoint& own = inside->GetValue().GetViewPoint();
    own.linear = 3;
    own.angular = 0.25;
    own.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    tour->AppendChild(inside);
    AddToViews(tour);
    // The document gets speeds that differ from the view's 3 and 0.25, so the expectations can
    // tell which pair won.
    ChangeViewpoint([](KxNvViewPoint& vp) {
        vp.linear = 7;
        vp.angular = 0.5;
        vp.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    });
    watcher->SelectView(inside, KxOpViewWatcher::eAll, -1);
    EXPECT_EQ(watcher->GetCurrentItem(), inside);
    EXPECT_EQ(watcher->GetCurrentAnimation(), tour);
    // The speeds stay at 7 and 0.5 while the camera moves to x = 4: the view was applied, only its
    // speeds were passed over.
    EXPECT_EQ(kernel->GetCurrentViewpoint()->linear, 7);
    EXPECT_EQ(kernel->GetCurrentViewpoint()->angular, 0.5);
    EXPECT_EQ(kernel->GetCurrentViewpoint()->camera.position.x, 4);
    ASSERT_NE(kernel->GetCurrentAnimation(), nullptr);
    // The kernel's current animation is a copy made by the eCopyAnimation step, so it is compared
    // by name and child count, not by pointer with tour.
    EXPECT_EQ(std::u16string(kernel->GetCurrentAnimation()->GetName()), u"tour");
    EXPECT_EQ(kernel->GetCurrentAnimation()->GetChildCount(), 1);
}

TEST_F(KxOpViewWatcherTest, EditingTheMirroredCommentsIsOneUndoableModificationOfTheView) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    // Drops steps left by the setup, so that the first Undo below can only concern the comment
    // edit and a second one must find nothing.
    kernel->ClearUndoHistory();
    {
        KxOpElementClass* record = KxOpCommentElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel.get(), 0, nullptr);
        auto* element = dynamic_cast<KxOpCommentElement*>(
            kernel->GetElementForEdit(record->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        // Appended to the mirror element, not to the view. The watcher carries it into the view,
        // so the lock's scope has to close before the view is checked.
        element->comments.Append(new KxOpComment(u"third", 0, u"tester", 3));
    }
    ASSERT_EQ(view->GetComments().GetCount(), 3);
    EXPECT_EQ(std::u16string(view->GetComments().GetAt(2)->body), u"third");
    EXPECT_EQ(watcher->GetCurrentItem(), view);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(view->GetComments().GetCount(), 2);
    EXPECT_FALSE(kernel->Undo()) << "the edit was one step";
    EXPECT_EQ(watcher->GetCurrentItem(), view);
    ASSERT_NE(Comments(), nullptr);
    EXPECT_EQ(Comments()->comments.GetCount(), 2) << "the mirror follows the undone view";
}

TEST_F(KxOpViewWatcherTest, RedlinesWithNoViewCurrentCreateViewsThatUndoRemoves) {
    // The setting is static and outlives the fixture, so the test turns it off again at its end to
    // leave the default for later tests.
    KxOpViewWatcher::SetAutoRedlineViewpoint(1);
    PlaceCamera({0, 0, 10});
    kernel->ClearUndoHistory();
    // The element carries an owner other than the watcher, as with redlines drawn while no view is
    // current; once the view exists, the watcher owns the element.
    DrawRedline(KxOpRedlineElement::kUnownedName);
    ASSERT_NE(Root(), nullptr);
    ASSERT_EQ(Root()->GetChildCount(), 1);
    auto* first = static_cast<KxOpView*>(Root()->GetChild(0));
    EXPECT_EQ(std::u16string(first->GetName()), u"View");
    EXPECT_EQ(watcher->GetCurrentItem(), first);
    EXPECT_EQ(first->GetRedlines().GetCount(), 1);
    EXPECT_EQ(first->GetValue().GetViewPoint().camera.position.z, 10);
    EXPECT_TRUE(first->HasGuid());
    ASSERT_NE(KxOpRedlineElement::Of(kernel.get()), nullptr);
    EXPECT_STREQ(KxOpRedlineElement::Of(kernel.get())->owner.GetData(), "KxOpViewWatcher");
    KxUString undoName;
    ASSERT_TRUE(kernel->GetUndoName(&undoName));
    EXPECT_EQ(std::u16string(undoName.GetData()), u"Create Redline Viewpoint");
    ASSERT_TRUE(kernel->Undo());
    // The root may be null once its only view is undone, which counts as no children. The pointer
    // first is not used past this point.
    EXPECT_EQ(Root() ? Root()->GetChildCount() : 0, 0);
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr) << "the removed view is current no more";
    ASSERT_TRUE(kernel->Redo());
    ASSERT_EQ(Root()->GetChildCount(), 1);

    // Moving x from 0 to 5 leaves the first view, so the next redline needs a view of its own.
    PlaceCamera({5, 0, 10});
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    kernel->ClearUndoHistory();
    DrawRedline(KxOpRedlineElement::kUnownedName);
    ASSERT_EQ(Root()->GetChildCount(), 2);
    const std::u16string second = Root()->GetChild(1)->GetName();
    EXPECT_NE(second, u"View");
    // rfind with position 0 tests the prefix only: the name must start with "View" yet differ from
    // it, because the first view already took the plain name.
    EXPECT_EQ(second.rfind(u"View", 0), 0u) << "a numbered name";
    EXPECT_EQ(watcher->GetCurrentItem(), Root()->GetChild(1));
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Root()->GetChildCount(), 1);
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    KxOpViewWatcher::SetAutoRedlineViewpoint(0);
}

TEST_F(KxOpViewWatcherTest, RedlinesDrawnOverTheCurrentViewAreWrittenIntoIt) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    // A change of aspect leaves the view current; otherwise the redline below would not be written
    // into it.
    ChangeViewpoint([](KxNvViewPoint& vp) { vp.camera.aspect = 2; });
    DrawRedline(nullptr);
    EXPECT_EQ(view->GetRedlines().GetCount(), 2);
    EXPECT_EQ(view->GetValue().GetViewPoint().camera.aspect, 2) << "drawn over the window as it is";
    EXPECT_EQ(watcher->GetCurrentItem(), view);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(view->GetRedlines().GetCount(), 1);
}

TEST_F(KxOpViewWatcherTest, RemovingTheCurrentAnimationEmptiesItsElement) {
    auto* tour = new KxOpAnimView;
    tour->SetName(u"tour");
    tour->AppendChild(NewView({4, 0, 0}, 0));
    tour->AppendChild(NewView({5, 0, 0}, 0));
    AddToViews(tour);
    // Selecting a child makes the animation around it current too, which the two removals below
    // build on.
    watcher->SelectView(tour->GetChild(0), KxOpViewWatcher::eAll, -1);
    ASSERT_EQ(watcher->GetCurrentAnimation(), tour);
    ASSERT_EQ(kernel->GetCurrentAnimation()->GetChildCount(), 2);
    const int32_t index = KxOpSavedViewsElement::GetClass()->index;
    ASSERT_EQ(KxOpSavedItemsElement::RemoveItem(kernel.get(), nullptr, index, tour, 1), 0);
    EXPECT_EQ(kernel->GetCurrentAnimation()->GetChildCount(), 1) << "a key view left the current animation";
    // A null parent stands for the root, so this removes tour itself, and the selected child goes
    // with it.
    ASSERT_EQ(KxOpSavedItemsElement::RemoveItem(kernel.get(), nullptr, index, nullptr, 0), 0);
    EXPECT_EQ(watcher->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    ASSERT_NE(kernel->GetCurrentAnimation(), nullptr);
    // The element remains and is only emptied, while the watcher's own pointer becomes null.
    EXPECT_EQ(kernel->GetCurrentAnimation()->GetChildCount(), 0);
}

TEST_F(KxOpViewWatcherTest, EditsOfTheSavedViewsByOthersReachTheCurrentViewAndAnimation) {
    using Element = KxOpSavedItemsElement;
    const int32_t index = KxOpSavedViewsElement::GetClass()->index;
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);

    // A copy is edited and handed over whole, so the view changes through SetViewValue and not
    // behind the document's back.
    KxOpAnonView value(view->GetValue());
    value.GetViewPoint().camera.position = {7, 0, 0};
    ASSERT_TRUE(Element::SetViewValue(kernel.get(), index, Root(), 0, value));
    EXPECT_EQ(watcher->GetCurrentItem(), view) << "a modified view stays current";
    EXPECT_EQ(kernel->GetCurrentViewpoint()->camera.position.x, 7) << "and is applied again";

    KxOpView* replacement = NewView({0, 9, 0}, 0);
    replacement->SetName(u"north");
    // The replacement takes over position 0 of the root; the test uses only the new pointer from
    // here on.
    ASSERT_EQ(Element::ReplaceItem(kernel.get(), nullptr, index, Root(), 0, replacement), 0);
    EXPECT_EQ(watcher->GetCurrentItem(), replacement) << "the new version of the current view";
    EXPECT_EQ(kernel->GetCurrentViewpoint()->camera.position.y, 9);
    ASSERT_NE(Comments(), nullptr);
    EXPECT_EQ(Comments()->comments.GetCount(), 0) << "the new version's comments, none";

    auto* tour = new KxOpAnimView;
    tour->SetName(u"tour");
    tour->AppendChild(NewView({4, 0, 0}, 0));
    ASSERT_EQ(Element::InsertItem(kernel.get(), nullptr, index, Root(), 1, tour), 0);
    watcher->SelectView(tour, KxOpViewWatcher::eAll, -1);
    ASSERT_EQ(watcher->GetCurrentAnimation(), tour);
    // Fetches the element anew at each call, since the copy may have been replaced. The counts
    // below run 1, 2, 3, 2, 1.
    const auto copied = [&] { return kernel->GetCurrentAnimation()->GetChildCount(); };
    ASSERT_EQ(copied(), 1);
    ASSERT_EQ(Element::InsertItem(kernel.get(), nullptr, index, tour, 1, NewView({5, 0, 0}, 0)), 0);
    EXPECT_EQ(copied(), 2) << "an insertion into the current animation";
    ASSERT_EQ(Element::MoveItem(kernel.get(), nullptr, index, tour, 2, replacement), 0);
    EXPECT_EQ(copied(), 3) << "a move into it";
    // The root holds only tour at this moment, so the target position is 1, the end of the root.
    ASSERT_EQ(Element::MoveItem(kernel.get(), nullptr, index, Root(), Root()->GetChildCount(), replacement),
              0);
    EXPECT_EQ(copied(), 2) << "a move out of it";
    ASSERT_EQ(Element::RemoveItem(kernel.get(), nullptr, index, tour, 0), 0);
    EXPECT_EQ(copied(), 1) << "a removal from it";
}

TEST_F(KxOpViewWatcherTest, ObjectWatchersHearTheCurrentViewChange) {
    struct Listener : KxOpStateWatcher {
        // A state mask of 0 asks for no document changes, so heard counts object notifications
        // alone.
        Listener(KxOpState* state, KxOpStateEvent* watched) : KxOpStateWatcher(state, 0) {
            if (watched) AddObjectWatch(watched);
        }
        void Notify(uint32_t, int32_t) override {}
        void NotifyObject(void*, int32_t) override { ++heard; }
        int32_t heard = 0;
    };
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    Listener listener(kernel.get(), watcher);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    EXPECT_EQ(listener.heard, 1);
    watcher->SelectViewIfNew(view);
    EXPECT_EQ(listener.heard, 1) << "nothing changed";
    Listener outer(kernel.get(), nullptr);
    // Selecting null clears the current item. The outer watcher watches nothing itself; it only
    // holds the object watch meanwhile, and the listener hears one change, from 1 to 2.
    watcher->SelectView(nullptr, KxOpViewWatcher::eAll, -1, &outer);
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    EXPECT_EQ(listener.heard, 2) << "told as the outer watcher's change";
}

TEST_F(KxOpViewWatcherTest, TheHostCountsTheCallerBusyAroundASelection) {
    struct Counting : KxOpBusyHook {
        void Begin() override {
            // Counts a Begin only when no other is open: Begin, Begin, End, End gives 1, while two
            // separate pairs would give 2.
            if (depth++ == 0) ++outermost;
        }
        void End() override { --depth; }
        int32_t depth = 0, outermost = 0;
    } hook;
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    ASSERT_TRUE(KxOpSetBusyHook(&hook));
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    // The hook is a local object, so it is unregistered before it goes out of scope and before
    // later calls could add to its counts.
    KxOpSetBusyHook(nullptr);
    EXPECT_EQ(hook.outermost, 1) << "the document's calls inside the selection nest in one";
    EXPECT_EQ(hook.depth, 0);
    EXPECT_EQ(watcher->GetCurrentItem(), view);
}

TEST_F(KxOpViewWatcherTest, ItemsAtIndexPathsAndSheetsIgnoreThePosition) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    KxUIntVector path;
    path.PushBack(0);
    EXPECT_EQ(watcher->GetItemAtPath(path), view);
    // The path is now {0, 0}, which asks for a child of a view, and a view has none.
    path.PushBack(0);
    EXPECT_EQ(watcher->GetItemAtPath(path), nullptr);
    kernel->GetScene()->SetPlotMode(1);
    watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
    // Only x changes, from 1 to 9, and the rotation stays, so the match has to hold without regard
    // to position.
    PlaceCamera({9, 2, 3});
    EXPECT_EQ(watcher->GetCurrentItem(), view) << "a sheet keeps its view over a move without a turn";
}

}  // namespace view_watcher_test
