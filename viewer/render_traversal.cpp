// The render traversal's settings, counters and frame budget.
#include "viewer/render_traversal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "viewer/culling_hierarchy.h"

namespace {

KxUComponent g_render_traversal_component;

constexpr int64_t kStopwatchMicroseconds = 60000000;
// The allocation, the release and the ring index all depend on this one length.
constexpr int kHistoryLength = 4;

// Budget fields are 32-bit: values beyond their range stop at its ends, NaN gives 0.
uint32_t SaturatedU32(double v) {
    // Written as a negated test so that NaN is caught here too. Converting a double outside the
    // integer's range is undefined, so both ends have to be handled before the cast.
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return uint32_t(v);
}

int32_t SaturatedI32(double v) {
    // NaN fails both comparisons below and would reach the cast.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// {0.0, 0} is the mark for a missing sample, so clearing a sample means writing that pair.
bool Exists(const KxOcBudgetSample& s) {
    return s.time != 0.0 || s.count != 0;
}

void CopyTable(double* toThresholds, double* toFactors, const double* thresholds, const double* factors,
               uint32_t count) {
    // The callers cap the count at the table size of five. Age factors have no thresholds and pass
    // null for both threshold arrays.
    for (uint32_t i = 0; i < count; ++i) {
        if (toThresholds) toThresholds[i] = thresholds[i];
        toFactors[i] = factors[i];
    }
}

}  // namespace

void KxOcRenderTraversal::Init() {
    if (!KxUComponent::Init(&g_render_traversal_component, "KxOcRenderTraversal")) return;
    KxOcTraversal::Init();
    KxUTime::Init();
}

void KxOcRenderTraversal::Term() {
    if (!KxUComponent::Term(&g_render_traversal_component)) return;
    // Reverse order of Init.
    KxUTime::Term();
    KxOcTraversal::Term();
}

int32_t KxOcRenderTraversal::IsInitialised() {
    return g_render_traversal_component.initCount;
}

KxOcRenderTraversal::KxOcRenderTraversal(KxOcContext* context)
    : KxOcTraversal(context), maxDistance(std::numeric_limits<double>::max()) {
    KxLViewVolumePerspective(&viewVolume, 1.0, 1.0, 1.0, 1000.0);
    loadFactorHistory =
        static_cast<double*>(KxUMemory::Alloc(kHistoryLength * sizeof(double), alignof(double), 0));
    // Starting at full load keeps the first averages high: a first sample of 0.6 gives (0.6 + 3) /
    // 4 = 0.9.
    for (int i = 0; i < kHistoryLength; ++i) loadFactorHistory[i] = 1.0;
    // The first SetupFrame reads the stopwatch before restarting it, so it has to be running by
    // then.
    RestartStopwatch();
}

KxOcRenderTraversal::~KxOcRenderTraversal() {
    KxUMemory::Free(loadFactorHistory, kHistoryLength * sizeof(double), alignof(double));
}

void KxOcRenderTraversal::Run(KxOcTraversable* root) {
    // Comes first because it restarts the stopwatch, clears the counters and fixes the limits for
    // the walk that follows.
    SetupFrame();
    context->BeginTraversal();
    if (root) root->visitedFrame = int32_t(frameNumber);
    TraverseRoot(root);
}

void KxOcRenderTraversal::End(intptr_t a, intptr_t b, intptr_t c) {
    EndFrame(a, b, c);
}

void KxOcRenderTraversal::SetupFrame() {
    // Saved before the resets below, since the prediction for this frame rests on what the last
    // one measured.
    const uint32_t lastShapes = shapesDrawn;
    const KxOcBudgetSample lastFast = fastSample, lastSlow = slowSample;
    ResetCounters();
    fastSample = middleSample = slowSample = {0.0, 0};

    // Time since the last frame was set up. The restart makes every later reading count from the
    // start of this frame.
    frameInterval = ReadStopwatch();
    RestartStopwatch();

    // The progressive flag still holds the last frame's decision here. Idle is the time between
    // two setups that the last frame did not use. The reserve moves towards it, rising by at most
    // half the available time and falling by at most an eighth. With budget 0.1, reserve 0,
    // interval 0.12 and frame time 0.08, idle is 0.04 and the reserve becomes min(0.05, 0.04) =
    // 0.04.
    if (loadMode == 1 && progressive) {
        const double idle = std::max(0.0, frameInterval - lastFrameTime);
        const double available = std::max(0.0, frameBudget - idleReserve);
        if (idle <= idleReserve)
            idleReserve = std::max(idleReserve - available / 8.0, idle);
        else
            idleReserve = std::min(idleReserve + available / 2.0, idle);
    } else {
        idleReserve = 0.0;
    }

    const uint32_t wasProgressive = progressive;
    // Mode 4 has no case of its own and ends in the default, not progressive.
    switch (progressiveMode) {
        case 1:
            progressive = 1;
            break;
        case 2:
            progressive = progressiveFramesLeft > 0;
            // Dropping the samples also sets the estimate to 0, so the primitive budget below
            // becomes unlimited.
            if (!progressive) ResetSamples();
            break;
        case 3:
            // A sequence starts with fresh samples and keeps them while it runs. The context is
            // asked only when no frames are left, and a running sequence continues while
            // ShouldInterrupt answers non-zero.
            if (!wasProgressive) {
                ResetSamples();
                progressive = progressiveFramesLeft > 0 || context->ShouldStartProgressive();
            } else {
                progressive = progressiveFramesLeft > 0 || context->ShouldInterrupt();
            }
            break;
        default:
            progressive = 0;
            break;
    }

    ratioSuppressed = 0;
    // With budget 0.1, reserve 0.02 and load factor 0.5 this is 0.04. Fractions of 0.5 and 1 then
    // give a soft limit of 0.02, a hard limit of 0.04 and a middle limit of 0.028.
    effectiveBudget = (frameBudget - idleReserve) * loadFactor;
    hardLimit = hardFraction * effectiveBudget;
    softLimit = softFraction * effectiveBudget;
    middleLimit = softLimit + 0.4 * (hardLimit - softLimit);

    // Both fractions at 1 leave no room between the limits, and an estimate of 0 means nothing has
    // been measured. In both cases the number of primitives is not limited.
    if ((softFraction == 1.0 && hardFraction == 1.0) || primitiveEstimate == 0) {
        primitiveBudget = kNoBudget;
        predictedPrimitives = -1;  // all bits
    } else {
        primitiveBudget = primitiveEstimate;
        if (progressive) {
            // Extends the line through the last fast and slow samples to the hard limit: 1000
            // primitives at 0.02 s and 2000 at 0.04 s predict 1500 for a limit of 0.03 s. A
            // missing sample puts the line through the origin. Samples closer than a millisecond
            // would make the slope meaningless, so the estimate plus a tenth is used.
            if (std::fabs(lastSlow.time - lastFast.time) >= 0.001)
                predictedPrimitives = SaturatedI32(
                    double(lastFast.count) + (hardLimit - lastFast.time) / (lastSlow.time - lastFast.time) *
                                                 (double(lastSlow.count) - double(lastFast.count)));
            else
                predictedPrimitives = SaturatedI32(1.1 * double(primitiveEstimate));
            if (lastShapes > 0) {
                // The average time of five shapes in the last frame. The soft limit is moved down
                // until at least that much time is left before the hard one: 100 shapes in 0.1 s
                // make 0.005 s.
                const double t = lastFrameTime / double(lastShapes) * 5.0;
                if (hardLimit - softLimit < t) softLimit = std::max(0.0, hardLimit - t);
            }
        } else {
            predictedPrimitives = -1;
        }
    }

    if (detailScaleFixed)
        lastFrameRatio = -2.0;
    else if (!progressive) {
        // Outside progressive frames the scale goes back to 1 and the control forgets its state,
        // so the next sequence starts afresh.
        detailState = 0;
        lastFrameRatio = -1.0;
        detailScale = 1.0;
    } else {
        AdaptDetailScale(lastFrameRatio);
    }
    // The inner max keeps the upper bound from falling below the lower one, for which std::clamp
    // is undefined.
    detailScale = std::clamp(detailScale, detailScaleMin, std::max(detailScaleMin, detailScaleMax));
}

// The detail-scale control: a small state machine that grows the scale after slow frames,
// shrinks it after fast ones and bisects between the two once it has overshot.
void KxOcRenderTraversal::AdaptDetailScale(double r) {
    // r is the last frame's time divided by the budget, or 2 for an unfinished frame. detailState
    // remembers the last step: 0 none, 1 increased, 2 decreased, 3 bisecting, 4 within the wanted
    // range. The steps work on s, and detailScale is written once at the end; SetupFrame then
    // clamps it.
    double s = detailScale;
    const double low = detailLowRatio, high = detailHighRatio, middle = (low + high) / 2.0;
    const auto decrease = [&] {
        lastDecreaseRatio = r;
        scaleBeforeDecrease = s;
        detailState = 2;
        // Shrinks to half or less, so a ratio of 0.3 multiplies by 0.3 and 0.7 by 0.5. The
        // increase below mirrors this and at least doubles.
        s *= std::min(r, 0.5);
    };
    const auto increase = [&] {
        lastIncreaseRatio = r;
        lastDrawnPriorityAtIncrease = lastDrawnPriority;
        scaleBeforeIncrease = s;
        detailState = 1;
        s *= std::max(r, 2.0);
    };
    // Halfway back towards the scale before the last decrease.
    const auto bisectUp = [&] {
        const double next = (s + scaleBeforeDecrease) / 2.0;
        detailState = 3;
        lastIncreaseRatio = r;
        lastDrawnPriorityAtIncrease = lastDrawnPriority;
        scaleBeforeIncrease = s;
        s = next;
    };
    if (r >= low && r <= high) {
        // Within the range the scale stays, and state 4 makes the next correction proportional
        // instead of a jump.
        detailState = 4;
    } else if (r < low) {
        switch (detailState) {
            // The last increase went too far, so go halfway back. If the scale went from 1 to 2
            // and the frame is now too fast, the next scale is 1.5.
            case 1:
                lastDecreaseRatio = r;
                scaleBeforeDecrease = s;
                detailState = 3;
                s = (s + scaleBeforeIncrease) / 2.0;
                break;
            case 3:
                // The ratio has not dropped since the last decrease, so keep bisecting. A lower
                // ratio means the target is moving away, and a full decrease follows.
                if (lastDecreaseRatio <= r) {
                    detailState = 3;
                    s = (s + scaleBeforeIncrease) / 2.0;
                    scaleBeforeDecrease = s;
                } else {
                    decrease();
                }
                lastDecreaseRatio = r;
                break;
            case 4:
                lastDecreaseRatio = r;
                scaleBeforeDecrease = s;
                detailState = 2;
                // A small proportional step from a scale that fitted: with the range 0.8 to 1 the
                // middle is 0.9, and a ratio of 0.72 multiplies by 0.8.
                s = s * r / middle;
                break;
            default:
                decrease();
                break;
        }
    } else if (r > high) {
        switch (detailState) {
            case 2:
                // The last decrease went too far. If the scale went from 4 to 2, the next one is
                // 3.
                bisectUp();
                break;
            case 3:
                // Bisecting has not helped if the ratio rose again. Unfinished frames all report
                // exactly 2, so on equal ratios the last drawn priority decides.
                if (r > lastIncreaseRatio ||
                    (r == lastIncreaseRatio && lastDrawnPriorityAtIncrease < lastDrawnPriority)) {
                    lastIncreaseRatio = r;
                    scaleBeforeIncrease = s;
                    detailState = 1;
                    s *= std::max(r, 2.0);
                } else {
                    bisectUp();
                }
                break;
            case 4:
                lastIncreaseRatio = r;
                lastDrawnPriorityAtIncrease = lastDrawnPriority;
                scaleBeforeIncrease = s;
                detailState = 1;
                s = s * r / middle;
                break;
            default:
                increase();
                break;
        }
    }
    detailScale = s;
}

void KxOcRenderTraversal::EndFrame(intptr_t a, intptr_t b, intptr_t c) {
    context->EndTraversal(a, b, c);
    // Runs before the time is read, so whatever it does still counts as part of the walk.
    const int32_t completed = FinishTraversal();
    const double t = ReadStopwatch();
    lastTraversalTime = t;
    // Has to come before the estimates below, which work from the samples and should include this
    // one.
    RecordSample(t, primitivesDrawn);
    if (progressive) {
        // Below the budget, the count alone did not stop the walk, so a new estimate is made only
        // if time ran over or none exists yet. Once the budget is reached, a fast walk raises it
        // and one past the hard limit estimates it anew. Between the two limits it stays.
        if (primitivesDrawn < primitiveBudget) {
            if (t > hardLimit || primitiveEstimate == 0) EstimatePrimitiveBudget();
        } else {
            if (t <= softLimit) RaisePrimitiveBudget(primitivesDrawn);
            if (t > hardLimit) EstimatePrimitiveBudget();
        }
    }
    const double h = context->FinishFrame();
    const double total = ReadStopwatch();
    lastFrameTime = total;
    // A negative result skips the load factor and marks the frame as unfinished below.
    if (!(h < 0.0)) {
        if (loadMode != 2) AdaptLoadFactor(t, total, h, shapesDrawn);
        if (completed && ratioSuppressed == 0) {
            lastFrameRatio = lastFrameTime / frameBudget;
            return;
        }
    }
    // Stands for an unfinished frame, whose real ratio is unknown. With the default range it
    // counts as too slow, so the detail scale grows.
    lastFrameRatio = 2.0;
    if (progressiveMode != 1) context->ReportFrameStatus(4);
}

// t: seconds to the end of the walk; total: to the end of the frame; finished: the part of the
// queued drawing the context completed.
void KxOcRenderTraversal::AdaptLoadFactor(double t, double total, double finished, uint32_t shapes) {
    double m = 1.0;
    bool overran = false;
    if (total > 0.0) {
        const double available = frameBudget - idleReserve;
        // A frame with fewer than two shapes is not treated as an overrun, however long it took.
        if (total <= available || shapes < 2) {
            if (finished == 1.0) {
                m = loadFactor;
                // Only a frame well inside the budget, whose walk took at least its share, raises
                // the factor, and by at most 3.125 percent: 0.8 can become 0.825.
                if (total < available * softFraction && t / total >= loadFactor)
                    m = std::min(t / total, loadFactor * 1.03125);
            } else if (total - t <= 0.0 || finished <= 0.0) {
                m = finished >= 1.0 ? 1.0 : loadFactor / 2.0;
            } else {
                // Estimates the full drawing time from the finished part. A walk of 0.04 s in a
                // total of 0.06 s with half finished needs 0.04 s more, so its share is 0.04 /
                // 0.08 = 0.5. The result is used only if it lowers the factor by no more than
                // half.
                const double r = t / ((total - t) / finished + t);
                m = (loadFactor / 2.0 <= r && r < loadFactor) ? r : loadFactor / 2.0;
            }
        } else {
            overran = true;
            if (Exists(middleSample)) {
                // The share of the frame at which the walk was near the middle limit: 0.03 s of
                // 0.15 s gives 0.2.
                m = middleSample.time / total;
                if (middleSample.count < primitiveEstimate) primitiveEstimate = middleSample.count;
            } else if (Exists(fastSample)) {
                m = fastSample.time / total;
                if (fastSample.count < primitiveEstimate) fastSample.count = primitiveEstimate;
            } else {
                // No usable sample, so this frame's hard limit divided by the time actually taken.
                m = available * loadFactor * hardFraction / total;
            }
        }
    }
    // Also catches NaN. A factor of 0 would leave later frames no time at all.
    if (!(m > 0.0 && m <= 1.0)) m = 1.0;
    // An overrun takes effect at once, while other frames are averaged over the last four samples.
    if (overran)
        loadFactor = m;
    else
        loadFactor = PushLoadSample(m);
}

void KxOcRenderTraversal::RecordSample(double seconds, uint32_t primitives) {
    if (noBudgetSamples) return;
    // Each class keeps its latest sample. With soft 0.02 and middle 0.028, a walk of 0.025 s is a
    // middle sample and one of 0.03 s a slow one.
    if (seconds < softLimit)
        fastSample = {seconds, primitives};
    else if (seconds < middleLimit)
        middleSample = {seconds, primitives};
    else
        slowSample = {seconds, primitives};
}

void KxOcRenderTraversal::EstimatePrimitiveBudget() {
    if (noBudgetSamples) return;
    // A middle sample was measured close to the wanted time, so its count is used without
    // interpolation.
    if (Exists(middleSample)) {
        primitiveEstimate = middleSample.count;
    } else if (Exists(slowSample)) {
        // A slow sample with fewer primitives would make the line fall. Without the fast sample
        // the line starts at the origin.
        if (slowSample.count < fastSample.count || fastSample.time > middleLimit) fastSample = {0.0, 0};
        // Otherwise the count is read off the line at the middle limit: 1000 at 0.01 s and 3000 at
        // 0.05 s give 2000 at 0.03 s.
        if (slowSample.time - fastSample.time < 0.001)
            primitiveEstimate = fastSample.count;
        else
            primitiveEstimate =
                SaturatedU32(double(fastSample.count) +
                             (middleLimit - fastSample.time) / (slowSample.time - fastSample.time) *
                                 (double(slowSample.count) - double(fastSample.count)));
    } else {
        // 0 means no estimate, so the next frame runs without a primitive budget.
        primitiveEstimate = 0;
    }
}

void KxOcRenderTraversal::RaisePrimitiveBudget(uint32_t primitives) {
    // Without the check the largest value would wrap to 0, which means no estimate.
    const uint32_t raised = primitives == 0xFFFFFFFFu ? primitives : primitives + 1;
    primitiveBudget = raised;
    primitiveEstimate = raised;
}

void KxOcRenderTraversal::CountDownProgressiveFrames() {
    if (progressiveFramesLeft > 0) --progressiveFramesLeft;
    // Applies in every mode; SetupFrame decides again for the next frame.
    if (progressiveFramesLeft == 0) progressive = 0;
}

bool KxOcRenderTraversal::WillBeProgressive() {
    // Answers as SetupFrame would decide, but without changing the flag or the samples. The two
    // switches have to be kept in step.
    switch (progressiveMode) {
        case 1:
            return true;
        case 2:
            return progressiveFramesLeft > 0;
        case 3:
            if (progressiveFramesLeft > 0) return true;
            return progressive ? context->ShouldInterrupt() != 0 : context->ShouldStartProgressive() != 0;
        default:
            return false;
    }
}

void KxOcRenderTraversal::CopySettings(const KxOcRenderTraversal* other) {
    context = other->context;
    clipPlaneCount = other->clipPlaneCount;
    for (int i = 0; i < 6; ++i) clipPlanes[i] = other->clipPlanes[i];
    viewVolume = other->viewVolume;
    minScreenArea = other->minScreenArea;
    minScreenSize = other->minScreenSize;
    maxDistance = other->maxDistance;
    kindMask = other->kindMask;
    for (int i = 0; i < 4; ++i) kindReserved[i] = other->kindReserved[i];
    progressiveMode = other->progressiveMode;
    frameBudget = other->frameBudget;
    loadMode = other->loadMode;
    notifyBudgetReached = other->notifyBudgetReached;
    // Goes through the setter so that this object's own history is filled as well. Copying the
    // history pointer would make both destructors free the same block. Counters, samples, frame
    // number and current detail scale are not copied.
    SetLoadFactor(other->loadFactor);
    softFraction = other->softFraction;
    hardFraction = other->hardFraction;
    detailLowRatio = other->detailLowRatio;
    detailHighRatio = other->detailHighRatio;
    detailScaleMin = other->detailScaleMin;
    detailScaleMax = other->detailScaleMax;
    detailScaleFixed = other->detailScaleFixed;
    priorityMode = other->priorityMode;
    priorityOptions = other->priorityOptions;
    prioritySlack = other->prioritySlack;
    prioritySlackThreshold = other->prioritySlackThreshold;
    SetAreaBands(other->areaThresholds, other->areaFactors, other->areaBandCount);
    SetDistanceBands(other->distanceThresholds, other->distanceFactors, other->distanceBandCount);
    SetAgeFactors(other->ageFactors, other->ageFactorCount);
    reserved = other->reserved;
    priorityCallback = other->priorityCallback;
    priorityCallbackData = other->priorityCallbackData;
    shapeFilter = other->shapeFilter;
    shapeFilterData = other->shapeFilterData;
}

void KxOcRenderTraversal::SetAreaBands(const double* thresholds, const double* factors, uint32_t count) {
    // Entries past the fifth are dropped without notice, and a count of 0 turns the bands off
    // without reading the arrays.
    areaBandCount = std::min(count, 5u);
    CopyTable(areaThresholds, areaFactors, thresholds, factors, areaBandCount);
}

void KxOcRenderTraversal::SetDistanceBands(const double* thresholds, const double* factors, uint32_t count) {
    distanceBandCount = std::min(count, 5u);
    CopyTable(distanceThresholds, distanceFactors, thresholds, factors, distanceBandCount);
}

void KxOcRenderTraversal::SetAgeFactors(const double* factors, uint32_t count) {
    ageFactorCount = std::min(count, 5u);
    // The position in the table is the age, so there are no thresholds to copy.
    CopyTable(nullptr, ageFactors, nullptr, factors, ageFactorCount);
}

void KxOcRenderTraversal::SetLoadFactor(double x) {
    // A value outside the range, or NaN, is ignored and the old factor stays.
    if (!(x > 0.0 && x <= 1.0)) return;
    loadFactor = x;
    // Fills the whole history; otherwise older samples would pull the next average away from the
    // new value.
    for (int i = 0; i < kHistoryLength; ++i) loadFactorHistory[i] = x;
}

void KxOcRenderTraversal::ScaleLoadFactor(double x) {
    // A product of 0 or less is refused by the setter, so the factor then stays unchanged.
    SetLoadFactor(std::min(1.0, x * loadFactor));
}

double KxOcRenderTraversal::PushLoadSample(double x) {
    loadFactorHistory[historyIndex] = x;
    // The index wraps, so each new sample replaces the oldest of the four.
    historyIndex = (historyIndex + 1) % kHistoryLength;
    double sum = 0.0;
    for (int i = 0; i < kHistoryLength; ++i) sum += loadFactorHistory[i];
    return sum / kHistoryLength;
}

void KxOcRenderTraversal::ScaleBudgets(double x) {
    // Without an estimate there is nothing to scale. Otherwise the sample counts are scaled along
    // with it, while their times stay, so later interpolation matches the new estimate.
    if (primitiveEstimate == 0) return;
    primitiveEstimate = SaturatedU32(double(primitiveEstimate) * x);
    fastSample.count = SaturatedU32(double(fastSample.count) * x);
    middleSample.count = SaturatedU32(double(middleSample.count) * x);
    slowSample.count = SaturatedU32(double(slowSample.count) * x);
}

double KxOcRenderTraversal::TimePerPrimitive() const {
    // Divides by the estimate, not by the number drawn, and gives 0 when there is none.
    return primitiveEstimate == 0 ? 0.0 : lastFrameTime / double(primitiveEstimate);
}

void KxOcRenderTraversal::ResetSamples() {
    // Cleared together with the samples it was derived from.
    primitiveEstimate = 0;
    fastSample = middleSample = slowSample = {0.0, 0};
}

void KxOcRenderTraversal::ResetCounters() {
    boxesAccepted = cullTests = 0;
    primitivesCulled = primitivesTooSmall = primitivesFiltered = primitivesAlreadyDrawn = 0;
    primitivesOccluded = leavesVisited = shapesDrawn = primitivesDrawn = 0;
}

void KxOcRenderTraversal::RestartStopwatch() {
    stopwatch.Start(kStopwatchMicroseconds, kStopwatchMicroseconds / 100);
}
