/*
 * Checks the view-setting elements and the background element from outside: how their classes are
 * registered, what survives being written and read at a given version, what a copy takes over, and
 * how a model transform moves stored views. Most stream checks go through RoundTrip, which writes
 * an element to a memory buffer and reads it into a newly constructed one, so a value other than
 * the constructor's default can only have come from the buffer. The fixture keeps the classes
 * initialised around each test body, which creation by class index relies on.
 */
#include "kernel/view_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "kernel/background_element.h"
#include "kernel/element_context.h"
#include "kernel/element_stream_testing.h"
#include "kernel/model_action.h"
#include "kernel/view_settings_testing.h"
#include "math/transform.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"

namespace view_settings_test {

namespace {

class ViewSettingsTest : public ::testing::Test {
protected:
    view_settings_testing::Classes m_classes;

    static int32_t Write(KxOpElement& element, int32_t version, KxUStreamBuffer* buffer) {
        return KxOpTestWriteElement(element, version, buffer);
    }
    static int32_t Read(KxOpElement& element, int32_t version, KxUStreamBuffer* buffer) {
        return KxOpTestReadElement(element, version, buffer);
    }
    // The checks here are EXPECT rather than ASSERT because an ASSERT returns without a value,
    // which a function with a result does not allow. After a failed write or read the caller
    // therefore still gets an element, holding whatever the read left in it.
    template <typename T>
    static std::unique_ptr<T> RoundTrip(T& element, int32_t version) {
        KxUStreamBuffer buffer;
        EXPECT_EQ(Write(element, version, &buffer), 0);
        auto read = std::make_unique<T>();
        EXPECT_EQ(Read(*read, version, &buffer), 0);
        return read;
    }

    KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(ViewSettingsTest, ClassesRegisterSavedAndUndone) {
    struct Case {
        KxOpElementClass* record;
        const char* name;
        int32_t flags;
        uint32_t bit;
        int32_t kind;
    };
    // A row has either a notify bit with kind 0 or kind 3 with no bit. No two of the nonzero bits
    // are the same, so a record that picked up another class's bit fails here.
    const Case cases[] = {
        {KxOpCullingElement::GetClass(), "KxOpCullingElement", 0x3333, 32, 0},
        {KxOpHeadlightElement::GetClass(), "KxOpHeadlightElement", 0x3333, 4, 0},
        {KxOpSpeedElement::GetClass(), "KxOpSpeedElement", 0x3333, 16, 0},
        {KxOpCurrentViewElement::GetClass(), "KxOpCurrentViewElement", 0x2333, 256, 0},
        {KxOpHomeViewElement::GetClass(), "KxOpHomeViewElement", 0x111, 0, 3},
        {KxOpCurrentAnimationElement::GetClass(), "KxOpCurrentAnimationElement", 0x3333, 2048, 0},
        {KxOpGraphicsSystemElement::GetClass(), "KxOpGraphicsSystemElement", 0x1111, 0, 3},
        {KxOpBackgroundElement::GetClass(), "KxOpBackgroundElement", 0x3333, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal check, since the lines below dereference the record.
        ASSERT_NE(c.record, nullptr);
        EXPECT_EQ(KxOpElementClass::FindIndex(c.name), c.record->index);
        EXPECT_EQ(c.record->flags, c.flags);
        EXPECT_EQ(c.record->notifyBit, c.bit);
        EXPECT_EQ(c.record->notifyKind, c.kind);
        // The index has to lead back to the same record: an element is made from the index alone
        // and asked for its class. CreateNew is then called through the base pointer and must
        // yield the same class again.
        std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(c.record->index));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetElementClass(), c.record);
        std::unique_ptr<KxOpElement> fresh(made->CreateNew());
        EXPECT_EQ(fresh->GetElementClass(), c.record);
    }
    // The default current view: the navigator's defaults without the viewer part.
    ASSERT_NE(KxOpCurrentViewElement::GetDefaultView(), nullptr);
    const KxNvViewPoint& defaults = KxOpCurrentViewElement::GetDefaultView()->GetViewPoint();
    EXPECT_EQ(defaults.mask, uint32_t(KxNvViewPoint::eCamera | KxNvViewPoint::eTool |
                                      KxNvViewPoint::eLighting | KxNvViewPoint::eRender));
    EXPECT_TRUE(defaults.camera == KxNvCamera());
    // Counted: a second user keeps the class until it terminates too.
    KxOpCullingElement::Init();
    KxOpCullingElement::Term();
    EXPECT_NE(KxOpCullingElement::GetClass(), nullptr);
    KxOpCurrentViewElement::Init();
    KxOpCurrentViewElement::Term();
    EXPECT_NE(KxOpCurrentViewElement::GetDefaultView(), nullptr);
}

TEST_F(ViewSettingsTest, CullingModesTravelFromVersion105AndWereDistancesBefore) {
    KxOpCullingElement element;
    // The near plane is automatic (mode 0) yet has a distance of 3, and the far mode is 2 rather
    // than 1. The older formats cannot express either, so the loss becomes visible.
    element.threshold = 2.5;
    element.nearMode = 0;
    element.nearDistance = 3.0;
    element.farMode = 2;
    element.farDistance = 50.0;
    element.cullingMode = 4;
    // At 104 an automatic near plane is stored as distance 0, and a distance reads as mode 1;
    // below 65 the culling mode was not stored and reads as 1.
    struct Case {
        int32_t version;
        int32_t nearMode;
        double nearDistance;
        int32_t farMode;
        int32_t cullingMode;
    };
    // At 449 everything returns as set. At 104 near mode 0 is written as distance 0 and reads back
    // as mode 0, losing the 3, while far mode 2 is written as its distance 50 and reads back as
    // mode 1. Version 64 does the same and also loses culling mode 4, which becomes 1.
    const Case cases[] = {{449, 0, 3.0, 2, 4}, {104, 0, 0.0, 1, 4}, {64, 0, 0.0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The same element is written for every version and copied afterwards, so writing must not
        // alter it.
        const auto read = RoundTrip(element, c.version);
        EXPECT_EQ(read->threshold, 2.5);
        EXPECT_EQ(read->nearMode, c.nearMode);
        EXPECT_EQ(read->nearDistance, c.nearDistance);
        EXPECT_EQ(read->farMode, c.farMode);
        // The far distance is the same in all rows: even where mode 2 turns into 1, the 50 itself
        // is stored.
        EXPECT_EQ(read->farDistance, 50.0);
        EXPECT_EQ(read->cullingMode, c.cullingMode);
    }
    // A copy takes all six.
    KxOpCullingElement copy;
    copy.CopyFrom(element);
    EXPECT_EQ(copy.nearDistance, 3.0);
    EXPECT_EQ(copy.farMode, 2);
    EXPECT_EQ(copy.cullingMode, 4);
}

TEST_F(ViewSettingsTest, HeadlightAndSpeedKeepTheirRealsAndStartAsTheClassSays) {
    KxOpHeadlightElement headlight;
    EXPECT_EQ(headlight.ambient, 0.0);
    EXPECT_EQ(headlight.intensity, 0.0);
    headlight.ambient = 0.25;
    headlight.intensity = 0.75;
    const auto readLight = RoundTrip(headlight, 449);
    EXPECT_EQ(readLight->ambient, 0.25);
    EXPECT_EQ(readLight->intensity, 0.75);
    KxOpSpeedElement speed;
    EXPECT_EQ(speed.value, 0.1);
    // One sixth has no exact binary form, so the exact comparison below passes only if the full
    // double is kept. The headlight's 0.25 and 0.75 would also survive single precision.
    speed.value = 1.0 / 6.0;
    EXPECT_EQ(RoundTrip(speed, 449)->value, 1.0 / 6.0);
    KxOpSpeedElement copy;
    copy.CopyFrom(speed);
    EXPECT_EQ(copy.value, 1.0 / 6.0);
}

TEST_F(ViewSettingsTest, ViewAnimationAndGraphicsSystemRecordsRoundTrip) {
    KxOpCurrentViewElement view;
    KxOpCurrentAnimationElement animation;
    view.GetView().GetViewPoint().tool = 603;
    view.GetView().GetViewPoint().mask = KxNvViewPoint::eTool | KxNvViewPoint::eCamera;
    // Three different coordinates, so that swapped axes would show in the comparison.
    view.GetView().GetViewPoint().camera.position = {1, 2, 3};
    const auto readView = RoundTrip(view, 449);
    EXPECT_TRUE(readView->GetView().GetViewPoint().camera == view.GetView().GetViewPoint().camera);
    KxOpHomeViewElement home;
    home.SetView(view.GetView());
    EXPECT_TRUE(RoundTrip(home, 449)->GetView().GetViewPoint().camera ==
                view.GetView().GetViewPoint().camera);
    animation.GetAnimation().SetName(u"Tour");
    EXPECT_EQ(std::u16string(RoundTrip(animation, 449)->GetAnimation().GetName()), u"Tour");
    // The graphics system: one word, always 0, whatever is read.
    KxOpGraphicsSystemElement system;
    KxUStreamBuffer buffer;
    EXPECT_EQ(Write(system, 449, &buffer), 0);
    {
        // Looks at the stored word directly, so the check is on what was written and not on what
        // the element makes of it. The reader is ended before the same buffer goes to Read.
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        EXPECT_EQ(reader.ReadUInt32(), 0u);
        reader.End(false);
    }
    EXPECT_EQ(Read(system, 449, &buffer), 0);
    // A model transform moves both views, their clip planes with them.
    KxLTransform3f shift;
    const KxLVec3f offset = {10, 0, 0};
    KxLTransform3f::Translate(&shift, &offset);
    KxOpModelAction action(shift, 0);
    view.ApplyModelAction(action);
    home.ApplyModelAction(action);
    // Both views start at x = 1 and move by 10. If the two elements shared one view, it would have
    // moved twice, to 21.
    EXPECT_DOUBLE_EQ(view.GetView().GetViewPoint().camera.position.x, 11.0);
    EXPECT_DOUBLE_EQ(home.GetView().GetViewPoint().camera.position.x, 11.0);
    // The values still copy between elements.
    view.GetView().GetViewPoint().tool = 603;
    view.GetView().GetViewPoint().mask = KxNvViewPoint::eTool;
    KxOpCurrentViewElement copy;
    copy.CopyFrom(view);
    EXPECT_TRUE(copy.GetView().Equals(view.GetView()));
    animation.GetAnimation().SetName(u"Tour");
    // Loop 1 and smooth 0 are the opposite of what a new element holds, as checked on played
    // below, so the copy must really carry them.
    animation.GetAnimation().loop = 1;
    animation.GetAnimation().smooth = 0;
    KxOpCurrentAnimationElement played;
    EXPECT_EQ(played.GetAnimation().loop, 0u);
    EXPECT_EQ(played.GetAnimation().smooth, 1u);
    played.CopyFrom(animation);
    EXPECT_EQ(std::u16string(played.GetAnimation().GetName()), u"Tour");
    EXPECT_EQ(played.GetAnimation().loop, 1u);
    EXPECT_EQ(played.GetAnimation().smooth, 0u);
}

TEST_F(ViewSettingsTest, BackgroundStartsPlainWhiteWithTheDefaultColours) {
    KxOpBackgroundElement element;
    // A reference into the element, so the later checks see the changes made through it.
    const KxOpBackground& background = element.GetBackground();
    EXPECT_EQ(background.GetStyle(), KxOpBackground::eBACKGROUND_PLAIN);
    EXPECT_FALSE(background.IsBackgroundOn());
    // Defaults as values from 0 to 255. The comparison is exact, so the element must hold the same
    // quotient, such as 105 / 255.0, about 0.4118, for the first component of colour 1. If
    // eColourCount grew, the extra rows here would be zeros.
    const int32_t defaults[KxOpBackground::eColourCount][3] = {
        {255, 255, 255}, {105, 140, 230}, {210, 240, 255}, {105, 140, 230},
        {210, 240, 255}, {120, 120, 120}, {220, 220, 220},
    };
    for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(background.GetColour(i).x, defaults[i][0] / 255.0);
        EXPECT_EQ(background.GetColour(i).y, defaults[i][1] / 255.0);
        EXPECT_EQ(background.GetColour(i).z, defaults[i][2] / 255.0);
    }
    // A plain colour makes a graduated background plain.
    element.GetBackground().SetStyle(KxOpBackground::eBACKGROUND_GRADUATED);
    element.SetPlainColour({0.5, 0.25, 0.0});
    EXPECT_EQ(background.GetStyle(), KxOpBackground::eBACKGROUND_PLAIN);
    EXPECT_EQ(element.GetPlainColour().y, 0.25);
    // Copies compare equal; a changed colour or style does not.
    KxOpBackgroundElement copy;
    copy.CopyFrom(element);
    EXPECT_TRUE(copy.GetBackground().Equals(background));
    // The style is plain at this point, and a change in colour 6 must still count as a difference.
    copy.GetBackground().SetColour(6, {0, 0, 0});
    EXPECT_FALSE(copy.GetBackground().Equals(background));
    // The reset also drops the copied plain colour, so colour 0 is set again before the two can
    // match. That they match shows that SetPlainColour stores into colour 0.
    copy.GetBackground().ResetColours();
    copy.GetBackground().SetColour(0, {0.5, 0.25, 0.0});
    EXPECT_TRUE(copy.GetBackground().Equals(background));
    copy.GetBackground().SetStyle(KxOpBackground::eBACKGROUND_HORIZON);
    EXPECT_FALSE(copy.GetBackground().Equals(background));
}

}  // namespace view_settings_test
