/*
 * Exercises the element layer's chunk streams by writing small containers into a temporary folder
 * and reading them back. The fixture brings the layers up in dependency order for each test and
 * takes them down in reverse. Its write helper fixes version and compression first, lets the test
 * create chunks on the stream, then opens, writes and closes the container; the test reopens that
 * file, finds chunks by name or reads the lot, and compares the result with what went in. Helper
 * chunks with raw or hand-made bodies stand in where a test needs exact sizes or damaged data, and
 * small reader subclasses route extra chunk names before falling back to the layer's own routing.
 */
#include "formats/native/zav_stream.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/file_resolver.h"
#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/model_action.h"
#include "kernel/progress.h"
#include "runtime/lock.h"
#include "runtime/memory.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/guid_store.h"
#include "scene/partition.h"
#include "scene/stream_context.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/sqlite_connection.h"
#include "storage/xref_table.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace zav_stream_test {

namespace {

// A conversion that leaves no buffer yields an empty string, so callers can take c_str() of the
// result in every case.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// Maps null to an empty string, so a comparison cannot tell an unset text from an empty one. Tests
// that care about the difference compare the pointer itself.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

// Like Wide in the other direction: a null buffer after the conversion becomes an empty string.
std::string Utf8(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncates, so a test can reuse one file name in a loop without remains of a longer earlier file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The product alone repeats every 256 bytes, because only the low byte is kept; mixing in i >> 9
// changes the pattern every 512 bytes, so swapped or repeated blocks show up. Index 0 gives 7,
// index 1 gives 138, and index 512 gives 7 ^ 1 = 6 instead of 7 again.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t((i * 131u + 7u) ^ (i >> 9));
    return bytes;
}

// The names of the files in a folder.
std::vector<std::string> List(const std::string& folder) {
    return KxTestListFolder(folder);
}

// rfind with position 0 can match only at the very start, so a name that merely contains the text
// does not count.
size_t CountStartingWith(const std::vector<std::string>& names, const std::string& start) {
    size_t count = 0;
    for (const std::string& name : names) count += name.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

// A chunk of exactly so many raw bytes, for directory tests.
class SizedChunk : public KxUWriteChunk {
public:
    SizedChunk(KxUWriteChunkStream* owner, const char* name, size_t size)
        : KxUWriteChunk(owner, name), m_size(size) {}
    bool BeginWrite(bool, bool) override { return true; }
    // Goes past the object stream to the sink's file, so no filter, alignment or header changes
    // the byte count. The method returns nothing, so the outcome is kept in m_written for EndWrite
    // to report.
    void WriteBody(KxUWriteStream&) override {
        const std::vector<uint8_t> bytes(m_size, 0x5A);
        m_written = owner->sink.file->Write(bytes.data(), uint32_t(bytes.size()));
    }
    bool EndWrite() override { return m_written; }

private:
    size_t m_size;
    bool m_written = false;
};

using zav_testing::FreeChunk;

// Reads "zor:" chunks into a target file; everything else as the element layer does.
class ContentsReader : public KxOpZavReadChunkStream {
public:
    // The target stays with the caller, who also closes it. It may be null in tests that read no
    // "zor:" chunk.
    ContentsReader(const char16_t* path, KxUChunkFile* file, FILE* target,
                   KxOpElementList* elements = nullptr)
        : KxOpZavReadChunkStream(path, file, elements, KxOpElementRWContext::ePurposeDocument),
          m_target(target) {}
    // The embedded-file test needs the name to begin with "zor:", while the thumbnail test
    // searches the whole name, because thumbnails carry a sheet prefix such as "7\\". Both come
    // before the base class, which gets the names that neither one takes.
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strncmp(name, "zor:", 4) == 0) return new KxOpZavReadFileContentsChunk(this, name, m_target);
        if (std::strstr(name, "KxOpThumb:")) return new KxOpZavReadThumbnailChunk(this, name, receiver);
        return KxOpZavReadChunkStream::CreateChunk(name);
    }
    // Handed to a thumbnail chunk when that chunk is created, so it has to be set before the
    // reader creates its chunks. Left null, it gives the case of a thumbnail without a receiver.
    KxOpFileInfo* receiver = nullptr;

private:
    FILE* m_target;
};

// An open file as a chunk file, closed with the holder.
class OpenFile {
public:
    OpenFile(const std::string& path, const char* mode)
        : m_file(std::fopen(path.c_str(), mode)), m_handle(m_file) {}
    // The open may have failed, and fclose must not be given a null file.
    ~OpenFile() {
        if (m_file) std::fclose(m_file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    KxUChunkFile* Chunks() { return &m_handle; }
    FILE* Get() const { return m_file; }

private:
    // Declared before m_handle because members are initialised in declaration order and the handle
    // is built from this pointer.
    FILE* m_file;
    KxUChunkFileHandle m_handle;
};

// Each test gets its own runtime scope, temporary folder and set of test classes. The members
// outlive TearDown, so the folder still exists while the layers are being shut down.
class KxOpZavStreamTest : public ::testing::Test {
protected:
    // The default directory is pointed at the test's folder first, so files the layers create on
    // their own land there and can be counted. The storage and scene layers come up before the
    // element layer built on them, and the test classes are registered last.
    void SetUp() override {
        KxUSysFile::SetDefaultDirectory(Wide(m_temp.Path()).c_str());
        KxUChunkStream::Init();
        KxOaArchive::Initialise();
        KxOpZavStream::Init();
        KxOpFileResolver::Init();
        KxOpFileInfoElement::Init();
        KxOpFileDatabaseElement::Init();
        m_classes = std::make_unique<zav_testing::Classes>();
    }
    // The exact reverse of SetUp: the test classes go before the element layer they are registered
    // with, and the default directory is reset once nothing is left that could create files in it.
    void TearDown() override {
        m_classes.reset();
        KxOpFileDatabaseElement::Term();
        KxOpFileInfoElement::Term();
        KxOpFileResolver::Term();
        KxOpZavStream::Term();
        KxOaArchive::Terminate();
        KxUChunkStream::Term();
        KxUSysFile::SetDefaultDirectory(nullptr);
    }

    // A container written through the element layer's write stream at a version.
    bool Write(const std::string& path, int32_t version,
               const std::function<void(KxOpZavWriteChunkStream&)>& fill,
               int32_t purpose = KxOpElementRWContext::ePurposeDocument, bool compressed = true) {
        // The file must outlive the stream that writes into it; declared first, it is destroyed
        // last.
        OpenFile file(path, "wb+");
        KxOpZavWriteChunkStream out(file.Chunks(), purpose, nullptr);
        // Chunks copy the stream's settings when they are made, so version and compression have to
        // be set before fill runs. A version without a stream format ends here with fill not
        // called.
        if (!out.SetDocumentVersion(version)) return false;
        out.SetCompression(compressed);
        fill(out);
        // Stops at the first step that fails. The flush is part of the result because the file is
        // still open here and buffered bytes might not reach the disk, while the holder's
        // destructor ignores errors on closing.
        const bool ok = out.Open() && out.WriteChunks(nullptr) && out.Close();
        return ok && std::fflush(file.Get()) == 0;
    }

    // Calls with the same name overwrite the same file, so a test that needs two sources at once
    // must give them different names.
    std::string Source(const std::vector<uint8_t>& bytes, const std::string& name = "source.bin") {
        const std::string path = m_temp.File(name);
        WriteBytes(path, bytes);
        return path;
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_temp;
    std::unique_ptr<zav_testing::Classes> m_classes;
};

}  // namespace

TEST_F(KxOpZavStreamTest, VersionSetsEncodingAndContainer) {
    struct Case {
        int32_t version;
        int32_t encoding;
        int32_t container;
    };
    // Each change is probed from both sides. The container goes from 1 to 2 between versions 23
    // and 24, and the three neighbours 42, 43 and 44 give 4, 5 and 6. The encoding is 1 at version
    // 3, 2 from 5 to 406 and 0 from 407 on, where the container stays at 7.
    const Case cases[] = {{3, 1, 0},   {5, 2, 0},   {11, 2, 0},  {12, 2, 1},  {23, 2, 1}, {24, 2, 2},
                          {26, 2, 2},  {27, 2, 3},  {41, 2, 3},  {42, 2, 4},  {43, 2, 5}, {44, 2, 6},
                          {211, 2, 6}, {212, 2, 7}, {406, 2, 7}, {407, 0, 7}, {448, 0, 7}};
    // No chunk file is needed, since the settings are inspected without opening the stream.
    KxOpZavWriteChunkStream out(nullptr, KxOpElementRWContext::ePurposeDocument, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(out.SetDocumentVersion(c.version));
        EXPECT_EQ(out.GetDocumentVersion(), c.version);
        EXPECT_EQ(out.stream.encoding, c.encoding);
        EXPECT_EQ(out.GetVersion(), c.container);
    }
    // Versions without a stream format change nothing.
    EXPECT_FALSE(out.SetDocumentVersion(4));
    // One rejected version lies in a gap between supported ones, the other far above them. The two
    // checks below expect the values of the last accepted case, 448 with container 7, which shows
    // that a rejected version leaves no half-made change.
    EXPECT_FALSE(out.SetDocumentVersion(10000));
    EXPECT_EQ(out.GetDocumentVersion(), 448);
    EXPECT_EQ(out.GetVersion(), 7);
}

TEST_F(KxOpZavStreamTest, SettingsReachTheObjectStreamAndPrefixesNames) {
    KxOpZavWriteChunkStream out(nullptr, KxOpElementRWContext::ePurposeFileSet, nullptr);
    // Compression is on from construction: the single "kxz" stage is there before any setter is
    // called. Switching it off removes the stage from the object stream's list.
    EXPECT_EQ(out.stream.filters.GetLength(), 1);
    EXPECT_STREQ(out.stream.filters[0]->GetId(), "kxz");
    out.SetCompression(false);
    EXPECT_EQ(out.stream.filters.GetLength(), 0);
    out.SetTextMode(true);
    out.SetTypedMode(true);
    EXPECT_EQ(out.stream.text, 1);
    EXPECT_EQ(out.stream.typed, 1);
    // The scene context is attached by the constructor, so tests can add external references to it
    // right after creating a stream.
    EXPECT_NE(KxOaStreamContext::Get(out.stream), nullptr);
    // MakeName's result is valid until the next call, so each name is compared at once and not
    // kept.
    EXPECT_STREQ(out.MakeName("KxOpZavScenePropsChunk"), "KxOpZavScenePropsChunk");
    out.SetPrefix(u"2");
    EXPECT_STREQ(out.MakeName("KxOpZavScenePropsChunk"), "2\\KxOpZavScenePropsChunk");
    // The prefix is stored as UTF-8: the single character U+00E9 becomes the two bytes C3 A9
    // before the backslash.
    out.SetPrefix(u"\u00e9");
    EXPECT_STREQ(out.MakeName("X"), "\xc3\xa9\\X");
    // An empty id removes the prefix together with its backslash; a leftover separator would give
    // "\\X".
    out.SetPrefix(u"");
    EXPECT_STREQ(out.MakeName("X"), "X");
}

// Both forms of file contents, over sizes around the block size, come back byte for byte.
TEST_F(KxOpZavStreamTest, FileContentsRoundTrip) {
    const size_t unit = KxUMemory::GetAllocationUnit();
    for (const bool raw : {false, true}) {
        // Covers no data at all, a single byte, one byte short of a block, exactly one block, and
        // three blocks with a tail of 5, so an off-by-one at a block edge or a lost last block is
        // caught.
        for (const size_t size : {size_t(0), size_t(1), unit - 1, unit, 3 * unit + 5}) {
            SCOPED_TRACE(std::to_string(size) + (raw ? " raw" : " object form"));
            const std::vector<uint8_t> bytes = Pattern(size);
            const std::string source = Source(bytes);
            const std::string document = m_temp.File("doc.zor");
            ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
                // A chunk through the stream's stages before it: the raw bytes must follow its end.
                new KxOpZavWriteFileContentsChunk(&out, "zor:A", Wide(source).c_str(), nullptr);
                auto* chunk = new KxOpZavWriteFileContentsChunk(&out, "zor:W", Wide(source).c_str(), nullptr);
                // Other filters than the stream's make the chunk keep its own settings: the raw form.
                if (raw) chunk->stream.filters.Resize(0);
            }));
            const std::string target = m_temp.File("target.bin");
            OpenFile in(document, "rb");
            FILE* out = std::fopen(target.c_str(), "wb");
            ContentsReader reader(Wide(document).c_str(), in.Chunks(), out);
            ASSERT_TRUE(reader.Open());
            KxUReadChunk* chunk = reader.GetChunk(reader.FindChunk("zor:W"));
            // Bit 0 of the flags tells the two forms apart: it is clear when the chunk was written
            // raw. This confirms that emptying the chunk's filters really selected the other form
            // before the contents are compared.
            EXPECT_EQ((chunk->flags & 1) == 0, raw);
            if (raw) {
                // The raw form adds no count or block header, so the directory size equals the
                // source length, including 0 for the empty file.
                EXPECT_EQ(chunk->size, size);
            }
            EXPECT_TRUE(chunk->Read(nullptr, 0, 1));
            // Closed before the comparison, because bytes still in the stdio buffer would be
            // missing from the target when it is read back.
            std::fclose(out);
            EXPECT_EQ(ReadBytes(target), bytes);
        }
    }
}

// The resolver extracts the files this writer embeds, in both forms, through the document read
// stream: the same bytes in a file of the private temporary folder.
TEST_F(KxOpZavStreamTest, TheResolverExtractsWhatTheWriterEmbeds) {
    // Three full blocks and a tail of 5 bytes, so extraction has to cross block boundaries and
    // also finish with a short block.
    const std::vector<uint8_t> bytes = Pattern(3 * KxUMemory::GetAllocationUnit() + 5);
    const std::string source = Source(bytes);
    const std::string document = m_temp.File("R.zor");
    ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
        new KxOpZavWriteFileContentsChunk(&out, "zor:W.bin", Wide(source).c_str(), nullptr);
        auto* raw = new KxOpZavWriteFileContentsChunk(&out, "zor:raw.bin", Wide(source).c_str(), nullptr);
        raw->stream.filters.Resize(0);
    }));
    // The part after '#' is the chunk name without its "zor:" start: ".#W.bin" leads to the chunk
    // "zor:W.bin". The '.' before it means the document itself, which the request supplies as its
    // reference file.
    for (const char16_t* address : {u"zor:///.#W.bin", u"zor:///.#raw.bin"}) {
        SCOPED_TRACE(Utf8(address));
        KxOpFileResolveRequest request;
        request.referenceFile.Assign(Wide(document).c_str());
        request.flags = KxOpFileResolveRequest::eRelative;
        KxUString extracted;
        // The resolver returns 0 on success. That is asserted because the extracted path is used
        // right after it.
        ASSERT_EQ(KxOpFileResolver::Resolve(&request, address, &extracted, nullptr), 0);
        EXPECT_EQ(ReadBytes(Utf8(extracted.GetData())), bytes);
        // The extracted path must begin with the test's folder, which works because SetUp made
        // that folder the default directory.
        EXPECT_EQ(Utf8(extracted.GetData()).rfind(m_temp.Path(), 0), 0u);
    }
    KxOpFileResolver::ClearGlobalRegistry();
}

// A missing source fails the write with error 16; the size estimate of a missing file is 0.
TEST_F(KxOpZavStreamTest, FileContentsWithoutSourceFail) {
    // Written out by hand instead of through the helper, because the stream and its chunk are
    // inspected after the failure and the helper would already have destroyed them.
    OpenFile file(m_temp.File("doc.zor"), "wb+");
    KxOpZavWriteChunkStream out(file.Chunks(), KxOpElementRWContext::ePurposeDocument, nullptr);
    ASSERT_TRUE(out.SetDocumentVersion(448));
    auto* chunk =
        new KxOpZavWriteFileContentsChunk(&out, "zor:W", Wide(m_temp.File("missing")).c_str(), nullptr);
    // The estimate is asked for before the container is opened, and a missing file must neither
    // fail there nor set up the failure; the write itself reports it.
    EXPECT_EQ(chunk->GetSizeEstimate(), 0u);
    ASSERT_TRUE(out.Open());
    EXPECT_FALSE(out.WriteChunks(nullptr));
    // The error is kept in the chunk's own object stream, and the container stream points at the
    // chunk that failed. Callers need both to report which chunk broke and why.
    EXPECT_EQ(chunk->stream.error, 16);
    EXPECT_EQ(out.GetFailedChunk(), chunk);
}

// Damaged bodies of the object form: error 16 (or the stream's own error for data that ends), and
// the read fails.
TEST_F(KxOpZavStreamTest, DamagedFileContentsFail) {
    // A positive error is the exact code expected; -1 accepts any code but 0, for the case where
    // the stream itself chooses the error.
    struct Case {
        const char* name;
        std::function<void(KxUWriteStream&)> write;
        int32_t error;
    };
    const std::vector<uint8_t> block = Pattern(100);
    // The object form starts with a 64-bit total and a 32-bit block size, followed by the data in
    // blocks. Each case breaks one relation between these fields and the bytes that are present.
    const Case cases[] = {
        {"count above the chunk",
         [](KxUWriteStream& s) {
             // A total of 2^40 bytes with a normal block size but no data: the count has to be
             // checked against the chunk instead of being believed.
             s.WriteUInt64(uint64_t(1) << 40);
             s.WriteUInt32(uint32_t(65536));
         },
         16},
        {"block size 0",
         [](KxUWriteStream& s) {
             // The total and the data agree, but with a block size of 0 a copy loop would make no
             // progress, so the value has to be refused.
             s.WriteUInt64(uint64_t(4));
             s.WriteUInt32(uint32_t(0));
             s.WriteBytes("abcd", 4);
         },
         16},
        {"oversized block",
         [](KxUWriteStream& s) {
             // Only 4 bytes are announced and present, yet the block size is the largest 32-bit
             // value, so it must be refused before it is used to size a buffer.
             s.WriteUInt64(uint64_t(4));
             s.WriteUInt32(0xFFFFFFFFu);
             s.WriteBytes("abcd", 4);
         },
         16},
        {"short block",
         [&](KxUWriteStream& s) {
             // The header is consistent, 200 bytes in one block of 200, but only 100 follow. The
             // data ends inside the block, and the error comes from the stream.
             s.WriteUInt64(uint64_t(200));
             s.WriteUInt32(uint32_t(200));
             s.WriteBytes(block.data(), int32_t(block.size()));
         },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = m_temp.File("bad.zor");
        // Written without compression, so the hand-made fields stand in the chunk as they were
        // written.
        ASSERT_TRUE(Write(
            document, 448, [&](KxOpZavWriteChunkStream& out) { new FreeChunk(&out, "zor:W", c.write); },
            KxOpElementRWContext::ePurposeDocument, false));
        OpenFile in(document, "rb");
        // A temporary file without a name: it disappears when it is closed, whatever the failing
        // read put into it.
        FILE* target = std::tmpfile();
        ContentsReader reader(Wide(document).c_str(), in.Chunks(), target);
        ASSERT_TRUE(reader.Open());
        KxUReadChunk* chunk = reader.GetChunk(reader.FindChunk("zor:W"));
        EXPECT_FALSE(chunk->Read(nullptr, 0, 1));
        if (c.error > 0)
            EXPECT_EQ(chunk->stream.error, c.error);
        else
            EXPECT_NE(chunk->stream.error, 0);
        std::fclose(target);
    }
}

TEST_F(KxOpZavStreamTest, ThumbnailExtensionsStayInsideTheTemporaryFolder) {
    struct Case {
        const char* name;
        const char16_t* extension;
    };
    // The extension is what follows "KxOpThumb:". The 16-letter name is kept and the 17-letter one
    // is not, and "JPG2" keeps its case. An empty extension, a dot, a slash, a percent sign or a
    // non-ASCII letter makes the whole extension fall back to "bin"; nothing is cut out or
    // repaired.
    const Case cases[] = {
        {"1\\KxOpThumb:png", u"png"},
        {"1\\KxOpThumb:JPG2", u"JPG2"},
        {"1\\KxOpThumb:abcdefghijklmnop", u"abcdefghijklmnop"},
        {"1\\KxOpThumb:abcdefghijklmnopq", u"bin"},
        {"1\\KxOpThumb:", u"bin"},
        {"1\\KxOpThumb:../../x", u"bin"},
        {"1\\KxOpThumb:a/b", u"bin"},
        {"1\\KxOpThumb:p%sn", u"bin"},
        {"1\\KxOpThumb:.png", u"bin"},
        {"1\\KxOpThumb:p\xc3\xa9", u"bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString extension;
        KxOpZavReadThumbnailChunk::GetSafeExtension(c.name, &extension);
        EXPECT_EQ(Text(extension.GetData()), Text(c.extension));
    }
}

// A thumbnail goes into a private "thumbnail" file in the temporary folder, whatever its name
// says; without a receiver or a backslash the read fails with error 16 and leaves no file.
TEST_F(KxOpZavStreamTest, ThumbnailsReadIntoPrivateFiles) {
    const std::vector<uint8_t> bytes = Pattern(70000);
    const std::string source = Source(bytes, "thumb.png");
    const std::string document = m_temp.File("doc.zor");
    // A normal name, one whose extension is a path, and one without a backslash, which therefore
    // names no sheet to receive the picture.
    const char* names[] = {"7\\KxOpThumb:png", "7\\KxOpThumb:../../evil", "KxOpThumb:png"};
    ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
        for (const char* name : names)
            new KxOpZavWriteFileContentsChunk(&out, name, Wide(source).c_str(), nullptr);
    }));
    {
        // The first pass has no receiver, so all three names fail, the well-formed one included.
        // The block closes this reader and its file before the second pass opens the document
        // again.
        OpenFile in(document, "rb");
        ContentsReader reader(Wide(document).c_str(), in.Chunks(), nullptr);
        ASSERT_TRUE(reader.Open());
        for (const char* name : names) {
            SCOPED_TRACE(name);
            KxUReadChunk* chunk = reader.GetChunk(reader.FindChunk(name));
            EXPECT_FALSE(chunk->Read(nullptr, 0, 1));
            EXPECT_EQ(chunk->stream.error, 16);
        }
        // A failed read must not leave its private file behind, so the folder is searched for the
        // start of the names such files get.
        EXPECT_EQ(CountStartingWith(List(m_temp.Path()), "thumbnail_"), 0u);
    }
    KxOpFileInfo info;
    OpenFile in(document, "rb");
    ContentsReader reader(Wide(document).c_str(), in.Chunks(), nullptr);
    reader.receiver = &info;
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(reader.GetChunk(reader.FindChunk(names[0]))->Read(nullptr, 0, 1));
    // Read after the first thumbnail on purpose: both belong to sheet "7", and the checks below
    // rely on this one being the last to arrive.
    EXPECT_TRUE(reader.GetChunk(reader.FindChunk(names[1]))->Read(nullptr, 0, 1));
    KxUReadChunk* unnamed = reader.GetChunk(reader.FindChunk(names[2]));
    EXPECT_FALSE(unnamed->Read(nullptr, 0, 1));
    EXPECT_EQ(unnamed->stream.error, 16);
    // Both thumbnails went to sheet "7", the second replacing the first.
    ASSERT_EQ(info.GetChildCount(), 1);
    KxOpSheetInfo* sheet = info.FindSheet(u"7");
    ASSERT_NE(sheet, nullptr);
    const std::string thumbnail = Utf8(sheet->GetThumbnailPath());
    EXPECT_EQ(thumbnail.rfind(m_temp.Path() + "/thumbnail_", 0), 0u) << thumbnail;
    // Shows which thumbnail won: the first would have ended in ".png", while the second's
    // path-like extension is replaced by "bin".
    EXPECT_EQ(thumbnail.substr(thumbnail.size() - 4), ".bin");
    EXPECT_EQ(ReadBytes(thumbnail), bytes);
}

TEST_F(KxOpZavStreamTest, UnknownChunksThatMatter) {
    struct Case {
        const char* name;
        size_t size;
        bool prefixed;
        bool counts;
    };
    // Clash elements begin to matter at 1000 bytes, so 999 and 1000 stand on either side of the
    // limit. With the prefix "2", a chunk counts only if its name carries that prefix and the rest
    // would count by itself: "1\\KxOpClashElement" and the bare "KxOpSomethingNew" are ignored,
    // "2\\KxOpClashElement" of 1000 bytes is not.
    const Case cases[] = {
        {"KxOpClashElement", 999, false, false},
        {"KxOpClashElement", 1000, false, true},
        {"zor:W", 5000, false, false},
        {"KxOwViewState", 5000, false, false},
        {"KxOpThumb:png", 5000, false, false},
        {"KxOpSomethingNew", 1, false, true},
        {"1\\KxOpClashElement", 1000, true, false},
        {"2\\KxOpClashElement", 1000, true, true},
        {"2\\KxOpClashElement", 999, true, false},
        {"2\\KxOwViewState", 1000, true, false},
        {"2\\KxOpThumb:png", 1000, true, false},
        {"KxOpSomethingNew", 1000, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
        const std::string document = m_temp.File("unknown.zor");
        // Without compression and with a raw body, the size in the directory is the one the case
        // asks for.
        ASSERT_TRUE(Write(
            document, 448, [&](KxOpZavWriteChunkStream& out) { new SizedChunk(&out, c.name, c.size); },
            KxOpElementRWContext::ePurposeDocument, false));
        OpenFile in(document, "rb");
        // No element list is given, so no element can claim a chunk.
        KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), nullptr, 4);
        if (c.prefixed) reader.SetPrefix(u"2");
        ASSERT_TRUE(reader.Open());
        // Checks the test's own premise: the limit lies between 999 and 1000, so a size off by one
        // would make the result meaningless.
        ASSERT_EQ(reader.GetChunk(0)->size, c.size);
        EXPECT_EQ(KxOpZavStream::HasUnknownChunks(reader), c.counts);
    }
}

// An entry naming an embedded file of "this document" names the document it was read from.
TEST_F(KxOpZavStreamTest, EmbeddedReferencesRebaseOntoTheDocument) {
    const std::string document = m_temp.File("refs.zor");
    ASSERT_TRUE(Write(document, 448, [](KxOpZavWriteChunkStream& out) {
        // The table belongs to the stream's scene context, not to the chunk, and the chunk is then
        // made on the same stream. The five entries differ in how they name the document or in not
        // naming it at all.
        KxUXRefTableStreamContext& table = KxOaStreamContext::Get(out.stream)->xrefs;
        table.AddPath(u"zor:///.#f", 2, u"zor:///.#f");
        table.AddPath(u"zor:///.#a#b", 2, u"zor:///.#a#b");
        table.AddPath(u"zor:///Q#g", 2, u"zor:///Q#g");
        table.AddPath(u"zor:///.f", 2, u"zor:///.f");
        table.AddPath(u"../x.txt", 1, u"../x.txt");
        new KxUXRefTableWriteChunk(&out, KxOpZavStream::kXRefTableChunk);
    }));
    OpenFile in(document, "rb");
    // The reader is given the path "P" although another file is open, which keeps the expected
    // addresses short and shows that the path passed in is used, not the one stored with the
    // document.
    KxOpZavReadChunkStream reader(u"P", in.Chunks(), nullptr, 4);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.GetChunk(reader.FindChunk(KxOpZavStream::kXRefTableChunk))->Read(nullptr, 0, 1));
    const KxUXRefTableStreamContext& table = KxOaStreamContext::Get(reader.stream)->xrefs;
    ASSERT_EQ(table.GetReadCount(), 5);
    EXPECT_EQ(Text(table.FindRead(u"zor:///.#f")->remappedPath.GetData()), u"zor:///P#f");
    // Only the '.' before the first '#' is replaced; a second '#' belongs to the embedded name and
    // stays.
    EXPECT_EQ(Text(table.FindRead(u"zor:///.#a#b")->remappedPath.GetData()), u"zor:///P#a#b");
    EXPECT_EQ(Text(table.FindRead(u"zor:///Q#g")->remappedPath.GetData()), u"zor:///Q#g");
    EXPECT_EQ(Text(table.FindRead(u"zor:///.f")->remappedPath.GetData()), u"zor:///.f");
    EXPECT_EQ(Text(table.FindRead(u"../x.txt")->remappedPath.GetData()), u"../x.txt");
}

namespace {

// Derives from the kernel's progress so that the read resolves its references. Cancel only counts
// and passes nothing on, which is why the read in the test below can still return true after a
// cancel.
class CancelRecordingProgress : public KxOpDummyProgress {
public:
    void Cancel() override { ++cancels; }
    int32_t cancels = 0;
};

// The callback is a plain function that captures nothing, so its calls are counted in a global
// that is reset for each case.
int32_t g_fallbackCalls = 0;

// Returns 1, which the resolver's caller takes as a cancel, and leaves the output path untouched.
int32_t CancellingFallback(const KxOpFileResolveRequest*, const char16_t*, KxUString*, void*) {
    ++g_fallbackCalls;
    return 1;
}

}  // namespace

// With a kernel progress every entry is resolved: found ones name the file found, missing ones
// become empty from version 434 on, and a fallback's cancel (asked from 434 on) stops the read.
TEST_F(KxOpZavStreamTest, ReferencesResolveWithAKernelProgress) {
    KxOpFileResolver::Init();
    const std::string present = Source(Pattern(10), "present.txt");
    // Not only the file but also its folder is missing, so no lookup next to it can succeed.
    const std::u16string missing = Wide(m_temp.File("gone/missing.txt"));
    struct Case {
        int32_t version;
        bool fallback;
        bool missingCleared;
        int32_t cancels;
    };
    // Below 434 the missing entry keeps its path and the fallback is not asked, even when one is
    // set. At 434 without a fallback the entry is cleared. At 434 with one, the fallback is called
    // once, its 1 becomes one cancel, and the entry keeps its path because the cancel comes before
    // the clearing.
    const Case cases[] = {
        {433, false, false, 0}, {434, false, true, 0}, {433, true, false, 0}, {434, true, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.fallback ? " with fallback" : ""));
        const std::string document = m_temp.File("refs.zor");
        ASSERT_TRUE(Write(document, c.version, [&](KxOpZavWriteChunkStream& out) {
            KxUXRefTableStreamContext& table = KxOaStreamContext::Get(out.stream)->xrefs;
            table.AddPath(Wide(present).c_str(), 1, Wide(present).c_str());
            table.AddPath(missing.c_str(), 1, missing.c_str());
            new KxUXRefTableWriteChunk(&out, KxOpZavStream::kXRefTableChunk);
        }));
        KxOpFileResolver::SetFallbackCallback(c.fallback ? CancellingFallback : nullptr, nullptr);
        g_fallbackCalls = 0;
        CancelRecordingProgress progress;
        OpenFile in(document, "rb");
        KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), nullptr, 4);
        ASSERT_TRUE(reader.Open());
        EXPECT_TRUE(reader.GetChunk(reader.FindChunk(KxOpZavStream::kXRefTableChunk))->Read(&progress, 0, 1));
        const KxUXRefTableStreamContext& table = KxOaStreamContext::Get(reader.stream)->xrefs;
        EXPECT_EQ(Text(table.FindRead(Wide(present).c_str())->remappedPath.GetData()), Wide(present));
        EXPECT_EQ(Text(table.FindRead(missing.c_str())->remappedPath.GetData()),
                  c.missingCleared ? u"" : missing);
        EXPECT_EQ(progress.cancels, c.cancels);
        // The cancel count also serves as the expected number of fallback calls, because each call
        // made here cancels.
        EXPECT_EQ(g_fallbackCalls, c.cancels);
    }
    // The callback is global to the resolver and would otherwise stay set for whatever runs next.
    KxOpFileResolver::SetFallbackCallback(nullptr, nullptr);
    KxOpFileResolver::Term();
}

namespace {

// The list holds one element per class index, so a second call for the same class changes the
// first element instead of adding another. The cast requires a class record of the test's own
// element type. The returned pointer still belongs to the list.
zav_testing::ZavElement* AddElement(KxOpElementList& list, KxOpElementClass* record, int32_t number,
                                    const char16_t* label) {
    auto* element =
        static_cast<zav_testing::ZavElement*>(KxOpElementTable::GetOrCreate(&list.elements, record->index));
    element->number = number;
    element->label.Assign(label);
    return element;
}

// Null when the list has no element of the class; tests use this to prove that something was not
// read.
const zav_testing::ZavElement* Element(const KxOpElementList& list, KxOpElementClass* record) {
    return static_cast<const zav_testing::ZavElement*>(KxOpElementTable::Get(&list.elements, record->index));
}

// Turns each row into "a:b", ordered by key, so one vector comparison checks the count, order and
// contents. A database that cannot be opened or queried gives an empty vector, which then fails
// the comparison.
std::vector<std::string> Rows(KxOpFileDatabaseElement& database) {
    std::vector<std::string> rows;
    KxUSQLiteConnection* connection = database.OpenDatabase();
    if (!connection) return rows;
    // On failure sqlite3_prepare_v2 leaves this pointer null, so the early return has nothing to
    // finalise.
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection->GetHandle(), "SELECT a, b FROM t ORDER BY a", -1, &statement,
                           nullptr) != SQLITE_OK)
        return rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back(std::to_string(sqlite3_column_int(statement, 0)) + ":" +
                       reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    // Finalised before returning, since SQLite will not fully close a connection that still has an
    // open statement.
    sqlite3_finalize(statement);
    return rows;
}

// A file database with three rows in a list of file-level elements.
void AddDatabase(KxOpElementList& files) {
    auto* database = static_cast<KxOpFileDatabaseElement*>(
        KxOpElementTable::GetOrCreate(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
    // The connection used below is available only after this call, which is why it is checked at
    // once. A failed ASSERT here leaves this helper, not the test that called it; ASSERT macros
    // are also the reason the helper returns void.
    database->PrepareUndo();
    ASSERT_NE(database->connection, nullptr);
    ASSERT_EQ(sqlite3_exec(database->connection->GetHandle(),
                           "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
                           "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    database->CloseDatabase();
}

// Null when no file database was written or read.
KxOpFileDatabaseElement* Database(const KxOpElementList& files) {
    return static_cast<KxOpFileDatabaseElement*>(
        KxOpElementTable::Get(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
}

// The file-info stream of a document and its open file, given to the file database to keep.
class PageKeeper : public KxUDeletable {
public:
    // The chunk file and the stream are built in the body, after m_file is open. The stream gets 0
    // for loading at once and the keeper itself as its page keeper; together these let the
    // database leave its pages in the document.
    PageKeeper(const std::string& path, KxOpFileInfo* info, KxOpElementList* files, bool* gone)
        : m_file(std::fopen(path.c_str(), "rb")), m_gone(gone) {
        chunkFile = new KxUChunkFileHandle(m_file);
        reader = new KxOpZavReadFileInfoChunkStream(Wide(path).c_str(), chunkFile, info, files, 0);
        reader->pageKeeper = this;
        reader->pageKeeperFile = chunkFile;
    }
    // The reader goes first because it still refers to the open file. The flag lives in the test,
    // so it can be checked after this object is gone.
    ~PageKeeper() override {
        delete reader;
        std::fclose(m_file);
        *m_gone = true;
    }
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;

    KxUChunkFileHandle* chunkFile;
    KxOpZavReadFileInfoChunkStream* reader;

private:
    FILE* m_file;
    bool* m_gone;
};

}  // namespace

// Read without loading at once, the database stays in the document's pages, with the stream and
// its file kept by the element until it goes.
TEST_F(KxOpZavStreamTest, DatabasePagesKeptForLater) {
    KxOpElementList files;
    AddDatabase(files);
    KxOpFileInfo info;
    info.AddSheet(u"/models/first.dwg", false, nullptr);
    const std::string document = m_temp.File("db.zor");
    ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
        // With the last argument false, the database is written in its own chunk and not as an
        // element, which is the form whose pages can stay in the document.
        KxOpZavStream::WriteFileInfoChunks(out, &info, &files, false);
    }));
    bool gone = false;
    {
        KxOpFileInfo read;
        KxOpElementList filesRead;
        // The test does not delete the keeper. Once the read has succeeded, the database element
        // holds it and frees it when the element goes.
        auto* keeper = new PageKeeper(document, &read, &filesRead, &gone);
        ASSERT_TRUE(keeper->reader->ReadFileInfo());
        KxOpFileDatabaseElement* database = Database(filesRead);
        ASSERT_NE(database, nullptr);
        // Not a local file: the read has only attached the pages. The query below is what makes
        // the element go through the kept stream to the document.
        EXPECT_FALSE(database->IsLocalFile());
        EXPECT_EQ(Rows(*database), (std::vector<std::string>{"1:one", "2:two", "3:three"}));
        EXPECT_FALSE(gone);
    }
    // Leaving the block destroyed the element list, its database element and so the keeper. Had
    // the flag been set earlier, the query would have run on a closed file, hence the opposite
    // check just before.
    EXPECT_TRUE(gone);
}

// Everything the layer writes at version 448 comes back through both read streams.
TEST_F(KxOpZavStreamTest, ElementLayerRoundTrip) {
    const std::vector<uint8_t> thumbnailBytes = Pattern(5000);
    const std::string thumbnail = Source(thumbnailBytes, "sheet.png");
    KxOpElementList scene;
    scene.savedFileName.Assign(u"C:\\models\\plant.zor");
    scene.documentGuid.FromFields(0x12345678, 1, 2, reinterpret_cast<const uint8_t*>("abcdefgh"));
    AddElement(scene, zav_testing::g_documentClass, 7, u"door");
    KxOpElementList files;
    AddElement(files, zav_testing::g_fileClass, 11, u"per file");
    AddDatabase(files);
    KxOpFileInfo info;
    // The two sheets differ in the plot flag and in having a thumbnail, so values that end up on
    // the wrong sheet are noticed.
    info.AddSheet(u"/models/first.dwg", true, nullptr);
    info.AddSheet(u"/models/second.dwg", false, nullptr);
    info.SheetAt(0)->SetThumbnailFile(Wide(thumbnail).c_str());

    const std::string document = m_temp.File("plant.zor");
    ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
        // Added before the file-info chunks are made, as these include the reference table.
        KxOaStreamContext::Get(out.stream)->xrefs.AddPath(u"../site.vav", 2, u"../site.vav");
        KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
        KxOpZavStream::WriteFileInfoChunks(out, &info, &files, false);
    }));

    // Declared outside the block so that what was read is checked after the reader and its file
    // are gone.
    KxOpFileInfo infoRead;
    KxOpElementList filesRead;
    {
        OpenFile in(document, "rb");
        // The 1 asks for the database to be loaded during the read, and no page keeper is set; the
        // later check for a local file depends on this.
        KxOpZavReadFileInfoChunkStream reader(Wide(document).c_str(), in.Chunks(), &infoRead, &filesRead, 1);
        ASSERT_TRUE(reader.ReadFileInfo());
        for (const char* name : {KxOpZavStream::kSchemasChunk, KxOpZavStream::kXRefTableChunk,
                                 KxOpZavStream::kFileDatabaseChunk})
            EXPECT_GE(reader.FindChunk(name), 0) << name;
        const KxUXRefTableStreamContext& table = KxOaStreamContext::Get(reader.stream)->xrefs;
        ASSERT_NE(table.FindRead(u"../site.vav"), nullptr);
        // The saved name was set on the scene alone, yet it is found in the reference table, so it
        // has passed from the scene chunks to the table through the stream they share.
        EXPECT_EQ(Text(table.GetReadSavedFilename()), Text(scene.savedFileName.GetData()));
    }
    ASSERT_EQ(infoRead.GetChildCount(), 2);
    EXPECT_EQ(Text(infoRead.SheetAt(0)->id.GetData()), Text(info.SheetAt(0)->id.GetData()));
    EXPECT_EQ(Text(infoRead.SheetAt(1)->id.GetData()), Text(info.SheetAt(1)->id.GetData()));
    EXPECT_TRUE(infoRead.SheetAt(0)->IsPlot());
    ASSERT_NE(infoRead.SheetAt(0)->GetThumbnailPath(), nullptr);
    EXPECT_EQ(ReadBytes(Utf8(infoRead.SheetAt(0)->GetThumbnailPath())), thumbnailBytes);
    // The second sheet had no thumbnail, and its path must stay null and not merely be empty.
    EXPECT_EQ(infoRead.SheetAt(1)->GetThumbnailPath(), nullptr);
    ASSERT_NE(Element(filesRead, zav_testing::g_fileClass), nullptr);
    EXPECT_EQ(Element(filesRead, zav_testing::g_fileClass)->number, 11);
    EXPECT_EQ(Element(filesRead, zav_testing::g_fileClass)->readPurpose,
              KxOpElementRWContext::ePurposeFileSet);
    // The scene's element lies in the same document, but its class is not a file-level one, so
    // this reader must leave it alone.
    EXPECT_EQ(Element(filesRead, zav_testing::g_documentClass), nullptr);
    KxOpFileDatabaseElement* databaseRead = Database(filesRead);
    ASSERT_NE(databaseRead, nullptr);
    EXPECT_TRUE(databaseRead->IsLocalFile());
    EXPECT_EQ(Rows(*databaseRead), (std::vector<std::string>{"1:one", "2:two", "3:three"}));

    KxOpSceneZav sceneRead;
    OpenFile in(document, "rb");
    // A second, independent pass over the same document with the reader for whole scenes, which
    // must find the document-level content among the file-level chunks.
    KxOpZorReadChunkStream reader(Wide(document).c_str(), in.Chunks(), &sceneRead);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.GetDocumentVersion(), 448);
    ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1));
    EXPECT_EQ(Text(sceneRead.savedFileName.GetData()), Text(scene.savedFileName.GetData()));
    EXPECT_TRUE(sceneRead.documentGuid.Equals(scene.documentGuid));
    ASSERT_NE(Element(sceneRead, zav_testing::g_documentClass), nullptr);
    EXPECT_EQ(Element(sceneRead, zav_testing::g_documentClass)->number, 7);
    EXPECT_EQ(Text(Element(sceneRead, zav_testing::g_documentClass)->label.GetData()), u"door");
    EXPECT_EQ(Element(sceneRead, zav_testing::g_documentClass)->readPurpose,
              KxOpElementRWContext::ePurposeDocument);
}

// A prefixed stream reads its sheet's chunks only, and no element chunk without the prefix.
TEST_F(KxOpZavStreamTest, PrefixSelectsOneSheet) {
    KxOpElementList first, second, bare;
    first.savedFileName.Assign(u"first");
    second.savedFileName.Assign(u"second");
    AddElement(first, zav_testing::g_documentClass, 1, u"one");
    AddElement(second, zav_testing::g_documentClass, 2, u"two");
    KxOpElement* unprefixed = AddElement(bare, zav_testing::g_documentClass, 3, u"three");
    const std::string document = m_temp.File("sheets.zor");
    ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
        // Created before any prefix is set and under its bare name, so the document holds an
        // element of the same class that belongs to no sheet.
        new KxOpZavWriteElementChunk(&out, "KxTestZavElement", unprefixed);
        // Affects the names of chunks made from here on; the chunk above keeps its name, and so do
        // the chunks of sheet 1 once the prefix changes again.
        out.SetPrefix(u"1");
        KxOpZavStream::WriteSceneChunks(out, &first, nullptr);
        out.SetPrefix(u"2");
        KxOpZavStream::WriteSceneChunks(out, &second, nullptr);
    }));
    OpenFile in(document, "rb");
    KxOpElementList read;
    KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), &read, 4);
    // Set before the container is opened, as routing a chunk name depends on the prefix.
    reader.SetPrefix(u"2");
    ASSERT_TRUE(reader.Open());
    ASSERT_GE(reader.FindChunk("2\\KxTestZavElement"), 0);
    for (const char* name : {"KxTestZavElement", "1\\KxTestZavElement", "1\\KxOpZavScenePropsChunk"})
        EXPECT_TRUE(reader.GetChunk(reader.FindChunk(name))->isUnknown) << name;
    ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1));
    // "first" here would mean that the chunks of sheet 1 had been read as well, since both sheets
    // fill the same field.
    EXPECT_EQ(Text(read.savedFileName.GetData()), u"second");
    ASSERT_NE(Element(read, zav_testing::g_documentClass), nullptr);
    EXPECT_EQ(Element(read, zav_testing::g_documentClass)->number, 2);
    // Three chunk names were left unread as unknown, yet they belong to other sheets or to none,
    // so they do not count for this one.
    EXPECT_FALSE(KxOpZavStream::HasUnknownChunks(reader));
}

// What the stream's purpose and version let through.
TEST_F(KxOpZavStreamTest, ElementsWrittenByPurposeAndVersion) {
    struct Case {
        const char* name;
        int32_t purpose;
        int32_t version;
        bool modified;
        bool written;
    };
    // Purpose 4 writes the element whatever its mark. Purpose 5 does so below version 244, and
    // from 244 on only when the element is marked as modified. The last four cases test the
    // class's own range of 100 to 440, where both ends are included.
    const Case cases[] = {
        {"document", 4, 440, false, true},
        {"file set before the mark", 5, 243, false, true},
        {"file set, mark clear", 5, 244, false, false},
        {"file set, mark set", 5, 244, true, true},
        {"below the class's versions", 4, 99, false, false},
        {"first version of the class", 4, 100, false, true},
        {"last version of the class", 4, 440, false, true},
        {"above the class's versions", 4, 441, false, false},
    };
    // Applies to the class record and not to an element, so it must be in place before the chunks
    // are made.
    KxOpElementClass::SetVersions(zav_testing::g_documentClass, 100, 440);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpElementList list;
        AddElement(list, zav_testing::g_documentClass, 5, u"five")->modified = c.modified;
        AddElement(list, zav_testing::g_fileClass, 6, u"six");
        const std::string document = m_temp.File("purpose.vav");
        ASSERT_TRUE(Write(
            document, c.version,
            [&](KxOpZavWriteChunkStream& out) { KxOpZavStream::WriteSceneChunks(out, &list, nullptr); },
            c.purpose));
        OpenFile in(document, "rb");
        // The directory is all that is inspected, so no element list is needed and nothing is
        // read.
        KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), nullptr, c.purpose);
        ASSERT_TRUE(reader.Open());
        // The scene properties are expected in each case, even when no element passes, which also
        // proves that the container itself was written.
        EXPECT_GE(reader.FindChunk(KxOpZavStream::kScenePropsChunk), 0);
        EXPECT_EQ(reader.FindChunk("KxTestZavElement") >= 0, c.written);
        // A per-file element is no document or file-set element.
        EXPECT_LT(reader.FindChunk("KxTestZavFileElement"), 0);
    }
}

// With a model action, snapshot classes are written through a copy taken when the chunks are made,
// which receives the action; other elements receive it themselves.
TEST_F(KxOpZavStreamTest, SnapshotsReceiveTheModelAction) {
    KxOpElementList list;
    zav_testing::ZavElement* plain = AddElement(list, zav_testing::g_documentClass, 1, u"plain");
    // A file set at version 448 writes an ordinary element only when it is marked; without this
    // the plain element would be left out.
    plain->modified = true;
    zav_testing::ZavElement* snapshot = AddElement(list, zav_testing::g_snapshotClass, 2, u"taken");
    KxOpModelAction action(KxOpModelAction::eCollect);
    const std::string document = m_temp.File("snapshot.vav");
    ASSERT_TRUE(Write(
        document, 448,
        [&](KxOpZavWriteChunkStream& out) {
            KxOpZavStream::WriteSceneChunks(out, &list, &action);
            // Changed after the chunks are made but before they are written. Reading back 2 and
            // "taken" therefore proves that the chunk holds a copy and does not look at the
            // element again.
            snapshot->number = 99;
            snapshot->label.Assign(u"changed");
        },
        KxOpElementRWContext::ePurposeFileSet));
    EXPECT_EQ(plain->actions, 1);
    // The action went to the copy inside the chunk; the element in the list must not have seen it.
    EXPECT_EQ(snapshot->actions, 0);
    KxOpElementList read;
    OpenFile in(document, "rb");
    KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), &read, 5);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1));
    ASSERT_NE(Element(read, zav_testing::g_snapshotClass), nullptr);
    EXPECT_EQ(Element(read, zav_testing::g_snapshotClass)->number, 2);
    EXPECT_EQ(Text(Element(read, zav_testing::g_snapshotClass)->label.GetData()), u"taken");
    // A permanent element carries no file-set mark.
    EXPECT_FALSE(Element(read, zav_testing::g_snapshotClass)->modified);
    EXPECT_EQ(Element(read, zav_testing::g_documentClass)->number, 1);
}

namespace {

// Routes the partition's GUID-store chunk to the scene.
class GuidStoreReader : public KxOpZavReadChunkStream {
public:
    // The scene doubles as the element list of the base class, so chunks that are not the GUID
    // store still reach it as elements.
    GuidStoreReader(const char16_t* path, KxUChunkFile* file, KxOpScene* scene)
        : KxOpZavReadChunkStream(path, file, scene, KxOpElementRWContext::ePurposeDocument), m_scene(scene) {}
    KxUReadChunk* CreateChunk(const char* name) override {
        // Compares the whole name, so a prefixed GUID-store chunk goes to the base class.
        if (std::strcmp(name, KxOpZavStream::kGuidStoreChunk) == 0)
            return new KxOpZavGuidStoreReadChunk(this, name, m_scene);
        return KxOpZavReadChunkStream::CreateChunk(name);
    }

private:
    KxOpScene* m_scene;
};

}  // namespace

// A stored GUID store becomes the scene partition's; "none" leaves the partition without one, and
// a store cut short is refused.
TEST_F(KxOpZavStreamTest, GuidStoreGoesToTheScenePartition) {
    KxOaPartition::Initialise();
    KxOaGuidStore* written = new KxOaGuidStore;
    // Holds the store for the whole test, since one case writes it and the checks compare against
    // it; the matching Release is at the end.
    written->AddRef();
    for (uint32_t i = 1; i <= 3; ++i) {
        KxUGuid guid;
        guid.FromFields(i, 2, 3, reinterpret_cast<const uint8_t*>("guidtail"));
        written->Add(guid);
    }
    struct Case {
        const char* name;
        std::function<void(KxUWriteStream&)> write;
        uint32_t count;
        bool read;
    };
    // A chunk starts with a word that tells whether a store follows. The first case writes 1 and a
    // full store, the second just 0, and the third 1 with a single further word, so the data ends
    // where the store should continue.
    const Case cases[] = {
        {"store",
         [&](KxUWriteStream& s) {
             s.WriteBoolWord(1);
             written->Write(&s);
         },
         3, true},
        {"none", [](KxUWriteStream& s) { s.WriteBoolWord(0); }, 0, true},
        {"cut short",
         [](KxUWriteStream& s) {
             s.WriteBoolWord(1);
             s.WriteUInt32(uint32_t(3));
         },
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = m_temp.File("guids.zor");
        ASSERT_TRUE(Write(document, 448, [&](KxOpZavWriteChunkStream& out) {
            new FreeChunk(&out, KxOpZavStream::kGuidStoreChunk, c.write);
        }));
        KxOpScene scene("kxodpscene");
        auto* partition = new KxOaPartition(1);
        scene.SetPartition(partition);
        OpenFile in(document, "rb");
        GuidStoreReader reader(Wide(document).c_str(), in.Chunks(), &scene);
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(reader.GetChunk(0)->Read(nullptr, 0, 1), c.read);
        KxOaGuidStore* store = partition->GetGuidStore();
        // A missing store counts as 0, so "none" and "cut short" expect the same count and are
        // told apart by the result of the read.
        EXPECT_EQ(store ? store->GetCount() : 0u, c.count);
        if (c.count) {
            // Looks up the third GUID written and expects index 2 again: the order must survive,
            // not just the set, because a store is addressed by index.
            EXPECT_EQ(store->IndexOf(*written->GetByIndex(2)), 2u);
        }
    }
    written->Release();
    KxOaPartition::Terminate();
}

// A file-set read marks what it read; the mark then lets the element be written again.
TEST_F(KxOpZavStreamTest, FileSetReadSetsTheMark) {
    KxOpElementList list;
    // The mark must be set for the element to be written at all with purpose 5 at this version.
    AddElement(list, zav_testing::g_documentClass, 5, u"five")->modified = true;
    const std::string document = m_temp.File("set.vav");
    ASSERT_TRUE(Write(
        document, 448,
        [&](KxOpZavWriteChunkStream& out) { KxOpZavStream::WriteSceneChunks(out, &list, nullptr); }, 5));
    KxOpElementList read;
    OpenFile in(document, "rb");
    // Reads with purpose 5 as well. The fresh list starts empty, so the mark found below was set
    // by the read.
    KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), &read, 5);
    ASSERT_TRUE(reader.Open());
    ASSERT_TRUE(reader.ReadAll(nullptr, 0, 1));
    ASSERT_NE(Element(read, zav_testing::g_documentClass), nullptr);
    EXPECT_TRUE(Element(read, zav_testing::g_documentClass)->modified);
}

TEST_F(KxOpZavStreamTest, ScenePropertiesByVersion) {
    // Indexed by version - 48, so the chunk of version 48 is in slot 0 and that of version 49 in
    // slot 1.
    uint64_t sizes[2] = {};
    for (const int32_t version : {48, 49}) {
        SCOPED_TRACE(version);
        KxOpElementList list;
        list.savedFileName.Assign(u"saved.zor");
        const std::string document = m_temp.File("props.zor");
        // Without compression the chunk sizes can be compared directly; compressed, an added field
        // need not show up as its own length.
        ASSERT_TRUE(Write(
            document, version,
            [&](KxOpZavWriteChunkStream& out) { KxOpZavStream::WriteSceneChunks(out, &list, nullptr); },
            KxOpElementRWContext::ePurposeDocument, false));
        KxOpElementList read;
        OpenFile in(document, "rb");
        KxOpZavReadChunkStream reader(Wide(document).c_str(), in.Chunks(), &read, 4);
        ASSERT_TRUE(reader.Open());
        KxUReadChunk* chunk = reader.GetChunk(reader.FindChunk(KxOpZavStream::kScenePropsChunk));
        sizes[version - 48] = chunk->size;
        ASSERT_TRUE(chunk->Read(nullptr, 0, 1));
        EXPECT_EQ(Text(read.savedFileName.GetData()), u"saved.zor");
        // The document GUID is stored only above version 401, so at 48 and 49 it has to stay null
        // after the read.
        EXPECT_TRUE(read.documentGuid.IsNull());
    }
    // The trailing uint64, aligned to 8.
    EXPECT_GE(sizes[1], sizes[0] + 8);
    // The added field takes 8 bytes and aligning it to 8 costs at most 7 more, so the difference
    // lies between 8 and 15.
    EXPECT_LT(sizes[1], sizes[0] + 16);
}

TEST_F(KxOpZavStreamTest, ScenePropertiesNeedATable) {
    KxOpElementList list;
    const std::string document = m_temp.File("props.zor");
    OpenFile file(document, "wb+");
    KxOpZavWriteChunkStream out(file.Chunks(), 4, nullptr);
    ASSERT_TRUE(out.SetDocumentVersion(448));
    // Takes the scene context, and the reference table in it, away from the stream. This must come
    // before the chunks are made, because they copy the stream's settings at that moment.
    KxOaStreamContext::Attach(out.stream, nullptr);
    KxOpZavStream::WriteSceneChunks(out, &list, nullptr);
    ASSERT_TRUE(out.Open());
    EXPECT_FALSE(out.WriteChunks(nullptr));
    ASSERT_NE(out.GetFailedChunk(), nullptr);
    // The list is empty, so the scene-properties chunk is the one to fail; naming it makes sure
    // that the write did not stop for another reason.
    EXPECT_STREQ(out.GetFailedChunk()->name.GetData(), KxOpZavStream::kScenePropsChunk);
    EXPECT_EQ(static_cast<KxUWriteChunk*>(out.GetFailedChunk())->stream.error, 16);
}

TEST_F(KxOpZavStreamTest, OldDocumentsGetADefaultFileInfo) {
    KxOpElementList list;
    AddElement(list, zav_testing::g_documentClass, 5, u"five");
    const std::string document = m_temp.File("old.zor");
    // Version 219 is the last one before the file-info level starts at 220, so the document has
    // none to read.
    ASSERT_TRUE(Write(document, 219, [&](KxOpZavWriteChunkStream& out) {
        KxOpZavStream::WriteSceneChunks(out, &list, nullptr);
    }));
    // The second path is no container at all, just 64 patterned bytes. It must be treated like the
    // old document: the read succeeds and the file becomes its own single sheet.
    for (const std::string& path : {document, m_temp.File("sheet.png")}) {
        SCOPED_TRACE(path);
        if (path != document) WriteBytes(path, Pattern(64));
        KxOpFileInfo info;
        KxOpElementList files;
        OpenFile in(path, "rb");
        KxOpZavReadFileInfoChunkStream reader(Wide(path).c_str(), in.Chunks(), &info, &files, 0);
        ASSERT_TRUE(reader.ReadFileInfo());
        ASSERT_EQ(info.GetChildCount(), 1);
        // The default sheet takes its source path from the path given to the reader, since the
        // file itself provides none.
        EXPECT_EQ(Text(info.SheetAt(0)->sourcePath.GetData()), Wide(path));
        EXPECT_EQ(Element(files, zav_testing::g_documentClass), nullptr);
    }
}

// A missing file-info chunk and a page chunk whose table does not open fail the read.
TEST_F(KxOpZavStreamTest, FileInfoLevelFailures) {
    KxOpFileInfo info;
    info.AddSheet(u"/a.dwg", false, nullptr);
    const std::string missing = m_temp.File("missing.zor");
    // At version 448 the file-info level is required, so its absence is an error here, unlike in
    // the old document above that gets a default.
    ASSERT_TRUE(Write(missing, 448, [&](KxOpZavWriteChunkStream& out) {
        KxOpZavStream::WriteSceneChunks(out, nullptr, nullptr);
    }));
    const std::string badPages = m_temp.File("pages.zor");
    ASSERT_TRUE(Write(badPages, 448, [&](KxOpZavWriteChunkStream& out) {
        // A valid file-info chunk comes first, so the failure can be put down to the database
        // chunk after it.
        new KxOpZavWriteFileInfoChunk(&out, KxOpZavStream::kFileInfoChunk, &info);
        // Forty bytes of 0x5A under the database's name: the chunk is found, but no page table can
        // be opened from it.
        new SizedChunk(&out, KxOpZavStream::kFileDatabaseChunk, 40);
    }));
    for (const std::string& path : {missing, badPages}) {
        SCOPED_TRACE(path);
        KxOpFileInfo read;
        KxOpElementList files;
        OpenFile in(path, "rb");
        KxOpZavReadFileInfoChunkStream reader(Wide(path).c_str(), in.Chunks(), &read, &files, 1);
        EXPECT_FALSE(reader.ReadFileInfo());
    }
}

}  // namespace zav_stream_test
