/*
 * Checks how the file resolver turns a requested path into a usable one: local search strategies,
 * aliases, callbacks, files stored inside documents, and URLs. The tests run on real files in a
 * temporary folder, on documents written here chunk by chunk, and on a local HTTP server. A
 * request carries the flags, reference file and folder listings, while callbacks, aliases and
 * extracted files are kept by the resolver itself between calls. The fixture therefore initialises
 * the resolver before a test body and clears the callbacks before terminating it. Result 0 means
 * found and 2 not found; 1 and 3 come from callbacks.
 */
#include "formats/native/file_resolver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/file_protocol.h"
#include "storage/file_protocol_testing.h"
#include "storage/z_filter.h"
#include "testing/download_cache.h"
#include "testing/http_server.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_resolver_test {

namespace {

namespace fs = std::filesystem;

// Converts to UTF-8 for comparison with plain literals. A string whose data pointer is null
// becomes an empty std::string, which could not be built from null.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

// Creates the missing parent folders first, so a test can name a deep path in one call. The
// default content is a single byte because most lookups only need the file to exist.
void Touch(const std::string& path, const std::string& bytes = "x") {
    fs::create_directories(fs::path(path).parent_path());
    KxTestWriteFile(path, bytes);
}

// One stored file of a test document: object-stream form through the document's zlib stage, or
// raw; count, block and the cut let a test damage it.
struct StoredFile {
    // Stored with its "zor:" prefix, whereas an address carries the name without it: chunk "zor:W"
    // is reached by "#W".
    std::string chunk;
    std::string bytes;
    bool raw = false;
    // Written to the chunk as it stands, even 0 or a huge value, so that the reader meets the
    // damaged number. The writer itself treats 0 as one piece holding all the bytes.
    uint32_t block = 65536;
    // A negative value means the true length is written. Setting 100000 for 5000 bytes makes a
    // chunk that promises more than it holds.
    int64_t count = -1;  // the bytes' length
    bool keyed = false;
};

// Writes one StoredFile as a chunk. The three overrides must agree on the raw case: if one of them
// ran the base class code, framing would be mixed into bytes that are meant to sit in the document
// unchanged.
class ContentsWriteChunk : public KxUWriteChunk {
public:
    ContentsWriteChunk(KxUWriteChunkStream* owner, const StoredFile& file)
        : KxUWriteChunk(owner, file.chunk.c_str()), m_file(file) {
        // A raw chunk must appear in the document byte for byte, so the filters set up for its
        // stream are dropped before anything is written.
        if (file.raw) stream.filters.Resize(0);
        if (file.keyed) keyText.Assign("secret");
    }
    // For a raw chunk the base class is not called, so no header or schema precedes the bytes;
    // returning true lets the write go on to the body.
    bool BeginWrite(bool withHeader, bool withSchema) override {
        return m_file.raw || KxUWriteChunk::BeginWrite(withHeader, withSchema);
    }
    void WriteBody(KxUWriteStream& body) override {
        if (m_file.raw) {
            // Goes straight to the document's underlying file rather than through body, which was
            // never begun for a raw chunk.
            owner->sink.file->Write(m_file.bytes.data(), uint32_t(m_file.bytes.size()));
            return;
        }
        // The stored form is a 64-bit byte count, a 32-bit block size, then the bytes in pieces of
        // that size. With 200000 bytes and blocks of 65536 the loop writes three full pieces and a
        // last one of 3392.
        body.WriteUInt64(m_file.count >= 0 ? uint64_t(m_file.count) : m_file.bytes.size());
        body.WriteUInt32(m_file.block);
        for (size_t at = 0; at < m_file.bytes.size();
             at += m_file.block ? m_file.block : m_file.bytes.size()) {
            // The last piece is cut to what remains. With a block of 0 the step is the whole
            // length, so the loop ends after one pass instead of standing still.
            const size_t n =
                std::min<size_t>(m_file.block ? m_file.block : m_file.bytes.size(), m_file.bytes.size() - at);
            body.WriteBytes(m_file.bytes.data() + at, int32_t(n));
        }
    }
    bool EndWrite() override { return m_file.raw || KxUWriteChunk::EndWrite(); }

private:
    StoredFile m_file;
};

// A document as the native writer lays it out: a zlib stage on the main stream, the files as chunks.
void WriteDocument(const std::string& path, const std::vector<StoredFile>& files, int32_t version = 7) {
    FILE* file = fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    {
        // The inner block destroys the stream, filter and handle before fclose takes the FILE
        // away. The filter is declared before the stream that points to it, so it is destroyed
        // after it.
        KxUChunkFileHandle handle(file);
        KxUZFilter zlib(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(version);
        out.stream.filters.PushBack(&zlib);
        ASSERT_TRUE(out.Open());
        // The pointer from new is not kept; the chunk is reached through the stream given to its
        // constructor, and WriteChunks then calls its overrides.
        for (const StoredFile& stored : files) new ContentsWriteChunk(&out, stored);
        ASSERT_TRUE(out.WriteChunks(nullptr));
        ASSERT_TRUE(out.Close());
    }
    fclose(file);
}

// Gives the same bytes for the same length, so expected content can be rebuilt instead of stored.
// Index 7 gives 7 * 131 + 1 = 918, which is 150 after the mask. The i / 7 term keeps the sequence
// from simply repeating every 256 bytes.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

// The private temporary folder's files made by the resolver for names beginning with stem.
std::vector<std::string> TempFiles(const std::string& stem) {
    // Looks for names that start with the stem and an underscore: rfind with position 0 tests only
    // the beginning. Stem "raw" matches "raw_1.bin" but not "rawest.bin".
    KxUString folder;
    KxUSysFile::GetDefaultDirectory(&folder);
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(Narrow(folder.GetData())))
        if (entry.path().filename().string().rfind(stem + "_", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// Made canonical, as FolderOf does, so the two can be compared as strings even where the folder is
// reached through a symbolic link.
std::string TempFolder() {
    KxUString folder;
    KxUSysFile::GetDefaultDirectory(&folder);
    return fs::canonical(Narrow(folder.GetData())).string();
}

// The parent folder must exist, because canonical throws for a missing path.
std::string FolderOf(const std::string& file) {
    return fs::canonical(fs::path(file).parent_path()).string();
}

// Both output pointers may be null. They are overwritten whatever the result, so after a failed
// call a test sees what the resolver left, not the previous answer.
int32_t Resolve(KxOpFileResolveRequest& request, const std::string& path, std::string* resolved,
                std::string* found = nullptr) {
    KxUString out, asFound;
    const int32_t result = KxOpFileResolver::Resolve(&request, KxTestWide(path).c_str(), &out, &asFound);
    if (resolved) *resolved = Narrow(out.GetData());
    if (found) *found = Narrow(asFound.GetData());
    return result;
}

// The resolver component over real files in a temporary folder, with no callbacks left behind.
class FileResolverTest : public testing::Test {
protected:
    // The members are built before this body runs, so the runtime and the folder already exist
    // when the resolver is initialised. The canonical root keeps expected paths free of symbolic
    // links.
    FileResolverTest() {
        KxOpFileResolver::Init();
        root = fs::canonical(dir.Path()).string();
    }
    // Tests pass addresses of their own locals as callback contexts, and those are gone by now.
    // Clearing comes before Term, and both run while the runtime member is still alive, since
    // members are destroyed after this body.
    ~FileResolverTest() override {
        KxOpFileResolver::SetPreResolveCallback(nullptr, nullptr);
        KxOpFileResolver::SetFallbackCallback(nullptr, nullptr);
        KxOpFileResolver::SetNotifyCallback(nullptr, nullptr);
        KxOpFileResolver::SetOverrideCallback(nullptr, nullptr);
        KxOpFileResolver::Term();
    }
    std::string Path(const std::string& name) const { return root + "/" + name; }
    // The reference file need not exist; several tests name a document that is never created, and
    // only its location counts.
    void SetReference(KxOpFileResolveRequest& request, const std::string& name, int32_t flags) {
        request.referenceFile.Assign(KxTestWide(Path(name)).c_str());
        request.flags = flags;
    }

    // Declared first so that it is destroyed last, after the folder and the strings.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    std::string root;
};

// Serves as the context of AnswerFallback: the result and path to give back, and a count that
// shows whether the fallback was asked at all.
struct FallbackAnswer {
    int32_t answer;
    std::string path;
    int32_t calls = 0;
};

// Writes the path even when the answer is a refusal, so a refusing test supplies an empty one.
int32_t AnswerFallback(const KxOpFileResolveRequest*, const char16_t*, KxUString* out, void* context) {
    FallbackAnswer* given = static_cast<FallbackAnswer*>(context);
    ++given->calls;
    out->Assign(KxTestWide(given->path).c_str());
    return given->answer;
}

}  // namespace

TEST_F(FileResolverTest, StrategiesFindMovedFiles) {
    Touch(Path("ref/t.txt"));
    Touch(Path("ref/sub/s.txt"));
    Touch(Path("up/T"));
    Touch(Path("up/f/doc.zor"));
    Touch(Path("new/sub/moved.txt"));
    Touch(Path("search/two/hit.txt"));
    Touch(Path("win/y/t.txt"));
    Touch(Path("win/y/lower.txt"));
    struct Case {
        const char* name;
        const char* reference;
        int32_t flags;
        std::string path;
        // Where the document was when it was saved, for rebasing. With "/old/place/doc.zor" saved
        // and the document now in "new", "/old/place/sub/moved.txt" keeps its part "sub/moved.txt"
        // and is looked for there.
        std::string saved;
        // Folders separated by semicolons. Only the file name of the requested path is looked for
        // in them, so "/nowhere/hit.txt" is found as "search/two/hit.txt".
        std::string search;
        std::string expected;  // empty: not found (2)
    };
    // Most rows turn on a single flag so that no other strategy can supply the answer. 0xBFF has
    // the low twelve bits except 0x400; the row without 0x2 also clears 0x20, leaving 0xBDD. Drive
    // and network paths lose leading folders until the rest fits: "C:\x\y\t.txt" is found as
    // "y/t.txt" under the reference's folder.
    const Case cases[] = {
        {"beside the reference (0x2)", "ref/doc.zor", 0x2, "t.txt", "", "", Path("ref/t.txt")},
        {"relative with backslashes", "ref/doc.zor", 0x2, "sub\\s.txt", "", "", Path("ref/sub/s.txt")},
        {"not relative without 0x2", "ref/doc.zor", 0xBFD & ~0x20, "t.txt", "", "", ""},
        {"ancestor search (0x20)", "up/f/doc.zor", 0x20, "T", "", "", Path("up/T")},
        {"no ancestor search without 0x20", "up/f/doc.zor", 0xBFF & ~0x20, "T", "", "", ""},
        {"rebased from the saved location (0x1)", "new/doc.zor", 0x1, "/old/place/sub/moved.txt",
         "/old/place/doc.zor", "", Path("new/sub/moved.txt")},
        {"rebased from a saved drive path", "new/doc.zor", 0x1, "C:\\old\\sub\\moved.txt", "c:\\OLD\\doc.zor",
         "", Path("new/sub/moved.txt")},
        {"search paths (0x4)", "ref/doc.zor", 0x4, "/nowhere/hit.txt", "",
         Path("search/one") + ";" + Path("search/two"), Path("search/two/hit.txt")},
        {"search paths without case", "ref/doc.zor", 0x4, "/nowhere/HIT.TXT", "",
         Path("search/one") + ";" + Path("search/two"), Path("search/two/hit.txt")},
        {"a drive path below the reference (0x20)", "win/doc.zor", 0x20, "C:\\x\\y\\t.txt", "", "",
         Path("win/y/t.txt")},
        {"a network path below the reference (0x20)", "win/doc.zor", 0x20, "\\\\server\\share\\y\\t.txt", "",
         "", Path("win/y/t.txt")},
        {"a name in another case", "win/y/doc.zor", 0x2, "LOWER.TXT", "", "", Path("win/y/lower.txt")},
        {"missing everywhere", "ref/doc.zor", 0xBFF, "absent.txt", "", "", ""},
        {"empty path", "ref/doc.zor", 0xBFF, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new request for each row, because a request keeps folder listings that would otherwise
        // carry over from one row to the next.
        KxOpFileResolveRequest request;
        SetReference(request, c.reference, c.flags);
        request.savedLocation.Assign(KxTestWide(c.saved).c_str());
        request.searchPaths.Assign(KxTestWide(c.search).c_str());
        std::string resolved;
        const int32_t result = Resolve(request, c.path, &resolved);
        // An empty expected path stands for result 2, and the next check then also requires that
        // the failed call gave back no path.
        EXPECT_EQ(result, c.expected.empty() ? 2 : 0);
        EXPECT_EQ(resolved, c.expected);
    }
}

TEST_F(FileResolverTest, EachFolderIsListedOncePerBatch) {
    Touch(Path("ref/a.txt"));
    KxOpFileResolveRequest request;
    SetReference(request, "ref/doc.zor", 0x2);
    std::string resolved;
    // Two of the names exist only in another case and two are missing, which calls for looking
    // through the folder's names. All four concern the same folder, so one listing must serve
    // them. The last name is one that exists, so the check below sees a found path.
    for (const char* name : {"A.TXT", "b.txt", "c.txt", "a.TXT"}) Resolve(request, name, &resolved);
    EXPECT_EQ(resolved, Path("ref/a.txt"));
    EXPECT_EQ(request.GetListings()->GetFolderCount(), 1);
    // A copy reads through the same listings.
    KxOpFileResolveRequest copy;
    copy.CopyFrom(request);
    EXPECT_EQ(copy.GetListings(), request.GetListings());
}

TEST_F(FileResolverTest, FallbackAnswersMakeAndForgetAliases) {
    Touch(Path("found/real.txt"));
    FallbackAnswer given{0, Path("found/real.txt")};
    KxOpFileResolver::SetFallbackCallback(AnswerFallback, &given);
    KxOpFileResolveRequest request;
    // 0x100 lets the fallback be asked and 0x200 makes its answer an alias. Neither 0x10 nor a
    // search flag is set, so the result can come only from the callback.
    SetReference(request, "ref/doc.zor", 0x100 | 0x200);
    std::string resolved;
    EXPECT_EQ(Resolve(request, "/gone/lost.txt", &resolved), 0);
    EXPECT_EQ(resolved, Path("found/real.txt"));
    KxUString alias;
    // An absolute path's alias is found without a request, since it does not depend on a reference
    // file.
    EXPECT_TRUE(KxOpFileResolver::FindAlias(nullptr, u"/gone/lost.txt", &alias));

    KxOpFileResolver::SetFallbackCallback(nullptr, nullptr);
    // With the callback removed and only 0x10 set, the stored alias is the one remaining source
    // for an answer.
    request.flags = 0x10;
    resolved.clear();
    EXPECT_EQ(Resolve(request, "/gone/lost.txt", &resolved), 0);
    EXPECT_EQ(resolved, Path("found/real.txt"));

    // A relative path's alias holds for its reference file only.
    KxOpFileResolver::AddAlias(&request, u"rel.txt", KxTestWide(Path("found/real.txt")).c_str());
    EXPECT_EQ(Resolve(request, "rel.txt", &resolved), 0);
    KxOpFileResolveRequest other;
    SetReference(other, "elsewhere/doc.zor", 0x10);
    EXPECT_EQ(Resolve(other, "rel.txt", &resolved), 2);

    FallbackAnswer refuse{2, ""};
    KxOpFileResolver::SetFallbackCallback(AnswerFallback, &refuse);
    // 0x400 makes a refused fallback drop the alias stored for the path. 0x10 is left out, so the
    // alias cannot answer before the callback is asked.
    request.flags = 0x100 | 0x400;
    EXPECT_EQ(Resolve(request, "/gone/lost.txt", &resolved), 2);
    EXPECT_FALSE(KxOpFileResolver::FindAlias(nullptr, u"/gone/lost.txt", &alias));

    FallbackAnswer cancel{1, ""};
    KxOpFileResolver::SetFallbackCallback(AnswerFallback, &cancel);
    EXPECT_EQ(Resolve(request, "/gone/lost.txt", &resolved), 1);
    // All the usual strategies but no fallback. The alias lookup is on again here, so result 2
    // also confirms that the alias was forgotten, and the count stays at the one call made above.
    request.flags = 0xBFF & ~0x100;
    EXPECT_EQ(Resolve(request, "/gone/lost.txt", &resolved), 2);
    EXPECT_EQ(cancel.calls, 1);
}

TEST_F(FileResolverTest, OverridePreResolveAndNotifyCallbacks) {
    Touch(Path("ref/t.txt"));
    struct Seen {
        std::vector<std::string> notified;
    } seen;
    // The lambdas capture nothing, so they convert to plain function pointers; state reaches them
    // through the context argument instead. Each call is recorded as path, result and resolved
    // path, for example "t.txt=0:" and the full path.
    KxOpFileResolver::SetNotifyCallback(
        [](const KxOpFileResolveRequest*, const char16_t* path, const char16_t* resolved, const char16_t*,
           int32_t result, void* context) {
            static_cast<Seen*>(context)->notified.push_back(Narrow(path) + "=" + std::to_string(result) +
                                                            ":" + Narrow(resolved));
        },
        &seen);
    KxOpFileResolveRequest request;
    SetReference(request, "ref/doc.zor", 0xBFF);
    std::string resolved;
    EXPECT_EQ(Resolve(request, "t.txt", &resolved), 0);
    ASSERT_EQ(seen.notified.size(), 1u);
    EXPECT_EQ(seen.notified[0], "t.txt=0:" + Path("ref/t.txt"));

    // Returning true ends the resolve with the callback's own result and paths, although "t.txt"
    // could be found on disk. The result 3 shows that the value is passed through unchanged.
    KxOpFileResolver::SetPreResolveCallback(
        [](const KxOpFileResolveRequest*, const char16_t*, KxUString* out, KxUString* found, int32_t* result,
           void*) {
            out->Assign(u"pre");
            found->Assign(u"pre-found");
            *result = 3;
            return true;
        },
        nullptr);
    std::string found;
    EXPECT_EQ(Resolve(request, "t.txt", &resolved, &found), 3);
    EXPECT_EQ(resolved, "pre");
    EXPECT_EQ(found, "pre-found");
    // Pre-resolving is consulted only under 0x800. Clearing that bit leaves 0x3FF, and the
    // ordinary search finds the file again with the callback still installed.
    request.flags = 0xBFF & ~0x800;
    EXPECT_EQ(Resolve(request, "t.txt", &resolved), 0);

    // The override replaces the whole resolve: "absent" exists nowhere, yet the call succeeds. It
    // fills in only the resolved path, which must then also be given as the found path, and no
    // notification is sent.
    KxOpFileResolver::SetOverrideCallback(
        [](const KxOpFileResolveRequest*, const char16_t*, KxOpFileResolveOutput* out, void*) {
            out->resolvedPath->Assign(u"/overridden");
            return 0;
        },
        nullptr);
    const size_t notifiedBefore = seen.notified.size();
    EXPECT_EQ(Resolve(request, "absent", &resolved, &found), 0);
    EXPECT_EQ(resolved, "/overridden");
    EXPECT_EQ(found, "/overridden");
    EXPECT_EQ(seen.notified.size(), notifiedBefore);
}

TEST_F(FileResolverTest, ScriptingObjectInstallsAndRestores) {
    // Overrides the fallback alone; the notify method keeps the base class behaviour.
    struct Script : KxOpSwigFileResolveCB {
        int32_t Fallback(const KxOpFileResolveRequest*, const char16_t*, KxUString*) override { return 1; }
    };
    FallbackAnswer before{2, ""};
    // Installed before the scripting objects, with the distinct answer 2, so that a restored
    // callback can be told from the script's 1 and the default 3.
    KxOpFileResolver::SetFallbackCallback(AnswerFallback, &before);
    KxOpFileResolveRequest request;
    SetReference(request, "ref/doc.zor", 0x100);
    std::string resolved;
    {
        Script script;
        script.InstallFallback();
        script.InstallNotify();
        EXPECT_EQ(Resolve(request, "/absent", &resolved), 1);
        script.RestoreFallback();
        EXPECT_EQ(Resolve(request, "/absent", &resolved), 2);
        script.InstallFallback();
        // Installed on top of script and declared after it, so it is destroyed first. After both
        // are gone, the callback and context from before them must be back.
        KxOpSwigFileResolveCB plain;
        plain.InstallFallback();
        EXPECT_EQ(Resolve(request, "/absent", &resolved), 3);  // the default answer
    }
    KxOpFileFallbackCallback callback = nullptr;
    void* context = nullptr;
    KxOpFileResolver::GetFallbackCallback(&callback, &context);
    EXPECT_EQ(callback, &AnswerFallback);
    EXPECT_EQ(context, &before);
    KxOpFileNotifyCallback notify = nullptr;
    KxOpFileResolver::GetNotifyCallback(&notify, &context);
    // No notify callback was set before the script installed one, so undoing it means going back
    // to null.
    EXPECT_EQ(notify, nullptr);
}

TEST_F(FileResolverTest, ClassifiesPaths) {
    struct Case {
        const char16_t* path;
        // 0 is empty or null, 1 an absolute local path, 2 an http address, 3 a file stored in a
        // document, 4 a relative path and 5 something unusable. Drive, network and file URL forms
        // all count as absolute.
        int32_t kind;
    };
    const Case cases[] = {
        {u"", 0},
        {nullptr, 0},
        {u"/a/b", 1},
        {u"C:\\a\\b", 1},
        {u"\\\\server\\share\\t", 1},
        {u"file:///a/b", 1},
        {u"http://host/a", 2},
        {u"zor:///.#W", 3},
        {u"zor:///http://h/a.zor#W", 3},
        {u"a/b.txt", 4},
        {u"a\\b.txt", 4},
        {u":bad", 5},
        {u"nosuchscheme://x", 5},
    };
    for (const Case& c : cases) {
        // One row's path is null, so Narrow has to take null as well as ClassifyPath.
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(KxOpFileResolver::ClassifyPath(c.path), c.kind);
    }
}

TEST_F(FileResolverTest, EmbeddedAddressesParseFormatAndRebase) {
    struct Case {
        const char16_t* address;
        int32_t parsed;
        const char* document;
        const char* chunk;
    };
    const Case cases[] = {
        {u"zor:///.#W", 1, ".", "zor:W"},
        {u"zor:////m/d.zor#a#b", 1, "/m/d.zor#a", "zor:b"},
        {u"zor:///d.zor#name#", 1, "d.zor", "zor:name#"},
        {u"zor:///d.zor", 0, "", ""},
        {u"zor:///d.zor#", 0, "", ""},
        {u"zor:///#W", 1, "", "zor:W"},
        {u"zor://d.zor#W", 0, "", ""},
        {u"zor:///.#%s%n%ls", 1, ".", "zor:%s%n%ls"},
        {u"zor:///.#\u00e9", 1, ".", "zor:\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.address));
        KxUString document;
        KxUString8 chunk;
        EXPECT_EQ(KxOpFileResolver::ParseEmbeddedAddress(c.address, &document, &chunk), c.parsed);
        // A failed parse promises nothing about the outputs, so they are not looked at.
        if (!c.parsed) continue;
        EXPECT_EQ(Narrow(document.GetData()), c.document);
        EXPECT_EQ(std::string(chunk.GetData()), c.chunk);
    }
    KxUString out;
    // A null document is written as ".", the document itself. The chunk name is taken with or
    // without its "zor:" prefix, as the two calls show. An absolute document path gives four
    // slashes, its own following the three of the prefix.
    KxOpFileResolver::FormatEmbeddedAddress(nullptr, "zor:%s W", &out);
    EXPECT_EQ(Narrow(out.GetData()), "zor:///.#%s W");
    KxOpFileResolver::FormatEmbeddedAddress(u"/d/%d.zor", "W", &out);
    EXPECT_EQ(Narrow(out.GetData()), "zor:////d/%d.zor#W");
    EXPECT_EQ(KxOpFileResolver::RebaseEmbeddedAddress(u"zor:///.#f%s", u"/p/d.zor", &out), 1);
    EXPECT_EQ(Narrow(out.GetData()), "zor:////p/d.zor#f%s");
    // Rebasing replaces only the "." document. The marker text shows that a refusal leaves the
    // output untouched.
    out.Assign(u"kept");
    EXPECT_EQ(KxOpFileResolver::RebaseEmbeddedAddress(u"zor:///x.zor#f", u"/p/d.zor", &out), 0);
    EXPECT_EQ(KxOpFileResolver::RebaseEmbeddedAddress(u"/a/b", u"/p/d.zor", &out), 0);
    EXPECT_EQ(Narrow(out.GetData()), "kept");
}

TEST_F(FileResolverTest, EmbeddingGivesUniqueChunkNames) {
    KxOpFileEmbedRegistry registry;
    struct Case {
        const char16_t* path;
        // False when the path was registered before, in which case the same chunk name is given
        // again.
        bool fresh;
        const char* chunk;
        const char* address;
    };
    // The rows share one registry, so their order matters. The name is the part after the last
    // separator, without "#". A taken name gets a number in front: "W", then "0 W", then "1 W". A
    // name left empty is numbered too, so "/a/#" becomes "0 ".
    const Case cases[] = {
        {u"/a/W", true, "zor:W", "zor:///.#W"},
        {u"/b/W", true, "zor:0 W", "zor:///.#0 W"},
        {u"C:\\c\\W", true, "zor:1 W", "zor:///.#1 W"},
        {u"/a/W", false, "zor:W", "zor:///.#W"},
        {u"/a/x#y.txt", true, "zor:xy.txt", "zor:///.#xy.txt"},
        {u"http://h\\f\\u.bin", true, "zor:u.bin", "zor:///.#u.bin"},
        {u"zor:///other.zor#inner", true, "zor:inner", "zor:///.#inner"},
        {u"/a/#", true, "zor:0 ", "zor:///.#0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        KxUString address;
        KxUString8 chunk;
        EXPECT_EQ(KxOpFileResolver::MakeEmbeddedAddress(&registry, c.path, nullptr, &address, &chunk),
                  c.fresh);
        EXPECT_EQ(std::string(chunk.GetData()), c.chunk);
        EXPECT_EQ(Narrow(address.GetData()), c.address);
    }
    KxUString8 chunk;
    EXPECT_TRUE(KxOpFileResolver::LookUpEmbedName(&registry, u"/b/W", &chunk));
    EXPECT_EQ(std::string(chunk.GetData()), "zor:0 W");
    EXPECT_FALSE(KxOpFileResolver::LookUpEmbedName(&registry, u"/never", &chunk));
    KxUString address;
    // Naming a document puts its path in the address instead of ".". The chunk output may be null
    // when only the address is wanted.
    KxOpFileResolver::MakeEmbeddedAddress(&registry, u"/d/N", u"/doc.zor", &address, nullptr);
    EXPECT_EQ(Narrow(address.GetData()), "zor:////doc.zor#N");
}

TEST_F(FileResolverTest, EmbeddedFilesAreExtractedOnceWhileTheDocumentIsUnchanged) {
    // Longer than three blocks of 65536 bytes, so the extraction has to join several pieces.
    const std::string content = Pattern(200000);
    const std::string document = Path("docs/R.zor");
    fs::create_directories(Path("docs"));
    WriteDocument(document, {{"zor:W.txt", content}, {"zor:raw.bin", "raw bytes", true}});
    KxOpFileResolveRequest request;
    // An address with "." as its document counts as relative to the reference file, so without 0x2
    // it is not found and nothing is extracted.
    SetReference(request, "docs/R.zor", 0xBFF & ~0x2);
    std::string resolved, found;
    EXPECT_EQ(Resolve(request, "zor:///.#W.txt", &resolved), 2);
    EXPECT_TRUE(TempFiles("W").empty());

    request.flags = 0x2;
    ASSERT_EQ(Resolve(request, "zor:///.#W.txt", &resolved, &found), 0);
    // The found path is the full address with "." replaced by the document's path, while the
    // resolved path is the extracted file.
    EXPECT_EQ(found, "zor:///" + document + "#W.txt");
    EXPECT_EQ(KxTestLoadFile(resolved), content);
    EXPECT_EQ(FolderOf(resolved), TempFolder());
    EXPECT_EQ(fs::path(resolved).extension().string(), ".txt");
    // Readable and writable by the owner alone; the temporary folder may be shared with other
    // users.
    EXPECT_EQ(fs::status(resolved).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    std::string again;
    ASSERT_EQ(Resolve(request, "zor:///.#W.txt", &again), 0);
    EXPECT_EQ(again, resolved);

    // A newer document: extracted again, the old file gone.
    struct stat info;
    ASSERT_EQ(stat(document.c_str(), &info), 0);
    // Moves the modification time ten seconds ahead, which shows even where file times are coarse.
    // The access time is kept.
    const utimbuf later{info.st_atime, info.st_mtime + 10};
    ASSERT_EQ(utime(document.c_str(), &later), 0);
    ASSERT_EQ(Resolve(request, "zor:///.#W.txt", &again), 0);
    EXPECT_NE(again, resolved);
    EXPECT_FALSE(fs::exists(resolved));
    EXPECT_EQ(KxTestLoadFile(again), content);
    // Another size, the same time.
    WriteDocument(document, {{"zor:W.txt", content + "more"}});
    ASSERT_EQ(utime(document.c_str(), &later), 0);
    std::string third;
    ASSERT_EQ(Resolve(request, "zor:///.#W.txt", &third), 0);
    EXPECT_NE(third, again);
    EXPECT_FALSE(fs::exists(again));
    EXPECT_EQ(KxTestLoadFile(third), content + "more");

    // Clearing the registry deletes what it extracted.
    KxOpFileResolver::ClearGlobalRegistry();
    EXPECT_FALSE(fs::exists(third));
}

TEST_F(FileResolverTest, EmbeddedFilesOfOtherDocumentsAndTheirPlaces) {
    const std::string document = Path("R.zor");
    WriteDocument(document, {{"zor:raw.bin", "raw bytes here", true}, {"zor:W", "packed"}});
    KxOpFileResolveRequest request;
    // The address names its document by an absolute path, so no reference file or 0x2 is needed.
    request.flags = 0x1;
    const std::u16string address = KxTestWide("zor:///" + document + "#raw.bin");

    // A raw chunk is a byte range of its document: nothing is extracted.
    KxOpFileResolveInfo info;
    ASSERT_EQ(KxOpFileResolver::ResolveNoOverride(&request, address.c_str(), &info, nullptr), 0);
    EXPECT_EQ(Narrow(info.path.GetData()), document);
    // The stored text "raw bytes here" is 14 bytes long. The size is that of the stored file, not
    // of the document holding it, and the offset leads to its first byte.
    EXPECT_EQ(info.info.GetSize(), 14u);
    const std::string bytes = KxTestLoadFile(document);
    EXPECT_EQ(bytes.substr(size_t(info.offset), 14), "raw bytes here");
    KxUString extracted;
    EXPECT_FALSE(KxOpFileResolver::FindExtracted(nullptr, address.c_str(), &extracted));
    EXPECT_TRUE(TempFiles("raw").empty());

    // Without make-local the address itself is the answer once the chunk is known.
    request.makeLocal = 0;
    std::string resolved;
    EXPECT_EQ(Resolve(request, "zor:///" + document + "#W", &resolved), 0);
    EXPECT_EQ(resolved, "zor:///" + document + "#W");
    EXPECT_EQ(Resolve(request, "zor:///" + document + "#absent", &resolved), 2);

    // The URL layer makes the address local through the "zor" protocol.
    KxUString local;
    ASSERT_TRUE(KxUFileURLGetLocalCopyPath(KxTestWide("zor:///" + document + "#W").c_str(), &local, nullptr));
    EXPECT_EQ(KxTestLoadFile(Narrow(local.GetData())), "packed");
    KxUFileInfo urlInfo;
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByScheme(u"zor");
    ASSERT_NE(protocol, nullptr);
    EXPECT_TRUE(protocol->GetFileInfo(address.c_str(), &urlInfo));
    EXPECT_EQ(urlInfo.GetSize(), 14u);
    // This has the right scheme but lacks the three slashes and the "#" name, so it is no address
    // of a stored file.
    EXPECT_FALSE(protocol->GetFileInfo(u"zor:plain", &urlInfo));
    const std::string copy = Path("copy.bin");
    EXPECT_TRUE(protocol->DownloadToFile(KxTestWide("zor:///" + document + "#W").c_str(),
                                         KxTestWide(copy).c_str(), nullptr));
    EXPECT_EQ(KxTestLoadFile(copy), "packed");
}

TEST_F(FileResolverTest, StoredNamesCannotPlaceFilesOutsideTheTemporaryFolder) {
    const std::string document = Path("R.zor");
    WriteDocument(document, {{"zor:../../x.txt", "one"},
                             {"zor:a/b.txt", "two"},
                             {"zor:..\\..\\c.TXT", "three"},
                             {"zor:\x01..\x02.odd ext", "four"},
                             {"zor:..", "five"}});
    struct Case {
        // The address carries the stored name as it is, with dots and separators, so the chunk is
        // found by its exact name and only the extracted file gets a cleaned one.
        const char* address;
        const char* stem;
        const char* extension;
        const char* bytes;
    };
    // Folders before the last slash or backslash are dropped and unusual characters become
    // underscores. In the fourth row, four replaced characters and the separating underscore make
    // five, and the extension is dropped because it holds a space. The case of ".TXT" is kept.
    const Case cases[] = {
        {"zor:///.#../../x.txt", "x_", ".txt", "one"},
        {"zor:///.#a/b.txt", "b_", ".txt", "two"},
        {"zor:///.#..\\..\\c.TXT", "c_", ".TXT", "three"},
        {"zor:///.#\x01..\x02.odd ext", "___\x5f_", "", "four"},
        {"zor:///.#..", "__", "", "five"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        KxOpFileResolveRequest request;
        SetReference(request, "R.zor", 0x2);
        std::string resolved;
        ASSERT_EQ(Resolve(request, c.address, &resolved), 0);
        EXPECT_EQ(FolderOf(resolved), TempFolder());
        const std::string name = fs::path(resolved).filename().string();
        EXPECT_EQ(name.rfind(c.stem, 0), 0u) << name;
        EXPECT_EQ(fs::path(resolved).extension().string(), c.extension);
        EXPECT_EQ(KxTestLoadFile(resolved), c.bytes);
    }
    // The bare name must not turn up beside the document either.
    EXPECT_FALSE(fs::exists(Path("x.txt")));
}

TEST_F(FileResolverTest, DamagedStoredFilesFailWithoutLeavingFiles) {
    const std::string document = Path("R.zor");
    const std::string content = Pattern(5000);
    // A block size of zero could never advance a reading loop, and a keyed chunk is opened here
    // without its key. Both must end as not found.
    std::vector<StoredFile> files = {
        {"zor:zeroblock", content, false, 0},
        {"zor:keyed", content, false, 65536, -1, true},
    };
    StoredFile overstated{"zor:overstated", content};
    overstated.count = 100000;
    files.push_back(overstated);
    // The bytes still fit one piece, but the block size claims 2147483647, which a reader must not
    // take on trust when it sets aside memory.
    StoredFile hugeBlock{"zor:hugeblock", content, false, 0x7fffffff};
    files.push_back(hugeBlock);
    WriteDocument(document, files, 6);
    // The last chunk's directory size reaches past the cut file.
    {
        const auto size = fs::file_size(document);
        // A raw chunk of 5000 bytes is cut by 100, so the range recorded for it no longer lies
        // wholly in the file.
        WriteDocument(Path("cut.zor"), {{"zor:cut", content, true}}, 6);
        fs::resize_file(Path("cut.zor"), fs::file_size(Path("cut.zor")) - 100);
        ASSERT_GT(size, 0u);
    }
    // The four damaged chunks are followed by a missing name and by addresses with no "#", no name
    // or nothing after the slashes. The last one holds format characters, which must be treated as
    // an ordinary missing name.
    const char* addresses[] = {
        "zor:///.#zeroblock", "zor:///.#overstated", "zor:///.#hugeblock", "zor:///.#keyed",
        "zor:///.#missing",   "zor:///R.zor",        "zor:///.#",          "zor:///",
        "zor:///.#%s%n"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        KxOpFileResolveRequest request;
        SetReference(request, "R.zor", 0x2);
        std::string resolved;
        EXPECT_EQ(Resolve(request, address, &resolved), 2);
    }
    KxOpFileResolveRequest request;
    SetReference(request, "cut.zor", 0x2);
    std::string resolved;
    EXPECT_EQ(Resolve(request, "zor:///.#cut", &resolved), 2);
    // A failure midway through reading must also remove the partly written file.
    for (const char* stem : {"zeroblock", "overstated", "hugeblock", "keyed", "cut"})
        EXPECT_TRUE(TempFiles(stem).empty()) << stem;
}

namespace {

// Records the stages and the label seen while fractions come in; cancels from cancelAt on.
class StageProgress : public KxOpProgress {
public:
    using KxOpProgress::BeginStep;
    // The label is recorded before the comparison, so cancelAt counts calls from one: with 1 the
    // first call already returns false, with 3 the third does.
    bool SetFraction(double, int32_t) override {
        labels.push_back(Narrow(GetLabel().GetData()));
        return int32_t(labels.size()) < cancelAt;
    }
    void BeginStep(double share, const char16_t* text) override {
        steps.push_back(Narrow(text));
        shares.push_back(share);
    }
    void EndStep(int32_t success) override { ends.push_back(success); }
    // Stays false, so a cancel can reach the resolver only through the return value of
    // SetFraction.
    bool IsCancelled() override { return false; }
    void SetText(const char16_t*) override {}
    bool ReportError(int32_t, const char16_t*, int32_t) override { return false; }

    std::vector<std::string> steps, labels;
    std::vector<double> shares;
    std::vector<int32_t> ends;
    int32_t cancelAt = 1 << 30;
};

}  // namespace

TEST_F(FileResolverTest, ExtractionRunsAsAProgressStage) {
    const std::string document = Path("R.zor");
    WriteDocument(document, {{"zor:staged.txt", Pattern(300000)}});
    StageProgress progress;
    progress.GetLabel().Assign(u"before");
    KxOpFileResolveRequest request;
    SetReference(request, "R.zor", 0x2);
    request.progress = &progress;
    std::string resolved;
    ASSERT_EQ(Resolve(request, "zor:///.#staged.txt", &resolved), 0);
    ASSERT_EQ(progress.steps.size(), 1u);
    EXPECT_EQ(progress.steps[0], "Fetching zor:///" + document + "#staged.txt");
    EXPECT_EQ(progress.shares[0], 1.0);
    // One entry of 1 means the stage was closed once and as a success.
    EXPECT_EQ(progress.ends, std::vector<int32_t>{1});
    ASSERT_FALSE(progress.labels.empty());
    EXPECT_EQ(progress.labels.back(), document);
    // The label names the document only during the extraction; the caller's own text has to be put
    // back.
    EXPECT_EQ(Narrow(progress.GetLabel().GetData()), "before");

    // A cancel during the read: nothing is extracted, nothing is left.
    KxOpFileResolver::ClearGlobalRegistry();
    StageProgress cancelling;
    cancelling.cancelAt = 1;
    request.progress = &cancelling;
    EXPECT_EQ(Resolve(request, "zor:///.#staged.txt", &resolved), 2);
    // A cancelled stage is still closed, with 0 for failure.
    EXPECT_EQ(cancelling.ends, std::vector<int32_t>{0});
    EXPECT_TRUE(TempFiles("staged").empty());
}

TEST_F(FileResolverTest, DeeplyNestedDocumentsAreRefused) {
    std::string address = "zor:///" + Path("R.zor") + "#W";
    // The split at the last "#" makes each document part an address in turn, so resolving would go
    // one level deeper for each of the 20 rounds.
    for (int i = 0; i < 20; ++i) address = "zor:///" + address + "#W";
    KxOpFileResolveRequest request;
    request.flags = 0x1;
    std::string resolved;
    EXPECT_EQ(Resolve(request, address, &resolved), 2);
    std::string longAddress(200000, 'a');
    longAddress = "zor:///" + longAddress;
    // Each round adds 9 characters, 7 in front and 2 behind, so 1000 rounds turn 200007 characters
    // into 209007. This must be refused without exhausting the stack.
    for (int i = 0; i < 1000; ++i) longAddress = "zor:///" + longAddress + "#x";
    EXPECT_EQ(Resolve(request, longAddress, &resolved), 2);
}

TEST_F(FileResolverTest, SheetPathsAreResolvedAgainstTheirFile) {
    Touch(Path("set/a.zor"));
    // Init and Term enclose a block of their own so that the file information is destroyed before
    // Term runs.
    KxOpFileInfo::Init();
    {
        KxOpFileInfo info;
        KxOpSheetInfo* found = info.AddSheet(u"a.zor", false, nullptr);
        KxOpSheetInfo* missing = info.AddSheet(u"gone.zor", false, nullptr);
        const std::u16string base = KxTestWide(Path("set/files.vav"));
        // A sheet that cannot be found is no error: the call returns 0 and its path stays as it
        // was. The base file itself is never created; only its folder matters.
        EXPECT_EQ(info.ResolveSheetPaths(base.c_str()), 0);
        EXPECT_EQ(Narrow(found->sourcePath.GetData()), Path("set/a.zor"));
        EXPECT_EQ(Narrow(missing->sourcePath.GetData()), "gone.zor");
        FallbackAnswer cancel{3, ""};
        KxOpFileResolver::SetFallbackCallback(AnswerFallback, &cancel);
        EXPECT_EQ(info.ResolveSheetPaths(base.c_str()), 3);
        // The first sheet already holds a full path that exists, so the fallback is asked about
        // the missing one only. Its answer 3 is returned to the caller and the sheet's path is
        // left alone.
        EXPECT_EQ(cancel.calls, 1);
        EXPECT_EQ(Narrow(missing->sourcePath.GetData()), "gone.zor");
    }
    KxOpFileInfo::Term();
}

namespace {

// Counts GET requests only, so a request for headers alone does not pass for a download.
size_t CountGets(const KxTestHttpServer& server) {
    size_t count = 0;
    for (const KxTestHttpRequest& request : server.Requests()) count += request.method == "GET";
    return count;
}

}  // namespace

TEST_F(FileResolverTest, RemoteCandidatesAreDownloadedOrKeptAsURLs) {
    // Declared before the cache that uses it, so the folder is removed only after the cache is
    // gone.
    KxTestTempDir data;
    KxTestDownloadCache cache(data.Path());
    KxTestHttpRoutes routes;
    const std::string content = Pattern(70000);
    routes.AddFile("/models/m.bin", content, "\"e1\"", "Sun, 06 Nov 1994 08:49:37 GMT");
    KxTestHttpServer server;
    server.Start(routes.Handler());
    const std::string url = server.BaseUrl() + "/models/m.bin";
    KxOpState::Init();
    {
        KxOpFileResolveRequest request;
        request.flags = 0x1;
        std::string resolved, found;
        ASSERT_EQ(Resolve(request, url, &resolved, &found), 0);
        // The found path stays the URL even though the resolved path is a local copy.
        EXPECT_EQ(found, url);
        EXPECT_EQ(KxTestLoadFile(resolved), content);
        request.makeLocal = 0;
        ASSERT_EQ(Resolve(request, url, &resolved), 0);
        EXPECT_EQ(resolved, url);
        // A missing remote file is reported as not found even when no local copy is asked for, so
        // the server is still consulted.
        EXPECT_EQ(Resolve(request, server.BaseUrl() + "/models/absent.bin", &resolved), 2);
        // Only its file information: asked of the server, nothing downloaded.
        const size_t getsBefore = CountGets(server);
        KxOpFileResolveInfo info;
        ASSERT_EQ(KxOpFileResolver::ResolveNoOverride(&request, KxTestWide(url).c_str(), &info, nullptr), 0);
        EXPECT_EQ(Narrow(info.path.GetData()), url);
        EXPECT_EQ(info.info.GetSize(), content.size());
        EXPECT_EQ(CountGets(server), getsBefore);
        // A download under a nested progress of the request's state, closed again.
        KxOpState state;
        request.makeLocal = 1;
        request.state = &state;
        ASSERT_EQ(Resolve(request, server.BaseUrl() + "/models/m.bin", &resolved), 0);
        EXPECT_EQ(KxTestLoadFile(resolved), content);
        // The progress opened for the download must be closed again, or the state would be left
        // one level deeper.
        EXPECT_EQ(state.GetProgressDepth(), 0);
        // The state is declared after the request and destroyed before it, so the pointer is
        // cleared once it is no longer needed.
        request.state = nullptr;
        request.makeLocal = 0;
        // Relative to a remote reference file.
        request.flags = 0x2;
        // The relative name takes the place of the last part of the reference URL: "doc.zor" gives
        // way to "m.bin" in the same remote folder.
        request.referenceFile.Assign(KxTestWide(server.BaseUrl() + "/models/doc.zor").c_str());
        ASSERT_EQ(Resolve(request, "m.bin", &resolved), 0);
        EXPECT_EQ(resolved, url);
    }
    KxOpState::Term();
    server.Stop();
}

}  // namespace file_resolver_test
