// The viewer's frame statistics: the time plots sampled each frame, their summaries, and their
// reference lines drawn against the traversal's budgets and the memory limits.
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "runtime/timer.h"
#include "viewer/render_context.h"
#include "viewer/viewer.h"
#include "viewer/viewer_internal.h"

namespace {

// The drawing order from the bottom up.
const int32_t kDrawOrder[KxOaViewer::kPlotCount] = {
    KxOaViewer::eFrameTime,          KxOaViewer::eTraversalTime,   KxOaViewer::eGpuTriangles,
    KxOaViewer::eTrianglesTraversed, KxOaViewer::eGpuTriangleRate, KxOaViewer::eCpuTriangleRate,
    KxOaViewer::eAllocatedMemory,    KxOaViewer::eProcessMemory};

}  // namespace

// Called per frame to feed the plots and, once per averaging window, refresh the summary figures.
// Bits 0x1F of summaryValid cover the frame figures and 0x20 and 0x40 the memory plots. A frame
// that restarts the statistics adds no frame samples but still samples memory and notifies.
void KxOaViewer::UpdateStatistics(int32_t continueFlag) {
    const KxOcPrioritizedTraversal& t = renderTraversal;
    int32_t sampled = 0;
    // A frame that does not continue the last one and took at least the whole budget would distort
    // the averages, so it starts the plots afresh.
    const bool restart = continueFlag == 0 && t.frameInterval >= t.frameBudget;
    if (restart || (t.progressiveMode == 3 && !t.progressive)) {
        // Only the plots before eAllocatedMemory are reset, so the memory history survives. When
        // continueFlag is set, the plots are kept and just the summary is invalidated.
        if (continueFlag == 0)
            for (int32_t i = 0; i < eAllocatedMemory; ++i) statistics[i].Reset();
        KxUTime::Now(&summaryTime);
        summaryValid &= ~uint32_t(0x1F);
    } else {
        const double interval = t.frameInterval;
        // The interval must be positive because the rates below divide by it.
        if (scene && interval > 0.0) {
            // The counts still describe the previous frame; the traversal's times are this one's.
            statistics[eFrameTime].AddSample(interval);
            statistics[eTraversalTime].AddSample(t.lastTraversalTime);
            statistics[eGpuTriangles].AddSample(double(gpuTriangles));
            statistics[eTrianglesTraversed].AddSample(double(t.primitivesDrawn));
            // A rate per unit of interval: 500000 triangles over 0.02 give 25 million.
            statistics[eGpuTriangleRate].AddSample(double(gpuTriangles) / interval);
            statistics[eCpuTriangleRate].AddSample(double(cpuTriangles) / interval);
            sampled = 1;
            int64_t now = 0;
            KxUTime::Now(&now);
            // Summaries change only after a full window has passed since summaryTime, which keeps
            // the figures steady enough to read.
            if (KxUTime::SecondsBetween(now, summaryTime) > statistics[eFrameTime].averagingWindow) {
                const double average = statistics[eFrameTime].GetAverage();
                summaryValid &= ~uint32_t(0x1F);
                // Bit 1 is set only when the reciprocal exists: an average of 0.02 gives 50 frames
                // per second, while an average of 0 leaves framesPerSecond at its old value and
                // marked invalid.
                if (average > 0.0) {
                    framesPerSecond = 1.0 / average;
                    summaryValid |= 1;
                }
                frameTime = average;
                gpuTrianglesAverage = statistics[eGpuTriangles].GetAverage();
                cpuTriangleRate = statistics[eCpuTriangleRate].GetAverage();
                gpuTriangleRate = statistics[eGpuTriangleRate].GetAverage();
                summaryValid |= 2 | 4 | 8 | 0x10;
                summaryTime = now;
            }
        }
    }
    // Stored after the sampling above, so that the next call pairs these counts with its own
    // interval. Moving this up would shift the rates by a frame. Occluded primitives are included
    // in the CPU count.
    cpuTriangles = t.primitivesDrawn + t.primitivesOccluded;
    gpuTriangles = renderContext->trianglesDrawn;
    // Sampled before the notification, so the mask passed on already has the memory bits set.
    SampleMemory();
    OnStatisticsUpdated(sampled, summaryValid);
}

void KxOaViewer::SampleMemory() {
    statistics[eAllocatedMemory].AddSample(double(KxUMemory::GetTotalAllocated()));
    statistics[eProcessMemory].AddSample(double(KxUPageOut::GetProcessUsage()));
    // The mask 0x1F used for restarts leaves these two bits alone, so once set they stay set
    // there.
    summaryValid |= 0x20 | 0x40;
}

// Both references get the same value, so only the flag for the first is added; flags already set
// are kept.
void KxOaViewer::SetRateGraphScale(KxOglTimePlot* graph) {
    graph->referenceA = kx_viewer::kRateReference;
    graph->referenceB = kx_viewer::kRateReference;
    graph->marker = kx_viewer::kRateTarget;
    graph->flags |= KxOglTimePlot::kMarker | KxOglTimePlot::kReferenceA;
}

void KxOaViewer::ShowTargetLine(KxOglTimePlot* graph) {
    graph->flags |= KxOglTimePlot::kMarker;
}

// Refreshes the reference lines of the plots first, even if nothing is drawn afterwards, then
// stacks the enabled plots upwards from bottom in kDrawOrder.
void KxOaViewer::DrawStatistics(const KxOglTextFont* style, int32_t left, int32_t bottom, int32_t width,
                                int32_t height) {
    const KxOcPrioritizedTraversal& t = renderTraversal;
    // A reference line equal to the target would hide under it.
    auto showIfApart = [](KxOglTimePlot& plot, int32_t flag, double value) {
        if (value != plot.marker)
            plot.flags |= flag;
        else
            plot.flags &= ~flag;
    };
    KxOglTimePlot& frame = statistics[eFrameTime];
    frame.marker = t.frameBudget;
    frame.referenceA = t.frameBudget * t.softFraction;
    frame.referenceB = t.frameBudget * t.hardFraction;
    // The flag is recomputed on every call, since the budget may change: a softFraction of 1 makes
    // this line equal to the marker and hides it, and any other value brings it back.
    showIfApart(frame, KxOglTimePlot::kReferenceA, frame.referenceA);
    showIfApart(frame, KxOglTimePlot::kReferenceB, frame.referenceB);
    KxOglTimePlot& traversal = statistics[eTraversalTime];
    traversal.marker = t.frameBudget;
    traversal.referenceA = t.softLimit;
    traversal.referenceB = t.hardLimit;
    showIfApart(traversal, KxOglTimePlot::kReferenceA, traversal.referenceA);
    showIfApart(traversal, KxOglTimePlot::kReferenceB, traversal.referenceB);
    for (KxOglTimePlot* triangles : {&statistics[eGpuTriangles], &statistics[eTrianglesTraversed]}) {
        triangles->referenceA = 0.0;
        // The cast drops the fraction, so the lines stand at whole triangle counts.
        triangles->referenceB = double(uint32_t(t.primitiveBudget));
        triangles->marker = double(uint32_t(t.predictedPrimitives));
    }
    KxOglTimePlot& process = statistics[eProcessMemory];
    process.marker = double(KxUPageOut::GetHardLimit());
    process.referenceA = double(KxUPageOut::GetTarget());
    process.referenceB = double(KxUPageOut::GetZone());
    KxOglTimePlot& allocated = statistics[eAllocatedMemory];
    allocated.marker = double(KxUPageOut::GetAllocLimit());
    allocated.referenceA = double(KxUPageOut::GetAllocTarget());
    allocated.referenceB = double(KxUPageOut::GetAllocZone());

    int32_t enabled = 0;
    for (const KxOglTimePlot& plot : statistics) enabled += plot.enabled ? 1 : 0;
    // Also protects the division by enabled below.
    if (enabled == 0 || !graphics) return;
    const int32_t margin = height / 10;
    // One margin lies below each plot and one above the top plot. With height 200 and 3 plots the
    // margin is 20 and each plot (200 - 4 * 20) / 3 = 40 high, starting at 20, 80 and 140 above
    // bottom. Integer division leaves any remainder at the top.
    const int32_t plotHeight = (height - (enabled + 1) * margin) / enabled;
    int32_t y = bottom + margin;
    for (int32_t index : kDrawOrder) {
        KxOglTimePlot& plot = statistics[index];
        // Skipped before y advances, so a disabled plot leaves no gap.
        if (!plot.enabled) continue;
        plot.Draw(graphics, style, left, y, width, plotHeight);
        y += margin + plotHeight;
    }
}

void KxOaViewer::GetRendererName(KxUString* out) {
    out->SetEmpty();
}

// Reports no status whatever the viewer's state: the text is emptied, running is cleared and the
// result is false.
bool KxOaViewer::GetProgressiveStatus(KxUString* out, bool* running) {
    out->SetEmpty();
    *running = false;
    return false;
}
