/*
 * Tests triangle strip sets: how strips break into triangles, how the node is streamed, compared
 * and merged, and what it does when drawn, used as an occluder, picked or swept. All but one test
 * share a fixture whose Make builds a set from plain coordinate, strip length and index lists. The
 * set then goes through Emitted, RoundTrip, or a recording device, raster or pick context, and the
 * outcome is compared with literal triangles and counts. The fixture holds one reference to each
 * node it tracks and drops it before KxOglGeometry::Term. The remaining test runs once per raster
 * kind on another fixture, so it does its own Init, Release and Term.
 */
#include "graphics/geometry/tri_strip_set.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "graphics/geometry/compress.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/strip_streams.h"
#include "graphics/graphics_testing.h"
#include "graphics/occlusion/depth_raster_testing.h"
#include "graphics/occlusion/recording_depth_raster.h"
#include "graphics/opengl/context.h"
#include "runtime/memory.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"

namespace tri_strip_set_test {

namespace {

using graphics_test::MakeCoords;
using Triangles = std::vector<std::vector<uint32_t>>;

// Records the triangles a geometry emits by index.
class TriangleRecorder : public KxOglSimplePrimitives {
public:
    void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) override { triangles.push_back({a, b, c}); }
    Triangles triangles;
};

// The array becomes exactly as long as values, with 16-bit elements. An empty list leaves it with
// no elements, which is how the tests ask for an unindexed set or one without strips.
void SetUInt16s(KxOglArray* array, const std::vector<uint16_t>& values) {
    array->Resize(KxOglElement::kUInt16, int32_t(values.size()));
    std::copy(values.begin(), values.end(), array->UShorts());
}

// Lays the vertices out in rows of seven, 0.1 apart, with z cycling through three heights so that
// the points are not all in one plane. Vertex 8, for example, lands at (0.1, 0.1, 0.1). The result
// holds three floats per vertex.
std::vector<float> Grid(int32_t vertices) {
    std::vector<float> xyz;
    for (int32_t i = 0; i < vertices; ++i) {
        xyz.insert(xyz.end(), {float(i % 7) * 0.1f, float(i / 7) * 0.1f, float(i % 3) * 0.05f});
    }
    return xyz;
}

class KxOglTriStripSets : public ::testing::Test {
protected:
    // m_engine is a member, so it is already constructed when Init runs here, and it is destroyed
    // only after Term has run in the destructor body.
    KxOglTriStripSets() { KxOglGeometry::Init(); }
    ~KxOglTriStripSets() override {
        // The nodes must go while the geometry classes are still initialised, so this loop stays
        // ahead of Term.
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
        KxOglGeometry::Term();
    }

    // The returned pointer is borrowed: the one reference taken here belongs to m_held. A test
    // that releases the set early must also take it out of m_held, or the destructor would release
    // it a second time. Lengths and indices are stored unchecked, which lets tests build
    // inconsistent sets.
    KxOglTriStripSet* Make(const std::vector<float>& xyz, const std::vector<uint16_t>& lengths,
                           const std::vector<uint16_t>& indices = {}) {
        auto* set = new KxOglTriStripSet;
        set->AddRef();
        m_held.push_back(set);
        set->SetCoordSet(MakeCoords(xyz));
        SetUInt16s(&set->stripLengths, lengths);
        SetUInt16s(&set->indices, indices);
        return set;
    }

    static Triangles Emitted(KxOglTriStripSet* set) {
        TriangleRecorder sink;
        set->EmitPrimitives(&sink);
        return sink.triangles;
    }

    // Writes the node at a version and reads it back; the read stream's error in *error.
    KxOglNode* RoundTrip(KxOglNode* node, int32_t version, int32_t* error, bool legacy = false) {
        KxUStreamBuffer sink;
        KxUString8 tag;
        {
            // The writer lives in its own scope, so it is ended and destroyed before the reader
            // opens the same buffer.
            KxUWriteStream writer(&sink);
            graphics_test::BeginWrite(writer, version, nullptr, &tag);
            if (legacy) {
                KxOglNode::WriteTypedLegacy(&writer, node, KxOglTriStripSet::GetClassType());
            } else {
                KxOglNode::WriteTyped(&writer, node);
            }
            EXPECT_EQ(writer.error, 0);
            writer.End();
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        KxOglNode* back = KxOglNode::ReadTyped(&reader, KxOglNode::GetClassType());
        *error = reader.error;
        reader.End(false);
        if (back) {
            back->AddRef();
            m_held.push_back(back);
        }
        return back;
    }

    graphics_test::EngineScope m_engine;
    std::vector<KxOglNode*> m_held;
};

// Within a strip, triangle i is (i, i+1, i+2) for even i and (i+1, i, i+2) for odd i, so that all
// face the same way. The count starts over with each strip: in lengths {3, 4} the second strip
// begins at vertex 3 and still gives (3, 4, 5) unturned, then (5, 4, 6). A strip of two gives no
// triangle but uses up its two vertices, so the strip after it starts at vertex 2.
TEST_F(KxOglTriStripSets, DecomposesStripsWithTheFirstWinding) {
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths;
        std::vector<uint16_t> indices;
        int32_t vertices;
        Triangles triangles;
    };
    const Case cases[] = {
        {"lengths 3 and 4", {3, 4}, {}, 7, {{0, 1, 2}, {3, 4, 5}, {5, 4, 6}}},
        {"a strip of 2 yields nothing", {2, 3}, {}, 5, {{2, 3, 4}}},
        {"six vertices", {6}, {}, 6, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}},
        {"through indices", {4}, {6, 2, 5, 0}, 7, {{6, 2, 5}, {5, 2, 0}}},
        {"no strips", {}, {}, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglTriStripSet* set = Make(Grid(c.vertices), c.lengths, c.indices);
        EXPECT_EQ(Emitted(set), c.triangles);
        EXPECT_EQ(set->GetPrimitiveCount(), c.triangles.size());
        EXPECT_EQ(set->GetPrimitiveBits(), eKxOglTriangles);
    }
    // A strip of n vertices counts n - 2 triangles and never less than zero: 0 + 1 + 3 = 4.
    EXPECT_EQ(Make(Grid(10), {2, 3, 5})->GetPrimitiveCount(), 4u);
    // Without coordinates nothing is emitted.
    KxOglTriStripSet* bare = Make({}, {3});
    // The strip length stays at 3, so it is the missing coordinate set alone that stops the
    // output.
    bare->SetCoordSet(nullptr);
    EXPECT_TRUE(Emitted(bare).empty());
}

TEST_F(KxOglTriStripSets, RoundTripsAtEachStreamForm) {
    // Version 19 is the one case here that takes the branch without indices; 20 is the lowest
    // version expected to keep them.
    for (int32_t version : {449, 75, 74, 20, 19}) {
        SCOPED_TRACE(version);
        KxOglTriStripSet* set = Make(Grid(8), {3, 5}, {0, 1, 2, 3, 4, 5, 6, 7});
        int32_t error = -1;
        KxOglNode* back = RoundTrip(set, version, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(back->GetType(), KxOglTriStripSet::GetClassType());
        auto* strips = static_cast<KxOglTriStripSet*>(back);
        if (version >= 20) {
            EXPECT_TRUE(KxOglNode::IsEqual(back, set));
        } else {
            // The oldest form keeps no indices.
            EXPECT_FALSE(strips->IsIndexed());
            // Dropping the source's indices too lets the comparison show that the coordinates and
            // strip lengths did survive.
            set->indices.FreeData();
            EXPECT_TRUE(KxOglNode::IsEqual(back, set));
        }
    }
}

// Builds the body of a version 74 stream by hand, because the set's own index array is 16 bits
// wide and could not supply the value 70,000.
TEST_F(KxOglTriStripSets, OldWideIndicesKeepTheirLow16Bits) {
    KxOglTriStripSet* set = Make(Grid(4000), {3}, {0, 1, 2});
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 74, nullptr, &tag);
        // The qualified call writes just the vertex array part. Strip lengths and then indices
        // must follow in this order, since Read below consumes them as one set.
        set->KxOglVertexArray::Write(&writer);
        KxOglWriteStripLengths(&writer, set->stripLengths);
        KxOglArray wide;
        wide.Resize(KxOglElement::kInt32, 3);
        wide.Ints()[0] = 70000;
        wide.Ints()[1] = 1;
        wide.Ints()[2] = 2;
        KxOglCompressSettings().WriteIndices(&writer, wide);
        writer.End();
    }
    auto* back = new KxOglTriStripSet;
    back->AddRef();
    m_held.push_back(back);
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    back->Read(&reader);
    // 70,000 is 4,464 in 16 bits, past the 4,000 coordinates.
    EXPECT_EQ(reader.error, 16);
    // The rejected read leaves neither strips nor coordinates behind, not a half-filled set.
    EXPECT_EQ(back->GetStripCount(), 0);
    EXPECT_EQ(back->GetCoordSet(), nullptr);
    reader.End(false);

    // Validate gives the same verdict when handed the narrowed values directly: 4464 is outside 0
    // to 3999.
    KxOglArray lengths, indices;
    SetUInt16s(&lengths, {3});
    SetUInt16s(&indices, {4464, 1, 2});
    EXPECT_FALSE(set->Validate(&lengths, &indices));
}

// Two kinds of bad input end differently. A coordinate that is not a number reads without an error
// and gives an empty set, while lengths or indices that do not fit the vertices give error 16 and
// no node at all.
TEST_F(KxOglTriStripSets, BadInputEndsInAnEmptySetWithoutLeaks) {
    {
        std::vector<float> xyz = Grid(5);
        // Element 4 is the y of vertex 1.
        xyz[4] = std::numeric_limits<float>::quiet_NaN();
        int32_t error = -1;
        auto* back = static_cast<KxOglTriStripSet*>(RoundTrip(Make(xyz, {5}), 449, &error));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(back->GetCoordSet(), nullptr);
        EXPECT_EQ(back->GetStripCount(), 0);
        EXPECT_TRUE(Emitted(back).empty());
    }
    struct Case {
        const char* name;
        std::vector<uint16_t> lengths, indices;
    };
    // Taken after the block above, whose nodes stay in m_held and so are part of the baseline. The
    // loop must give back all it allocates for the final comparison to hold.
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    // With five vertices, 4 + 3 = 7 runs past the end, index 5 is one beyond the last vertex, and
    // a strip of 4 needs four indices but has three.
    const Case cases[] = {{"strips past the vertices", {4, 3}, {}},
                          {"an index past the vertices", {3}, {0, 1, 5}},
                          {"too few indices", {4}, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglTriStripSet* set = Make(Grid(5), {}, {});
        SetUInt16s(&set->stripLengths, c.lengths);
        SetUInt16s(&set->indices, c.indices);
        int32_t error = -1;
        KxOglNode* back = RoundTrip(set, 449, &error);
        EXPECT_EQ(error, 16);
        EXPECT_EQ(back, nullptr);
        // The failed read added nothing to m_held, so the last entry is the set made in this pass.
        // It is removed here because the next line releases it.
        m_held.pop_back();
        KxOglNode::Release(set);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
    // A stream cut short ends with its error and a set that draws nothing.
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // Writes the body without a type name, which is why the loop below calls Read on a set it
        // creates itself rather than ReadTyped.
        Make(Grid(9), {9})->Write(&writer);
        writer.End();
    }
    // One cut leaves just the first 40 bytes, the other drops the last four. Both must report some
    // error, and neither may leave coordinates or triangles behind.
    for (size_t cut : {size_t(40), sink.GetLength() - 4}) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer shortSink;
        shortSink.SetBuffer(sink.GetData(), cut, 1);
        auto* back = new KxOglTriStripSet;
        back->AddRef();
        m_held.push_back(back);
        KxUReadStream reader(&shortSink);
        graphics_test::BeginRead(reader, nullptr);
        back->Read(&reader);
        EXPECT_NE(reader.error, 0);
        EXPECT_EQ(back->GetPrimitiveCount(), 0u);
        EXPECT_EQ(back->GetCoordSet(), nullptr);
        reader.End(false);
    }
}

// A reference written under the strip set's class name comes back as a KxOglGeomRef with the strip
// set inside, not as a bare strip set.
TEST_F(KxOglTriStripSets, LegacyNameReadsAsAReferenceHoldingASet) {
    KxOglTriStripSet* set = Make(Grid(4), {4});
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    m_held.push_back(reference);
    reference->SetGeometry(set);
    int32_t error = -1;
    KxOglNode* back = RoundTrip(reference, 449, &error, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(back->GetType(), KxOglGeomRef::GetClassType());
    KxOglGeometry* held = static_cast<KxOglGeomRef*>(back)->PeekGeometry();
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(held->GetType(), KxOglTriStripSet::GetClassType());
    // The reference is the sole owner of the set it read, so nothing from the reading process
    // still holds on to it.
    EXPECT_EQ(held->GetRefCount(), 1);
}

TEST_F(KxOglTriStripSets, ComparesAndCountsItsArrays) {
    KxOglTriStripSet* a = Make(Grid(4), {4}, {0, 1, 2, 3});
    // Differs from a in the order of the last two indices alone, so equality has to look at index
    // values and not just at array sizes.
    KxOglTriStripSet* b = Make(Grid(4), {4}, {0, 1, 3, 2});
    EXPECT_FALSE(KxOglNode::IsEqual(a, b));
    SetUInt16s(&b->indices, {0, 1, 2, 3});
    EXPECT_TRUE(KxOglNode::IsEqual(a, b));
    const uint64_t base = KxOglNode::GetMemoryUsage(a, KxOglTriStripSet::GetClassType(), 0);
    SetUInt16s(&a->indices, {0, 1, 2, 3, 0, 1});
    // Two more indices of two bytes each add 4 bytes.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(a, KxOglTriStripSet::GetClassType(), 0), base + 4);
    a->ReleaseSets();
    EXPECT_EQ(a->GetStripCount(), 0);
    EXPECT_FALSE(a->IsIndexed());
    EXPECT_EQ(a->GetCoordSet(), nullptr);
}

// Merging appends the other set's strip lengths unchanged and raises its indices by the number of
// vertices already present. With 10 vertices in a, b's index 5 becomes 15 and its 0 becomes 10.
TEST_F(KxOglTriStripSets, MergesIndicesPastTheFirstSet) {
    KxOglTriStripSet* a = Make(Grid(10), {10}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    KxOglTriStripSet* b = Make(Grid(6), {3, 3}, {5, 4, 3, 2, 1, 0});
    ASSERT_TRUE(a->CanMergeWith(b));
    const float offset[3] = {1, 0, 0};
    a->MergeFrom(b, offset);
    EXPECT_EQ(a->GetPositionCount(), 16);
    EXPECT_EQ(std::vector<uint16_t>(a->stripLengths.UShorts(), a->stripLengths.UShorts() + 3),
              (std::vector<uint16_t>{10, 3, 3}));
    EXPECT_EQ(std::vector<uint16_t>(a->indices.UShorts() + 10, a->indices.UShorts() + 16),
              (std::vector<uint16_t>{15, 14, 13, 12, 11, 10}));
    // Indexed and unindexed sets never merge; indexed ones only while 16 bits reach every vertex.
    EXPECT_FALSE(a->CanMergeWith(Make(Grid(3), {3})));
    std::vector<uint16_t> all(6000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = uint16_t(i);
    KxOglTriStripSet* big = Make(Grid(60000), {3}, {0, 1, 2});
    KxOglTriStripSet* more = Make(Grid(6000), {6000}, all);
    // 60,000 + 6,000 = 66,000 vertices, more than the 65,536 that 16-bit indices can address.
    EXPECT_FALSE(big->CanMergeWith(more));
    // The same vertex counts merge without indices, as no 16-bit value has to name a vertex.
    EXPECT_TRUE(Make(Grid(60000), {60000})->CanMergeWith(Make(Grid(6000), {6000})));
    // 60,000 + 5,536 is exactly 65,536, so the highest index is 65,535 and still fits.
    EXPECT_TRUE(Make(Grid(60000), {3}, {0, 1, 2})->CanMergeWith(Make(Grid(5536), {3}, {0, 1, 2})));
}

// Draws one strip set on four recording devices: strips allowed, indexed strips, strips refused,
// and a pass that takes no triangles.
TEST_F(KxOglTriStripSets, DrawsStripsOrTrianglesOnADevice) {
    KxOglTriStripSet* set = Make(Grid(5), {5});
    graphics_test::RecordingDevice strips;
    strips.passMask = eKxOglTriangles;
    set->RenderOnDevice(&strips);
    ASSERT_EQ(strips.draws.size(), 1u);
    EXPECT_EQ(strips.draws[0].type, eKxOglDrawTriangleStrips);
    EXPECT_EQ(strips.draws[0].vertexCount, 5);
    EXPECT_EQ(strips.draws[0].indexCount, 0);
    EXPECT_EQ(strips.draws[0].stripCount, 1);
    EXPECT_EQ(strips.draws[0].primitiveCount, 3);

    KxOglTriStripSet* indexed = Make(Grid(5), {3, 3}, {4, 3, 2, 2, 1, 0});
    graphics_test::RecordingDevice device;
    device.passMask = eKxOglTriangles;
    indexed->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].indexCount, 6);
    // Compares pointers, not contents: the device gets the set's own index storage rather than a
    // converted copy.
    EXPECT_EQ(device.indices, indexed->indices.UShorts());

    graphics_test::RecordingDevice lists;
    lists.passMask = eKxOglTriangles;
    // With strips refused, the set falls back to a triangle list: 5 vertices make 3 triangles and
    // so 9 indices, while the vertices stay shared.
    lists.SetStripsAllowed(0);
    set->RenderOnDevice(&lists);
    ASSERT_EQ(lists.draws.size(), 1u);
    EXPECT_EQ(lists.draws[0].type, eKxOglDrawTriangleList);
    EXPECT_EQ(lists.draws[0].vertexCount, 5);
    EXPECT_EQ(lists.draws[0].indexCount, 9);
    EXPECT_EQ(lists.draws[0].stripCount, 0);
    // A..E: (A, C, B), (C, D, B), (C, E, D).
    EXPECT_EQ(std::vector<int32_t>(lists.triangleIndices, lists.triangleIndices + 9),
              (std::vector<int32_t>{0, 2, 1, 2, 3, 1, 2, 4, 3}));

    graphics_test::RecordingDevice off;
    // The device asks for lines alone, and a set made of triangles must then issue no draw.
    off.passMask = eKxOglLines;
    set->RenderOnDevice(&off);
    EXPECT_TRUE(off.draws.empty());
}

TEST_F(KxOglTriStripSets, UnindexedDeviceDrawsStopAt65536Vertices) {
    // Only the counts matter here, so all the coordinates are zero.
    KxOglTriStripSet* set = Make(std::vector<float>(90000 * 3, 0.0f), {30000, 30000, 30000});
    graphics_test::RecordingDevice device;
    device.passMask = eKxOglTriangles;
    set->RenderOnDevice(&device);
    ASSERT_EQ(device.draws.size(), 1u);
    // Two strips take 60,000 vertices and a third would reach 90,000. It is left out whole instead
    // of being cut at the limit, and no second draw follows for it. Each drawn strip gives 30,000
    // - 2 triangles.
    EXPECT_EQ(device.draws[0].vertexCount, 60000);
    EXPECT_EQ(device.draws[0].stripCount, 2);
    EXPECT_EQ(device.draws[0].primitiveCount, 2 * 29998);
}

TEST_F(KxOglTriStripSets, OccluderTrianglesFollowTheSwapWindingFlag) {
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    KxOglTriStripSet* set = Make(Grid(3), {3});
    struct Recorder : KxOglRecordingDepthRaster {
        using KxOglRecordingDepthRaster::KxOglRecordingDepthRaster;
        // Keeps the corners in the order they arrive, which is what shows the winding. It writes
        // no depth and adds nothing to calls, so the names checked below cover just the steps
        // around the triangles.
        void DrawTriangle(int32_t a, int32_t b, int32_t c) override { triangles.push_back({a, b, c}); }
        std::vector<std::vector<int32_t>> triangles;
    };
    auto* recorder = new Recorder(&buffer);
    buffer.SetImplementation(recorder);
    set->DrawOccluder(&buffer);
    // Culled one-sided shapes that are not mirrored reach the raster with the other winding.
    buffer.faceMode = 1;
    set->DrawOccluder(&buffer);
    // The first entry comes from the default face mode, the second from the draw after faceMode
    // was set to 1.
    EXPECT_EQ(recorder->triangles, (std::vector<std::vector<int32_t>>{{0, 1, 2}, {0, 2, 1}}));
    std::vector<std::string> names;
    for (const auto& call : recorder->calls) names.push_back(call.name);
    EXPECT_EQ(names, (std::vector<std::string>{"TransformVertices", "BeginShape", "Flush",
                                               "TransformVertices", "BeginShape", "Flush"}));
    // Nothing written keeps the buffer empty.
    EXPECT_TRUE(buffer.empty);
}

class KxOglTriStripOccluders : public depth_raster_testing::RasterFixture {};

// A 64 by 64 quad at z = -5, drawn as a strip of four, has to hide a box from z = -9 to -7 and
// leave one from -4 to -2 visible. Test returns true for a visible box.
TEST_P(KxOglTriStripOccluders, AQuadBeforeABoxHidesIt) {
    graphics_test::EngineScope engine;
    KxOglGeometry::Init();
    {
        auto* set = new KxOglTriStripSet;
        set->AddRef();
        set->SetCoordSet(MakeCoords({0, 0, -5, 64, 0, -5, 0, 64, -5, 64, 64, -5}));
        SetUInt16s(&set->stripLengths, {4});
        // The same box passes while the buffer is empty, so its later failure can only come from
        // the quad.
        EXPECT_TRUE(Test(10, 10, -9, 20, 20, -7));
        EXPECT_TRUE(buffer.empty);
        set->DrawOccluder(&buffer);
        EXPECT_FALSE(buffer.empty);
        EXPECT_FALSE(Test(10, 10, -9, 20, 20, -7));
        EXPECT_TRUE(Test(10, 10, -4, 20, 20, -2));
        // Released inside the inner block, ahead of the Term call after it.
        KxOglNode::Release(set);
    }
    KxOglGeometry::Term();
}

INSTANTIATE_TEST_SUITE_P(Rasters, KxOglTriStripOccluders,
                         ::testing::ValuesIn(depth_raster_testing::RasterKinds()),
                         depth_raster_testing::RasterKindName);

// A strip of four whose first triangle (0, 1, 2) lies beyond x = 1 and whose second (2, 1, 3)
// crosses the unit box, then a lone triangle far away.
std::vector<float> PickStrips() {
    return {6,  0, 0, 5,  -0.5f, 0, 5,  0.5f, 0, -5, 0, 0,  //
            20, 0, 0, 21, 0,     0, 20, 1,    0};
}

TEST_F(KxOglTriStripSets, FrustumPickReportsTheTriangleItCrosses) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Unindexed, and the same triangles through shuffled indices.
    std::vector<float> shuffled = PickStrips();
    // Exchanges vertices 0 and 1 with vertices 5 and 6, six floats each. The index list {5, 6, 2,
    // 3, 4, 0, 1} undoes this, so both cases describe the same triangles.
    std::swap_ranges(shuffled.begin(), shuffled.begin() + 6, shuffled.begin() + 15);
    struct Case {
        const char* name;
        KxOglTriStripSet* set;
    } cases[] = {{"unindexed", Make(PickStrips(), {4, 3})},
                 {"indexed", Make(shuffled, {4, 3}, {5, 6, 2, 3, 4, 0, 1})}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOglPickFrustumContext context(&f);
        c.set->PickFrustum(&context);
        ASSERT_EQ(context.hitKind, 1u);
        // The strip's second triangle in its turned order (2, 1, 3).
        EXPECT_DOUBLE_EQ(context.hitVertices[0].y, 0.5);
        EXPECT_DOUBLE_EQ(context.hitVertices[1].y, -0.5);
        EXPECT_DOUBLE_EQ(context.hitVertices[2].x, -5.0);
    }
}

TEST_F(KxOglTriStripSets, FrustumPickMissingEveryTriangleReportsNothing) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    std::vector<float> far = PickStrips();
    // Raises every y by 10, which puts all the triangles well above the box.
    for (size_t i = 1; i < far.size(); i += 3) far[i] += 10;
    // A vertex inside the box that no triangle uses: a strip of two.
    far.insert(far.end(), {0, 0, 0, 0.1f, 0, 0});
    // The two added vertices are in no strip, then in a strip of two, then in a set without
    // strips. None of these forms a triangle, so a vertex inside the box must not count as a hit
    // by itself.
    for (KxOglTriStripSet* set : {Make(far, {4, 3}), Make(far, {4, 3, 2}), Make(far, {})}) {
        KxOglPickFrustumContext context(&f);
        set->PickFrustum(&context);
        EXPECT_EQ(context.hitKind, 0u);
    }
}

TEST_F(KxOglTriStripSets, FrustumPickStopsAtTheFirstStop) {
    const KxLPickFrustum f = graphics_test::UnitBoxFrustum();
    // Three triangles inside the box, the middle one reaching out through x = 1.
    const std::vector<float> xyz = {0, 0, 0,     0.5f, 0, 0,     0, 0.5f, 0,     //
                                    0, 0, 0.5f,  3,    0, 0.5f,  0, 0.5f, 0.5f,  //
                                    0, 0, -0.5f, 0.5f, 0, -0.5f, 0, 0.5f, -0.5f};
    // Strips of three keep the triangles apart and in storage order, at z = 0, 0.5 and -0.5.
    KxOglTriStripSet* set = Make(xyz, {3, 3, 3});
    // Touch picking without a wanted point keeps the first hit and stops at the second.
    KxOglPickFrustumContext touch(&f);
    touch.query.request = 0;
    set->PickFrustum(&touch);
    ASSERT_EQ(touch.hitKind, 1u);
    EXPECT_DOUBLE_EQ(touch.hitVertices[0].z, 0.0);
    // Nearest-hit picking sees every triangle and keeps the nearest, the last one.
    KxOglPickFrustumContext nearest(&f);
    set->PickFrustum(&nearest);
    ASSERT_EQ(nearest.hitKind, 1u);
    EXPECT_DOUBLE_EQ(nearest.hitVertices[0].z, -0.5);
    // Enclose picking stops at the crossing triangle: the inside one after it cannot restore a hit.
    KxOglPickFrustumContext enclose(&f);
    enclose.mode = 1;
    set->PickFrustum(&enclose);
    EXPECT_EQ(enclose.hitKind, 0u);
    // Without the crossing triangle all lie inside.
    KxOglPickFrustumContext inside(&f);
    inside.mode = 1;
    // The indices skip vertices 3 to 5, the crossing triangle, and use the first triangle again
    // with reversed winding as the third strip.
    Make(xyz, {3, 3, 3}, {0, 1, 2, 6, 7, 8, 0, 2, 1})->PickFrustum(&inside);
    EXPECT_EQ(inside.hitKind, 1u);
}

// SweepAlongX gives the fraction of the path covered before contact, and 1.0 when nothing is met.
// The wall must stop the sweep at 0.4 both as stored and through reversed indices.
TEST_F(KxOglTriStripSets, SweepMeetingAStripRecordsAContact) {
    ASSERT_TRUE(KxLPickSweep::Initialise());
    // A wall at x = 5 as one strip of two triangles, and the same wall moved out of the path.
    const std::vector<float> wall = {5, -3, -3, 5, 3, -3, 5, -3, 3, 5, 3, 3};
    std::vector<float> aside = wall;
    // Moves the wall to y from 7 to 13.
    for (size_t i = 1; i < aside.size(); i += 3) aside[i] += 10;
    EXPECT_NEAR(graphics_test::SweepAlongX(Make(wall, {4})), 0.4, 1e-9);
    EXPECT_NEAR(graphics_test::SweepAlongX(Make(wall, {4}, {3, 2, 1, 0})), 0.4, 1e-9);
    EXPECT_EQ(graphics_test::SweepAlongX(Make(aside, {4})), 1.0);
    // A strip too short for a triangle meets nothing.
    EXPECT_EQ(graphics_test::SweepAlongX(Make(wall, {2})), 1.0);
    KxLPickSweep::Terminate();
}

}  // namespace

}  // namespace tri_strip_set_test
