/*
 * Checks how a KxUEmbeddedFile carries a file through a binary stream and which files on disk it
 * removes. The fixture keeps two temporary folders, one set as the default directory for the files
 * that records create and one for files that belong to the user. WriteRecord and ReadRecord pass a
 * record through a memory buffer, and ParseTyped takes the typed form apart so that a test can
 * check the layout item by item. The tests then compare paths, texts and bytes on disk, since
 * ownership shows only in which files remain.
 */
#include "runtime/embedded_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace embedded_file_test {

namespace {

// Widens char by char without decoding UTF-8, so it suits ASCII paths and texts only.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// A null pointer gives an empty string, so the result of a getter can be passed in unchecked.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += char(*text);
    return out;
}

// Opening truncates, so this also replaces the content of an existing file, and empty bytes still
// create an empty file.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as empty, just like an empty one. Where the difference
// matters, a test asks FileExists as well.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0;
}

std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// Bytes run 3, 10, 17 and wrap at 256: index 36 gives 255 and index 37 gives 6. Shorter patterns
// are prefixes of longer ones, so a size mismatch shows up as unequal vectors.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// One value of a typed binary stream: its code and, by kind, its text, number or byte count.
struct TypedItem {
    int32_t code;
    std::string text;
    uint64_t number = 0;
    Bytes bytes;
};

// Walks the items from the start, keeping one offset that the two lambdas advance. Code 13 is a
// length and text, 24 an aligned 64-bit number, 14 a count and raw bytes. Lengths are taken as
// they stand, so the input must come from a writer that finished without error.
std::vector<TypedItem> ParseTyped(const Bytes& data) {
    std::vector<TypedItem> items;
    size_t at = 0;
    // Rounds up to a multiple of size: 27 becomes 28 for size 4, while 28 stays 28.
    auto align = [&](size_t size) { at = (at + size - 1) / size * size; };
    auto int32 = [&]() {
        align(4);
        int32_t value = 0;
        std::memcpy(&value, data.data() + at, 4);
        at += 4;
        return value;
    };
    while (true) {
        // A text can end at any offset and the next code starts on a multiple of 4. Aligning
        // before the bounds check keeps trailing padding from being read as an item.
        align(4);
        if (at + 4 > data.size()) break;
        TypedItem item{int32(), {}, 0, {}};
        if (item.code == 13) {
            const int32_t length = int32();
            // A length of zero or less stands for no text; nothing is copied and the offset stays
            // put.
            if (length > 0) item.text.assign(reinterpret_cast<const char*>(data.data() + at), size_t(length));
            at += size_t(length > 0 ? length : 0);
        } else if (item.code == 24) {
            // After a five-letter type and an empty extension the code ends at 28, so the number
            // itself starts at 32.
            align(8);
            std::memcpy(&item.number, data.data() + at, 8);
            at += 8;
        } else if (item.code == 14) {
            const int32_t count = int32();
            item.bytes.assign(data.begin() + long(at), data.begin() + long(at) + count);
            at += size_t(count);
        } else {
            // An unknown code has no known length, so parsing cannot go on. The item is dropped,
            // and the count checks in the tests reveal it.
            break;
        }
        items.push_back(item);
    }
    return items;
}

class EmbeddedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        KxUStream::Init();
        KxUSysFile::SetDefaultDirectory(Wide(m_dir.Path()).c_str());
    }
    void TearDown() override {
        // Undone in reverse order of SetUp. The temporary folders are members and outlive this
        // call, so the default directory stops naming m_dir before that folder goes.
        KxUSysFile::SetDefaultDirectory(nullptr);
        KxUStream::Term();
    }

    // Returns the bytes written and hands back the stream error as it stands after End, so a
    // failure while finishing counts too.
    Bytes WriteRecord(const KxUEmbeddedFile& record, bool typed, int32_t* error) {
        KxUStreamBuffer sink;
        KxUWriteStream stream(&sink);
        stream.typed = typed ? 1 : 0;
        EXPECT_TRUE(stream.Begin(false, false));
        record.Write(&stream);
        stream.End();
        *error = stream.error;
        return Contents(sink);
    }

    int32_t ReadRecord(const Bytes& data, KxUEmbeddedFile* record) {
        KxUStreamBuffer sink;
        sink.SetBuffer(data.data(), data.size(), 1);
        KxUReadStream stream(&sink);
        EXPECT_TRUE(stream.Begin(false, false));
        record->Read(&stream);
        // Taken before End, so the caller sees the state that Read itself left behind.
        const int32_t error = stream.error;
        stream.End(true);
        return error;
    }

    std::string UserFile(const std::string& name, const Bytes& bytes) {
        const std::string path = m_user.File(name);
        WriteFile(path, bytes);
        return path;
    }

    // Declared first, so it is built before the folders and destroyed after them.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;   // the folder of local files
    KxTestTempDir m_user;  // files of the user
};

// The 20000 bytes leave in pieces of at most 8192: 8192 + 8192 + 3616. With type, extension and
// size in front that makes six items.
TEST_F(EmbeddedFiles, WritesTheLayoutInPiecesAndReadsIntoANewLocalFile) {
    const Bytes bytes = Pattern(20000);
    const std::string path = UserFile("model.dwg", bytes);
    KxUEmbeddedFile record(Wide(path).c_str(), u"drawing", nullptr);
    EXPECT_EQ(Narrow(record.GetExtension()), "dwg");
    // A new record starts at zero references. Those on the heap therefore need an AddRef before
    // the Release that destroys them; those on the stack take none.
    EXPECT_EQ(record.GetRefCount(), 0);

    int32_t error = -1;
    const std::vector<TypedItem> items = ParseTyped(WriteRecord(record, true, &error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].code, 13);
    EXPECT_EQ(items[0].text, "drawing");
    EXPECT_EQ(items[1].text, "dwg");
    EXPECT_EQ(items[2].code, 24);
    EXPECT_EQ(items[2].number, 20000u);
    Bytes joined;
    const size_t sizes[] = {8192, 8192, 3616};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[3 + i].code, 14);
        EXPECT_EQ(items[3 + i].bytes.size(), sizes[i]);
        joined.insert(joined.end(), items[3 + i].bytes.begin(), items[3 + i].bytes.end());
    }
    EXPECT_EQ(joined, bytes);

    const Bytes plain = WriteRecord(record, false, &error);
    KxUEmbeddedFile* copy = new KxUEmbeddedFile(nullptr);
    copy->AddRef();
    EXPECT_EQ(ReadRecord(plain, copy), 0);
    const std::string local = Narrow(copy->GetLocalPath());
    // The copy must not point back at the user's file: it gets a name of its own in the default
    // directory and keeps the extension.
    EXPECT_NE(local, path);
    EXPECT_EQ(FolderOf(local), m_dir.Path());
    EXPECT_EQ(local.substr(local.size() - 4), ".dwg");
    EXPECT_EQ(Narrow(copy->GetType()), "drawing");
    EXPECT_EQ(ReadFile(local), bytes);
    copy->Release();
    EXPECT_FALSE(FileExists(local));
}

// Both cases write type, extension and a size of zero with no byte items after it. They differ in
// the extension, which is empty when the file does not exist.
TEST_F(EmbeddedFiles, EmptyAndMissingFilesWriteNoBytes) {
    const std::string empty = UserFile("empty.txt", {});
    struct Case {
        const char* name;
        std::string path;
        const char* extension;
    };
    const Case cases[] = {
        {"empty file", empty, "txt"},
        {"no such file", m_user.File("missing.txt"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUEmbeddedFile record(Wide(c.path).c_str());
        int32_t error = -1;
        const Bytes data = WriteRecord(record, true, &error);
        const std::vector<TypedItem> items = ParseTyped(data);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[1].text, c.extension);
        EXPECT_EQ(items[2].number, 0u);

        KxUEmbeddedFile copy(nullptr);
        const Bytes plain = WriteRecord(record, false, &error);
        EXPECT_EQ(ReadRecord(plain, &copy), 0);
        // A size of zero still creates a local file, so a reader gets a usable path rather than
        // null.
        ASSERT_NE(copy.GetLocalPath(), nullptr);
        EXPECT_TRUE(FileExists(Narrow(copy.GetLocalPath())));
        EXPECT_TRUE(ReadFile(Narrow(copy.GetLocalPath())).empty());
    }
}

TEST_F(EmbeddedFiles, OwnershipDecidesWhatTheLastReleaseRemoves) {
    // A record of its own type and extension makes and removes its file.
    KxUEmbeddedFile* own = new KxUEmbeddedFile(u"zizur", u"bin");
    own->AddRef();
    const std::string ownPath = Narrow(own->GetLocalPath());
    EXPECT_TRUE(FileExists(ownPath));
    EXPECT_EQ(FolderOf(ownPath), m_dir.Path());
    own->Release();
    EXPECT_FALSE(FileExists(ownPath));

    // Detached, the file is the holder's.
    KxUEmbeddedFile* detached = new KxUEmbeddedFile(u"zizur", u"bin");
    detached->AddRef();
    const std::string detachedPath = Narrow(detached->GetLocalPath());
    // Detach clears the path, so the Release that follows has no file left to remove.
    detached->Detach();
    EXPECT_EQ(detached->GetLocalPath(), nullptr);
    detached->Release();
    EXPECT_TRUE(FileExists(detachedPath));

    // A user's file survives its record and a Read into that record.
    const Bytes original = Pattern(100);
    const std::string userPath = UserFile("plan.pdf", original);
    KxUEmbeddedFile source(u"other", u"dat");
    // Replaces the content of the file the constructor made, under the same path, so the record
    // still owns it.
    WriteFile(Narrow(source.GetLocalPath()), Pattern(300));
    int32_t error = -1;
    const Bytes data = WriteRecord(source, false, &error);
    KxUEmbeddedFile* user = new KxUEmbeddedFile(Wide(userPath).c_str());
    user->AddRef();
    EXPECT_FALSE(user->OwnsLocalFile());
    // Read moves the record on to a new local file that it owns. The user's file is neither
    // overwritten nor removed.
    EXPECT_EQ(ReadRecord(data, user), 0);
    const std::string readPath = Narrow(user->GetLocalPath());
    EXPECT_NE(readPath, userPath);
    // The record keeps the type and extension it already had; "other" and "dat" from the stream do
    // not replace them. A record built from null takes both from the stream instead.
    EXPECT_EQ(Narrow(user->GetType()), "zizur");
    EXPECT_EQ(Narrow(user->GetExtension()), "pdf");
    EXPECT_EQ(ReadFile(readPath), Pattern(300));
    EXPECT_EQ(ReadFile(userPath), original);
    user->Release();
    EXPECT_EQ(ReadFile(userPath), original);
    EXPECT_FALSE(FileExists(readPath));

    // A file handed over explicitly belongs to the record.
    const std::string handed = UserFile("handed.tmp", Pattern(10));
    KxUEmbeddedFile* adopter = new KxUEmbeddedFile(nullptr);
    adopter->AddRef();
    // The file lies outside the default directory and is removed all the same: ownership follows
    // the call, not the folder.
    adopter->AdoptFile(Wide(handed).c_str());
    adopter->Release();
    EXPECT_FALSE(FileExists(handed));
}

TEST_F(EmbeddedFiles, AssignMakesItsOwnCopy) {
    const std::string userPath = UserFile("a.obj", Pattern(5000));
    KxUEmbeddedFile source(Wide(userPath).c_str(), u"mesh", u"obj");
    KxUEmbeddedFile target(u"zizur", u"txt");
    const std::string before = Narrow(target.GetLocalPath());
    // The target drops its own file and copies the source's content into a new one, so the two
    // records never share a path.
    target.Assign(source);
    const std::string after = Narrow(target.GetLocalPath());
    EXPECT_FALSE(FileExists(before));
    EXPECT_NE(after, userPath);
    EXPECT_EQ(FolderOf(after), m_dir.Path());
    EXPECT_EQ(Narrow(target.GetType()), "mesh");
    EXPECT_EQ(ReadFile(after), Pattern(5000));
    // Assigning a record without a file removes the target's file and leaves its path null.
    target.Assign(KxUEmbeddedFile(nullptr));
    EXPECT_FALSE(FileExists(after));
    EXPECT_EQ(target.GetLocalPath(), nullptr);
    EXPECT_EQ(ReadFile(userPath), Pattern(5000));
}

// Type and extension come from the document and become part of a file name, so separators in them
// must not act as a path.
TEST_F(EmbeddedFiles, DocumentTextsNeverLeaveTheFolderOfLocalFiles) {
    std::u16string longType(300, u't'), longExtension(300, u'e');
    struct Case {
        const char* name;
        std::u16string type, extension;
        std::string prefix, suffix;
    };
    // Slashes, backslashes and control characters each become an underscore, so "../../x" gives
    // ".._.._x" and then the joining underscore. Long texts are cut to 30 units for the type and
    // 16 for the extension, and an empty type is replaced by "zizur".
    const Case cases[] = {
        {"climbing type and extension", u"../../x", u"sh/../y", ".._.._x_", ".sh_.._y"},
        {"texts of 300 units", longType, longExtension, std::string(30, 't') + "_",
         "." + std::string(16, 'e')},
        {"dot names and control characters", u"..", u"a\x01\\b", "__", ".a__b"},
        {"empty type", u"", u".", "zizur_", "._"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer sink;
        KxUWriteStream writer(&sink);
        ASSERT_TRUE(writer.Begin(false, false));
        writer.WriteWideString(c.type.c_str());
        writer.WriteWideString(c.extension.c_str());
        // The same order that Write uses: two texts, the size, then the bytes.
        writer.WriteUInt64(3);
        writer.WriteBytes("abc", 3);
        writer.End();
        const Bytes data = Contents(sink);

        KxUEmbeddedFile record(nullptr);
        EXPECT_EQ(ReadRecord(data, &record), 0);
        const std::string local = Narrow(record.GetLocalPath());
        EXPECT_EQ(FolderOf(local), m_dir.Path());
        const std::string name = local.substr(local.rfind('/') + 1);
        EXPECT_EQ(name.substr(0, c.prefix.size()), c.prefix);
        EXPECT_EQ(name.substr(name.size() - c.suffix.size()), c.suffix);
        EXPECT_EQ(ReadFile(local), Bytes({'a', 'b', 'c'}));

        int32_t error = -1;
        // Only the file name is altered. The record keeps the texts as they were read, so writing
        // it again gives identical bytes.
        EXPECT_EQ(WriteRecord(record, false, &error), data);
        EXPECT_EQ(error, 0);
    }
}

TEST_F(EmbeddedFiles, ADamagedSizeStopsAtTheStreamError) {
    KxUStreamBuffer sink;
    KxUWriteStream writer(&sink);
    ASSERT_TRUE(writer.Begin(false, false));
    writer.WriteWideString(u"zizur");
    writer.WriteWideString(u"bin");
    // Announces 2 to the power of 40 bytes and supplies 100. Reading has to end at the stream
    // error instead of trusting the size.
    writer.WriteUInt64(uint64_t(1) << 40);
    writer.WriteBytes(Pattern(100).data(), 100);
    writer.End();

    KxUEmbeddedFile record(nullptr);
    EXPECT_NE(ReadRecord(Contents(sink), &record), 0);
    // A stream error leaves the local file in place with what arrived, unlike a failed write to
    // disk, which drops it.
    ASSERT_NE(record.GetLocalPath(), nullptr);
    EXPECT_LE(ReadFile(Narrow(record.GetLocalPath())).size(), 100u);
}

TEST_F(EmbeddedFiles, ALocalFileThatReadsShortKeepsTheLayoutAndReportsTheLoss) {
    // A kernel attribute file claims a size of a page and gives a few bytes of it.
    const char* path = "/sys/devices/system/cpu/online";
    // The size depends on the system, so the test is skipped where the file is absent or reports
    // something else.
    if (KxUSysFile::GetSize64(Wide(path).c_str()) != 4096) GTEST_SKIP() << path << " has no page size";
    ASSERT_LT(ReadFile(path).size(), 4096u);
    KxUEmbeddedFile record(Wide(path).c_str());
    int32_t error = -1;
    WriteRecord(record, true, &error);
    // The size precedes the bytes in the stream, so it cannot be corrected once the file ends
    // early; the error code is what tells the caller.
    EXPECT_EQ(error, 23);
}

// A disk that fills up while the local file is written must not leave a short file posing as the
// document's copy. The file-size limit of a child makes the writes fail as a full disk would.
TEST_F(EmbeddedFiles, ALocalFileThatCannotBeWrittenWholeIsDropped) {
    const Bytes bytes = Pattern(20000);
    KxUEmbeddedFile record(Wide(UserFile("big.bin", bytes)).c_str(), u"data", nullptr);
    int32_t error = -1;
    const Bytes plain = WriteRecord(record, false, &error);
    ASSERT_EQ(error, 0);
    // A folder of its own, so that the child counts only the files its own Read made.
    const std::string folder = m_dir.Path() + "/read";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    KxUSysFile::SetDefaultDirectory(Wide(folder).c_str());
    // The limited pass has to run first. A child leaves through _exit without destroying its
    // record, so the unlimited pass leaves its file behind, and a limited pass after it would
    // count one file and exit with 14.
    for (const rlim_t limit : {rlim_t(4096), RLIM_INFINITY}) {
        const KxTestChildResult child = KxTestRunInChild([&] {
            // By default this signal ends the process. Ignored, it lets the write return an error
            // that the code can handle.
            signal(SIGXFSZ, SIG_IGN);
            const struct rlimit size { limit, limit };
            if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(10);
            KxUEmbeddedFile copy(nullptr);
            // Failing to store the file is no stream error: the data was read properly, so zero is
            // expected under both limits.
            if (ReadRecord(plain, &copy) != 0) _exit(11);
            const bool kept = copy.GetLocalPath() != nullptr;
            if (kept && ReadFile(Narrow(copy.GetLocalPath())) != bytes) _exit(12);
            DIR* entries = opendir(folder.c_str());
            // Skips names that start with a dot, which covers the entries for the folder itself
            // and its parent.
            int files = 0;
            while (const dirent* entry = readdir(entries)) files += entry->d_name[0] != '.';
            closedir(entries);
            // 1 means a whole file was kept and 0 that nothing remains. 13 and 14 mean that the
            // folder disagrees with the record's path.
            _exit(kept ? (files == 1 ? 1 : 13) : (files == 0 ? 0 : 14));
        });
        ASSERT_TRUE(child.exited) << child.output;
        EXPECT_EQ(child.exitCode, limit == RLIM_INFINITY ? 1 : 0) << "limit " << limit << child.output;
    }
}

}  // namespace

}  // namespace embedded_file_test
