// A tour stored in a real document: written by the document writer, opened by the kernel, built
// into a saved-view animation and played by an engine over a centre model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/view_settings.h"
#include "math/rotation.h"
#include "scene/instance_link.h"
#include "views/anim_view.h"
#include "views/animation.h"
#include "views/animation_engine.h"
#include "views/animation_interpolate.h"
#include "views/animation_testing.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/key_frame.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace animation_document_test {

namespace {

using animation_testing::NewView;
using zor_plugin_testing::Wide;

class AnimationDocument : public zor_plugin_testing::PluginFixture {
protected:
    void SetUp() override {
        PluginFixture::SetUp();
        KxOpKernel::Init();
        KxOpCurrentViewElement::Init();
        KxOpSavedViewsElement::Init();
        KxOpAnimationEngine::Init();
        // The index is looked up by class name after KxOpSavedViewsElement::Init, and both writing
        // and reading the document use it.
        views = KxOpElementClass::FindIndex(KxOpSavedViewsElement::kClassName);
    }
    void TearDown() override {
        // The kernel is destroyed first, while the element classes are still set up; the Term
        // calls then run in the reverse order of the Init calls.
        kernel.reset();
        KxOpAnimationEngine::Term();
        KxOpSavedViewsElement::Term();
        KxOpCurrentViewElement::Term();
        KxOpKernel::Term();
        PluginFixture::TearDown();
    }

    int32_t views = -1;
    std::unique_ptr<KxOpKernel> kernel;
};

}  // namespace

TEST_F(AnimationDocument, AStoredTourPlaysItsViewsWithThePauseOfItsCutView) {
    // A view, a folder of a cut view (2 s) and a view, and a third view.
    const std::string path = m_temp.File("tour.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, {}, {}, nullptr, 0, [&](KxOpSceneZav& scene) {
        auto* element =
            dynamic_cast<KxOpSavedItemsElement*>(KxOpElementTable::GetOrCreate(&scene.elements, views));
        // A failed ASSERT returns from the lambda only, not from the test, but it keeps a null
        // cast result from being used below.
        ASSERT_NE(element, nullptr);
        auto* tour = new KxOpAnimView;
        tour->SetName(u"tour");
        tour->smooth = 0;
        tour->AppendChild(NewView({0, 0, 0}, 0));
        auto* folder = new KxOpFolderItem;
        auto* cut = new KxOpCutView;
        // Holds the view before it for 2 s and then jumps: the 10 units to the next view add no
        // travel time.
        cut->delay = 2;
        folder->AppendChild(cut);
        folder->AppendChild(NewView({10, 0, 0}, M_PI / 2));
        tour->AppendChild(folder);
        tour->AppendChild(NewView({10, 0, 6}, M_PI));
        element->GetRoot()->AppendChild(tour);
    }));
    kernel = std::make_unique<KxOpKernel>(nullptr);
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    auto* element = dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(views));
    ASSERT_NE(element, nullptr);
    auto* item = dynamic_cast<KxOpAnimView*>(element->GetRoot()->FindByName(u"tour"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->smooth, 0u) << "the settings came back";

    auto* tour = new KxOpSavedViewAnimation;
    // The test's own reference, so the tour outlives its removal from the engine until the Release
    // at the end.
    tour->AddRef();
    // The 5 is travel per second and the M_PI / 2 the turn per second: 6 units from b to c take
    // 1.2 s, the quarter turn takes 1 s.
    tour->Build(*item, 5, M_PI / 2);
    // b to c: 1.2 s to move, 1 s to turn; the frame at 3 s has the turn arrived.
    ASSERT_EQ(tour->GetKeyFrameCount(), 4);
    // The 2 s pause plus the longer of the two times, 1.2 s.
    EXPECT_EQ(tour->duration, 3.2);
    KxOaInstanceLink root(nullptr, nullptr);
    KxOpAnimationEngineCenterModel model(&root);
    KxOpAnimationEngine engine;
    engine.SetModel(&model);
    engine.AddAnimation(tour);

    const KxOpAnonView& a = static_cast<KxOpView*>(item->GetChild(0))->GetValue();
    // Child 0 of the folder is the cut view, so the second view is its child 1.
    const KxOpAnonView& b =
        static_cast<KxOpView*>(static_cast<KxOpGroupItem*>(item->GetChild(1))->GetChild(1))->GetValue();
    const KxOpAnonView& c = static_cast<KxOpView*>(item->GetChild(2))->GetValue();
    // The times lie on both sides of the jump at 2 s and of the turn's arrival at 3 s, and 4 is
    // past the end.
    for (double t : {0.0, 0.5, 1.0, 1.999, 2.0, 2.5, 2.9, 3.0, 3.1, 3.2, 4.0}) {
        SCOPED_TRACE(t);
        engine.SetTime(t);
        std::unique_ptr<KxOpView> expected;
        // Clamped, because past the end the engine must go on showing the last view.
        ASSERT_TRUE(tour->GetViewAt(std::min(t, 3.2), &expected));
        const KxNvCamera& got = model.view.GetViewPoint().camera;
        const KxNvCamera& want = expected->GetValue().GetViewPoint().camera;
        EXPECT_NEAR(got.position.x, want.position.x, 1e-9);
        EXPECT_NEAR(got.position.z, want.position.z, 1e-9);
        EXPECT_TRUE(KxLRotationSameWithin(&got.rotation, &want.rotation, 1e-12));
        // Strictly less: at 2.0 the second view is already shown.
        if (t < 2.0) {
            EXPECT_TRUE(model.view.GetViewPoint().IsEqual(a.GetViewPoint(), KxNvViewPoint::eAllParts))
                << "the first view holds through the pause";
        }
    }

    // Halfway between b (2 s) and the frame where the turn has arrived (3 s).
    engine.SetTime(2.5);
    KxOpAnonView arrived(c);
    KxOpAnonView travelled(b);
    // The turn arrives 1 s into a move of 1.2 s, so that frame lies 5/6 of the way from b to c, at
    // z = 5.
    LerpView(b, c, 1.0 / 1.2, &travelled);
    // Only the position is taken over, so arrived keeps the full rotation of c.
    arrived.GetViewPoint().camera.position = travelled.GetViewPoint().camera.position;
    KxOpAnonView expected(b);
    LerpView(b, arrived, 0.5, &expected);
    SlerpViewRotation(b, arrived, 0.5, &expected);
    const KxNvCamera& got = model.view.GetViewPoint().camera;
    EXPECT_NEAR(got.position.x, expected.GetViewPoint().camera.position.x, 1e-9);
    EXPECT_NEAR(got.position.z, expected.GetViewPoint().camera.position.z, 1e-9);
    EXPECT_TRUE(KxLRotationSameWithin(&got.rotation, &expected.GetViewPoint().camera.rotation, 1e-12));
    // Half of the quarter turn, checked without the interpolation functions that built the
    // expected view.
    EXPECT_NEAR(KxLRotationAngleBetween(&got.rotation, &b.GetViewPoint().camera.rotation, nullptr), M_PI / 4,
                1e-12);

    // The tour must still be alive here, since its removal puts the first view into the model.
    engine.RemoveAll();
    EXPECT_TRUE(model.view.GetViewPoint().IsEqual(a.GetViewPoint(), KxNvViewPoint::eAllParts))
        << "leaving, the tour puts its first view back";
    tour->Release();
}

}  // namespace animation_document_test
