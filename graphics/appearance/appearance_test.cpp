/*
 * Checks appearances through their setters, equality, cloning, memory count and stream record.
 * FullAppearance gives several tests a common starting state, and ownership is read from reference
 * counts and from CountingCache. The record tests write at a chosen stream version, mostly the
 * last one before or the first one with a change of layout, then read back either through
 * RoundTrip or word by word in the order Write uses. The closing tests give Read a node of the
 * wrong type and records cut short, and look at the stream error.
 */
#include "graphics/appearance/appearance.h"

#include <gtest/gtest.h>

#include "graphics/appearance/appearance_testing.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material.h"
#include "runtime/dict.h"

namespace appearance_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;
using appearance_test::NodeStreams;

// The engine scope is a member, so it is built before a test body and destroyed after it; the
// nodes a test holds are gone by the time it ends.
class KxOglAppearanceTest : public ::testing::Test {
protected:
    graphics_test::EngineScope m_engine;
};

// Counts its deletions, so that the owner's handling of the cache shows.
class CountingCache : public KxOglDeviceCache {
public:
    explicit CountingCache(int* deleted) : m_deleted(deleted) {}
    // Deletion through the base pointer reaches this because the base destructor is virtual. The
    // counter must outlive the cache, so tests declare it before the appearance.
    ~CountingCache() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// The asset comes back with no reference, so the first SetAsset or Hold becomes its sole owner.
// The text need not be JSON for these tests, which also pass plain letters.
KxOglJsonLustreAsset* NewAsset(const char* text) {
    KxOglJsonLustreAsset* asset = new KxOglJsonLustreAsset;
    asset->SetText(text);
    return asset;
}

// An appearance with every valued field set.
Held<KxOglAppearance> FullAppearance() {
    Held<KxOglAppearance> appearance = Hold(new KxOglAppearance);
    KxOglMaterial* material = new KxOglMaterial;
    material->diffuse[1] = 0.3f;
    appearance->SetMaterial(material);
    appearance->SetAsset(NewAsset("{\"materials\":{}}"));
    // The bits are set after SetAsset, since a change of asset clears kAssetTransparencyKnown.
    appearance->flags |= KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel |
                         KxOglAppearance::kHasPolygonMode | KxOglAppearance::kAssetTransparencyKnown |
                         KxOglAppearance::kIgnoreVertexColours | KxOglAppearance::kHighlight;
    appearance->lighting = 1;
    appearance->shadeModel = 0x1D00;
    appearance->polygonMode = KxOglAppearance::kLine;
    appearance->assetTransparent = 1;
    return appearance;
}

// An appearance on the stack keeps a count of 0 and is destroyed by its scope, not by a release.
TEST_F(KxOglAppearanceTest, StartsEmpty) {
    KxOglAppearance appearance;
    EXPECT_EQ(appearance.flags, 0u);
    EXPECT_EQ(appearance.material, nullptr);
    EXPECT_EQ(appearance.asset, nullptr);
    EXPECT_EQ(appearance.assetTransparent, 0);
    EXPECT_EQ(appearance.deviceCache, nullptr);
    EXPECT_EQ(appearance.GetRefCount(), 0);
    EXPECT_STREQ(KxOglNode::GetTypeName(appearance.GetType()), "KxOglAppearance");
    EXPECT_GT(KxOglNode::GetStreamId(KxOglAppearance::GetClassType()), 0);
    EXPECT_GT(KxOglNode::GetStreamId(KxOglMaterial::GetClassType()), 0);
}

TEST_F(KxOglAppearanceTest, SetMaterialCountsOnlyRealChanges) {
    KxOglAppearance appearance;
    KxOglMaterial* first = new KxOglMaterial;
    // This hold accounts for one of the references counted below, and it keeps the material alive
    // after the appearance has let go of it.
    Held<KxOglMaterial> keep = Hold(first);
    appearance.SetMaterial(first);
    EXPECT_EQ(appearance.flags, uint32_t(KxOglAppearance::kHasMaterial));
    EXPECT_EQ(first->GetRefCount(), 2);
    // The bit is set and the pointer is the same, so SetMaterial returns at once and the count
    // stays at 2.
    appearance.SetMaterial(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    KxOglMaterial* second = new KxOglMaterial;
    Held<KxOglMaterial> keepSecond = Hold(second);
    appearance.SetMaterial(second);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    appearance.SetMaterial(nullptr);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(appearance.material, nullptr);
    EXPECT_EQ(appearance.flags, 0u);
}

TEST_F(KxOglAppearanceTest, SetAssetForgetsTheTransparencyAnswerOnlyWhenTheAssetChanges) {
    KxOglAppearance appearance;
    KxOglJsonLustreAsset* first = NewAsset("a");
    appearance.SetAsset(first);
    appearance.flags |= KxOglAppearance::kAssetTransparencyKnown;
    // Setting the same asset must keep both the cached answer and the count of 1, which is the
    // appearance's own reference.
    appearance.SetAsset(first);
    EXPECT_TRUE(appearance.flags & KxOglAppearance::kAssetTransparencyKnown);
    EXPECT_EQ(first->GetRefCount(), 1);
    // The appearance held the one reference on the first asset, so this call lets that asset go;
    // first must not be used after it.
    appearance.SetAsset(NewAsset("b"));
    EXPECT_FALSE(appearance.flags & KxOglAppearance::kAssetTransparencyKnown);
    EXPECT_TRUE(appearance.flags & KxOglAppearance::kHasAsset);
    EXPECT_STREQ(appearance.asset->text.GetData(), "b");
    appearance.SetAsset(nullptr);
    EXPECT_EQ(appearance.flags, 0u);
}

TEST_F(KxOglAppearanceTest, FlagSettersTouchOneBitEach) {
    KxOglAppearance appearance;
    appearance.SetFlagBit4(true);
    appearance.SetFlagBit7(true);
    // The two bits together are 0x10 | 0x80 = 0x90; the whole word is compared, so a setter that
    // touched another bit would fail.
    EXPECT_EQ(appearance.flags,
              uint32_t(KxOglAppearance::kIgnoreVertexColours | KxOglAppearance::kHighlight));
    appearance.SetFlagBit4(false);
    EXPECT_EQ(appearance.flags, uint32_t(KxOglAppearance::kHighlight));
    appearance.SetFlagBit7(false);
    EXPECT_EQ(appearance.flags, 0u);
}

TEST_F(KxOglAppearanceTest, OwnsItsDeviceCache) {
    int deleted = 0;
    {
        KxOglAppearance appearance;
        appearance.SetDeviceCache(new CountingCache(&deleted));
        // Replacing the first cache deletes it, count 1. Setting null deletes the second, count 2,
        // and the end of the scope deletes the third, count 3.
        appearance.SetDeviceCache(new CountingCache(&deleted));
        EXPECT_EQ(deleted, 1);
        Held<KxOglAppearance> copy = Hold(appearance.Clone());
        // The clone starts without a cache; a shared pointer would be deleted by both owners.
        EXPECT_EQ(copy->deviceCache, nullptr);
        appearance.SetDeviceCache(nullptr);
        EXPECT_EQ(deleted, 2);
        appearance.SetDeviceCache(new CountingCache(&deleted));
    }
    EXPECT_EQ(deleted, 3);
}

TEST_F(KxOglAppearanceTest, EqualityIgnoresTheCacheAndUnsetValues) {
    Held<KxOglAppearance> a = FullAppearance();
    Held<KxOglAppearance> b = Hold(a->Clone());
    EXPECT_TRUE(a->IsEqual(*b));
    // The generic comparison goes by identity for appearances, so an equal clone is still a
    // different node there.
    EXPECT_FALSE(KxOglNode::IsEqual(a.get(), b.get()));

    // The cached answer is taken away from one side, both bit and value, and must not affect
    // equality.
    b->flags &= ~KxOglAppearance::kAssetTransparencyKnown;
    b->assetTransparent = 0;
    EXPECT_TRUE(a->IsEqual(*b));

    b->lighting = 0;
    EXPECT_FALSE(a->IsEqual(*b));
    // The values still differ, 1 against 0, but with the bit clear on both sides they are no
    // longer looked at.
    a->flags &= ~KxOglAppearance::kHasLighting;
    b->flags &= ~KxOglAppearance::kHasLighting;
    EXPECT_TRUE(a->IsEqual(*b));

    b->material->diffuse[2] = 0.01f;
    EXPECT_FALSE(a->IsEqual(*b));
    // From here the two share one material, which makes them equal by pointer.
    b->SetMaterial(a->material);
    EXPECT_TRUE(a->IsEqual(*b));

    // The clone has its own asset, so this text change leaves the one in a as it was and the two
    // must differ.
    b->asset->SetText("{}");
    EXPECT_FALSE(a->IsEqual(*b));
    b->SetAsset(a->asset);
    EXPECT_TRUE(a->IsEqual(*b));

    b->polygonMode = KxOglAppearance::kFill;
    EXPECT_FALSE(a->IsEqual(*b));
    b->polygonMode = a->polygonMode;
    b->shadeModel = 0x1D01;
    EXPECT_FALSE(a->IsEqual(*b));
    b->shadeModel = a->shadeModel;
    // No valued field hangs on this bit, so the difference is found by the comparison of the flag
    // words alone.
    b->SetFlagBit7(false);
    EXPECT_FALSE(a->IsEqual(*b));
}

TEST_F(KxOglAppearanceTest, CloneCopiesMaterialAndAssetIntoNewObjects) {
    Held<KxOglAppearance> source = FullAppearance();
    Held<KxOglAppearance> copy = Hold(source->Clone());
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->flags, source->flags);
    ASSERT_NE(copy->material, nullptr);
    ASSERT_NE(copy->asset, nullptr);
    EXPECT_NE(copy->material, source->material);
    EXPECT_NE(copy->asset, source->asset);
    EXPECT_TRUE(copy->material->IsEqual(*source->material));
    EXPECT_TRUE(KxOglNode::IsEqual(copy->asset, source->asset));
    // One reference, taken by SetMaterial in Clone; a count of 2 would mean a leak.
    EXPECT_EQ(copy->material->GetRefCount(), 1);
    EXPECT_EQ(copy->assetTransparent, 1);
    EXPECT_EQ(copy->polygonMode, uint32_t(KxOglAppearance::kLine));
    copy->material->diffuse[0] = 0.99f;
    // FullAppearance changes only diffuse[1], so 0.8 is the material's default red; writing to the
    // copy must not reach it.
    EXPECT_FLOAT_EQ(source->material->diffuse[0], 0.8f);
    EXPECT_EQ(source->material->GetRefCount(), 1);
}

TEST_F(KxOglAppearanceTest, SharedMaterialCountsOncePerVisit) {
    KxOglMaterial* material = new KxOglMaterial;
    KxOglAppearance first;
    KxOglAppearance second;
    first.SetMaterial(material);
    second.SetMaterial(material);
    const uint64_t one = KxOglNode::GetMemoryUsage(&first, 0, 0);
    EXPECT_EQ(one, sizeof(KxOglAppearance) + sizeof(KxOglMaterial));
    // Sharing the dictionary between the two calls makes them one visit. The material is counted
    // with the first appearance and skipped with the second, which gives two appearances and one
    // material.
    KxUDict visited;
    const uint64_t both = KxOglNode::AddMemoryUsage(&first, &visited, 0, 0) +
                          KxOglNode::AddMemoryUsage(&second, &visited, 0, 0);
    EXPECT_EQ(both, 2 * sizeof(KxOglAppearance) + sizeof(KxOglMaterial));
    // Only materials: the appearances themselves are filtered out.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&first, KxOglMaterial::GetClassType(), 0), sizeof(KxOglMaterial));
}

// Writes one appearance at a version and reads it back at the same version.
Held<KxOglAppearance> RoundTrip(KxOglAppearance* appearance, int32_t version, int32_t* error = nullptr) {
    // The same version serves for writing and reading, so a field that version cannot carry comes
    // back at its default.
    NodeStreams streams(version);
    streams.Write({appearance});
    EXPECT_EQ(streams.error, 0);
    auto nodes = streams.Read(1);
    if (error) *error = streams.error;
    // The type is checked before the cast below; a missing or foreign node gives null, which the
    // tests catch with ASSERT_NE.
    if (nodes.empty() || !nodes[0] || nodes[0]->GetType() != KxOglAppearance::GetClassType()) return nullptr;
    // Hold takes its own reference while the node list still has one, so the appearance survives
    // the list.
    return Hold(static_cast<KxOglAppearance*>(nodes[0].get()));
}

TEST_F(KxOglAppearanceTest, RecordRoundTripsAtTheCurrentVersion) {
    Held<KxOglAppearance> source = FullAppearance();
    Held<KxOglAppearance> read = RoundTrip(source.get(), 449);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, source->flags);
    EXPECT_TRUE(read->IsEqual(*source));
    EXPECT_EQ(read->assetTransparent, 1);
    // Read must leave a single reference on each: SetMaterial takes the one on the material, and
    // Read adds the one on the asset itself.
    EXPECT_EQ(read->material->GetRefCount(), 1);
    EXPECT_EQ(read->asset->GetRefCount(), 1);
}

TEST_F(KxOglAppearanceTest, OlderVersionsDropWhatTheyCannotCarry) {
    Held<KxOglAppearance> source = FullAppearance();
    // Without an asset no graphics database is needed for the older versions.
    source->SetAsset(nullptr);
    // Removing the asset cleared this bit, so it is set again to have an answer to store.
    source->flags |= KxOglAppearance::kAssetTransparencyKnown;
    Held<KxOglAppearance> at436 = RoundTrip(source.get(), 436);
    ASSERT_NE(at436, nullptr);
    EXPECT_TRUE(at436->flags & KxOglAppearance::kAssetTransparencyKnown);
    EXPECT_EQ(at436->assetTransparent, 1);

    // One version below the change the bit and its word are both left out, so the value stays at
    // 0. Equality still holds, as it ignores this bit.
    Held<KxOglAppearance> at435 = RoundTrip(source.get(), 435);
    ASSERT_NE(at435, nullptr);
    EXPECT_FALSE(at435->flags & KxOglAppearance::kAssetTransparencyKnown);
    EXPECT_EQ(at435->assetTransparent, 0);
    EXPECT_TRUE(at435->IsEqual(*source));

    source->SetAsset(NewAsset("{}"));
    // Version 233 comes just before assets are carried. The record leaves the asset out
    // altogether, so writing it needs no graphics database either.
    Held<KxOglAppearance> at233 = RoundTrip(source.get(), 233);
    ASSERT_NE(at233, nullptr);
    EXPECT_FALSE(at233->flags & KxOglAppearance::kHasAsset);
    EXPECT_EQ(at233->asset, nullptr);
    EXPECT_TRUE(at233->flags & KxOglAppearance::kHasMaterial);
    EXPECT_TRUE(at233->material->IsEqual(*source->material));
}

TEST_F(KxOglAppearanceTest, BeforeVersion405LightingCarriesThePolygonMode) {
    KxOglAppearance lit;
    lit.flags = KxOglAppearance::kHasLighting;
    lit.lighting = 1;
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        writer.typed = 1;
        graphics_test::BeginWrite(writer, 404, nullptr, &tag);
        lit.Write(&writer);
        // A marker right behind the record. Reading -5 back proves that Write produced exactly the
        // flags, the lighting and the mode word; one word more or less would shift it.
        writer.WriteInt32Value(-5);
        writer.End();
    }
    {
        KxUReadStream reader(&sink);
        graphics_test::BeginRead(reader, nullptr);
        EXPECT_EQ(reader.ReadKind12Word(), uint32_t(KxOglAppearance::kHasLighting));
        EXPECT_EQ(reader.ReadBoolWord(), 1u);
        // No mode was set, so this is the filler word that takes the slot.
        EXPECT_EQ(reader.ReadKind11Word(), uint32_t(KxOglAppearance::kFill));
        EXPECT_EQ(reader.ReadInt32(), -5);
        EXPECT_EQ(reader.error, 0);
        reader.End(false);
    }
    Held<KxOglAppearance> read = RoundTrip(&lit, 404);
    ASSERT_NE(read, nullptr);
    // Read takes the filler from the stream but does not turn it into a polygon mode, so the mode
    // bit stays clear.
    EXPECT_EQ(read->flags, uint32_t(KxOglAppearance::kHasLighting));
    EXPECT_EQ(read->lighting, 1);

    // Lit with a mode: the word carries it.
    lit.flags |= KxOglAppearance::kHasPolygonMode;
    lit.polygonMode = KxOglAppearance::kPoint;
    read = RoundTrip(&lit, 404);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->polygonMode, uint32_t(KxOglAppearance::kPoint));

    // Unlit with a mode: nothing is stored and the mode reads as lines.
    KxOglAppearance unlit;
    unlit.flags = KxOglAppearance::kHasPolygonMode;
    unlit.polygonMode = KxOglAppearance::kPoint;
    read = RoundTrip(&unlit, 404);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, uint32_t(KxOglAppearance::kHasPolygonMode));
    EXPECT_EQ(read->polygonMode, uint32_t(KxOglAppearance::kLine));
    // At 405 the mode has a word of its own that depends on its bit, so the same unlit appearance
    // keeps kPoint.
    read = RoundTrip(&unlit, 405);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->polygonMode, uint32_t(KxOglAppearance::kPoint));
}

TEST_F(KxOglAppearanceTest, FromVersion443TheAssetIsATypedJsonAssetReference) {
    KxOglAppearance appearance;
    appearance.SetAsset(NewAsset("{\"version\":2}"));
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 443, nullptr, &tag);
        appearance.Write(&writer);
        EXPECT_EQ(writer.error, 0);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    // No transparency bit is expected although version 443 could carry it, because SetAsset leaves
    // the answer unknown.
    EXPECT_EQ(reader.ReadKind12Word(), uint32_t(KxOglAppearance::kHasAsset));
    // Reading the node directly with the asset's type shows that the reference follows the flags
    // word with nothing in between.
    Held<KxOglNode> asset = Hold(KxOglNode::ReadTyped(&reader, KxOglJsonLustreAsset::GetClassType()));
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(static_cast<KxOglJsonLustreAsset*>(asset.get())->text.GetData(), "{\"version\":2}");
    EXPECT_EQ(reader.error, 0);
    reader.End(false);
}

TEST_F(KxOglAppearanceTest, OldStreamAssetsNeedAGraphicsDatabase) {
    KxOglAppearance appearance;
    // The appearance lives on the stack, so a reference taken and released while writing must not
    // bring its count to zero and have it deleted; this one keeps the count above that.
    appearance.AddRef();
    appearance.SetAsset(NewAsset("{}"));
    // Version 442 is the last one before the asset is stored as a typed JSON node, and no graphics
    // database is supplied here, so writing must end with error 23.
    NodeStreams streams(442);
    streams.Write({&appearance});
    EXPECT_EQ(streams.error, 23);
}

// A record whose material reference names another kind of node.
TEST_F(KxOglAppearanceTest, AMaterialOfAnotherTypeIsRefused) {
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        Held<KxOglJsonLustreAsset> notMaterial = Hold(NewAsset("x"));
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // The record is put together by hand because SetMaterial takes only a KxOglMaterial. It
        // follows the order of Write: flags, the typed reference, then the lighting word.
        writer.WriteKind12Word(KxOglAppearance::kHasMaterial | KxOglAppearance::kHasLighting);
        KxOglNode::WriteTyped(&writer, notMaterial.get());
        writer.WriteBoolWord(1);
        writer.End();
    }
    KxUReadStream reader(&sink);
    graphics_test::BeginRead(reader, nullptr);
    KxOglAppearance appearance;
    appearance.Read(&reader);
    EXPECT_EQ(reader.error, 24);
    // The refused reference reads as null. Read cleared the bit before it called SetMaterial, so
    // no bit is left claiming a material that is not there.
    EXPECT_FALSE(appearance.flags & KxOglAppearance::kHasMaterial);
    EXPECT_EQ(appearance.material, nullptr);
    reader.End(false);
}

TEST_F(KxOglAppearanceTest, ACutRecordEndsWithAStreamError) {
    Held<KxOglAppearance> source = FullAppearance();
    NodeStreams streams(449);
    streams.Write({source.get()});
    ASSERT_EQ(streams.error, 0);
    const size_t length = streams.GetSink().GetLength();
    // The cuts fall at 1, 4, 7 and so on, so they land inside words as well as between them, and
    // each one is shorter than the full stream.
    for (size_t cut = 1; cut < length; cut += 3) {
        SCOPED_TRACE(cut);
        KxUStreamBuffer shorter;
        shorter.SetBuffer(streams.GetSink().GetData(), cut, 1);
        KxUReadStream reader(&shorter);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        // A cut within the opening data makes Begin fail, and there is no node to read; those
        // lengths are passed over.
        if (!reader.Begin(true, false)) continue;
        // Whatever ReadNode gives for the cut record is held, so a partly read node is released at
        // the end of the turn.
        Held<KxOglNode> node = Hold(KxOglNode::ReadNode(&reader));
        EXPECT_EQ(reader.error, 18);
        reader.End(false);
    }
}

}  // namespace

}  // namespace appearance_test
