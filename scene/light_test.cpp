/*
 * Checks lights without a GL context: class registration, defaults, stream forms across versions,
 * equality, transforms, the calls made by Apply, and reference counts. The stream tests write a
 * light at a chosen version, read it back and compare, with versions picked on both sides of the
 * limits 5 and 252. Make gives each test one reference, which it must release, as it must one for
 * each light that RoundTrip returns. Graphics calls go to a recorder whose log is compared as
 * text.
 */
#include "scene/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/appearance/json_asset.h"
#include "graphics/graphics_testing.h"
#include "math/matrix.h"
#include "math/transform.h"
#include "scene/scene_stream_testing.h"
#include "testing/recording_graphics.h"

namespace light_test {

namespace {

// Brings up the libraries the lights rest on and offers helpers to create, store and reload a
// light.
class KxOaLightTest : public KxOaSceneStreamTest {
protected:
    void SetUp() override {
        // Lights come up last because they build on the base classes and may refer to assets.
        // TearDown takes the layers down in the reverse order.
        KxOaBase::Initialise();
        KxOglDB::Init(graphics_test::RegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglJsonLustreAsset::Init();
        KxOaLight::Initialise();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        KxOaLight::Terminate();
        KxOglJsonLustreAsset::Term();
        KxOglDB::Term();
        KxOaBase::Terminate();
    }

    template <typename T>
    T* Make() {
        auto* light = static_cast<T*>(T::Create());
        light->AddRef();
        return light;
    }
    // Gives the version to hand to the reader when the stream has no tag, and 0 when a tag is in
    // use.
    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }
    template <typename T>
    T* RoundTrip(T* light, int32_t version) {
        KxUStreamBuffer sink;
        WriteOne(sink, light, version);
        // Starts at -1, so a read that never sets the error cannot pass for a success.
        int32_t error = -1;
        KxOaBase* back = ReadOne(sink, &error, true, Headerless(version));
        EXPECT_EQ(error, 0);
        EXPECT_NE(back, nullptr);
        // These expectations do not stop the test, so null can be returned and callers assert on
        // the result before using it.
        if (back) {
            EXPECT_EQ(back->GetType(), light->GetType());
        }
        return static_cast<T*>(back);
    }
    // The stored bytes of the light's body at a version, read back as words by the caller.
    void WriteBody(KxUStreamBuffer& sink, KxOaLight* light, int32_t version) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version);
        // Calls the light's Write directly instead of storing an object reference, so the first
        // word in the sink is the light's own on flag.
        light->Write(&writer);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
};

TEST_F(KxOaLightTest, ClassesAreRegisteredInOrder) {
    // The three classes registered without a factory count as abstract; the three concrete ones
    // must have a stream type, checked below.
    EXPECT_TRUE(KxOaIsAbstractType(KxOaLight::GetClassType()));
    EXPECT_TRUE(KxOaIsAbstractType(KxOaCommonLight::GetClassType()));
    EXPECT_TRUE(KxOaIsAbstractType(KxOaPositionLight::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(KxOaLight::GetClassType()), KxOaRunBase::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaDistantLight::GetClassType()), KxOaCommonLight::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaPointLight::GetClassType()), KxOaPositionLight::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaSpotLight::GetClassType()), KxOaPositionLight::GetClassType());
    for (int32_t type :
         {KxOaDistantLight::GetClassType(), KxOaPointLight::GetClassType(), KxOaSpotLight::GetClassType()})
        EXPECT_NE(KxOaGetStreamTypeOf(type), 0);
}

TEST_F(KxOaLightTest, NewLightsHoldTheirDefaults) {
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    EXPECT_EQ(spot->cutoff, 0.7853981633974483);
    EXPECT_EQ(spot->exponent, 0.0);
    EXPECT_EQ(spot->direction.z, -1.0);
    EXPECT_EQ(spot->position.x, 0.0);
    EXPECT_EQ(spot->attenuation.x, 1.0);
    EXPECT_EQ(spot->attenuation.y, 0.0);
    EXPECT_EQ(spot->attenuation.z, 0.0);
    EXPECT_EQ(spot->diffuse.y, 1.0);
    EXPECT_EQ(spot->specular.z, 1.0);
    EXPECT_EQ(spot->ambient.x, 0.0);
    EXPECT_EQ(spot->on, 1);
    EXPECT_EQ(spot->eyeFlag, 0);
    EXPECT_EQ(spot->GetAsset(), nullptr);
    EXPECT_EQ(spot->GetSource(), nullptr);
    KxOaBase::Release(spot);
    // Built on the stack, so it is never released. The length of {0, 3, 4} is 5, which gives 0.6
    // and 0.8.
    KxOaDistantLight distant({0, 3, 4});
    EXPECT_EQ(distant.direction.y, 0.6);
    EXPECT_EQ(distant.direction.z, 0.8);
}

TEST_F(KxOaLightTest, FlagsAreOneWordFromVersionFive) {
    KxOaPointLight* light = Make<KxOaPointLight>();
    light->eyeFlag = 1;
    light->secondFlag = 1;
    // 5 is the first version with the combined word and 4 the last with the plain bool.
    for (int32_t version : {5, 4}) {
        SCOPED_TRACE(version);
        KxUStreamBuffer sink;
        WriteBody(sink, light, version);
        KxUReadStream reader(&sink);
        BeginRead(reader, true, Headerless(version));
        // Both versions lie below 252, so no asset reference stands between the on word and the
        // flags.
        EXPECT_EQ(reader.ReadBoolWord(), 1u);  // on
        if (version >= 5) {
            // Eye flag 1 plus second flag 2.
            EXPECT_EQ(reader.ReadKind12Word(), 3u);
        } else {
            EXPECT_EQ(reader.ReadBoolWord(), 1u);
        }
        EXPECT_EQ(reader.error, 0);
        reader.End(true);
        m_read->Clear();
        KxOaPointLight* back = RoundTrip(light, version);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->eyeFlag, 1);
        // Version 4 has no place for the second flag, so it comes back as 0.
        EXPECT_EQ(back->secondFlag, version >= 5 ? 1 : 0);
        KxOaBase::Release(back);
    }
    KxOaBase::Release(light);
}

TEST_F(KxOaLightTest, FurtherRealOfPointLightsFromVersionFive) {
    KxOaPointLight* light = Make<KxOaPointLight>();
    light->furtherReal = 2.5;
    light->position = {1, 2, 3};
    // Powers of two, which any binary real format holds exactly, so the values can be compared
    // without a tolerance.
    light->attenuation = {0.5, 0.25, 0.125};
    for (int32_t version : {449, 5, 4}) {
        SCOPED_TRACE(version);
        KxOaPointLight* back = RoundTrip(light, version);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->furtherReal, version >= 5 ? 2.5 : 0.0);
        EXPECT_EQ(back->position.z, 3.0);
        EXPECT_EQ(back->attenuation.z, 0.125);
        // At version 4 the further real returns as 0 instead of 2.5, and that alone makes the
        // lights differ.
        EXPECT_EQ(KxOaLight::IsSameLight(back, light), version >= 5);
        KxOaBase::Release(back);
    }
    KxOaBase::Release(light);
}

// The two field orders change at version 5, so versions 4 and 3 take the older one. Direction and
// attenuation have different values: if one side mixed them up, direction.y would come back as
// 0.25 instead of 1.
TEST_F(KxOaLightTest, SpotLightsKeepEveryFieldInBothOrders) {
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    spot->position = {1, 2, 3};
    spot->direction = {0, 1, 0};
    spot->attenuation = {0.5, 0.25, 0.125};
    spot->exponent = 0.5;
    spot->cutoff = 0.3;
    spot->ambient = {0.1, 0.2, 0.3};
    spot->on = 0;
    for (int32_t version : {449, 5, 4, 3}) {
        SCOPED_TRACE(version);
        KxOaSpotLight* back = RoundTrip(spot, version);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->direction.y, 1.0);
        EXPECT_EQ(back->attenuation.x, 0.5);
        EXPECT_EQ(back->attenuation.z, 0.125);
        EXPECT_EQ(back->exponent, 0.5);
        EXPECT_EQ(back->cutoff, 0.3);
        EXPECT_EQ(back->on, 0);
        // Holds for the old versions too, because the further real and the second flag were left
        // at 0, the value those versions read back.
        EXPECT_TRUE(KxOaLight::IsSameLight(back, spot));
        KxOaBase::Release(back);
    }
    KxOaBase::Release(spot);
}

TEST_F(KxOaLightTest, AssetsAreStoredFromVersion252) {
    KxOaDistantLight* light = Make<KxOaDistantLight>();
    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText("{\"lights\":1}");
    light->SetAsset(asset);
    // A new asset starts uncounted, so the light's reference is the first. The test takes none
    // itself, and the asset lives as long as a light holds it.
    EXPECT_EQ(asset->GetRefCount(), 1);
    light->SetAsset(asset);
    // Setting the asset already held returns early and leaves the count alone.
    EXPECT_EQ(asset->GetRefCount(), 1);
    KxOaDistantLight* back = RoundTrip(light, 449);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->GetAsset(), nullptr);
    EXPECT_STREQ(back->GetAsset()->text.GetData(), "{\"lights\":1}");
    EXPECT_TRUE(KxOaLight::IsSameLight(back, light));
    KxOaBase::Release(back);

    // Older streams carry no asset, and reading one leaves the light's asset as it was.
    KxUStreamBuffer sink;
    // 251 is the last version without the asset reference, so the asset is left out although the
    // light has one.
    WriteOne(sink, light, 251);
    KxUReadStream reader(&sink);
    BeginRead(reader, true, Headerless(251));
    // Read decides by dataVersion, so it is set here to make sure that the branch without an asset
    // is taken.
    reader.dataVersion = 251;
    KxOaDistantLight* target = Make<KxOaDistantLight>();
    target->SetAsset(asset);
    int32_t classIndex = 0;
    KxUStreamRemainder* remainder = nullptr;
    auto* older = static_cast<KxOaDistantLight*>(reader.ReadObjectRef(&classIndex, &remainder));
    EXPECT_EQ(reader.error, 0);
    ASSERT_NE(older, nullptr);
    // The object comes back without a reference for the caller, so one is taken to match the
    // Release below.
    older->AddRef();
    EXPECT_EQ(older->GetAsset(), nullptr);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(older);
    KxOaBase::Release(target);
    KxOaBase::Release(light);
}

TEST_F(KxOaLightTest, EqualityIsExact) {
    KxOaPointLight* a = Make<KxOaPointLight>();
    KxOaPointLight* b = Make<KxOaPointLight>();
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    EXPECT_TRUE(KxOaLight::IsSameLight(a, b));
    // Both still hold their defaults, so the fields they share are equal and the difference in
    // type decides.
    EXPECT_FALSE(KxOaLight::IsSameLight(a, spot));
    EXPECT_FALSE(a->Equals(nullptr));
    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText("{}");
    b->SetAsset(asset);
    // Asked from both sides, since the asset may be missing on either one.
    EXPECT_FALSE(KxOaLight::IsSameLight(a, b));
    EXPECT_FALSE(KxOaLight::IsSameLight(b, a));
    b->SetAsset(nullptr);
    b->position.x = std::numeric_limits<double>::quiet_NaN();
    // Both lights now hold the same NaN, and the exact comparison still finds them different.
    a->position.x = b->position.x;
    EXPECT_FALSE(KxOaLight::IsSameLight(a, b));
    // Restores equal positions, so that the next difference can only come from the specular
    // colour.
    a->position.x = b->position.x = 0;
    b->specular.y = 0.5;
    EXPECT_FALSE(KxOaLight::IsSameLight(a, b));
    KxOaBase::Release(spot);
    KxOaBase::Release(b);
    KxOaBase::Release(a);
}

TEST_F(KxOaLightTest, TransformsMoveDirectionsAndPositions) {
    KxLMatrix3f scale;
    KxLMatrix3fSetUniformScale(&scale, 2.0);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &scale, eKxLTraitsUniformScale);
    const KxLVec3f move = {10, 0, 0};
    // Moves after the scaling, so the 10 is not itself doubled: x = 1 gives 1 * 2 + 10 = 12. In
    // the other order it would be 22.
    KxLTransform3f::Translate(&t, &move);
    KxOaDistantLight distant({1, 1, 0});
    distant.Transform(&t);
    // The scale of 2 would leave a length of 2 without the renormalising, and the move must not
    // affect a direction at all.
    EXPECT_NEAR(KxLVec3fLength(&distant.direction), 1.0, 1e-15);
    EXPECT_NEAR(distant.direction.x, std::sqrt(0.5), 1e-15);
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    spot->position = {1, 2, 3};
    spot->Transform(&t);
    EXPECT_EQ(spot->position.x, 12.0);
    EXPECT_EQ(spot->position.z, 6.0);
    // {0, 0, -1} is scaled to {0, 0, -2} and normalised back.
    EXPECT_EQ(spot->direction.z, -1.0);
    KxOaBase::Release(spot);
}

TEST_F(KxOaLightTest, ApplyHandsTheLightToTheGraphics) {
    KxTestRecordingGraphics graphics;
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    spot->eyeFlag = 1;
    spot->Apply(&graphics);
    ASSERT_EQ(graphics.calls.size(), 3u);
    // rfind with position 0 tests for a prefix, so the arguments are left open. The order matters:
    // colours, back-end light, then the light itself.
    EXPECT_EQ(graphics.calls[0].rfind("SetLightColours(", 0), 0u) << graphics.calls[0];
    EXPECT_EQ(graphics.calls[1], "GetBackendLight(null, null)");
    EXPECT_EQ(graphics.calls[2].rfind("AddSpotLight(", 0), 0u) << graphics.calls[2];
    // The eye flag is the last argument, so the recorded call has to end in true.
    EXPECT_NE(graphics.calls[2].find("true)"), std::string::npos) << graphics.calls[2];

    graphics.Clear();
    auto* asset = new KxOglJsonLustreAsset;
    KxOaPointLight* point = Make<KxOaPointLight>();
    point->SetAsset(asset);
    point->Apply(&graphics);
    ASSERT_EQ(graphics.Count("GetBackendLight"), 1);
    EXPECT_NE(graphics.CallsOf("GetBackendLight")[0], "GetBackendLight(null, null)");
    // The recorder answers null for the asset, which equals the source already held, so Apply
    // leaves the light without one.
    EXPECT_EQ(point->GetSource(), nullptr);
    EXPECT_EQ(graphics.Count("AddPointLight"), 1);
    KxOaBase::Release(point);
    KxOaBase::Release(spot);
}

TEST_F(KxOaLightTest, SourcesAreCounted) {
    KxOaPointLight* a = Make<KxOaPointLight>();
    KxOaPointLight* b = Make<KxOaPointLight>();
    auto* source = new KxOaLightSource;
    a->SetSource(source);
    b->SetSource(source);
    // A source starts at 0, and each of the two lights adds one.
    EXPECT_EQ(source->refCount, 2);
    b->SetSource(nullptr);
    EXPECT_EQ(source->refCount, 1);
    KxOaBase::Release(a);  // the last holder deletes it: the sanitizer build sees a leak otherwise
    KxOaBase::Release(b);
}

TEST_F(KxOaLightTest, CutBodiesKeepTheStickyError) {
    KxOaSpotLight* spot = Make<KxOaSpotLight>();
    KxUStreamBuffer sink;
    WriteOne(sink, spot, 449);
    // Cuts of different lengths make the data run out at different depths. The stored light must
    // be longer than the largest cut, since the subtraction below is unsigned.
    for (size_t back : {size_t(10), size_t(40), size_t(90)}) {
        SCOPED_TRACE(back);
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), sink.GetLength() - back, 1);
        // Starts at 0, so a non-zero value must come from the reader.
        int32_t error = 0;
        KxOaBase* read = ReadOne(part, &error);
        EXPECT_NE(error, 0);
        // A cut stream may still yield a partly filled light, which then has to be released like a
        // whole one.
        if (read) KxOaBase::Release(read);
    }
    KxOaBase::Release(spot);
}

}  // namespace

}  // namespace light_test
