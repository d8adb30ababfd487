#include "graphics/text/text_node.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "graphics/appearance/appearance_testing.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/sinks.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_testing.h"
#include "math/rotation.h"

namespace text_node_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;
using appearance_test::NodeStreams;

// The first corner of every triangle and line the node emits, and the attribute flags it asked.
class CornerSink : public KxOglSimplePrimitives {
public:
    // One corner is enough to place a glyph, since each test glyph holds a single primitive.
    void Triangle(const KxOglVertex& a, const KxOglVertex&, const KxOglVertex&) override { Take(a); }
    void Line(const KxOglVertex& a, const KxOglVertex&) override { Take(a); }

    std::vector<std::array<float, 3>> corners;

private:
    void Take(const KxOglVertex& v) { corners.push_back({v.position[0], v.position[1], v.position[2]}); }
};

// Text nodes over a style whose renderer is the test's: every glyph one triangle with its first
// corner at (1, 0, 0) of the glyph (outlined: a line from the same corner), three units of advance.
class KxOglTextNodeTest : public ::testing::Test {
protected:
    KxOglTextNodeTest() {
        m_triangle->SetCoordSet(graphics_test::MakeCoords({1, 0, 0, 2, 0, 0, 1, 1, 0}));
        m_triangle->stripLengths.Resize(KxOglElement::kUInt16, 1);
        // One strip of three vertices is one triangle. Its first vertex has x = 1, so the glyph at
        // place n of a text starts at x = 1 + 3n before any scale.
        m_triangle->stripLengths.UShorts()[0] = 3;
        // The fixture's own reference; the glyph records take theirs on top of it.
        m_triangle->AddRef();
        m_log.filled = [this](int32_t) { return m_triangle; };
        m_style->SetFontName(u"Sans");
    }
    // Runs before the members are destroyed, so records in the style's renderer may still hold the
    // triangle, which then goes with the last of them.
    ~KxOglTextNodeTest() override { KxOglNode::Release(m_triangle); }

    std::vector<std::array<float, 3>> Corners(KxOglTextNode& node) {
        CornerSink sink;
        node.EmitPrimitives(&sink);
        return sink.corners;
    }

    // The order of these members matters. The engine comes first, so that it is up before a node
    // is created and ends after the style is gone; the log and the factory likewise outlive the
    // style and the renderer it owns.
    graphics_test::EngineScope m_engine;
    text_testing::RendererLog m_log;
    text_testing::InstalledFactory m_factory{&m_log};
    KxOglTriStripSet* m_triangle = new KxOglTriStripSet;
    Held<KxOglTextStyle> m_style = Hold(new KxOglTextStyle);
};

using CornerList = std::vector<std::array<float, 3>>;

TEST_F(KxOglTextNodeTest, IsACachedVertexArrayTypeOfTheGraphicsDatabase) {
    const int32_t type = KxOglTextNode::GetClassType();
    EXPECT_STREQ(KxOglNode::GetTypeName(type), "KxOglTextNode");
    EXPECT_EQ(KxOglNode::GetParentType(type), KxOglCachedVertexArray::GetClassType());
    EXPECT_GT(KxOglNode::GetStreamId(type), 0);
    EXPECT_EQ(KxOglNode::GetRegistrationCount(type), 1);
    KxOglTextNode node;
    EXPECT_EQ(node.GetType(), type);
    EXPECT_EQ(node.GetPrimitiveBits(), 16u);
}

TEST_F(KxOglTextNodeTest, ConstructorsKeepTextStyleRotationAndScale) {
    KxOglTextNode plain(u"ab", m_style.get());
    EXPECT_EQ(std::u16string(plain.GetText()), u"ab");
    EXPECT_EQ(plain.GetStyle(), m_style.get());
    // One reference is the fixture's, the other the node's.
    EXPECT_EQ(m_style->GetRefCount(), 2);
    EXPECT_EQ(plain.GetAngle(), 0.0f);
    EXPECT_EQ(plain.GetAxis()[2], 1.0f);
    EXPECT_EQ(plain.GetScale()[0], 1.0f);
    float box[6];
    plain.GetBoundingBox(box);
    EXPECT_GT(box[0], box[3]);  // empty until set

    KxLRotation quarter;
    const KxLVec3f x{1, 0, 0};
    KxLRotationSetAxisAngle(&quarter, &x, M_PI / 2);
    // Null text and null style are both accepted; the text then reads back as an empty string.
    KxOglTextNode turned(nullptr, nullptr, quarter, 2, 3);
    EXPECT_EQ(std::u16string(turned.GetText()), u"");
    // The node takes a KxLRotation but keeps an angle and an axis, so these two compare with a
    // float tolerance, while the scale must match exactly.
    EXPECT_FLOAT_EQ(turned.GetAngle(), float(M_PI / 2));
    EXPECT_FLOAT_EQ(turned.GetAxis()[0], 1);
    EXPECT_EQ(turned.GetScale()[0], 2.0f);
    EXPECT_EQ(turned.GetScale()[1], 3.0f);

    // The box is stored as given and not derived from the text, which is empty here.
    turned.SetBoundingBox(-1, 0, 0, 0.25f, 2, 0);
    turned.GetBoundingBox(box);
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, 0, 0, 0.25f, 2, 0}));
}

TEST_F(KxOglTextNodeTest, ExtentIsTheRenderersMeasureOrNothing) {
    KxOglTextNode node(u"abc", m_style.get());
    // Starting at -1 shows that GetExtent writes both values, even when the answer is 0.
    float width = -1, height = -1;
    node.GetExtent(&width, &height);
    // The advances of three glyphs add up to 9, so a width of 6 can only be the renderer's own
    // measure.
    EXPECT_EQ(width, 6.0f);
    EXPECT_EQ(height, 1.0f);
    // No style, or a factory that makes no renderer: (0, 0), and nothing is emitted.
    KxOglTextNode bare(u"abc", nullptr);
    bare.GetExtent(&width, &height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    EXPECT_TRUE(Corners(bare).empty());
    m_log.answerNull = true;
    // A fresh style, because m_style has already answered with a renderer above.
    Held<KxOglTextStyle> other = Hold(new KxOglTextStyle);
    KxOglTextNode unmade(u"abc", other.get());
    width = height = -1;
    unmade.GetExtent(&width, &height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    // The flags follow the style's mode, so they ask for normals even though no renderer exists.
    EXPECT_EQ(unmade.GetAttributeFlags(), eKxOglNormals);
}

TEST_F(KxOglTextNodeTest, GlyphsEmitAlongThePenThenThroughScaleAndRotation) {
    KxOglTextNode plain(u"abc", m_style.get());
    EXPECT_EQ(Corners(plain), (CornerList{{1, 0, 0}, {4, 0, 0}, {7, 0, 0}}));
    EXPECT_EQ(plain.GetPrimitiveCount(), 3u);

    KxLRotation none;
    KxLRotationSetIdentity(&none);
    KxOglTextNode wide(u"ab", m_style.get(), none, 2, 1);
    // The scale applies after the pen: (1 + 3) * 2 = 8 for the second glyph. Scaling the glyph
    // alone would give 2 + 3 = 5.
    EXPECT_EQ(Corners(wide), (CornerList{{2, 0, 0}, {8, 0, 0}}));

    // A quarter turn about z after stretching x by 2: x runs up.
    KxLRotation quarter;
    const KxLVec3f z{0, 0, 1};
    KxLRotationSetAxisAngle(&quarter, &z, M_PI / 2);
    KxOglTextNode turned(u"ab", m_style.get(), quarter, 2, 1);
    const CornerList corners = Corners(turned);
    ASSERT_EQ(corners.size(), 2u);
    // The second corner is at 1 + 3 = 4 on the pen line, stretched to 8 and then turned to (0, 8).
    // Turning first would leave it at (0, 4), so this pins the order.
    EXPECT_NEAR(corners[1][0], 0, 1e-5);
    EXPECT_NEAR(corners[1][1], 8, 1e-5);

    // A glyph that cannot be built neither emits nor moves the pen.
    m_log.failingUnit = u'b';
    // The renderer of m_style already keeps a record for 'b' and would return it without building,
    // so the failure needs a style that has drawn nothing yet.
    Held<KxOglTextStyle> fresh = Hold(new KxOglTextStyle);
    KxOglTextNode gap(u"abc", fresh.get());
    // 'c' takes the place at x = 4 that 'b' would have had.
    EXPECT_EQ(Corners(gap), (CornerList{{1, 0, 0}, {4, 0, 0}}));
}

TEST_F(KxOglTextNodeTest, OutlinedStylesEmitLinesWithoutNormals) {
    auto* line = new KxOglLineStripSet;
    line->SetCoordSet(graphics_test::MakeCoords({1, 0, 0, 1, 1, 0}));
    line->stripLengths.Resize(KxOglElement::kUInt16, 1);
    line->stripLengths.UShorts()[0] = 2;
    Held<KxOglLineStripSet> held = Hold(line);
    // The lambda captures the plain pointer, which held keeps valid until the test body ends.
    m_log.outlined = [line](int32_t) { return line; };
    // Set before the first glyph is built, because GetGlyph chooses the forms from the mode at
    // that moment.
    m_style->SetMode(KxOglTextStyle::kOutlined);
    KxOglTextNode node(u"ab", m_style.get());
    EXPECT_FALSE(node.IsFilled());
    EXPECT_EQ(node.GetAttributeFlags(), 0u);
    EXPECT_EQ(Corners(node), (CornerList{{1, 0, 0}, {4, 0, 0}}));
}

TEST_F(KxOglTextNodeTest, EqualityWantsTheSameStyleObject) {
    KxOglTextNode a(u"ab", m_style.get());
    KxOglTextNode b(u"ab", m_style.get());
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));
    Held<KxOglTextStyle> twin = Hold(new KxOglTextStyle);
    twin->SetFontName(u"Sans");
    KxOglTextNode c(u"ab", twin.get());
    KxOglTextNode d(u"ac", m_style.get());
    KxLRotation none;
    KxLRotationSetIdentity(&none);
    KxOglTextNode e(u"ab", m_style.get(), none, 1, 2);
    // Each differs from a in one respect: c in the style object, though its font name matches, d
    // in the text and e in the y scale.
    for (KxOglTextNode* other : {&c, &d, &e}) EXPECT_FALSE(KxOglNode::IsEqual(&a, other));
    // The last term is the text: two units and the terminator, two bytes each.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&a, 0, 0), sizeof(KxOglTextNode) + 56 + 2 * 3);
}

TEST_F(KxOglTextNodeTest, StreamsCarryPlacementFrom103) {
    KxLRotation quarter;
    const KxLVec3f z{0, 0, 1};
    KxLRotationSetAxisAngle(&quarter, &z, M_PI / 2);
    Held<KxOglTextNode> node = Hold(new KxOglTextNode(u"Hi \u00e9", m_style.get(), quarter, 2, 3));
    node->SetBoundingBox(-1, 0, 0, 0.25f, 2, 0);
    // 103 is the first version that carries the placement and 102 the last that does not.
    for (const int32_t version : {449, 103, 102}) {
        SCOPED_TRACE(version);
        NodeStreams streams(version);
        // The same node goes in twice, so that reading must give one shared object and not two
        // copies.
        streams.Write({node.get(), node.get()});
        ASSERT_EQ(streams.error, 0);
        auto nodes = streams.Read(2);
        ASSERT_EQ(streams.error, 0);
        ASSERT_EQ(nodes.size(), 2u);
        ASSERT_EQ(nodes[0]->GetType(), KxOglTextNode::GetClassType());
        EXPECT_EQ(nodes[1].get(), nodes[0].get());
        auto* back = static_cast<KxOglTextNode*>(nodes[0].get());
        EXPECT_EQ(std::u16string(back->GetText()), u"Hi \u00e9");
        float box[6];
        back->GetBoundingBox(box);
        EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, 0, 0, 0.25f, 2, 0}));
        ASSERT_NE(back->GetStyle(), nullptr);
        EXPECT_EQ(std::u16string(back->GetStyle()->GetFontName()), u"Sans");
        if (version > 102) {
            EXPECT_EQ(back->GetScale()[1], 3.0f);
            EXPECT_EQ(back->GetAngle(), node->GetAngle());
        } else {
            // The node written had scale (2, 3) and a quarter turn; a 102 stream drops them, and
            // the reader is left with the identity.
            EXPECT_EQ(back->GetScale()[0], 1.0f);
            EXPECT_EQ(back->GetScale()[1], 1.0f);
            EXPECT_EQ(back->GetAngle(), 0.0f);
        }
    }
}

TEST_F(KxOglTextNodeTest, ANodeOfAnotherTypeInTheStyleSlotLeavesNoStyle) {
    // A body whose style reference holds a text node: no style, no stream error.
    Held<KxOglTextNode> stray = Hold(new KxOglTextNode(u"x", nullptr));
    KxUStreamBuffer sink;
    {
        // The inner block ends the writer before a reader opens the same buffer.
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // From here the fields must follow the order Read expects: text, scale, angle and axis,
        // box, style.
        writer.WriteWideString(u"t");
        // Two scale values, then the angle 0 and the axis (0, 0, 1); the two writes below split
        // the array at index 2.
        const float scaleAndRotation[6] = {1, 1, 0, 0, 0, 1};
        writer.WriteFloatArray(scaleAndRotation, 2);
        writer.WriteFloatArray(scaleAndRotation + 2, 4);
        const float box[6] = {1, 1, 1, 0, 0, 0};
        writer.WriteFloatArray(box, 3);
        writer.WriteFloatArray(box + 3, 3);
        KxOglNode::WriteTyped(&writer, stray.get());
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglTextNode back;
    // Read is called on the node itself because the body was written without a type in front; only
    // the style slot went through WriteTyped.
    back.Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back.GetStyle(), nullptr);
    EXPECT_EQ(std::u16string(back.GetText()), u"t");
    reader.End(false);
}

TEST(KxOglTextNodeType, GoesWithTheGraphicsDatabase) {
    // Declared outside the block, since the id is asked about again once the engine has ended.
    int32_t type = 0;
    {
        graphics_test::EngineScope engine;
        type = KxOglTextNode::GetClassType();
        EXPECT_TRUE(KxOglNode::IsRegisteredType(type));
        EXPECT_GT(KxOglTextNode::IsInitialised(), 0);
    }
    EXPECT_FALSE(KxOglNode::IsRegisteredType(type));
    EXPECT_EQ(KxOglTextNode::IsInitialised(), 0);
}

}  // namespace

}  // namespace text_node_test
