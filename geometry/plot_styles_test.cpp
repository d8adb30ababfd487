/*
 * Tests the style and appearance records by two routes. Objects go through RoundTrip and are
 * compared with what comes back, while hand-written records go through ReadBody, which returns the
 * stream's error. The second route covers older data versions, bad counts and nodes of a wrong
 * class. Further tests check which types are registered and in what order, which depends on the
 * Init and Term calls of the components. Tests on the fixture run with the components initialised;
 * the test of the last Term does without it and opens an engine scope of its own.
 */
#include "geometry/plot_styles.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/plot_brushes.h"
#include "geometry/plot_cache.h"
#include "geometry/plot_embedded_font.h"
#include "geometry/plot_figure_shape.h"
#include "geometry/plot_image_brush.h"
#include "geometry/plot_model.h"
#include "geometry/plot_node_testing.h"
#include "geometry/plot_path.h"
#include "geometry/plot_path_style.h"
#include "geometry/plot_segments.h"
#include "geometry/plot_sheet_testing.h"
#include "geometry/plot_text.h"
#include "graphics/appearance/image.h"

namespace plot_styles_test {

namespace {

using KxPlStylesTest = plot_test::NodeTest;

// A canvas style record up to its clip count; old streams add the two strings.
void WriteCanvasHead(KxUWriteStream& writer, bool strings) {
    // The fields follow the order of KxPlCanvasStyle::Read: the flag, a zero word for an absent
    // matrix, the real and a null brush. The caller adds the clip count, so that each test can
    // choose a good or a bad one.
    writer.WriteBoolWord(1);
    writer.WriteBoolWord(0);
    writer.WriteReal(0.5);
    KxOglNode::WriteTyped(&writer, nullptr);
    if (strings) {
        writer.WriteWideString(u"first");
        writer.WriteWideString(u"second");
    }
}

// Writes a null fill and a null stroke, a zero word for an absent matrix, the real and a null
// second brush. As with the canvas, the old strings come last, just before the clip count that the
// caller writes.
void WritePathStyleHead(KxUWriteStream& writer, bool strings) {
    KxOglNode::WriteTyped(&writer, nullptr);
    KxOglNode::WriteTyped(&writer, nullptr);
    writer.WriteBoolWord(0);
    writer.WriteReal(2.0);
    KxOglNode::WriteTyped(&writer, nullptr);
    if (strings) {
        writer.WriteWideString(u"first");
        writer.WriteWideString(u"second");
    }
}

TEST_F(KxPlStylesTest, StylesBefore210ConsumeTwoWideStrings) {
    // 209 and 210 lie on either side of the change, so a limit that is off by one fails here; 449
    // is the version the other hand-written records use.
    for (const int32_t version : {209, 210, 449}) {
        SCOPED_TRACE(version);
        const bool strings = version < 210;
        auto* canvas = Hold(new KxPlCanvasStyle);
        int32_t after = 0;
        EXPECT_EQ(ReadBody(
                      version,
                      [&](KxUWriteStream& writer) {
                          WriteCanvasHead(writer, strings);
                          // The canvas counts its clip figures with a signed integer, the path
                          // style below with an unsigned one.
                          writer.WriteInt32Value(0);
                      },
                      canvas, &after),
                  0);
        // ReadBody hands back the value that follows the record. If the strings were skipped
        // wrongly, the reader would stand at another place and 4711 would not come out.
        EXPECT_EQ(after, 4711) << "the record ends where it was written";
        EXPECT_TRUE(canvas->flag);
        EXPECT_EQ(canvas->realValue, 0.5);
        auto* path = Hold(new KxPlPathStyle);
        EXPECT_EQ(ReadBody(
                      version,
                      [&](KxUWriteStream& writer) {
                          WritePathStyleHead(writer, strings);
                          writer.WriteUInt32(0u);
                      },
                      path, &after),
                  0);
        EXPECT_EQ(after, 4711);
        EXPECT_EQ(path->realValue, 2.0);
    }
}

TEST_F(KxPlStylesTest, EmptyClipListsWriteZeroAndReadBackAbsent) {
    auto* viewport = Hold(new KxPlViewportStyle);
    viewport->clipFigures.Append(new KxPlPathFigure);
    // Append and Clear leave a list that has been used and is empty again, unlike the lists of the
    // canvas and the path style, which were never touched. Both cases have to compare equal to
    // what is read back.
    viewport->clipFigures.Clear();
    auto* canvas = Hold(new KxPlCanvasStyle);
    auto* path = Hold(new KxPlPathStyle);
    for (KxOglNode* node : std::vector<KxOglNode*>{viewport, canvas, path}) {
        SCOPED_TRACE(KxOglNode::GetTypeName(node->GetType()));
        // Starts at -1 so that the 0 expected below has to come from RoundTrip.
        int32_t error = -1;
        KxOglNode* back = RoundTrip(node, &error);
        EXPECT_EQ(error, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(KxOglNode::IsEqual(node, back));
    }
    auto* read = Hold(new KxPlViewportStyle);
    // Equality cannot tell an empty list from an absent one, so a viewport record without a matrix
    // and with count 0 is read directly and the list's presence is checked.
    EXPECT_EQ(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      writer.WriteBoolWord(0);
                      writer.WriteUInt32(0u);
                  },
                  read),
              0);
    EXPECT_FALSE(read->clipFigures.IsPresent()) << "count 0 reads back absent";
}

TEST_F(KxPlStylesTest, BadCountsAndWrongNodesGiveTheirErrorsAndReadTheRestInOrder) {
    auto* canvas = Hold(new KxPlCanvasStyle);
    EXPECT_EQ(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      WriteCanvasHead(writer, false);
                      // The head is valid, so the error 16 comes from the negative count alone.
                      writer.WriteInt32Value(-3);
                  },
                  canvas),
              16);
    EXPECT_FALSE(canvas->clipFigures.IsPresent());
    auto* figure = Hold(new KxPlCoreShapePathFigure);
    EXPECT_EQ(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      // A null appearance comes before the figure count in this record; -1 is then
                      // refused in the same way as the canvas count.
                      KxOglNode::WriteTyped(&writer, nullptr);
                      writer.WriteInt32Value(-1);
                  },
                  figure),
              16);
    EXPECT_EQ(figure->GetFigureCount(), 0);
    // A path style where the stroke's brush goes: the field is null with 24, and the reading of
    // the rest goes on in order over the stream in error.
    auto* stroke = Hold(new KxPlStroke);
    auto* path = new KxPlPathStyle;
    // The test takes its own reference, because the path is written from inside the lambda and is
    // released by hand after the read.
    path->AddRef();
    int32_t after = 0;
    EXPECT_EQ(ReadBody(
                  449,
                  [&](KxUWriteStream& writer) {
                      KxOglNode::WriteTyped(&writer, path);
                      // The rest is a complete stroke record: three bytes 1, 2 and 3, four reals
                      // from 0 to 1.5, two empty float arrays, a flag and a last real. The error
                      // can therefore only come from the node in the brush's place.
                      for (int32_t i = 0; i < 3; ++i) writer.WriteUInt8(uint8_t(i + 1));
                      for (int32_t i = 0; i < 4; ++i) writer.WriteReal(i * 0.5);
                      KxOglArray none;
                      none.Write(&writer, KxOglElement::kFloat);
                      none.Write(&writer, KxOglElement::kFloat);
                      writer.WriteBoolWord(1);
                      writer.WriteReal(9.0);
                  },
                  stroke, &after),
              24);
    KxOglNode::Release(path);
    EXPECT_EQ(stroke->GetBrush(), nullptr);
    // Once the stream is in error the value after the record is no longer delivered, so -1 comes
    // back in place of 4711.
    EXPECT_EQ(after, -1);
    // Colours and gradient stops that the stream cannot hold end with its error, nothing reserved.
    auto* gradient = Hold(new KxPlLinearGradientBrush);
    EXPECT_NE(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      writer.WriteBoolWord(0);
                      for (int32_t i = 0; i < 5; ++i) writer.WriteReal(1.0);
                      // Announces 4294967295 stops, but the record goes on with a single real.
                      // Reserving by the count would ask for a huge block before the end of the
                      // data is noticed.
                      writer.WriteUInt32(0xFFFFFFFFu);
                      writer.WriteReal(0.25);
                  },
                  gradient),
              0);
    // An upper bound, not an exact number: a few entries may be kept before the error shows, but
    // the list must not grow towards the announced count.
    EXPECT_LE(gradient->stops.GetLength(), 2);
    auto* points = Hold(new KxPlPolyLineSegment);
    EXPECT_NE(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      writer.WriteBoolWord(0);
                      writer.WriteInt32Value(0);
                      // The point count before it is 0, so this is read as the number of colours:
                      // 4294967280 are announced and none is written.
                      writer.WriteUInt32(0xFFFFFFF0u);
                  },
                  points),
              0);
    // The colour list exists even though reading its entries failed, so presence and length are
    // checked apart.
    EXPECT_TRUE(points->HasColours());
    EXPECT_LE(points->GetColours().GetLength(), 2);
    // A point array the array reader refuses leaves no points.
    auto* refused = Hold(new KxPlPolyLineSegment);
    EXPECT_EQ(ReadBody(
                  449,
                  [](KxUWriteStream& writer) {
                      writer.WriteBoolWord(1);
                      // The point count is -5, and the 0 after it is a valid colour count, so the
                      // error 16 belongs to the points.
                      writer.WriteInt32Value(-5);
                      writer.WriteUInt32(0u);
                  },
                  refused),
              16);
    EXPECT_EQ(refused->GetPoints(), 0);
}

TEST_F(KxPlStylesTest, SharedFieldsOfAnotherClassReadAsNull) {
    // The fill is written through a shared-node table, but the table's entry is a stroke.
    KxOglDB database;
    // In this mode fill and stroke are written as indices into the table of the database and not
    // as nodes inside the record.
    database.indexMode = 1;
    auto* style = Hold(new KxPlPathStyle);
    auto* stroke = new KxPlStroke;
    style->SetStroke(stroke);
    style->SetFill(new KxPlSolidColorBrush);
    int32_t error = -1;
    auto* back = static_cast<KxPlPathStyle*>(RoundTrip(style, &error, &database));
    EXPECT_EQ(error, 0);
    ASSERT_NE(back, nullptr);
    // Compares pointers, not content: the index has to lead back to the very stroke that was
    // written.
    EXPECT_EQ(back->GetStroke(), stroke) << "one object through the table";
    EXPECT_TRUE(KxOglNode::IsEqual(back, style));
    // A table whose first entry is the stroke makes a fill index 0 read the stroke.
    database.sharedNodes.Clear();
    // Entries get their index in the order they are first asked for, so after the clear the stroke
    // becomes 0 and the solid brush 1.
    database.sharedNodes.IndexOf(stroke);
    database.sharedNodes.IndexOf(style->GetFill());
    auto* swapped = Hold(new KxPlPathStyle);
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // The record starts with the fill index and then the stroke index. Index 0 names the
        // stroke and index 1 the brush, so both fields meet a node of the wrong class.
        writer.WriteInt32Value(0);
        writer.WriteInt32Value(1);
        // The remaining fields are valid and plain: no matrix, a real, a null second brush and no
        // clip figures. They have to be read cleanly after the two rejected ones.
        writer.WriteBoolWord(0);
        writer.WriteReal(1.0);
        KxOglNode::WriteTyped(&writer, nullptr);
        writer.WriteUInt32(0u);
        EXPECT_TRUE(writer.End());
    }
    // Opened after the block above has ended the writer, so the sink holds the whole record.
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, &database);
    swapped->Read(&reader);
    // This differs from a node inside the record, where a wrong class gives 24, as in the test
    // with the stroke's brush. Here the fields just stay null.
    EXPECT_EQ(reader.error, 0) << "no status for a shared field";
    reader.End(true);
    EXPECT_EQ(swapped->GetFill(), nullptr);
    EXPECT_EQ(swapped->GetStroke(), nullptr);
    database.sharedNodes.Clear();
}

// Every type of the model the components register, in the order they register.
const char* const kTypes[] = {"KxPlPathStreamStyle",
                              "KxPlStroke",
                              "KxPlCoreShape",
                              "KxPlTransform",
                              "KxPlAppearance",
                              "KxPlPathFigureAppearance",
                              "KxPlTextAppearance",
                              "KxPlViewportStyle",
                              "KxPlCanvasStyle",
                              "KxPlPathStyle",
                              "KxPlBrush",
                              "KxPlGeometryBrush",
                              "KxPlResource",
                              "KxPlHatchPattern",
                              "KxPlHatchBrush",
                              "KxPlImageHeader",
                              "KxPlImageBrush",
                              "KxPlLinearGradientBrush",
                              "KxPlRadialGradientBrush",
                              "KxPlSolidColorBrush",
                              "KxPlVertexColorBrush",
                              "KxPlTextStyle",
                              "KxPlFontStyle",
                              "KxPlCoreShapeRepresentation",
                              "KxPlTextLine",
                              "KxPlPathFigure",
                              "KxPlPathFigureStyle",
                              "KxPlSegment",
                              "KxPlSegmentOfPoints",
                              "KxPlArcSegment",
                              "KxPlCircleSegment",
                              "KxPlEllipseSegment",
                              "KxPlPolyTriangle",
                              "KxPlPointListSegment",
                              "KxPlPolyBezierSegment",
                              "KxPlPolyLineSegment",
                              "KxPlPolyQuadraticBezierSegment",
                              "KxPlCoreShapeText",
                              "KxPlCoreShapePathFigure",
                              "KxPlEmbeddedFont",
                              "KxPlPaperStyle"};

// Gives the ids in the order of kTypes, since the two lists are matched by index; a new type has
// to be added to both at the same place. The list is built on each call because the ids exist only
// while the types are registered, so a static copy made too early would hold zeros.
std::vector<int32_t> TypeIds() {
    return {KxPlPathStreamStyle::GetClassType(),
            KxPlStroke::GetClassType(),
            KxPlCoreShape::GetClassType(),
            KxPlTransform::GetClassType(),
            KxPlAppearance::GetClassType(),
            KxPlPathFigureAppearance::GetClassType(),
            KxPlTextAppearance::GetClassType(),
            KxPlViewportStyle::GetClassType(),
            KxPlCanvasStyle::GetClassType(),
            KxPlPathStyle::GetClassType(),
            KxPlBrush::GetClassType(),
            KxPlGeometryBrush::GetClassType(),
            KxPlResource::GetClassType(),
            KxPlHatchPattern::GetClassType(),
            KxPlHatchBrush::GetClassType(),
            KxOglImageHeader::GetClassType(),
            KxPlImageBrush::GetClassType(),
            KxPlLinearGradientBrush::GetClassType(),
            KxPlRadialGradientBrush::GetClassType(),
            KxPlSolidColorBrush::GetClassType(),
            KxPlVertexColorBrush::GetClassType(),
            KxPlTextStyle::GetClassType(),
            KxPlFontStyle::GetClassType(),
            KxPlCoreShapeRepresentation::GetClassType(),
            KxPlTextLine::GetClassType(),
            KxPlPathFigure::GetClassType(),
            KxPlPathFigureStyle::GetClassType(),
            KxPlSegment::GetClassType(),
            KxPlSegmentOfPoints::GetClassType(),
            KxPlArcSegment::GetClassType(),
            KxPlCircleSegment::GetClassType(),
            KxPlEllipseSegment::GetClassType(),
            KxPlPolyTriangle::GetClassType(),
            KxPlPointListSegment::GetClassType(),
            KxPlPolyBezierSegment::GetClassType(),
            KxPlPolyLineSegment::GetClassType(),
            KxPlPolyQuadraticBezierSegment::GetClassType(),
            KxPlCoreShapeText::GetClassType(),
            KxPlCoreShapePathFigure::GetClassType(),
            KxPlEmbeddedFont::GetClassType(),
            KxPlPaperStyle::GetClassType()};
}

TEST_F(KxPlStylesTest, TheCacheManagerComponentRegistersEveryTypeInOrder) {
    ASSERT_GE(KxPlCacheManager::IsInitialised(), 1);
    const std::vector<int32_t> ids = TypeIds();
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(ids.size(), std::size(kTypes));
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(kTypes[i]);
        ASSERT_TRUE(KxOglNode::IsRegisteredType(ids[i]));
        EXPECT_STREQ(KxOglNode::GetTypeName(ids[i]), kTypes[i]);
        // Type ids are handed out as the types register, so the order shows in them.
        if (i > 0 && ids[i] != KxOglImageHeader::GetClassType() &&
            ids[i - 1] != KxOglImageHeader::GetClassType() &&
            ids[i] != KxPlCoreShapeRepresentation::GetClassType()) {
            // The image header is left out on both sides, as the type before and as the type
            // after, because its id does not follow this sequence. KxPlCoreShapeRepresentation is
            // left out only as the later one: KxPlTextLine, which follows it, must still have the
            // greater id.
            EXPECT_GT(ids[i], ids[i - 1]);
        }
        // Concrete types travel under their own name.
        if (!KxOglNode::IsAbstractType(ids[i])) {
            // Abstract types are passed over, as no object of exactly that type is written to a
            // stream.
            EXPECT_GT(KxOglNode::GetStreamId(ids[i]), 0);
        }
    }
    for (int32_t type :
         {KxPlAppearance::GetClassType(), KxPlBrush::GetClassType(), KxPlSegment::GetClassType(),
          KxPlSegmentOfPoints::GetClassType(), KxPlCoreShapeRepresentation::GetClassType()})
        EXPECT_TRUE(KxOglNode::IsAbstractType(type));
    // The triangle hangs directly under KxPlSegment and not under KxPlSegmentOfPoints, unlike the
    // poly line checked next, although the sheet fills both through the same point helper.
    EXPECT_EQ(KxOglNode::GetParentType(KxPlPolyTriangle::GetClassType()), KxPlSegment::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(KxPlPolyLineSegment::GetClassType()),
              KxPlSegmentOfPoints::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(KxPlCoreShapePathFigure::GetClassType()),
              KxPlCoreShapeRepresentation::GetClassType());
}

TEST_F(KxPlStylesTest, TheCoreShapeComponentTwiceAndOnceKeepsEveryType) {
    // The fixture already holds an initialisation, so each pair raises the count and lowers it
    // again. A Term that unregistered without looking at the count would take the types away from
    // the objects still in use.
    KxPlCoreShape::Init();
    KxPlCoreShape::Term();
    KxPlCoreShapeRepresentation::Init();
    KxPlCoreShapeRepresentation::Term();
    for (int32_t type : TypeIds())
        EXPECT_TRUE(KxOglNode::IsRegisteredType(type)) << KxOglNode::GetTypeName(type);
}

TEST(KxPlComponents, TheLastTermLeavesNoType) {
    // Lives outside the block so that the ids can be checked after the engine has gone.
    std::vector<int32_t> ids;
    {
        graphics_test::EngineScope engine;
        // The ids have to be collected while the types are registered; afterwards they are just
        // numbers that no type may answer to.
        ids = TypeIds();
    }
    for (int32_t type : ids) {
        EXPECT_FALSE(KxOglNode::IsRegisteredType(type));
    }
}

}  // namespace

}  // namespace plot_styles_test

namespace plot_styles_test {
namespace {

TEST_F(KxPlStylesTest, ASheetOfFiguresReadsBackEqual) {
    auto* resource = Hold(new KxPlResource);
    // The resource takes the eight shapes, which arrive with no reference on them. Their shared
    // viewport, canvas, path style and brushes are reached from several shapes, so the round trip
    // covers repeated use of one object too.
    for (KxPlCoreShape* shape : plot_test::SheetShapes()) resource->AddShape(shape);
    int32_t error = -1;
    auto* back = static_cast<KxPlResource*>(RoundTrip(resource, &error));
    EXPECT_EQ(error, 0);
    ASSERT_NE(back, nullptr);
    // Stops the test on a different length, since the loop uses the same index on both lists.
    ASSERT_EQ(back->GetShapes().GetLength(), resource->GetShapes().GetLength());
    for (int32_t i = 0; i < resource->GetShapes().GetLength(); ++i) {
        SCOPED_TRACE(i);
        // Follows the chain from shape to geometry reference to the representation inside it. The
        // one called mine is the copy read back, theirs the original.
        KxOglGeometry* mine = back->GetShapes().GetAt(i)->GetGeometry()->GetGeometry(0);
        KxOglGeometry* theirs = resource->GetShapes().GetAt(i)->GetGeometry()->GetGeometry(0);
        EXPECT_TRUE(KxOglNode::IsEqual(mine, theirs));
        // The appearance is compared on its own, so a lost style or brush fails here whatever the
        // equality of the representation covers.
        EXPECT_TRUE(KxPlNodesEqual(static_cast<KxPlCoreShapeRepresentation*>(mine)->GetAppearance(),
                                   static_cast<KxPlCoreShapeRepresentation*>(theirs)->GetAppearance()));
    }
}

}  // namespace
}  // namespace plot_styles_test

namespace plot_styles_test {
namespace {

TEST_F(KxPlStylesTest, ARepresentationReadsEveryListedFigureBeyondItsFirstReservation) {
    auto* many = Hold(new KxPlCoreShapePathFigure);
    // Odd places get an empty figure and even places null, 2500 of each, so a reader that drops
    // null entries ends at the wrong count. The number is high so that the list has to grow while
    // it is read.
    for (int32_t i = 0; i < 5000; ++i) many->AddFigure(i % 2 ? new KxPlPathFigure : nullptr);
    int32_t error = -1;
    auto* back = static_cast<KxPlCoreShapePathFigure*>(RoundTrip(many, &error));
    EXPECT_EQ(error, 0);
    ASSERT_NE(back, nullptr);
    // Null entries count as figures, hence 5000 and not 2500.
    EXPECT_EQ(back->GetFigureCount(), 5000);
    EXPECT_TRUE(KxOglNode::IsEqual(back, many));
    KxLBox2f box;
    back->GetBounds2D(&box);
    // A minimum above the maximum marks a box that nothing was added to. The call also shows that
    // the bounds pass over null entries without touching them.
    EXPECT_GT(box.min.x, box.max.x) << "empty figures and null entries bound nothing";
}

}  // namespace
}  // namespace plot_styles_test
