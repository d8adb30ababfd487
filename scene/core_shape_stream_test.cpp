/*
 * Checks the archive form of core shapes by writing them into a memory buffer at a chosen format
 * version and reading them back. Shapes either go through the registered writer of stream type 13
 * or are spelled out field by field by a ShapeBody, which also allows bodies of old versions and
 * broken ones. The fixture holds one write context and one read context for a whole test, so a
 * test that runs several streams clears the read context or refills its tables where the rounds
 * must not mix. The helpers RoundTrip and Transfer write first, close the writer, then read the
 * same buffer, and hand back stream errors for the test to compare. What is made or read through
 * the helpers goes into the fixture's lists, and TearDown frees those and compares the allocated
 * bytes with the start.
 */
#include "scene/core_shape_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/sinks.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "scene/run_transform.h"
#include "scene/scene_stream_testing.h"

namespace core_shape_stream_test {

namespace {

using Node = KxOcBaseTraversable;
using Shape = KxOaCoreShape;

// Bound for placements that should survive nearly unchanged: the level by level comparison at 449
// and the run path test. The sweep over old versions allows 1e-6 instead.
constexpr double kTolerance = 1e-12;
// What a read that runs out of data ends with.
constexpr int32_t kCutError = 18;

// The axis must have length 1 and does: 0.36 + 0.64 = 1. The linear part is set before the
// translation, and the rotation trait describes the matrix, so it may not be passed along with a
// scaled one.
KxLTransform3f Turned(double x, double y, double z, double angle) {
    KxLRotation q;
    const KxLVec3f axis = {0.6, 0.8, 0};
    KxLRotationSetAxisAngle(&q, &axis, angle);
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, &q);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsRotation);
    const KxLVec3f v = {x, y, z};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// Three different scale factors make this neither a rotation nor a uniform scale, hence the
// general linear trait. It is the placement that cannot come back as a translation or a
// translation with rotation.
KxLTransform3f Stretched() {
    KxLMatrix3f m;
    const KxLVec3f s = {1, 2, 3};
    KxLMatrix3fSetScale(&m, &s);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsGeneralLinear);
    const KxLVec3f v = {4, 5, 6};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// The legacy shape parts have no writers: a test writes their bodies through these descriptions,
// installed as the write functions of their stream types while it runs.
struct LegacySet {
    int32_t streamType;
    int32_t count;  // declared; the values written are count x components
    std::vector<float> values;
};
// The set types are fields beside the pointers so that a test can put an object of another type in
// a set's place. The objects pointed to are not owned and must live until the write is done.
struct LegacyStrips {
    const void* coords = nullptr;
    int32_t coordsType = 5;
    const void* normals = nullptr;
    int32_t normalsType = 6;
    const void* colours = nullptr;
    int32_t coloursType = 9;
    const void* texCoords = nullptr;
    std::vector<int32_t> lengths;
};
struct LegacyMaterial {
    float diffuse[3];
    float shininess;
    float transparency;
};
// Describes which fields the body announces and the material that goes with them.
struct LegacyAppearance {
    // A set bit means the field is left out. With ~(1 << 24) the material reference is the one
    // field written; with bits 9, 10 and 24 clear all three known fields follow the mask.
    uint64_t absent;
    const LegacyMaterial* material;
};

// The count and the values are written independently, so a body can declare -1 or more elements
// than its data holds. For a sound set the number of values is count times components, 3 x 3 = 9
// floats for three positions.
bool WriteLegacySet(KxUWriteStream* stream, int32_t, void* object) {
    const auto* set = static_cast<const LegacySet*>(object);
    stream->WriteInt32Value(set->count);
    stream->WriteFloatArray(set->values.data(), int32_t(set->values.size()));
    return true;
}

// A null object goes out with type 0, whatever type the caller names. The cast is needed by the
// stream's signature; the write functions here turn the pointer back into a const one and change
// nothing.
void WriteLegacyRef(KxUWriteStream* stream, const void* object, int32_t streamType) {
    stream->WriteObjectRef(const_cast<void*>(object), object ? streamType : 0, nullptr);
}

// The order of the fields is the format and has to match the reader step for step. The number of
// strip lengths is taken from the vector, so a test breaks the lengths by their values and not by
// their count.
bool WriteLegacyStrips(KxUWriteStream* stream, int32_t, void* object) {
    const auto* strips = static_cast<const LegacyStrips*>(object);
    stream->WriteKind11Word(0);
    stream->WriteInt32Value(0);
    for (int32_t i = 0; i < 3; ++i) stream->WriteKind11Word(0);
    WriteLegacyRef(stream, strips->coords, strips->coordsType);
    WriteLegacyRef(stream, strips->normals, strips->normalsType);
    WriteLegacyRef(stream, strips->colours, strips->coloursType);
    WriteLegacyRef(stream, strips->texCoords, 10);
    for (int32_t i = 0; i < 4; ++i) WriteLegacyRef(stream, nullptr, 0);
    stream->WriteKind11Word(0);
    stream->WriteInt32Value(int32_t(strips->lengths.size()));
    stream->WriteInt32Array(strips->lengths.data(), int32_t(strips->lengths.size()));
    return true;
}

// The diffuse colour is the second of four; the other three are the same grey. A reader that took
// a neighbouring colour would give 0.25 and fail the comparison with 0.3 in the version 0 test.
bool WriteLegacyMaterial(KxUWriteStream* stream, int32_t, void* object) {
    const auto* material = static_cast<const LegacyMaterial*>(object);
    const float grey[3] = {0.25f, 0.25f, 0.25f};
    stream->WriteFloat(0);
    stream->WriteFloatArray(grey, 3);
    stream->WriteFloatArray(material->diffuse, 3);
    stream->WriteFloatArray(grey, 3);
    stream->WriteFloatArray(grey, 3);
    for (int32_t i = 0; i < 3; ++i) stream->WriteInt16(0);
    stream->WriteFloat(material->shininess);
    stream->WriteFloat(material->transparency);
    return true;
}

bool WriteLegacyAppearance(KxUWriteStream* stream, int32_t, void* object) {
    const auto* appearance = static_cast<const LegacyAppearance*>(object);
    // The 64-bit mask travels as two 32-bit words, the low one first. Bits 9, 10 and 24 are all in
    // the low word.
    stream->WriteKind12Word(uint32_t(appearance->absent));
    stream->WriteKind12Word(uint32_t(appearance->absent >> 32));
    // The fields follow in this fixed order, not in the order of their bits. A clear bit other
    // than these three adds no data: the mask then announces a field that is not there, which is
    // what the bad appearance case needs.
    if (!(appearance->absent & (uint64_t(1) << 24))) WriteLegacyRef(stream, appearance->material, 3);
    if (!(appearance->absent & (uint64_t(1) << 9))) stream->WriteBoolWord(1);
    if (!(appearance->absent & (uint64_t(1) << 10))) stream->WriteKind11Word(7);
    return true;
}

// A core shape's body as a test writes it by hand, field by field; the geometry and the other
// references are written by the functions given (null references when none).
using Writer = std::function<void(KxUWriteStream&)>;
// An empty writer stands for a null reference, except for owner, whose empty form depends on the
// version, and internal, which then writes nothing at all.
struct ShapeBody {
    // Decides which fields the body has, so it must equal the version the stream was begun with.
    // WriteShapeBody goes by this value and ignores the version the stream passes to it.
    int32_t version = 449;
    double weight = 1.0;
    uint32_t flags = 0;
    Writer owner;
    Writer runTransform;
    Writer appearance;
    // Has no null form in the stream. A test that sets it must also set the flags that announce an
    // internal transform, or the reader takes its bytes for the next field.
    Writer internal;
    Writer geometry;
    // Written at version 0 and ignored at the others.
    bool terminator = true;
};

void WriteOrNull(KxUWriteStream& w, const Writer& write) {
    if (write)
        write(w);
    else
        w.WriteObjectRef(nullptr, 0, nullptr);
}

// Called by the stream in place of the shape's own writer, with a ShapeBody as the object. The
// sequence below is the format; a field moved or skipped shifts everything after it for the
// reader.
bool WriteShapeBody(KxUWriteStream* stream, int32_t, void* object) {
    const auto* body = static_cast<const ShapeBody*>(object);
    KxUWriteStream& w = *stream;
    // Halves and quarters are exact in float as well as in double, so the version 0 test can
    // compare the box with EXPECT_EQ after the conversion.
    const double corners[6] = {-1.5, -2.5, -3.5, 4.25, 5.25, 6.25};
    // Version 0 carries the bounds here, ahead of the common fields, and once more after the
    // owner.
    if (body->version == 0) {
        w.WriteRealArray(corners, 3);
        w.WriteRealArray(corners + 3, 3);
    }
    // Comes back as the shape's priorityScale: 0.5 in the version 0 test.
    w.WriteReal(body->weight);
    w.WriteUInt32(3);
    // Bits 0 and 1 are the hidden and draw-first bits and bit 8 is a change bit. The mask bits
    // stay 0, and at version 0 the reader supplies mask 1 instead.
    w.WriteKind12Word(0x0103u);
    w.WriteUInt32(body->flags);
    // Without a writer the body still needs an owner field, in the form its version uses for no
    // owner: a plain number from 28 on, a null reference before that.
    if (body->owner)
        body->owner(w);
    else if (body->version >= 28)
        w.WriteUInt32(0xFFFFFFFFu);
    else
        w.WriteObjectRef(nullptr, 0, nullptr);
    // The 0.75 after the second pair of corners comes back as the weight of the geometry
    // reference, not of the shape.
    if (body->version == 0) {
        w.WriteRealArray(corners, 3);
        w.WriteRealArray(corners + 3, 3);
        w.WriteReal(0.75);
    }
    WriteOrNull(w, body->runTransform);
    WriteOrNull(w, body->appearance);
    // There is no null reference for the missing case, since the flag word already tells the
    // reader whether this part follows.
    if (body->internal) body->internal(w);
    // Stands directly before the geometry at version 0; a zero here ends the read with error 16.
    if (body->version == 0) w.WriteBoolWord(body->terminator ? 1 : 0);
    WriteOrNull(w, body->geometry);
    return true;
}

// The body under the core shape's own stream type, its writer swapped for the while.
void WriteShape(KxUWriteStream& w, const ShapeBody& body) {
    // The stream looks up the writer by type id, so a ShapeBody can pass for a shape once the
    // writer of class 13 is swapped. Shapes nested inside the body, such as the one in the
    // coordinates' place, go through the swapped writer too.
    KxUStreamClass* shapes = KxOaGetStreamFormat()->GetClass(13);
    const KxUStreamWriteFunction saved = shapes->write;
    shapes->write = WriteShapeBody;
    w.WriteObjectRef(const_cast<ShapeBody*>(&body), 13, nullptr);
    // Must be put back before a real shape is written: WriteShapeBody would read a KxOaCoreShape
    // as a ShapeBody. The format object is shared, so the swap would otherwise reach the tests
    // that follow.
    shapes->write = saved;
}

class KxOaCoreShapeStreamTest : public KxOaSceneStreamTest {
protected:
    // Prepares the scene classes, takes the memory baseline, makes the contexts and installs the
    // legacy writers, in that order. TearDown undoes this and relies on the baseline having been
    // taken after the pools were filled.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOcTraversable::Init();
        // The run-transform pools keep their blocks for the process: they take them first.
        for (const KxLTransform3f& t :
             {scene_test::TranslationOf(1, 2, 3), Turned(1, 2, 3, 0.5), Stretched()})
            KxOaBase::DropFloating(KxOaRunTransform::Create(&t));
        // Creating and dropping one run transform of each sort the tests need makes the pools grow
        // now. If they grew during a test, their blocks would count as a leak in TearDown.
        KxOaBase::DropFloating(KxOaRunDynamicTransform::Create());
        // Taken after the pools and before the contexts, so the contexts must be dropped again
        // before TearDown compares.
        m_allocated = KxUMemory::GetAllocatedBytes();
        MakeContexts();
        KxUStreamSchema* format = KxOaGetStreamFormat();
        // Types 3 to 12 without 7 and 11, which have no reader either. Types 5 to 10 share one
        // writer, because a set is a count and floats whatever its components mean.
        const std::pair<int32_t, KxUStreamWriteFunction> writers[] = {
            {3, WriteLegacyMaterial}, {4, WriteLegacyAppearance}, {5, WriteLegacySet},
            {6, WriteLegacySet},      {8, WriteLegacySet},        {9, WriteLegacySet},
            {10, WriteLegacySet},     {12, WriteLegacyStrips},
        };
        for (const auto& [id, write] : writers) format->GetClass(id)->write = write;
    }
    // Removes the writers first, then frees in dependency order: shapes, then the scene objects
    // and geometry references they use, then the contexts.
    void TearDown() override {
        KxUStreamSchema* format = KxOaGetStreamFormat();
        // Has to list the same ids as the table in SetUp; a writer left behind would stay in the
        // shared format for later tests.
        for (int32_t id : {3, 4, 5, 6, 8, 9, 10, 12}) format->GetClass(id)->write = nullptr;
        // Shapes go before the partitions and references because they may still point at both.
        for (Shape* shape : m_shapes) delete shape;
        // Released in the reverse of the order in which they were taken.
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) KxOaBase::Release(*it);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        DropContexts();
        // Compared before the classes are terminated, since they were already initialised when the
        // baseline was taken.
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), m_allocated);
        KxOcTraversable::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    // A reference held by the test over a strip set of one triangle, with a box and an origin.
    KxOglGeomRef* StripReference(bool indexed = false) {
        // The geometry reference takes the set over through SetGeometry, and the test's own hold
        // on the reference ends in TearDown. Callers therefore do not release the result.
        auto* set = new KxOglTriStripSet;
        set->SetCoordSet(graphics_test::MakeCoords({0, 0, 0, 1, 0, 0, 0, 1, 0}));
        set->stripLengths.Resize(KxOglElement::kUInt16, 1);
        set->stripLengths.SetUInt16(0, 3);
        // The indices 0, 1, 2 name the same triangle as the plain strip, so both forms must give
        // one primitive after a round trip.
        if (indexed) {
            set->indices.Resize(KxOglElement::kUInt16, 3);
            for (int32_t i = 0; i < 3; ++i) set->indices.SetUInt16(i, uint16_t(i));
        }
        const float box[6] = {0, 0, 0, 1, 1, 0};
        // A shape translated by exactly these numbers gets an origin placement instead of a run
        // transform; several tests use 10, 20, 30 for that.
        const double origin[3] = {10, 20, 30};
        KxOglGeomRef* reference = scene_test::MakeReference(box, origin);
        reference->SetGeometry(set);
        m_references.push_back(reference);
        return reference;
    }
    // The next shape of reader, claimed (pinned, as the fragment list does) and the test's; the
    // stream deletes one whose read failed when it ends.
    Shape* ReadShape(KxUReadStream& reader) {
        int32_t id = -1;
        auto* shape = static_cast<Shape*>(reader.ReadObjectRef(&id, nullptr));
        // An ASSERT macro needs a function returning void, so the failure is recorded by hand and
        // null is returned. An object of another type must not be treated as a shape below.
        if (shape && id != KxOaCoreShapeGetStreamType()) {
            ADD_FAILURE() << "stream type " << id;
            return nullptr;
        }
        if (!shape) return nullptr;
        // The pin has to be set before the reader ends. m_shapes deletes the shape in TearDown, so
        // the stream must not see it as unclaimed and delete it as well.
        shape->flags |= Node::ePinned;
        m_shapes.push_back(shape);
        return shape;
    }
    // The fixture deletes the shape, so a test must not do so itself; it may change every field
    // freely before writing.
    Shape* NewShape(KxOglGeomRef* reference) {
        auto* shape = new Shape;
        shape->SetGeometryRef(reference);
        m_shapes.push_back(shape);
        return shape;
    }
    // Gives the reader the version from outside when the format has no name tag at that version.
    // With a tag the result is 0 and the version is not passed in.
    int32_t Headerless(int32_t version) {
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        return tag.GetLength() > 0 ? 0 : version;
    }
    // Everything write puts into one stream at a version, read back by read; the stream's error.
    int32_t Transfer(int32_t version, const std::function<void(KxUWriteStream&)>& write,
                     const std::function<void(KxUReadStream&)>& read,
                     const std::vector<std::pair<KxOaBase*, int32_t>>& known = {}) {
        // The writer and the reader share this buffer, and the writer is ended and gone before the
        // reader starts.
        KxUStreamBuffer sink;
        std::vector<int32_t> numbers;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, version);
            // The numbers the writer hands out are kept and given to the reader for the same
            // objects. Back references in the shapes then resolve to the very same scene objects
            // on both sides.
            for (const auto& [object, type] : known) numbers.push_back(writer.AddObject(object, type));
            write(writer);
            // Bodies written by hand must go out without an error even when their content is bad,
            // so an error returned from here was found by the reader.
            EXPECT_EQ(writer.error, 0);
            writer.End();
        }
        KxUReadStream reader(&sink);
        if (version == 0)
            BeginReadVersionZero(reader);
        else
            BeginRead(reader, true, Headerless(version));
        for (size_t i = 0; i < known.size(); ++i)
            reader.AddObject(known[i].first, known[i].second, numbers[i]);
        read(reader);
        // Saved before End, so that the result is the error of the read itself.
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }
    // The shapes written read back in order (each owned by the test); the write's error.
    // known: scene objects both streams hold before the shapes (as a partition record would),
    // each with the stream type its back references carry.
    // numbering runs on each stream before the shapes, as a partition stream numbers its links.
    struct Numbering {
        // Run on both sides at the same place in the stream, after the known objects and before
        // the first shape, so that both give the same links the same numbers.
        std::function<void(KxUWriteStream&)> write;
        std::function<void(KxUReadStream&)> read;
    };
    // Appends to *read without clearing it, so a caller that uses one vector for several rounds
    // clears it in between. On a write error neither *read nor *readError is touched.
    int32_t RoundTrip(int32_t version, const std::vector<Shape*>& shapes, std::vector<Shape*>* read,
                      int32_t* readError, const std::vector<std::pair<KxOaBase*, int32_t>>& known = {},
                      const Numbering& numbering = {}) {
        KxUStreamBuffer sink;
        int32_t writeError = 0;
        std::vector<int32_t> numbers;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, version);
            for (const auto& [object, type] : known) numbers.push_back(writer.AddObject(object, type));
            if (numbering.write) numbering.write(writer);
            // The shapes share one stream, so a geometry reference used by several of them is
            // stored once and shared again after reading.
            for (Shape* shape : shapes) writer.WriteObjectRef(shape, KxOaCoreShapeGetStreamType(), nullptr);
            writeError = writer.error;
            writer.End();
        }
        if (writeError) return writeError;
        KxUReadStream reader(&sink);
        BeginRead(reader, true, Headerless(version));
        for (size_t i = 0; i < known.size(); ++i)
            reader.AddObject(known[i].first, known[i].second, numbers[i]);
        if (numbering.read) numbering.read(reader);
        // Stops at the first error. The failing shape still adds an entry, usually null, so *read
        // can be shorter than shapes and its last entry may not be usable.
        for (size_t i = 0; i < shapes.size() && !reader.error; ++i) read->push_back(ReadShape(reader));
        *readError = reader.error;
        reader.End(true);
        return 0;
    }
    // Null if the shape could not be written or read; callers check with ASSERT_NE before using
    // it.
    Shape* RoundTripOne(int32_t version, Shape* shape) {
        std::vector<Shape*> read;
        int32_t readError = -1;
        EXPECT_EQ(RoundTrip(version, {shape}, &read, &readError), 0);
        EXPECT_EQ(readError, 0);
        return read.empty() ? nullptr : read[0];
    }
    // A shape read from what write wrote; the read's error. A shape read is the test's.
    int32_t ReadShapeFrom(int32_t version, const std::function<void(KxUWriteStream&)>& write, Shape** shape,
                          const std::vector<std::pair<KxOaBase*, int32_t>>& known = {}) {
        *shape = nullptr;
        // The pointer is cleared first, so a read that fails cannot leave the shape of an earlier
        // call in it.
        return Transfer(
            version, write, [&](KxUReadStream& reader) { *shape = ReadShape(reader); }, known);
    }

    // Builds partition, group and two geometry nodes, and the occurrences for them. geometry comes
    // before other in child order, which the tests on link numbers depend on.
    KxOaPartition* LinkedPartition(KxOaNode** geometry, KxOaNode** other) {
        auto* partition = new KxOaPartition(2);
        *geometry = new KxOaExGeometry;
        *other = new KxOaExGeometry;
        auto* group = new KxOaExGroup;
        group->AddChild(*geometry);
        group->AddChild(*other);
        partition->AddChild(group);
        partition->AddRef();
        m_held.push_back(partition);
        // Needs the finished tree: the nodes have occurrences to return from GetFirstLink only
        // after this call.
        partition->BuildInstanceLinks(nullptr, partition, false);
        return partition;
    }

    // The partition and the nodes below it, as the partition record puts them into a stream
    // before its shapes (the group type stands in for the partition's own, not registered here).
    static std::vector<std::pair<KxOaBase*, int32_t>> Known(KxOaPartition* partition) {
        // The partition is entered by hand with the group's stream type, ahead of the nodes below
        // it.
        std::vector<std::pair<KxOaBase*, int32_t>> known = {
            {partition, KxOaGetStreamTypeOf(KxOaExGroup::GetClassType())}};
        for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next()) {
            // The walk starts at the partition's own occurrence, which is already in the list; a
            // second entry would give it two numbers.
            if (it.current->node == partition) continue;
            known.push_back({it.current->node, KxOaGetStreamTypeOf(it.current->node->GetType())});
        }
        return known;
    }

    std::vector<Shape*> m_shapes;
    std::vector<KxOaBase*> m_held;
    std::vector<KxOglGeomRef*> m_references;
    uint64_t m_allocated = 0;
};

// Compares the 15 pairs of levels from 0 to 5, both the value GetLevelTransform returns and the
// transform itself. Two shapes can agree on the whole placement from 0 to 5 and still split it
// differently between the levels.
void ExpectSameLevels(Shape* a, Shape* b) {
    for (int32_t from = 0; from <= 5; ++from) {
        for (int32_t to = from + 1; to <= 5; ++to) {
            SCOPED_TRACE(testing::Message() << from << " to " << to);
            KxLTransform3f x, y;
            EXPECT_EQ(a->GetLevelTransform(from, to, &x), b->GetLevelTransform(from, to, &y));
            EXPECT_LE(scene_test::TransformDistance(x, y), kTolerance);
        }
    }
}

// The ids are part of the format and appear as literals in the tests here, so a change of
// registration order or of a name shows up first in this test.
TEST_F(KxOaCoreShapeStreamTest, StreamTypesTakeTheirFixedIds) {
    KxUStreamSchema* format = KxOaGetStreamFormat();
    const std::pair<const char*, int32_t> types[] = {
        {"KxOa_csMaterial", 3},   {"KxOa_csAppearance", 4},     {"KxOa_csTriStripSet", 12},
        {"KxOa_csCoordSet3f", 5}, {"KxOa_csNormalSet3f", 6},    {"KxOa_csColorSet3f", 8},
        {"KxOa_csColorSet4f", 9}, {"KxOa_csTexCoordSet2f", 10}, {"KxOaCoreShape", 13},
        {"KxOaRunPath", 73},
    };
    for (const auto& [name, id] : types) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(format->GetClass(id)->name, name);
        EXPECT_NE(format->GetClass(id)->create, nullptr);
        EXPECT_NE(format->GetClass(id)->read, nullptr);
    }
    EXPECT_EQ(KxOaCoreShapeGetStreamType(), 13);
    EXPECT_EQ(KxOaCoreShapeGetRunPathStreamType(), 73);
    EXPECT_NE(format->GetClass(13)->write, nullptr);
    EXPECT_NE(format->GetClass(73)->write, nullptr);
    // Nothing registers the two parts no reader knows.
    EXPECT_EQ(format->GetClass(7)->create, nullptr);
    EXPECT_EQ(format->GetClass(11)->create, nullptr);
    // A second start only counts; the last stop takes the stream types away.
    KxOaCoreShape::Initialise();
    // After one extra start and stop the fixture's own start still counts, so class 13 must keep
    // its name.
    KxOaCoreShape::Terminate();
    EXPECT_STREQ(format->GetClass(13)->name, "KxOaCoreShape");
}

TEST_F(KxOaCoreShapeStreamTest, FlagWordsFollowTheVersionGates) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t version;
        uint32_t stored;
        uint32_t loaded;
    };
    const uint32_t index5 = 5u << Shape::kOverrideIndexShift;
    const uint32_t index16 = 16u << Shape::kOverrideIndexShift;
    // Each row gives the flags, the version, the stored word and what that word loads as; the
    // result need not equal the input. A moved shape with level 1 is stored as bit 29 plus 0x80
    // and loads with levels 1 and 2. At 64 the word 0x4 goes out as 0x6, as the closed bit is
    // written set, and loads as 0x4 because the reader ignores that bit.
    const Case cases[] = {
        {"level 2 travels as bit 29", Shape::kLevel2 | Shape::kClosed, 449, 0x20000002u,
         Shape::kLevel2 | Shape::kClosed},
        {"moved comes back at level 2", Shape::kMoved | Shape::kLevel1, 449, 0x20000080u,
         Shape::kLevel2 | Shape::kLevel1},
        {"never stored bits", 0x8000c000u | 0x10000000u | 0x7u, 449, 0x7u, 0x7u},
        {"origin placement and local eye", Shape::kOriginPlacement | Shape::kLocalEye | index5, 449,
         Shape::kOriginPlacement | Shape::kLocalEye | index5,
         Shape::kOriginPlacement | Shape::kLocalEye | index5},
        {"level 1 folded below 243", Shape::kLevel1 | 0x4u, 242, 0x20000004u, Shape::kLevel2 | 0x4u},
        {"level 1 kept at 243", Shape::kLevel1, 243, Shape::kLevel1, Shape::kLevel1},
        {"old index field below 88", index5 | Shape::kLocalEye, 87, 5u << 24, index5},
        {"index 16 written 0 below 88", index16 | 0x4u, 87, 0x4u, 0x4u},
        {"bit 29 dropped below 69", Shape::kLevel2 | Shape::kOriginPlacement, 68, Shape::kOriginPlacement,
         Shape::kOriginPlacement},
        {"closed written set below 65", 0x4u, 64, 0x6u, 0x4u},
        {"origin placement dropped below 27", Shape::kOriginPlacement | 0x2u, 26, 0x2u, 0x0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOaCoreShapeStoredFlags(c.flags, c.version), c.stored);
        // Loads from the expected word and not from the function's own result, so two matching
        // mistakes in store and load cannot cancel out.
        EXPECT_EQ(KxOaCoreShapeLoadedFlags(c.stored, c.version, 449), c.loaded);
    }
    // Below 69 bit 30 is read only from streams whose own format knows it.
    EXPECT_EQ(KxOaCoreShapeLoadedFlags(Shape::kOriginPlacement, 30, 449), uint32_t(Shape::kOriginPlacement));
    EXPECT_EQ(KxOaCoreShapeLoadedFlags(Shape::kOriginPlacement, 30, 26), 0u);

    // Hidden, draw-first, unclipped, the full five-bit mask 0x1F and the change bits 0x1200
    // together; every version below loses some of these.
    const uint32_t all = Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | 0x1F0000u | 0x1200u;
    struct TraversableCase {
        int32_t version;
        uint32_t stored;
        uint32_t loaded;
    };
    // At 449 the low byte 0xFF is two flag bits, five mask bits and the unclipped bit. At 95 the
    // mask has four bits and the unclipped bit moves down, giving 0x7F and mask 0x0F. At 77 the
    // unclipped bit is gone, 0x3F. At 9 just the two flags are left, 0x03, and loading supplies
    // mask 1. The change bits 0x12 are stored each time and left out of the loaded value.
    const TraversableCase traversable[] = {
        {449, 0x12FFu, Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | 0x1F0000u},
        {95, 0x127Fu, Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | 0x0F0000u},
        {77, 0x123Fu, Node::eHidden | Node::eDrawFirst | 0x0F0000u},
        {9, 0x1203u, Node::eHidden | Node::eDrawFirst | 0x010000u},
    };
    for (const TraversableCase& c : traversable) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(KxOaCoreShapeStoredTraversableFlags(all, c.version), c.stored);
        EXPECT_EQ(KxOaCoreShapeLoadedTraversableFlags(c.stored, c.version), c.loaded);
    }
}

// The old flag word has four bits for the override index: 16 and above travel as none.
TEST_F(KxOaCoreShapeStreamTest, OverrideIndicesOf16AndAboveAreWrittenAsNoneBelow88) {
    KxOglGeomRef* reference = StripReference();
    struct Case {
        int32_t version;
        uint32_t index;
        uint32_t back;
    };
    // 15 is the largest index four bits can hold. Both 16 and 1000 come back as 0 at 87, so
    // neither is cut down to its low bits: 1000 would have given 8.
    for (const Case& c :
         {Case{87, 15, 15}, Case{87, 16, 0}, Case{87, 1000, 0}, Case{88, 16, 16}, Case{88, 1000, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.version << " index " << c.index);
        Shape* shape = NewShape(reference);
        shape->SetOverrideIndex(c.index);
        Shape* read = RoundTripOne(c.version, shape);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetOverrideIndex(), c.back);
        // The read context serves all the rounds, so what the last stream left in it is dropped
        // before the next one starts.
        m_read->Clear();
    }
}

// One shape of every kind of placement, flags and appearance.
struct Kinds {
    Shape* plain;
    Shape* translated;
    Shape* turned;
    Shape* stretched;
    Shape* origin;
    Shape* dynamic;
    Shape* moved;
    Shape* levels;
    // The order matters: the sweep uses the positions as indices, with 4 for origin, 5 for
    // dynamic, 6 for moved and 7 for levels.
    std::vector<Shape*> All() const {
        return {plain, translated, turned, stretched, origin, dynamic, moved, levels};
    }
};

// Writes eight shapes on one geometry reference into one stream per version. The expected flag
// words come from the store and load functions, which the flag test checks against literals.
TEST_F(KxOaCoreShapeStreamTest, EveryShapeKindRoundTripsAtEveryGate) {
    KxOglGeomRef* reference = StripReference();
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(new KxOglMaterial);
    appearance->AddRef();
    Kinds k;
    k.plain = NewShape(reference);
    k.plain->SetAppearance(appearance);
    k.plain->SetOverrideIndex(5);
    k.plain->shapeFlags |= Shape::kClosed | Shape::kRenormalise | Shape::kStyled | Shape::kLocalEye;
    // Mask 0x15 uses the fifth mask bit, which is stored at 449 but not at 95, where 0x05 remains.
    // 0x1200 are change bits, which the reader must put back in bits 8 to 15.
    k.plain->flags |= Node::eHidden | Node::eDrawFirst | Node::eIgnoreClip | 0x150000u | 0x1200u;
    k.plain->priorityScale = 0.25;
    k.plain->primitiveCount = 7;
    k.translated = NewShape(reference);
    const KxLTransform3f moveBy = scene_test::TranslationOf(1, -2, 3.5);
    k.translated->SetTransform(&moveBy);
    k.turned = NewShape(reference);
    const KxLTransform3f turn = Turned(5, 6, 7, 0.7);
    k.turned->SetTransform(&turn);
    k.stretched = NewShape(reference);
    const KxLTransform3f stretch = Stretched();
    k.stretched->SetTransform(&stretch);
    k.origin = NewShape(reference);
    // Equal to the origin of the strip reference, so the shape keeps no run transform but the
    // origin placement flag; the ASSERT makes sure the case is really covered.
    const KxLTransform3f atOrigin = scene_test::TranslationOf(10, 20, 30);
    k.origin->SetTransform(&atOrigin);
    ASSERT_TRUE(k.origin->HasOriginPlacement());
    k.dynamic = NewShape(reference);
    k.dynamic->SetTransform(&turn);
    k.dynamic->MakeDynamic();
    ASSERT_TRUE(k.dynamic->HasDynamicTransform());
    k.moved = NewShape(reference);
    k.moved->SetTransform(&moveBy);
    const KxLTransform3f moveTo = Turned(-1, 0, 2, 1.1);
    // A placement set after the first one, without being committed, is what leaves the shape in
    // the moved state.
    k.moved->SetWorldTransform(&moveTo, false, false);
    ASSERT_TRUE(k.moved->IsMoved());
    k.levels = NewShape(reference);
    k.levels->SetTransform(&turn);
    // The level flags and the internal transform are set by hand and belong together: the flags
    // announce the transform to the reader.
    k.levels->shapeFlags |= Shape::kLevel1 | Shape::kLevel2;
    k.levels->internalTransform = KxOaInternalTransform::Create(&stretch, false);

    // Mostly the two sides of a gate in turn, such as 243 and 242, 88 and 87, 69 and 68, 27 and
    // 26, 23 and 22, 10 and 9.
    for (int32_t version : {449, 243, 242, 96, 88, 87, 78, 69, 68, 65, 64, 27, 26, 23, 22, 20, 10, 9}) {
        SCOPED_TRACE(version);
        std::vector<Shape*> read;
        int32_t readError = -1;
        ASSERT_EQ(RoundTrip(version, k.All(), &read, &readError), 0);
        ASSERT_EQ(readError, 0);
        ASSERT_EQ(read.size(), k.All().size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            Shape* before = k.All()[i];
            Shape* after = read[i];
            ASSERT_NE(after, nullptr);
            const uint32_t stored = KxOaCoreShapeStoredFlags(before->shapeFlags, version);
            const uint32_t expected = KxOaCoreShapeLoadedFlags(stored, version, 449);
            // Below 27 the origin shape comes back with a run translation instead, so the plain
            // mapping of its flag word does not hold for it.
            if (version >= 27 || before != k.origin) {
                EXPECT_EQ(after->shapeFlags, expected);
            }
            const uint32_t traversable = KxOaCoreShapeLoadedTraversableFlags(
                KxOaCoreShapeStoredTraversableFlags(before->flags, version), version);
            // The leaf and shape bits belong to every shape read, the pin comes from ReadShape,
            // and the change bits are added by the reader on top of the loaded word.
            EXPECT_EQ(after->flags, Node::eLeafLevel | Node::eShapeNode | Node::ePinned | traversable |
                                        (before->flags & 0xFF00u));
            EXPECT_EQ(after->priorityScale, before->priorityScale);
            EXPECT_EQ(after->primitiveCount, before->primitiveCount);
            KxLTransform3f x, y;
            // Levels 0 to 5 cover the whole placement, which must survive at each version even
            // where the levels themselves are merged or dropped.
            before->GetLevelTransform(0, 5, &x);
            after->GetLevelTransform(0, 5, &y);
            EXPECT_LE(scene_test::TransformDistance(x, y), 1e-6);
            EXPECT_FALSE(after->HasDynamicTransform());
            KxOglGeomRef* back = after->GetGeometryRef();
            ASSERT_NE(back, nullptr);
            for (int32_t b = 0; b < 6; ++b) EXPECT_EQ(back->box[b], reference->box[b]);
            auto* strips = static_cast<KxOglTriStripSet*>(back->GetGeometry(0));
            ASSERT_NE(strips, nullptr);
            EXPECT_EQ(strips->GetType(), KxOglTriStripSet::GetClassType());
            EXPECT_EQ(strips->GetStripCount(), 1);
            // One reference written once reads back as one shared reference.
            EXPECT_EQ(back, read[0]->GetGeometryRef());
        }
        EXPECT_EQ(read[0]->appearance != nullptr, true);
        // The material was written as constructed, so 0.8 is its default diffuse value and shows
        // that the material itself came through.
        EXPECT_EQ(read[0]->appearance->material->diffuse[0], 0.8f);
        EXPECT_FALSE(read[6]->IsMoved());
        // Below 69 bit 29 is dropped on writing, so level 2 cannot be expected there.
        if (version >= 69) {
            EXPECT_NE(read[6]->shapeFlags & Shape::kLevel2, 0u);
        }
        if (version < 27) {
            // An origin placement comes back as its translation.
            EXPECT_FALSE(read[4]->HasOriginPlacement());
            ASSERT_NE(read[4]->runTransform, nullptr);
            EXPECT_EQ(read[4]->runTransform->GetType(), KxOaRunTranslation::GetClassType());
        } else {
            EXPECT_TRUE(read[4]->HasOriginPlacement());
            EXPECT_EQ(read[4]->runTransform, nullptr);
        }
        if (version >= 449) {
            // Index 6 is left out: the moved shape comes back committed at level 2, so its levels
            // differ from the source although the whole placement agrees.
            for (int32_t i : {0, 1, 2, 3, 4, 5, 7}) {
                SCOPED_TRACE(i);
                ExpectSameLevels(k.All()[size_t(i)], read[size_t(i)]);
            }
            // A dynamic placement comes back in the cheapest static form.
            ASSERT_NE(read[5]->runTransform, nullptr);
            // The source was a rotation with a translation, so that type is enough and a general
            // matrix is not needed.
            EXPECT_EQ(read[5]->runTransform->GetType(), KxOaRunTransRot::GetClassType());
            ASSERT_NE(read[7]->internalTransform, nullptr);
            EXPECT_EQ(read[7]->internalTransform->GetKind(), KxOaInternalTransform::kDefault);
        }
        m_read->Clear();
    }
    KxOglNode::Release(appearance);
}

// Each path is resolved against the partition of the reading context, and its nodes are back
// references to objects that Known has put into both streams.
TEST_F(KxOaCoreShapeStreamTest, OwnerLinksTravelAsRunPathsBelow28) {
    KxOaNode* geometry = nullptr;
    KxOaNode* other = nullptr;
    KxOaPartition* partition = LinkedPartition(&geometry, &other);
    KxOglGeomRef* reference = StripReference();
    Shape* first = NewShape(reference);
    Shape* second = NewShape(reference);
    Shape* elsewhere = NewShape(reference);
    const KxLTransform3f atOrigin = scene_test::TranslationOf(10, 20, 30);
    // Gives the first shape an origin placement, so the same round also shows it turning into a
    // translation below 27.
    first->SetTransform(&atOrigin);
    Shape::AddToLink(geometry->GetFirstLink(), first, false);
    Shape::AddToLink(geometry->GetFirstLink(), second, false);
    Shape::AddToLink(other->GetFirstLink(), elsewhere, false);
    KxOaStreamContext::SetPartition(m_write, partition);
    KxOaStreamContext::SetPartition(m_read, partition);
    for (int32_t version : {26, 1}) {
        SCOPED_TRACE(version);
        std::vector<Shape*> read;
        int32_t readError = -1;
        ASSERT_EQ(RoundTrip(version, {first, second, elsewhere}, &read, &readError, Known(partition)), 0);
        ASSERT_EQ(readError, 0);
        EXPECT_EQ(read[0]->link, geometry->GetFirstLink());
        EXPECT_EQ(read[1]->link, geometry->GetFirstLink());
        EXPECT_EQ(read[2]->link, other->GetFirstLink());
        // The two shapes added above and the two just read with the same owner; reading a shape
        // really enters it in the owner's list.
        EXPECT_EQ(KxOaLinkAsGeometry(geometry->GetFirstLink())->shapes.GetLength(), 4);
        EXPECT_FALSE(read[0]->HasOriginPlacement());
        ASSERT_NE(read[0]->runTransform, nullptr);
        EXPECT_EQ(read[0]->runTransform->GetType(), KxOaRunTranslation::GetClassType());
        KxLTransform3f placed;
        read[0]->GetTransform(&placed);
        EXPECT_LE(scene_test::TransformDistance(placed, atOrigin), kTolerance);
        // Takes the read shapes out of the lists again, otherwise the count of 4 would be wrong in
        // the next round.
        for (Shape* shape : read) shape->SetLink(nullptr);
    }
    // A reader without the partition finds no owner, and fails nothing.
    KxOaStreamContext::SetPartition(m_read, nullptr);
    std::vector<Shape*> read;
    int32_t readError = -1;
    // The written path is the same as before; just the reader lacks the partition, so an owner
    // that cannot be resolved is no error.
    ASSERT_EQ(RoundTrip(26, {first}, &read, &readError, Known(partition)), 0);
    EXPECT_EQ(readError, 0);
    EXPECT_EQ(read[0]->link, nullptr);
    first->SetLink(nullptr);
    second->SetLink(nullptr);
    elsewhere->SetLink(nullptr);
}

TEST_F(KxOaCoreShapeStreamTest, From28To31TheOwnerIsItsIndexInTheLeafOrder) {
    KxOaNode* geometry = nullptr;
    KxOaNode* other = nullptr;
    KxOaPartition* partition = LinkedPartition(&geometry, &other);
    // The first occurrence is the partition's own, and its first child is the group's, which is a
    // valid link but not one of a geometry node.
    KxOaInstanceLink* group = partition->GetFirstLink()->firstChild;
    KxOglGeomRef* reference = StripReference();
    Shape* owned = NewShape(reference);
    Shape::AddToLink(other->GetFirstLink(), owned, false);
    Shape* loose = NewShape(reference);
    // The tables are filled by hand here because no partition stream runs in this test. The old
    // entries must go first, as the position in the table is the number written.
    const auto fill = [](KxOaStreamContext* context, std::initializer_list<void*> links) {
        context->linkTable.Resize(0);
        for (void* link : links) context->linkTable.PushBack(link);
    };
    for (int32_t version : {28, 31}) {
        SCOPED_TRACE(version);
        // The writer and the reader number the same leaf occurrences, a leaf without geometry too.
        fill(m_write, {nullptr, geometry->GetFirstLink(), other->GetFirstLink()});
        fill(m_read, {nullptr, geometry->GetFirstLink(), other->GetFirstLink()});
        std::vector<Shape*> read;
        int32_t readError = -1;
        ASSERT_EQ(RoundTrip(version, {owned, loose}, &read, &readError), 0);
        ASSERT_EQ(readError, 0);
        EXPECT_EQ(read[0]->link, other->GetFirstLink());
        EXPECT_EQ(read[1]->link, nullptr);
        read[0]->SetLink(nullptr);
        // The index is the owner's place: a table refilled in another order moves it.
        fill(m_write, {other->GetFirstLink(), geometry->GetFirstLink()});
        read.clear();
        ASSERT_EQ(RoundTrip(version, {owned}, &read, &readError), 0);
        EXPECT_EQ(readError, 0);
        EXPECT_EQ(read[0]->link, nullptr);
        // The reader's table at index 0 holds no geometry occurrence.
        read.clear();
        // Index 0 now leads to the group's occurrence, which cannot own shapes, so the read fails
        // with 16.
        fill(m_read, {group, geometry->GetFirstLink()});
        ASSERT_EQ(RoundTrip(version, {owned}, &read, &readError), 0);
        EXPECT_EQ(readError, 16);
        // Past the reader's table.
        read.clear();
        // The writer is back at index 2 while the reader's table has one entry, so the index is
        // out of range.
        fill(m_write, {nullptr, geometry->GetFirstLink(), other->GetFirstLink()});
        fill(m_read, {nullptr});
        ASSERT_EQ(RoundTrip(version, {owned}, &read, &readError), 0);
        EXPECT_EQ(readError, 16);
        // An owner the writer's table does not hold cannot be written.
        fill(m_write, {geometry->GetFirstLink()});
        EXPECT_EQ(RoundTrip(version, {owned}, &read, &readError), 16);
    }
    owned->SetLink(nullptr);
}

TEST_F(KxOaCoreShapeStreamTest, From32TheOwnerIsItsNumberInThePathIndexTable) {
    KxOaNode* geometry = nullptr;
    KxOaNode* other = nullptr;
    KxOaPartition* partition = LinkedPartition(&geometry, &other);
    KxOaInstanceLink* group = partition->GetFirstLink()->firstChild;
    Shape* owned = NewShape(StripReference());
    Shape::AddToLink(other->GetFirstLink(), owned, false);
    Shape* loose = NewShape(StripReference());
    std::vector<Shape*> read;
    int32_t readError = -1;
    // Without the table of a bound partition an owner cannot be written.
    EXPECT_EQ(RoundTrip(449, {owned}, &read, &readError), 16);
    KxOaStreamContext::SetPartition(m_write, partition);
    KxOaStreamContext::SetPartition(m_read, partition);
    // Both sides walk the whole table before the first shape, so a number written by one is known
    // to the other when the shape asks for it.
    const Numbering complete = {[&](KxUWriteStream& w) { m_write->pathIndexTable->NumberAll(&w); },
                                [&](KxUReadStream& r) { m_read->pathIndexTable->CollectAll(&r); }};
    for (int32_t version : {449, 37, 32}) {
        SCOPED_TRACE(version);
        read.clear();
        ASSERT_EQ(RoundTrip(version, {owned, loose}, &read, &readError, {}, complete), 0);
        ASSERT_EQ(readError, 0);
        EXPECT_EQ(read[0]->link, other->GetFirstLink());
        EXPECT_EQ(read[1]->link, nullptr);
        read[0]->SetLink(nullptr);
    }
    owned->SetLink(nullptr);
    // A number that names a group, or no link at all, is bad data.
    for (const auto& [number, error] : {std::pair<uint32_t, int32_t>{0xFFFFFFFFu, 0}, {1u, 16}, {99u, 16}}) {
        SCOPED_TRACE(number);
        ShapeBody body;
        body.version = 449;
        // The copy under its own name is needed because a structured binding cannot be captured
        // directly before C++20.
        body.owner = [number = number](KxUWriteStream& w) { w.WriteUInt32(number); };
        body.geometry = [&](KxUWriteStream& w) { KxOglNode::WriteTyped(&w, StripReference()); };
        const auto write = [&](KxUWriteStream& w) { WriteShape(w, body); };
        const auto readBack = [&](KxUReadStream& r) {
            // Fills the reader's table without any numbers in the stream itself, so the shape's
            // number is looked up in a complete table and fails for what it names.
            m_read->pathIndexTable->CollectAll(&r);
            ReadShape(r);
        };
        EXPECT_EQ(Transfer(449, write, readBack), error);
        int32_t state = -1;
        EXPECT_EQ(m_read->pathIndexTable->GetEntry(1, &state), group);
    }
}

TEST_F(KxOaCoreShapeStreamTest, AVersionZeroBodyStoresItsBoundsAndWeightInTheReference) {
    const LegacySet coords = {5, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}};
    const LegacySet normals = {6, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}};
    const LegacySet colours = {9, 3, {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1}};
    const LegacySet texCoords = {10, 3, {0, 0, 1, 0, 0, 1}};
    LegacyStrips strips;
    strips.coords = &coords;
    strips.normals = &normals;
    strips.colours = &colours;
    strips.texCoords = &texCoords;
    strips.lengths = {3};
    const LegacyMaterial material = {{0.1f, 0.2f, 0.3f}, 2.0f, 0.5f};
    // Clears bits 24, 9 and 10 and sets the rest, so the material reference, the bool word and the
    // kind 11 word follow the mask.
    const LegacyAppearance appearance = {~((uint64_t(1) << 24) | (uint64_t(1) << 9) | (uint64_t(1) << 10)),
                                         &material};
    ShapeBody body;
    body.version = 0;
    body.weight = 0.5;
    body.appearance = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &appearance, 4); };
    body.geometry = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &strips, 12); };
    Shape* shape = nullptr;
    ASSERT_EQ(ReadShapeFrom(
                  0, [&](KxUWriteStream& w) { WriteShape(w, body); }, &shape),
              0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->priorityScale, 0.5);
    KxOglGeomRef* reference = shape->GetGeometryRef();
    ASSERT_NE(reference, nullptr);
    const float expected[6] = {-1.5f, -2.5f, -3.5f, 4.25f, 5.25f, 6.25f};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(reference->box[i], expected[i]);
    // The 0.75 written after the second corners; the 0.5 at the start of the body went to the
    // shape.
    EXPECT_EQ(reference->weight, 0.75f);
    auto* set = static_cast<KxOglTriStripSet*>(reference->GetGeometry(0));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetStripCount(), 1);
    EXPECT_EQ(set->GetPositionCount(), 3);
    ASSERT_NE(set->GetNormalSet(), nullptr);
    EXPECT_EQ(static_cast<KxOglNormalSet3f*>(set->GetNormalSet())->normals.GetCount(KxOglElement::kFloat3),
              3);
    ASSERT_NE(set->GetColorSet(), nullptr);
    EXPECT_EQ(set->GetColorSet()->GetType(), KxOglColorSet4f::GetClassType());
    // Float 7 is the fourth component of the second colour. It is there only if the colours are
    // read with four components each.
    EXPECT_EQ(static_cast<KxOglColorSet4f*>(set->GetColorSet())->colours.Floats()[7], 1.0f);
    ASSERT_NE(set->GetTexCoordSet(), nullptr);
    EXPECT_EQ(static_cast<KxOglTexCoordSet2f*>(set->GetTexCoordSet())->coords.Floats()[2], 1.0f);
    // The mask of the oldest shapes is 1; their closed bit is not theirs.
    EXPECT_EQ(shape->flags & 0xFFFFu, 0x100u);
    EXPECT_EQ(shape->flags & Node::eKindMask, 0x10000u);
    EXPECT_EQ(shape->shapeFlags & Shape::kClosed, 0u);
    ASSERT_NE(shape->appearance, nullptr);
    ASSERT_NE(shape->appearance->material, nullptr);
    EXPECT_EQ(shape->appearance->material->diffuse[2], 0.3f);
    // Written as 2.0 and read back as 1.0, whereas the transparency beside it comes back as
    // written.
    EXPECT_EQ(shape->appearance->material->shininess, 1.0f);
    EXPECT_EQ(shape->appearance->material->transparency, 0.5f);
    EXPECT_EQ(shape->link, nullptr);

    // The owner of a version-0 shape is a plain path object from the partition.
    KxOaNode* geometry = nullptr;
    KxOaNode* other = nullptr;
    KxOaPartition* partition = LinkedPartition(&geometry, &other);
    // Only the reader needs the partition, since the path is written by hand. Clearing the context
    // below leaves this binding in place, as the owner is still found.
    KxOaStreamContext::SetPartition(m_read, partition);
    KxOaPath path;
    KxOaLinkGetNodePath(other->GetFirstLink(), &path, nullptr);
    body.owner = [&](KxUWriteStream& w) { KxOaWritePathObject(&w, &path); };
    m_read->Clear();
    ASSERT_EQ(ReadShapeFrom(
                  0, [&](KxUWriteStream& w) { WriteShape(w, body); }, &shape, Known(partition)),
              0);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->link, other->GetFirstLink());
    shape->SetLink(nullptr);
}

// Every case starts from a sound body and changes one thing, so the error can be traced to that
// change.
TEST_F(KxOaCoreShapeStreamTest, BadBodiesEndWithTheirErrors) {
    const LegacySet coords = {5, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}};
    const LegacySet normalsAsCoords = {6, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}};
    // One element more than the type allows, and no data at all: error 16 shows that the count is
    // refused before any value is read.
    const LegacySet overLimit = {5, KxOglGetElementInfo(KxOglElement::kFloat3).maxCount + 1, {}};
    const LegacySet negative = {5, -1, {}};
    // The largest count allowed, so it passes the limit, but with three floats behind it. The read
    // then runs out of data and gives 18 instead of 16.
    const LegacySet unbacked = {5, KxOglGetElementInfo(KxOglElement::kFloat3).maxCount, {0, 0, 0}};
    const LegacySet rgbAsTexture = {8, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const LegacyMaterial material = {{0.1f, 0.2f, 0.3f}, 0.5f, 0.0f};
    const auto strips = [](const LegacySet* set, int32_t type, std::vector<int32_t> lengths) {
        LegacyStrips made;
        made.coords = set;
        made.coordsType = type;
        made.lengths = std::move(lengths);
        return made;
    };
    const LegacyStrips good = strips(&coords, 5, {3});
    const LegacyStrips wrongCoords = strips(&normalsAsCoords, 6, {3});
    LegacyStrips wrongNormals = good;
    wrongNormals.normals = &coords;
    wrongNormals.normalsType = 5;
    // One strip of four vertices over three positions, so its last vertex would lie outside the
    // set.
    const LegacyStrips tooLong = strips(&coords, 5, {4});
    const LegacyStrips huge = strips(&overLimit, 5, {3});
    const LegacyStrips negativeCount = strips(&negative, 5, {3});
    const LegacyStrips unbackedCount = strips(&unbacked, 5, {3});
    // A shape in the coordinates' place whose geometry is the strip set being read around it.
    LegacyStrips nesting = good;
    ShapeBody nested;
    // Must match the version of the case that uses it, as the inner body is written into the same
    // stream.
    nested.version = 22;
    nested.geometry = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &nesting, 12); };
    // Closes the circle: strips, shape, and the same strips again, which the stream writes as a
    // back reference the second time. Without that the writing would not end.
    nesting.coords = &nested;
    nesting.coordsType = 13;
    LegacyStrips wrongTexCoords = good;
    wrongTexCoords.texCoords = &rgbAsTexture;
    // Bit 3 alone is clear, a field the writer has no data for; the reader has to refuse the mask
    // itself.
    const LegacyAppearance otherField = {~(uint64_t(1) << 3), &material};
    // Announces the material and then writes a null reference for it.
    const LegacyAppearance noMaterial = {~(uint64_t(1) << 24), nullptr};
    KxOglTriStripSet* bareSet = new KxOglTriStripSet;
    bareSet->AddRef();
    KxOaExGroup* group = new KxOaExGroup;
    group->AddRef();
    const auto geometryOf = [](const LegacyStrips* made) {
        // Captures the pointer, not the strips, so the strips must outlive the table of cases;
        // they are locals of the test.
        return [made](KxUWriteStream& w) { WriteLegacyRef(&w, made, 12); };
    };
    struct Case {
        const char* name;
        int32_t version;
        std::function<void(ShapeBody&)> change;
        int32_t error;
    };
    // An object of the wrong type mostly gives 24 and a bad value 16, but a strip set without its
    // geometry reference gives 16. Appearance contents give 22, while a material in the
    // appearance's place is a type error, 24.
    const Case cases[] = {
        {"coordinates of another type", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&wrongCoords); }, 24},
        {"normals of another type", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&wrongNormals); }, 24},
        {"a strip longer than its coordinates", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&tooLong); },
         16},
        {"a count over the limit", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&huge); }, 16},
        {"a negative count", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&negativeCount); }, 16},
        {"a count the data does not back", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&unbackedCount); },
         kCutError},
        // The inner shape refuses the geometry still being read before the set's type is checked.
        {"a shape holding the strips around it", 22, [&](ShapeBody& b) { b.geometry = geometryOf(&nesting); },
         16},
        {"colours for texture coordinates", 22,
         [&](ShapeBody& b) { b.geometry = geometryOf(&wrongTexCoords); }, 24},
        {"no geometry", 22, [&](ShapeBody& b) { b.geometry = nullptr; }, 16},
        {"no geometry at 449", 449, [&](ShapeBody& b) { b.geometry = nullptr; }, 16},
        {"geometry that is no reference", 22,
         [&](ShapeBody& b) { b.geometry = [&](KxUWriteStream& w) { KxOglNode::WriteTyped(&w, bareSet); }; },
         16},
        {"a coordinate set for geometry", 22,
         [&](ShapeBody& b) { b.geometry = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &coords, 5); }; }, 24},
        {"an appearance with another field", 22,
         [&](ShapeBody& b) { b.appearance = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &otherField, 4); }; },
         22},
        {"an appearance without its material", 22,
         [&](ShapeBody& b) { b.appearance = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &noMaterial, 4); }; },
         22},
        {"a material for the appearance", 22,
         [&](ShapeBody& b) { b.appearance = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &material, 3); }; },
         24},
        {"a group for the run transform", 449,
         [&](ShapeBody& b) { b.runTransform = [&](KxUWriteStream& w) { KxOaWriteObject(&w, group); }; }, 24},
        {"an internal transform of kind 3", 449,
         [&](ShapeBody& b) {
             // Level 1 together with bit 29 makes the reader expect an internal transform, so the
             // kind written next is really looked at.
             b.flags = Shape::kLevel1 | 0x20000000u;
             b.internal = [](KxUWriteStream& w) { w.WriteKind11Word(3); };
         },
         16},
        {"a false terminator", 0, [&](ShapeBody& b) { b.terminator = false; }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeBody body;
        body.version = c.version;
        // The sound geometry depends on the version: a bare legacy strip set below 23, a typed
        // geometry reference from then on. The second branch is wrapped in std::function because
        // the two lambdas have no common type.
        body.geometry =
            c.version < 23 ? geometryOf(&good) : std::function<void(KxUWriteStream&)>([&](KxUWriteStream& w) {
                KxOglNode::WriteTyped(&w, StripReference());
            });
        c.change(body);
        Shape* shape = nullptr;
        EXPECT_EQ(ReadShapeFrom(
                      c.version, [&](KxUWriteStream& w) { WriteShape(w, body); }, &shape),
                  c.error);
        // The next case may use another version and must not find anything of the failed stream.
        m_read->Clear();
    }
    KxOglNode::Release(bareSet);
    KxOaBase::Release(group);
}

// Takes bytes off the end of a good stream, three more each time, and expects an error from each
// stream whose header still reads. A read that checked too little would accept a half-filled shape
// here.
TEST_F(KxOaCoreShapeStreamTest, EveryCutOfABodyFails) {
    const LegacySet coords = {5, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}};
    LegacyStrips strips;
    strips.coords = &coords;
    strips.lengths = {3};
    Shape* written = NewShape(StripReference());
    const KxLTransform3f turn = Turned(5, 6, 7, 0.7);
    written->SetTransform(&turn);
    // Gives the body an internal transform too, so that the cuts also fall inside that part.
    written->shapeFlags |= Shape::kLevel1 | Shape::kLevel2;
    written->internalTransform = KxOaInternalTransform::Create(&turn, false);
    for (int32_t version : {449, 22}) {
        SCOPED_TRACE(version);
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, version);
            // At 449 the shape's own writer is used. At 22 the body is written by hand, because
            // the legacy strip set has no writer of its own.
            if (version == 449) {
                writer.WriteObjectRef(written, 13, nullptr);
            } else {
                ShapeBody body;
                body.version = version;
                body.geometry = [&](KxUWriteStream& w) { WriteLegacyRef(&w, &strips, 12); };
                WriteShape(writer, body);
            }
            ASSERT_EQ(writer.error, 0);
            writer.End();
        }
        // cut is the number of bytes removed, so the part shrinks from nearly the whole stream to
        // a few bytes and is never empty.
        for (size_t cut = 8; cut < sink.GetLength(); cut += 3) {
            SCOPED_TRACE(cut);
            KxUStreamBuffer part;
            part.SetBuffer(sink.GetData(), sink.GetLength() - cut, 1);
            KxUReadStream reader(&part);
            // The reader is set up by hand because Begin is allowed to fail here, once the cut has
            // reached the header.
            reader.knownSchemas.PushBack(KxOaGetStreamFormat());
            KxOaStreamContext::Attach(reader, m_read);
            // There is no shape to read without a header, so these lengths check nothing further.
            if (!reader.Begin(true, false)) continue;
            ReadShape(reader);
            EXPECT_NE(reader.error, 0);
            reader.End(true);
            m_read->Clear();
        }
    }
}

TEST_F(KxOaCoreShapeStreamTest, OldVersionsGetTriangleStrips) {
    // Indexed strips below 20 go through a triangle mesh and come out plain.
    KxOglGeomRef* indexedReference = StripReference(true);
    indexedReference->checksum = 77;
    Shape* indexed = NewShape(indexedReference);
    EXPECT_TRUE(Shape::NeedsMeshConversion(indexed->GetGeometryRef(), 19));
    EXPECT_FALSE(Shape::NeedsMeshConversion(indexed->GetGeometryRef(), 20));
    std::vector<Shape*> read;
    int32_t readError = -1;
    ASSERT_EQ(RoundTrip(19, {indexed}, &read, &readError), 0);
    ASSERT_EQ(readError, 0);
    // RoundTrip appends, so the size also shows that no entry is left from an earlier round.
    ASSERT_EQ(read.size(), 1u);
    KxOglGeomRef* plain = read[0]->GetGeometryRef();
    ASSERT_NE(plain->GetGeometry(0), nullptr);
    ASSERT_EQ(plain->GetGeometry(0)->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_FALSE(static_cast<KxOglTriStripSet*>(plain->GetGeometry(0))->IsIndexed());
    EXPECT_EQ(plain->GetGeometry(0)->GetPrimitiveCount(), 1u);
    EXPECT_EQ(plain->translation[0], 10);
    EXPECT_EQ(plain->translation[2], 30);
    // The checksum is not stored; the conversion carries it.
    KxOglGeomRef* converted = Shape::ConvertToTriStrips(indexedReference, 19);
    EXPECT_EQ(converted->checksum, 77u);
    EXPECT_EQ(converted->translation[1], 20);
    // ConvertToTriStrips hands its result to the caller, who has to release it.
    KxOglNode::Release(converted);
    m_read->Clear();
    read.clear();
    EXPECT_EQ(RoundTrip(20, {indexed}, &read, &readError), 0);
    EXPECT_EQ(readError, 0);
    m_read->Clear();
    read.clear();

    // A parametric cylinder: its triangles as strips with the source's bounds and checksum, made
    // once for the two shapes on it, which read back sharing one reference.
    float cylinderBox[6];
    KxLVec3f placement;
    int32_t segments = 0;
    KxOglParametricCylinder* cylinder = KxOglParametricCylinder::Create(
        {1, 2, 3}, {1, 2, 8}, {1, 0, 0}, {0, 1, 0}, 2, 16, &placement, cylinderBox, &segments);
    ASSERT_NE(cylinder, nullptr);
    // Counts the triangles the cylinder emits itself, so the test needs no fixed number and can
    // compare the strips with the source.
    KxOglTrisSimplePrimitives counter;
    cylinder->EmitPrimitives(&counter);
    ASSERT_GT(counter.count, 0u);
    const double origin[3] = {placement.x, placement.y, placement.z};
    KxOglGeomRef* cylinderReference = scene_test::MakeReference(cylinderBox, origin);
    cylinderReference->SetGeometry(cylinder);
    cylinderReference->checksum = 4242;
    cylinderReference->weight = 3;
    m_references.push_back(cylinderReference);
    Shape* first = NewShape(cylinderReference);
    Shape* second = NewShape(cylinderReference);
    // The write context still holds conversions from the rounds above, so the difference is
    // checked: one conversion for the two shapes on the same reference.
    const size_t conversionsBefore = m_write->GetConversionCount();
    ASSERT_EQ(RoundTrip(19, {first, second}, &read, &readError), 0);
    ASSERT_EQ(readError, 0);
    EXPECT_EQ(m_write->GetConversionCount(), conversionsBefore + 1);
    ASSERT_EQ(read.size(), 2u);
    KxOglGeomRef* strips = read[0]->GetGeometryRef();
    EXPECT_EQ(read[1]->GetGeometryRef(), strips);
    ASSERT_NE(strips->GetGeometry(0), nullptr);
    EXPECT_EQ(strips->GetGeometry(0)->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_EQ(strips->GetGeometry(0)->GetPrimitiveCount(), counter.count);
    // Works after the stream has ended because the write context, not the stream, keeps the
    // conversions.
    ASSERT_NE(m_write->FindConversion(cylinderReference), nullptr);
    EXPECT_EQ(m_write->FindConversion(cylinderReference)->checksum, 4242u);
    EXPECT_EQ(m_write->FindConversion(cylinderReference)->weight, 3.0f);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(strips->box[k], cylinderBox[k]);
    EXPECT_EQ(strips->translation[1], placement.y);
    m_read->Clear();
    read.clear();
    // Line strips: an empty strip set below 9 (they emit no triangles), themselves from 9 on.
    auto* lines = new KxOglLineStripSet;
    lines->SetCoordSet(graphics_test::MakeCoords({0, 0, 0, 1, 1, 1}));
    // One strip of two points is one line, the primitive count expected from version 9 on.
    lines->stripLengths.Resize(KxOglElement::kUInt16, 1);
    lines->stripLengths.SetUInt16(0, 2);
    const float box[6] = {0, 0, 0, 1, 1, 1};
    KxOglGeomRef* lineReference = scene_test::MakeReference(box);
    lineReference->SetGeometry(lines);
    m_references.push_back(lineReference);
    Shape* lineShape = NewShape(lineReference);
    struct Case {
        int32_t version;
        int32_t type;
    };
    for (const Case& c :
         {Case{8, KxOglTriStripSet::GetClassType()}, Case{9, KxOglLineStripSet::GetClassType()}}) {
        SCOPED_TRACE(c.version);
        Shape* back = RoundTripOne(c.version, lineShape);
        ASSERT_NE(back, nullptr);
        KxOglGeometry* geometry = back->GetGeometryRef()->GetGeometry(0);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->GetType(), c.type);
        // The empty strip set is still a geometry object, so the shape stays readable at 8
        // although it draws nothing.
        EXPECT_EQ(geometry->GetPrimitiveCount(), c.version < 9 ? 0u : 1u);
        m_read->Clear();
    }
    // Geometry that cannot be loaded: an empty strip set below 23, the bare reference from 23.
    KxOglGeomRef* unloaded = scene_test::MakeReference(box);
    m_references.push_back(unloaded);
    Shape* empty = NewShape(unloaded);
    Shape* back = RoundTripOne(22, empty);
    ASSERT_NE(back, nullptr);
    // At 22 the body has to hold a strip set, so the reader must find a geometry object here even
    // though it has no strips.
    ASSERT_NE(back->GetGeometryRef()->GetGeometry(0), nullptr);
    EXPECT_EQ(back->GetGeometryRef()->GetGeometry(0)->GetType(), KxOglTriStripSet::GetClassType());
    EXPECT_EQ(static_cast<KxOglTriStripSet*>(back->GetGeometryRef()->GetGeometry(0))->GetStripCount(), 0);
}

}  // namespace

}  // namespace core_shape_stream_test
