/*
 * Checks redline shapes and lists from two sides: what they store (equality, cloning, the binary
 * and XML forms, merging) and, in the second namespace, how they answer hit tests and give labels.
 * The storage tests share a fixture that starts the components, push shapes through a stream
 * buffer or a string and compare what comes back. Writer and reader are set to the same schema
 * version, since that decides which fields and kinds survive. The hit tests run tables of points
 * and rectangles through one helper and use no fixture.
 */
#include "tools/redline.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "runtime/data.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/xml_stream.h"
#include "testing/runtime_scope.h"

namespace redline_test {

namespace {

class KxOpRedlineTest : public ::testing::Test {
protected:
    // The destructor ends these three in the opposite order, so each may rely on the ones started
    // before it for its whole life.
    KxOpRedlineTest() {
        KxUData::Init();
        KxUXMLStream::InitDOM();
        KxOpRedline::Init();
    }
    ~KxOpRedlineTest() override {
        KxOpRedline::Term();
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // Serialise works in both directions: the call that writes here reads in Read, and the stream
    // passed in decides which.
    static std::string Written(KxOpRedlineList& list) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, 441, 0, 0));
        EXPECT_TRUE(writer->BeginDocument(u"exchange", 1));
        list.Serialise(*writer);
        EXPECT_TRUE(writer->EndDocument(u"exchange"));
        // A std::string must not be built from a null pointer, so null text becomes an empty
        // string.
        return text.GetData() ? text.GetData() : "";
    }

    // The list is an out parameter because ASSERT macros need a function that returns void. A
    // failed ASSERT leaves just this function, so callers still check the list before indexing it.
    // The source points into the caller's text, which has to outlive the reader.
    static void Read(const std::string& text, KxOpRedlineList* list) {
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->BeginDocument(u"exchange", 1));
        list->Serialise(*reader);
        EXPECT_EQ(reader->GetErrorCode(), 0);
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the runtime is up around the Init and Term calls.
    const KxTestRuntimeScope m_runtime;
};

// A creator for RegisterCreator. The thickness of 42 marks its lines, as a default line has
// thickness 1. The caller owns the result.
KxOpRedline* Counted() {
    auto* line = new KxOpRedlineLine;
    line->thickness = 42;
    return line;
}

}  // namespace

TEST_F(KxOpRedlineTest, EqualityComparesWhatTheKindStores) {
    KxOpRedlineText a;
    a.text.Assign(u"note");
    KxOpRedlineText b;
    b.text.Assign(u"note");
    // Text and position still match, so these two differences must not make the shapes unequal.
    b.scale = 3.0;
    b.world3d = true;
    EXPECT_TRUE(a.IsEqual(b)) << "scale and world3d are not compared";
    b.position = {0, 1};
    EXPECT_FALSE(a.IsEqual(b));
    KxOpRedlineLine line;
    KxOpRedlineArrow arrow;
    EXPECT_FALSE(line.IsEqual(arrow)) << "kinds differ";
    KxOpRedlineTag tag;
    KxOpRedlineTag other;
    // Neither tag has hasPoint3d set yet, so the differing coordinates are ignored; setting the
    // flag on one side alone is then enough to make them unequal.
    other.point3d = {1, 2, 3};
    EXPECT_TRUE(tag.IsEqual(other)) << "the point counts only when both have one";
    other.hasPoint3d = 1;
    EXPECT_FALSE(tag.IsEqual(other));
    KxOpRedlineLine nan;
    // NaN is unequal to itself, so a shape holding one does not even equal itself: IsEqual must
    // take no shortcut for comparing an object with itself.
    nan.start.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan.IsEqual(nan));
}

TEST_F(KxOpRedlineTest, ClonesCarryEveryStoredFieldButTheLabelBox) {
    KxOpRedlineText text;
    text.text.Assign(u"two\nlines");
    text.scale = 0.25;
    // A valid box, so that the last check can tell a reset from a copy: the clone's box has min.x
    // above max.x, which means empty. The label box is set through SetLabelBounds and is no part
    // of the stored shape.
    text.labelBox = {{0, 0}, {1, 1}};
    std::unique_ptr<KxOpRedline> clone(text.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsEqual(text));
    const auto* copy = static_cast<const KxOpRedlineText*>(clone.get());
    EXPECT_EQ(copy->scale, 0.25);
    EXPECT_GT(copy->labelBox.min.x, copy->labelBox.max.x);
}

// For lines the pattern is kept from version 409 and world3d from 449, so each limit is tried on
// both sides. A cloud at 448 keeps the pattern but loses world3d, while boxes and paths keep both
// even at 300.
TEST_F(KxOpRedlineTest, RecordsFollowTheVersionButBoxesAndPathsAreWhole) {
    struct Case {
        int32_t type;
        int32_t version;
        bool patternKept;
        bool worldKept;
    };
    const Case cases[] = {
        {KxOpRedline::eLine, 408, false, false}, {KxOpRedline::eLine, 409, true, false},
        {KxOpRedline::eLine, 449, true, true},   {KxOpRedline::eBox, 300, true, true},
        {KxOpRedline::ePath, 300, true, true},   {KxOpRedline::eCloud, 448, true, false},
    };
    for (const Case& c : cases) {
        // Joins kind and version in one number for the failure message: a kind of 2 at version 408
        // would show as 2408.
        SCOPED_TRACE(c.type * 1000 + c.version);
        std::unique_ptr<KxOpRedline> shape(KxOpRedline::Create(c.type));
        // Both values differ from what a new shape holds, so a field the version leaves out shows
        // up as a mismatch after reading.
        shape->pattern = 0x0F0F;
        shape->world3d = true;
        KxUStreamBuffer buffer;
        {
            // The inner scope destroys the writer before a reader is opened on the same buffer.
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = c.version;
            shape->WriteBinary(writer);
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = c.version;
        std::unique_ptr<KxOpRedline> read(KxOpRedline::Create(c.type));
        read->ReadBinary(reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        EXPECT_EQ(read->pattern == 0x0F0F, c.patternKept);
        EXPECT_EQ(read->world3d, c.worldKept);
    }
}

// A list written at the version and read back at it, with the error the reading left.
int32_t RoundTrip(const KxOpRedlineList& list, int32_t version, KxOpRedlineList* out, std::string* bytes) {
    // Since this returns a value it has to use EXPECT; ASSERT compiles in void functions alone.
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        EXPECT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = version;
        list.WriteBinary(writer);
        // The list must hand the stream back at the version it was given, whatever form it chose
        // for its shapes, or data following the list would be handled at another version. The
        // reading side is held to the same rule.
        EXPECT_EQ(writer.schemaVersion, version);
        EXPECT_TRUE(writer.End());
    }
    if (bytes) bytes->assign(reinterpret_cast<const char*>(buffer.GetData()), size_t(buffer.GetLength()));
    KxUReadStream reader(&buffer);
    EXPECT_TRUE(reader.Begin(false, false));
    reader.schemaVersion = version;
    out->ReadBinary(reader);
    EXPECT_EQ(reader.schemaVersion, version);
    // The error is copied while the reader is still open, before End closes it.
    const int32_t error = reader.error;
    reader.End(true);
    return error;
}

TEST_F(KxOpRedlineTest, Version448ListsKeepNewerKindsWorldFlagsAndScales) {
    KxOpRedlineList plain;
    plain.Append(new KxOpRedlineLine);
    // A scale of 1 and no world flag: nothing here goes beyond what the older form can express, so
    // the bytes at 448 must be identical to those at 441.
    plain.Append(new KxOpRedlineText(u"note", {1, 2}, 1.0, false));
    std::string old448;
    KxOpRedlineList read;
    ASSERT_EQ(RoundTrip(plain, 448, &read, &old448), 0);
    ASSERT_EQ(read.GetCount(), 2);
    std::string plain441;
    KxOpRedlineList read441;
    ASSERT_EQ(RoundTrip(plain, 441, &read441, &plain441), 0);
    EXPECT_EQ(old448, plain441) << "a list 448 can say is written in the 448 form";
    EXPECT_EQ(static_cast<KxOpRedlineText*>(read.GetAt(1))->scale, 1.0);

    KxOpRedlineList drawn;
    // The list's own flag is separate from the flags of its shapes. Together with the path, box,
    // SVG, world line and scaled text below, it gives the list content that the older form drops.
    drawn.world3d = 1;
    const KxLVec2f stroke[2] = {{0, 0}, {1, 2}};
    drawn.Append(new KxOpRedlinePath(stroke, 2, true));
    auto* box = new KxOpRedlineBox;
    box->end = {3, 4};
    drawn.Append(box);
    auto* svg = new KxOpRedlineSvg;
    svg->document.Assign("<svg/>");
    svg->length = 6;
    svg->factor = 2.5;
    drawn.Append(svg);
    auto* line = new KxOpRedlineLine;
    line->world3d = true;
    line->end = {5, 6};
    drawn.Append(line);
    drawn.Append(new KxOpRedlineText(u"scaled", {7, 8}, 0.125, false));
    ASSERT_EQ(RoundTrip(drawn, 448, &read, nullptr), 0);
    EXPECT_EQ(read.world3d, 1);
    // The same list object is read into again and again, so ReadBinary has to replace its
    // contents: it held two shapes before this and must hold five now.
    ASSERT_EQ(read.GetCount(), drawn.GetCount());
    for (int32_t i = 0; i < read.GetCount(); ++i) {
        EXPECT_TRUE(read.GetAt(i)->IsEqual(*drawn.GetAt(i))) << i;
        // Checked apart from IsEqual, which ignores world3d and a text's scale.
        EXPECT_EQ(read.GetAt(i)->world3d, drawn.GetAt(i)->world3d) << i;
    }
    EXPECT_EQ(static_cast<KxOpRedlineText*>(read.GetAt(4))->scale, 0.125);
    EXPECT_EQ(static_cast<KxOpRedlineSvg*>(read.GetAt(2))->factor, 2.5);

    // Older versions still leave out what they do not know, and never write the marker.
    ASSERT_EQ(RoundTrip(drawn, 441, &read, nullptr), 0);
    // Path, box and SVG are dropped at 441, leaving the line at index 0 and the text at index 1.
    // The line was written with world3d set and comes back without it.
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_FALSE(read.GetAt(0)->world3d);
}

// A count of -1 is a marker at version 448 alone. At 441 and 449 it is an ordinary bad count and
// gives error 16, as -2 does at 448.
TEST_F(KxOpRedlineTest, NegativeCountsOtherThanTheMarkerAreErrors) {
    struct Case {
        int32_t version;
        int32_t count;
        int32_t error;
    };
    for (const Case& c : {Case{448, -2, 16}, Case{441, -1, 16}, Case{449, -1, 16}, Case{448, -1, 0}}) {
        // Version and count in one number: 448 with -2 shows as 4478, 441 with -1 as 4409.
        SCOPED_TRACE(c.version * 10 + c.count);
        KxUStreamBuffer buffer;
        {
            KxUWriteStream writer(&buffer);
            ASSERT_TRUE(writer.Begin(false, false));
            writer.schemaVersion = c.version;
            // Lists above 448 have a bool word before the count. Without it the reader would take
            // the count for that word and the case would test something else.
            if (c.version > 448) writer.WriteBoolWord(0u);
            writer.WriteInt32Value(c.count);
            // The marker is followed by a bool word and the real count. That count is 0 here, so
            // this case ends without error and with an empty list.
            if (c.count == -1 && c.version == 448) {
                writer.WriteBoolWord(1u);
                writer.WriteInt32Value(0);
            }
            ASSERT_TRUE(writer.End());
        }
        KxUReadStream reader(&buffer);
        ASSERT_TRUE(reader.Begin(false, false));
        reader.schemaVersion = c.version;
        KxOpRedlineList list;
        list.ReadBinary(reader);
        EXPECT_EQ(reader.error, c.error);
        // The version has to be restored on the failing paths too, not just after a good read.
        EXPECT_EQ(reader.schemaVersion, c.version);
        EXPECT_EQ(list.GetCount(), 0);
        reader.End(true);
    }
}

TEST_F(KxOpRedlineTest, CreatorsReplaceTheDefaultShape) {
    EXPECT_EQ(KxOpRedline::Create(9), nullptr);
    EXPECT_EQ(KxOpRedline::Create(-1), nullptr);
    // Registration applies to the kind and not to one object, so it has to be undone here, or
    // later tests in the process would get lines of thickness 42.
    KxOpRedline::RegisterCreator(KxOpRedline::eLine, Counted);
    std::unique_ptr<KxOpRedline> made(KxOpRedline::Create(KxOpRedline::eLine));
    EXPECT_EQ(made->thickness, 42);
    KxOpRedline::UnregisterCreator(KxOpRedline::eLine);
    made.reset(KxOpRedline::Create(KxOpRedline::eLine));
    EXPECT_EQ(made->thickness, 1);
    EXPECT_EQ(std::u16string(KxOpRedline::GetTagNameOf(KxOpRedline::eBox)), u"rlbox");
    // An unknown kind gives an empty name and not null, from which a u16string could not be built.
    EXPECT_EQ(std::u16string(KxOpRedline::GetTagNameOf(12)), u"");
}

TEST_F(KxOpRedlineTest, ListsMergeUniquelyAndFindTags) {
    KxOpRedlineList list;
    auto* tag = new KxOpRedlineTag;
    tag->commentId = 8;
    list.Append(new KxOpRedlineLine);
    list.Append(tag);
    KxOpRedlineList other;
    other.Append(new KxOpRedlineLine);
    other.Append(new KxOpRedlineEllipse);
    other.Append(new KxOpRedlineEllipse);
    // Shapes are compared with what the list held before the merge. The line is already there and
    // is dropped, while both ellipses are new and are added although they equal each other: 2 + 2
    // = 4. The other list ends up empty.
    list.MergeUnique(other);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(list.GetCount(), 4) << "equal only to one merged in with it, the second ellipse stays";
    EXPECT_EQ(list.FindTagByComment(8), tag);
    EXPECT_EQ(list.FindTagByComment(9), nullptr);
    // Contains compares by value: this temporary ellipse is not itself in the list.
    EXPECT_TRUE(list.Contains(KxOpRedlineEllipse()));
}

TEST_F(KxOpRedlineTest, TheXmlFormSkipsUnknownShapesAndKeepsSvgText) {
    KxOpRedlineList empty;
    EXPECT_EQ(Written(empty).find("redlines"), std::string::npos);

    KxOpRedlineList list;
    list.world3d = 1;
    auto* svg = new KxOpRedlineSvg;
    svg->document.Assign("<svg>\xF0\x9D\x84\x9E</svg>");  // U+1D11E, a surrogate pair in UTF-16
    svg->length = 12;
    list.Append(svg);
    auto* box = new KxOpRedlineBox;
    // The box runs from its upper right corner to its lower left one, and the shape read back must
    // still equal it.
    box->start = {3, 4};
    box->end = {1, 2};
    list.Append(box);
    auto* cloud = new KxOpRedlineCloud;
    cloud->points = {{0, 0}, {0.5, 0.5}};
    list.Append(cloud);
    std::string text = Written(list);
    EXPECT_NE(text.find("bottom_left"), std::string::npos);
    const size_t at = text.find("<rlbox");
    ASSERT_NE(at, std::string::npos);
    // Puts an element of no known kind between the SVG and the box. The reader has to step over it
    // and carry on, so three shapes are still expected and the box and cloud keep their indices.
    text.insert(at, "<rlunknown thickness=\"3\"/>");
    KxOpRedlineList read;
    Read(text, &read);
    EXPECT_EQ(read.world3d, 1);
    ASSERT_EQ(read.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(read.GetAt(i)->IsEqual(*list.GetAt(i))) << i;
}

}  // namespace redline_test

namespace redline_hit_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One question to HitTest: a is the point, or the rectangle's first corner when rectangle is true.
// The opposite corner b counts just in that case; otherwise HitTest gets null for it.
struct HitCase {
    const char* name;
    KxLVec2f a;
    bool rectangle;
    KxLVec2f b;
    bool hit;
};

// The cast holds just for kinds built on KxOpRedlineLine, so pass no others. It returns the same
// object, whose ownership stays with the caller.
KxOpRedline* LineFrom(KxOpRedline* shape) {
    auto* line = static_cast<KxOpRedlineLine*>(shape);
    line->start = {1, 1};
    line->end = {3, 2};
    return line;
}

// The box is 10 wide and 4 high, small enough for the padding around it to be told from the box
// itself.
KxOpRedlineTag* TagWithBox() {
    auto* tag = new KxOpRedlineTag;
    tag->SetLabelBounds(10, 10, 20, 14);
    return tag;
}

void ExpectHits(const KxOpRedline& shape, const std::vector<HitCase>& cases) {
    for (const HitCase& c : cases)
        EXPECT_EQ(shape.HitTest(0.5, c.a, c.rectangle ? &c.b : nullptr), c.hit) << c.name;
}

// Corners may come in any order and the boundary counts as inside, but both points have to be
// within: x up to 2.9 misses the end at 3. A lone point does not hit, even on the start, and NaN
// fails the comparisons.
TEST(KxOpRedlineHitTest, TwoPointShapesNeedARectangleHoldingBothPoints) {
    const std::vector<HitCase> cases = {
        {"point on the start", {1, 1}, false, {}, false}, {"rectangle around", {0, 0}, true, {4, 4}, true},
        {"corners swapped", {4, 4}, true, {0, 0}, true},  {"other diagonal", {0, 4}, true, {4, 0}, true},
        {"boundary", {1, 1}, true, {3, 2}, true},         {"end outside", {0, 0}, true, {2.9, 4}, false},
        {"NaN corner", {kNaN, 0}, true, {4, 4}, false},
    };
    for (int32_t type : {KxOpRedline::eLine, KxOpRedline::eArrow, KxOpRedline::eEllipse, KxOpRedline::eBox}) {
        std::unique_ptr<KxOpRedline> shape(LineFrom(KxOpRedline::Create(type)));
        SCOPED_TRACE(type);
        ExpectHits(*shape, cases);
    }
}

// A cloud stores each vertex followed by a point for the edge after it, so three vertices give six
// points. Just those at even indices are tested, which lets a rectangle around the vertices hit
// although a bulge sticks out.
TEST(KxOpRedlineHitTest, CloudsAndPathsLookAtTheirEvenPoints) {
    const KxLVec2f triangle[3] = {{0, 0}, {2, 3}, {4, 0}};
    const KxOpRedlineCloud cloud(triangle, 3, false);
    ASSERT_EQ(cloud.points.size(), 6u);
    ExpectHits(cloud, {
                          {"point on a vertex", {0, 0}, false, {}, false},
                          {"around the vertices only", {0, 0}, true, {4, 3}, true},
                          {"a vertex left out", {0, 0}, true, {3.9, 3}, false},
                          {"NaN", {0, 0}, true, {4, kNaN}, false},
                      });
    EXPECT_LT(cloud.points[1].x, 0.0);  // the bulge of the first edge lies outside that rectangle

    // With no points, none lies outside the rectangle, so an empty path is hit by a rectangle
    // anywhere but not by a point.
    const KxOpRedlinePath empty;
    ExpectHits(empty, {
                          {"any rectangle", {5, 5}, true, {6, 6}, true},
                          {"a point", {5, 5}, false, {}, false},
                      });
    // A path stores its points as given, yet it too is tested at even indices: (9, 9) at index 1
    // is ignored, while (1, 1) at index 2 must be inside.
    const KxLVec2f stroke[3] = {{0, 0}, {9, 9}, {1, 1}};
    const KxOpRedlinePath path(stroke, 3, false);
    ExpectHits(path, {
                         {"odd point outside", {0, 0}, true, {1, 1}, true},
                         {"even point outside", {0, 0}, true, {0.5, 0.5}, false},
                     });
}

TEST(KxOpRedlineHitTest, TagsAndTextsHitByTheirLabelBoxes) {
    std::unique_ptr<KxOpRedlineTag> tag(TagWithBox());
    // The padded box is what counts. Its left edge lies between 2.5 and 3.5, so 6.5 to 7.5 left of
    // the label's 10, and its top between 15.5 and 16. A rectangle has to hold the padding as well
    // as the label.
    ExpectHits(*tag, {
                         {"left padding", {3.5, 12}, false, {}, true},
                         {"upper right padding", {26.5, 15.5}, false, {}, true},
                         {"beyond the left padding", {2.5, 12}, false, {}, false},
                         {"above the padding", {15, 16}, false, {}, false},
                         {"rectangle around the padded box", {2, 8}, true, {28, 16}, true},
                         {"rectangle around the box only", {9, 9}, true, {21, 15}, false},
                         {"NaN", {kNaN, 12}, false, {}, false},
                     });
    // A tag without label bounds must hit nothing, even near the origin, where padding an unset
    // box could make it appear.
    const KxOpRedlineTag unset;
    EXPECT_FALSE(unset.HitTest(0, {0.5, 0.5}, nullptr));
    EXPECT_FALSE(unset.HitTest(0, {0, 0}, nullptr));

    KxOpRedlineText text;
    text.SetLabelBounds(10, 10, 20, 14);
    // A text has no padding: its corner (20, 14) is still a hit, but (9, 12), which would hit the
    // tag above, is not.
    ExpectHits(text, {
                         {"inside", {15, 12}, false, {}, true},
                         {"corner", {20, 14}, false, {}, true},
                         {"in the tag's padding", {9, 12}, false, {}, false},
                         {"rectangle around", {20, 14}, true, {10, 10}, true},
                     });

    KxOpRedlineSvg svg;
    ExpectHits(svg, {
                        {"point", {0, 0}, false, {}, false},
                        {"everything", {-1e300, -1e300}, true, {1e300, 1e300}, false},
                    });
}

TEST(KxOpRedlineHitTest, LabelsAndConstructors) {
    // There is no fixture here, so the test opens the runtime itself, ahead of the strings and
    // shapes that have to be gone before it ends.
    KxTestRuntimeScope runtime;
    KxOpRedlineTag tag;
    // The largest id shows that the label is printed unsigned; as a signed number it would read
    // -1.
    tag.id = std::numeric_limits<uint64_t>::max();
    tag.labelPosition = {4, 5};
    KxUString label;
    KxLVec2f at{0, 0};
    ASSERT_TRUE(tag.GetLabel(&label, &at));
    EXPECT_TRUE(KxUWcsEqual(label.GetData(), u"18446744073709551615"));
    EXPECT_EQ(at.x, 4.0);
    EXPECT_EQ(at.y, 5.0);

    const KxOpRedlineText text(u"two\nlines", {7, 8}, 0.25, true);
    ASSERT_TRUE(text.GetLabel(&label, &at));
    EXPECT_TRUE(KxUWcsEqual(label.GetData(), u"two\nlines"));
    EXPECT_EQ(at.x, 7.0);
    EXPECT_EQ(at.y, 8.0);
    EXPECT_EQ(text.scale, 0.25);
    EXPECT_TRUE(text.world3d);

    KxOpRedlineLine line;
    // A line has no label, so bounds given to it have no effect: (0.5, 0.5) lies within them and
    // is still no hit.
    line.SetLabelBounds(0, 0, 1, 1);
    EXPECT_FALSE(line.GetLabel(&label, &at));
    EXPECT_FALSE(line.HitTest(0, {0.5, 0.5}, nullptr));

    const KxLVec2f square[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    const KxOpRedlineCloud cloud(square, 4, true);
    ASSERT_EQ(cloud.points.size(), 8u);
    // The first edge runs from (0, 0) to (2, 0). Its extra point is 4/3 to the left of the middle
    // (1, 0), two thirds of the edge's length. The fourth vertex (0, 2) is at index 2 * 3 = 6.
    EXPECT_EQ(cloud.points[1].x, 1.0);
    EXPECT_EQ(cloud.points[1].y, 1.3333333333333333);
    EXPECT_EQ(cloud.points[6].x, 0.0);
    EXPECT_EQ(cloud.points[6].y, 2.0);
    EXPECT_TRUE(cloud.world3d);

    KxLVec2f source[2] = {{1, 2}, {3, 4}};
    const KxOpRedlinePath path(source, 2, false);
    // Changing the source afterwards shows that the path copied the points and does not refer to
    // the caller's array.
    source[0] = {9, 9};
    ASSERT_EQ(path.points.size(), 2u);
    EXPECT_EQ(path.points[0].x, 1.0);
    EXPECT_EQ(path.points[1].y, 4.0);

    KxOpRedlineSvg svg;
    svg.document.Assign("<svg/>");
    svg.length = 6;
    EXPECT_TRUE(svg.HasDocument("<svg/>", 6));
    // The text is the same here, but the length has to match as well.
    EXPECT_FALSE(svg.HasDocument("<svg/>", 5));
    EXPECT_FALSE(svg.HasDocument("<svg>", 6));
    // With -1 on both sides the whole null-terminated texts are compared, so the extra x makes a
    // difference.
    svg.length = -1;
    EXPECT_TRUE(svg.HasDocument("<svg/>", -1));
    EXPECT_FALSE(svg.HasDocument("<svg/>x", -1));
    // With a length of 3 just "<sv" is compared, and whatever follows it is ignored.
    svg.length = 3;
    EXPECT_TRUE(svg.HasDocument("<svXXXX", 3));
}

}  // namespace redline_hit_test
