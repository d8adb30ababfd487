/*
 * Exercises geometries and vertex arrays without an OpenGL context: validation of strips and
 * indices, filling vertex records, merging, comparison, cached generation, drawing on a recording
 * device and a round trip through a stream. The tests share one fixture, which builds small
 * geometries with zeroed sets and holds a reference to each until the test ends. Fake generators,
 * sinks and devices log the calls made to them, so the tests can check order as well as results.
 * Ownership is checked through reference counts and the record's ownership bits.
 */
#include "graphics/geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/vertex_array_generator.h"
#include "graphics/graphics_testing.h"
#include "runtime/memory.h"

namespace geometry_test {

namespace {

using graphics_test::ListGeometry;
using graphics_test::MakeCoords;
using graphics_test::MakeSet;

class KxOglGeometries : public ::testing::Test {
protected:
    // The engine scope is a member, so it exists before this body runs and outlives the Term call
    // in the destructor.
    KxOglGeometries() { KxOglGeometry::Init(); }
    ~KxOglGeometries() override { KxOglGeometry::Term(); }

    // Adds the fixture's own reference, so a geometry survives whatever the test does with it.
    // Reference counts expected in the tests include this one.
    template <typename G = ListGeometry>
    G* Hold(G* g) {
        g->AddRef();
        m_held.push_back(g);
        return g;
    }
    // Runs before the destructor, so the nodes are released while the geometry types are still
    // initialised.
    void TearDown() override {
        for (KxOglNode* n : m_held) KxOglNode::Release(n);
    }

    // A vertex array of count zero coordinates and attribute sets of the given sizes (-1: none).
    ListGeometry* Make(int32_t coords, int32_t tex = -1, int32_t normals = -1, int32_t colours = -1) {
        ListGeometry* g = Hold(new ListGeometry);
        // Three floats for each coordinate. A size of 0 in the other arguments makes an empty set,
        // which differs from -1, where no set is attached.
        g->SetCoordSet(MakeCoords(std::vector<float>(size_t(coords) * 3, 0.0f)));
        if (tex >= 0)
            g->SetTexCoordSet(
                MakeSet<KxOglTexCoordSet2f>(KxOglElement::kFloat2, tex, &KxOglTexCoordSet2f::coords));
        if (normals >= 0)
            g->SetNormalSet(
                MakeSet<KxOglNormalSet3s>(KxOglElement::kShort3, normals, &KxOglNormalSet3s::normals));
        if (colours >= 0)
            g->SetColorSet(
                MakeSet<KxOglColorSet4f>(KxOglElement::kFloat4, colours, &KxOglColorSet4f::colours));
        return g;
    }

    // Returns the array it filled, so a call can be written directly as an argument of Validate.
    // The array's previous content is replaced.
    static KxOglArray* UInt16s(KxOglArray* array, std::initializer_list<uint16_t> values) {
        array->Resize(KxOglElement::kUInt16, int32_t(values.size()));
        std::copy(values.begin(), values.end(), array->UShorts());
        return array;
    }

    // Element counts in the order coordinates, texture coordinates, normals, colours. Byte size is
    // divided by element size, so 10 positions are 120 / 12. A missing set gives -1 and a set of a
    // type not listed gives -2, which no expected list contains.
    static std::vector<int32_t> Counts(ListGeometry* g) {
        auto count = [](KxOglNode* set, int32_t bytes) {
            if (!set) return -1;
            if (auto* s = dynamic_cast<KxOglCoordSet3f*>(set)) return s->points.GetByteSize() / bytes;
            if (auto* s = dynamic_cast<KxOglTexCoordSet2f*>(set)) return s->coords.GetByteSize() / bytes;
            if (auto* s = dynamic_cast<KxOglNormalSet3s*>(set)) return s->normals.GetByteSize() / bytes;
            if (auto* s = dynamic_cast<KxOglColorSet4f*>(set)) return s->colours.GetByteSize() / bytes;
            return -2;
        };
        return {count(g->GetCoordSet(), 12), count(g->GetTexCoordSet(), 8), count(g->GetNormalSet(), 6),
                count(g->GetColorSet(), 16)};
    }

    graphics_test::EngineScope m_engine;
    std::vector<KxOglNode*> m_held;
};

// The type numbers must rise from base to derived and in registration order, besides the parent
// links being right.
TEST_F(KxOglGeometries, RegistersItsTypesInOrder) {
    EXPECT_STREQ(KxOglNode::GetTypeName(KxOglGeometry::GetClassType()), "KxOglGeometry");
    EXPECT_EQ(KxOglNode::GetParentType(KxOglGeometry::GetClassType()), KxOglNode::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(KxOglVertexArray::GetClassType()), KxOglGeometry::GetClassType());
    EXPECT_EQ(KxOglNode::GetParentType(KxOglCachedVertexArray::GetClassType()),
              KxOglGeometry::GetClassType());
    EXPECT_TRUE(KxOglNode::IsAbstractType(KxOglVertexArray::GetClassType()));
    EXPECT_LT(KxOglGeometry::GetClassType(), KxOglVertexArray::GetClassType());
    EXPECT_LT(KxOglVertexArray::GetClassType(), KxOglCachedVertexArray::GetClassType());
}

// Validate both answers whether the sets suffice and, on success, cuts them to the vertices in
// use. On failure the sets keep their sizes, which is why each case lists counts as well as the
// result.
TEST_F(KxOglGeometries, ValidateChecksStripsIndicesAndSets) {
    struct Case {
        const char* name;
        int32_t coords, tex, normals, colours;
        std::initializer_list<uint16_t> strips, indices;
        bool valid;
        std::vector<int32_t> counts;  // after the call
    };
    // Without indices the need is the sum of the strips: 4 + 6 = 10, so sets of 12 are cut to 10
    // and sets of 8 fail. With indices it is the highest index plus one: 0, 5, 2 needs six
    // vertices, so five normals are too few. An index of 12 is already out of range for 12
    // coordinates.
    const Case cases[] = {
        {"strips of 10 over 12", 12, 12, 12, 12, {4, 6}, {}, true, {10, 10, 10, 10}},
        {"strips of 10 over 8", 8, 8, 8, 8, {4, 6}, {}, false, {8, 8, 8, 8}},
        {"indices use six of twelve", 12, -1, 12, -1, {3}, {0, 5, 2}, true, {6, -1, 6, -1}},
        {"an index of 12", 12, -1, -1, -1, {3}, {0, 12, 2}, false, {12, -1, -1, -1}},
        {"fewer indices than the strips", 12, -1, -1, -1, {3, 3}, {0, 1, 2, 3, 4}, false, {12, -1, -1, -1}},
        {"short colours", 12, -1, -1, 9, {4, 6}, {}, false, {12, -1, -1, 9}},
        {"short normals with indices", 12, -1, 5, -1, {3}, {0, 5, 2}, false, {12, -1, 5, -1}},
        {"no strips: sets cut to the coordinates", 6, 9, 6, 7, {}, {}, true, {6, 6, 6, 6}},
        {"no strips and short texture coordinates", 6, 5, -1, -1, {}, {}, false, {6, 5, -1, -1}},
        {"indices past the strips are not looked at",
         4,
         -1,
         -1,
         -1,
         {3},
         {0, 1, 2, 900},
         true,
         {3, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since all cases share the same expectations.
        SCOPED_TRACE(c.name);
        ListGeometry* g = Make(c.coords, c.tex, c.normals, c.colours);
        KxOglArray strips, indices;
        UInt16s(&strips, c.strips);
        UInt16s(&indices, c.indices);
        EXPECT_EQ(g->Validate(&strips, &indices), c.valid);
        EXPECT_EQ(Counts(g), c.counts);
    }
    // Without coordinates there is nothing to draw from: strips that need vertices fail.
    ListGeometry* none = Hold(new ListGeometry);
    // No strips and no indices ask for nothing, so even a geometry without coordinates passes.
    EXPECT_TRUE(none->Validate(nullptr, nullptr));
    KxOglArray strips, indices, empty;
    EXPECT_FALSE(none->Validate(UInt16s(&strips, {3}), nullptr));
    // The strips array still holds the single strip of 3 from the call before.
    EXPECT_FALSE(none->Validate(&strips, UInt16s(&indices, {0, 1, 2})));
    // Two strips of length zero add up to no vertices, so missing coordinates do not matter.
    EXPECT_TRUE(none->Validate(UInt16s(&empty, {0, 0}), nullptr));
}

// The total of the strip lengths has to be kept in a type wider than 32 bits. 32,769 strips of
// 65,535 make 2,147,516,415, which would turn negative in a signed 32-bit sum and so look smaller
// than the 12 coordinates.
TEST_F(KxOglGeometries, ValidateSumsStripLengthsWithoutOverflow) {
    struct Case {
        const char* name;
        int32_t strips;  // of 65535 each
    };
    // 32,769 strips pass INT32_MAX, 65,538 UINT32_MAX: neither may wrap into a small total.
    for (const Case& c : {Case{"past INT32_MAX", 32769}, Case{"past UINT32_MAX", 65538}}) {
        SCOPED_TRACE(c.name);
        ListGeometry* g = Make(12, -1, -1, 12);
        KxOglArray strips;
        strips.Resize(KxOglElement::kUInt16, c.strips);
        std::fill(strips.UShorts(), strips.UShorts() + c.strips, uint16_t(65535));
        EXPECT_FALSE(g->Validate(&strips, nullptr));
        // The indices are valid in themselves, all 0, but twelve of them cannot cover the strips,
        // so this path has to fail on the same sum.
        KxOglArray indices;
        indices.Resize(KxOglElement::kUInt16, 12);
        std::fill(indices.UShorts(), indices.UShorts() + 12, uint16_t(0));
        EXPECT_FALSE(g->Validate(&strips, &indices));
        // Neither failed call may have cut a set.
        EXPECT_EQ(Counts(g), (std::vector<int32_t>{12, -1, -1, 12}));
    }
}

TEST_F(KxOglGeometries, ReportsFlagsFinitenessAndEmptyForms) {
    ListGeometry* coordsOnly = Make(3);
    // Coordinates alone set no flag. The values below are 4 for texture coordinates and 3 for
    // normals (1) with colours (2).
    EXPECT_EQ(coordsOnly->GetAttributeFlags(), 0u);
    EXPECT_EQ(Make(3, 3, -1, -1)->GetAttributeFlags(), 4u);
    EXPECT_EQ(Make(3, -1, 3, 3)->GetAttributeFlags(), 3u);
    EXPECT_TRUE(coordsOnly->IsFinite());
    // Float 4 is the y of the second coordinate, so the check has to look past the first point.
    static_cast<KxOglCoordSet3f*>(coordsOnly->GetCoordSet())->points.Floats()[4] =
        std::numeric_limits<float>::infinity();
    EXPECT_FALSE(coordsOnly->IsFinite());
    ListGeometry* none = Hold(new ListGeometry);
    EXPECT_TRUE(none->IsFinite());
    float box[6];
    none->GetBoundingBox(box);
    // An empty geometry reports an inverted box, with its first corner at 1 and its second at 0,
    // which cannot be mistaken for a real extent.
    EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{1, 1, 1, 0, 0, 0}));
    KxOglVertexData data;
    // All attributes are asked for, yet the record stays empty because there are no coordinates to
    // count vertices by.
    none->InitArray(&data, 7);
    EXPECT_EQ(data.vertexCount, 0);
    EXPECT_EQ(data.positions, nullptr);
    EXPECT_EQ(none->GetPositions(), nullptr);
    int32_t level = 5;
    // A plain vertex array is its own result: it needs no generator, here null, and sets the level
    // to 0.
    EXPECT_EQ(none->GetVertexArray(nullptr, &level), none);
    EXPECT_EQ(level, 0);
}

// The record points straight into the geometry's sets. Its ownership bits stay 0, so it must not
// outlive those sets and does not free them.
TEST_F(KxOglGeometries, FillFromBorrowsOnlyWantedAndWholeSets) {
    ListGeometry* g = Make(4, 4, 4, 4);
    // The mode travels with the colours: the record has it when colours are wanted and 0 when they
    // are not.
    static_cast<KxOglColorSet*>(g->GetColorSet())->mode = 4608;
    KxOglVertexData data;
    data.FillFrom(g, 7);
    EXPECT_EQ(data.vertexCount, 4);
    EXPECT_EQ(data.attributeFlags, 7u);
    EXPECT_EQ(data.colourMaterialMode, 4608u);
    EXPECT_EQ(data.positions, g->GetPositions());
    EXPECT_EQ(data.texUnits[0].coords, g->GetTexCoords());
    EXPECT_EQ(data.texUnits[0].components, 2);
    EXPECT_NE(data.shortNormals, nullptr);
    EXPECT_NE(data.rgbaColours, nullptr);
    EXPECT_EQ(data.ownership, 0u);
    // Refilling the same record with normals only must also clear the colours and texture
    // coordinates left by the first fill.
    data.FillFrom(g, 1);
    EXPECT_EQ(data.attributeFlags, 1u);
    EXPECT_EQ(data.colourMaterialMode, 0u);
    EXPECT_EQ(data.rgbaColours, nullptr);
    EXPECT_EQ(data.texUnits[0].coords, nullptr);
    // A set shorter than the coordinates is never handed to a sink.
    ListGeometry* shortColours = Make(4, -1, -1, 3);
    // Three colours for four coordinates: the colours are dropped and their flag with them, though
    // they were asked for, since reading the fourth would pass the end of the set.
    data.FillFrom(shortColours, 7);
    EXPECT_EQ(data.attributeFlags, 0u);
    EXPECT_EQ(data.rgbaColours, nullptr);
}

// Merging needs the same sets in the same forms on both sides, while the number of elements may
// differ. Float RGB colours are refused even when both sides have them.
TEST_F(KxOglGeometries, MergesLikeArraysOnly) {
    auto withNormals = [&](bool shortNormals) {
        ListGeometry* g = Hold(new ListGeometry);
        g->SetCoordSet(MakeCoords({1, 2, 3}));
        if (shortNormals) {
            g->SetNormalSet(MakeSet<KxOglNormalSet3s>(KxOglElement::kShort3, 1, &KxOglNormalSet3s::normals));
        } else {
            g->SetNormalSet(MakeSet<KxOglNormalSet3f>(KxOglElement::kFloat3, 1, &KxOglNormalSet3f::normals));
        }
        return g;
    };
    EXPECT_FALSE(withNormals(false)->CanMergeWith(withNormals(true)));
    EXPECT_TRUE(withNormals(true)->CanMergeWith(withNormals(true)));
    EXPECT_FALSE(withNormals(true)->CanMergeWith(Make(1)));
    ListGeometry* rgb = Make(1);
    rgb->SetColorSet(MakeSet<KxOglColorSet3f>(KxOglElement::kFloat3, 1, &KxOglColorSet3f::colours));
    ListGeometry* rgb2 = Make(1);
    rgb2->SetColorSet(MakeSet<KxOglColorSet3f>(KxOglElement::kFloat3, 1, &KxOglColorSet3f::colours));
    EXPECT_FALSE(rgb->CanMergeWith(rgb2));
    EXPECT_TRUE(Make(1, 1, 1, 1)->CanMergeWith(Make(2, 2, 2, 2)));

    ListGeometry* a = Make(2, 2, 2, 2);
    ListGeometry* b = Hold(new ListGeometry);
    b->SetCoordSet(MakeCoords({1, 2, 3, 4, 5, 6}));
    b->SetTexCoordSet(MakeSet<KxOglTexCoordSet2f>(KxOglElement::kFloat2, 2, &KxOglTexCoordSet2f::coords));
    b->SetNormalSet(MakeSet<KxOglNormalSet3s>(KxOglElement::kShort3, 2, &KxOglNormalSet3s::normals));
    auto* colours = MakeSet<KxOglColorSet4f>(KxOglElement::kFloat4, 2, &KxOglColorSet4f::colours);
    // Only element 1 of the colours and element 0 of the normals are given values, so their places
    // after the merge show that the order is kept.
    colours->colours.SetFloat4(1, 0.5f, 0.25f, 1, 1);
    b->SetColorSet(colours);
    static_cast<KxOglNormalSet3s*>(b->GetNormalSet())->normals.SetShort3(0, 7, 8, 9);
    const float offset[3] = {10, 20, 30};
    // The offset is added to the incoming positions only: (1, 2, 3) becomes (11, 22, 33), while
    // the two points already in the geometry stay at zero.
    a->MergeFrom(b, offset);
    EXPECT_EQ(Counts(a), (std::vector<int32_t>{4, 4, 4, 4}));
    const float* p = a->GetPositions();
    EXPECT_EQ(std::vector<float>(p, p + 12), (std::vector<float>{0, 0, 0, 0, 0, 0, 11, 22, 33, 14, 25, 36}));
    const int16_t* n = static_cast<KxOglNormalSet3s*>(a->GetNormalSet())->normals.Shorts();
    // Two normals come first, so the other's normal 0 becomes number 2, at shorts 6 to 8.
    EXPECT_EQ(std::vector<int16_t>(n + 6, n + 9), (std::vector<int16_t>{7, 8, 9}));
    const float* c = static_cast<KxOglColorSet4f*>(a->GetColorSet())->colours.Floats();
    // The other's colour 1 becomes number 3, and with four floats each it starts at float 12.
    EXPECT_EQ(c[12], 0.5f);
    EXPECT_EQ(c[13], 0.25f);
    // The other keeps its own.
    EXPECT_EQ(Counts(b), (std::vector<int32_t>{2, 2, 2, 2}));
}

TEST_F(KxOglGeometries, ComparesSetsAndCountsTheirMemory) {
    ListGeometry* a = Make(3, -1, 3, -1);
    ListGeometry* b = Make(3, -1, 3, -1);
    EXPECT_TRUE(KxOglNode::IsEqual(a, b));
    ListGeometry* c = Make(3, -1, -1, -1);
    EXPECT_FALSE(KxOglNode::IsEqual(a, c));
    // One shared set counts once.
    ListGeometry* shared = Hold(new ListGeometry);
    shared->SetCoordSet(a->GetCoordSet());
    shared->SetNormalSet(a->GetNormalSet());
    EXPECT_TRUE(KxOglNode::IsEqual(a, shared));
    // Three coordinates of 12 bytes are 36 and three short normals of 6 bytes are 18, each with 32
    // more for its set.
    const uint64_t sets = 32 + 36 + 32 + 18;
    EXPECT_EQ(KxOglNode::GetMemoryUsage(a, 0, 0), a->GetSize() + sets);
    a->ReleaseSets();
    EXPECT_EQ(a->GetCoordSet(), nullptr);
    // Releasing the sets drops only this geometry's references; the other one now holds the last
    // reference to the coordinates.
    EXPECT_EQ(shared->GetCoordSet()->GetRefCount(), 1);
}

// Records what the cache asks of it and yields the array it was given.
class RecordingGenerator : public KxOglVertexArrayGenerator {
public:
    void Reset() override { calls.push_back("Reset"); }
    void Flush() override { calls.push_back("Flush"); }
    void TriangleByIndex(uint32_t, uint32_t, uint32_t) override { calls.push_back("Triangle"); }
    KxOglVertexArray* GetVertexArray() override {
        calls.push_back("GetVertexArray");
        return result;
    }
    // Left null, it stands for a generator that produces no array.
    KxOglVertexArray* result = nullptr;
    std::vector<std::string> calls;
};

// A cached geometry that emits a single triangle, enough to follow one pass from GetVertexArray
// through EmitPrimitives into the generator.
class CachedTriangles : public KxOglCachedVertexArray {
public:
    bool IsEqualTo(const KxOglNode*) const override { return true; }
    uint32_t GetAttributeFlags() override { return 5; }
    void EmitPrimitives(KxOglSimplePrimitives* sink) override {
        // Kept so the test can see that the sink carried the geometry's flags before emission
        // began.
        flagsSeen = sink->attributeFlags;
        KxOglVertexData data;
        // Passed as not owned, because the points belong to this object and the record is a local
        // that goes away first.
        data.SetPositions(points, false);
        data.vertexCount = 3;
        sink->Begin(eKxOglTriangles, &data, 0, 3);
        sink->TriangleByIndex(0, 1, 2);
        sink->End();
    }
    KxOglVertexArray* Cached() const { return m_cached; }
    float points[9] = {};
    uint32_t flagsSeen = 0;
};

// The first request resets the generator, emits into it, flushes it and takes its array; later
// requests return the cached array until ReleaseCaches.
TEST_F(KxOglGeometries, CachedArrayGeneratesOnce) {
    auto* cached = Hold(new CachedTriangles);
    ListGeometry* made = Make(3);
    RecordingGenerator generator;
    generator.result = made;
    // A value the call must overwrite, so the check for 0 below means something.
    int32_t level = 9;
    EXPECT_EQ(cached->GetVertexArray(&generator, &level), made);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(generator.attributeFlags, 5u);
    EXPECT_EQ(cached->flagsSeen, 5u);
    EXPECT_EQ(generator.calls, (std::vector<std::string>{"Reset", "Triangle", "Flush", "GetVertexArray"}));
    // One reference is the fixture's and the other the cache's. ReleaseCaches gives up the second,
    // which brings the count back to 1.
    EXPECT_EQ(made->GetRefCount(), 2);

    // This generator's call list must stay empty, which shows that the cache answers without
    // consulting it.
    RecordingGenerator second;
    EXPECT_EQ(cached->GetVertexArray(&second, &level), made);
    EXPECT_TRUE(second.calls.empty());
    cached->ReleaseCaches();
    EXPECT_EQ(cached->Cached(), nullptr);
    EXPECT_EQ(made->GetRefCount(), 1);

    // With the cache released, all four steps run again, and a generator without a result makes
    // the request return null.
    RecordingGenerator empty;
    EXPECT_EQ(cached->GetVertexArray(&empty, &level), nullptr);
    EXPECT_EQ(empty.calls.size(), 4u);
}

// InitArray writes into a record that may already own arrays, so it has to free those it replaces
// and clear their ownership bits, while leaving the others alone.
TEST_F(KxOglGeometries, InitArrayTakesArraysOverUnowned) {
    ListGeometry* g = Make(3, 3, 3, -1);
    auto* bytes = new KxOglColorSet4ub;
    bytes->colours.Resize(KxOglElement::kUByte4, 3);
    bytes->mode = 4609;
    g->SetColorSet(bytes);
    KxOglVertexData target;
    // An owned array the geometry replaces is freed (the sanitizer build sees a leak otherwise);
    // one it has no counterpart for stays.
    auto* owned = static_cast<float*>(KxUMemory::MallocTracked(sizeof(float) * 9, 0));
    target.SetPositions(owned, true);
    auto* keptColours = static_cast<float*>(KxUMemory::MallocTracked(sizeof(float) * 12, 0));
    target.SetRgbaColours(keptColours, true);
    // Through the sink, as every geometry that is not a vertex array does it.
    g->KxOglGeometry::InitArray(&target, 7);
    EXPECT_EQ(target.vertexCount, 3);
    EXPECT_EQ(target.positions, g->GetPositions());
    EXPECT_EQ(target.colourMaterialMode, 4609u);
    EXPECT_EQ(target.byteColours, bytes->colours.Bytes());
    // Float RGBA colours have no counterpart here because the geometry's colours are bytes, so
    // both colour pointers are set afterwards.
    EXPECT_EQ(target.rgbaColours, keptColours);
    EXPECT_EQ(target.texUnits[0].components, 2);
    EXPECT_NE(target.shortNormals, nullptr);
    EXPECT_EQ(target.attributeFlags, 7u);
    // The bit for positions is gone, since they are now borrowed from the geometry; only the kept
    // colours are still the record's to free.
    EXPECT_EQ(target.ownership, eKxOglOwnRgbaColours);
}

// The primitive kinds are compared with the device's pass mask before any device call, so a pass
// for lines leaves the log empty, without even PrepareDraw.
TEST_F(KxOglGeometries, DeviceDrawsOnlyKindsOfThePass) {
    ListGeometry* triangle = Make(3);
    graphics_test::RecordingDevice device;
    device.passMask = eKxOglLines;
    triangle->RenderOnDevice(&device);
    EXPECT_TRUE(device.calls.empty());
    device.passMask = eKxOglTriangles;
    triangle->RenderOnDevice(&device);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"PrepareDraw", "Draw"}));
}

}  // namespace

namespace {

TEST_F(KxOglGeometries, WritesAndReadsItsSets) {
    ListGeometry* g = Make(3, 3, -1, 3);
    // Distinct values in the last coordinate and the middle colour, so a shift by one element
    // during reading would show.
    static_cast<KxOglCoordSet3f*>(g->GetCoordSet())->points.SetFloat3(2, 1.5f, -2, 8);
    static_cast<KxOglColorSet4f*>(g->GetColorSet())->colours.SetFloat4(1, 1, 0.5f, 0, 1);
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        // The writer is ended inside its own block, so the data is complete before a reader opens
        // the same buffer.
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        g->Write(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    ListGeometry* back = Hold(new ListGeometry);
    {
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        back->Read(&reader);
        EXPECT_EQ(reader.error, 0);
        reader.End(false);
    }
    EXPECT_EQ(back->GetAttributeFlags(), eKxOglTexCoords | eKxOglColours);
    // A set that was absent when written must come back as absent, not as an empty set.
    EXPECT_EQ(back->GetNormalSet(), nullptr);
    ASSERT_NE(back->GetCoordSet(), nullptr);
    // The geometry that was read holds the only reference, so reading leaves none behind.
    EXPECT_EQ(back->GetCoordSet()->GetRefCount(), 1);
    EXPECT_TRUE(KxOglNode::IsEqual(back->GetCoordSet(), g->GetCoordSet()));
    EXPECT_TRUE(KxOglNode::IsEqual(back->GetTexCoordSet(), g->GetTexCoordSet()));
    // Colours come back in the form the colour sets keep in memory, with the same values.
    KxOglVertexData data;
    back->InitArray(&data, eKxOglColours);
    KxOglVertex v{};
    KxOglFetchVertex(data, 1, &v);
    // A colour set kept as bytes cannot hold 0.5: 0.5 * 255 is 127.5, stored as 127, so the
    // expected value is 127 / 255. A float set returns 0.5 itself.
    const float green = dynamic_cast<KxOglColorSet4ub*>(back->GetColorSet()) ? 127 / 255.0f : 0.5f;
    EXPECT_EQ(std::vector<float>(v.colour, v.colour + 4), (std::vector<float>{1, green, 0, 1}));
    // Vertex 1 has the colour and vertex 2 the position, so each fetch is checked against an
    // element the other leaves at its default.
    EXPECT_EQ(std::vector<float>(v.position, v.position + 3), (std::vector<float>{0, 0, 0}));
    KxOglFetchVertex(data, 2, &v);
    EXPECT_EQ(std::vector<float>(v.position, v.position + 3), (std::vector<float>{1.5f, -2, 8}));
}

}  // namespace

}  // namespace geometry_test
