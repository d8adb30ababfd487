/*
 * Exercises geometry that can be drawn by a provider chosen by source name and key, with the
 * twelve edges of its box as the fallback. The checks follow it through line emission, equality,
 * stream round trips on both sides of a version boundary, provider lookup on read, and drawing
 * through OpenGL and through a recording device. An engine scope surrounds each test, and a
 * geometry takes a count with AddRef that KxOglNode::Release gives back. The provider tests steer
 * a recording provider by its answer flags: false leaves the box lines in place, true suppresses
 * them.
 */
#include "graphics/geometry/external_geometry.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/paging_testing.h"
#include "graphics/geometry/sinks.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "storage/object_stream.h"
#include "storage/schema_record_table.h"
#include "storage/stream_buffer.h"
#include "testing/gl_context.h"

namespace external_geometry_test {

namespace {

using graphics_test::MakeBoxGeometry;
using graphics_test::RecordingFactory;
using graphics_test::RecordingProvider;

// Collects the lines of one emission with their vertices.
class LineRecorder : public KxOglSimplePrimitives {
public:
    // Keeps the kind alone, so an empty list afterwards proves that no emission was begun, not
    // merely that no line arrived.
    void BeginPrimitives(uint32_t kind, KxOglVertexData*, uint32_t, uint32_t) override {
        kinds.push_back(kind);
    }
    void EndPrimitives() override { ++ends; }
    // Copies both vertices, so that the checks can run after the emission has returned.
    void Line(const KxOglVertex& a, const KxOglVertex& b) override { lines.push_back({a, b}); }

    std::vector<uint32_t> kinds;
    int32_t ends = 0;
    std::vector<std::array<KxOglVertex, 2>> lines;
};

// Reduces a vertex to a std::array, which EXPECT_EQ compares by value; a plain array member would
// compare as a pointer.
std::array<float, 3> Position(const KxOglVertex& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

// Googletest builds a new fixture for each test, so the engine scope opens before the body and
// closes after it. Bodies therefore release their nodes while the scope still exists.
class ExternalGeometry : public ::testing::Test {
protected:
    graphics_test::EngineScope m_engine;
};

TEST_F(ExternalGeometry, WithoutAProviderEmitsTheTwelveEdgesOfItsBox) {
    const float box[6] = {1, 2, 3, 4, 5, 6};
    KxOglExternalGeometry* geometry = MakeBoxGeometry(box);
    geometry->AddRef();
    LineRecorder sink;
    geometry->EmitPrimitives(&sink);
    // One begin of kind 2 and one end: the twelve lines come as a single batch.
    EXPECT_EQ(sink.kinds, std::vector<uint32_t>{2});
    EXPECT_EQ(sink.ends, 1);
    using P = std::array<float, 3>;
    // The order is part of the check: four edges round the face at x = 1, the same four at x = 4,
    // then the four that join the faces along x. The first three numbers of the box are the
    // minimum corner and the last three the maximum; since all six differ, a swapped axis or
    // corner would show.
    const std::vector<std::array<P, 2>> expected = {
        {P{1, 2, 3}, P{1, 2, 6}}, {P{1, 2, 6}, P{1, 5, 6}}, {P{1, 5, 6}, P{1, 5, 3}},
        {P{1, 5, 3}, P{1, 2, 3}}, {P{4, 2, 3}, P{4, 2, 6}}, {P{4, 2, 6}, P{4, 5, 6}},
        {P{4, 5, 6}, P{4, 5, 3}}, {P{4, 5, 3}, P{4, 2, 3}}, {P{1, 2, 3}, P{4, 2, 3}},
        {P{1, 2, 6}, P{4, 2, 6}}, {P{1, 5, 6}, P{4, 5, 6}}, {P{1, 5, 3}, P{4, 5, 3}},
    };
    // Ends the test on a wrong count, because the loop below indexes the recorded lines by the
    // expected size.
    ASSERT_EQ(sink.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Position(sink.lines[i][0]), expected[i][0]);
        EXPECT_EQ(Position(sink.lines[i][1]), expected[i][1]);
        for (const KxOglVertex& v : sink.lines[i]) {
            EXPECT_EQ(v.texCoord[0], 0.0f);
            EXPECT_EQ(v.texCoord[1], 0.0f);
            EXPECT_EQ((std::array<float, 3>{v.normal[0], v.normal[1], v.normal[2]}), (P{0, 0, 1}));
            EXPECT_EQ((std::array<float, 4>{v.colour[0], v.colour[1], v.colour[2], v.colour[3]}),
                      (std::array<float, 4>{1, 1, 1, 1}));
        }
    }
    float bounds[6];
    geometry->GetBoundingBox(bounds);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(bounds[i], box[i]);
    EXPECT_EQ(geometry->GetPrimitiveCount(), 12u);
    EXPECT_EQ(geometry->GetPrimitiveBits(), 2u);
    // Null means there is nothing to replace this geometry with; KxOglGeomRef::PageIn swaps in the
    // result only when it is not null.
    EXPECT_EQ(geometry->Upgrade(nullptr), nullptr);
    KxOglNode::Release(geometry);
}

// A minimum above the maximum, as in {1, 1, 1, 0, 0, 0}, makes the box empty, and emission is not
// even begun. Equal corners are still a box: at {2, 2, 2, 2, 2, 2} each edge starts and ends at
// (2, 2, 2).
TEST_F(ExternalGeometry, AnEmptyBoxEmitsNothingAndAPointBoxTwelveZeroLengthLines) {
    const float empty[6] = {1, 1, 1, 0, 0, 0};
    const float point[6] = {2, 2, 2, 2, 2, 2};
    KxOglExternalGeometry* none = MakeBoxGeometry(empty);
    KxOglExternalGeometry* dot = MakeBoxGeometry(point);
    none->AddRef();
    dot->AddRef();
    LineRecorder nothing;
    none->EmitPrimitives(&nothing);
    EXPECT_TRUE(nothing.kinds.empty());
    EXPECT_TRUE(nothing.lines.empty());
    LineRecorder lines;
    dot->EmitPrimitives(&lines);
    ASSERT_EQ(lines.lines.size(), 12u);
    for (const auto& line : lines.lines) EXPECT_EQ(Position(line[0]), Position(line[1]));
    KxOglNode::Release(none);
    KxOglNode::Release(dot);
}

// Label, key and source name are each changed while the other two match, so every expected
// inequality has a single cause.
TEST_F(ExternalGeometry, EqualityIsOfSourceKeyAndLabel) {
    const float box[6] = {0, 0, 0, 1, 1, 1};
    KxOglExternalGeometry* a = MakeBoxGeometry(box);
    KxOglExternalGeometry* b = MakeBoxGeometry(box);
    a->AddRef();
    b->AddRef();
    a->SetLabel(u"pump");
    b->SetLabel(u"pump");
    b->box[3] = 7;  // the stored bounds are not compared
    EXPECT_TRUE(a->IsEqualTo(b));
    b->SetLabel(u"valve");
    EXPECT_FALSE(a->IsEqualTo(b));
    b->SetLabel(u"pump");
    b->SetKey("other");
    EXPECT_FALSE(a->IsEqualTo(b));
    // Puts the matching key back first; otherwise the last check would pass because of the key and
    // say nothing about the source name.
    b->SetKey("key");
    b->SetSourceName(nullptr);
    EXPECT_FALSE(a->IsEqualTo(b));
    KxOglNode::Release(a);
    KxOglNode::Release(b);
}

// Writes the geometry's own stream form at a version; table may be null.
void WriteAt(KxUStreamBuffer& sink, int32_t version, KxOglExternalGeometry* geometry,
             KxUSchemaRecordTable* table, int32_t* error) {
    KxUWriteStream writer(&sink);
    KxUString8 tag;
    graphics_test::BeginWrite(writer, version, nullptr, &tag);
    // The table has to be on the stream before Write, which fails with error 16 at version 434
    // when there is none.
    KxUSchemaRecordTable::Attach(writer, table);
    geometry->Write(&writer);
    writer.WriteInt32Value(0x5A5A);  // what follows the record must still be in place
    *error = writer.error;
    writer.End();
}

// Covers both sides of the boundary: version 433 makes the round trip without a record table,
// while 434 needs one for writing and again for reading, each side reporting 16 on its own stream.
TEST_F(ExternalGeometry, StoresTheRecordIndexOnlyAboveVersion433) {
    const float box[6] = {-1, -2, -3, 1, 2, 3};
    KxOglExternalGeometry* written = MakeBoxGeometry(box);
    written->AddRef();
    written->SetLabel(u"tag");
    // The three values differ from one another, so fields read back in the wrong order would be
    // noticed.
    written->attributeFlags = 3;
    written->primitiveCount = 40;
    written->primitiveKinds = 5;
    struct Case {
        const char* name;
        int32_t version;
        bool writeTable;
        bool readTable;
        int32_t writeError;
        int32_t readError;
    };
    const Case cases[] = {
        {"433 has no record index", 433, false, false, 0, 0},
        {"434 with a record table", 434, true, true, 0, 0},
        {"434 written without a record table", 434, false, false, 16, 0},
        {"434 read without a record table", 434, true, false, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUSchemaRecordTable table;
        KxUStreamBuffer sink;
        // Starts at a value that no case expects, so an error that was never stored cannot pass
        // for success.
        int32_t error = -1;
        WriteAt(sink, c.version, written, c.writeTable ? &table : nullptr, &error);
        EXPECT_EQ(error, c.writeError);
        // A failed write leaves no complete record, so there is nothing to read back.
        if (c.writeError) continue;
        auto* read = new KxOglExternalGeometry;
        read->AddRef();
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        reader.schemaVersion = c.version;
        KxUSchemaRecordTable::Attach(reader, c.readTable ? &table : nullptr);
        read->Read(&reader);
        const int32_t marker = reader.ReadInt32();
        EXPECT_EQ(reader.error, c.readError);
        EXPECT_EQ(read->GetRecord(), nullptr);
        // After a read error neither the marker nor the fields are checked. On success the marker
        // shows that reading consumed exactly what writing produced, for example no index at
        // version 433.
        if (!c.readError) {
            EXPECT_EQ(marker, 0x5A5A);
            EXPECT_TRUE(read->IsEqualTo(written));
            EXPECT_EQ(read->attributeFlags, 3u);
            EXPECT_EQ(read->primitiveCount, 40u);
            EXPECT_EQ(read->primitiveKinds, 5u);
            for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(read->box[i], box[i]);
        }
        reader.End(false);
        KxOglNode::Release(read);
    }
    KxOglNode::Release(written);
}

TEST_F(ExternalGeometry, ARecordIndexBeyondTheTableIsBadDataAndDrawingStaysTheBox) {
    KxUStreamBuffer sink;
    {
        // The inner scope ends the writer before the buffer is read.
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // The record is laid out by hand in the order in which Read takes it, so that it can carry
        // an index that refers to nothing.
        writer.WriteString("src");
        writer.WriteString("key");
        writer.WritePath(u"label", 0);
        writer.WriteInt32Value(3);
        writer.WriteKind12Word(7);
        const float box[6] = {0, 0, 0, 1, 1, 1};
        for (float f : box) writer.WriteFloat(f);
        // The record index, present because 449 is above 433. Nothing is added to the table below,
        // so 99 lies beyond it and the read reports 16.
        writer.WriteUInt32(99);
        writer.WriteKind11Word(1);
        writer.End();
    }
    KxUSchemaRecordTable table;
    auto* read = new KxOglExternalGeometry;
    read->AddRef();
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    reader.schemaVersion = 449;
    KxUSchemaRecordTable::Attach(reader, &table);
    read->Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(read->GetRecord(), nullptr);
    reader.End(false);
    // Whatever kinds it claims, without a provider it draws its box's lines only.
    read->primitiveKinds = 1;
    read->attributeFlags = 7;
    // An empty box would emit nothing, so the maximum corner is set here instead of relying on
    // what the failed read left.
    for (int32_t i = 0; i < 3; ++i) read->box[i + 3] = 1;
    LineRecorder lines;
    read->EmitPrimitives(&lines);
    EXPECT_EQ(lines.lines.size(), 12u);
    KxOglNode::Release(read);
}

TEST_F(ExternalGeometry, AttachesTheProviderOfItsSourceOnReadAndDetachesItAtTheEnd) {
    EXPECT_EQ(KxOglExternalGeometry::FindProvider("box", "key"), nullptr);
    RecordingProvider boxes;
    RecordingProvider others;
    // Constructing a factory is enough for FindProvider to ask it. They are asked in order of
    // construction here: the first answers null, the second gives boxes, and the third is not
    // reached.
    RecordingFactory none("nothing", nullptr);
    RecordingFactory first("box", &boxes);
    RecordingFactory second("box", &others);
    EXPECT_EQ(KxOglExternalGeometry::FindProvider("box", "key"), &boxes);
    EXPECT_EQ(none.requests.size(), 1u);
    EXPECT_TRUE(second.requests.empty());  // the first non-null answer wins

    const float box[6] = {0, 0, 0, 1, 1, 1};
    KxOglExternalGeometry* written = MakeBoxGeometry(box);
    written->AddRef();
    KxUStreamBuffer sink;
    int32_t error = -1;
    WriteAt(sink, 433, written, nullptr, &error);
    ASSERT_EQ(error, 0);

    auto* read = new KxOglExternalGeometry;
    read->AddRef();
    // A provider is attached beforehand so that the read has one to replace: others must be
    // detached and boxes attached, once each.
    read->SetProvider(&others);
    EXPECT_EQ(others.attached.size(), 1u);
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    reader.schemaVersion = 433;
    read->Read(&reader);
    reader.End(false);
    EXPECT_EQ(read->GetProvider(), &boxes);
    EXPECT_EQ(others.detached, std::vector<KxOglExternalGeometry*>{read});
    EXPECT_EQ(boxes.attached, std::vector<KxOglExternalGeometry*>{read});
    // The last request carries the names taken from the stream, which shows that the lookup
    // follows the reading of source and key.
    EXPECT_EQ(first.requests.back(), (std::pair<std::string, std::string>{"box", "key"}));

    // The provider is asked first; answering false leaves the box.
    LineRecorder lines;
    read->EmitPrimitives(&lines);
    EXPECT_EQ(boxes.emits, 1);
    EXPECT_EQ(lines.lines.size(), 12u);
    boxes.emitAnswer = true;
    LineRecorder provided;
    read->EmitPrimitives(&provided);
    EXPECT_TRUE(provided.lines.empty());
    read->ReleaseCaches();
    EXPECT_EQ(boxes.cachesReleased, 1);

    // Giving back the last count detaches the provider, which is still in scope at this point.
    KxOglNode::Release(read);
    EXPECT_EQ(boxes.detached, std::vector<KxOglExternalGeometry*>{read});
    KxOglNode::Release(written);
}

// Counts the pixels of the 16 x 16 frame whose red and green both exceed 128. A white pixel adds 1
// and a cleared black one 0, so the result lies between 0 and 256.
int32_t LitPixels() {
    unsigned char pixels[16 * 16 * 4];
    glFinish();
    glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    int32_t lit = 0;
    for (int32_t i = 0; i < 16 * 16; ++i) lit += pixels[i * 4] > 128 && pixels[i * 4 + 1] > 128;
    return lit;
}

TEST_F(ExternalGeometry, AProviderThatDoesNotDrawLeavesTheBoxLinesOnScreen) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglContext context;
    context.Reset(1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With identity matrices x and y reach clip space unchanged, so the near and far squares fall
    // on one another and the edges along z shrink to points, leaving one square outline.
    const float box[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    KxOglExternalGeometry* geometry = MakeBoxGeometry(box);
    geometry->AddRef();
    RecordingProvider provider;
    geometry->SetProvider(&provider);

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    geometry->Render(&context);
    EXPECT_EQ(provider.renderGraphics, std::vector<KxOglGraphics*>{context.graphics});
    const int32_t fallback = LitPixels();
    EXPECT_GT(fallback, 8);  // the outline of the box's square

    // The provider now claims the drawing without drawing anything, so a frame with no lit pixel
    // proves that the lines were left out.
    provider.renderAnswer = true;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    geometry->Render(&context);
    EXPECT_EQ(provider.renderGraphics.size(), 2u);
    EXPECT_EQ(LitPixels(), 0);

    context.primitiveMask = 1;  // a pass of triangles only: lines are not drawn, nor asked for
    geometry->Render(&context);
    EXPECT_EQ(provider.renderGraphics.size(), 2u);
    context.Release();
    KxOglNode::Release(geometry);
}

TEST_F(ExternalGeometry, OnADeviceTheProviderDrawsAfterTheStatePreparation) {
    const float box[6] = {0, 0, 0, 1, 1, 1};
    KxOglExternalGeometry* geometry = MakeBoxGeometry(box);
    geometry->AddRef();
    graphics_test::RecordingDevice device;
    // Mask 2 matches the geometry's primitive bits, so this pass admits its lines.
    device.passMask = 2;
    geometry->RenderOnDevice(&device);  // no provider: the lines go to the device
    EXPECT_EQ(device.Count("PrepareState"), 0);
    // The number of draw calls is not assumed but kept as the baseline for the fallback below.
    const int32_t lineDraws = device.Count("Draw");
    EXPECT_GT(lineDraws, 0);

    RecordingProvider provider;
    geometry->SetProvider(&provider);
    device.calls.clear();
    geometry->RenderOnDevice(&device);
    ASSERT_FALSE(device.calls.empty());
    EXPECT_EQ(device.calls.front(), "PrepareState");
    EXPECT_EQ(device.Count("Draw"), lineDraws);  // the provider answered false
    EXPECT_EQ(provider.renderGraphics, std::vector<KxOglGraphics*>{device.graphics});

    provider.renderAnswer = true;
    device.calls.clear();
    geometry->RenderOnDevice(&device);
    // The state is prepared before the provider answers, so the call is there even when no lines
    // follow.
    EXPECT_EQ(device.Count("PrepareState"), 1);
    EXPECT_EQ(device.Count("Draw"), 0);

    // Masks 1 and 2 share no bit, so the geometry returns before it prepares state or asks the
    // provider; the count of requests stays at 2.
    device.passMask = 1;
    device.calls.clear();
    geometry->RenderOnDevice(&device);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(provider.renderGraphics.size(), 2u);
    KxOglNode::Release(geometry);
}

}  // namespace

}  // namespace external_geometry_test
