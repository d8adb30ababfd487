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

    static std::string Written(KxOpRedlineList& list) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> writer(KxUXMLStream::CreateWriter(target, 441, 0, 0));
        EXPECT_TRUE(writer->BeginDocument(u"exchange", 1));
        list.Serialise(*writer);
        EXPECT_TRUE(writer->EndDocument(u"exchange"));
        return text.GetData() ? text.GetData() : "";
    }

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

    const KxTestRuntimeScope m_runtime;
};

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
    other.point3d = {1, 2, 3};
    EXPECT_TRUE(tag.IsEqual(other)) << "the point counts only when both have one";
    other.hasPoint3d = 1;
    EXPECT_FALSE(tag.IsEqual(other));
    KxOpRedlineLine nan;
    nan.start.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan.IsEqual(nan));
}

TEST_F(KxOpRedlineTest, ClonesCarryEveryStoredFieldButTheLabelBox) {
    KxOpRedlineText text;
    text.text.Assign(u"two\nlines");
    text.scale = 0.25;
    text.labelBox = {{0, 0}, {1, 1}};
    std::unique_ptr<KxOpRedline> clone(text.Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->IsEqual(text));
    const auto* copy = static_cast<const KxOpRedlineText*>(clone.get());
    EXPECT_EQ(copy->scale, 0.25);
    EXPECT_GT(copy->labelBox.min.x, copy->labelBox.max.x);
}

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
        SCOPED_TRACE(c.type * 1000 + c.version);
        std::unique_ptr<KxOpRedline> shape(KxOpRedline::Create(c.type));
        shape->pattern = 0x0F0F;
        shape->world3d = true;
        KxUStreamBuffer buffer;
        {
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

TEST_F(KxOpRedlineTest, CreatorsReplaceTheDefaultShape) {
    EXPECT_EQ(KxOpRedline::Create(9), nullptr);
    EXPECT_EQ(KxOpRedline::Create(-1), nullptr);
    KxOpRedline::RegisterCreator(KxOpRedline::eLine, Counted);
    std::unique_ptr<KxOpRedline> made(KxOpRedline::Create(KxOpRedline::eLine));
    EXPECT_EQ(made->thickness, 42);
    KxOpRedline::UnregisterCreator(KxOpRedline::eLine);
    made.reset(KxOpRedline::Create(KxOpRedline::eLine));
    EXPECT_EQ(made->thickness, 1);
    EXPECT_EQ(std::u16string(KxOpRedline::GetTagNameOf(KxOpRedline::eBox)), u"rlbox");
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
    list.MergeUnique(other);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_EQ(list.GetCount(), 4) << "equal only to one merged in with it, the second ellipse stays";
    EXPECT_EQ(list.FindTagByComment(8), tag);
    EXPECT_EQ(list.FindTagByComment(9), nullptr);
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
    text.insert(at, "<rlunknown thickness=\"3\"/>");
    KxOpRedlineList read;
    Read(text, &read);
    EXPECT_EQ(read.world3d, 1);
    ASSERT_EQ(read.GetCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(read.GetAt(i)->IsEqual(*list.GetAt(i))) << i;
}

}  // namespace redline_test
