// The view watcher over an extended kernel with an OSMesa viewer: selecting a saved view applies
// it and mirrors its comments and redlines; moving away makes it stop being current; speeds stay
// inside animations; orthographic views follow the camera-match rules.
#include "views/view_watcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/auto_lock.h"
#include "kernel/comment_element.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_ex_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "tools/redline_element.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/animation_testing.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace view_watcher_test {

namespace {

using animation_testing::NewView;

class KxOpViewWatcherTest : public KxOpKernelExComponentsTest {
protected:
    void SetUp() override {
        KxOpKernelExComponentsTest::SetUp();
        KxOpSavedViewsElement::Init();
        KxOpCommentElement::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        kernel->SetCurrentPartition(new KxOaPartition(2));
        KxOpElementClass* viewClass = KxOpCurrentViewElement::GetClass();
        {
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(viewClass, kernel.get(), 0, nullptr);
            kernel->GetElementForEdit(viewClass->index, lock.GetRegistration());
        }
        viewer = std::make_unique<KxTestOSMesaHost<KxOpKernelViewerEx>>(16, 16, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        watcher = kernel->GetViewWatcher();
    }
    void TearDown() override {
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
        element->GetRoot()->AppendChild(item);
    }
    // A view with two comments and one redline.
    KxOpView* AnnotatedView(KxLVec3f position, int32_t projection) {
        KxOpView* view = NewView(position, 0.3);
        view->SetName(u"north");
        view->GetValue().GetViewPoint().camera.projection = projection;
        view->AddComment(u"first", 1);
        view->AddComment(u"second", 2);
        view->GetRedlines().Append(KxOpRedline::Create(KxOpRedline::eLine));
        AddToViews(view);
        return view;
    }
    // A change of the current viewpoint, as a navigation would make it.
    template <typename Change>
    void ChangeViewpoint(Change change) {
        KxOpAutoLock lock = KxOpAutoLock::LockMask(kernel.get(), 0x100, nullptr);
        change(*kernel->GetCurrentViewpoint());
    }
    KxOpCommentElement* Comments() {
        KxOpElementClass* record = KxOpCommentElement::GetClass();
        return dynamic_cast<KxOpCommentElement*>(kernel->GetElement(record->index));
    }

    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<KxTestOSMesaHost<KxOpKernelViewerEx>> viewer;
    KxOpViewWatcher* watcher = nullptr;
};

}  // namespace

TEST_F(KxOpViewWatcherTest, SelectingAViewAppliesItAndMirrorsItsCommentsAndRedlines) {
    KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvPerspective);
    const struct { int32_t position, index; } positions[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 1}, {7, 1}};
    for (const auto& p : positions) {
        SCOPED_TRACE(p.position);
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
        vp.lighting = neutral->GetViewPoint().lighting;
        vp.mask |= KxNvViewPoint::eLighting;
    });
    EXPECT_EQ(watcher->GetCurrentItem(), view) << "the navigator's default lighting is neutral";
    ChangeViewpoint([&](KxNvViewPoint& vp) {
        const KxLVec3f up = {0, 1, 0};
        KxLRotationSetAxisAngle(&vp.camera.rotation, &up, 0.5);
    });
    EXPECT_EQ(watcher->GetCurrentItem(), nullptr);
    EXPECT_EQ(Comments(), nullptr) << "the mirrored comments went";
    EXPECT_EQ(KxOpRedlineElement::Of(kernel.get()), nullptr) << "the mirrored redlines went";
}

TEST_F(KxOpViewWatcherTest, AnOrthographicViewStaysCurrentAfterAPanButNotAfterAMoveAlongTheView) {
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        KxOpView* view = AnnotatedView({1, 2, 3}, eKxNvOrthographic);
        view->GetRedlines().world3d = flag ? 1 : 0;
        watcher->SelectView(view, KxOpViewWatcher::eAll, -1);
        const KxNvCamera camera = view->GetValue().GetViewPoint().camera;
        const KxLVec3f right = camera.GetRightDir(), along = camera.GetViewDir();
        ChangeViewpoint([&](KxNvViewPoint& vp) {
            vp.camera.position = {camera.position.x + 5 * right.x, camera.position.y + 5 * right.y,
                                  camera.position.z + 5 * right.z};
        });
        EXPECT_EQ(watcher->GetCurrentItem(), view) << "a pan across the view";
        ChangeViewpoint([&](KxNvViewPoint& vp) {
            vp.camera.position = {vp.camera.position.x + along.x, vp.camera.position.y + along.y,
                                  vp.camera.position.z + along.z};
        });
        EXPECT_EQ(watcher->GetCurrentItem() == view, flag) << "a move along the view";
    }
}

TEST_F(KxOpViewWatcherTest, AViewInsideAnAnimationKeepsTheNavigationSpeeds) {
    auto* tour = new KxOpAnimView;
    tour->SetName(u"tour");
    KxOpView* inside = NewView({4, 0, 0}, 0);
    KxNvViewPoint& own = inside->GetValue().GetViewPoint();
    own.linear = 3;
    own.angular = 0.25;
    own.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    tour->AppendChild(inside);
    AddToViews(tour);
    ChangeViewpoint([](KxNvViewPoint& vp) {
        vp.linear = 7;
        vp.angular = 0.5;
        vp.mask |= KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    });
    watcher->SelectView(inside, KxOpViewWatcher::eAll, -1);
    EXPECT_EQ(watcher->GetCurrentItem(), inside);
    EXPECT_EQ(watcher->GetCurrentAnimation(), tour);
    EXPECT_EQ(kernel->GetCurrentViewpoint()->linear, 7);
    EXPECT_EQ(kernel->GetCurrentViewpoint()->angular, 0.5);
    EXPECT_EQ(kernel->GetCurrentViewpoint()->camera.position.x, 4);
    ASSERT_NE(kernel->GetCurrentAnimation(), nullptr);
    EXPECT_EQ(std::u16string(kernel->GetCurrentAnimation()->GetName()), u"tour");
    EXPECT_EQ(kernel->GetCurrentAnimation()->GetChildCount(), 1);
}

}  // namespace view_watcher_test
