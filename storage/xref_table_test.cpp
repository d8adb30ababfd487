/*
 * Exercises the path table of a document in both directions. Paths written through a stream that
 * has a table set are collected there, the table goes out as one JSON string, and a second table
 * loaded from that string decides what later path reads return. Order matters: the table is
 * written after the chunk with paths, since writing a path may add an entry, but read before it,
 * since ReadPath maps as it goes. Further tests cover reading without a table, texts refused with
 * error 19, and the component's Init and Term.
 */
#include "storage/xref_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "storage/chunk_file.h"
#include "storage/json_stream.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace xref_table_test {

namespace {

class XRefTable : public ::testing::Test {
protected:
    void SetUp() override { KxUXRefTableStreamContext::Init(); }
    void TearDown() override { KxUXRefTableStreamContext::Term(); }

    // Members are built before SetUp and destroyed after TearDown, so the runtime scope surrounds
    // both Init and Term.
    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

std::string Narrow(const char16_t* text) {
    // Null gets a text of its own, so an expectation can tell a missing string from an empty one.
    if (!text) return "<null>";
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData();
}

// The one 8-bit string of a table body.
std::string TableText(KxUStreamBuffer& buffer) {
    KxUReadStream r(&buffer);
    r.Begin(false, false);
    KxUString8 text;
    r.ReadString(text);
    EXPECT_EQ(r.error, 0);
    return text.GetData() ? text.GetData() : "<null>";
}

// A body of one 8-bit string, as a table chunk holds it.
void WriteText(KxUStreamBuffer& buffer, const char* text) {
    // The string is written without a header line, matching TableText and the reads in the tests,
    // which also pass false to Begin.
    KxUWriteStream w(&buffer);
    ASSERT_TRUE(w.Begin(false, false));
    w.WriteString(text);
    ASSERT_TRUE(w.End());
}

// A chunk of paths written through the stream's table, and read back through it.
class PathWriteChunk : public KxUWriteChunk {
public:
    PathWriteChunk(KxUWriteChunkStream* owner, std::vector<std::u16string> chunkPaths)
        : KxUWriteChunk(owner, "Paths"), paths(std::move(chunkPaths)) {}
    void WriteBody(KxUWriteStream& out) override {
        // The count goes first so that PathReadChunk knows how many paths follow.
        out.WriteInt32Value(int32_t(paths.size()));
        // WritePath also registers the path in the stream's table, so this loop may still add
        // entries; the table can be written out only after it.
        for (const std::u16string& p : paths) out.WritePath(p.c_str(), 1);
    }
    std::vector<std::u16string> paths;
};

class PathReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        const int32_t count = in.ReadCountMax(100);
        for (int32_t i = 0; i < count; ++i) {
            KxUString path;
            in.ReadPath(path);
            paths.push_back(Narrow(path.GetData()));
            // ReadPath has mapped the path already, so this is a second lookup, with the result of
            // the first as its key. It may change the path in place, which is why the text is
            // stored before it.
            remapped.push_back(in.RemapPath(path));
        }
    }
    std::vector<std::string> paths;
    std::vector<bool> remapped;
};

class Reader : public KxUReadChunkStream {
public:
    Reader(KxUChunkFile* file, KxUXRefTableStreamContext* table) : KxUReadChunkStream(file) {
        // The table is attached to the container's stream before a chunk is created; the table
        // chunk fills it and the path chunk maps through it.
        stream.SetXRefTable(table);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, "KxOpXRefTable") == 0) return new KxUXRefTableReadChunk(this, name);
        // Any other name gives a PathReadChunk, which the static_cast in the container test relies
        // on.
        return new PathReadChunk(this, name);
    }
};

}  // namespace

TEST_F(XRefTable, CollectsWrittenPathsIntoOneString) {
    KxUXRefTableStreamContext table;
    KxUStreamBuffer paths;
    {
        KxUWriteStream w(&paths);
        w.SetXRefTable(&table);
        ASSERT_TRUE(w.Begin(false, false));
        w.WritePath(u"a/b.zor", 1);
        // The same path with another kind is still written to the stream, but the table keeps the
        // first entry, so the kind checked below is 1.
        w.WritePath(u"a/b.zor", 2);
        w.WritePath(u"", 1);
        w.WritePath(nullptr, 1);
        EXPECT_TRUE(w.RegisterPath(u"c.png", 0, u"d.png"));
        // An empty path counts as registered although it adds no entry. That leaves two entries
        // from these calls: a/b.zor and c.png.
        EXPECT_TRUE(w.RegisterPath(u"", 0, nullptr));
        ASSERT_TRUE(w.End());
    }
    table.SetSavedFilename(u"doc.zor");
    ASSERT_EQ(table.GetWrittenCount(), 2);
    EXPECT_EQ(table.GetWrittenEntry(0)->kind, 1);
    {
        KxUReadStream r(&paths);
        ASSERT_TRUE(r.Begin(false, false));
        KxUString path;
        // Read without a table, the stream shows what WritePath stored: the original texts in the
        // order of the calls, duplicates included.
        r.ReadWideString(path);
        EXPECT_EQ(Narrow(path.GetData()), "a/b.zor");
        r.ReadWideString(path);
        r.ReadWideString(path);
        EXPECT_EQ(path.GetData(), nullptr);  // an empty path travels as a null string
        r.ReadWideString(path);
        EXPECT_EQ(path.GetData(), nullptr);
        EXPECT_EQ(r.error, 0);
    }

    KxUStreamBuffer body;
    {
        KxUWriteStream w(&body);
        ASSERT_TRUE(w.Begin(false, false));
        EXPECT_TRUE(table.WriteTable(w));
        ASSERT_TRUE(w.End());
    }
    // The text is compared whole, so member order and the lack of white space are part of the
    // format. The kind does not appear, and a path written without a remapped path is listed as
    // mapping to itself.
    EXPECT_EQ(
        TableText(body),
        "{\"Type\":\"XRefTable\",\"Version\":1,\"SavedFilename\":\"doc.zor\",\"Table\":[{\"OriginalPath\":"
        "\"a/b.zor\",\"RemappedPath\":\"a/"
        "b.zor\"},{\"OriginalPath\":\"c.png\",\"RemappedPath\":\"d.png\"}]}");

    KxUStreamBuffer plain;
    KxUWriteStream w(&plain);
    // Without a table there is nowhere to register, and that is reported as false.
    EXPECT_FALSE(w.RegisterPath(u"x", 0, nullptr));
    EXPECT_EQ(w.GetXRefTable(), nullptr);
}

TEST_F(XRefTable, ReadsTheTableChunkBeforeThePaths) {
    const std::string path = m_dir.File("doc.zor");
    {
        FILE* file = fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        KxUChunkFileHandle handle(file);
        KxUXRefTableStreamContext table;
        KxUWriteChunkStream out(&handle);
        out.stream.SetXRefTable(&table);
        table.SetSavedFilename(u"doc.zor");
        ASSERT_TRUE(out.Open());
        // Registered before the chunks are written, so that A has its mapping to B when the path
        // chunk writes A; the later writes keep this entry.
        EXPECT_TRUE(out.stream.RegisterPath(u"A", 3, u"B"));
        new PathWriteChunk(&out, {u"A", u"unknown", u"", u"A"});
        // Created after the path chunk, so that the table already holds "unknown" when it is
        // written; the count of 2 on reading depends on that.
        new KxUXRefTableWriteChunk(&out, "KxOpXRefTable");
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.Close()) << out.GetError();
        fclose(file);
    }
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    {
        KxUChunkFileHandle handle(file);
        // A fresh table, so what it knows on reading can come only from the container.
        KxUXRefTableStreamContext table;
        Reader in(&handle, &table);
        ASSERT_TRUE(in.Open()) << in.GetError();
        KxUReadChunk* tableChunk = in.GetChunk(in.FindChunk("KxOpXRefTable"));
        // Read before the path chunk: ReadPath adds an unknown path as mapping to itself, so A
        // would otherwise come back as A instead of B.
        ASSERT_TRUE(tableChunk->Read(nullptr, 0, 1)) << in.GetError();
        EXPECT_EQ(tableChunk->stream.error, 0);
        EXPECT_EQ(Narrow(table.GetReadSavedFilename()), "doc.zor");
        // The table lists the paths written after A was registered: A -> B, then "unknown".
        EXPECT_EQ(table.GetReadCount(), 2);

        auto* paths = static_cast<PathReadChunk*>(in.GetChunk(in.FindChunk("Paths")));
        ASSERT_TRUE(paths->Read(nullptr, 0, 1)) << in.GetError();
        EXPECT_EQ(paths->paths, (std::vector<std::string>{"B", "unknown", "", "B"}));
        // For A, ReadPath gave B, and B is no original path, so the second lookup fails. "unknown"
        // is listed as mapping to itself, so it is found although its text stays the same. The
        // empty path is not looked up as an entry.
        EXPECT_EQ(paths->remapped, (std::vector<bool>{false, true, false, false}));

        KxUReadStream& stream = in.stream;
        KxUString text;
        text.Assign(u"A");
        EXPECT_TRUE(stream.RemapPath(text));
        EXPECT_EQ(Narrow(text.GetData()), "B");
        text.Assign(u"never");
        EXPECT_FALSE(stream.RemapPath(text));
        EXPECT_EQ(Narrow(text.GetData()), "never");
        // This overload may replace the string behind the pointer, so it gets one from KxUWcsDup,
        // and the pointer it leaves is the one to free.
        char16_t* heap = KxUWcsDup(u"A");
        EXPECT_TRUE(stream.RemapPath(&heap));
        EXPECT_EQ(Narrow(heap), "B");
        KxUWcsFree(heap);
        text.Assign(u"");
        EXPECT_FALSE(stream.RemapPath(text));
    }
    // Closed after the inner block, when the reader and the handle that use it are gone.
    fclose(file);
}

TEST_F(XRefTable, ReadsPathsOfANewDocumentAsThemselves) {
    KxUXRefTableStreamContext table;
    KxUStreamBuffer buffer;
    {
        KxUWriteStream w(&buffer);
        ASSERT_TRUE(w.Begin(false, false));
        // Written as plain strings, so the table learns nothing on the writing side and no table
        // text exists.
        w.WriteWideString(u"x.zor");
        w.WriteWideString(nullptr);
        ASSERT_TRUE(w.End());
    }
    KxUReadStream r(&buffer);
    r.SetXRefTable(&table);
    ASSERT_TRUE(r.Begin(false, false));
    KxUString path;
    r.ReadPath(path);
    EXPECT_EQ(Narrow(path.GetData()), "x.zor");
    EXPECT_TRUE(r.RemapPath(path));  // now known, mapping to itself
    EXPECT_EQ(Narrow(path.GetData()), "x.zor");
    r.ReadPath(path);
    // The null string reads as the default entry, whose path is empty.
    EXPECT_EQ(path.GetLength(), 0);
    r.ReadPath(path);  // past the end: the default entry
    EXPECT_NE(r.error, 0);
    EXPECT_EQ(path.GetLength(), 0);
    // Only x.zor was added; neither the null string nor the failed read leaves an entry.
    EXPECT_EQ(table.GetReadCount(), 1);
}

TEST_F(XRefTable, RejectsDamagedTables) {
    // Brackets nested 100000 deep and left open must end in error 19 like any other bad text.
    const std::string deep = std::string(100000, '[');
    struct Case {
        const char* name;
        std::string text;
    };
    // The "a path number" case puts a good entry before the bad one: an entry already taken from a
    // refused table must not remain.
    const Case cases[] = {
        {"not JSON", "XRefTable"},
        {"a number", "1"},
        {"another type", "{\"Type\":\"Other\",\"Version\":1,\"SavedFilename\":\"\",\"Table\":[]}"},
        {"version 2", "{\"Type\":\"XRefTable\",\"Version\":2,\"SavedFilename\":\"\",\"Table\":[]}"},
        {"no version", "{\"Type\":\"XRefTable\",\"SavedFilename\":\"\"}"},
        {"a path number",
         "{\"Type\":\"XRefTable\",\"Version\":1,\"SavedFilename\":\"\",\"Table\":[{\"OriginalPath\":\"a\","
         "\"RemappedPath\":\"b\"},{\"OriginalPath\":7,\"RemappedPath\":\"c\"}]}"},
        {"an element no object",
         "{\"Type\":\"XRefTable\",\"Version\":1,\"SavedFilename\":\"\",\"Table\":[1]}"},
        {"too deep", "{\"Type\":\"XRefTable\",\"Version\":1,\"SavedFilename\":\"\",\"Table\":" + deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUXRefTableStreamContext table;
        KxUStreamBuffer good, bad;
        // The lower-case "type" and "version" are intended: a table without a version is refused,
        // so this text loads only if the name matches regardless of case.
        WriteText(good,
                  "{\"type\":\"XRefTable\",\"version\":1,\"SavedFilename\":\"s\",\"Table\":[{"
                  "\"OriginalPath\":\"a\","
                  "\"RemappedPath\":\"b\"}]}");
        WriteText(bad, c.text.c_str());
        {
            KxUReadStream r(&good);
            ASSERT_TRUE(r.Begin(false, false));
            // A good table is loaded first, so the checks after the failed read show that the old
            // entries and saved filename are dropped too.
            ASSERT_TRUE(table.ReadTable(r));
            ASSERT_NE(table.FindRead(u"a"), nullptr);
        }
        KxUReadStream r(&bad);
        r.SetXRefTable(&table);
        ASSERT_TRUE(r.Begin(false, false));
        EXPECT_FALSE(table.ReadTable(r));
        EXPECT_EQ(r.error, 19);
        EXPECT_EQ(table.GetReadCount(), 0);
        EXPECT_EQ(table.FindRead(u"a"), nullptr);
        EXPECT_EQ(table.GetReadSavedFilename(), nullptr);
    }
}

TEST_F(XRefTable, TableWithoutTypeOrTableMembers) {
    KxUXRefTableStreamContext table;
    KxUStreamBuffer buffer;
    // Type and Table may be absent, unlike Version: the result is an empty table with its saved
    // filename and no error.
    WriteText(buffer, "{\"Version\":1,\"SavedFilename\":\"s\"}");
    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(false, false));
    EXPECT_TRUE(table.ReadTable(r));
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(Narrow(table.GetReadSavedFilename()), "s");
    EXPECT_EQ(table.GetReadCount(), 0);
}

// Uses no fixture, because the fixture's own Init would hold the component open and the counts
// could not return to 0 after Term.
TEST(XRefTableComponent, InitialisesItsDependencies) {
    const KxTestRuntimeScope runtime;
    KxUXRefTableStreamContext::Init();
    EXPECT_NE(KxUComponent::Find("KxUXRefTableStreamContext"), nullptr);
    EXPECT_GT(KxUJsonStream::IsInitialised(), 0);
    EXPECT_GT(KxUChunkStream::IsInitialised(), 0);
    EXPECT_GT(KxUStream::IsInitialised(), 0);
    KxUXRefTableStreamContext::Term();
    EXPECT_EQ(KxUXRefTableStreamContext::IsInitialised(), 0);
    EXPECT_EQ(KxUJsonStream::IsInitialised(), 0);
    EXPECT_EQ(KxUChunkStream::IsInitialised(), 0);
}

}  // namespace xref_table_test
