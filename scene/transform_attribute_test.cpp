/*
 * Exercises the transform attributes from creation through storage and back: choosing the smallest
 * class that can hold a transform, listing properties, writing and reading at several stream
 * versions, cloning, and acting on boxes, pick frusta and graph state. The fixture registers the
 * transform family and one test class before each test and takes them down in reverse order
 * afterwards. Expected transforms come from small builders and are mostly compared as matrices,
 * because one map can be held in several forms. Attributes are reference counted, so a test takes
 * a reference on what it creates and releases it at the end.
 */
#include "scene/transform_attribute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/box.h"
#include "math/pick_frustum.h"
#include "runtime/name.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"

namespace transform_attribute_test {

namespace {

KxLTransform3f Translation(double x, double y, double z) {
    KxLTransform3f t;
    const KxLVec3f v = {x, y, z};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// The angle is in radians. The trait passed with the matrix states that it is a pure rotation;
// nothing here measures that, so m has to come straight from the rotation q.
KxLTransform3f Rotation(const KxLVec3f& axis, double angle, const KxLVec3f& translation) {
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, angle);
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, &q);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsRotation);
    KxLTransform3f::Translate(&t, &translation);
    return t;
}

// The uniform scale trait is passed even for s = 1, where the map is the identity. The factory
// test relies on this to show that such a transform still counts as none.
KxLTransform3f UniformScale(double s) {
    KxLMatrix3f m;
    KxLMatrix3fSetUniformScale(&m, s);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, eKxLTraitsUniformScale);
    return t;
}

// Compares what two transforms do, not how they hold it: both are expanded to 4 by 4 matrices
// whose 16 entries must agree within 1e-12. The parameters are passed by value, so the expansion
// works on this function's own objects. A failure prints the index of the entry.
void ExpectSameMap(KxLTransform3f a, KxLTransform3f b) {
    KxLMatrix4f ma, mb;
    KxLTransform3f::GetMatrix4f(&a, &ma);
    KxLTransform3f::GetMatrix4f(&b, &mb);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ma.m[i], mb.m[i], 1e-12) << i;
}

// A plug-in's transform class: evaluates through the bound-target operations only.
class TestPlacement : public KxOaTransform {
public:
    // Holds 0 until KxOaRegisterClass writes the type index here. Unregistering does not reset it,
    // so the next test registers with the old index still in place; the registry reuses that index
    // if its entry is free and assigns a new one if not.
    static int32_t s_type;
    static KxOaBase* Create() { return new TestPlacement; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestPlacement); }
    void Evaluate() override {
        if (mode == 1) {
            const KxLVec3f v = {1, 2, 3};
            Scale(2.0);
            Translate(&v);
        } else if (mode == 2) {
            // Scaling all three axes by -1 has determinant -1, so the map turns orientation round.
            // The mark is what the clone test expects back as reverses 1.
            Scale(-1.0);
            MarkReverses();
        }
    }
    // Selects what Evaluate does: 0 leaves the target alone, which gives the identity, 1 scales
    // and translates, 2 mirrors. Set it before the object is cloned or asked for its transform.
    int32_t mode = 0;
};
int32_t TestPlacement::s_type = 0;

class KxOaTransformTest : public KxOaSceneStreamTest {
protected:
    // The order matters: TestPlacement names KxOaTransform as its parent, and the registry looks
    // the parent up at registration. Registered before its parent, the class would have no
    // ancestors.
    void SetUp() override {
        KxOaName::Initialise();
        KxOaTransform::Initialise();
        KxOaRegisterClass(&TestPlacement::s_type, "TestPlacement", KxOaTransform::GetClassType(),
                          TestPlacement::Create);
        MakeContexts();
    }
    // Undoes SetUp backwards. TestPlacement has to go before the transform family, because its
    // type record points to the parent's record.
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestPlacement::s_type);
        KxOaTransform::Terminate();
        KxOaName::Terminate();
    }

    // Yields the version only when m_tag is empty, so the reader is told it by hand just where
    // there is no tag to go by; otherwise it yields 0.
    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }

    // Written at version and read back, counted for the caller.
    KxOaTransform* RoundTrip(KxOaTransform* source, int32_t version) {
        KxUStreamBuffer sink;
        WriteOne(sink, source, version);
        // Starts at -1 so that a read which never stores its result fails the check below.
        int32_t error = -1;
        KxOaBase* read = ReadOne(sink, &error, true, Headerless(version));
        EXPECT_EQ(error, 0);
        return static_cast<KxOaTransform*>(read);
    }
};

// The two base classes are abstract because they have no stream type, while the three concrete
// ones must have one, or their objects could not be stored. The family hangs under
// KxOaRenderAttribute in two steps, through KxOaTransform and then KxOaExBaseTransform.
TEST_F(KxOaTransformTest, ClassesAreRegisteredAsAFamily) {
    EXPECT_EQ(KxOaTransform::IsInitialised(), 1);
    EXPECT_TRUE(KxOaIsAbstractType(KxOaTransform::GetClassType()));
    EXPECT_TRUE(KxOaIsAbstractType(KxOaExBaseTransform::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(KxOaTransform::GetClassType()), KxOaRenderAttribute::GetClassType());
    for (int32_t type :
         {KxOaExTrans::GetClassType(), KxOaExTransRot::GetClassType(), KxOaExTransform::GetClassType()}) {
        EXPECT_EQ(KxOaGetParentType(type), KxOaExBaseTransform::GetClassType());
        EXPECT_NE(KxOaGetStreamTypeOf(type), 0);
    }
    EXPECT_STREQ(KxOaGetTypeName(KxOaExTransRot::GetClassType()), "KxOaExTransRot");
}

TEST_F(KxOaTransformTest, FactoryPicksTheSmallestClass) {
    const double quarter = std::numbers::pi / 2;
    // A scale of 1 and a default transform are both the identity, and with reverses 0 the factory
    // answers null for either. Callers must therefore be ready for null as the sign that no
    // attribute is needed.
    const KxLTransform3f unit = UniformScale(1.0);
    EXPECT_EQ(KxOaCreateTransformAttribute(&unit, 0), nullptr);
    KxLTransform3f identity;
    EXPECT_EQ(KxOaCreateTransformAttribute(&identity, 0), nullptr);

    // The cases show when a smaller class no longer suffices: a scale needs the general class, and
    // so does reverses 1, even on a plain translation or on the identity, which then does not give
    // null.
    struct Case {
        const char* name;
        KxLTransform3f transform;
        int32_t reverses;
        int32_t type;
    };
    const Case cases[] = {
        {"translation", Translation(4, 5, 6), 0, KxOaExTrans::GetClassType()},
        {"90 degrees about z", Rotation({0, 0, 1}, quarter, {0, 0, 0}), 0, KxOaExTransRot::GetClassType()},
        {"rotation and translation", Rotation({1, 0, 0}, quarter, {1, 2, 3}), 0,
         KxOaExTransRot::GetClassType()},
        {"uniform scale 2", UniformScale(2.0), 0, KxOaExTransform::GetClassType()},
        {"translation that mirrors", Translation(1, 0, 0), 1, KxOaExTransform::GetClassType()},
        {"identity that mirrors", KxLTransform3f(), 1, KxOaExTransform::GetClassType()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaTransform* attribute = KxOaCreateTransformAttribute(&c.transform, c.reverses);
        ASSERT_NE(attribute, nullptr);
        // Pairs with the Release at the end of the round, which lets the attribute go.
        attribute->AddRef();
        EXPECT_EQ(attribute->GetType(), c.type);
        EXPECT_TRUE(attribute->HasClassBit());
        EXPECT_EQ(attribute->GetStateFlags(), 1u);
        EXPECT_TRUE(attribute->IsRenderAttribute());
        KxLTransform3f back;
        // The return value is the reverses flag and the transform comes back through the pointer,
        // so both halves of the factory's input are checked.
        EXPECT_EQ(KxOaTransform::GetTransform3f(attribute, &back), c.reverses);
        ExpectSameMap(back, c.transform);
        KxOaBase::Release(attribute);
    }
    KxLTransform3f turn = Rotation({0, 0, 1}, quarter, {0, 0, 0});
    // The cast is unchecked; it holds because the quarter turn about z is one of the cases above,
    // where its type was found to be KxOaExTransRot.
    auto* rot = static_cast<KxOaExTransRot*>(KxOaCreateTransformAttribute(&turn, 0));
    rot->AddRef();
    EXPECT_EQ(rot->GetTranslation().x, 0.0);
    EXPECT_EQ(rot->GetTranslation().y, 0.0);
    EXPECT_EQ(rot->GetTranslation().z, 0.0);
    // A quarter turn about z has the quaternion z part sin(45 degrees) = sqrt(0.5), about 0.7071.
    // The absolute value is taken because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(rot->GetRotation().z), std::sqrt(0.5), 1e-12);
    KxOaBase::Release(rot);
}

TEST_F(KxOaTransformTest, PropertiesOfARotationWithTranslation) {
    KxLRotation q;
    const KxLVec3f axis = {1, 0, 0};
    KxLRotationSetAxisAngle(&q, &axis, std::numbers::pi / 2);
    auto* attribute = new KxOaExTransRot({1, 2, 3}, q);
    attribute->AddRef();
    KxUNameTable names;
    KxOaPropertyVector list;
    attribute->GetProperties(&list, &names, 0);
    struct Expected {
        const char* key;
        int32_t kind;
        double value;
    };
    // The rows stand in the order in which the properties must appear, since they are compared by
    // position. The axis {1, 0, 0} and the angle pi / 2 have to be recovered from the stored
    // quaternion.
    const Expected expected[] = {
        {"KxOaTransformScale0", 1, 1},        {"KxOaTransformScale1", 1, 1},
        {"KxOaTransformScale2", 1, 1},        {"KxOaTransformRotationAngle", 7, std::numbers::pi / 2},
        {"KxOaTransformRotationAxis0", 1, 1}, {"KxOaTransformRotationAxis1", 1, 0},
        {"KxOaTransformRotationAxis2", 1, 0}, {"KxOaTransformTranslation0", 6, 1},
        {"KxOaTransformTranslation1", 6, 2},  {"KxOaTransformTranslation2", 6, 3},
        {"KxOaTransformReverses", 3, 0},
    };
    // Stops the test on a wrong length, so the loop never asks for an entry past the end.
    ASSERT_EQ(list.GetLength(), 11);
    for (int32_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(expected[i].key);
        EXPECT_STREQ(list.GetAt(i)->GetInternalName(), expected[i].key);
        EXPECT_EQ(list.GetAt(i)->Value().GetType(), expected[i].kind);
        // Kind 3 is read as a boolean and the other kinds as reals, so the value column is not
        // used for the last row.
        if (expected[i].kind == 3) {
            EXPECT_FALSE(list.GetBool(i));
        } else {
            EXPECT_NEAR(list.GetReal(i), expected[i].value, 1e-9);
        }
    }
    // A second call empties the list first.
    attribute->GetProperties(&list, nullptr, 0);
    // A list that was appended to would now hold 22 entries.
    EXPECT_EQ(list.GetLength(), 11);
    KxOaBase::Release(attribute);
}

TEST_F(KxOaTransformTest, StoredFormsRoundTripAtEveryVersion) {
    KxLRotation q;
    const KxLVec3f axis = {0, 1, 0};
    KxLRotationSetAxisAngle(&q, &axis, 0.3);
    // The linear part is sheared and unevenly scaled, so neither a translation nor a rotation
    // could hold it, and a field that is lost or swapped shows up.
    KxLAffine3f affine = {{{1, 2, 0, 0, 1, 0, 0.5, 0, 3}}, {7, 8, 9}};
    for (int32_t version : {449, 22, 21, 4, 3}) {
        SCOPED_TRACE(version);
        // 1e300 is far outside the range of a float, so a stored form that narrowed the doubles
        // would fail the exact comparison below.
        KxOaTransform* sources[] = {new KxOaExTrans({-1, 0.25, 1e300}), new KxOaExTransRot({1, 2, 3}, q),
                                    new KxOaExTransform(affine, 1)};
        for (KxOaTransform* source : sources) {
            source->AddRef();
            source->SetUserName(u"Placement");
            source->SetClassUserName(new KxUName(u"Frame", "TestFrame"));
            KxOaTransform* back = RoundTrip(source, version);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->GetType(), source->GetType());
            EXPECT_TRUE(back->HasClassBit());
            // Writing must leave the source as it was, including at version 3, where the class bit
            // is missing from the stored word.
            EXPECT_TRUE(source->HasClassBit());
            EXPECT_EQ(back->GetStateFlags(), source->GetStateFlags());
            EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Placement");
            KxLTransform3f a, b;
            EXPECT_EQ(KxOaTransform::GetTransform3f(back, &b), KxOaTransform::GetTransform3f(source, &a));
            // Exact equality, not a tolerance: the values have to survive the stream bit for bit.
            EXPECT_TRUE(KxLTransform3f::ExactEquals(&a, &b));
            KxOaBase::Release(back);
            KxOaBase::Release(source);
        }
    }
}

// The stored flag word carries the class bit from version 4 on; at 21 the names follow it.
TEST_F(KxOaTransformTest, StoredHeadFollowsTheVersion) {
    for (int32_t version : {3, 4, 21}) {
        SCOPED_TRACE(version);
        auto* source = new KxOaExTransRot({1, 2, 3}, {0, 0, 0, 1});
        source->AddRef();
        source->SetUserName(u"Turn");
        KxUStreamBuffer sink;
        {
            // The inner scope ends the writer before anything reads the sink.
            KxUWriteStream writer(&sink);
            BeginWrite(writer, version);
            source->Write(&writer);
            ASSERT_TRUE(writer.End());
            m_write->Clear();
        }
        EXPECT_TRUE(source->HasClassBit());
        KxUReadStream reader(&sink);
        BeginRead(reader, true, Headerless(version));
        const uint32_t word = reader.ReadKind12Word();
        // Bit 17 is the class bit: clear in the word at version 3, set at 4 and 21.
        EXPECT_EQ((word & (1u << 17)) != 0, version > 3) << std::hex << word;
        KxUString user;
        reader.ReadWideString(user);
        ASSERT_NE(user.GetData(), nullptr);
        EXPECT_EQ(std::u16string(user.GetData()), u"Turn");
        reader.End(true);
        m_read->Clear();

        auto* back = static_cast<KxOaExTransRot*>(KxOaExTransRot::Create());
        back->AddRef();
        // Cleared first, so the check after Read proves that Read sets the bit itself. At version
        // 3 the stored word cannot supply it.
        back->SetClassBit(false);
        // The first reader took only the flag word and the name, so the whole object is read again
        // from the start with a new reader.
        KxUReadStream again(&sink);
        BeginRead(again, true, Headerless(version));
        back->Read(&again);
        EXPECT_EQ(again.error, 0);
        EXPECT_TRUE(back->HasClassBit());
        EXPECT_EQ(back->GetTranslation().z, 3.0);
        again.End(true);
        m_read->Clear();
        KxOaBase::Release(back);
        KxOaBase::Release(source);
    }
}

// Version 0 keeps a matrix and a translation after the flag word; readers drop them.
TEST_F(KxOaTransformTest, VersionZeroCarriesTheMatrixAfterTheFlagWord) {
    auto* source = new KxOaExTrans({1, 2, 3});
    source->AddRef();
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 0);
        source->Write(&writer);
        // A marker right behind the object. It reads back as 77 only if Read consumes exactly what
        // Write produced, including the matrix and translation it drops.
        writer.WriteInt32Value(77);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    // The reader is set up by hand with the scene format and version 0 instead of going through
    // BeginRead.
    reader.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(reader, m_read);
    reader.SetSchema(KxOaGetStreamFormat());
    reader.schemaVersion = 0;
    ASSERT_TRUE(reader.Begin(false, false));
    reader.dataVersion = 0;
    auto* back = static_cast<KxOaExTrans*>(KxOaExTrans::Create());
    back->AddRef();
    back->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(back->GetTranslation().y, 2.0);
    EXPECT_EQ(reader.ReadInt32(), 77);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(back);
    KxOaBase::Release(source);
}

TEST_F(KxOaTransformTest, CutBodiesKeepTheStickyErrorAndWhatWasRead) {
    auto* source = new KxOaExTransform({{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {1, 2, 3}}, 1);
    source->AddRef();
    KxUStreamBuffer sink;
    WriteOne(sink, source, 449);
    const size_t size = sink.GetLength();
    // Each cut keeps the front of the stream and drops 24, 48 or 80 bytes from its end, so the
    // read runs out of data at different depths.
    for (size_t cut : {size - 24, size - 48, size - 80}) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), cut, 1);
        int32_t error = 0;
        KxOaBase* read = ReadOne(part, &error);
        EXPECT_NE(error, 0);
        // A failed read may still hand back a partly filled object, and that one has to be
        // released too.
        if (read) KxOaBase::Release(read);
    }
    KxOaBase::Release(source);
}

TEST_F(KxOaTransformTest, DerivedClassesCloneToStoredClasses) {
    KxOaCopyContext context;
    auto* stored = new KxOaExTrans({1, 0, 0});
    stored->AddRef();
    // A class that can be stored is shared instead of copied: Clone returns the object itself and
    // the context records no copy.
    EXPECT_EQ(stored->Clone(&context), stored);
    EXPECT_EQ(context.FindCopy(stored), nullptr);

    struct Case {
        int32_t mode;
        int32_t type;
        int32_t reverses;
    };
    // Mode 0 evaluates to the identity, for which the factory gives null, yet a clone must exist;
    // it becomes a KxOaExTrans with zero translation. The other two need the general class, one
    // for its scale and one for the mirroring.
    for (const Case& c :
         {Case{0, KxOaExTrans::GetClassType(), 0}, Case{1, KxOaExTransform::GetClassType(), 0},
          Case{2, KxOaExTransform::GetClassType(), 1}}) {
        SCOPED_TRACE(c.mode);
        auto* derived = static_cast<TestPlacement*>(TestPlacement::Create());
        derived->AddRef();
        derived->mode = c.mode;
        derived->SetUserName(u"Moved");
        derived->SetExtraByte(0x5);
        KxOaSceneBase* copy = derived->Clone(&context);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetType(), c.type);
        // The same context must give the same copy, so an object shared by several parents stays
        // shared after cloning.
        EXPECT_EQ(derived->Clone(&context), copy);
        EXPECT_EQ(static_cast<KxOaAttribute*>(copy)->GetFlagWord(), derived->GetFlagWord());
        EXPECT_EQ(std::u16string(copy->UserName().GetData()), u"Moved");
        KxLTransform3f a, b;
        EXPECT_EQ(KxOaTransform::GetTransform3f(static_cast<KxOaTransform*>(copy), &b), c.reverses);
        KxOaTransform::GetTransform3f(derived, &a);
        ExpectSameMap(a, b);
        if (c.mode == 0) {
            const KxLVec3f& t = static_cast<KxOaExTrans*>(copy)->GetTranslation();
            EXPECT_EQ(t.x, 0.0);
            EXPECT_EQ(t.y, 0.0);
            EXPECT_EQ(t.z, 0.0);
        }
        KxOaBase::Release(derived);
    }
    KxOaBase::Release(stored);
}

TEST_F(KxOaTransformTest, BoxesFrustaAndGraphState) {
    auto* attribute = new KxOaExTransform({{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {10, 0, 0}}, 1);
    attribute->AddRef();
    const KxLBox3f box = {{-1, -1, -1}, {1, 2, 3}};
    KxLBox3f moved;
    // The map is x -> 2x + 10, so x from -1 to 1 becomes 8 to 12, and the upper z of 3 becomes 6.
    attribute->TransformBox(&moved, &box);
    EXPECT_EQ(moved.min.x, 8.0);
    EXPECT_EQ(moved.max.x, 12.0);
    EXPECT_EQ(moved.max.z, 6.0);

    KxLPickFrustum frustum = {};
    frustum.count = 1;
    frustum.planes[0].normal = {1, 0, 0};
    frustum.planes[0].distance = 12;
    KxLPickFrustum local;
    attribute->TransformPickFrustum(&local, &frustum);
    // The frustum goes through the transform: the plane x = 12 becomes x = 2 * 12 + 10.
    const KxLVec3f onPlane = {34, 5, 5};
    const KxLPlane3f& p = local.planes[0];
    const double length =
        std::sqrt(p.normal.x * p.normal.x + p.normal.y * p.normal.y + p.normal.z * p.normal.z);
    // The plane equation is normal . p = distance. The result is divided by the normal's length
    // because the transformed normal need not have length 1.
    EXPECT_NEAR(
        (p.normal.x * onPlane.x + p.normal.y * onPlane.y + p.normal.z * onPlane.z - p.distance) / length, 0.0,
        1e-12);
    EXPECT_EQ(frustum.planes[0].distance, 12.0);

    KxOaGraphState state;
    const KxLTransform3f parent = Translation(0, 0, 5);
    KxLTransform3f::Copy(&state.transform, &parent);
    // The record comes from the attribute but is deleted by the test; the state only points to it.
    KxOaGraphAttribData* record = attribute->CreateGraphData();
    attribute->ApplyToState(record, &state);
    EXPECT_EQ(state.transformRecord, record);
    EXPECT_EQ(state.mirrored, 1);
    // The attribute's transform comes first, then the inherited one.
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f mapped;
    KxLTransform3f::TransformPoint(&mapped, &origin, &state.transform);
    EXPECT_EQ(mapped.x, 10.0);
    // The z value shows the order: attribute first gives (10, 0, 0) and then (10, 0, 5), whereas
    // the parent first would give 2 * 5 = 10.
    EXPECT_EQ(mapped.z, 5.0);
    // Applying a mirroring attribute flips the flag instead of setting it, so two reflections
    // cancel and mirrored goes from 1 back to 0.
    attribute->ApplyToState(record, &state);
    EXPECT_EQ(state.mirrored, 0);
    delete record;
    KxOaBase::Release(attribute);
}

}  // namespace

}  // namespace transform_attribute_test
