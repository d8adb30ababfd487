// The time mapping of animations, their key frames and sets, and the blends they share.
#include "views/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/model_action.h"
#include "testing/runtime_scope.h"
#include "views/animation_interpolate.h"
#include "views/animation_testing.h"
#include "views/key_frame.h"

namespace animation_test {

namespace {

using animation_testing::NewHeld;
using animation_testing::RecordingKeyFrame;
using animation_testing::TestModel;

// The key frames' times after a mapping's change.
std::vector<double> KeyTimes(const KxOpAnimation& a) {
    std::vector<double> out;
    for (int32_t i = 0; i < a.GetKeyFrameCount(); ++i) out.push_back(a.GetKeyFrame(i)->time);
    return out;
}

// Takes over the reference that NewHeld took and gives it back when the test's scope ends, also
// when an ASSERT returns early. Copying a Held would release the same reference twice, so one Held
// stands for one NewHeld.
struct Held {
    explicit Held(KxOpAnimation* a) : animation(a) {}
    ~Held() { animation->Release(); }
    KxOpAnimation* operator->() const { return animation; }
    KxOpAnimation* animation;
};

}  // namespace

// Checks how SetTime turns a play time into a key time and an index. Over keys 0 to 4, reversed
// time 1 reads as 4 - 1 = 3. Ping-pong time 6 of 8 is on its way back, at 8 - 6 = 2. Unbounded
// time 10 wraps to 2 and -3 wraps to 1, while 8 gives 4 and not 0, so a cycle's last frame gets
// shown.
TEST(KxOpAnimation, MapsTimesOntoTheKeyFrames) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        std::vector<double> keys;
        bool reversed, pingPong, unbounded;
        double t;
        double keyTime;
        int32_t keyIndex;
    };
    const Case cases[] = {
        {"between the second and third", {0, 2, 4}, false, false, false, 3, 3, 1},
        {"past the end", {0, 2, 4}, false, false, false, 5, 4, 2},
        {"before the start", {0, 2, 4}, false, false, false, -1, 0, 0},
        {"reversed", {0, 2, 4}, true, false, false, 1, 3, 1},
        {"ping-pong on its way back", {0, 4}, false, true, false, 6, 2, 0},
        {"unbounded, in the third cycle", {0, 4}, false, false, true, 10, 2, 0},
        {"unbounded, an exact multiple shows the end", {0, 4}, false, false, true, 8, 4, 1},
        {"unbounded, a negative time runs backwards", {0, 4}, false, false, true, -3, 1, 0},
        {"unbounded, at 0", {0, 4}, false, false, true, 0, 0, 0},
        {"a single frame at 0", {0}, false, false, false, 7, 0, 0},
        {"no key frames", {}, false, false, false, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held a(NewHeld());
        for (double t : c.keys) a->AddKeyFrame(new RecordingKeyFrame("k", t));
        // Ping-pong is set before ComputeDuration, which counts the way there and the way back;
        // the unbounded state is laid over the computed duration afterwards.
        a->pingPong = c.pingPong;
        a->ComputeDuration();
        if (c.unbounded) a->SetUnbounded();
        a->reversed = c.reversed;
        a->SetTime(c.t);
        // The time keeps the value asked for, even outside the frames: at 5 over keys ending at 4,
        // time is 5 and just keyTime is held at 4.
        EXPECT_EQ(a->time, c.t);
        EXPECT_DOUBLE_EQ(a->keyTime, c.keyTime);
        EXPECT_EQ(a->keyIndex, c.keyIndex);
    }
}

TEST(KxOpAnimation, PingPongDoublesTheDuration) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld({0, 4}));
    a->pingPong = true;
    // The last key is at 4, so there and back makes 8. Ping-pong does not turn looping on.
    a->ComputeDuration();
    EXPECT_EQ(a->duration, 8);
    EXPECT_FALSE(a->loop);
}

TEST(KxOpAnimation, AppliesTheFramesAroundTheKeyTime) {
    const KxTestRuntimeScope runtime;
    struct Case {
        double t;
        const char* applied;
    };
    // The log reads "frame>next fraction". Time 3 lies between 2 and 4, so the fraction is (3 - 2)
    // / (4 - 2) = 0.5. Outside the frames the end frame is paired with itself at fraction 0,
    // whereas exactly on the frame at 2 the pair is already 2 and 4.
    const Case cases[] = {
        {3, "2>4 0.50"}, {5, "4>4 0.00"}, {-1, "0>0 0.00"}, {1, "0>2 0.50"}, {2, "2>4 0.00"}};
    Held a(NewHeld({0, 2, 4}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        // A fresh model for each case keeps the log to the one entry of this Apply; the animation
        // itself carries on from the case before.
        TestModel model;
        a->SetTime(c.t);
        a->Apply(&model);
        ASSERT_EQ(model.log.size(), 1u);
        EXPECT_EQ(model.log[0], c.applied);
    }
    KxOpKeyFrame* next = nullptr;
    // Starting values that differ from the expected answers, so the checks below show that the
    // call wrote them.
    double fraction = -1;
    bool same = false;
    // The last case applied the frame at 2. Time 3 still has that frame as its current one, so
    // same comes back true; at 4 the current frame is the last one, which was not applied just
    // before, and same turns false.
    a->SetTime(3);
    KxOpKeyFrame* current = a->GetKeyFramePair(&next, &fraction, &same);
    EXPECT_EQ(current, a->GetKeyFrame(1));
    EXPECT_EQ(next, a->GetKeyFrame(2));
    EXPECT_EQ(fraction, 0.5);
    EXPECT_TRUE(same) << "the frame at 2 s was the one applied last";
    a->SetTime(4);
    a->GetKeyFramePair(&next, &fraction, &same);
    EXPECT_FALSE(same);
}

TEST(KxOpAnimation, TheKeyIndexMovesFromWhereItWasAndSurvivesLostFrames) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld({0, 1, 2, 3, 4}));
    // The times jump forwards and backwards over several frames, from index 0 to 3 and back to 1,
    // so an index that could move just one step or one way would fail.
    const double times[] = {0.5, 3.5, 1.5, 4, 0};
    const int32_t indices[] = {0, 3, 1, 4, 0};
    for (int32_t i = 0; i < 5; ++i) {
        a->SetTime(times[i]);
        EXPECT_EQ(a->keyIndex, indices[i]) << times[i];
    }
    // Leaves the index at 4, which is out of range once three frames remain. Until the next
    // SetTime the pair is null and Apply does nothing; SetTime(3.5) then settles on the last
    // remaining frame, index 2.
    a->SetTime(4);
    // Frames taken away behind the mapping's back: the index comes back within them.
    delete a->keyFrames[4];
    delete a->keyFrames[3];
    a->keyFrames.Resize(3);
    KxOpKeyFrame* next = nullptr;
    double fraction = 0;
    bool same = false;
    EXPECT_EQ(a->GetKeyFramePair(&next, &fraction, &same), nullptr);
    TestModel model;
    a->Apply(&model);
    EXPECT_TRUE(model.log.empty()) << "nothing is applied outside the frames";
    a->SetTime(3.5);
    EXPECT_EQ(a->keyIndex, 2);
}

TEST(KxOpAnimation, KeyFramesOfEqualTimeKeepTheirOrder) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld());
    auto* first = new RecordingKeyFrame("first", 2);
    auto* second = new RecordingKeyFrame("second", 2);
    // Added out of order on purpose: AddKeyFrame sorts by time into 0, 2, 2, 4, and of the two
    // frames at 2 the one added earlier stays in front.
    a->AddKeyFrame(new RecordingKeyFrame("end", 4));
    a->AddKeyFrame(first);
    a->AddKeyFrame(new RecordingKeyFrame("start", 0));
    a->AddKeyFrame(second);
    ASSERT_EQ(a->GetKeyFrameCount(), 4);
    EXPECT_EQ(a->GetKeyFrame(1), first);
    EXPECT_EQ(a->GetKeyFrame(2), second);
    EXPECT_TRUE(a->HasValidKeys());
    // Writing the time directly goes round the sorting and leaves the animation without a frame at
    // 0, which valid keys need. An animation without frames is not valid either.
    a->GetKeyFrame(0)->time = 0.5;
    EXPECT_FALSE(a->HasValidKeys()) << "the first frame is not at 0";
    Held none(NewHeld());
    EXPECT_FALSE(none->HasValidKeys());
}

TEST(KxOpAnimation, RescalesItsKeyFramesToANewDuration) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld({0, 2, 4}));
    // The second argument is the reference that the new duration is measured against, so times
    // scale by 8 / 4 = 2 and the keys 0, 2, 4 become 0, 4, 8.
    EXPECT_EQ(a->SetDuration(8, 4), 4) << "the duration was the reference: it is answered";
    EXPECT_EQ(KeyTimes(*a.animation), (std::vector<double>{0, 4, 8}));
    EXPECT_EQ(a->duration, 8);
    EXPECT_EQ(a->SetDuration(4, -1), 8) << "-1 takes the duration";
    EXPECT_EQ(KeyTimes(*a.animation), (std::vector<double>{0, 2, 4}));
    // The duration is 4 here but the reference is 8, so the factor is 2 / 8 and the last key moves
    // from 4 to 1. A set relies on this to scale its shorter animations along with the longest.
    EXPECT_EQ(a->SetDuration(2, 8), 1) << "another reference: the new duration";
    EXPECT_EQ(KeyTimes(*a.animation), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(a->duration, 1);
    // A zero reference or a negative duration is refused: the answer is 0 and the key times stay
    // as they were.
    EXPECT_EQ(a->SetDuration(4, 0), 0);
    EXPECT_EQ(a->SetDuration(-1, 1), 0);
    EXPECT_EQ(KeyTimes(*a.animation), (std::vector<double>{0, 0.5, 1}));
}

TEST(KxOpAnimation, ThePlayLengthFollowsTheRepeatModeUnlessAnEndIsSet) {
    const KxTestRuntimeScope runtime;
    struct Case {
        int32_t mode;
        bool reversed;
        double length;
    };
    // One pass takes 4. Mode 2 doubles it to 8, but not when reversed, and modes 1 and 3 answer -1
    // in both directions.
    const Case cases[] = {{0, false, 4},  {2, false, 8},  {2, true, 4},
                          {1, false, -1}, {3, false, -1}, {3, true, -1}};
    for (const Case& c : cases) {
        // Packs both inputs into one number for the failure message: 21 is mode 2, reversed.
        SCOPED_TRACE(c.mode * 10 + c.reversed);
        Held a(NewHeld({0, 4}));
        a->repeatMode = c.mode;
        a->reversed = c.reversed;
        EXPECT_EQ(a->GetPlayLength(), c.length);
        // The end is a time on the animation and overrides the repeat mode, even where the length
        // was -1. Played backwards from 4 down to 1, the length is 4 - 1 = 3.
        a->SetEnd(1);
        EXPECT_EQ(a->GetPlayLength(), c.reversed ? 3 : 1) << "an end counts in the play direction";
    }
    Held endless(NewHeld({0, 4}));
    endless->SetUnbounded();
    EXPECT_EQ(endless->GetPlayLength(), -1);
}

TEST(KxOpAnimation, LocalTimesAndNextKeysFollowThePlayDirection) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld({0, 2, 4}));
    a->SetLocalTime(1);
    EXPECT_EQ(a->time, 1);
    EXPECT_EQ(a->GetNextKeyIndex(), 1);
    a->reversed = 1;
    // Local time counts in the play direction. Reversed, local time 1 is stored as time 4 - 1 = 3,
    // and the mapping mirrors it again to key time 1.
    a->SetLocalTime(1);
    EXPECT_EQ(a->time, 3);
    EXPECT_EQ(a->GetLocalTime(), 1);
    EXPECT_EQ(a->keyTime, 1);
    EXPECT_EQ(a->GetNextKeyIndex(), 0) << "backwards from 1 s the frame at 0 comes next";
    a->SetLocalTime(2);  // key time 2: on a frame, so the one before it is next
    EXPECT_EQ(a->GetNextKeyIndex(), 0);
    a->reversed = 0;
    a->SetTime(4);
    // Forwards from the last frame there is no next one, which is answered with -1.
    EXPECT_EQ(a->GetNextKeyIndex(), -1);
    // The index is that of the last frame at or before the time, so 3.9 still gives 1. Times
    // before the start give 0 and times past the end give the last frame.
    EXPECT_EQ(a->GetKeyIndexAt(-1), 0);
    EXPECT_EQ(a->GetKeyIndexAt(2), 1);
    EXPECT_EQ(a->GetKeyIndexAt(3.9), 1);
    EXPECT_EQ(a->GetKeyIndexAt(9), 2);
    EXPECT_EQ(a->GetLastKeyTime(), 4);
}

TEST(KxOpAnimation, ResetForgetAndClear) {
    const KxTestRuntimeScope runtime;
    Held a(NewHeld({0, 2}));
    TestModel model;
    a->SetTime(1);
    // Apply is what records lastKeyFrame; without it the check after Reset would prove nothing.
    a->Apply(&model);
    EXPECT_EQ(a->lastKeyFrame, a->GetKeyFrame(0));
    a->Reset(nullptr);
    EXPECT_EQ(a->lastKeyFrame, nullptr);
    EXPECT_EQ(a->time, 0);
    // State, loop and end are moved off their defaults first, so that Clear has something to undo.
    a->state = KxOpAnimation::ePlaying;
    a->loop = true;
    a->SetEnd(1);
    a->name.Assign("kept");
    a->Clear();
    EXPECT_EQ(a->GetKeyFrameCount(), 0);
    EXPECT_EQ(a->state, KxOpAnimation::eStopped);
    EXPECT_FALSE(a->loop);
    EXPECT_FALSE(a->hasEnd);
    EXPECT_EQ(a->duration, 0);
    EXPECT_STREQ(a->name.GetData(), "kept") << "the names are the base's";
}

TEST(KxOpAnimSet, AnswersForItsAnimations) {
    const KxTestRuntimeScope runtime;
    KxOpAnimSet* set = new KxOpAnimSet;
    // The test's own reference on the set, given back by the Release at the end.
    set->AddRef();
    EXPECT_EQ(set->GetDuration(), 0);
    EXPECT_EQ(set->GetState(), KxOpAnimation::eStopped);
    EXPECT_EQ(set->GetLocalTime(), 0);
    EXPECT_FALSE(set->IsReversed());
    KxOpAnimation* a = NewHeld({0, 2});
    KxOpAnimation* b = NewHeld({0, 4});
    a->name.Assign("a");
    a->displayName.Assign(u"Anim A");
    b->id.PushBack(7);
    b->id.PushBack(9);
    set->Add(a);
    set->Add(b);
    // The set lasts as long as its longest animation, 4 here. Setting 8 therefore scales by 2, and
    // the shorter animation goes from 2 to 4 instead of being stretched to 8.
    EXPECT_EQ(set->GetDuration(), 4);
    set->SetDuration(8);
    EXPECT_EQ(a->duration, 4) << "every animation scales by the same factor";
    EXPECT_EQ(b->duration, 8);
    // One paused animation is enough for the set to answer paused, although the other is still
    // stopped.
    b->state = KxOpAnimation::ePaused;
    EXPECT_EQ(set->GetState(), KxOpAnimation::ePaused);
    set->SetRepeatMode(3);
    set->SetEndAction(2);
    EXPECT_EQ(a->repeatMode, 3);
    EXPECT_EQ(b->endAction, 2);
    EXPECT_EQ(set->Find("a", u"Anim A"), a);
    EXPECT_EQ(set->Find("a", nullptr), nullptr) << "both names must match";
    EXPECT_EQ(set->Find(nullptr, nullptr), b) << "two absent names are equal";
    KxUIntVector id;
    id.PushBack(7);
    // An id matches as a whole sequence: 7 alone is not found, 7 followed by 9 is.
    EXPECT_EQ(set->FindById(id), nullptr);
    id.PushBack(9);
    EXPECT_EQ(set->FindById(id), b);
    // A single unbounded animation makes the duration of the whole set -1.
    a->SetUnbounded();
    EXPECT_EQ(set->GetDuration(), -1);
    a->Release();
    b->Release();
    // Read before the set is released, since the set then gives up the last reference to b.
    EXPECT_EQ(b->referenceCount, 1) << "the set holds its own";
    set->Release();
}

TEST(KxOpCameraKeyFrame, KeepsOnlyPositiveFocalDistances) {
    const KxTestRuntimeScope runtime;
    KxOpCameraKeyFrame frame;
    EXPECT_EQ(frame.SetFocalDistance(-1), 0);
    EXPECT_EQ(frame.GetFocalDistance(), 0);
    EXPECT_FALSE(frame.HasFocalDistance());
    // A tiny positive distance is stored as given, yet it counts as a focal distance just from
    // 1e-12 upwards, that value included. Negative input is stored as 0.
    EXPECT_EQ(frame.SetFocalDistance(1e-13), 1e-13);
    EXPECT_FALSE(frame.HasFocalDistance());
    frame.SetFocalDistance(1e-12);
    EXPECT_TRUE(frame.HasFocalDistance());
}

TEST(KxOpCameraKeyFrame, BlendsTheCameraIntoTheCurrentView) {
    const KxTestRuntimeScope runtime;
    KxOpAnimation* a = NewHeld<KxOpCameraAnimation>();
    auto* first = new KxOpCameraKeyFrame;
    auto* second = new KxOpCameraKeyFrame;
    second->time = 2;
    second->camera.position = {10, 0, 1};
    second->camera.height = 1.0;
    const KxLVec3f up = {0, 1, 0};
    // A quarter turn from the first frame's rotation, so half way between the frames the camera
    // must have turned by pi / 4.
    KxLRotationSetAxisAngle(&second->camera.rotation, &up, M_PI / 2);
    second->camera.far = 99;
    a->AddKeyFrame(first);
    a->AddKeyFrame(second);
    a->ComputeDuration();
    TestModel model;
    // The current view starts with a linear part and no camera part: applying a camera frame must
    // add the one and keep the other.
    model.view.GetViewPoint().linear = 3;
    model.view.GetViewPoint().mask = KxNvViewPoint::eLinear;
    a->SetTime(1);
    a->Apply(&model);
    const KxNvViewPoint& vp = model.view.GetViewPoint();
    EXPECT_EQ(vp.mask, uint32_t(KxNvViewPoint::eLinear | KxNvViewPoint::eCamera)) << "other parts untouched";
    EXPECT_EQ(vp.linear, 3);
    // Time 1 of 2 gives fraction 0.5, hence x = 5 between 0 and 10, and the mean of the default
    // height and 1.0. LerpView does not blend far, so it is taken from the first frame.
    EXPECT_DOUBLE_EQ(vp.camera.position.x, 5);
    EXPECT_DOUBLE_EQ(vp.camera.height, (0.785398 + 1.0) / 2);
    EXPECT_NEAR(KxLRotationAngleBetween(&vp.camera.rotation, &first->camera.rotation, nullptr), M_PI / 4,
                1e-12);
    EXPECT_EQ(vp.camera.far, 10) << "the far distance stays this frame's";
    // Without interpolation the first camera holds until the second frame.
    first->interpolate = false;
    a->Apply(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.position.x, 0);
    a->SetTime(2);
    a->Apply(&model);
    EXPECT_EQ(model.view.GetViewPoint().camera.far, 99);
    a->Release();
}

TEST(KxOpSelectionKeyFrame, BlendsTheChannelsBothFramesCarry) {
    const KxTestRuntimeScope runtime;
    // The link serves just as a key into the model's maps. It is declared before the animation
    // whose selection points to it, so it outlives that animation.
    KxOaInstanceLink link(nullptr, nullptr);
    auto* a = NewHeld<KxOpSelectionAnimation>();
    a->selection.PushBack(&link);
    auto* first = new KxOpSelectionKeyFrame;
    first->channels = KxOpSelectionKeyFrame::eTransform | KxOpSelectionKeyFrame::eColour;
    first->colour = {1, 0, 0};
    auto* second = new KxOpSelectionKeyFrame;
    second->time = 4;
    second->channels = KxOpSelectionKeyFrame::eTransform | KxOpSelectionKeyFrame::eTransparency;
    second->components.translation = {4, 0, 0};
    // Set without its channel bit: had the blend read this colour anyway, red would come out as
    // 0.75 instead of 1 at a quarter of the way.
    second->colour = {0, 0, 1};
    second->transparency = 0.5;
    a->AddKeyFrame(first);
    a->AddKeyFrame(second);
    a->ComputeDuration();
    TestModel model;
    a->SetTime(1);
    a->Apply(&model);
    KxLVec3f moved;
    // Time 1 of 4 is fraction 0.25, and 0.25 of the translation by 4 is 1.
    KxLTransform3f::GetTranslation(&model.transforms[&link], &moved);
    EXPECT_DOUBLE_EQ(moved.x, 1);
    EXPECT_EQ(model.colours[&link].x, 1) << "the colour only the first frame carries holds";
    EXPECT_EQ(model.transparencies.count(&link), 0u) << "not a channel of the applied frame";
    KxLTransform3f start = first->GetTransform();
    const KxLVec3f point = {1, 1, 1};
    KxLVec3f mapped;
    KxLTransform3f::TransformPoint(&mapped, &point, &start);
    EXPECT_EQ(mapped.x, 1) << "an identity at the start";
    KxOpSelectionKeyFrame plain;
    EXPECT_EQ(plain.GetTransform().traits, 0u) << "no transform channel";
    a->Release();
}

TEST(KxOpSelectionAnimation, ShowsHidesAndDropsRejectedOccurrences) {
    const KxTestRuntimeScope runtime;
    KxOaInstanceLink keep(nullptr, nullptr), drop(nullptr, nullptr);
    auto* a = NewHeld<KxOpSelectionAnimation>();
    a->selection.PushBack(&keep);
    a->selection.PushBack(&drop);
    TestModel model;
    a->Hide(&model);
    EXPECT_TRUE(model.hidden[&keep] && model.hidden[&drop]);
    a->Show(&model);
    EXPECT_FALSE(model.hidden[&keep]);
    // Accepts each occurrence except one, so FilterPaths must take exactly that link out of the
    // selection and keep the other.
    struct DropOne : KxOpModelAction {
        explicit DropOne(KxOaInstanceLink* link) : KxOpModelAction(eFilter), rejected(link) {}
        bool Accept(KxOaInstanceLink* link) override { return link != rejected; }
        KxOaInstanceLink* rejected;
    } action(&drop);
    a->FilterPaths(action);
    ASSERT_EQ(a->selection.GetLength(), 1);
    EXPECT_EQ(a->selection[0], &keep);
    a->Release();
}

TEST(KxOpAnimationInterpolate, VectorsRotationsAndClipPlanes) {
    const KxTestRuntimeScope runtime;
    KxLVec3f out = {7, 7, 7};
    LerpVector({1, 2, 3}, {1, 2, 3}, 0.5, &out);
    EXPECT_EQ(out.x, 7) << "equal ends write nothing";
    LerpVector({0, 0, 0}, {2, 4, 6}, 0.25, &out);
    EXPECT_EQ(out.y, 1);

    KxLRotation a, b, r;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&a, &axis, 0.2);
    KxLRotationSetAxisAngle(&b, &axis, 1.2);
    // The relative turn is 1.2 - 0.2 = 1.0; 0.3 of it added to the start gives 0.5 about the same
    // axis.
    SlerpRotation(a, b, 0.3, &r);
    KxLVec3f got;
    EXPECT_NEAR(KxLRotationGetAxisAngle(&r, &got), 0.5, 1e-12);
    EXPECT_NEAR(got.z, 1, 1e-12);
    // The same end rotation stored negated: still the short way.
    const KxLRotation negated = {-b.x, -b.y, -b.z, -b.w};
    // The negated form describes the relative turn as 2 pi - 1 about the opposite axis.
    // SlerpRotation brings an angle above pi down to -1 there, which is again a turn of 1 about
    // the first axis, so 0.3 of it is still 0.3.
    SlerpRotation(a, negated, 0.3, &r);
    EXPECT_NEAR(KxLRotationAngleBetween(&a, &r, nullptr), 0.3, 1e-12);
    SlerpRotation(a, negated, 1, &r);
    EXPECT_TRUE(KxLRotationSameWithin(&r, &b, 1e-12));

    KxOaClipPlaneSet from, to;
    from.SetPlane(0, {0, 1, 0}, {0, 1, 0}, eKxOaClipAlignTop, true);
    to.SetPlane(0, {0, 1, 0}, {0, 5, 0}, eKxOaClipAlignTop, true);
    // Plane 1 is disabled in both sets, so LerpClipPlanes passes over it although its distances, 0
    // and 3, differ.
    from.SetPlane(1, {1, 0, 0}, {0, 0, 0}, eKxOaClipAlignBottom, false);
    to.SetPlane(1, {1, 0, 0}, {3, 0, 0}, eKxOaClipAlignBottom, false);
    // The output must start as a copy of the first set, because LerpClipPlanes shifts its planes
    // by an offset: distance 1 plus 0.5 * (5 - 1) gives 3.
    KxOaClipPlaneSet blended(from);
    LerpClipPlanes(from, to, 0.5, &blended);
    EXPECT_NEAR(blended.GetPlane(0)->GetDistance(), 3, 1e-12);
    EXPECT_EQ(blended.GetPlane(1)->GetDistance(), 0) << "planes that do not clip stay";
    to.SetPlane(0, {0, 0, 1}, {0, 5, 0}, eKxOaClipAlignTop, true);
    KxOaClipPlaneSet unchanged(from);
    LerpClipPlanes(from, to, 0.5, &unchanged);
    EXPECT_TRUE(unchanged.Equals(from)) << "sets that clip differently do not blend";

    KxOaClipPlaneSet boxA, boxB;
    const KxLRotation identity = {0, 0, 0, 1};
    boxA.SetMode(eKxOaClipModeBox);
    boxB.SetMode(eKxOaClipModeBox);
    boxA.SetEnabled(true);
    boxB.SetEnabled(true);
    boxA.SetBox({{0, 0, 0}, {2, 2, 2}}, identity);
    boxB.SetBox({{2, 0, 0}, {4, 4, 2}}, identity);
    KxOaClipPlaneSet box(boxA);
    // Both corners move half way: min.x from 0 to 2 gives 1, max.y from 2 to 4 gives 3. The
    // rotation is taken from the first box.
    LerpClipPlanes(boxA, boxB, 0.5, &box);
    EXPECT_EQ(box.GetBox().min.x, 1);
    EXPECT_EQ(box.GetBox().max.y, 3);
}

}  // namespace animation_test
