/*
 * Checks how the plot geometry attribute owns, merges, bounds and streams its shapes, and how it
 * registers its class. The fixture starts the partition component, notes the allocated bytes and
 * compares them again after dropping what the test held, so a lost reference in the attribute
 * shows up as a failure in TearDown. Stream tests take one of two paths: RoundTrip writes a real
 * attribute and reads it back, while ReadBody puts hand-written fields behind a valid common part
 * to reach lists that Write would not produce. Reference counts are compared with exact numbers,
 * since the shapes pass between sources, attributes and streams.
 */
#include "scene/plot_geometry_attribute.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "geometry/plot_model.h"
#include "geometry/plot_model_testing.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "scene/geometry.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "scene/type_registry.h"

namespace plot_geometry_attribute_test {

namespace {

using plot_test::FixedRepresentation;
using plot_test::MakeShape;

constexpr int32_t kVersion = 449;
constexpr KxLBox2f kUnit = {{0.0, 0.0}, {1.0, 1.0}};
constexpr KxLAffine2f kMoved = {{{1.0, 0.0, 0.0, 1.0}}, {5.0, -2.0}};

class KxOaPlotGeometryAttributeTest : public KxOaSceneStreamTest {
protected:
    // The types have to be registered before a test makes or reads objects of them; TearDown ends
    // them in the reverse order.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        FixedRepresentation::RegisterType();
        // The stream contexts keep their tables once used: made and dropped inside the count.
        m_allocated = KxUMemory::GetAllocatedBytes();
        MakeContexts();
    }
    void TearDown() override {
        // Held objects and stream contexts must be gone before the byte count is compared, and the
        // types are unregistered only after that, while no object of theirs is left.
        for (KxOaBase* held : m_held) KxOaBase::Release(held);
        m_held.clear();
        for (KxOglNode* node : m_nodes) KxOglNode::Release(node);
        m_nodes.clear();
        DropContexts();
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        FixedRepresentation::UnregisterType();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }
    template <typename T>
    T* Hold(T* object) {
        // The fixture's own reference keeps the object alive through the test, so tests need no
        // release on their early exits from a failed ASSERT.
        object->AddRef();
        m_held.push_back(object);
        return object;
    }
    template <typename T>
    T* HoldNode(T* node) {
        node->AddRef();
        m_nodes.push_back(node);
        return node;
    }
    KxOaPlotGeometryAttribute* Make() { return Hold(new KxOaPlotGeometryAttribute); }
    // Written and read back (held), with the read's error.
    KxOaPlotGeometryAttribute* RoundTrip(KxOaBase* attribute, int32_t* error) {
        KxUStreamBuffer sink;
        WriteOne(sink, attribute, kVersion);
        KxOaBase* read = ReadOne(sink, error);
        if (!read) return nullptr;
        // Pushed without an AddRef: the list takes over the reference that came with the read
        // object, and TearDown releases it.
        m_held.push_back(read);
        EXPECT_TRUE(KxOaTypeIsKindOf(read->GetType(), KxOaPlotGeometryAttribute::GetClassType()));
        return static_cast<KxOaPlotGeometryAttribute*>(read);
    }
    // An attribute read from the attribute's common part and the body that write gives (held),
    // with the read's error.
    KxOaPlotGeometryAttribute* ReadBody(const std::function<void(KxUWriteStream*)>& body, int32_t* error) {
        KxOaPlotGeometryAttribute* empty = Make();
        KxUStreamBuffer sink;
        WriteWith(sink, kVersion, [&](KxUWriteStream& writer) {
            // The qualified call skips the attribute's own Write, so just the common part goes out
            // and body supplies the key, real, points and shapes in the order Read expects.
            empty->KxOaAttribute::Write(&writer);
            body(&writer);
        });
        // Read runs directly on a held object, so the caller can look at what was kept even when
        // the stream ended in an error.
        KxOaPlotGeometryAttribute* read = Make();
        KxUReadStream reader(&sink);
        BeginRead(reader);
        read->Read(&reader);
        *error = reader.error;
        reader.End(true);
        m_read->Clear();
        return read;
    }

    std::vector<KxOaBase*> m_held;
    std::vector<KxOglNode*> m_nodes;
    // Taken in SetUp before the contexts are made, since TearDown drops them before comparing.
    uint64_t m_allocated = 0;
};

TEST_F(KxOaPlotGeometryAttributeTest, StartsEmptyWithTheClassBit) {
    KxOaPlotGeometryAttribute* attribute = Make();
    EXPECT_TRUE(attribute->HasClassBit());
    EXPECT_EQ(attribute->GetOrderKey(), 0u);
    EXPECT_EQ(attribute->GetRealValue(), 0.0);
    EXPECT_EQ(attribute->GetPoints().GetByteSize(), 0);
    EXPECT_EQ(attribute->GetShapes().GetLength(), 0);
    EXPECT_EQ(attribute->GetStateMask(), 0u);
    EXPECT_STREQ(KxOaGetTypeName(attribute->GetType()), "KxOaPlotGeometryAttribute");
    EXPECT_EQ(KxOaGetTypeName(KxOaGetParentType(attribute->GetType())), std::string("KxOaPassiveAttribute"));
    // Never paged out: the partition keeps its sheets' geometry.
    EXPECT_FALSE(KxOaAttributeIsPageable(attribute));
    KxLBox2f bounds;
    // The local box is left unset on purpose of the check: GetBounds2d has to write the empty box
    // itself when there are no shapes.
    attribute->GetBounds2d(&bounds);
    EXPECT_TRUE(KxLBox2fIsEmpty(&bounds));
}

TEST_F(KxOaPlotGeometryAttributeTest, TheLastKeyAddedWins) {
    KxOaPlotGeometryAttribute* attribute = Make();
    KxPlCoreShape* first = MakeShape(kUnit);
    attribute->AddShape(first, 5);
    // The lower key comes second, which tells replacing the key (3) from keeping the largest (5).
    attribute->AddShape(MakeShape(kUnit), 3);
    EXPECT_EQ(attribute->GetOrderKey(), 3u);
    ASSERT_EQ(attribute->GetShapes().GetLength(), 2);
    EXPECT_EQ(attribute->GetShapes().GetAt(0), first);
    // A new shape has no reference of its own, so the attribute's is the only one counted.
    EXPECT_EQ(first->GetRefCount(), 1);
}

TEST_F(KxOaPlotGeometryAttributeTest, BoundsAreTheUnionOfThePlacedShapes) {
    KxOaPlotGeometryAttribute* attribute = Make();
    attribute->AddShape(MakeShape(kUnit), 0);
    attribute->AddShape(MakeShape(kUnit, &kMoved), 0);
    // A shape with nothing to show widens nothing.
    attribute->AddShape(HoldNode(new KxPlCoreShape), 0);
    KxLBox2f bounds;
    attribute->GetBounds2d(&bounds);
    // The unit square covers 0 to 1 on both axes and the moved one x 5 to 6, y -2 to -1, so each
    // shape supplies two of the four limits.
    EXPECT_EQ(bounds.min.x, 0.0);
    EXPECT_EQ(bounds.min.y, -2.0);
    EXPECT_EQ(bounds.max.x, 6.0);
    EXPECT_EQ(bounds.max.y, 1.0);
}

TEST_F(KxOaPlotGeometryAttributeTest, TakeFromEmptiesTheSource) {
    auto* source = new KxPlResource;
    // The test keeps its own reference until the end, because it looks into the source after the
    // shapes have left it.
    source->AddRef();
    source->realValue = 4.25;
    source->orderKey = 17;
    ASSERT_TRUE(source->points.Resize(KxOglElement::kFloat2, 1));
    source->points.SetFloat2(0, 1.0f, 2.0f);
    KxPlCoreShape* a = MakeShape(kUnit);
    KxPlCoreShape* b = MakeShape(kUnit);
    source->AddShape(a);
    source->AddShape(b);

    KxOaPlotGeometryAttribute* attribute = Make();
    // An earlier shape with key 2 puts the taken ones at slots 1 and 2, which shows appending, and
    // lets 17 be seen to replace the key.
    attribute->AddShape(MakeShape(kUnit), 2);
    attribute->TakeFrom(source);
    // The null call comes before the checks, so they also prove that it changed nothing.
    attribute->TakeFrom(nullptr);
    EXPECT_EQ(source->GetShapes().GetLength(), 0);
    EXPECT_EQ(attribute->GetOrderKey(), 17u);
    EXPECT_EQ(attribute->GetRealValue(), 4.25);
    ASSERT_EQ(attribute->GetPoints().GetCount(KxOglElement::kFloat2), 1);
    EXPECT_EQ(attribute->GetPoints().Floats()[1], 2.0f);
    ASSERT_EQ(attribute->GetShapes().GetLength(), 3);
    EXPECT_EQ(attribute->GetShapes().GetAt(1), a);
    EXPECT_EQ(attribute->GetShapes().GetAt(2), b);
    // One reference each: the attribute added its own and the source dropped the one it had.
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
    // The source's points stay: only its shapes move.
    EXPECT_EQ(source->points.GetCount(KxOglElement::kFloat2), 1);
    KxOglNode::Release(source);
}

TEST_F(KxOaPlotGeometryAttributeTest, AddPlotGeometryAppendsAnAttributeOverTheDrawing) {
    auto* node = Hold(new KxOaExGeometry);
    auto* drawing = new KxPlResource;
    drawing->AddRef();
    drawing->orderKey = 4;
    drawing->AddShape(MakeShape(kUnit));
    node->AddPlotGeometry(drawing);
    ASSERT_EQ(node->GetAttributeCount(), 1);
    auto* attribute = static_cast<KxOaPlotGeometryAttribute*>(node->GetAttribute(0));
    ASSERT_EQ(attribute->GetType(), KxOaPlotGeometryAttribute::GetClassType());
    EXPECT_EQ(attribute->GetOrderKey(), 4u);
    EXPECT_EQ(attribute->GetShapes().GetLength(), 1);
    // The drawing is emptied as in TakeFrom; its own object stays alive through the test's
    // reference.
    EXPECT_EQ(drawing->GetShapes().GetLength(), 0);
    EXPECT_EQ(node->CountPlotShapes(), 1);
    KxOglNode::Release(drawing);
}

TEST_F(KxOaPlotGeometryAttributeTest, CopiesShareTheAttribute) {
    KxOaPlotGeometryAttribute* attribute = Make();
    KxOaCopyContext context;
    // The same pointer comes back, so a change made through one copy's attribute is seen by the
    // others.
    EXPECT_EQ(attribute->Clone(&context), attribute);
}

TEST_F(KxOaPlotGeometryAttributeTest, ReadsBackEqual) {
    KxOaPlotGeometryAttribute* attribute = Make();
    attribute->SetUserName(u"Sheet geometry");
    auto* drawing = new KxPlResource;
    drawing->AddRef();
    drawing->realValue = -0.5;
    ASSERT_TRUE(drawing->points.Resize(KxOglElement::kFloat2, 2));
    drawing->points.SetFloat2(0, 0.25f, 0.5f);
    drawing->points.SetFloat2(1, 8.0f, -1.0f);
    // This shape has no transform and has its flag set, the next one has a transform, so both
    // forms of the optional transform pass through the stream.
    drawing->AddShape(MakeShape(kUnit, nullptr, 1, true));
    drawing->AddShape(MakeShape({{2.0, 2.0}, {3.0, 4.0}}, &kMoved));
    // The top bit is set, so a key that went through a signed or narrower type on its way would
    // not compare equal.
    drawing->orderKey = 0xFFFFFFF0u;
    attribute->TakeFrom(drawing);
    KxOglNode::Release(drawing);

    // Starts at a value that is no success, so the check for 0 needs the read to have set it.
    int32_t error = -1;
    KxOaPlotGeometryAttribute* read = RoundTrip(attribute, &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, attribute);
    EXPECT_EQ(read->GetOrderKey(), 0xFFFFFFF0u);
    EXPECT_EQ(read->GetRealValue(), -0.5);
    EXPECT_TRUE(read->GetPoints().IsEqual(attribute->GetPoints()));
    EXPECT_TRUE(read->HasClassBit());
    KxUString name;
    read->GetUserName(&name);
    EXPECT_EQ(std::u16string(name.GetData(), size_t(name.GetLength())), u"Sheet geometry");
    ASSERT_EQ(read->GetShapes().GetLength(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        KxPlCoreShape* mine = attribute->GetShapes().GetAt(i);
        KxPlCoreShape* theirs = read->GetShapes().GetAt(i);
        // The count is not streamed: the read shape starts anew and holds the one reference that
        // Read added.
        EXPECT_EQ(theirs->GetRefCount(), 1);
        EXPECT_EQ(theirs->GetFlag(), mine->GetFlag());
        EXPECT_EQ(theirs->GetTransform() != nullptr, mine->GetTransform() != nullptr);
        // Both boxes start empty, since GetBounds2D is given a box to work on and the comparison
        // needs equal starts.
        KxLBox2f a = {{1.0, 1.0}, {0.0, 0.0}};
        KxLBox2f b = a;
        mine->GetBounds2D(&a);
        theirs->GetBounds2D(&b);
        EXPECT_EQ(a.min.x, b.min.x);
        EXPECT_EQ(a.max.y, b.max.y);
    }
}

TEST_F(KxOaPlotGeometryAttributeTest, NullShapesAreNotKept) {
    KxPlCoreShape* a = HoldNode(MakeShape(kUnit));
    KxPlCoreShape* b = HoldNode(MakeShape(kUnit, &kMoved));
    int32_t error = -1;
    KxOaPlotGeometryAttribute* read = ReadBody(
        [&](KxUWriteStream* stream) {
            // The fields by hand: key 2, real 0, no points, then a count of three entries of which
            // the middle one is null.
            stream->WriteUInt32(2);
            stream->WriteReal(0.0);
            stream->WriteInt32Value(0);
            stream->WriteInt32Value(3);
            KxOglNode::WriteTyped(stream, a);
            KxOglNode::WriteTyped(stream, nullptr);
            KxOglNode::WriteTyped(stream, b);
        },
        &error);
    ASSERT_EQ(error, 0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetShapes().GetLength(), 2);
    // Of the two real shapes only b has a transform, so finding one at slot 1 shows that b moved
    // up into the place of the null.
    EXPECT_NE(read->GetShapes().GetAt(1)->GetTransform(), nullptr);
    // Every walk over the shapes finds a shape.
    KxLBox2f bounds;
    read->GetBounds2d(&bounds);
    // The moved unit square ends at 1 + 5 = 6, so the walk got past the gap and reached b.
    EXPECT_EQ(bounds.max.x, 6.0);
}

TEST_F(KxOaPlotGeometryAttributeTest, RefusesBadShapeLists) {
    KxPlCoreShape* shape = HoldNode(MakeShape(kUnit));
    KxPlTransform* transform = new KxPlTransform;
    // Balanced by the release at the end of the test, before TearDown compares the bytes.
    transform->AddRef();
    struct Case {
        const char* name;
        int32_t points;
        int32_t count;
        int32_t good;    // shapes written before the bad one
        bool wrongType;  // a transform where a shape belongs
        // A value above 0 is the exact code wanted; -1 accepts whichever error the read ends with.
        int32_t error;
        // Shapes read before the error stay in the attribute, so this equals the good ones unless
        // the read stopped ahead of the list.
        int32_t kept;
    };
    const Case cases[] = {
        {"negative count", 0, -1, 0, false, 16, 0},
        {"points over the limit", 1310721, 1, 1, false, 16, 0},
        {"another type", 0, 3, 1, true, 24, 1},
        // A count far beyond the data: nothing is reserved for it, the read stops at the end.
        {"huge count", 0, 0x7FFFFFFF, 2, false, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t error = 0;
        KxOaPlotGeometryAttribute* read = ReadBody(
            [&](KxUWriteStream* stream) {
                stream->WriteUInt32(1);
                stream->WriteReal(0.0);
                stream->WriteInt32Value(c.points);
                stream->WriteInt32Value(c.count);
                for (int32_t i = 0; i < c.good; ++i) KxOglNode::WriteTyped(stream, shape);
                if (c.wrongType) KxOglNode::WriteTyped(stream, transform);
                // A good shape follows the wrong node: with one shape kept out of a count of
                // three, the read is seen to stop there and not to skip on.
                if (c.wrongType) KxOglNode::WriteTyped(stream, shape);
            },
            &error);
        if (c.error > 0) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_NE(error, 0);
        }
        EXPECT_EQ(read->GetShapes().GetLength(), c.kept);
    }
    KxOglNode::Release(transform);
}

TEST_F(KxOaPlotGeometryAttributeTest, PartitionStartsTheComponent) {
    // SetUp started the partition alone, so a count of at least 1 means that the partition started
    // this component.
    EXPECT_GE(KxOaPlotGeometryAttribute::IsInitialised(), 1);
    KxOaPlotGeometryAttribute::Initialise();
    // This pair is nested inside the partition's, so its Terminate must not unregister the class
    // that the next lines ask for.
    KxOaPlotGeometryAttribute::Terminate();
    EXPECT_TRUE(KxOaIsRegisteredType(KxOaPlotGeometryAttribute::GetClassType()));
    EXPECT_FALSE(KxOaIsAbstractType(KxOaPlotGeometryAttribute::GetClassType()));
}

}  // namespace

}  // namespace plot_geometry_attribute_test
