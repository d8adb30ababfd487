/*
 * Checks the file information record and the folder checks of KxUFileUtils. The record tests go
 * through small helpers that turn a record into JSON text and text back into a record, so each
 * test compares plain strings and flags. The folder tests work on real folders inside a temporary
 * directory and compare the system error log with the exact message expected. Because that log
 * accumulates, a test clears it between two failures it wants to tell apart.
 */
#include "storage/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "runtime/error.h"
#include "runtime/sys_error.h"
#include "storage/file_utils.h"
#include "storage/json_stream.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_info_test {

namespace {

// Sets the JSON stream up and down around each test. The runtime scope is a member, so it exists
// before SetUp runs and outlives TearDown.
class FileInfo : public ::testing::Test {
protected:
    void SetUp() override { KxUJsonStream::Init(); }
    void TearDown() override { KxUJsonStream::Term(); }

    const KxTestRuntimeScope m_runtime;
};

// Gives a record's JSON as a standard string. The text is printed into a string of its own, so the
// writer can be deleted before the result is built; a null text becomes an empty string, since
// std::string must not be built from null.
std::string Json(const KxUFileInfo& info) {
    KxUJsonStream* w = KxUJsonStream::CreateWriter();
    KxUFileInfo::WriteJson(*w, info);
    KxUString8 out;
    EXPECT_TRUE(w->Print(false, &out));
    w->Delete();
    return out.GetData() ? out.GetData() : "";
}

// The record read from text and whether the stream's error stayed clear.
KxUFileInfo Parse(const char* text, bool* clean) {
    KxUFileInfo info;
    info.SetSize(99);  // reading clears what was there
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    r->Parse(text);
    // The results of Parse and ReadJson are not looked at here; EndRead gives the verdict on the
    // whole read, and it has to be asked before the reader is deleted.
    KxUFileInfo::ReadJson(*r, info);
    *clean = r->EndRead();
    r->Delete();
    return info;
}

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData();
}

// Joins the parts of the log in the order they are handed out. The lambda captures nothing, so
// that it converts to a plain function pointer; the target string travels through the void pointer
// instead.
std::string LogText() {
    std::string text;
    KxUSysError::ForEachLogPart(
        [](const char* part, void* out) { static_cast<std::string*>(out)->append(part); }, &text);
    return text;
}

}  // namespace

// Each setter adds its own bit, so all four give 1 + 2 + 4 + 8 = 15. The permissions 0x180 are
// owner read 0x100 plus owner write 0x80.
TEST_F(FileInfo, SettersMarkItemsAndAssignmentCopies) {
    KxUFileInfo info;
    EXPECT_EQ(info.GetFlags(), 0u);
    EXPECT_EQ(info.GetSize(), 0u);
    EXPECT_EQ(info.GetRevisionId(), nullptr);
    info.SetModificationTime(1700000000);
    info.SetRevisionId(u"\"etag\"");
    info.SetSize(10);
    info.SetPermissions(0x180);
    EXPECT_EQ(info.GetFlags(), 15u);
    KxUFileInfo copy;
    copy = info;
    // Changing the source after the copy shows that the copy holds its own id text.
    info.SetRevisionId(u"other");
    EXPECT_EQ(std::u16string(copy.GetRevisionId()), u"\"etag\"");
    EXPECT_EQ(copy.GetFlags(), 15u);
    EXPECT_EQ(copy.GetModificationTime(), 1700000000u);
    EXPECT_EQ(copy.GetPermissions(), 0x180);
    // Assigning an empty record is the way to clear marks, as the setters can only add them.
    copy = KxUFileInfo();
    EXPECT_EQ(copy.GetFlags(), 0u);
}

TEST_F(FileInfo, ComparesVersions) {
    // Builds a record in which a negative number or a null id leaves that item absent, so the
    // table below can cover missing items too.
    auto make = [](int64_t size, const char16_t* id, int64_t time) {
        KxUFileInfo info;
        if (size >= 0) info.SetSize(uint64_t(size));
        if (id) info.SetRevisionId(id);
        if (time >= 0) info.SetModificationTime(uint64_t(time));
        return info;
    };
    struct Case {
        const char* name;
        KxUFileInfo a, b;
        bool same;
    };
    const Case cases[] = {
        {"sizes differ, ids equal", make(10, u"x", -1), make(11, u"x", -1), false},
        {"ids equal", make(10, u"x", 1), make(10, u"x", 2), true},
        {"ids differ", make(10, u"x", 1), make(10, u"y", 1), false},
        {"one id, equal times", make(10, u"x", 5), make(10, nullptr, 5), true},
        {"one id, other times", make(10, u"x", 5), make(10, nullptr, 6), false},
        {"no times", make(10, nullptr, -1), make(10, nullptr, -1), false},
        {"one size only, equal times", make(10, nullptr, 3), make(-1, nullptr, 3), true},
    };
    // Every case runs in both orders, because the answer must not depend on which record comes
    // first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxUFileInfo::IsSameVersion(c.a, c.b), c.same);
        EXPECT_EQ(KxUFileInfo::IsSameVersion(c.b, c.a), c.same);
    }
}

TEST_F(FileInfo, WritesAndReadsJson) {
    KxUFileInfo size;
    size.SetSize(10);
    EXPECT_EQ(Json(size), "{\"FileSize\":\"10\"}");

    KxUFileInfo all;
    // The items are set in the reverse of the order expected in the text, which shows that the
    // output order is fixed by WriteJson. The size needs more than 32 bits, and the id holds a
    // character that takes two bytes in UTF-8.
    all.SetPermissions(0x100);
    all.SetSize(5000000000ull);
    all.SetRevisionId(u"r\u00e9v");
    all.SetModificationTime(1700000000);
    const std::string text = Json(all);
    EXPECT_EQ(
        text,
        "{\"ModificationTime\":\"1700000000\",\"RevisionId\":\"r\xC3\xA9v\",\"FileSize\":\"5000000000\","
        "\"Permissions\":256}");
    bool clean = false;
    const KxUFileInfo back = Parse(text.c_str(), &clean);
    EXPECT_TRUE(clean);
    EXPECT_EQ(back.GetFlags(), 15u);
    EXPECT_EQ(back.GetModificationTime(), 1700000000u);
    EXPECT_EQ(std::u16string(back.GetRevisionId()), u"r\u00e9v");
    EXPECT_EQ(back.GetSize(), 5000000000ull);
    EXPECT_EQ(back.GetPermissions(), 0x100);
    EXPECT_EQ(Json(KxUFileInfo()), "{}");
}

TEST_F(FileInfo, MalformedMembersStayAbsent) {
    bool clean = true;
    // FileSize is a bare number where a decimal string is required, so it fails. Permissions is
    // well formed but comes after the failure and must stay absent, while the two members read
    // before it are kept.
    const KxUFileInfo numberSize =
        Parse("{\"ModificationTime\":\"7\",\"RevisionId\":\"r\",\"FileSize\":10,\"Permissions\":6}", &clean);
    EXPECT_FALSE(clean);
    EXPECT_TRUE(numberSize.HasModificationTime());
    EXPECT_TRUE(numberSize.HasRevisionId());
    EXPECT_FALSE(numberSize.HasSize());
    EXPECT_FALSE(numberSize.HasPermissions());

    const KxUFileInfo notObject = Parse("[1]", &clean);
    EXPECT_FALSE(clean);
    EXPECT_EQ(notObject.GetFlags(), 0u);

    // The first member already fails, so the valid size behind it is not taken either and no flag
    // is set.
    const KxUFileInfo badTime = Parse("{\"ModificationTime\":\"soon\",\"FileSize\":\"1\"}", &clean);
    EXPECT_FALSE(clean);
    EXPECT_EQ(badTime.GetFlags(), 0u);

    // The lower-case name is still found, so member lookup ignores case. The three missing members
    // are no error.
    const KxUFileInfo some = Parse("{\"permissions\":6}", &clean);
    EXPECT_TRUE(clean);
    EXPECT_EQ(some.GetFlags(), uint32_t(KxUFileInfo::ePermissions));
}

// Starts each test with an empty log, so that a comparison sees only what the test itself caused.
class FileUtils : public ::testing::Test {
protected:
    void SetUp() override {
        KxUError::Init();
        KxUError::SetFatalExit(0);
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        // Restores the write bit of the folder one test locks, before m_dir is destroyed. In the
        // other tests the folder does not exist, and the failing chmod is ignored.
        chmod(m_dir.File("locked").c_str(), 0755);
        KxUError::Term();
    }

    const KxTestRuntimeScope m_runtime;
    const KxTestTempDir m_dir;
};

// Null and empty paths are refused without a log entry; only a real path that fails is reported.
TEST_F(FileUtils, ChecksFolderAccess) {
    EXPECT_FALSE(KxUFileUtils::CheckDirectoryAccess(nullptr));
    EXPECT_FALSE(KxUFileUtils::CheckDirectoryAccess(u""));
    EXPECT_FALSE(KxUFileUtils::CreateDirectoryChecked(nullptr));
    EXPECT_FALSE(KxUFileUtils::CreateDirectoryChecked(u""));
    EXPECT_EQ(LogText(), "");

    EXPECT_TRUE(KxUFileUtils::CheckDirectoryAccess(Wide(m_dir.Path()).c_str()));
    EXPECT_EQ(LogText(), "");

    const std::string missing = m_dir.File("missing");
    EXPECT_FALSE(KxUFileUtils::CheckDirectoryAccess(Wide(missing).c_str()));
    EXPECT_EQ(LogText(),
              "Unable to read directory: " + missing +
                  ".  Please ask your administrator to ensure you have full permissions to this folder.");
    KxUSysError::ClearLog();

    // A folder without any write bit is refused, a root caller too.
    const std::string locked = m_dir.File("locked");
    // Mode 0555 keeps read and search permission, so the read check passes and the message has to
    // be the one about writing.
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    EXPECT_FALSE(KxUFileUtils::CheckDirectoryAccess(Wide(locked).c_str()));
    EXPECT_EQ(LogText(),
              "Unable to write directory: " + locked +
                  ".  Please ask your administrator to ensure you have full permissions to this folder.");
}

// One call creates all three missing levels, and a second call on the finished path succeeds as
// well.
TEST_F(FileUtils, CreatesFoldersAndReportsFailures) {
    const std::string nested = m_dir.File("a/b/c");
    EXPECT_TRUE(KxUFileUtils::CreateDirectoryChecked(Wide(nested).c_str()));
    struct stat s {};
    EXPECT_EQ(stat(nested.c_str(), &s), 0);
    EXPECT_TRUE(S_ISDIR(s.st_mode));
    EXPECT_TRUE(KxUFileUtils::CreateDirectoryChecked(Wide(nested).c_str()));  // exists
    EXPECT_EQ(LogText(), "");

    // A regular file in the middle of the path makes creation fail for any user, without relying
    // on permissions.
    const std::string file = m_dir.File("plain");
    std::ofstream(file) << "x";
    const std::string below = file + "/sub";
    EXPECT_FALSE(KxUFileUtils::CreateDirectoryChecked(Wide(below).c_str()));
    EXPECT_EQ(LogText(),
              "Failed to create directory: " + below +
                  ".  Please ask your administrator to ensure you have full permissions to this folder.");
    // Without this the search below could match the earlier failure, whose message also begins
    // with this file's path.
    KxUSysError::ClearLog();
    EXPECT_FALSE(KxUFileUtils::CreateDirectoryChecked(Wide(file).c_str()));  // a file is no folder
    EXPECT_NE(LogText().find("Failed to create directory: " + file), std::string::npos);
}

}  // namespace file_info_test
