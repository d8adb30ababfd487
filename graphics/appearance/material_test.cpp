/*
 * Checks a material's default values, shininess limits, comparison, cloning and stored form. Two
 * tests go through a stream: one writes a material and reads it back as a node, the other reads
 * the raw values one at a time to pin down their order. The comparison tests run against a
 * material's own IsEqual, on which the clone and round-trip tests then rely to compare whole
 * materials.
 */
#include "graphics/appearance/material.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/appearance/appearance_testing.h"

namespace material_test {

namespace {

using appearance_test::Held;
using appearance_test::NodeStreams;

// GoogleTest builds a new fixture for each test, so the engine scope exists before the test body
// creates a material and outlasts the body's locals.
class KxOglMaterialTest : public ::testing::Test {
protected:
    graphics_test::EngineScope m_engine;
};

void ExpectColour(const float* colour, float r, float g, float b) {
    EXPECT_FLOAT_EQ(colour[0], r);
    EXPECT_FLOAT_EQ(colour[1], g);
    EXPECT_FLOAT_EQ(colour[2], b);
}

TEST_F(KxOglMaterialTest, StartsWithTheFixedFunctionDefaults) {
    KxOglMaterial material;
    ExpectColour(material.ambient, 0.16f, 0.16f, 0.16f);
    ExpectColour(material.diffuse, 0.8f, 0.8f, 0.8f);
    ExpectColour(material.specular, 0, 0, 0);
    ExpectColour(material.emissive, 0, 0, 0);
    EXPECT_FLOAT_EQ(material.shininess, 0.2f);
    EXPECT_EQ(material.transparency, 0);
    EXPECT_EQ(material.GetRefCount(), 0);
    EXPECT_STREQ(KxOglNode::GetTypeName(material.GetType()), "KxOglMaterial");
    EXPECT_TRUE(KxOglNode::IsTypeDerivedFrom(material.GetType(), KxOglNode::GetClassType()));
}

// Stored shininess stays within 0.00001 to 1: 5 becomes 1, while 0 and -3 both become 0.00001.
// Values inside the range, and the upper limit itself, pass through unchanged.
TEST_F(KxOglMaterialTest, ClampsShininess) {
    const struct {
        float given, stored;
    } cases[] = {{5, 1}, {0, 0.00001f}, {0.5f, 0.5f}, {-3, 0.00001f}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        KxOglMaterial material;
        material.SetShininess(c.given);
        EXPECT_EQ(material.shininess, c.stored);
    }
}

TEST_F(KxOglMaterialTest, ComparesAllFourteenValuesOnlyThroughIsEqual) {
    KxOglMaterial a;
    KxOglMaterial b;
    EXPECT_TRUE(a.IsEqual(b));
    // The static node comparison gives false even for two materials with equal values, so callers
    // must use the member function to compare contents.
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));
    // One component from each colour plus both scalars; a different component is picked in the
    // first three colours.
    float* fields[] = {&b.ambient[0],  &b.diffuse[1], &b.specular[2],
                       &b.emissive[0], &b.shininess,  &b.transparency};
    for (float* field : fields) {
        // Restoring the old value leaves a single field different in each pass, so a field missing
        // from the comparison can't hide behind an earlier change.
        const float old = *field;
        *field = old + 0.25f;
        EXPECT_FALSE(a.IsEqual(b));
        *field = old;
    }
    // NaN is unequal to itself, so this passes only if the values are compared as floats and not
    // as raw bytes.
    a.transparency = NAN;
    b.transparency = NAN;
    EXPECT_FALSE(a.IsEqual(b));
}

TEST_F(KxOglMaterialTest, ClonesIntoANewUncountedMaterial) {
    Held<KxOglMaterial> source = appearance_test::Hold(new KxOglMaterial);
    source->diffuse[0] = 0.1f;
    source->emissive[2] = 0.7f;
    source->transparency = 0.4f;
    // The clone arrives with no references, so the count of 1 below is the one taken by Hold.
    Held<KxOglMaterial> copy = appearance_test::Hold(source->Clone());
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_TRUE(copy->IsEqual(*source));
    // Changing the copy must leave the source alone, which shows that the colours are not shared.
    copy->diffuse[0] = 0.9f;
    EXPECT_FLOAT_EQ(source->diffuse[0], 0.1f);
}

TEST_F(KxOglMaterialTest, RecordRoundTripsEveryValue) {
    KxOglMaterial material;
    // The material lives on the stack, so it holds a reference of its own: a balanced AddRef and
    // Release during writing then can't bring the count to zero.
    material.AddRef();
    // All twelve values differ, so swapped components or colours would show up in the comparison.
    const float values[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.15f, 0.25f, 0.35f};
    for (int i = 0; i < 3; ++i) {
        material.ambient[i] = values[i];
        material.diffuse[i] = values[3 + i];
        material.specular[i] = values[6 + i];
        material.emissive[i] = values[9 + i];
    }
    material.shininess = 0.45f;
    material.transparency = 0.55f;
    NodeStreams streams(449);
    streams.Write({&material});
    ASSERT_EQ(streams.error, 0);
    auto nodes = streams.Read(1);
    ASSERT_EQ(streams.error, 0);
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(nodes[0]->GetType(), KxOglMaterial::GetClassType());
    EXPECT_TRUE(static_cast<KxOglMaterial*>(nodes[0].get())->IsEqual(material));
}

TEST_F(KxOglMaterialTest, RecordIsFourFloatTriplesThenTwoFloats) {
    KxOglMaterial material;
    material.specular[1] = 0.5f;
    material.transparency = 0.75f;
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        writer.typed = 1;
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        material.Write(&writer);
        // A marker straight after the record: reading 77 back proves that the record ends after
        // its two floats, with nothing extra or missing.
        writer.WriteInt32Value(77);
        ASSERT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    float triples[4][3];
    for (auto& triple : triples) reader.ReadFloatArray(triple, 3);
    // The third triple is specular, so its middle value is the 0.5 set above; shininess follows
    // with its default 0.2, then transparency.
    EXPECT_FLOAT_EQ(triples[2][1], 0.5f);
    EXPECT_FLOAT_EQ(reader.ReadFloat(), 0.2f);
    EXPECT_FLOAT_EQ(reader.ReadFloat(), 0.75f);
    EXPECT_EQ(reader.ReadInt32(), 77);
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

}  // namespace

}  // namespace material_test
