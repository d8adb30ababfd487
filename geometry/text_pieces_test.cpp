/*
 * Checks how the geometry builder turns text into pieces. BeginText hands out a string to fill,
 * and EndText measures it and, if the result is usable, adds a piece whose geometry is a text
 * node, without a Flush. Styles pass through a shared cache that lives until the last Terminate,
 * so several tests count references or cached styles. Measuring renderers installed by the fixture
 * give fixed extents, which lets boxes be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "graphics/text/text_testing.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "scene/core_shape.h"

namespace text_pieces_test {

namespace {

// Builders over the test's measuring renderers: a text of n units measures (2n, 1).
class KxOaTextPiecesTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }

    // The text as the builder's only text piece, or null when none was made.
    const KxOaGeometryPiece* TextPiece(KxOglTextStyle* style, const char16_t* text) {
        // The string is the builder's open text: characters appended before EndText become the
        // node's text. A null style is allowed and gives the factory's default style.
        KxUString* string = m_builder.BeginText(style);
        EXPECT_NE(string, nullptr);
        if (!string) return nullptr;
        string->Append(text);
        m_builder.EndText();
        // A second text in the same builder would make two pieces and return null here, so a test
        // calls this once per builder.
        return m_builder.Pieces().GetLength() == 1 ? m_builder.Pieces().GetAt(0) : nullptr;
    }

    static KxOglTextNode* NodeOf(const KxOaGeometryPiece* piece) {
        KxOglGeometry* geometry = piece->geometryRef->PeekGeometry();
        EXPECT_EQ(geometry->GetType(), KxOglTextNode::GetClassType());
        return static_cast<KxOglTextNode*>(geometry);
    }

    // Minimum corner first, then maximum, so that one comparison covers the whole box and a
    // failure prints every coordinate.
    static std::vector<double> Box(const KxLBox3f& b) {
        return {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    }

    // The order of these members matters: the factory keeps to the log it is given and the builder
    // works through the factory, so they are built in this order and destroyed in reverse.
    text_testing::RendererLog m_log;
    text_testing::InstalledFactory m_factory{&m_log};
    KxOaGeometryImpl m_builder;
};

TEST_F(KxOaTextPiecesTest, UnderTheIdentityTheBoxIsTheExtentWithItsDescent) {
    KxOglTextStyle* style = new KxOglTextStyle;
    style->AddRef();
    m_builder.SetSizeFactor(3);
    m_builder.SetPieceFlags(0x4);
    const KxOaGeometryPiece* piece = TextPiece(style, u"ab");
    ASSERT_NE(piece, nullptr);
    KxOglTextNode* node = NodeOf(piece);
    EXPECT_EQ(std::u16string(node->GetText()), u"ab");
    EXPECT_EQ(node->GetStyle(), style);
    EXPECT_EQ(node->GetAngle(), 0.0f);
    // Two characters measure (4, 1), and the box also reaches 0.25 below the baseline. These
    // values are exact in binary, so no tolerance is needed.
    EXPECT_EQ(Box(piece->box), (std::vector<double>{0, -0.25, 0, 4, 1, 0}));
    // Text pieces keep size factor 1 and no flags, whatever the builder's.
    EXPECT_EQ(piece->geometryRef->weight, 1.0f);
    EXPECT_EQ(piece->flags, 0);
    EXPECT_EQ(piece->primitiveKinds, int32_t(KxOglTextNode::kPrimitiveBits));
    // The builder let go of the style; the node and the cache hold it.
    EXPECT_EQ(style->GetRefCount(), 3);
    KxOglNode::Release(style);
}

TEST_F(KxOaTextPiecesTest, ARotatedTransformTurnsTheNodeAndItsBox) {
    // A quarter turn about z, then a move: measured extent (2, 1).
    KxLTransform3f turn;
    KxLRotation quarter;
    const KxLVec3f z{0, 0, 1};
    KxLRotationSetAxisAngle(&quarter, &z, M_PI / 2);
    KxLMatrix3f linear;
    KxLMatrix3fSetRotation(&linear, &quarter);
    KxLTransform3f::MultiplyLinear(&turn, &linear, eKxLTraitsRotation);
    const KxLVec3f move{5, 6, 7};
    KxLTransform3f::Translate(&turn, &move);
    m_builder.SetTransform(turn);
    const KxOaGeometryPiece* piece = TextPiece(nullptr, u"a");
    ASSERT_NE(piece, nullptr);
    KxOglTextNode* node = NodeOf(piece);
    EXPECT_NEAR(node->GetAngle(), M_PI / 2, 1e-6);
    EXPECT_NEAR(node->GetAxis()[2], 1, 1e-6);
    EXPECT_NEAR(node->GetScale()[0], 1, 1e-6);
    float box[6];
    node->GetBoundingBox(box);
    // A quarter turn takes (x, y) to (-y, x). The flat box runs from (0, -0.25) to (2, 1), so the
    // turned one runs from (-1, 0) to (0.25, 2). The node's box leaves out the move.
    const float expected[6] = {-1, 0, 0, 0.25f, 2, 0};
    for (int32_t k = 0; k < 6; ++k) EXPECT_NEAR(box[k], expected[k], 1e-6) << k;
    EXPECT_DOUBLE_EQ(piece->geometryRef->translation[0], 5);
    EXPECT_DOUBLE_EQ(piece->geometryRef->translation[2], 7);
    // The piece's box does include the move by (5, 6, 7): -1 + 5 = 4 and 2 + 6 = 8.
    EXPECT_NEAR(piece->box.min.x, 4, 1e-6);
    EXPECT_NEAR(piece->box.max.y, 8, 1e-6);
}

TEST_F(KxOaTextPiecesTest, StylesComeFromTheCacheOrTheFactory) {
    // Two equal styles: the second text takes the first's cached style.
    KxOglTextStyle* first = new KxOglTextStyle;
    first->AddRef();
    KxOglTextStyle* twin = new KxOglTextStyle;
    twin->AddRef();
    KxUString* text = m_builder.BeginText(first);
    text->Append(u"a");
    KxUString* second = m_builder.BeginText(twin);  // ends the open text first
    second->Append(u"b");
    m_builder.EndText();
    m_builder.BeginText(nullptr)->Append(u"c");
    m_builder.EndText();
    m_builder.EndText();  // nothing open: nothing more
    ASSERT_EQ(m_builder.Pieces().GetLength(), 3);
    // Pointers are compared, not contents: the second text must share the first style object
    // itself.
    EXPECT_EQ(NodeOf(m_builder.Pieces().GetAt(0))->GetStyle(), first);
    EXPECT_EQ(NodeOf(m_builder.Pieces().GetAt(1))->GetStyle(), first);
    EXPECT_EQ(NodeOf(m_builder.Pieces().GetAt(2))->GetStyle(), m_factory.factory.GetDefaultStyle());
    // One entry serves both equal styles, and the default style adds none. The twin's count of 1
    // is the test's own reference, so neither node nor cache kept it.
    EXPECT_EQ(KxOglTextStyleCache::Get()->GetCount(), 1);
    EXPECT_EQ(twin->GetRefCount(), 1);
    KxOglNode::Release(twin);
    KxOglNode::Release(first);
}

TEST_F(KxOaTextPiecesTest, TextThatMeasuresNothingUsableMakesNoPiece) {
    // No renderer: extent (0, 0), a point box, still a piece; a non-finite scale: no piece.
    m_log.answerNull = true;
    KxOglTextStyle* style = new KxOglTextStyle;
    style->AddRef();
    ASSERT_NE(TextPiece(style, u"ab"), nullptr);
    // Renderers answer again from here, so the missing piece below can be due only to the scale.
    m_log.answerNull = false;
    // A builder of its own, as the first already holds a piece, and below it a new style rather
    // than the one used while no renderer answered.
    KxOaGeometryImpl stretched;
    KxLTransform3f infinite;
    KxLMatrix3f linear = {{HUGE_VAL, 0, 0, 0, 1, 0, 0, 0, 1}};
    KxLTransform3f::MultiplyLinear(&infinite, &linear, eKxLTraitsGeneralLinear);
    stretched.SetTransform(infinite);
    KxOglTextStyle* fresh = new KxOglTextStyle;
    fresh->SetPointSize(9);
    fresh->AddRef();
    stretched.BeginText(fresh)->Append(u"ab");
    stretched.EndText();
    EXPECT_EQ(stretched.Pieces().GetLength(), 0);
    KxOglNode::Release(fresh);
    KxOglNode::Release(style);
}

// Initialise calls are counted. SetUp made the first and this is the second, so one Terminate
// leaves the cache alive and the next destroys it. Peek shows this without creating a cache.
TEST_F(KxOaTextPiecesTest, TheLastTermDestroysTheStyleCache) {
    KxOaGeometryImpl::Initialise();
    KxOglTextStyleCache::Get();
    KxOaGeometryImpl::Terminate();
    EXPECT_NE(KxOglTextStyleCache::Peek(), nullptr);
    KxOaGeometryImpl::Terminate();
    EXPECT_EQ(KxOglTextStyleCache::Peek(), nullptr);
    // Balances the Terminate that TearDown still has to make.
    KxOaGeometryImpl::Initialise();
}

// Text is not turned into triangles for such a stream: its place is taken by a strip set with no
// strips.
TEST_F(KxOaTextPiecesTest, OldStreamsGetAnEmptyStripSetForText) {
    KxOglTextStyle* style = new KxOglTextStyle;
    style->AddRef();
    const KxOaGeometryPiece* piece = TextPiece(style, u"ab");
    ASSERT_NE(piece, nullptr);
    KxOglGeomRef* source = piece->geometryRef;
    m_log.builds.clear();  // counting the piece's triangles built the glyphs
    EXPECT_TRUE(KxOaCoreShape::NeedsMeshConversion(source, 19));
    KxOglGeomRef* converted = KxOaCoreShape::ConvertToTriStrips(source, 19);
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(converted, source);
    KxOglGeometry* strips = converted->GetGeometry(0);
    ASSERT_NE(strips, nullptr);
    EXPECT_EQ(strips->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_EQ(static_cast<KxOglTriStripSet*>(strips)->GetStripCount(), 0);
    // Nothing of the glyphs was emitted to make it.
    EXPECT_TRUE(m_log.builds.empty());
    // The converted reference is a separate object that the test must release; the source stays
    // with its piece.
    KxOglNode::Release(converted);
    KxOglNode::Release(style);
}

}  // namespace

}  // namespace text_pieces_test
