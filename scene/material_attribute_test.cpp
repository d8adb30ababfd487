/*
 * Checks how a material attribute's values travel: evaluated into a graphics material, listed as
 * properties, written to and read from streams, cloned, and gathered into an appearance. The
 * fixture brings up the graphics and scene layers around a test and provides a stored material
 * holding one reference. TestPaint has no stored values, so its clone can only come from
 * evaluation. TestWrongAsset writes a body whose asset slot holds a material, which the lustre
 * attribute's reader must refuse. Tests give back their references before TearDown removes the
 * classes.
 */
#include "scene/material_attribute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "runtime/name.h"
#include "scene/graph_data.h"
#include "scene/lustre_material_attribute.h"
#include "scene/name_stream.h"
#include "scene/property.h"
#include "scene/scene_stream_testing.h"

namespace material_attribute_test {

namespace {

// A plug-in's material: evaluates through the bound-target setters only.
class TestPaint : public KxOaMaterial {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestPaint; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestPaint); }
    // The setters write to the target that EvaluateInto binds, so this is meant to run only
    // through EvaluateInto or something that calls it, such as cloning.
    void Evaluate() override {
        SetAmbient(KxLVec3f{0.1, 0.2, 0.3});
        SetDiffuse(1.0, 0.5, 0.0);
        SetSpecular(KxLVec3f{0.25, 0.25, 0.25});
        SetEmissive(0.0, 0.0, 1.0);
        // Above the range on purpose: the clamp brings 2.0 down to 1.0, which the clone test looks
        // for.
        SetShininess(2.0);
        // Below the cut at 0.1, so the evaluated transparency is 0.
        SetTransparency(0.05);
    }
};
int32_t TestPaint::s_type = 0;

// Stores a material where the asset belongs.
class TestWrongAsset : public KxOaLustreMaterialAttribute {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new TestWrongAsset; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(TestWrongAsset); }
    // Writes the attribute part followed by one typed graphics node, so only the type of that node
    // is wrong. The local reference keeps the material alive through the write and is given back
    // afterwards.
    void Write(KxUWriteStream* stream) override {
        KxOaAttribute::Write(stream);
        auto* material = new KxOglMaterial;
        material->AddRef();
        KxOglNode::WriteTyped(stream, material);
        KxOglNode::Release(material);
    }
};
int32_t TestWrongAsset::s_type = 0;

class KxOaMaterialTest : public KxOaSceneStreamTest {
protected:
    // The order matters: the test classes pass their parents' type numbers by value, so both
    // parent families must be registered before GetClassType is called for them. The stream
    // contexts come last, when the classes they may meet are known.
    void SetUp() override {
        KxOaBase::Initialise();
        KxOglDB::Init(graphics_test::RegisterSceneStreamType, KxOaUnregisterStreamType);
        KxOglContext::Init();
        KxOglJsonLustreAsset::Init();
        KxOaName::Initialise();
        KxOaMaterial::Initialise();
        KxOaLustreMaterialAttribute::Initialise();
        KxOaRegisterClass(&TestPaint::s_type, "TestPaint", KxOaMaterial::GetClassType(), TestPaint::Create);
        KxOaRegisterClass(&TestWrongAsset::s_type, "TestWrongAsset",
                          KxOaLustreMaterialAttribute::GetClassType(), TestWrongAsset::Create);
        MakeContexts();
    }
    // Undoes SetUp step by step in reverse, so that derived classes go before their parents and
    // the base layer goes last.
    void TearDown() override {
        DropContexts();
        KxOaUnregisterClass(&TestWrongAsset::s_type);
        KxOaUnregisterClass(&TestPaint::s_type);
        KxOaLustreMaterialAttribute::Terminate();
        KxOaMaterial::Terminate();
        KxOaName::Terminate();
        KxOglJsonLustreAsset::Term();
        KxOglContext::Term();
        KxOglDB::Term();
        KxOaBase::Terminate();
    }

    // The caller owns the one reference taken here and must give it back with KxOaBase::Release.
    // The values are copied, so one constant can serve several materials.
    KxOaExMaterial* Make(const KxOaMaterialValues& values) {
        auto* material = static_cast<KxOaExMaterial*>(KxOaExMaterialCreate());
        material->AddRef();
        material->Values() = values;
        return material;
    }
    // Gives 0 when m_tag holds text and the written version when it is empty. The result is the
    // last argument of ReadOne and BeginRead.
    int32_t Headerless(int32_t version) const { return m_tag.GetLength() > 0 ? 0 : version; }
};

// The numbers are picked for their edges: 0.5 is exact in both float and double, 0.2 and 0.11 are
// not, and 0.11 lies just above the transparency cut, so it survives evaluation.
const KxOaMaterialValues kOrange = {{0.2, 0.2, 0.2}, {1.0, 0.5, 0.0}, {0.9, 0.9, 0.9}, {0, 0, 0}, 0.5, 0.11};

TEST_F(KxOaMaterialTest, ClassesAndComponents) {
    EXPECT_TRUE(KxOaIsAbstractType(KxOaMaterial::GetClassType()));
    EXPECT_EQ(KxOaGetParentType(KxOaMaterial::GetClassType()), KxOaRenderAttribute::GetClassType());
    EXPECT_EQ(KxOaGetParentType(KxOaExMaterial::GetClassType()), KxOaMaterial::GetClassType());
    // The stored class needs a stream type to be written and read by type, while its parent above
    // is only an abstract base.
    EXPECT_NE(KxOaGetStreamTypeOf(KxOaExMaterial::GetClassType()), 0);
    EXPECT_EQ(KxOaGetParentType(KxOaLustreMaterialAttribute::GetClassType()),
              KxOaPassiveAttribute::GetClassType());
    EXPECT_NE(KxOaGetStreamTypeOf(KxOaLustreMaterialAttribute::GetClassType()), 0);
    // Empty braces zero all fourteen values, the same state a newly created material has.
    KxOaExMaterial* material = Make({});
    EXPECT_EQ(material->GetStateFlags(), 2u);
    EXPECT_EQ(material->GetStateMask(), 2u);
    EXPECT_TRUE(material->IsRenderAttribute());
    const KxOaMaterialValues& v = material->Values();
    EXPECT_EQ(v.ambient[0], 0.0);
    EXPECT_EQ(v.emissive[2], 0.0);
    EXPECT_EQ(v.shininess, 0.0);
    EXPECT_EQ(v.transparency, 0.0);
    KxOaBase::Release(material);
}

TEST_F(KxOaMaterialTest, EvaluationClampsShininessAndCutsTransparency) {
    struct Case {
        double shininess, transparency;
        float shownShininess, shownTransparency;
    };
    // The first row sits on both lower edges: shininess 0 rises to 0.00001, and transparency 0.1
    // still counts as opaque. In the second, 2.0 falls to 1.0 and 0.11 passes. The third shows
    // that a negative transparency also ends at 0, and the last that the upper ends stay
    // unchanged.
    const Case cases[] = {
        {0.0, 0.1, 0.00001f, 0.0f},
        {2.0, 0.11, 1.0f, 0.11f},
        {0.5, -1.0, 0.5f, 0.0f},
        {1.0, 1.0, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shininess);
        KxOaMaterialValues values = kOrange;
        values.shininess = c.shininess;
        values.transparency = c.transparency;
        KxOaExMaterial* material = Make(values);
        // Comes with a count of 1 that belongs to the test, and EvaluateInto adds none, so a
        // single Release ends it.
        KxOglMaterial* evaluated = KxOaNewEvaluationMaterial();
        material->EvaluateInto(evaluated);
        EXPECT_EQ(evaluated->shininess, c.shownShininess);
        EXPECT_EQ(evaluated->transparency, c.shownTransparency);
        EXPECT_EQ(evaluated->diffuse[1], 0.5f);
        KxOglNode::Release(evaluated);
        KxOaBase::Release(material);
    }
}

TEST_F(KxOaMaterialTest, EvaluationMaterialStartsBlack) {
    KxOglMaterial* material = KxOaNewEvaluationMaterial();
    EXPECT_EQ(material->GetRefCount(), 1);
    EXPECT_EQ(material->ambient[0], 0.0f);
    EXPECT_EQ(material->diffuse[2], 0.0f);
    // The start value equals the lower bound of the shininess clamp, so a material that sets
    // shininess to 0 evaluates to the same number.
    EXPECT_EQ(material->shininess, 0.00001f);
    EXPECT_EQ(material->transparency, 0.0f);
    KxOglNode::Release(material);
}

TEST_F(KxOaMaterialTest, PropertiesShowTheEvaluatedValues) {
    KxOaExMaterial* material = Make(kOrange);
    KxUNameTable names;
    KxOaPropertyVector list;
    material->GetProperties(&list, &names, 0);
    // Must stop the test on failure, because the lines below index up to entry 5.
    ASSERT_EQ(list.GetLength(), 6);
    const char* keys[] = {"KxOaMaterialAmbient",  "KxOaMaterialDiffuse",   "KxOaMaterialSpecular",
                          "KxOaMaterialEmissive", "KxOaMaterialShininess", "KxOaMaterialTransparency"};
    for (int32_t i = 0; i < 6; ++i) EXPECT_STREQ(list.GetAt(i)->GetInternalName(), keys[i]);
    EXPECT_EQ(list.GetAt(1)->Value().GetType(), 9);
    // Components are cut, not rounded: 0.5 times 255 is 127.5 and shows as 127.
    EXPECT_STREQ(list.GetAt(1)->Value().GetString(), "255, 127, 0");
    EXPECT_STREQ(list.GetAt(0)->Value().GetString(), "51, 51, 51");
    EXPECT_EQ(list.GetAt(4)->Value().GetType(), 1);
    EXPECT_EQ(list.GetReal(4), double(0.5f));
    // The list shows the value after narrowing to float, so the expected number is 0.11f widened
    // again, which differs from the stored double 0.11.
    EXPECT_EQ(list.GetReal(5), double(0.11f));
    KxOaBase::Release(material);
}

// Stored values that are not colours convert within range, never by an undefined conversion.
TEST_F(KxOaMaterialTest, ShownComponentsStayInRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The first two colours mix NaN, infinities and finite values far too large for an int32_t
    // once multiplied by 255; 1e300 is beyond the float range as well. The empty braces leave
    // specular and emissive at 0.
    KxOaMaterialValues values = {{nan, 1e12, -1e12}, {inf, -inf, 1e300}, {}, {}, nan, inf};
    KxOaExMaterial* material = Make(values);
    KxOaPropertyVector list;
    material->GetProperties(&list, nullptr, 0);
    // NaN turns into 0, and values past either end stop at the int32_t limits: 1e12 gives
    // 2147483647 and -1e12 gives -2147483648.
    EXPECT_STREQ(list.GetAt(0)->Value().GetString(), "0, 2147483647, -2147483648");
    EXPECT_STREQ(list.GetAt(1)->Value().GetString(), "2147483647, -2147483648, 2147483647");
    KxOaBase::Release(material);
}

TEST_F(KxOaMaterialTest, StoredFormRoundTripsAtEveryVersion) {
    // 22 and 21 lie on either side of the change in where the names are stored, 449 and 4 well
    // away from it. The same names and values must come back in all four cases.
    for (int32_t version : {449, 22, 21, 4}) {
        SCOPED_TRACE(version);
        KxOaExMaterial* material = Make(kOrange);
        material->SetUserName(u"Steel");
        material->SetClassUserName(new KxUName(u"Finish", "TestFinish"));
        KxUStreamBuffer sink;
        WriteOne(sink, material, version);
        // Starts at -1 so that the later check for 0 proves ReadOne reported success.
        int32_t error = -1;
        auto* back = static_cast<KxOaExMaterial*>(ReadOne(sink, &error, true, Headerless(version)));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(std::u16string(back->UserName().GetData()), u"Steel");
        ASSERT_NE(back->GetClassName(), nullptr);
        EXPECT_STREQ(back->GetClassName()->GetInternalName(), "TestFinish");
        EXPECT_EQ(back->Values().diffuse[1], 0.5);
        // Exact comparison works because the stream carries doubles; a trip through float would
        // change 0.11.
        EXPECT_EQ(back->Values().transparency, 0.11);
        EXPECT_EQ(back->GetStateFlags(), 2u);
        KxOaBase::Release(back);
        KxOaBase::Release(material);
    }
}

// At 21 the names sit between the flag word and the colours.
TEST_F(KxOaMaterialTest, Version21HoldsTheNamesBeforeTheColours) {
    KxOaExMaterial* material = Make(kOrange);
    material->SetUserName(u"Steel");
    KxUStreamBuffer sink;
    {
        // The inner scope ends the writer before a reader is opened on the same buffer.
        KxUWriteStream writer(&sink);
        BeginWrite(writer, 21);
        material->Write(&writer);
        ASSERT_TRUE(writer.End());
        m_write->Clear();
    }
    KxUReadStream reader(&sink);
    BeginRead(reader, true, Headerless(21));
    // From here the body is read by hand in stored order. The flag word has to be consumed first,
    // or the string read would start at the wrong place.
    reader.ReadKind12Word();
    KxUString user;
    reader.ReadWideString(user);
    ASSERT_NE(user.GetData(), nullptr);
    EXPECT_EQ(std::u16string(user.GetData()), u"Steel");
    // Read only to move past the class user name. This material has none, but its place is still
    // in the stream ahead of the colours.
    KxUStreamReadName(&reader);
    double ambient[3] = {};
    reader.ReadRealArray(ambient, 3);
    EXPECT_EQ(reader.error, 0);
    EXPECT_EQ(ambient[0], 0.2);
    reader.End(true);
    m_read->Clear();
    KxOaBase::Release(material);
}

TEST_F(KxOaMaterialTest, CutBodiesKeepTheStickyError) {
    KxOaExMaterial* material = Make(kOrange);
    KxUStreamBuffer sink;
    WriteOne(sink, material, 449);
    // Three lengths cut from the end make the data run out at different places in the stream.
    for (size_t back : {size_t(12), size_t(30), size_t(60)}) {
        SCOPED_TRACE(back);
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), sink.GetLength() - back, 1);
        int32_t error = 0;
        KxOaBase* read = ReadOne(part, &error);
        EXPECT_NE(error, 0);
        // An object may still be returned after a failed read. The test demands only the error,
        // but must release whatever it gets.
        if (read) KxOaBase::Release(read);
    }
    KxOaBase::Release(material);
}

TEST_F(KxOaMaterialTest, DerivedClassesCloneToStoredMaterials) {
    KxOaCopyContext context;
    KxOaExMaterial* stored = Make(kOrange);
    // An object that is exactly a stored material is its own clone; no copy is made.
    EXPECT_EQ(stored->Clone(&context), stored);
    auto* paint = static_cast<TestPaint*>(TestPaint::Create());
    paint->AddRef();
    paint->SetUserName(u"Paint");
    auto* copy = static_cast<KxOaExMaterial*>(paint->Clone(&context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), KxOaExMaterial::GetClassType());
    // Within one context a second clone returns the first copy, so an attribute used in several
    // places stays shared after copying.
    EXPECT_EQ(paint->Clone(&context), copy);
    EXPECT_EQ(std::u16string(copy->UserName().GetData()), u"Paint");
    EXPECT_EQ(copy->GetFlagWord(), paint->GetFlagWord());
    const KxOaMaterialValues& v = copy->Values();
    // Cloned values have passed through the float target: 0.2 comes back as double(0.2f). Exact
    // floats such as 1.0 are unchanged.
    EXPECT_EQ(v.ambient[1], double(0.2f));
    EXPECT_EQ(v.diffuse[0], 1.0);
    EXPECT_EQ(v.emissive[2], 1.0);
    EXPECT_EQ(v.shininess, 1.0);
    EXPECT_EQ(v.transparency, 0.0);
    KxOaBase::Release(paint);
    KxOaBase::Release(stored);
}

TEST_F(KxOaMaterialTest, OverrideFlagKeepsTheInheritedMaterial) {
    KxOaExMaterial* material = Make(kOrange);
    KxOaGraphAttribData* record = material->CreateGraphData();
    KxOaGraphState state;
    state.nodeFlags = KxOaMaterial::kOverrideFlag;
    material->ApplyToState(record, &state);
    EXPECT_EQ(state.materialRecord, nullptr);
    // All eight bits below 0x100 are set, which shows that none of them blocks the replacement.
    state.nodeFlags = 0xFF;
    material->ApplyToState(record, &state);
    EXPECT_EQ(state.materialRecord, record);
    delete record;
    KxOaBase::Release(material);
}

TEST_F(KxOaMaterialTest, AttributesMakeAnAppearance) {
    KxUPtrVector<KxOaAttribute> attributes;
    EXPECT_EQ(KxOaMaterialAttributesToAppearance(attributes), nullptr);

    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText("{\"materials\":{}}");
    auto* lustre = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
    lustre->AddRef();
    lustre->SetAsset(asset);
    // SetAsset takes the first reference, so the attribute alone now keeps the asset alive.
    EXPECT_EQ(asset->GetRefCount(), 1);
    // An all-zero material followed by the orange one, so the diffuse red of the result tells
    // which of them won.
    KxOaExMaterial* first = Make({});
    KxOaExMaterial* second = Make(kOrange);
    attributes.PushBack(lustre);
    attributes.PushBack(first);
    attributes.PushBack(second);
    KxOglAppearance* appearance = KxOaMaterialAttributesToAppearance(attributes);
    ASSERT_NE(appearance, nullptr);
    // The appearance arrives with a count of 0, so a reference is needed before it can be released
    // below.
    appearance->AddRef();
    EXPECT_TRUE(appearance->flags & KxOglAppearance::kHasMaterial);
    EXPECT_TRUE(appearance->flags & KxOglAppearance::kHasAsset);
    EXPECT_EQ(appearance->asset, asset);
    ASSERT_NE(appearance->material, nullptr);
    // The later material replaced the earlier one.
    EXPECT_EQ(appearance->material->diffuse[0], 1.0f);
    // The evaluation material is created with a count of 1, so 1 here means that only the
    // appearance still holds it.
    EXPECT_EQ(appearance->material->GetRefCount(), 1);
    KxOglNode::Release(appearance);
    // Releasing the appearance gave back its own hold on the asset and left the attribute's.
    EXPECT_EQ(asset->GetRefCount(), 1);
    EXPECT_EQ(lustre->Clone(nullptr), lustre);
    KxOaBase::Release(second);
    KxOaBase::Release(first);
    KxOaBase::Release(lustre);
}

TEST_F(KxOaMaterialTest, LustreAttributeStoresItsAsset) {
    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText("{\"materials\":{\"a\":1}}");
    auto* lustre = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
    lustre->AddRef();
    lustre->SetAsset(asset);
    lustre->SetStateFlags(0x4);
    auto* empty = static_cast<KxOaLustreMaterialAttribute*>(KxOaLustreMaterialAttribute::Create());
    empty->AddRef();
    // The second attribute has no asset; that must read back as null with error 0, not as a
    // failure.
    for (KxOaLustreMaterialAttribute* source : {lustre, empty}) {
        KxUStreamBuffer sink;
        WriteOne(sink, source, 449);
        int32_t error = -1;
        auto* back = static_cast<KxOaLustreMaterialAttribute*>(ReadOne(sink, &error));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(back->GetStateFlags(), source->GetStateFlags());
        if (source == lustre) {
            ASSERT_NE(back->GetAsset(), nullptr);
            EXPECT_STREQ(back->GetAsset()->text.GetData(), "{\"materials\":{\"a\":1}}");
            // The attribute just read is the sole holder of its new asset.
            EXPECT_EQ(back->GetAsset()->GetRefCount(), 1);
        } else {
            EXPECT_EQ(back->GetAsset(), nullptr);
        }
        KxOaBase::Release(back);
    }
    KxOaBase::Release(empty);
    KxOaBase::Release(lustre);
}

TEST_F(KxOaMaterialTest, LustreAssetOfAnotherTypeIsRefused) {
    auto* wrong = static_cast<TestWrongAsset*>(TestWrongAsset::Create());
    wrong->AddRef();
    KxUStreamBuffer sink;
    WriteOne(sink, wrong, 449);
    int32_t error = 0;
    KxOaBase* back = ReadOne(sink, &error);
    EXPECT_EQ(error, 24);
    // Whether an object comes back is left open, but if one does, the material must not have been
    // kept as its asset.
    if (back) {
        EXPECT_EQ(static_cast<KxOaLustreMaterialAttribute*>(back)->GetAsset(), nullptr);
        KxOaBase::Release(back);
    }
    KxOaBase::Release(wrong);
}

}  // namespace

}  // namespace material_attribute_test
