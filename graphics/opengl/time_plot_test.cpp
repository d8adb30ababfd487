/*
 * Feeds known samples to a KxOglTimePlot and compares its ring state, average and range with
 * worked numbers, and its drawing with the call strings that a recording graphics object logs. The
 * plots are built inside the tests, so no samples or settings carry over from one test to another.
 * The fixture keeps the component initialised around each of its tests, while the last test stands
 * outside it and makes its own Init and Term calls.
 */
#include "graphics/opengl/time_plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/component.h"
#include "testing/recording_graphics.h"

namespace {

class KxOglTimePlotTest : public ::testing::Test {
protected:
    void SetUp() override { KxOglTimePlot::Init(); }
    void TearDown() override { KxOglTimePlot::Term(); }
};

// The lines drawn after the curve's red colour is set.
int32_t TimePlotCurveSegments(const KxTestRecordingGraphics& g) {
    // Stays -1 when the curve's colour is never set, which tells a curve that was not drawn from
    // one with no segments. Lines logged before the colour, such as the frame and the references,
    // are not counted.
    int32_t segments = -1;
    for (const std::string& call : g.calls) {
        if (call == "SetColour((1, 0, 0), 1)")
            segments = 0;
        else if (segments >= 0 && call.rfind("DrawLine2D(", 0) == 0)
            ++segments;
    }
    return segments;
}

TEST_F(KxOglTimePlotTest, AveragesTheSamplesWithinTheWindowOfTheNewest) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double window;
        double average;
    };
    // Values are 10 times the sample's ordinal plus 1: 1, 11, 21, 31, ...
    const Case cases[] = {
        {"empty plot", {}, 1.0, 0.0},
        {"0.5 lies before the cut-off 0.6", {0.0, 0.5, 1.2, 1.6}, 1.0, (21.0 + 31.0) / 2},
        {"a sample exactly at the cut-off counts", {0.0, 1.0, 2.0}, 1.0, (11.0 + 21.0) / 2},
        {"a wide window takes every sample", {0.0, 0.5, 1.2, 1.6}, 10.0, (1.0 + 11 + 21 + 31) / 4},
        {"a zero window takes the newest alone", {0.0, 0.5, 1.2, 1.6}, 0.0, 31.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case adds more than four samples, so a capacity of 500 keeps the wrap out of these
        // averages.
        KxOglTimePlot plot(500);
        plot.averagingWindow = c.window;
        for (size_t i = 0; i < c.times.size(); ++i) plot.AddSampleAt(c.times[i], 10.0 * double(i) + 1);
        EXPECT_DOUBLE_EQ(plot.GetAverage(), c.average);
    }
}

TEST_F(KxOglTimePlotTest, AFullRingOverwritesTheOldestAndAveragesAcrossTheWrap) {
    KxOglTimePlot plot(500);
    // Steps of 0.25 s are exact in binary, so a sample can fall exactly on the cut-off. The 501st
    // sample has time 125 and overwrites slot 0, leaving the value 1 as the oldest.
    for (int32_t i = 0; i < 501; ++i) plot.AddSampleAt(0.25 * i, double(i));
    EXPECT_EQ(plot.count, 500);
    EXPECT_EQ(plot.next, 1);
    EXPECT_DOUBLE_EQ(plot.ValueAt(0), 1.0);  // the second sample added
    EXPECT_DOUBLE_EQ(plot.ValueAt(499), 500.0);
    // The newest sample sits at slot 0; the window reaches back across the wrap to 124 s.
    plot.averagingWindow = 1.0;
    // The cut-off is 125 - 1 = 124 s, the time of sample 496, which still counts. That makes five
    // samples.
    EXPECT_DOUBLE_EQ(plot.GetAverage(), (496.0 + 497 + 498 + 499 + 500) / 5);

    KxTestRecordingGraphics g;
    plot.enabled = 1;
    plot.Draw(&g, nullptr, 0, 0, 100, 50);
    // 500 points are joined by 499 segments. The default flags draw four frame edges first, so the
    // curve's first segment is the DrawLine2D call at index 4.
    EXPECT_EQ(TimePlotCurveSegments(g), 499);
    // The first segment starts at the oldest sample.
    EXPECT_EQ(g.CallsOf("DrawLine2D").at(4), "DrawLine2D((0, 1), (1, 2))");
}

TEST_F(KxOglTimePlotTest, AnEmptyPlotDrawsItsFrameAndLabelOnly) {
    KxOglTimePlot plot(500);
    plot.SetLabel(u"Frame Time");
    KxTestRecordingGraphics g;
    plot.Draw(&g, nullptr, 10, 20, 300, 100);
    EXPECT_TRUE(g.calls.empty());  // not enabled

    plot.enabled = 1;
    const auto* font = reinterpret_cast<const KxOglTextFont*>(&plot);  // only passed on
    plot.Draw(&g, font, 10, 20, 300, 100);
    // With no samples there is no second Scale and Translate pair and no curve, only the label and
    // the frame inside the screen pass.
    ASSERT_EQ(g.calls.size(), 10u);
    EXPECT_EQ(g.calls[0], "BeginScreenPass()");
    // Only the start and the end of the label call are compared. The label is placed before the
    // transform, at y + height = 20 + 100 = 120.
    EXPECT_EQ(g.calls[1].rfind("DrawBitmapText2D(", 0), 0u);
    EXPECT_NE(g.calls[1].find("\"Frame Time\", (10, 120), 0, 0)"), std::string::npos);
    // These two calls map the unit square onto the plot's rectangle, which is why the edges below
    // run from 0 to 1.
    EXPECT_EQ(g.calls[2], "Translate((10, 20, 0))");
    EXPECT_EQ(g.calls[3], "Scale((300, 100, 1))");
    EXPECT_EQ(g.calls[4], "SetColour((1, 1, 1), 1)");
    const std::vector<std::string> edges = {"DrawLine2D((0, 0), (1, 0))", "DrawLine2D((0, 1), (1, 1))",
                                            "DrawLine2D((0, 0), (0, 1))", "DrawLine2D((1, 0), (1, 1))"};
    EXPECT_EQ(std::vector<std::string>(g.calls.begin() + 5, g.calls.begin() + 9), edges);
    EXPECT_EQ(g.calls[9], "EndScreenPass()");
    EXPECT_EQ(plot.graphics, nullptr);

    // No font, no label; no edge flags, no frame colour.
    g.Clear();
    plot.flags = 0;
    plot.Draw(&g, nullptr, 10, 20, 300, 100);
    EXPECT_EQ(g.calls, (std::vector<std::string>{"BeginScreenPass()", "Translate((10, 20, 0))",
                                                 "Scale((300, 100, 1))", "EndScreenPass()"}));
}

TEST_F(KxOglTimePlotTest, TheVerticalScaleFollowsTheRangeAndTheShownReferences) {
    struct Case {
        const char* name;
        std::vector<double> values;
        int32_t flags;
        double marker, a, b;
        const char* plotScale;
        const char* plotTranslate;
    };
    // Flags 0x33 are the four frame edges; 0x100, 0x4 and 0x8 add the marker and references A and
    // B. The horizontal scale is 1 / capacity = 0.25. Where the values differ, the vertical scale
    // is one over the shown span and the translation is minus its lower end: marker 10 over data
    // from 2 gives 1 / (10 - 2) = 0.125 and -2.
    const Case cases[] = {
        {"data range", {2, 4, 3}, 0x33, 0, 0, 0, "Scale((0.25, 0.5, 1))", "Translate((0, -2, 0))"},
        {"all equal: scale by the maximum",
         {3, 3},
         0x33,
         0,
         0,
         0,
         "Scale((0.25, 3, 1))",
         "Translate((0, 0, 0))"},
        {"a shown marker above widens",
         {2, 4},
         0x133,
         10,
         0,
         0,
         "Scale((0.25, 0.125, 1))",
         "Translate((0, -2, 0))"},
        {"a hidden marker does not",
         {2, 4},
         0x33,
         10,
         0,
         0,
         "Scale((0.25, 0.5, 1))",
         "Translate((0, -2, 0))"},
        {"reference A below lowers",
         {2, 4},
         0x37,
         0,
         -4,
         0,
         "Scale((0.25, 0.125, 1))",
         "Translate((0, 4, 0))"},
        {"reference B above raises",
         {2, 4},
         0x3B,
         0,
         0,
         6,
         "Scale((0.25, 0.25, 1))",
         "Translate((0, -2, 0))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglTimePlot plot(4);
        plot.enabled = 1;
        plot.flags = c.flags;
        plot.marker = c.marker;
        plot.referenceA = c.a;
        plot.referenceB = c.b;
        for (double v : c.values) plot.AddSample(v);
        KxTestRecordingGraphics g;
        plot.Draw(&g, nullptr, 0, 0, 10, 10);
        const auto scales = g.CallsOf("Scale");
        const auto translates = g.CallsOf("Translate");
        // The first pair places the rectangle and the second maps ordinals and values into it. The
        // assertions end the test before index 1 is read from a shorter list.
        ASSERT_EQ(scales.size(), 2u);
        ASSERT_EQ(translates.size(), 2u);
        EXPECT_EQ(scales[1], c.plotScale);
        EXPECT_EQ(translates[1], c.plotTranslate);
    }
}

TEST_F(KxOglTimePlotTest, ARangeFarWiderThanTheDataClosesInOnIt) {
    KxOglTimePlot plot(10);
    plot.enabled = 1;
    KxTestRecordingGraphics g;
    plot.AddSample(0);
    plot.AddSample(100);
    plot.Draw(&g, nullptr, 0, 0, 10, 10);
    EXPECT_EQ(plot.rangeMinimum, 0.0);
    EXPECT_EQ(plot.rangeMaximum, 100.0);
    // Reset empties the samples but leaves the range at 0 to 100, so the new samples meet a range
    // much too wide for them.
    plot.Reset();
    EXPECT_EQ(plot.count, 0);
    plot.AddSample(50);
    plot.AddSample(51);
    plot.Draw(&g, nullptr, 0, 0, 10, 10);
    // The span 100 exceeds four data spans: half of it around the data's centre 50.5.
    EXPECT_DOUBLE_EQ(plot.rangeMinimum, 25.5);
    EXPECT_DOUBLE_EQ(plot.rangeMaximum, 75.5);
    // With autoRange off the owner's range stays in force although 50 and 51 lie outside it: the
    // vertical scale is 1 / (2 - 0) = 0.5.
    plot.autoRange = 0;
    plot.rangeMinimum = 0;
    plot.rangeMaximum = 2;
    g.Clear();
    plot.Draw(&g, nullptr, 0, 0, 10, 10);
    EXPECT_EQ(g.CallsOf("Scale").at(1), "Scale((0.1, 0.5, 1))");
}

TEST_F(KxOglTimePlotTest, ReferenceLinesSpanTheRingDottedButTheMarker) {
    KxOglTimePlot plot(4);
    plot.enabled = 1;
    // No edge bits are set, so neither the frame nor its white colour appears in the expected
    // calls.
    plot.flags = KxOglTimePlot::kMarker | KxOglTimePlot::kReferenceA | KxOglTimePlot::kReferenceB;
    plot.marker = 3;
    plot.referenceA = 2;
    plot.referenceB = 4;
    plot.AddSample(1);
    plot.AddSample(5);
    KxTestRecordingGraphics g;
    plot.Draw(&g, nullptr, 0, 0, 10, 10);
    // The data range 1 to 5 already contains all three lines, giving 1 / 4 = 0.25. The lines run
    // to x = 4, the capacity, though only two samples are held. The marker comes before the
    // stipple is set and the curve after it is reset, so both are solid.
    const std::vector<std::string> expected = {
        "BeginScreenPass()",          "Translate((0, 0, 0))",     "Scale((10, 10, 1))",
        "Scale((0.25, 0.25, 1))",     "Translate((0, -1, 0))",    "SetColour((1, 1, 0), 1)",
        "DrawLine2D((0, 3), (4, 3))", "SetLineStipple(1, 21845)", "DrawLine2D((0, 2), (4, 2))",
        "DrawLine2D((0, 4), (4, 4))", "SetLineStipple(0, 65535)", "SetColour((1, 0, 0), 1)",
        "DrawLine2D((0, 1), (1, 5))", "EndScreenPass()",
    };
    EXPECT_EQ(g.calls, expected);
}

// No fixture has called Init here, so the single Term must be enough to take the component away
// again.
TEST(KxOglTimePlotComponent, StartsErrorsAndTimeAndStopsThem) {
    KxOglTimePlot::Init();
    EXPECT_NE(KxUComponent::Find("KxOglTimePlot"), nullptr);
    EXPECT_TRUE(KxUComponent::Find("KxUTime") != nullptr);
    KxOglTimePlot::Term();
    EXPECT_EQ(KxUComponent::Find("KxOglTimePlot"), nullptr);
}

}  // namespace
