/*
 * Round-trips attribute sets through an in-memory stream at chosen schema versions and checks
 * which form comes back and how exact its values are. Most tests fill a set, write it through a
 * small helper that owns the stream buffer, and read the first node back as a counted pointer;
 * others call the form-choosing functions, the conversions or the device binding directly. The
 * compact and float forms depend on options sampled when the engine starts, so a scope object
 * starts the engine before a test body touches a set. The last test sets the options off before
 * that start.
 */
#include "graphics/geometry/attribute_sets.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/geometry/codec_testing.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/render_device.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/opengl_options.h"

namespace attribute_sets_test {

namespace {

using codec_test::Bytes;

// Writes nodes into a scene stream at a version and reads the first one back.
class SetStreams {
public:
    explicit SetStreams(int32_t version) : m_version(version) {}

    // Writes the nodes in order under the version given at construction. Writing and reading share
    // one buffer, so the callers here make a fresh object for each stream they write.
    void Write(const std::vector<KxOglNode*>& nodes, KxOglDB* database = nullptr) {
        KxUWriteStream writer(&m_sink);
        graphics_test::BeginWrite(writer, m_version, database, &m_tag);
        for (KxOglNode* node : nodes) KxOglNode::WriteTyped(&writer, node);
        // Copied out because the writer is local and gone once this returns.
        error = writer.error;
        writer.End();
    }
    // The first node, counted for the caller; null with the stream's error in error.
    KxOglNode* Read(KxOglDB* database = nullptr) {
        KxUReadStream reader(&m_sink);
        graphics_test::BeginRead(reader, database);
        KxOglNode* node = KxOglNode::ReadNode(&reader);
        error = reader.error;
        // The caller's reference is taken before the reader is ended, so the node is already owned
        // when the stream closes.
        if (node) node->AddRef();
        reader.End(false);
        return node;
    }

    // Holds the outcome of the latest Write or Read; a test that cares about the write must check
    // it before reading.
    int32_t error = 0;

private:
    int32_t m_version;
    KxUStreamBuffer m_sink;
    KxUString8 m_tag;
};

// Deleter that gives back the reference SetStreams::Read took. A null result is fine, since
// unique_ptr doesn't call its deleter for null.
struct Released {
    void operator()(KxOglNode* node) const { KxOglNode::Release(node); }
};
using Held = std::unique_ptr<KxOglNode, Released>;

class KxOglAttributeSets : public ::testing::Test {
protected:
    // Constructed before each test body and destroyed after it, so sets local to the body are gone
    // before the engine scope ends.
    graphics_test::EngineScope m_engine;
};

TEST_F(KxOglAttributeSets, ReadsTheLargestCoordinateCountOnly) {
    KxOglCoordSet3f set;
    set.points.Resize(KxOglElement::kFloat3, 3);
    for (int32_t i = 0; i < 9; ++i) set.points.Floats()[i] = float(i);
    // The highest point count the read is expected to accept: 873813 points of three floats make
    // 2621439 values.
    const int32_t largest = 873813;
    const std::vector<float> values(size_t(largest) * 3, 0.5f);
    // The refused count comes first so that the set still holds its original three points, which
    // shows that a failed read leaves the old array alone.
    for (int32_t count : {largest + 1, largest}) {
        SCOPED_TRACE(count);
        const Bytes bytes = codec_test::WriteBytes(449, [&](KxUWriteStream& s) {
            // Only the count changes between the passes; the array that follows has the largest
            // accepted length both times.
            s.WriteInt32Value(count);
            s.WriteFloatArray(values.data(), largest * 3);
        });
        codec_test::Reader reader(bytes, 449);
        set.Read(&reader.stream);
        if (count > largest) {
            EXPECT_EQ(reader.stream.error, 16);
            ASSERT_EQ(set.points.GetCount(KxOglElement::kFloat3), 3);
            // The last of the nine values 0 to 8 filled in above, so the old contents survived as
            // well as the old count.
            EXPECT_EQ(set.points.Floats()[8], 8.0f);
        } else {
            EXPECT_EQ(reader.stream.error, 0);
            EXPECT_EQ(set.points.GetCount(KxOglElement::kFloat3), largest);
            EXPECT_EQ(set.points.Floats()[largest * 3 - 1], 0.5f);
        }
    }
    // Shrinking to zero elements must leave a null data pointer, not an empty allocation.
    set.points.Resize(KxOglElement::kFloat3, 0);
    EXPECT_EQ(set.points.GetData(), nullptr);
}

TEST_F(KxOglAttributeSets, ShortNormalsAreTheDefaultForm) {
    ASSERT_TRUE(KxOglNormalSet::UsesShortNormals());
    KxOglNormalSet3f* normals = new KxOglNormalSet3f;
    normals->AddRef();
    normals->normals.Resize(KxOglElement::kFloat3, 2);
    normals->normals.SetFloat3(0, 1, 0, 0);
    // Exercises both rules of the conversion: -0.5 * 32767 is -16383.5, truncated toward zero to
    // -16383, and 2.0 is clamped to 1 and becomes 32767.
    normals->normals.SetFloat3(1, 0, -0.5f, 2.0f);
    SetStreams streams(449);
    streams.Write({normals});
    ASSERT_EQ(streams.error, 0);
    Held read(streams.Read());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetType(), KxOglNormalSet3s::GetClassType());
    const KxOglArray& shorts = static_cast<KxOglNormalSet3s*>(read.get())->normals;
    ASSERT_EQ(shorts.GetCount(KxOglElement::kShort3), 2);
    EXPECT_EQ(std::vector<int16_t>(shorts.Shorts(), shorts.Shorts() + 6),
              (std::vector<int16_t>{32767, 0, 0, 0, -16383, 32767}));
    KxOglNode::Release(normals);

    // The choice needs only the writer's version and the sampled option, so no stream is begun. 72
    // and 73 are the two sides of the limit.
    KxUStreamBuffer sink;
    KxUWriteStream old(&sink);
    old.schemaVersion = 72;
    EXPECT_EQ(KxOglChooseNormalStreamId(old), KxOglNode::GetStreamId(KxOglNormalSet3f::GetClassType()));
    old.schemaVersion = 73;
    EXPECT_EQ(KxOglChooseNormalStreamId(old), KxOglNode::GetStreamId(KxOglNormalSet3s::GetClassType()));
}

TEST_F(KxOglAttributeSets, AShortSetWrittenAsFloatsIsConverted) {
    KxOglNormalSet3s* normals = new KxOglNormalSet3s;
    normals->AddRef();
    normals->normals.Resize(KxOglElement::kShort3, 1);
    // Values that must survive short to float to short. Because the way back truncates, a float
    // even slightly low would turn 16384 into 16383.
    normals->normals.SetShort3(0, 0, -32767, 16384);
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 72, nullptr, &tag);
        KxOglWriteNormalSet(&writer, normals);
        // A null set is legal and takes its own place in the stream; it is read back below as a
        // null node with no error.
        KxOglWriteNormalSet(&writer, nullptr);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    // Asks for the base normal set type, which lets either stored form through.
    KxOglNode* node = KxOglNode::ReadTyped(&reader, KxOglNormalSet::GetClassType());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(KxOglNode::ReadNode(&reader), nullptr);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
    // Stored as floats at 72, read back into the short form the options ask for.
    ASSERT_EQ(node->GetType(), KxOglNormalSet3s::GetClassType());
    const int16_t* back = static_cast<KxOglNormalSet3s*>(node)->normals.Shorts();
    EXPECT_EQ(back[1], -32767);
    EXPECT_EQ(back[2], 16384);
    // This test never took a reference on the node it read, so it is freed as unreferenced, unlike
    // the set above, which was counted.
    KxOglNode::ReleaseIfUnreferenced(node);
    KxOglNode::Release(normals);
}

TEST_F(KxOglAttributeSets, ByteColoursAreTheDefaultForm) {
    ASSERT_TRUE(KxOglColorSet::UsesByteColours());
    KxOglColorSet4f* colours = new KxOglColorSet4f;
    colours->AddRef();
    // Differs from the default mode of 5634, so finding it after the read proves the mode was
    // stored and not just initialised.
    colours->mode = 4609;
    colours->colours.Resize(KxOglElement::kFloat4, 1);
    colours->colours.SetFloat4(0, 0.999f, 1.2f, 0.5f, 0);
    SetStreams streams(449);
    streams.Write({colours});
    Held read(streams.Read());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetType(), KxOglColorSet4ub::GetClassType());
    const KxOglColorSet4ub* bytes = static_cast<KxOglColorSet4ub*>(read.get());
    EXPECT_EQ(bytes->mode, 4609u);
    // 0.999 * 255 is 254.7 and truncates to 254, 1.2 is clamped to 255, and 0.5 gives 127.5,
    // truncated to 127.
    EXPECT_EQ(Bytes(bytes->colours.Bytes(), bytes->colours.Bytes() + 4), (Bytes{254, 255, 127, 0}));
    KxOglNode::Release(colours);

    KxUStreamBuffer sink;
    KxUWriteStream old(&sink);
    old.schemaVersion = 73;
    // With no set given, the choice falls between the two RGBA forms, by version and option alone.
    EXPECT_EQ(KxOglChooseColorStreamId(old, nullptr),
              KxOglNode::GetStreamId(KxOglColorSet4f::GetClassType()));
    old.schemaVersion = 74;
    EXPECT_EQ(KxOglChooseColorStreamId(old, nullptr),
              KxOglNode::GetStreamId(KxOglColorSet4ub::GetClassType()));
    // An RGB set keeps its own type even where byte colours would otherwise be chosen.
    KxOglColorSet3f rgb;
    EXPECT_EQ(KxOglChooseColorStreamId(old, &rgb), KxOglNode::GetStreamId(KxOglColorSet3f::GetClassType()));
}

TEST_F(KxOglAttributeSets, ByteColoursBelow74AreStoredPlain) {
    KxOglColorSet4ub* colours = new KxOglColorSet4ub;
    colours->AddRef();
    colours->colours.Resize(KxOglElement::kUByte4, 2);
    colours->colours.SetUByte4(0, 1, 2, 3, 4);
    colours->colours.SetUByte4(1, 250, 251, 252, 253);
    KxOglDB database;
    database.compression.flags = 63;
    database.compression.colourBits = 5;
    for (int32_t version : {73, 74}) {
        SCOPED_TRACE(version);
        SetStreams streams(version);
        // The compression settings come from the database, so the same one is handed to the write
        // and the read.
        streams.Write({colours}, &database);
        Held read(streams.Read(&database));
        ASSERT_NE(read, nullptr);
        const KxOglArray& back = static_cast<KxOglColorSet4ub*>(read.get())->colours;
        ASSERT_EQ(back.GetByteSize(), 8);
        // From 74 the codec keeps the top 5 bits.
        const uint8_t mask = version < 74 ? 0xFF : 0xF8;
        for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(back.Bytes()[i], colours->colours.Bytes()[i] & mask);
    }
    KxOglNode::Release(colours);
}

TEST_F(KxOglAttributeSets, SetsGoThroughTheDatabasesSettings) {
    KxOglDB database;
    database.compression.flags = 63;
    database.compression.texCoordBits = 8;
    database.compression.coordPrecisionInUse = 0.01f;
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    KxOglTexCoordSet2f* tex = new KxOglTexCoordSet2f;
    KxOglColorSet3f* rgb = new KxOglColorSet3f;
    // One reference each, given back by the loop at the end of the test.
    for (KxOglNode* node : std::vector<KxOglNode*>{points, tex, rgb}) node->AddRef();
    points->points.Resize(KxOglElement::kFloat3, 100);
    tex->coords.Resize(KxOglElement::kFloat2, 100);
    rgb->colours.Resize(KxOglElement::kFloat3, 1);
    rgb->colours.SetFloat3(0, 0.1f, 0.2f, 0.3f);
    // Lays out a ten by ten grid: index 37 gives the point (7, 3, 0.5) and the texture coordinate
    // (7/9, 3/9).
    for (int32_t i = 0; i < 100; ++i) {
        points->points.SetFloat3(i, float(i % 10), float(i / 10), 0.5f);
        tex->coords.SetFloat2(i, float(i % 10) / 9, float(i / 10) / 9);
    }
    struct Case {
        KxOglNode* node;
        const KxOglArray* written;
        double tolerance;  // of the quantised forms
    };
    // Coordinates may be off by half the 0.01 precision and texture coordinates by one step of 8
    // bits. The RGB colours must come back exactly, hence zero.
    const Case cases[] = {
        {points, &points->points, 0.005}, {tex, &tex->coords, 1.0 / 255}, {rgb, &rgb->colours, 0}};
    for (const Case& c : cases) {
        SetStreams streams(449);
        streams.Write({c.node}, &database);
        ASSERT_EQ(streams.error, 0);
        Held read(streams.Read(&database));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), c.node->GetType());
        const KxOglArray& back = c.node == points ? static_cast<KxOglCoordSet3f*>(read.get())->points
                                 : c.node == tex  ? static_cast<KxOglTexCoordSet2f*>(read.get())->coords
                                                  : static_cast<KxOglColorSet3f*>(read.get())->colours;
        ASSERT_EQ(back.GetByteSize(), c.written->GetByteSize());
        // Compares float by float: 100 points are 1200 bytes, so 300 values.
        for (int32_t i = 0; i < back.GetByteSize() / 4; ++i) {
            EXPECT_NEAR(back.Floats()[i], c.written->Floats()[i], c.tolerance) << i;
        }
    }
    // Read without the database, the stream is taken as plain: a quantised array is damage.
    SetStreams streams(449);
    streams.Write({points}, &database);
    EXPECT_EQ(streams.Read(), nullptr);
    EXPECT_NE(streams.error, 0);
    for (KxOglNode* node : std::vector<KxOglNode*>{points, tex, rgb}) KxOglNode::Release(node);
}

TEST_F(KxOglAttributeSets, CompareArraysOnlyAndBindToADevice) {
    KxOglColorSet4ub a;
    KxOglColorSet4ub b;
    a.colours.Resize(KxOglElement::kUByte4, 1);
    b.colours.Resize(KxOglElement::kUByte4, 1);
    a.colours.SetUByte4(0, 1, 2, 3, 4);
    b.colours.SetUByte4(0, 1, 2, 3, 4);
    // The modes now differ, yet the sets must still compare equal because only the arrays count.
    b.mode = 4608;
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));
    EXPECT_EQ(a.GetSize(), 40u);
    // The reported set size of 40 plus the 4 bytes of its single colour.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&a, KxOglColorSet::GetClassType(), 0), 44u);

    graphics_test::RecordingDevice device;
    KxOglNormalSet3f floats;
    KxOglNormalSet3s shorts;
    KxOglColorSet3f rgb;
    KxOglColorSet4f rgba;
    floats.normals.Resize(KxOglElement::kFloat3, 1);
    shorts.normals.Resize(KxOglElement::kShort3, 1);
    rgb.colours.Resize(KxOglElement::kFloat3, 1);
    rgba.colours.Resize(KxOglElement::kFloat4, 1);
    floats.BindToDevice(&device);
    shorts.BindToDevice(&device);
    rgb.BindToDevice(&device);
    rgba.BindToDevice(&device);
    a.BindToDevice(&device);
    // These compare addresses, not values: binding hands the device the set's own storage, so the
    // set must outlive the device's use of it. Each form must also land in its own slot.
    EXPECT_EQ(device.floatNormals, floats.normals.Floats());
    EXPECT_EQ(device.shortNormals, shorts.normals.Shorts());
    EXPECT_EQ(device.rgbColours, rgb.colours.Floats());
    EXPECT_EQ(device.rgbaColours, rgba.colours.Floats());
    EXPECT_EQ(device.byteColours, a.colours.Bytes());
}

TEST_F(KxOglAttributeSets, ConversionsClampAndTruncate) {
    EXPECT_EQ(KxOglNormalToShort(1.0f), 32767);
    // Clamping to -1 first keeps the range symmetric, so the result is -32767 and not -32768.
    EXPECT_EQ(KxOglNormalToShort(-2.0f), -32767);
    // 0.99999 * 32767 is about 32766.7, and truncation drops the fraction where rounding would
    // give 32767.
    EXPECT_EQ(KxOglNormalToShort(0.99999f), 32766);
    EXPECT_EQ(KxOglShortToNormal(-32767), -1.0f);
    EXPECT_EQ(KxOglColourToByte(0.999f), 254);
    EXPECT_EQ(KxOglColourToByte(1.2f), 255);
    EXPECT_EQ(KxOglColourToByte(-0.1f), 0);
    EXPECT_EQ(KxOglByteToColour(255), 1.0f);
}

// With use_short_normals and use_byte_colors off when the sets start, the float forms are kept.
TEST(KxOglAttributeSetsOff, FloatFormsWhenTheOptionsAreOff) {
    // A plain test without the fixture, whose engine scope would have sampled the options before
    // this body could change them.
    KxOglOpenGLOptions::Init();
    KxOglOpenGLOptions::SetUseShortNormals(false);
    KxOglOpenGLOptions::SetUseByteColors(false);
    {
        // The inner block ends the engine, and releases the sets and the node read, before the
        // options are terminated.
        graphics_test::EngineScope engine;
        EXPECT_FALSE(KxOglNormalSet::UsesShortNormals());
        EXPECT_FALSE(KxOglColorSet::UsesByteColours());
        KxOglNormalSet3s* normals = new KxOglNormalSet3s;
        KxOglColorSet4ub* colours = new KxOglColorSet4ub;
        normals->AddRef();
        colours->AddRef();
        normals->normals.Resize(KxOglElement::kShort3, 1);
        normals->normals.SetShort3(0, -32767, 0, 0);
        colours->colours.Resize(KxOglElement::kUByte4, 1);
        colours->colours.SetUByte4(0, 255, 0, 51, 102);
        SetStreams streams(449);
        streams.Write({normals, colours});
        ASSERT_EQ(streams.error, 0);
        // Only the first node is read, so this checks the normals; the colours are covered by the
        // choice below.
        Held read(streams.Read());
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetType(), KxOglNormalSet3f::GetClassType());
        const float* back = static_cast<KxOglNormalSet3f*>(read.get())->normals.Floats();
        EXPECT_EQ(back[0], -1.0f);
        EXPECT_EQ(back[1], 0.0f);
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        writer.schemaVersion = 449;
        EXPECT_EQ(KxOglChooseNormalStreamId(writer),
                  KxOglNode::GetStreamId(KxOglNormalSet3f::GetClassType()));
        // The option decides and not the set's own form: a byte set is still to be stored as
        // floats.
        EXPECT_EQ(KxOglChooseColorStreamId(writer, colours),
                  KxOglNode::GetStreamId(KxOglColorSet4f::GetClassType()));
        KxOglNode::Release(normals);
        KxOglNode::Release(colours);
    }
    KxOglOpenGLOptions::Term();
}

}  // namespace

}  // namespace attribute_sets_test
