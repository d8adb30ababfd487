/*
 * Drives the prioritised render traversal through its frame bookkeeping and checks the numbers it
 * keeps, with no scene behind it. A hand-advanced clock supplies the times and a recording context
 * supplies the answers a viewer would give, so each expected value can be worked out on paper.
 * Most cases write the traversal's public fields directly, call SetupFrame, which turns the
 * previous frame's results into the next frame's limits, and read the fields back. Where a
 * finished frame matters, the fixture's Frame helper runs setup and end with chosen durations. The
 * last cases check which fields CopySettings carries over and how component initialisation is
 * counted.
 */
#include "viewer/render_traversal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/component.h"
#include "testing/runtime_scope.h"
#include "viewer/culling_testing.h"
#include "viewer/prioritized_traversal.h"

namespace render_traversal_test {

namespace {

// The render traversal's budget machinery under the test clock, frame budget 0.1 s.
class KxOcRenderTraversalTest : public ::testing::Test {
protected:
    // The component must be initialised before a traversal is built, and TearDown undoes the two
    // in reverse, destroying the traversal before Term.
    void SetUp() override {
        KxOcPrioritizedTraversal::Init();
        traversal = std::make_unique<KxOcPrioritizedTraversal>(&context);
    }
    void TearDown() override {
        traversal.reset();
        KxOcPrioritizedTraversal::Term();
    }
    // One frame without a walk: walkSeconds between setup and end, finishSeconds in FinishFrame.
    void Frame(double walkSeconds, double finishSeconds, uint32_t shapes) {
        // The order matters: setup comes before the clock moves, so walkSeconds counts as
        // traversal time, and the callback moves the clock again inside EndFrame, so finishSeconds
        // counts towards the frame but not the walk. The lambda takes finishSeconds by value and
        // stays installed after Frame returns, so a test that later calls EndFrame itself has to
        // replace it if no time should pass.
        traversal->SetupFrame();
        clock.Advance(walkSeconds);
        traversal->shapesDrawn = shapes;
        context.onFinishFrame = [this, finishSeconds] { clock.Advance(finishSeconds); };
        traversal->EndFrame(0, 0, 0);
    }

    // Declared first, so it is destroyed after the clock, the context and the traversal.
    KxTestRuntimeScope runtime;
    KxOcTestClock clock;
    KxOcRecordingContext context;
    std::unique_ptr<KxOcPrioritizedTraversal> traversal;
};

}  // namespace

TEST_F(KxOcRenderTraversalTest, ConstructorDefaults) {
    const KxOcPrioritizedTraversal& t = *traversal;
    EXPECT_EQ(t.viewVolume.kind, 0);
    // At distance 1, where cornerOffset.z puts the window, 2 * tan(0.5) is the full extent of an
    // opening angle of one radian, the same in both directions.
    EXPECT_NEAR(t.viewVolume.height.y, 2.0 * std::tan(0.5), 1e-15);
    EXPECT_NEAR(t.viewVolume.width.x, 2.0 * std::tan(0.5), 1e-15);
    EXPECT_EQ(t.viewVolume.cornerOffset.z, -1.0);
    EXPECT_EQ(t.viewVolume.depth.z, -1000.0);
    EXPECT_EQ(t.minScreenArea, 1.0);
    EXPECT_EQ(t.maxDistance, std::numeric_limits<double>::max());
    EXPECT_EQ(t.kindMask, 255u);
    EXPECT_EQ(t.frameBudget, 0.1);
    EXPECT_EQ(t.loadFactor, 1.0);
    // The history starts at 1.0 throughout, so the first averages lean towards a full share for
    // the walk.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.loadFactorHistory[i], 1.0);
    EXPECT_EQ(t.detailScaleMax, 16.0);
    EXPECT_EQ(t.lastDrawnPriority, 1.0);
    EXPECT_EQ(t.priorityMode, 1u);
    EXPECT_EQ(t.priorityOptions, 4u);
    EXPECT_EQ(t.ageFactors[0], 1.0);
    EXPECT_EQ(t.reserved, 1.0);
}

TEST_F(KxOcRenderTraversalTest, PrimitiveBudgetFromSamples) {
    // With softFraction still at its default there is no primitive budget, while the hard limit
    // equals the whole frame budget of 0.1 s.
    traversal->SetupFrame();
    EXPECT_EQ(traversal->primitiveBudget, KxOcRenderTraversal::kNoBudget);
    EXPECT_EQ(traversal->hardLimit, 0.1);

    traversal->softFraction = 0.5;
    traversal->SetupFrame();
    EXPECT_DOUBLE_EQ(traversal->softLimit, 0.05);
    EXPECT_DOUBLE_EQ(traversal->middleLimit, 0.07);
    EXPECT_EQ(traversal->primitiveBudget, KxOcRenderTraversal::kNoBudget);  // no estimate yet
    // 0.02 s lies below the soft limit of 0.05 and becomes the fast sample, 0.12 s lies above the
    // hard limit of 0.1 and becomes the slow one.
    traversal->RecordSample(0.02, 500);
    traversal->RecordSample(0.12, 3000);
    EXPECT_EQ(traversal->fastSample.count, 500u);
    EXPECT_EQ(traversal->slowSample.count, 3000u);
    traversal->EstimatePrimitiveBudget();
    // The estimate is read off the line through both samples at middleLimit: 500 + (0.07 - 0.02) /
    // (0.12 - 0.02) * (3000 - 500) = 1750.
    EXPECT_EQ(traversal->primitiveEstimate, 1750u);
    // 0.06 s falls between the soft and the hard limit, so its count is used directly and no
    // interpolation is needed.
    traversal->RecordSample(0.06, 1200);
    traversal->EstimatePrimitiveBudget();
    EXPECT_EQ(traversal->primitiveEstimate, 1200u);  // a middle sample wins
    // The estimate reaches primitiveBudget only at the next SetupFrame, so estimating in the
    // middle of a frame does not move that frame's budget.
    traversal->SetupFrame();
    EXPECT_EQ(traversal->primitiveBudget, 1200u);
    EXPECT_EQ(traversal->predictedPrimitives, -1);  // not progressive

    // With noBudgetSamples set, the sample of 9 primitives leaves no fast count behind, and
    // estimating again keeps the old 1200.
    traversal->noBudgetSamples = 1;
    traversal->RecordSample(0.01, 9);
    EXPECT_EQ(traversal->fastSample.count, 0u);
    traversal->EstimatePrimitiveBudget();
    EXPECT_EQ(traversal->primitiveEstimate, 1200u);
}

TEST_F(KxOcRenderTraversalTest, BudgetFieldsSaturateInsteadOfOverflowing) {
    traversal->primitiveEstimate = 1000;
    traversal->fastSample = {0.01, 10};
    // 1000 * 1e30 and 10 * 1e30 are far beyond 32 bits. Converting such a double to uint32_t
    // directly is undefined in C++, so the scaling has to clamp first.
    traversal->ScaleBudgets(1e30);
    EXPECT_EQ(traversal->primitiveEstimate, 0xFFFFFFFFu);
    EXPECT_EQ(traversal->fastSample.count, 0xFFFFFFFFu);
    // NaN compares false with everything, so a plain upper-bound check would let it through to the
    // conversion. The expected result is 0.
    traversal->ScaleBudgets(std::nan(""));
    EXPECT_EQ(traversal->primitiveEstimate, 0u);

    // A slow sample far beyond the fast one extrapolates past the 32-bit range.
    traversal->softFraction = 0.5;
    traversal->SetupFrame();
    // Set after SetupFrame, which computes middleLimit itself and would overwrite it. The samples
    // rise by 4000000000 in 0.01 s, so at 1e12 s the line reaches about 4e23 and the estimate must
    // stop at the largest 32-bit value.
    traversal->middleLimit = 1e12;
    traversal->RecordSample(0.01, 0);
    traversal->slowSample = {0.02, 4000000000u};
    traversal->EstimatePrimitiveBudget();
    EXPECT_EQ(traversal->primitiveEstimate, 0xFFFFFFFFu);

    traversal->progressiveMode = 1;
    traversal->primitiveEstimate = 100;
    // Both samples are emptied so that the raise starts from the estimate of 100 alone. A request
    // for the full 32-bit range must end at the maximum and not wrap round to a small budget.
    traversal->fastSample = {0.0, 0};
    traversal->slowSample = {0.0, 0};
    traversal->RaisePrimitiveBudget(0xFFFFFFFFu);
    EXPECT_EQ(traversal->primitiveBudget, 0xFFFFFFFFu);
}

TEST_F(KxOcRenderTraversalTest, OverrunningFrameSetsLoadFactorAndRatio) {
    // The walk takes 0.15 s and the finish 0.05 s, 0.2 s in total against a budget of 0.1. The
    // ratio is 0.2 / 0.1 = 2, and the load factor comes out as its inverse, 0.5.
    Frame(0.15, 0.05, 2);
    EXPECT_DOUBLE_EQ(traversal->lastTraversalTime, 0.15);
    EXPECT_DOUBLE_EQ(traversal->lastFrameTime, 0.2);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.5);
    EXPECT_DOUBLE_EQ(traversal->lastFrameRatio, 2.0);
    // An overrun alone is not an abandoned frame, so status 4 is not reported.
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 0);
    EXPECT_EQ(context.Count("EndTraversal"), 1);

    // In load mode 2 the factor is held: a walk three times over the budget leaves it at 0.5.
    traversal->loadMode = 2;
    Frame(0.3, 0.0, 5);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.5);

    // The accepted range is (0, 1], so 0.0 and 1.5 are ignored and the old value stays. The
    // accepted 0.75 also fills the whole history, otherwise older entries would pull the next
    // average away from it.
    traversal->SetLoadFactor(0.0);
    traversal->SetLoadFactor(1.5);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.5);
    traversal->SetLoadFactor(0.75);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.75);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(traversal->loadFactorHistory[i], 0.75);
}

TEST_F(KxOcRenderTraversalTest, FrameWithinTheBudgetAveragesTheLoadHistory) {
    // Setting the factor puts 0.5 in all four history entries, which the averages below count on.
    traversal->SetLoadFactor(0.5);
    // Finished at once, walk 0.02 s of 0.04 s: a half share is kept.
    Frame(0.02, 0.02, 3);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, 0.5);
    EXPECT_DOUBLE_EQ(traversal->lastFrameRatio, 0.4);
    // The walk took the whole frame: the share grows by 1/32 per frame at most.
    Frame(0.03, 0.0, 3);
    // The walk's share is 0.03 / 0.03 = 1, but the new entry is capped at 0.5 * 1.03125 =
    // 0.515625. Averaged with three entries of 0.5 this gives about 0.5039.
    EXPECT_DOUBLE_EQ(traversal->loadFactor, (0.5 * 3 + 0.5 * 1.03125) / 4);
    // Half of the queued drawing done after the walk: r = t / ((T - t) / h + t).
    traversal->SetLoadFactor(1.0);
    // A finish value of 0.5 means the 0.01 s after the walk did only half of the queued drawing,
    // so it is counted as 0.02 s. Then r = 0.04 / 0.06, about 0.667, and the average with three
    // entries of 1.0 is about 0.917.
    context.finishValues = {0.5};
    Frame(0.04, 0.01, 1);
    const double r = 0.04 / (0.01 / 0.5 + 0.04);
    EXPECT_DOUBLE_EQ(traversal->loadFactor, (3.0 + r) / 4);
}

TEST_F(KxOcRenderTraversalTest, AbandonedFrameReportsStatusUnlessAlwaysProgressive) {
    context.finishValues = {-1.0};
    Frame(0.01, 0.0, 2);
    EXPECT_EQ(traversal->lastFrameRatio, 2.0);
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 1);
    EXPECT_EQ(traversal->loadFactor, 1.0);

    // In progressive mode 1 the abandoned frame still gets the ratio 2.0 but adds no report, so
    // the count stays at 1.
    traversal->progressiveMode = 1;
    context.finishValues = {-1.0};
    Frame(0.01, 0.0, 2);
    EXPECT_EQ(traversal->lastFrameRatio, 2.0);
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 1);

    traversal->ratioSuppressed = 0;
    traversal->progressiveMode = 0;
    // Setup and end are called by hand because Frame leaves no room to set ratioSuppressed between
    // them. That flag alone makes the frame end like an abandoned one, with ratio 2.0 and a second
    // report.
    traversal->SetupFrame();
    traversal->ratioSuppressed = 1;
    context.onFinishFrame = nullptr;
    traversal->EndFrame(0, 0, 0);
    EXPECT_EQ(traversal->lastFrameRatio, 2.0);
    EXPECT_EQ(context.Count("ReportFrameStatus 4"), 2);
}

// Checks each step of the detail scale controller separately. States 0 to 2 double or halve the
// scale when the ratio is too high or too low, unless the move reverses the last one, and then the
// scale goes halfway back to the remembered value. State 3 keeps bisecting between the two
// memories. State 4 is the settled one, which corrects in proportion to the ratio.
TEST_F(KxOcRenderTraversalTest, DetailScaleControlTable) {
    struct Case {
        uint32_t state;
        double r;
        uint32_t nextState;
        double scale;
    };
    // From scale 4 with memories: before increase 1.5, before decrease 3, last decrease ratio 0.6,
    // last increase ratio 1.5, priority at increase 0.5 (below the last drawn 1.0).
    const Case cases[] = {
        {0, 0.5, 2, 2.0},  {0, 0.9, 4, 4.0},
        {0, 1.25, 1, 8.0}, {1, 0.5, 3, 2.75},
        {1, 0.8, 4, 4.0},  {1, 1.25, 1, 8.0},
        {2, 0.5, 2, 2.0},  {2, 1.0, 4, 4.0},
        {2, 1.25, 3, 3.5}, {3, 0.5, 2, 2.0},
        {3, 0.7, 3, 2.75}, {3, 0.9, 4, 4.0},
        {3, 1.25, 3, 3.5}, {3, 1.6, 1, 8.0},
        {3, 1.5, 1, 8.0},  {4, 0.5, 2, 4.0 * 0.5 / 0.9},
        {4, 0.95, 4, 4.0}, {4, 1.25, 1, 4.0 * 1.25 / 0.9},
    };
    // The controller needs a progressive mode, since a plain frame would reset state and scale in
    // SetupFrame.
    traversal->progressiveMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " r " << c.r);
        // The whole state is written again for each row, because the SetupFrame of the previous
        // row changed the scale and may have changed the memories.
        traversal->detailState = c.state;
        traversal->detailScale = 4.0;
        traversal->scaleBeforeIncrease = 1.5;
        traversal->scaleBeforeDecrease = 3.0;
        traversal->lastDecreaseRatio = 0.6;
        traversal->lastIncreaseRatio = 1.5;
        traversal->lastDrawnPriorityAtIncrease = 0.5;
        traversal->lastFrameRatio = c.r;
        traversal->SetupFrame();
        EXPECT_EQ(traversal->detailState, c.nextState);
        EXPECT_DOUBLE_EQ(traversal->detailScale, c.scale);
    }
    // Bisecting keeps the decrease memory in step with the new scale.
    traversal->detailState = 3;
    traversal->detailScale = 4.0;
    traversal->scaleBeforeIncrease = 1.5;
    traversal->lastDecreaseRatio = 0.6;
    traversal->lastFrameRatio = 0.7;
    traversal->SetupFrame();
    // The new scale is (4.0 + 1.5) / 2, and the ratio 0.7 that caused the step replaces 0.6 as the
    // limit for the next one.
    EXPECT_DOUBLE_EQ(traversal->scaleBeforeDecrease, 2.75);
    EXPECT_DOUBLE_EQ(traversal->lastDecreaseRatio, 0.7);
}

TEST_F(KxOcRenderTraversalTest, CutShortFrameRaisesTheNextScaleAndPlainFramesReset) {
    traversal->progressiveMode = 1;
    struct Case {
        uint32_t state;
        double scale;
        double expected;
    };
    // State 0 doubles and state 4 scales by 2.0 / 0.9, both ending in state 1. The last two rows
    // would reach 20, from 10 * 2 and 9 * 2 / 0.9, and are cut to the maximum of 16.
    for (const Case& c :
         {Case{0, 3.0, 6.0}, Case{4, 3.0, 3.0 * 2.0 / 0.9}, Case{0, 10.0, 16.0}, Case{4, 9.0, 16.0}}) {
        SCOPED_TRACE(c.scale);
        traversal->detailState = c.state;
        traversal->detailScale = c.scale;
        traversal->lastFrameRatio = 2.0;
        traversal->SetupFrame();
        EXPECT_EQ(traversal->detailState, 1u);
        EXPECT_DOUBLE_EQ(traversal->detailScale, c.expected);
    }
    // A plain frame drops what was learned: state 0, scale 1.0 and a ratio of -1.0, which cannot
    // be mistaken for a measured one. With a fixed scale the ratio becomes -2.0 and the caller's
    // 3.0 is left alone.
    traversal->progressiveMode = 0;
    traversal->SetupFrame();
    EXPECT_EQ(traversal->detailState, 0u);
    EXPECT_EQ(traversal->lastFrameRatio, -1.0);
    EXPECT_EQ(traversal->detailScale, 1.0);
    traversal->detailScaleFixed = 1;
    traversal->detailScale = 3.0;
    traversal->SetupFrame();
    EXPECT_EQ(traversal->lastFrameRatio, -2.0);
    EXPECT_EQ(traversal->detailScale, 3.0);
}

TEST_F(KxOcRenderTraversalTest, ProgressiveDecisionByMode) {
    struct Case {
        uint32_t mode;
        int32_t framesLeft;
        int32_t startAnswer;
        int32_t interruptAnswer;
        uint32_t wasProgressive;
        uint32_t progressive;
    };
    // Modes 0 and 4 refuse even with frames left and both answers at 1. Mode 1 accepts without
    // either. Mode 2 looks only at the frames left. Mode 3 accepts while frames are left, and
    // otherwise asks the context: the start answer decides when the last frame was not
    // progressive, the interrupt answer when it was.
    const Case cases[] = {
        {0, 5, 1, 1, 1, 0}, {4, 5, 1, 1, 1, 0}, {1, 0, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 1}, {2, 0, 1, 1, 1, 0},
        {3, 1, 0, 0, 0, 1}, {3, 0, 1, 0, 0, 1}, {3, 0, 0, 1, 0, 0}, {3, 0, 0, 1, 1, 1}, {3, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " left " << c.framesLeft);
        traversal->progressiveMode = c.mode;
        traversal->progressiveFramesLeft = c.framesLeft;
        context.startProgressive = c.startAnswer;
        context.interrupt = c.interruptAnswer;
        traversal->progressive = c.wasProgressive;
        // WillBeProgressive only predicts. It must agree with the SetupFrame that follows and
        // leave the progressive flag as it was, because mode 3 decides by that flag.
        EXPECT_EQ(traversal->WillBeProgressive(), c.progressive != 0);
        EXPECT_EQ(traversal->progressive, c.wasProgressive);
        traversal->SetupFrame();
        EXPECT_EQ(traversal->progressive, c.progressive);
    }
    traversal->progressiveFramesLeft = 1;
    traversal->progressive = 1;
    // Counting from 1 to 0 also ends the progressive state. A further call at 0 must not go
    // negative.
    traversal->CountDownProgressiveFrames();
    EXPECT_EQ(traversal->progressiveFramesLeft, 0);
    EXPECT_EQ(traversal->progressive, 0u);
    traversal->CountDownProgressiveFrames();
    EXPECT_EQ(traversal->progressiveFramesLeft, 0);
}

TEST_F(KxOcRenderTraversalTest, IdleReserveAdaptsOnlyAfterProgressiveFramesInLoadMode1) {
    traversal->loadMode = 1;
    traversal->progressiveMode = 1;
    Frame(0.02, 0.0, 1);  // first frame: nothing to adapt from
    EXPECT_EQ(traversal->idleReserve, 0.0);
    clock.Advance(0.05);  // idle time between the frames
    traversal->SetupFrame();
    // idle 0.05 > reserve 0: the reserve grows by half the available 0.1, up to the idle time.
    EXPECT_DOUBLE_EQ(traversal->idleReserve, 0.05);
    // What the reserve takes is missing from the frame: 0.1 - 0.05 = 0.05. Leaving load mode 1
    // clears the reserve at the next setup.
    EXPECT_DOUBLE_EQ(traversal->effectiveBudget, 0.05);
    traversal->loadMode = 0;
    traversal->SetupFrame();
    EXPECT_EQ(traversal->idleReserve, 0.0);
}

// The source gets values that differ from the defaults, so a field that was not copied shows up as
// a mismatch.
TEST_F(KxOcRenderTraversalTest, CopySettingsTakesExactlyItsFields) {
    KxOcRecordingContext other;
    KxOcPrioritizedTraversal source(&other);
    source.clipPlaneCount = 2;
    source.clipPlanes[1] = {{0, 1, 0}, 3};
    KxLViewVolumeOrtho(&source.viewVolume, -1, 1, -1, 1, 1, 10);
    source.minScreenArea = 2;
    source.minScreenSize = 3;
    source.maxDistance = 4;
    source.kindMask = 5;
    source.kindReserved[3] = 6;
    source.progressiveMode = 3;
    source.frameBudget = 0.2;
    source.loadMode = 1;
    source.notifyBudgetReached = 1;
    source.SetLoadFactor(0.25);
    source.softFraction = 0.5;
    source.hardFraction = 0.75;
    source.detailLowRatio = 0.7;
    source.detailHighRatio = 1.2;
    source.detailScaleMin = 0.5;
    source.detailScaleMax = 8;
    source.detailScaleFixed = 1;
    source.priorityMode = 0;
    source.priorityOptions = 15;
    source.prioritySlack = 0.1;
    source.prioritySlackThreshold = 0.2;
    // The two arrays swap roles between the area and the distance bands, and the counts differ.
    // Crossed thresholds and factors, or a shared count, would therefore fail the checks below.
    const double t[] = {1, 2, 3}, f[] = {4, 5, 6};
    source.SetAreaBands(t, f, 3);
    source.SetDistanceBands(f, t, 2);
    source.SetAgeFactors(f, 3);
    source.reserved = 9;
    // Only the address of marker matters, as proof that the callback data pointers are carried
    // over.
    int marker = 0;
    source.priorityCallback = [](KxOcTraversable*, KxOcEvaluation*, void*) -> int32_t { return 1; };
    source.priorityCallbackData = &marker;
    source.shapeFilter = [](KxOcShape*, void*) -> int32_t { return 0; };
    source.shapeFilterData = &marker;
    // Not settings: these stay the copy's own.
    source.frameNumber = 77;
    source.occlusionQueries = 1;
    source.detailScale = 3;
    source.progressiveFramesLeft = 4;

    KxOcPrioritizedTraversal& copy = *traversal;
    copy.CopySettings(&source);
    EXPECT_EQ(copy.context, &other);
    EXPECT_EQ(copy.clipPlaneCount, 2u);
    EXPECT_EQ(copy.clipPlanes[1].distance, 3.0);
    EXPECT_EQ(copy.viewVolume.kind, 1);
    EXPECT_EQ(copy.minScreenArea, 2.0);
    EXPECT_EQ(copy.minScreenSize, 3.0);
    EXPECT_EQ(copy.maxDistance, 4.0);
    EXPECT_EQ(copy.kindMask, 5u);
    EXPECT_EQ(copy.kindReserved[3], 6u);
    EXPECT_EQ(copy.progressiveMode, 3u);
    EXPECT_EQ(copy.frameBudget, 0.2);
    EXPECT_EQ(copy.loadMode, 1u);
    EXPECT_EQ(copy.notifyBudgetReached, 1u);
    EXPECT_EQ(copy.loadFactor, 0.25);
    EXPECT_EQ(copy.loadFactorHistory[2], 0.25);
    EXPECT_EQ(copy.softFraction, 0.5);
    EXPECT_EQ(copy.hardFraction, 0.75);
    EXPECT_EQ(copy.detailLowRatio, 0.7);
    EXPECT_EQ(copy.detailHighRatio, 1.2);
    EXPECT_EQ(copy.detailScaleMin, 0.5);
    EXPECT_EQ(copy.detailScaleMax, 8.0);
    EXPECT_EQ(copy.detailScaleFixed, 1u);
    EXPECT_EQ(copy.priorityMode, 0u);
    EXPECT_EQ(copy.priorityOptions, 15u);
    EXPECT_EQ(copy.prioritySlack, 0.1);
    EXPECT_EQ(copy.prioritySlackThreshold, 0.2);
    EXPECT_EQ(copy.areaBandCount, 3u);
    EXPECT_EQ(copy.areaFactors[2], 6.0);
    EXPECT_EQ(copy.distanceBandCount, 2u);
    EXPECT_EQ(copy.distanceThresholds[1], 5.0);
    EXPECT_EQ(copy.ageFactorCount, 3u);
    EXPECT_EQ(copy.ageFactors[0], 4.0);
    EXPECT_EQ(copy.reserved, 9.0);
    EXPECT_EQ(copy.priorityCallback, source.priorityCallback);
    EXPECT_EQ(copy.priorityCallbackData, &marker);
    EXPECT_EQ(copy.shapeFilter, source.shapeFilter);
    EXPECT_EQ(copy.shapeFilterData, &marker);
    EXPECT_EQ(copy.frameNumber, 0u);
    EXPECT_EQ(copy.occlusionQueries, 0u);
    EXPECT_EQ(copy.detailScale, 1.0);
    EXPECT_EQ(copy.progressiveFramesLeft, 0);

    // Written straight to the field, because SetLoadFactor would refuse 0.0 and the source would
    // keep 0.25.
    source.loadFactor = 0.0;  // outside (0, 1]: the copy keeps its own
    copy.CopySettings(&source);
    EXPECT_EQ(copy.loadFactor, 0.25);
}

// A plain TEST rather than the fixture, whose SetUp initialises the prioritised traversal itself
// and would disturb the counts checked here.
TEST(KxOcTraversalComponents, InitialiseWhatTheyDependOn) {
    KxTestRuntimeScope runtime;
    KxOcStaticBase::Init();
    for (const char* name : {"KxOcContext", "KxOcTraversal", "KxOcTravFrustum", "KxOcTravTransform",
                             "KxOcTravCull", "KxOcRenderTraversal", "KxOcRenderTravCull",
                             "KxOcPrioritizedTraversal", "KxUTime", "KxOcTraversable", "KxLMatrix"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(KxUComponent::Find(name), nullptr);
    }
    // Initialisation is counted: the static hierarchy brings the traversal to 1 and the dynamic
    // group to 2. The components disappear only when both have been terminated.
    EXPECT_EQ(KxOcPrioritizedTraversal::IsInitialised(), 1);
    KxOcDynamicGroup::Init();
    EXPECT_EQ(KxOcPrioritizedTraversal::IsInitialised(), 2);
    KxOcDynamicGroup::Term();
    KxOcStaticBase::Term();
    EXPECT_EQ(KxUComponent::Find("KxOcPrioritizedTraversal"), nullptr);
    EXPECT_EQ(KxUComponent::Find("KxOcContext"), nullptr);
}

}  // namespace render_traversal_test
