/*
 * Checks which form Create picks and how the forms map bounds, eye frames, frusta, render state
 * and the occlusion raster, then how their bodies survive a write and a read. Forms supplies one
 * sample placement per kind, and Make turns a placement into a form holding one reference, which
 * the test must release. Many checks take the form's GetTransform, do the same work with the
 * general KxLTransform3f functions and compare the two results. The fixture registers the classes
 * before it makes the stream contexts and drops the contexts before it terminates the classes.
 */
#include "scene/run_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/geometry/render_state.h"
#include "graphics/occlusion/recording_depth_raster.h"
#include "math/box.h"
#include "math/matrix.h"
#include "math/pick_frustum.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/scene_stream_testing.h"

namespace run_transform_test {

namespace {

// The linear part goes in before the translation, so t ends up as given instead of being turned or
// scaled by m. The traits word is the caller's description of m and has to match it.
KxLTransform3f FromLinear(const KxLMatrix3f& m, uint32_t traits, const KxLVec3f& t) {
    KxLTransform3f out;
    KxLTransform3f::MultiplyLinear(&out, &m, traits);
    KxLTransform3f::Translate(&out, &t);
    return out;
}

KxLMatrix3f RotationMatrix(const KxLVec3f& axis, double angle) {
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, angle);
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, &q);
    return m;
}

// A uniform scale commutes with any matrix, so the order of the product does not matter here.
KxLMatrix3f Scaled(const KxLMatrix3f& m, double s) {
    KxLMatrix3f scale, out;
    KxLMatrix3fSetUniformScale(&scale, s);
    KxLMatrix3fMultiply(&out, &scale, &m);
    return out;
}

// One placement of each form.
struct Forms {
    KxLTransform3f translation, rotation, scaled, general, shear;
    Forms() {
        const KxLVec3f t = {1, 2, 3};
        const KxLMatrix3f r = RotationMatrix({0.6, 0.8, 0}, 0.7);
        translation = FromLinear(r, 0, t);
        translation.traits = eKxLTraitsTranslation;
        rotation = FromLinear(r, eKxLTraitsRotation, t);
        scaled = FromLinear(Scaled(r, 2.5), eKxLTraitsRotation | eKxLTraitsUniformScale, t);
        KxLMatrix3f uneven;
        const KxLVec3f s = {1, 2, 3};
        KxLMatrix3fSetScale(&uneven, &s);
        KxLMatrix3f m;
        KxLMatrix3fMultiply(&m, &uneven, &r);
        // An uneven scale combined with a rotation is neither a pure rotation nor a uniform scale,
        // so only the general trait describes it.
        general = FromLinear(m, eKxLTraitsGeneralLinear, t);
        KxLMatrix3f sheared;
        KxLMatrix3fSetIdentity(&sheared);
        // One off-diagonal element is enough for a shear: the diagonal stays 1, yet the axes are
        // no longer at right angles.
        sheared.m[1] = 0.5;
        shear = FromLinear(sheared, eKxLTraitsGeneralLinear, t);
    }
};

// Compares the maps as 4x4 matrices, so transforms that differ only in how their traits describe
// the same map still match. A tolerance of 0 asks for equal elements. Otherwise it is relative
// above 1: 1e-12 on an element of 1e7 allows 1e-5.
void ExpectSameMap(KxLTransform3f a, KxLTransform3f b, double tol) {
    KxLMatrix4f ma, mb;
    KxLTransform3f::GetMatrix4f(&a, &ma);
    KxLTransform3f::GetMatrix4f(&b, &mb);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ma.m[i], mb.m[i], tol * std::fmax(1.0, std::fabs(mb.m[i]))) << i;
}

class KxOaRunTransformTest : public KxOaSceneStreamTest {
protected:
    // The core-shape component registers the five forms.
    void SetUp() override {
        KxOaCoreShape::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaCoreShape::Terminate();
    }

    // Takes the one reference that the test's Release later drops. Null from Create, as for the
    // identity, is passed on, so a caller that may get it has to check.
    KxOaRunTransform* Make(const KxLTransform3f& t) {
        KxOaRunTransform* form = KxOaRunTransform::Create(&t);
        if (form) form->AddRef();
        return form;
    }
    // Hands ReadOne the written version only when m_tag is empty; with a tag present it passes 0.
    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }
};

TEST_F(KxOaRunTransformTest, RegistrationsFollowTheFixedTable) {
    EXPECT_TRUE(KxOaRunTransform::IsRegistered());
    EXPECT_TRUE(KxOaIsAbstractType(KxOaRunTransform::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(KxOaRunTransform::GetClassType()), KxOaRunBase::GetClassType());
    struct Case {
        int32_t type;
        int32_t streamId;
        int32_t parent;
    };
    // Each row holds the class, its stream id and its parent. The parents follow the C++
    // inheritance: scaled rotation under rotation under translation, while the matrix and dynamic
    // forms sit directly under the abstract class.
    const Case cases[] = {
        {KxOaRunTranslation::GetClassType(), 14, KxOaRunTransform::GetClassType()},
        {KxOaRunTransRot::GetClassType(), 15, KxOaRunTranslation::GetClassType()},
        {KxOaRunTransRotScale::GetClassType(), 16, KxOaRunTransRot::GetClassType()},
        {KxOaRunMatrix::GetClassType(), 17, KxOaRunTransform::GetClassType()},
        {KxOaRunDynamicTransform::GetClassType(), 72, KxOaRunTransform::GetClassType()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KxOaGetTypeName(c.type));
        EXPECT_EQ(KxOaGetStreamTypeOf(c.type), c.streamId);
        EXPECT_EQ(KxOaGetParentType(c.type), c.parent);
    }
    // Registrations are counted: a second user keeps the classes alive after the first stops.
    KxOaRunMatrix::RegisterType();
    // Undoes only the registration just above; the count taken by the fixture's Initialise remains
    // until TearDown.
    KxOaRunMatrix::UnregisterType();
    EXPECT_TRUE(KxOaRunMatrix::IsRegistered());
}

TEST_F(KxOaRunTransformTest, CreatePicksTheCheapestForm) {
    Forms f;
    KxLTransform3f identity;
    EXPECT_EQ(KxOaRunTransform::Create(&identity), nullptr);
    // Within the tolerance of 1e-5 a near identity is the identity.
    KxLTransform3f almost;
    const KxLVec3f tiny = {1e-7, 0, 0};
    KxLTransform3f::Translate(&almost, &tiny);
    EXPECT_EQ(KxOaRunTransform::Create(&almost), nullptr);

    struct Case {
        const char* name;
        KxLTransform3f transform;
        int32_t type;
        double tolerance;
    };
    // The last column is the loss each form may cause. A translation is kept in doubles and must
    // come back exactly, a rotation goes through a quaternion and picks up rounding, and the
    // matrix form narrows its linear part to floats, hence 1e-6.
    const Case cases[] = {
        {"translation", f.translation, KxOaRunTranslation::GetClassType(), 0},
        {"rotation", f.rotation, KxOaRunTransRot::GetClassType(), 1e-12},
        {"uniform scale with rotation", f.scaled, KxOaRunTransRotScale::GetClassType(), 1e-12},
        {"non-uniform scale", f.general, KxOaRunMatrix::GetClassType(), 1e-6},
        {"shear", f.shear, KxOaRunMatrix::GetClassType(), 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaRunTransform* form = Make(c.transform);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->GetType(), c.type);
        KxLTransform3f back;
        EXPECT_FALSE(form->GetTransform(&back));
        ExpectSameMap(back, c.transform, c.tolerance);
        KxOaBase::Release(form);
    }
    // A rotation without translation keeps a zero translation.
    KxLTransform3f turn = FromLinear(RotationMatrix({0, 0, 1}, 1.0), eKxLTraitsRotation, {0, 0, 0});
    // Narrows the word to rotation alone, so Create sees a transform that claims no translation
    // and the form has to end up with zeros for it.
    turn.traits = eKxLTraitsRotation;
    auto* rot = static_cast<KxOaRunTransRot*>(Make(turn));
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->GetTranslation().x, 0.0);
    // The GL angle is in degrees: 1 radian about z is 57.29578 degrees about the axis {0, 0, 1}.
    EXPECT_FLOAT_EQ(rot->GetGLAngle(), float(1.0 * 57.29577951308232));
    EXPECT_FLOAT_EQ(rot->GetGLAxis()[2], 1.0f);
    KxOaBase::Release(rot);
}

TEST_F(KxOaRunTransformTest, BoundsHoldTheTransformedCorners) {
    Forms f;
    // The box is lopsided about the origin, so mixing up a minimum with a maximum, or one axis
    // with another, changes the result.
    const float bounds[6] = {-1, -2, -3, 4, 5, 6};
    KxOaRunTransform* forms[] = {Make(f.translation),
                                 Make(f.rotation),
                                 Make(f.scaled),
                                 Make(f.general),
                                 new KxOaRunTransRotScale({1, 2, 3}, {0, 0, 0, 1}, -2.0),
                                 new KxOaRunTransRotScale({1, 2, 3}, {0, 0, 0, 1}, 2.0)};
    auto* dynamic = new KxOaRunDynamicTransform;
    KxLTransform3f::Copy(&dynamic->Transform(), &f.general);
    for (KxOaRunTransform* form : {forms[0], forms[1], forms[2], forms[3], forms[4], forms[5],
                                   static_cast<KxOaRunTransform*>(dynamic)}) {
        SCOPED_TRACE(KxOaGetTypeName(form->GetType()));
        // Forms from Make already hold a reference and those made with new hold none. This evens
        // them out, so that the one Release below fits both.
        if (form->GetRefCount() == 0) form->AddRef();
        KxLBox3f box;
        form->TransformBounds(bounds, &box);
        // The negative scale is the hard case: -2 turns the x range -1 to 4 into 2 to -8, and
        // adding 1 gives 3 to -7. The form has to swap the ends and report -7 to 3.
        EXPECT_LE(box.min.x, box.max.x);
        EXPECT_LE(box.min.y, box.max.y);
        EXPECT_LE(box.min.z, box.max.z);
        KxLTransform3f t;
        form->GetTransform(&t);
        // Starts inside out, so the first corner replaces both ends on every axis.
        KxLBox3f tight = {{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
        for (int corner = 0; corner < 8; ++corner) {
            // Bits 0, 1 and 2 of the corner number choose the maximum for x, y and z. Corner 5 is
            // binary 101 and gives {4, -2, 6}.
            const KxLVec3f p = {bounds[(corner & 1) ? 3 : 0], bounds[(corner & 2) ? 4 : 1],
                                bounds[(corner & 4) ? 5 : 2]};
            KxLVec3f q;
            KxLTransform3f::TransformPoint(&q, &p, &t);
            EXPECT_GE(q.x, box.min.x - 1e-9);
            EXPECT_LE(q.x, box.max.x + 1e-9);
            EXPECT_GE(q.y, box.min.y - 1e-9);
            EXPECT_LE(q.y, box.max.y + 1e-9);
            EXPECT_GE(q.z, box.min.z - 1e-9);
            EXPECT_LE(q.z, box.max.z + 1e-9);
            tight.min = {std::fmin(tight.min.x, q.x), std::fmin(tight.min.y, q.y),
                         std::fmin(tight.min.z, q.z)};
            tight.max = {std::fmax(tight.max.x, q.x), std::fmax(tight.max.y, q.y),
                         std::fmax(tight.max.z, q.z)};
        }
        // The box is the box of the corners, not a looser one.
        EXPECT_NEAR(box.min.x, tight.min.x, 1e-9);
        EXPECT_NEAR(box.max.z, tight.max.z, 1e-9);
        KxOaBase::Release(form);
    }
}

TEST_F(KxOaRunTransformTest, RenderStateTakesTheOffsetInDouble) {
    Forms f;
    const KxLVec3f offset = {1e7, -2e7, 0.5};
    KxOaRunTransform* forms[] = {Make(f.translation), Make(f.rotation), Make(f.scaled), Make(f.general)};
    // The uniform scale each form should report to the state. The matrix form gives 0, and so does
    // the dynamic form below, although the transform it holds has a uniform scale of 2.5; 0
    // therefore does not mean that the scale is uneven.
    const float scales[] = {1.0f, 1.0f, 2.5f, 0.0f};
    auto* dynamic = new KxOaRunDynamicTransform;
    dynamic->AddRef();
    KxLTransform3f::Copy(&dynamic->Transform(), &f.scaled);
    for (int i = 0; i < 5; ++i) {
        KxOaRunTransform* form = i < 4 ? forms[i] : dynamic;
        SCOPED_TRACE(KxOaGetTypeName(form->GetType()));
        KxOglRenderState state;
        form->ApplyToState(&state, &offset);
        KxLTransform3f expected;
        form->GetTransform(&expected);
        KxLTransform3f::Translate(&expected, &offset);
        // The allowance is relative, so at -2e7 + 2 = -19999998 the tolerance of 1e-12 still
        // leaves only 2e-5. The matrix form gets 1e-6 because its linear part has been through
        // floats.
        ExpectSameMap(state.ModelTransform(), expected, i == 3 ? 1e-6 : 1e-12);
        EXPECT_EQ(state.GetUniformScale(), i < 4 ? scales[i] : 0.0f);
        KxOaBase::Release(form);
    }
}

TEST_F(KxOaRunTransformTest, EyeFramesAndFrustaComeIntoLocalSpace) {
    Forms f;
    KxOaRunTransform* forms[] = {Make(f.translation), Make(f.rotation), Make(f.scaled), Make(f.general)};
    const KxLOrientedPoint3f eye = {{10, -4, 7}, {0, 0, -1}, {0, 1, 0}, 42.0};
    for (KxOaRunTransform* form : forms) {
        SCOPED_TRACE(KxOaGetTypeName(form->GetType()));
        KxLTransform3f t;
        form->GetTransform(&t);
        KxLOrientedPoint3f local;
        form->InverseTransformEyeFrame(&eye, &local);
        KxLVec3f back;
        // Mapping the local eye point forward again must land on the original, which tests the
        // inverse without working it out a second time here.
        KxLTransform3f::TransformPoint(&back, &local.point, &t);
        EXPECT_NEAR(back.x, 10, 1e-5);
        EXPECT_NEAR(back.y, -4, 1e-5);
        EXPECT_NEAR(back.z, 7, 1e-5);
        // Directions come back at unit length even from the scaled and uneven forms, whose inverse
        // would otherwise shrink or stretch them. The extra value is carried over without scaling.
        EXPECT_NEAR(KxLVec3fLength(&local.first), 1.0, 1e-12);
        EXPECT_NEAR(KxLVec3fLength(&local.second), 1.0, 1e-12);
        EXPECT_EQ(local.extra, 42.0);

        // The model-space frustum plane through the eye passes through the local eye point.
        KxLPickFrustum frustum = {};
        frustum.count = 1;
        // The plane z = 7 holds the eye point {10, -4, 7}: the normal dotted with the point equals
        // the distance, which is the sign convention the check below relies on.
        frustum.planes[0].normal = {0, 0, 1};
        frustum.planes[0].distance = 7;
        KxLPickFrustum localFrustum;
        form->InverseTransformFrustum(&frustum, &localFrustum);
        const KxLPlane3f& p = localFrustum.planes[0];
        // A transformed normal need not have unit length under a scale, so the residual is divided
        // by its length to make it a real distance from the plane.
        const double n = KxLVec3fLength(&p.normal);
        EXPECT_NEAR((p.normal.x * local.point.x + p.normal.y * local.point.y + p.normal.z * local.point.z -
                     p.distance) /
                        n,
                    0.0, 1e-5);
        KxOaBase::Release(form);
    }
}

// Moved shapes hold the dynamic form; their eye frame is the matrix form's for the same placement.
TEST_F(KxOaRunTransformTest, DynamicEyeFrameMatchesTheMatrixForm) {
    Forms f;
    const KxLOrientedPoint3f eye = {{10, -4, 7}, {0.6, 0, -0.8}, {0, 1, 0}, 3.0};
    // The default transform is the identity. Create gives null for it, but a dynamic form can hold
    // it, so it needs checking here too.
    for (const KxLTransform3f& t : {f.general, f.rotation, f.translation, KxLTransform3f()}) {
        auto* dynamic = new KxOaRunDynamicTransform;
        dynamic->AddRef();
        KxLTransform3f::Copy(&dynamic->Transform(), &t);
        auto* matrix = new KxOaRunMatrix;
        matrix->AddRef();
        KxLTransform3f general;
        KxLTransform3f::Copy(&general, &t);
        KxLMatrix4f m;
        KxLTransform3f::GetMatrix4f(&general, &m);
        // The matrix form is filled from the same placement, with its linear part narrowed to
        // floats. The comparison below therefore allows small differences, and more of them for
        // the point than for the unit directions.
        matrix->SetMatrix4(&m);
        KxLOrientedPoint3f a = {}, b = {};
        dynamic->InverseTransformEyeFrame(&eye, &a);
        matrix->InverseTransformEyeFrame(&eye, &b);
        for (int i = 0; i < 3; ++i) {
            // Indexing from x treats the three doubles of a vector as an array, so this depends on
            // x, y and z lying side by side.
            EXPECT_NEAR((&a.point.x)[i], (&b.point.x)[i], 1e-5);
            EXPECT_NEAR((&a.first.x)[i], (&b.first.x)[i], 1e-6);
            EXPECT_NEAR((&a.second.x)[i], (&b.second.x)[i], 1e-6);
        }
        EXPECT_EQ(a.extra, 3.0);
        KxOaBase::Release(matrix);
        KxOaBase::Release(dynamic);
    }
}

TEST_F(KxOaRunTransformTest, MatrixFormWidensAndNarrows) {
    KxLMatrix4f m;
    // Multiples of 0.1 mostly have no exact float, so narrowing leaves a visible trace: 0.1 comes
    // back as about 0.1000000015.
    for (int i = 0; i < 16; ++i) m.m[i] = 0.1 * (i + 1);
    // At this size floats are 8 apart, so a translation kept in single precision would come back
    // as 123456792.
    m.m[12] = 123456789.125;
    auto* form = new KxOaRunMatrix;
    form->AddRef();
    form->SetMatrix4(&m);
    KxLMatrix4f back;
    form->GetMatrix4(&back);
    for (int i = 0; i < 16; ++i) {
        if (i >= 12 && i <= 14) {
            EXPECT_EQ(back.m[i], m.m[i]) << i;
        } else {
            EXPECT_EQ(back.m[i], double(float(m.m[i]))) << i;
        }
    }
    KxLAffine3f affine;
    form->GetAffine(&affine);
    // The affine part packs rows of three while the matrix has rows of four, so row 1, column 1 is
    // element 4 in one and element 5 in the other.
    EXPECT_EQ(affine.linear.m[4], double(float(m.m[5])));
    EXPECT_EQ(affine.translation.x, 123456789.125);
    KxOaBase::Release(form);
}

TEST_F(KxOaRunTransformTest, BodiesRoundTrip) {
    Forms f;
    auto* dynamic = new KxOaRunDynamicTransform;
    KxLTransform3f::Copy(&dynamic->Transform(), &f.scaled);
    KxOaRunTransform* forms[] = {Make(f.translation), Make(f.rotation), Make(f.scaled), Make(f.general),
                                 dynamic};
    // The dynamic form came from new, not from Make, so it takes its reference here, before the
    // shared Release at the end.
    dynamic->AddRef();
    for (int32_t version : {449, 1}) {
        for (KxOaRunTransform* form : forms) {
            SCOPED_TRACE(KxOaGetTypeName(form->GetType()));
            KxUStreamBuffer sink;
            WriteOne(sink, form, version);
            int32_t error = -1;
            auto* back = static_cast<KxOaRunTransform*>(ReadOne(sink, &error, true, Headerless(version)));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(error, 0);
            EXPECT_EQ(back->GetType(), form->GetType());
            KxLTransform3f a, b;
            form->GetTransform(&a);
            back->GetTransform(&b);
            // Exact equality is fair even for the matrix form, since both sides have already been
            // narrowed and the body should lose nothing more.
            EXPECT_TRUE(KxLTransform3f::ExactEquals(&a, &b));
            if (form->GetType() == KxOaRunTransRotScale::GetClassType()) {
                auto* rs = static_cast<KxOaRunTransRotScale*>(back);
                // The GL angle is not stored in the stream, so equal values show that the read
                // rebuilt it from the rotation.
                EXPECT_EQ(rs->GetGLAngle(), static_cast<KxOaRunTransRotScale*>(form)->GetGLAngle());
                EXPECT_EQ(rs->GetScale(), 2.5);
            }
            KxOaBase::Release(back);
        }
    }
    for (KxOaRunTransform* form : forms) KxOaBase::Release(form);
}

// Version 0 archives hold the matrix form as 16 reals.
TEST_F(KxOaRunTransformTest, VersionZeroMatrixReadsSixteenReals) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 0);
        double m[16];
        // Each value names its own slot and is exact in a float, so a misplaced element shows at
        // once: slot 11 must read 11.5, and slot 12 must turn up as the translation's x of 12.5.
        for (int i = 0; i < 16; ++i) m[i] = i + 0.5;
        writer.WriteRealArray(m, 16);
        // A marker behind the body. Reading 77 back shows that Read consumed exactly sixteen
        // reals; one too many or too few would return something else.
        writer.WriteInt32Value(77);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    reader.knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(reader, m_read);
    reader.SetSchema(KxOaGetStreamFormat());
    reader.schemaVersion = 0;
    ASSERT_TRUE(reader.Begin(false, false));
    reader.dataVersion = 0;
    auto* form = static_cast<KxOaRunMatrix*>(KxOaRunMatrix::Create());
    form->AddRef();
    form->Read(&reader);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(reader.ReadInt32(), 77);
    EXPECT_EQ(form->GetElements()[11], 11.5f);
    EXPECT_EQ(form->GetElements()[15], 15.5f);
    EXPECT_EQ(form->GetTranslation().x, 12.5);
    EXPECT_EQ(form->GetTranslation().z, 14.5);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(form);
}

TEST_F(KxOaRunTransformTest, BadBodiesKeepWhatWasRead) {
    Forms f;
    // A cut rotation body keeps no rebuilt GL form.
    KxOaRunTransform* rotation = Make(f.rotation);
    KxUStreamBuffer sink;
    WriteOne(sink, rotation, 449);
    KxUStreamBuffer cut;
    // Leaves off the last 20 bytes, so the reader runs out of data before the object is complete
    // and has to report an error.
    cut.SetBuffer(sink.GetData(), sink.GetLength() - 20, 1);
    {
        KxUReadStream reader(&cut);
        BeginRead(reader);
        // This form is separate from the object the reader builds. It serves to call Read directly
        // on a reader that has already failed.
        auto* form = static_cast<KxOaRunTransRot*>(KxOaRunTransRot::Create());
        form->AddRef();
        // Skip the object header as the object reader would, then read the body.
        int32_t classIndex = 0;
        KxUStreamRemainder* remainder = nullptr;
        KxOaBase* read = static_cast<KxOaBase*>(reader.ReadObjectRef(&classIndex, &remainder));
        EXPECT_NE(reader.error, 0);
        EXPECT_EQ(form->GetGLAngle(), 0.0f);
        // The GL form is derived only after a clean read, and the reader is in error by now, so
        // the angle must stay at its initial 0.
        form->Read(&reader);
        EXPECT_EQ(form->GetGLAngle(), 0.0f);
        // A failed read may give null or a partly filled object. An object gets a reference first,
        // so that Release can drop it again.
        if (read) {
            read->AddRef();
            EXPECT_EQ(static_cast<KxOaRunTransRot*>(read)->GetGLAngle(), 0.0f);
            KxOaBase::Release(read);
        }
        reader.End(true);
        m_read->Clear();
        KxOaBase::Release(form);
    }
    KxOaBase::Release(rotation);

    // A dynamic form whose traits no operation makes: error 16 and the identity.
    KxUStreamBuffer bad;
    {
        KxUWriteStream writer(&bad);
        BeginWrite(writer, 449);
        // The body is written by hand, a traits word and then nine reals, because writing a real
        // form would not produce such a word.
        writer.WriteKind12Word(9);
        double zeros[16] = {};
        writer.WriteRealArray(zeros, 9);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&bad);
    BeginRead(reader);
    auto* dynamic = static_cast<KxOaRunDynamicTransform*>(KxOaRunDynamicTransform::Create());
    dynamic->AddRef();
    // Starts from a general placement, so traits of 0 afterwards prove that the failed read reset
    // the transform and did not simply leave a fresh one untouched.
    KxLTransform3f::Copy(&dynamic->Transform(), &f.general);
    dynamic->Read(&reader);
    EXPECT_EQ(reader.error, 16);
    EXPECT_EQ(dynamic->Transform().traits, 0u);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(dynamic);
}

TEST_F(KxOaRunTransformTest, NonFiniteValuesPassThrough) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto* form = new KxOaRunTranslation({nan, std::numeric_limits<double>::infinity(), 1e308});
    form->AddRef();
    const float bounds[6] = {0, 0, 0, 1, 1, 1};
    KxLBox3f box;
    // Adding a translation keeps the special values: 0 plus NaN is NaN for the minimum x, and 1
    // plus infinity is infinity for the maximum y.
    form->TransformBounds(bounds, &box);
    EXPECT_TRUE(std::isnan(box.min.x));
    EXPECT_TRUE(std::isinf(box.max.y));
    KxUStreamBuffer sink;
    WriteOne(sink, form, 449);
    int32_t error = -1;
    auto* back = static_cast<KxOaRunTranslation*>(ReadOne(sink, &error));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::isnan(back->GetTranslation().x));
    // 1e308 is far beyond the float range, so it survives only if the body stores the translation
    // in double precision.
    EXPECT_EQ(back->GetTranslation().z, 1e308);
    KxOaBase::Release(back);
    KxOaBase::Release(form);
}

TEST_F(KxOaRunTransformTest, FormsLiveInPoolsOfTheirOwnSize) {
    EXPECT_EQ(sizeof(KxOaRunTranslation), 40u);
    Forms f;
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    constexpr int kCount = 20000;
    std::vector<KxOaRunTransform*> forms;
    forms.reserve(kCount);
    // Measured after the vector has reserved its storage, so the growth below counts the forms and
    // not the array of pointers.
    const uint64_t reserved = KxUMemory::GetAllocatedBytes();
    for (int i = 0; i < kCount; ++i) forms.push_back(Make(f.translation));
    const uint64_t grown = KxUMemory::GetAllocatedBytes() - reserved;
    // 20000 forms of 40 bytes are 800000 bytes. The limit of 840000 leaves about two bytes a form
    // for bookkeeping, which one separately headed heap block per form would exceed.
    EXPECT_LE(double(grown), 1.05 * 40.0 * kCount);
    for (KxOaRunTransform* form : forms) KxOaBase::Release(form);
    // The freed elements are reused: a second round needs no more memory.
    for (int i = 0; i < kCount; ++i) forms[i] = Make(f.translation);
    EXPECT_LE(KxUMemory::GetAllocatedBytes() - reserved, grown);
    for (KxOaRunTransform* form : forms) KxOaBase::Release(form);
    // Only a lower bound, because the vector is still alive here and a pool may hold on to its
    // blocks.
    EXPECT_GE(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(KxOaRunTransformTest, OcclusionRasterGetsTheOriginPlusTheTranslation) {
    KxOglSoftwareDepthBuffer buffer;
    auto* raster = new KxOglRecordingDepthRaster(&buffer);
    buffer.SetImplementation(raster);
    const KxLRotation level = {0, 0, 0, 1};
    // The raster works relative to the camera origin, so x = 1 with the camera at -100 is expected
    // as 1 - (-100) = 101, while y and z stay 2 and 3.
    const KxLVec3f camera = {-100, 0, 0};
    buffer.SetCamera(&level, &camera);

    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.8);
    KxLMatrix3f r;
    KxLMatrix3fSetRotation(&r, &q);
    KxLMatrix4f general;
    KxLMatrix4fSetIdentity(&general);
    general.m[1] = 0.5;
    general.m[10] = 3;
    general.m[12] = 1;
    general.m[13] = 2;
    general.m[14] = 3;
    auto* matrix = new KxOaRunMatrix;
    matrix->SetMatrix4(&general);
    auto* dynamic = new KxOaRunDynamicTransform;
    // The rotation goes in before the translation, so the dynamic form holds the same placement as
    // the rotation case and should produce the same call.
    KxLTransform3f::MultiplyLinear(&dynamic->Transform(), &r, eKxLTraitsRotation);
    const KxLVec3f t = {1, 2, 3};
    KxLTransform3f::Translate(&dynamic->Transform(), &t);

    struct Case {
        const char* name;
        KxOaRunTransform* form;
        const char* call;
        KxLMatrix3f linear;
    };
    KxLMatrix3f scaled = r;
    for (double& e : scaled.m) e *= 2.0;
    KxLMatrix3f sheared;
    KxLMatrix3fFromMatrix4f(&general, &sheared);
    // The translation case leaves its matrix empty, since SetTranslation carries no linear part
    // and the loop compares one only for SetTransform.
    const Case cases[] = {
        {"translation", new KxOaRunTranslation(t), "SetTranslation", {}},
        {"rotation", new KxOaRunTransRot(t, q), "SetTransform", r},
        {"scaled rotation", new KxOaRunTransRotScale(t, q, 2.0), "SetTransform", scaled},
        {"matrix", matrix, "SetTransform", sheared},
        {"dynamic", dynamic, "SetTransform", r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.form->AddRef();
        c.form->ApplyToGraphics(&buffer);
        ASSERT_FALSE(raster->calls.empty());
        const KxOglRecordingDepthRaster::Call& call = raster->calls.back();
        EXPECT_EQ(call.name, c.call);
        EXPECT_EQ(call.translation[0], 101.0);
        EXPECT_EQ(call.translation[1], 2.0);
        EXPECT_EQ(call.translation[2], 3.0);
        if (call.name == "SetTransform") {
            for (int row = 0; row < 3; ++row) {
                // The recorded linear part has rows of four floats and the expected one rows of
                // three, so row 2, column 1 is element 9 against element 7. The fourth float of
                // each row has to be 0.
                for (int col = 0; col < 3; ++col)
                    EXPECT_EQ(call.linear[4 * row + col], float(c.linear.m[3 * row + col])) << row << col;
                EXPECT_EQ(call.linear[4 * row + 3], 0.0f);
            }
        }
        KxOaBase::Release(c.form);
    }
    // Five forms and five calls in total: no form sent a second one, and setting the camera
    // recorded none.
    EXPECT_EQ(raster->calls.size(), 5u);
}

}  // namespace

}  // namespace run_transform_test
