/*
 * Checks the JSON asset itself: copying, texture look-up, equality, memory accounting and its
 * stream record. Embedded files are made from real files in a temporary folder, and their
 * reference counts show who shares them. The stream tests write an asset, read it back into a new
 * one and compare the two, across the version that added the carried text and with data cut short
 * or given a negative count.
 */
#include "graphics/appearance/json_asset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/appearance/appearance_testing.h"
#include "runtime/embedded_file.h"
#include "runtime/string.h"
#include "testing/temp_dir.h"

namespace json_asset_test {

namespace {

using appearance_test::Held;
using appearance_test::Hold;
using appearance_test::NodeStreams;

class KxOglJsonLustreAssetTest : public ::testing::Test {
protected:
    // Declared before the folder, so it is built first and destroyed last.
    graphics_test::EngineScope m_engine;
    KxTestTempDir m_folder;

    // A file with the given bytes in the test's folder; its path in UTF-8.
    std::string MakeFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_folder.File(name);
        // Binary mode keeps the bytes unchanged on every platform, so they can be compared after a
        // round trip.
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
};

// A string without data becomes an empty one, because std::u16string must not be built from null.
std::u16string Wide(const std::string& utf8) {
    KxUString wide;
    KxUString::FromUtf8(utf8.c_str(), -1, &wide);
    return std::u16string(wide.GetData() ? wide.GetData() : u"");
}

std::string Narrow(const char16_t* wide) {
    KxUString8 text;
    KxUString8::FromWideUtf8(wide, &text, true);
    return text.GetData() ? text.GetData() : "";
}

// Reads in blocks of 256 bytes until nothing is left. A file that does not open gives a marker
// text, so it cannot be confused with an empty file.
std::string FileBytes(const char16_t* path) {
    FILE* file = std::fopen(Narrow(path).c_str(), "rb");
    if (!file) return "<missing>";
    std::string bytes;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Follows one embedded file's count through the copies: 2 for the test and withFile, 3 with the
// asset, 4 with its clone, and 2 again once both assets are gone.
TEST_F(KxOglJsonLustreAssetTest, CopiesTextsAndRecordsButNotTheCacheGuid) {
    const std::string image = MakeFile("wood.png", "PNG");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    // The test's own reference, given back at the end; it keeps the file alive after the assets
    // have released theirs.
    file->AddRef();
    KxUPtrVector<KxOglAssetTexture> list;
    KxOglAssetTexture withFile("a.png", "", file);
    KxOglAssetTexture withPath("b.png", "/somewhere/b.png", nullptr);
    list.PushBack(&withFile);
    list.PushBack(&withPath);
    EXPECT_EQ(file->GetRefCount(), 2);
    {
        Held<KxOglJsonLustreAsset> asset = Hold(new KxOglJsonLustreAsset("{\"version\":2}", list));
        EXPECT_EQ(file->GetRefCount(), 3);
        asset->auxText.Assign("aux");
        asset->cacheGuid.Create();
        Held<KxOglJsonLustreAsset> copy = Hold(asset->Clone());
        EXPECT_EQ(file->GetRefCount(), 4);
        EXPECT_STREQ(copy->text.GetData(), "{\"version\":2}");
        EXPECT_STREQ(copy->auxText.GetData(), "aux");
        EXPECT_TRUE(copy->cacheGuid.IsNull());
        ASSERT_EQ(copy->GetTextureCount(), 2);
        // The records are separate objects although the file they point to is the same one.
        EXPECT_NE(copy->GetTexture(0), asset->GetTexture(0));
        EXPECT_EQ(copy->GetTexture(0)->file, file);
        EXPECT_STREQ(copy->GetTexture(1)->path.GetData(), "/somewhere/b.png");
        EXPECT_TRUE(KxOglNode::IsEqual(copy.get(), asset.get()));

        // Changes the original only; the clone keeps the old text, so the two stop being equal.
        asset->SetText("{}");
        EXPECT_TRUE(asset->cacheGuid.IsNull());
        EXPECT_FALSE(KxOglNode::IsEqual(copy.get(), asset.get()));
    }
    EXPECT_EQ(file->GetRefCount(), 2);
    // The list holds addresses of two locals that are destroyed before it, so it is emptied while
    // they still exist.
    list.Resize(0);
    file->Release();
}

TEST_F(KxOglJsonLustreAssetTest, FindsTexturesByExactName) {
    const std::string image = MakeFile("stone.jpg", "JPG");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    KxOglJsonLustreAsset asset;
    // The temporary record and the asset's copy both count the file; when the temporary ends, the
    // asset's reference is the one that remains.
    asset.AddTexture(KxOglAssetTexture("stone.jpg", "/elsewhere/stone.jpg", file));
    asset.AddTexture(KxOglAssetTexture("plain.jpg", "/local/plain.jpg", nullptr));
    asset.AddTexture(KxOglAssetTexture("plain.jpg", "/second/plain.jpg", nullptr));
    KxUString8 path;
    EXPECT_TRUE(asset.GetTexturePath("stone.jpg", &path));
    EXPECT_EQ(std::string(path.GetData()), image);  // the file wins over the path
    EXPECT_TRUE(asset.GetTexturePath("plain.jpg", &path));
    EXPECT_STREQ(path.GetData(), "/local/plain.jpg");
    // Texture names are case-sensitive, unlike the property names the editor looks up.
    EXPECT_FALSE(asset.GetTexturePath("PLAIN.jpg", &path));
    EXPECT_EQ(asset.FindTexture("missing"), nullptr);

    KxOglAssetTexture* target = asset.FindTexture("plain.jpg");
    // Overwrites the first "plain.jpg" in place: the count stays 3 and index 1 now holds
    // "new.jpg". A search for the old name then reaches the second record of that name.
    asset.ReplaceTexture(target, KxOglAssetTexture("new.jpg", "new.jpg", nullptr));
    EXPECT_EQ(asset.GetTextureCount(), 3);
    EXPECT_STREQ(asset.GetTexture(1)->name.GetData(), "new.jpg");
    EXPECT_STREQ(asset.FindTexture("plain.jpg")->path.GetData(), "/second/plain.jpg");
}

TEST_F(KxOglJsonLustreAssetTest, EqualityComparesBothTextsOnly) {
    KxOglJsonLustreAsset a;
    KxOglJsonLustreAsset b;
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));  // none and none
    a.SetText("");
    // A text that was never set has no data, which differs from a set text of length 0.
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));  // empty is not none
    b.SetText("");
    // Gives b a record that a lacks, so the equality below shows that records do not take part.
    b.AddTexture(KxOglAssetTexture("x", "y", nullptr));
    EXPECT_TRUE(KxOglNode::IsEqual(&a, &b));
    b.auxText.Assign("z");
    EXPECT_FALSE(KxOglNode::IsEqual(&a, &b));
}

TEST_F(KxOglJsonLustreAssetTest, MemoryUsageCountsTextsAndRecords) {
    KxOglJsonLustreAsset asset;
    // A text without data still counts 1 byte, the same as an empty one.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&asset, 0, 0), sizeof(KxOglJsonLustreAsset) + 1 + 1 + 4);
    asset.SetText("12345");
    asset.auxText.Assign("ab");
    asset.AddTexture(KxOglAssetTexture("x", "y", nullptr));
    asset.AddTexture(KxOglAssetTexture("x", "y", nullptr));
    // The texts count their length plus 1, so 5 characters give 6 and 2 give 3. The two records
    // add 48, which is 24 each, and equal records are not merged.
    EXPECT_EQ(KxOglNode::GetMemoryUsage(&asset, 0, 0), sizeof(KxOglJsonLustreAsset) + 6 + 3 + 48 + 4);
}

TEST_F(KxOglJsonLustreAssetTest, RecordCarriesFilesPathsAndTheAuxTextFrom447) {
    const std::string image = MakeFile("grain.png", "grain bytes");
    const std::string local = MakeFile("local.png", "local");
    KxUEmbeddedFile* file = new KxUEmbeddedFile(Wide(image).c_str());
    KxOglJsonLustreAsset asset;
    // The asset is on the stack, so it holds a count of its own that keeps balanced references
    // taken elsewhere from bringing it to zero.
    asset.AddRef();
    asset.SetText("{\"materials\":{}}");
    asset.auxText.Assign("carried");
    asset.AddTexture(KxOglAssetTexture("grain.png", "", file));
    asset.AddTexture(KxOglAssetTexture("local.png", local.c_str(), nullptr));
    asset.AddTexture(KxOglAssetTexture("gone.png", "/no/such/gone.png", nullptr));
    // The two sides of the version limit: the carried text is in the record from 447 on and absent
    // at 446, while everything else must read the same.
    for (const int32_t version : {447, 446}) {
        SCOPED_TRACE(version);
        KxUXRefTableStreamContext written;
        NodeStreams streams(version);
        streams.Write({&asset}, nullptr, &written);
        ASSERT_EQ(streams.error, 0);
        // Only the existing local file entered the table.
        ASSERT_EQ(written.GetWrittenCount(), 1);
        EXPECT_EQ(Narrow(written.GetWrittenEntry(0)->originalPath.GetData()), local);
        EXPECT_EQ(written.GetWrittenEntry(0)->kind, 2);

        KxUXRefTableStreamContext table;
        // Maps the local file's old path to a new one for reading; the record must come back with
        // the new path, while "gone.png" has no entry and keeps its own.
        appearance_test::LoadRemaps(&table, {{Wide(local).c_str(), u"/moved/local.png"}});
        auto nodes = streams.Read(1, nullptr, &table);
        ASSERT_EQ(streams.error, 0);
        ASSERT_EQ(nodes[0]->GetType(), KxOglJsonLustreAsset::GetClassType());
        const auto* read = static_cast<const KxOglJsonLustreAsset*>(nodes[0].get());
        EXPECT_STREQ(read->text.GetData(), "{\"materials\":{}}");
        // At 446 the text is expected to have no data at all; EXPECT_STREQ treats two null
        // pointers as equal.
        EXPECT_STREQ(read->auxText.GetData(), version >= 447 ? "carried" : nullptr);
        ASSERT_EQ(read->GetTextureCount(), 3);
        ASSERT_NE(read->GetTexture(0)->file, nullptr);
        EXPECT_EQ(FileBytes(read->GetTexture(0)->file->GetLocalPath()), "grain bytes");
        // The record just read is the sole holder; a higher count would mean that reading left a
        // reference behind.
        EXPECT_EQ(read->GetTexture(0)->file->GetRefCount(), 1);
        EXPECT_STREQ(read->GetTexture(1)->path.GetData(), "/moved/local.png");
        EXPECT_STREQ(read->GetTexture(2)->path.GetData(), "/no/such/gone.png");
    }
}

TEST_F(KxOglJsonLustreAssetTest, ReadingStopsAtBadCountsAndCutRecords) {
    KxOglJsonLustreAsset asset;
    asset.AddRef();
    asset.SetText("t");
    for (int i = 0; i < 3; ++i) asset.AddTexture(KxOglAssetTexture("n", "p", nullptr));
    KxUStreamBuffer sink;
    KxUString8 tag;
    {
        KxUWriteStream writer(&sink);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        asset.Write(&writer);
        writer.End();
    }
    // The longest cut that fails ends inside the last record: the two before it stay.
    bool failed = false;
    // Starts at the full length, which reads without error, and drops one byte at a time until the
    // first failure. That makes the failing cut the longest one.
    for (size_t cut = sink.GetLength(); cut > 0 && !failed; --cut) {
        KxUStreamBuffer shorter;
        shorter.SetBuffer(sink.GetData(), cut, 1);
        KxUReadStream reader(&shorter);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        // If the stream cannot even begin, the loop ends with failed still false, and the check
        // after it reports that.
        if (!reader.Begin(true, false)) break;
        // A new asset for each cut, so the count below holds only records from this attempt.
        KxOglJsonLustreAsset read;
        read.Read(&reader);
        failed = reader.error != 0;
        if (failed) {
            EXPECT_EQ(reader.error, 18);
            EXPECT_EQ(read.GetTextureCount(), 2);
        }
        reader.End(false);
    }
    EXPECT_TRUE(failed);

    KxUStreamBuffer negative;
    {
        KxUWriteStream writer(&negative);
        graphics_test::BeginWrite(writer, 449, nullptr, &tag);
        // Written by hand in the record's order of text, carried text and count. Version 449 is
        // past 447, so the carried text has to be there or the count would be read in its place.
        writer.WriteString("t");
        writer.WriteString("aux");
        writer.WriteInt32Value(-1);
        writer.End();
    }
    KxUReadStream negativeReader(&negative);
    graphics_test::BeginRead(negativeReader, nullptr);
    KxOglJsonLustreAsset none;
    none.Read(&negativeReader);
    // A negative count gives a different error from the 18 of data that ends early, and no record
    // is made.
    EXPECT_EQ(negativeReader.error, 16);
    EXPECT_EQ(none.GetTextureCount(), 0);
    negativeReader.End(false);
}

}  // namespace

}  // namespace json_asset_test
