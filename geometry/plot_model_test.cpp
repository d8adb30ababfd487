/*
 * Checks the shapes, transforms, resources and paper styles of the 2D drawing model: their bounds,
 * equality, ownership and stored form. A shared fixture starts the engine, registers a test
 * representation and compares allocated bytes before and after each test, so a lost reference
 * fails the test that lost it. Stored forms are checked either by writing a node and reading it
 * back, or by writing a record body by hand and giving it to a fresh node's Read. The installed
 * cache manager is shared between tests, so a test that installs one puts null back before it
 * ends.
 */
#include "geometry/plot_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/plot_cache.h"
#include "geometry/plot_model_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_testing.h"
#include "runtime/memory.h"
#include "storage/stream_buffer.h"

namespace plot_model_test {

namespace {

using plot_test::FixedCacheManager;
using plot_test::FixedRepresentation;
using plot_test::MakeShape;

constexpr int32_t kVersion = 449;

void ExpectBox(const KxLBox2f& box, double minX, double minY, double maxX, double maxY) {
    EXPECT_DOUBLE_EQ(box.min.x, minX);
    EXPECT_DOUBLE_EQ(box.min.y, minY);
    EXPECT_DOUBLE_EQ(box.max.x, maxX);
    EXPECT_DOUBLE_EQ(box.max.y, maxY);
}

class KxPlModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = new graphics_test::EngineScope;
        FixedRepresentation::RegisterType();
        // The baseline is taken after the engine and the test type are set up, so their own
        // allocations stay out of the comparison in TearDown.
        m_allocated = KxUMemory::GetAllocatedBytes();
    }
    void TearDown() override {
        // Held nodes go first, since they count towards the bytes compared next. The test type is
        // unregistered only after its instances are released, and the engine goes last.
        for (KxOglNode* node : m_held) KxOglNode::Release(node);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        FixedRepresentation::UnregisterType();
        delete m_engine;
    }
    template <typename T>
    T* Hold(T* node) {
        // A new node arrives with a count of 0, so this makes it 1 and the release in TearDown
        // balances it. An ASSERT that leaves a test early therefore does not leak what is already
        // held.
        node->AddRef();
        m_held.push_back(node);
        return node;
    }
    // The node written at the current version and read back (held), with the read's error.
    KxOglNode* RoundTrip(KxOglNode* node, int32_t* error) {
        KxUStreamBuffer sink;
        {
            // The inner block ends the writer and destroys it before a reader opens on the same
            // buffer.
            KxUWriteStream writer(&sink);
            KxUString8 tag;
            graphics_test::BeginWrite(writer, kVersion, nullptr, &tag);
            KxOglNode::WriteTyped(&writer, node);
            EXPECT_EQ(writer.error, 0);
            EXPECT_TRUE(writer.End());
        }
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        KxOglNode* read = KxOglNode::ReadNode(&reader);
        *error = reader.error;
        reader.End(true);
        // A null result is passed on unheld, so callers assert on the error and the pointer before
        // using it.
        return read ? Hold(read) : nullptr;
    }

    // A record body written by write, outside any object reference.
    template <typename Write>
    static void WriteBody(KxUStreamBuffer& sink, Write write) {
        KxUWriteStream writer(&sink);
        KxUString8 tag;
        graphics_test::BeginWrite(writer, kVersion, nullptr, &tag);
        // The callback may write values that no node would produce itself, such as a count of -1.
        write(writer);
        EXPECT_TRUE(writer.End());
    }
    // node reads the body; the read's error.
    static int32_t ReadBody(KxUStreamBuffer& sink, KxOglNode* node) {
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        // Read is called on the node directly, so the body has to start with the node's first
        // field.
        node->Read(&reader);
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }

    graphics_test::EngineScope* m_engine = nullptr;
    std::vector<KxOglNode*> m_held;
    uint64_t m_allocated = 0;
};

// Width 1 and height 2 differ, so a result with its axes swapped cannot pass for a right one.
constexpr KxLBox2f kUnit = {{0.0, 0.0}, {1.0, 2.0}};
// The first two linear reals are where (1, 0) goes and the next two where (0, 1) goes, a quarter
// turn; the move is added after it. Corner (1, 2) lands on (-2 + 10, 1 + 20) = (8, 21).
constexpr KxLAffine2f kTurnAndMove = {{{0.0, 1.0, -1.0, 0.0}}, {10.0, 20.0}};

TEST_F(KxPlModelTest, ShapeBoundsComeFromTheRepresentationThroughTheTransform) {
    struct Case {
        const char* name;
        const KxLAffine2f* transform;
        KxLBox2f expected;
    };
    // Unequal factors tell the axes apart: 1 by 2 becomes 2 by 6.
    const KxLAffine2f scale = {{{2.0, 0.0, 0.0, 3.0}}, {0.0, 0.0}};
    const Case cases[] = {
        {"no transform", nullptr, kUnit},
        {"scaled", &scale, {{0.0, 0.0}, {2.0, 6.0}}},
        // (x, y) -> (-y + 10, x + 20)
        {"turned and moved", &kTurnAndMove, {{8.0, 20.0}, {10.0, 21.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxPlCoreShape* shape = Hold(MakeShape(kUnit, c.transform));
        // The box starts inverted, which counts as empty, so one left untouched would match none
        // of the cases.
        KxLBox2f box = {{1.0, 1.0}, {0.0, 0.0}};
        shape->GetBounds2D(&box);
        ExpectBox(box, c.expected.min.x, c.expected.min.y, c.expected.max.x, c.expected.max.y);
    }
}

TEST_F(KxPlModelTest, ShapeWithoutRepresentationLeavesTheBoxAsItWas) {
    // A tri-strip set is a geometry but not a 2D representation, so this shape has a reference and
    // still no bounds to ask for.
    auto* other = new KxOglGeomRef;
    other->SetGeometry(new KxOglTriStripSet);
    KxPlCoreShape* wrongKind = Hold(new KxPlCoreShape);
    wrongKind->SetGeometry(other);
    KxPlCoreShape* none = Hold(new KxPlCoreShape);
    for (KxPlCoreShape* shape : {wrongKind, none}) {
        KxLBox2f box = {{1.0, 1.0}, {0.0, 0.0}};
        shape->GetBounds2D(&box);
        EXPECT_TRUE(KxLBox2fIsEmpty(&box));
    }
    // Its transform still maps what the caller gave.
    wrongKind->SetTransform(new KxPlTransform(kTurnAndMove));
    // With kUnit as input the result equals the turned and moved case above: x runs from -2 + 10
    // to 10, y from 20 to 21.
    KxLBox2f box = kUnit;
    wrongKind->GetBounds2D(&box);
    ExpectBox(box, 8.0, 20.0, 10.0, 21.0);
}

TEST_F(KxPlModelTest, PlacementIsTheTransformOrTheIdentity) {
    KxPlCoreShape* shape = Hold(new KxPlCoreShape);
    EXPECT_EQ(shape->heightStep, 1);
    EXPECT_FALSE(shape->GetFlag());
    KxLAffine2f placement;
    shape->GetPlacement(&placement);
    EXPECT_EQ(placement.linear.m[0], 1.0);
    EXPECT_EQ(placement.linear.m[1], 0.0);
    EXPECT_EQ(placement.linear.m[3], 1.0);
    EXPECT_EQ(placement.translation.x, 0.0);
    auto* transform = new KxPlTransform;
    transform->SetMatrix(&kTurnAndMove);
    shape->SetTransform(transform);
    shape->GetPlacement(&placement);
    // Both values are 0 in the identity, so they can only come from the transform.
    EXPECT_EQ(placement.linear.m[2], -1.0);
    EXPECT_EQ(placement.translation.y, 20.0);
    // Setting the held object again keeps it.
    shape->SetTransform(transform);
    // Releasing the old transform before counting the new one would destroy it here, as both are
    // the same object; counting without a release would give 2.
    EXPECT_EQ(transform->GetRefCount(), 1);
}

TEST_F(KxPlModelTest, TransformsCompareTheirSixRealsExactly) {
    KxPlTransform* a = Hold(new KxPlTransform(kTurnAndMove));
    KxPlTransform* b = Hold(new KxPlTransform(kTurnAndMove));
    EXPECT_TRUE(KxOglNode::IsEqual(a, b));
    KxLAffine2f moved = kTurnAndMove;
    moved.translation.y = 20.5;
    b->SetMatrix(&moved);
    EXPECT_FALSE(KxOglNode::IsEqual(a, b));
    // NaN never equals itself, so two transforms holding the same NaN are unequal. A comparison of
    // raw bytes would call them equal.
    moved.translation.y = NAN;
    a->SetMatrix(&moved);
    b->SetMatrix(&moved);
    EXPECT_FALSE(KxOglNode::IsEqual(a, b));
}

TEST_F(KxPlModelTest, ShapesAreEqualOnlyAsTheSameObject) {
    // Both have the same bounds and no transform, yet they are unequal: shapes compare by
    // identity. The round-trip tests therefore check a shape field by field.
    KxPlCoreShape* a = Hold(MakeShape(kUnit));
    KxPlCoreShape* b = Hold(MakeShape(kUnit));
    EXPECT_FALSE(KxOglNode::IsEqual(a, b));
}

TEST_F(KxPlModelTest, ShapeReadsBackWithItsOwnReference) {
    // Step 5 and flag true both differ from the defaults of 1 and false, so the values read back
    // show which of the two is stored.
    KxPlCoreShape* shape = Hold(MakeShape(kUnit, &kTurnAndMove, 5, true));
    int32_t error = -1;
    auto* read = static_cast<KxPlCoreShape*>(RoundTrip(shape, &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    // The static_cast above checks nothing, so the type is asserted before any member is used.
    ASSERT_EQ(read->GetType(), KxPlCoreShape::GetClassType());
    EXPECT_TRUE(read->GetFlag());
    EXPECT_EQ(read->heightStep, 1);  // never stored
    ASSERT_NE(read->GetTransform(), nullptr);
    EXPECT_TRUE(KxOglNode::IsEqual(read->GetTransform(), shape->GetTransform()));
    ASSERT_NE(read->GetGeometry(), nullptr);
    // Reading builds a new reference and a new geometry with one owner each: the shape holds the
    // reference, the reference holds the geometry.
    EXPECT_NE(read->GetGeometry(), shape->GetGeometry());
    EXPECT_EQ(read->GetGeometry()->GetRefCount(), 1);
    KxOglGeometry* geometry = read->GetGeometry()->PeekGeometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->GetRefCount(), 1);  // the reference's only
    // This result needs both the stored box, which the registered test type reads itself, and the
    // stored transform.
    KxLBox2f box = {{1.0, 1.0}, {0.0, 0.0}};
    read->GetBounds2D(&box);
    ExpectBox(box, 8.0, 20.0, 10.0, 21.0);
}

TEST_F(KxPlModelTest, ShapeWithoutGeometryOrTransformReadsBackWithout) {
    KxPlCoreShape* shape = Hold(new KxPlCoreShape);
    int32_t error = -1;
    // Null parts make a valid record and read back as null without a status, unlike a part of the
    // wrong type, which gives 24.
    auto* read = static_cast<KxPlCoreShape*>(RoundTrip(shape, &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetTransform(), nullptr);
    EXPECT_EQ(read->GetGeometry(), nullptr);
}

TEST_F(KxPlModelTest, ShapeWhoseGeometryIsNoGeometryFailsWith24) {
    // A transform where the geometry belongs.
    KxPlTransform* transform = Hold(new KxPlTransform(kTurnAndMove));
    KxUStreamBuffer sink;
    WriteBody(sink, [&](KxUWriteStream& writer) {
        // A shape's body is its flag, its transform, then its geometry. The same node is accepted
        // in the second place and refused in the third.
        writer.WriteBoolWord(1);
        KxOglNode::WriteTyped(&writer, transform);
        KxOglNode::WriteTyped(&writer, transform);
    });
    KxPlCoreShape* shape = Hold(new KxPlCoreShape);
    EXPECT_EQ(ReadBody(sink, shape), 24);
    // Fields in front of the refused one keep what was read, so a failed read leaves a partly
    // filled shape.
    EXPECT_TRUE(shape->GetFlag());
    ASSERT_NE(shape->GetTransform(), nullptr);
    EXPECT_EQ(shape->GetGeometry(), nullptr);
}

TEST_F(KxPlModelTest, RenderStatsComeOnlyFromAnInstalledManager) {
    KxPlCoreShape* shape = Hold(MakeShape(kUnit));
    auto* representation = static_cast<KxPlCoreShapeRepresentation*>(shape->GetGeometry()->PeekGeometry());
    KxOglRenderValues stats;
    // 7 is a marker: without a manager the call must return false and leave the caller's values
    // alone.
    stats.count = 7;
    EXPECT_EQ(KxPlCacheManager::Get(), nullptr);
    EXPECT_FALSE(representation->GetRenderStats(&stats));
    EXPECT_EQ(stats.count, 7);
    EXPECT_EQ(stats.box[0], 1.0f);

    // The manager lives on the stack, so it must be uninstalled before the test returns. Only
    // EXPECT is used while it is installed, since a failing ASSERT would return early and leave a
    // dangling pointer behind.
    FixedCacheManager manager;
    manager.stats.bits = 3;
    manager.stats.count = 12;
    manager.stats.box[3] = 4.0f;
    KxPlCacheManager::Install(&manager);
    KxOglRenderValues filled;
    EXPECT_TRUE(representation->GetRenderStats(&filled));
    EXPECT_EQ(manager.asked, representation);
    EXPECT_EQ(filled.bits, 3);
    EXPECT_EQ(filled.count, 12);
    EXPECT_EQ(filled.box[3], 4.0f);
    // The double now returns false without writing, so the fresh values keep their default count
    // of 0.
    manager.answer = false;
    KxOglRenderValues refused;
    EXPECT_FALSE(representation->GetRenderStats(&refused));
    EXPECT_EQ(refused.count, 0);
    KxPlCacheManager::Install(nullptr);
}

TEST_F(KxPlModelTest, ResourceReadsBackItsRealPointsAndShapes) {
    KxPlResource* resource = Hold(new KxPlResource);
    resource->realValue = 2.5;
    // A non-zero key, so that the 0 read back shows it is left out of the record.
    resource->orderKey = 9;
    ASSERT_TRUE(resource->points.Resize(KxOglElement::kFloat2, 2));
    resource->points.SetFloat2(0, 1.0f, 2.0f);
    resource->points.SetFloat2(1, -3.0f, 4.5f);
    // The plain shape goes first and the transformed one second, so the checks on their transforms
    // also prove that order is kept.
    resource->AddShape(MakeShape(kUnit));
    resource->AddShape(MakeShape(kUnit, &kTurnAndMove));
    int32_t error = -1;
    auto* read = static_cast<KxPlResource*>(RoundTrip(resource, &error));
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->realValue, 2.5);
    EXPECT_EQ(read->orderKey, 0u);  // never stored
    // Resource equality looks at the points alone, so the real and the shapes need checks of their
    // own.
    EXPECT_TRUE(KxOglNode::IsEqual(read, resource));
    ASSERT_EQ(read->GetShapes().GetLength(), 2);
    EXPECT_EQ(read->GetShapes().GetAt(0)->GetTransform(), nullptr);
    EXPECT_NE(read->GetShapes().GetAt(1)->GetTransform(), nullptr);
    EXPECT_EQ(read->GetShapes().GetAt(1)->GetRefCount(), 1);
}

TEST_F(KxPlModelTest, ResourcesCompareOnlyTheirPoints) {
    KxPlResource* a = Hold(new KxPlResource);
    KxPlResource* b = Hold(new KxPlResource);
    a->realValue = 1.0;
    a->AddShape(MakeShape(kUnit));
    EXPECT_TRUE(KxOglNode::IsEqual(a, b));
    ASSERT_TRUE(b->points.Resize(KxOglElement::kFloat2, 1));
    b->points.SetFloat2(0, 1.0f, 1.0f);
    EXPECT_FALSE(KxOglNode::IsEqual(a, b));
}

TEST_F(KxPlModelTest, ResourceRefusesANegativeCount) {
    KxUStreamBuffer sink;
    WriteBody(sink, [&](KxUWriteStream& writer) {
        writer.WriteReal(1.0);
        writer.WriteInt32Value(0);
        // This takes the place of the shape count. It must be refused with 16 rather than used as
        // a length.
        writer.WriteInt32Value(-1);
    });
    KxPlResource* resource = Hold(new KxPlResource);
    EXPECT_EQ(ReadBody(sink, resource), 16);
    EXPECT_EQ(resource->GetShapes().GetLength(), 0);
}

TEST_F(KxPlModelTest, DrawingProviderForwardsToTheInstalledManager) {
    const KxLBox2f extent = {{0.0, 0.0}, {5.0, 5.0}};
    ASSERT_EQ(KxPlCacheManager::Get(), nullptr);
    // With no manager installed Begin answers true and End must still be callable. The manager
    // below never hears of this pair, so its counts end at 1.
    EXPECT_TRUE(KxPlDrawingProvider::Begin(&extent, 0));
    KxPlDrawingProvider::End();
    FixedCacheManager manager;
    manager.agree = false;
    KxPlCacheManager::Install(&manager);
    // A refusal can be told from the true given without a manager. End is forwarded even after a
    // refused Begin.
    EXPECT_FALSE(KxPlDrawingProvider::Begin(&extent, 0));
    KxPlDrawingProvider::End();
    KxPlCacheManager::Install(nullptr);
    EXPECT_EQ(manager.begun, 1);
    EXPECT_EQ(manager.ended, 1);
    ExpectBox(manager.extent, 0.0, 0.0, 5.0, 5.0);
}

TEST_F(KxPlModelTest, ComponentIsCountedAndRegistersTheTypes) {
    ASSERT_GE(KxPlCoreShape::IsInitialised(), 1);
    // The count is already at least 1, so this pair raises and lowers it without reaching 0 and
    // the types must stay registered.
    KxPlCoreShape::Init();
    KxPlCoreShape::Term();
    for (int32_t type : {KxPlCoreShape::GetClassType(), KxPlTransform::GetClassType(),
                         KxPlCoreShapeRepresentation::GetClassType(), KxPlResource::GetClassType()})
        EXPECT_TRUE(KxOglNode::IsRegisteredType(type));
    EXPECT_STREQ(KxOglNode::GetTypeName(KxPlCoreShape::GetClassType()), "KxPlCoreShape");
    EXPECT_TRUE(KxOglNode::IsAbstractType(KxPlCoreShapeRepresentation::GetClassType()));
    EXPECT_TRUE(KxOglNode::IsTypeDerivedFrom(KxPlCoreShapeRepresentation::GetClassType(),
                                             KxOglGeometry::GetClassType()));
    // The fixed stream ids of the scene format.
    EXPECT_EQ(KxOglNode::GetStreamId(KxPlCoreShape::GetClassType()), 169);
    EXPECT_EQ(KxOglNode::GetStreamId(KxPlTransform::GetClassType()), 109);
    EXPECT_EQ(KxOglNode::GetStreamId(KxPlResource::GetClassType()), 138);
}

TEST_F(KxPlModelTest, PaperStyleKeepsItsValuesAndComparesThemAll) {
    auto* paper = Hold(new KxPlPaperStyle);
    EXPECT_TRUE(paper->flag);
    EXPECT_EQ(paper->colour.argb, 0xffffffffu);
    EXPECT_EQ(paper->word, 1u);
    EXPECT_EQ(paper->width, 8.5);
    EXPECT_EQ(paper->height, 11.0);
    EXPECT_FALSE(paper->matrix.present);
    // The same values go into the original and each copy, so one later change is the only
    // difference between them.
    const auto fill = [](KxPlPaperStyle* p) {
        p->colour.argb = 0x80102030u;
        p->extra[2] = 0.5;
        p->matrix.Set({{2, 0, 0, 0, 2, 0, 1, 1, 1}});
    };
    fill(paper);
    int32_t error = -1;
    KxOglNode* read = RoundTrip(paper, &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetType(), KxPlPaperStyle::GetClassType());
    EXPECT_TRUE(KxOglNode::IsEqual(read, paper));
    auto* copy = static_cast<KxPlPaperStyle*>(read);
    EXPECT_EQ(copy->colour.argb, 0x80102030u);
    EXPECT_EQ(copy->matrix.values.m[6], 1.0);
    struct Case {
        const char* name;
        // Lambdas that capture nothing convert to this plain function pointer.
        void (*change)(KxPlPaperStyle*);
    };
    const Case cases[] = {
        {"flag", [](KxPlPaperStyle* p) { p->flag = false; }},
        {"colour", [](KxPlPaperStyle* p) { p->colour.argb = 0; }},
        {"word", [](KxPlPaperStyle* p) { p->word = 7; }},
        {"an extra real", [](KxPlPaperStyle* p) { p->extra[3] = 1.0; }},
        {"the matrix", [](KxPlPaperStyle* p) { p->matrix.values.m[4] = 3.0; }},
        {"no matrix", [](KxPlPaperStyle* p) { p->matrix.Clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxPlPaperStyle* other = Hold(new KxPlPaperStyle);
        fill(other);
        // Equality before the change proves that the change alone makes the copy differ
        // afterwards.
        ASSERT_TRUE(KxOglNode::IsEqual(other, paper));
        c.change(other);
        EXPECT_FALSE(KxOglNode::IsEqual(other, paper));
    }
}

}  // namespace

}  // namespace plot_model_test
