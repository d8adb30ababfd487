/*
 * Checks text nodes through their public methods: 2D bounds, stream records of several versions,
 * equality, and how a representation works with renderer, cache manager and graphics context.
 * Small builders make figures, lines and whole representations, which the tests then measure,
 * round-trip or render. The version tests write raw fields by hand, so the field order in their
 * lambdas has to follow the node's Read. Cache managers live on the test's stack but are installed
 * through a static call, so a test that installs one removes it before it ends.
 */
#include "geometry/plot_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/plot_brushes.h"
#include "geometry/plot_cache.h"
#include "geometry/plot_figure_shape.h"
#include "geometry/plot_image_brush.h"
#include "geometry/plot_model_testing.h"
#include "geometry/plot_node_testing.h"
#include "geometry/plot_path.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_renderer.h"
#include "geometry/plot_segments.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/opengl/graphics.h"
#include "math/matrix.h"
#include "storage/object_stream.h"

namespace plot_text_test {

namespace {

using KxPlTextTest = plot_test::NodeTest;

// A tolerance is needed because the cosine of a rounded quarter turn is a tiny number and not
// exactly 0.
void ExpectBox(const KxLBox2f& box, double minX, double minY, double maxX, double maxY) {
    EXPECT_NEAR(box.min.x, minX, 1e-12);
    EXPECT_NEAR(box.min.y, minY, 1e-12);
    EXPECT_NEAR(box.max.x, maxX, 1e-12);
    EXPECT_NEAR(box.max.y, maxY, 1e-12);
}

// A figure whose bounds are the box.
KxPlPathFigure* BoxFigure(float minX, float minY, float maxX, float maxY) {
    auto* segment = new KxPlPolyLineSegment;
    const float xy[] = {minX, minY, maxX, minY, maxX, maxY, minX, maxY};
    // The count is in points, so four points use up the eight floats.
    segment->SetPoints(xy, 4);
    auto* figure = new KxPlPathFigure;
    figure->AddSegment(segment);
    return figure;
}

// The line gets no quad, so its bounds come from text length and size until a test calls SetQuad.
KxPlTextLine* Line(double x, double y, const char16_t* text) {
    auto* line = new KxPlTextLine;
    line->origin = {x, y};
    line->text.Assign(text);
    return line;
}

// A text representation of one line "abc" at (1, 1) under a style of size 2.
struct TextCase {
    const char* name;
    double angle;
    KxLBox2f viewportClip;  // empty: no clip figure
    KxLBox2f styleClip;
    // An empty box here means that the bounds must come out empty; its exact corners are not
    // compared.
    KxLBox2f expected;
};

// Builds the tree from the style up. The viewport is created only for a non-empty clip, so the
// other cases also run GetBounds2D with no viewport of their own making.
KxPlCoreShapeText* MakeText(double angle, const KxLBox2f& viewportClip, const KxLBox2f& styleClip) {
    auto* style = new KxPlTextStyle;
    style->size = 2.0;
    style->angle = angle;
    // An empty clip box adds no figure, which leaves the list empty and thus means no clipping at
    // all.
    if (!KxLBox2fIsEmpty(&styleClip))
        style->clipFigures.Append(BoxFigure(float(styleClip.min.x), float(styleClip.min.y),
                                            float(styleClip.max.x), float(styleClip.max.y)));
    auto* appearance = new KxPlTextAppearance;
    appearance->SetTextStyle(style);
    if (!KxLBox2fIsEmpty(&viewportClip)) {
        auto* viewport = new KxPlViewportStyle;
        viewport->clipFigures.Append(BoxFigure(float(viewportClip.min.x), float(viewportClip.min.y),
                                               float(viewportClip.max.x), float(viewportClip.max.y)));
        appearance->SetViewport(viewport);
    }
    auto* text = new KxPlCoreShapeText;
    text->SetAppearance(appearance);
    text->AddLine(Line(1, 1, u"abc"));
    return text;
}

// Minimum above maximum on both axes makes this box empty. It serves both as "no clip" in the
// inputs and as "nothing left" in the expected results.
constexpr KxLBox2f kNone = {{1, 1}, {0, 0}};

TEST_F(KxPlTextTest, TextBoundsFollowSizeAngleAndClips) {
    // The quarter turn takes (x, y) to (-y, x), so the plain box (1, 1) to (7, 3) becomes x from
    // -3 to -1 and y from 1 to 7.
    const double half = std::numbers::pi / 2;
    const TextCase cases[] = {
        {"plain line", 0.0, kNone, kNone, {{1, 1}, {7, 3}}},
        {"quarter turn", half, kNone, kNone, {{-3, 1}, {-1, 7}}},
        {"viewport clip disjoint", 0.0, {{10, 10}, {12, 12}}, kNone, kNone},
        {"viewport clip over half", 0.0, {{0, 0}, {4, 5}}, kNone, {{1, 1}, {4, 3}}},
        {"style clip over half", 0.0, kNone, {{4, 0}, {9, 5}}, {{4, 1}, {7, 3}}},
        {"style clip disjoint", 0.0, kNone, {{-5, -5}, {-4, -4}}, kNone},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxPlCoreShapeText* text = Hold(MakeText(c.angle, c.viewportClip, c.styleClip));
        // Starts as a valid box, so a call that failed to write its result would show up in the
        // empty cases too.
        KxLBox2f box = {{5, 5}, {6, 6}};
        text->GetBounds2D(&box);
        if (KxLBox2fIsEmpty(&c.expected)) {
            EXPECT_TRUE(KxLBox2fIsEmpty(&box));
        } else {
            ExpectBox(box, c.expected.min.x, c.expected.min.y, c.expected.max.x, c.expected.max.y);
        }
    }
}

TEST_F(KxPlTextTest, TextBoundsUseQuadsAndTheStyleMatrix) {
    KxPlCoreShapeText* text = Hold(MakeText(0.0, kNone, kNone));
    // The corners span 4 by 2, so the second line covers (10, 10) to (14, 12). Estimated from its
    // 27 characters at size 2, it would reach x = 64 instead.
    const double quad[8] = {0, 0, 4, 0, 4, 2, 0, 2};
    KxPlTextLine* second = Line(10, 10, u"long text, its quad decides");
    second->SetQuad(quad);
    text->AddLine(second);
    KxLBox2f box;
    text->GetBounds2D(&box);
    // The union of (1, 1) to (7, 3) and (10, 10) to (14, 12).
    ExpectBox(box, 1, 1, 14, 12);

    auto* appearance = static_cast<KxPlTextAppearance*>(text->GetAppearance());
    // The last row holds the translation: x becomes 2x + 1 and y becomes 3y + 1. The former box
    // (1, 1) to (14, 12) thus maps to (3, 4) to (29, 37).
    KxLMatrix3f scale = {{2, 0, 0, 0, 3, 0, 1, 1, 1}};
    // The style is changed in place, so the second call must work from the current matrix and not
    // from an earlier result.
    appearance->GetTextStyle()->matrix.Set(scale);
    text->GetBounds2D(&box);
    ExpectBox(box, 3, 4, 29, 37);
}

TEST_F(KxPlTextTest, WithoutATextAppearanceTheBoxIsEmpty) {
    KxPlCoreShapeText* text = Hold(MakeText(0.0, kNone, kNone));
    // An appearance is present but of another type, which takes the type check in GetBounds2D; the
    // null appearance below takes the check before it.
    text->SetAppearance(new KxPlPathFigureAppearance);
    KxLBox2f box = {{0, 0}, {1, 1}};
    text->GetBounds2D(&box);
    EXPECT_TRUE(KxLBox2fIsEmpty(&box));
    text->SetAppearance(nullptr);
    // The box is filled again because the first call left it empty, which would hide a call that
    // did nothing.
    box = {{0, 0}, {1, 1}};
    text->GetBounds2D(&box);
    EXPECT_TRUE(KxLBox2fIsEmpty(&box));
    // A null box has to return before anything is written.
    text->GetBounds2D(nullptr);
}

TEST_F(KxPlTextTest, ACoreShapeMapsItsTextBoxThroughItsTransform) {
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(MakeText(0.0, kNone, kNone));
    KxPlCoreShape* shape = Hold(new KxPlCoreShape);
    shape->SetGeometry(reference);
    // The linear part is the identity and the move is (10, 20), so the text box (1, 1) to (7, 3)
    // lands on (11, 21) to (17, 23).
    const KxLAffine2f move = {{{1, 0, 0, 1}}, {10, 20}};
    shape->SetTransform(new KxPlTransform(move));
    KxLBox2f box;
    shape->GetBounds2D(&box);
    ExpectBox(box, 11, 21, 17, 23);

    KxPlCoreShape* twin = Hold(new KxPlCoreShape);
    // Both shapes use the same geometry reference and moves of equal value, yet they are expected
    // to compare unequal.
    twin->SetGeometry(reference);
    twin->SetTransform(new KxPlTransform(move));
    EXPECT_FALSE(KxOglNode::IsEqual(shape, twin));
}

TEST_F(KxPlTextTest, LinesBefore237ReadWidthAndHeightAsAQuad) {
    KxPlTextLine* line = Hold(new KxPlTextLine);
    int32_t after = 0;
    const int32_t error = ReadBody(
        236,
        [](KxUWriteStream& w) {
            // Origin x and y, then width and height. No flag is written, because a stream of 236
            // has none.
            for (double v : {0.0, 0.0, 4.0, 2.0}) w.WriteReal(v);
            w.WriteWideString(u"old");
        },
        line, &after);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(after, 4711);
    ASSERT_TRUE(line->hasQuad);
    // Width 4 and height 2 from origin (0, 0), listed round the box. Small whole numbers add up
    // exactly, so the comparison needs no tolerance.
    const double expected[8] = {0, 0, 4, 0, 4, 2, 0, 2};
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(line->quad[i], expected[i]) << i;
    const KxLVec2f size = line->GetQuadSize();
    EXPECT_EQ(size.x, 4.0);
    EXPECT_EQ(size.y, 2.0);
    EXPECT_TRUE(KxUWcsEqual(line->text.GetData(), u"old"));

    KxPlTextLine* plain = Hold(new KxPlTextLine);
    EXPECT_EQ(ReadBody(
                  237,
                  [](KxUWriteStream& w) {
                      w.WriteReal(1.0);
                      w.WriteReal(2.0);
                      // The flag is clear, so no corners follow and the text comes next. Reading
                      // eight reals here would run into the string.
                      w.WriteBoolWord(0);
                      w.WriteWideString(nullptr);
                  },
                  plain, &after),
              0);
    EXPECT_EQ(after, 4711);
    EXPECT_FALSE(plain->hasQuad);
    EXPECT_EQ(plain->GetQuadSize().x, 0.0);
}

TEST_F(KxPlTextTest, LinesRoundTripAndCompareOriginQuadAndText) {
    KxPlTextLine* line = Hold(Line(1.5, -2.0, u"text"));
    // Eight different values, so a corner that is swapped or lost on the way through the stream
    // breaks equality.
    const double quad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    line->SetQuad(quad);
    int32_t error = -1;
    auto* read = static_cast<KxPlTextLine*>(RoundTrip(line, &error));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(line->Equals(read));

    // One named change to a line; a lambda without captures converts to the plain function
    // pointer.
    struct Change {
        const char* name;
        void (*apply)(KxPlTextLine*);
    };
    // Between them the changes touch origin, quad and text. "quad absent" clears the flag but
    // leaves the eight numbers equal, so it proves that the flag itself is compared.
    const Change changes[] = {
        {"origin", [](KxPlTextLine* l) { l->origin.y = 0.0; }},
        {"quad absent", [](KxPlTextLine* l) { l->hasQuad = false; }},
        {"quad corner", [](KxPlTextLine* l) { l->quad[7] = 0.5; }},
        {"text", [](KxPlTextLine* l) { l->text.Assign(u"other"); }},
        {"null text", [](KxPlTextLine* l) { l->text.Assign(nullptr); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh line per change keeps the changes from piling up, so a failure points to one
        // field.
        KxPlTextLine* other = Hold(Line(1.5, -2.0, u"text"));
        other->SetQuad(quad);
        c.apply(other);
        EXPECT_FALSE(line->Equals(other));
        // Checked in both directions, since IsEqualTo treats its own fields and those of the other
        // node separately.
        EXPECT_FALSE(other->Equals(line));
    }
}

TEST_F(KxPlTextTest, TextRepresentationsReadEveryLineAndCompareTheLists) {
    KxPlCoreShapeText* many = Hold(new KxPlCoreShapeText);
    many->SetAppearance(new KxPlTextAppearance);
    for (int32_t i = 0; i < 5000; ++i) many->AddLine(Line(i, 0, u"x"));
    int32_t error = -1;
    auto* read = static_cast<KxPlCoreShapeText*>(RoundTrip(many, &error));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read->GetLineCount(), 5000);
    EXPECT_EQ(read->GetLine(4999)->origin.x, 4999.0);
    EXPECT_TRUE(KxOglNode::IsEqual(many, read));
    EXPECT_EQ(read->GetAppearance()->GetType(), KxPlTextAppearance::GetClassType());

    KxPlCoreShapeText* none = Hold(new KxPlCoreShapeText);
    auto* empty = static_cast<KxPlCoreShapeText*>(RoundTrip(none, &error));
    ASSERT_NE(empty, nullptr);
    // A list that was never filled must come back as no list, not as a present list of length 0.
    EXPECT_FALSE(empty->HasLines());
    EXPECT_TRUE(KxOglNode::IsEqual(none, empty));
    EXPECT_FALSE(KxOglNode::IsEqual(none, many));
    EXPECT_EQ(empty->IsText(), 1);

    // A count beyond the stream's bytes reads until the stream's error.
    KxPlCoreShapeText* cut = Hold(new KxPlCoreShapeText);
    error = ReadBody(
        449,
        [](KxUWriteStream& w) {
            // A null node takes the place of the appearance, and the line count follows with no
            // lines behind it.
            KxOglNode::WriteTyped(&w, nullptr);
            w.WriteInt32Value(100000000);
        },
        cut);
    // Any error will do; the point is that such a count ends in an error and not in success.
    EXPECT_NE(error, 0);
}

// Text style records of the older versions.
TEST_F(KxPlTextTest, TextStylesReadTheFieldsOfTheirVersion) {
    struct Case {
        int32_t version;
        bool angle;
        bool third;
        bool legacy;
    };
    // Versions on either side of a gate: 224 and 225 for the angle, 237 and 238 for the third
    // flag. 209 stands for the records with word codes and two strings.
    const Case cases[] = {{209, false, false, true},
                          {224, false, false, false},
                          {225, true, false, false},
                          {237, true, false, false},
                          {238, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        KxPlTextStyle* style = Hold(new KxPlTextStyle);
        int32_t after = 0;
        const int32_t error = ReadBody(
            c.version,
            [&c](KxUWriteStream& w) {
                // The reals 3.0, 0.5, 0.25 and 0.75 differ from one another, so a gate that reads
                // one field too many or too few shifts a wrong value into a checked field.
                w.WriteReal(3.0);
                w.WriteReal(0.5);
                if (c.angle) w.WriteReal(0.25);
                if (c.legacy) {
                    // The high bytes 0x12 and 0x01 must vanish on reading, which gives the same
                    // codes as the byte form below.
                    w.WriteKind11Word(0x1234);
                    w.WriteKind11Word(0x0107);
                } else {
                    w.WriteUInt8(0x34);
                    w.WriteUInt8(0x07);
                }
                KxOglNode::WriteTyped(&w, nullptr);
                w.WriteBoolWord(1);
                w.WriteBoolWord(0);
                if (c.third) w.WriteBoolWord(1);
                w.WriteBoolWord(0);  // no matrix
                w.WriteReal(0.75);
                KxOglNode::WriteTyped(&w, nullptr);
                // These strings reach no field of the style, but they must be consumed for the
                // clip count after them to be read correctly.
                if (c.legacy) {
                    w.WriteWideString(u"one");
                    w.WriteWideString(u"two");
                }
                w.WriteUInt32(0u);
            },
            style, &after);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(after, 4711);
        EXPECT_EQ(style->size, 3.0);
        EXPECT_EQ(style->secondReal, 0.5);
        // An absent field must read as its fixed fallback: 0.0 for the angle and, further down,
        // false for the third flag.
        EXPECT_EQ(style->angle, c.angle ? 0.25 : 0.0);
        EXPECT_EQ(style->codes[0], 0x34);
        EXPECT_EQ(style->codes[1], 0x07);
        EXPECT_TRUE(style->flags[0]);
        EXPECT_FALSE(style->flags[1]);
        EXPECT_EQ(style->flags[2], c.third);
        EXPECT_EQ(style->lastReal, 0.75);
        // A count of 0 leaves the list absent.
        EXPECT_FALSE(style->clipFigures.IsPresent());
    }
}

TEST_F(KxPlTextTest, TextStylesRoundTripAndIgnoreAngleThirdFlagAndLastReal) {
    KxPlTextStyle* style = Hold(new KxPlTextStyle);
    style->size = 2.5;
    style->angle = 1.0;
    style->flags[2] = true;
    style->codes[1] = 9;
    style->SetBrush(new KxPlSolidColorBrush);
    style->clipFigures.Append(BoxFigure(0, 0, 1, 1));
    int32_t error = -1;
    auto* read = static_cast<KxPlTextStyle*>(RoundTrip(style, &error));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(style->Equals(read));
    // Equality ignores the angle and the third flag, so Equals above cannot show that they
    // survived the stream; they need checks of their own.
    EXPECT_EQ(read->angle, 1.0);
    EXPECT_TRUE(read->flags[2]);
    read->angle = 2.0;
    read->flags[2] = false;
    read->lastReal = 9.0;
    EXPECT_TRUE(style->Equals(read));
    // The code goes from 9 to 8. As a compared field it breaks equality at once, unlike the three
    // changes above.
    read->codes[1] = 8;
    EXPECT_FALSE(style->Equals(read));
}

TEST_F(KxPlTextTest, FontStylesKeepTheirDefaultsAndReadTheEmbeddedFontFrom216) {
    KxPlFontStyle* style = Hold(new KxPlFontStyle);
    EXPECT_TRUE(KxUWcsEqual(style->faceName.GetData(), u"Arial"));
    EXPECT_EQ(style->integers[0], 50);
    EXPECT_EQ(style->words[0], 400u);
    KxPlFontStyle* old = Hold(new KxPlFontStyle);
    int32_t after = 0;
    EXPECT_EQ(ReadBody(
                  215,
                  [](KxUWriteStream& w) {
                      w.WriteWideString(u"Courier");
                      w.WriteInt32Value(1);
                      w.WriteInt32Value(2);
                      // Four different values, so the check of words[3] against 6 also shows that
                      // the words were read in order.
                      for (uint32_t v : {3u, 4u, 5u, 6u}) w.WriteKind11Word(v);
                  },
                  old, &after),
              0);
    EXPECT_EQ(after, 4711);
    EXPECT_TRUE(KxUWcsEqual(old->faceName.GetData(), u"Courier"));
    EXPECT_EQ(old->words[3], 6u);
    EXPECT_EQ(old->GetEmbeddedFont(), nullptr);

    KxPlFontStyle* other = Hold(new KxPlFontStyle);
    EXPECT_TRUE(KxOglNode::IsEqual(style, other));
    // Two default styles are equal; changing a single word from 0 to 1 is enough to make them
    // differ.
    other->words[1] = 1;
    EXPECT_FALSE(KxOglNode::IsEqual(style, other));
}

// A renderer of test data: answers as set and records the calls.
class TestRenderer : public KxPlRenderer {
public:
    void Draw(KxOglGraphicsContext*) override { ++draws; }
    // Release merely counts and does not delete, so the tests can still read the renderer's fields
    // afterwards.
    void Release() override { ++releases; }
    bool IsValidFor(KxOglGraphicsContext*) override { return valid; }
    bool Pick(KxOglPickFrustumContext*) override { return pickAnswer; }
    void EmitPrimitives(KxOglSimplePrimitives*) override { ++emits; }
    bool HandlesPick(KxOglPickFrustumContext*) override { return true; }
    int32_t GetGeneration() override { return generation; }

    // The defaults describe a usable renderer; a test changes just the answers it is about.
    bool valid = true;
    bool pickAnswer = true;
    int32_t generation = 1;
    int32_t draws = 0;
    int32_t releases = 0;
    int32_t emits = 0;
};

// A graphics context that counts the notices and state applications.
class NoticeContext : public KxOglGraphicsContext {
public:
    // The state is used as an index, so RenderState values must stay within 0 to 2. A further
    // state needs a larger array.
    void OnRenderStateChanged(RenderState which) override { ++notices[which]; }
    void ApplyRenderState() override { ++applied; }
    int32_t notices[3] = {0, 0, 0};
    int32_t applied = 0;
};

TEST_F(KxPlTextTest, WithoutAManagerATextRepresentationOnlyMarks2DDrawing) {
    KxPlCoreShapeText* text = Hold(MakeText(0.0, kNone, kNone));
    NoticeContext context;
    context.BeginRenderPass();
    text->RenderInto(&context);
    // The second call finds the 2D state already set, so the count of notices stays at 1: a notice
    // goes out on a change, not on each request.
    text->RenderInto(&context);
    EXPECT_TRUE(context.GetRenderState(KxOglGraphicsContext::eDrawing2D));
    EXPECT_EQ(context.notices[KxOglGraphicsContext::eDrawing2D], 1);
    EXPECT_EQ(context.notices[KxOglGraphicsContext::eVertexColourStroke], 0);
    EXPECT_EQ(context.notices[KxOglGraphicsContext::eImageFill], 0);
    // With neither renderer nor manager nothing is drawn, so no state is applied.
    EXPECT_EQ(context.applied, 0);
    context.BeginRenderPass();
    EXPECT_FALSE(context.GetRenderState(KxOglGraphicsContext::eDrawing2D));
    // The new pass clears the 2D state, and this change brings the second notice. The first
    // BeginRenderPass brought none, as the state was already clear.
    EXPECT_EQ(context.notices[KxOglGraphicsContext::eDrawing2D], 2);

    EXPECT_FALSE(text->Pick(nullptr));
    float box[6] = {};
    text->GetBoundingBox(box);
    // Without a renderer the box stays inverted, with its first value above its fourth.
    EXPECT_GT(box[0], box[3]);
    EXPECT_EQ(text->GetPrimitiveCount(), 0u);
    EXPECT_EQ(text->GetPrimitiveBits(), 0u);
    EXPECT_EQ(text->GetAttributeFlags(), 0u);
    EXPECT_TRUE(text->IsDrawingShape());
    KxOglRenderValues stats;
    stats.count = 5;
    EXPECT_FALSE(text->GetRenderStats(&stats));
    // The earlier count must survive, because a false return leaves the values alone.
    EXPECT_EQ(stats.count, 5);
}

// A manager whose generation of every representation is set apart from its stamp.
class GenerationManager : public plot_test::FixedCacheManager {
public:
    // The answer does not depend on the representation, so a case can let it agree with or differ
    // from the renderer's generation while the stamps vary on their own.
    int32_t GetGeneration(KxPlCoreShapeRepresentation*) override { return ofRepresentation; }
    int32_t ofRepresentation = 1;
};

TEST_F(KxPlTextTest, RendererIsCurrentByStampAndGeneration) {
    struct Case {
        const char* name;
        bool renderer;
        bool valid;
        bool manager;
        uint16_t managerStamp;
        uint16_t rendererStamp;
        int32_t rendererGeneration;
        int32_t managerGeneration;
        bool current;
        int32_t releases;
        uint16_t stampAfter;
    };
    // An invalid renderer is not current but is not released either. With equal stamps 3 and 3,
    // generations 1 and 2 lead to a release and the stamp stays. With stamps 4 and 3, matching
    // generations of 2 keep the renderer, while generations of 1 release it and move its stamp to
    // 4.
    const Case cases[] = {
        {"no renderer", false, true, true, 3, 3, 1, 1, false, 0, 3},
        {"renderer invalid for the context", true, false, true, 3, 3, 1, 1, false, 0, 3},
        {"no manager", true, true, false, 3, 3, 1, 1, true, 0, 3},
        {"equal stamps, equal generations", true, true, true, 3, 3, 1, 1, true, 0, 3},
        {"equal stamps, other generations", true, true, true, 3, 3, 1, 2, false, 1, 3},
        {"other stamps, generation 2 equal", true, true, true, 4, 3, 2, 2, true, 0, 3},
        {"other stamps, generation 1", true, true, true, 4, 3, 1, 1, false, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxPlCoreShapeText* text = Hold(MakeText(0.0, kNone, kNone));
        auto* renderer = new TestRenderer;
        renderer->valid = c.valid;
        renderer->stamp = c.rendererStamp;
        renderer->generation = c.rendererGeneration;
        // Where the case has no renderer, nothing takes the object over, so the test deletes it.
        if (c.renderer)
            text->SetRenderer(renderer);
        else
            delete renderer;
        GenerationManager manager;
        manager.generation = c.managerStamp;
        manager.ofRepresentation = c.managerGeneration;
        if (c.manager) KxPlCacheManager::Install(&manager);
        EXPECT_EQ(text->IsRendererCurrent(nullptr), c.current);
        // The object is gone if it was not set, so its fields may be read only in the other cases.
        if (c.renderer) {
            EXPECT_EQ(renderer->releases, c.releases);
            EXPECT_EQ(renderer->stamp, c.stampAfter);
        }
        // The manager is local to this loop pass; leaving it installed would leave a dangling
        // pointer for the next case or test.
        KxPlCacheManager::Install(nullptr);
    }
}

// A path-figure representation under a vertex-colour stroke and an image fill.
KxPlCoreShapePathFigure* FigureShape(KxPlBrush* fill, KxPlBrush* strokeBrush) {
    auto* stroke = new KxPlStroke;
    stroke->SetBrush(strokeBrush);
    auto* style = new KxPlPathStyle;
    style->SetFill(fill);
    style->SetStroke(stroke);
    auto* appearance = new KxPlPathFigureAppearance;
    appearance->SetPathStyle(style);
    auto* shape = new KxPlCoreShapePathFigure;
    shape->SetAppearance(appearance);
    shape->AddFigure(BoxFigure(0, 0, 1, 1));
    return shape;
}

TEST_F(KxPlTextTest, ACurrentRendererSetsTheFlagsAppliesOnceAndDraws) {
    // The image brush as fill and the vertex-colour brush as stroke are what raise the two extra
    // states checked below.
    KxPlCoreShapePathFigure* shape = Hold(FigureShape(new KxPlImageBrush, new KxPlVertexColorBrush));
    auto* renderer = new TestRenderer;
    shape->SetRenderer(renderer);
    GenerationManager manager;
    KxPlCacheManager::Install(&manager);
    NoticeContext context;
    shape->RenderInto(&context);
    EXPECT_TRUE(context.GetRenderState(KxOglGraphicsContext::eDrawing2D));
    EXPECT_TRUE(context.GetRenderState(KxOglGraphicsContext::eVertexColourStroke));
    EXPECT_TRUE(context.GetRenderState(KxOglGraphicsContext::eImageFill));
    // Three states were raised, yet they are applied once, together, before the renderer draws.
    EXPECT_EQ(context.applied, 1);
    EXPECT_EQ(renderer->draws, 1);
    EXPECT_TRUE(shape->Pick(nullptr));
    // Pick hands on the renderer's answer, so turning it round must turn the result round.
    renderer->pickAnswer = false;
    EXPECT_FALSE(shape->Pick(nullptr));
    shape->EmitPrimitives(nullptr);
    EXPECT_EQ(renderer->emits, 1);

    KxPlCoreShapePathFigure* plain = Hold(FigureShape(new KxPlSolidColorBrush, new KxPlSolidColorBrush));
    plain->SetRenderer(new TestRenderer);
    // The same context is used again, so the plain brushes must clear the two states left by the
    // first shape and not just refrain from setting them. The total of applications goes from 1 to
    // 2.
    plain->RenderInto(&context);
    EXPECT_FALSE(context.GetRenderState(KxOglGraphicsContext::eVertexColourStroke));
    EXPECT_FALSE(context.GetRenderState(KxOglGraphicsContext::eImageFill));
    EXPECT_EQ(context.applied, 2);

    // Without a renderer the manager may still draw the representation.
    KxPlCoreShapePathFigure* drawn = Hold(FigureShape(nullptr, nullptr));
    // Naming this shape makes the test manager report it as drawn, although it has no renderer.
    manager.rendered = drawn;
    NoticeContext other;
    drawn->RenderInto(&other);
    EXPECT_TRUE(other.GetRenderState(KxOglGraphicsContext::eDrawing2D));
    EXPECT_EQ(other.applied, 1);
    // The manager is on this test's stack and must be removed before it goes out of scope.
    KxPlCacheManager::Install(nullptr);
}

TEST_F(KxPlTextTest, ReleasingCachesReleasesTheRendererAndTheGeometryBrushCache) {
    auto* brush = new KxPlGeometryBrush;
    brush->SetCache(new KxPlBrushCache);
    // The geometry brush is the fill, so the release has to go from the shape through its
    // appearance and path style to reach the brush's cache.
    KxPlCoreShapePathFigure* shape = Hold(FigureShape(brush, nullptr));
    auto* renderer = new TestRenderer;
    shape->SetRenderer(renderer);
    shape->ReleaseCaches();
    EXPECT_EQ(renderer->releases, 1);
    // The brush itself stays in the style; it is just its cache that is dropped.
    EXPECT_EQ(brush->GetCache(), nullptr);
}

TEST_F(KxPlTextTest, TheRepresentationMatrixIsTheViewportsOrTheIdentity) {
    KxPlCoreShapeText* text = Hold(MakeText(0.0, kNone, kNone));
    // Filled with 5 throughout, so the identity must really be written when there is no viewport.
    KxLMatrix3f matrix = {{5, 5, 5, 5, 5, 5, 5, 5, 5}};
    text->GetMatrix(&matrix);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&matrix));
    auto* viewport = new KxPlViewportStyle;
    const KxLMatrix3f set = {{1, 2, 0, 3, 4, 0, 5, 6, 1}};
    viewport->matrix.Set(set);
    text->GetAppearance()->SetViewport(viewport);
    text->GetMatrix(&matrix);
    // Index 7 is the second entry of the last row, which is 6 in the viewport's matrix and 0 in
    // the identity, so it tells the two apart.
    EXPECT_EQ(matrix.m[7], 6.0);
    // A null target must be accepted without a write.
    text->GetMatrix(nullptr);
}

}  // namespace

}  // namespace plot_text_test
