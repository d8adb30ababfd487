/*
 * Checks how a request turns its constructor texts into path, names and inner name, and how
 * PointAtSheet redirects it. The fixture brings up the protocol registry that the constructors
 * consult and computes the absolute form of "m.zor" once, so the expectations hold in whichever
 * directory the tests run. The tests then read the results back through the getters.
 */
#include "kernel/file_request.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/scenes/sheet_info.h"
#include "runtime/sys_file.h"
#include "storage/file_protocol.h"
#include "storage/local_file_protocol.h"
#include "testing/runtime_scope.h"

namespace file_request_test {

namespace {

// Null becomes an empty string, since std::u16string can't be built from a null pointer.
// Comparisons through this helper therefore can't tell null from empty.
std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::u16string Text(const KxUString& text) {
    return Text(text.GetData());
}

// The local protocol answers "file" URLs and paths without a scheme.
class KxOpFileRequestTest : public testing::Test {
protected:
    void SetUp() override {
        KxULocalFileProtocol::Init();
        // Constructing a request with a relative text looks up its scheme here, so the registry
        // has to exist before a test body runs. TearDown ends the two in reverse order.
        KxUFileProtocolRegistry::Init();
        KxUString folder;
        ASSERT_TRUE(KxUSysFile::GetCurrentDirectory(&folder));
        ASSERT_TRUE(KxUSysFile::JoinPath(folder.GetData(), u"m.zor", &resolved, true));
    }
    void TearDown() override {
        KxUFileProtocolRegistry::Term();
        KxULocalFileProtocol::Term();
    }

    KxTestRuntimeScope runtime;
    KxUString resolved;  // "m.zor" in the current directory
};

}  // namespace

TEST_F(KxOpFileRequestTest, ARelativePathIsResolvedAndItsSecondLineIsTheInnerName) {
    int progressStandIn = 0;
    // Only the address matters: the request stores and returns the pointer, and nothing here
    // dereferences it.
    auto* progress = reinterpret_cast<KxOpProgress*>(&progressStandIn);
    KxOpFileRequest request(u"m.zor\n3", progress, 5);
    EXPECT_EQ(Text(request.GetPath()), Text(resolved));
    EXPECT_TRUE(request.HasInnerName());
    EXPECT_EQ(Text(request.GetInnerName()), u"3");
    EXPECT_EQ(Text(request.GetDisplayName()), Text(resolved)) << "the names start as the split path";
    EXPECT_EQ(Text(request.GetSourceUrl()), Text(resolved));
    KxUString full;
    request.GetFullName(&full);
    EXPECT_EQ(Text(full), Text(resolved) + u"\n3");
    EXPECT_EQ(request.GetProgress(), progress);
    EXPECT_TRUE(request.HasProgress());
    EXPECT_EQ(request.GetFlag(), 5);
    EXPECT_EQ(request.GetSheet(), nullptr);
    EXPECT_EQ(request.GetSheetName(), nullptr);
    KxUGuid id;
    // A non-zero start value makes the check below prove that GetFileId overwrote the whole answer
    // and did not just leave a fresh GUID alone.
    id.Data1 = 7;
    request.GetFileId(&id);
    EXPECT_TRUE(id.IsNull()) << "the file identifier starts all zero";
}

TEST_F(KxOpFileRequestTest, AbsolutePathsAndRecognisedUrlsStayAsGiven) {
    // The three forms are a rooted path, a URL whose scheme is registered, and a drive path, which
    // must count as absolute on every platform the test runs on.
    for (const char16_t* path : {u"/data/plant.zor", u"file:///data/plant.zor", u"C:\\data\\plant.zor"}) {
        KxOpFileRequest request(path, nullptr, 0);
        EXPECT_EQ(Text(request.GetPath()), path);
        EXPECT_FALSE(request.HasInnerName());
        EXPECT_FALSE(request.HasProgress());
        KxUString full;
        request.GetFullName(&full);
        EXPECT_EQ(Text(full), path) << "without an inner name the full name is the path";
    }
    KxOpFileRequest empty(u"", nullptr, 0);
    EXPECT_EQ(Text(empty.GetPath()), u"");
    EXPECT_FALSE(empty.HasInnerName());
}

TEST_F(KxOpFileRequestTest, TheFullConstructorResolvesPathAndDisplayNameButKeepsTheUrl) {
    // The path splits after "m.zor", so the second line feed stays inside the inner name. The
    // source URL is the one text that is not resolved.
    KxOpFileRequest request(u"m.zor\nsheet 2\nrest", u"m.zor", u"m.zor", nullptr, 1);
    EXPECT_EQ(Text(request.GetPath()), Text(resolved));
    EXPECT_EQ(Text(request.GetInnerName()), u"sheet 2\nrest") << "only the first line feed splits";
    EXPECT_EQ(Text(request.GetDisplayName()), Text(resolved));
    EXPECT_EQ(Text(request.GetSourceUrl()), u"m.zor");
}

TEST_F(KxOpFileRequestTest, SettersCopyPlainly) {
    KxOpFileRequest request(u"/a.zor", nullptr, 0);
    // The line feed stays in the path, because splitting happens only during construction. The
    // empty inner name set next counts as having none.
    request.SetPath(u"b.zor\nx");
    request.SetInnerName(u"");
    request.SetSheetName(u"Level 1");
    KxUGuid id;
    id.Data1 = 0x1234;
    request.SetFileId(id);
    EXPECT_EQ(Text(request.GetPath()), u"b.zor\nx");
    EXPECT_FALSE(request.HasInnerName());
    EXPECT_EQ(Text(request.GetSheetName()), u"Level 1");
    KxUGuid back;
    request.GetFileId(&back);
    EXPECT_EQ(back.Data1, 0x1234u);
}

TEST_F(KxOpFileRequestTest, ASheetIsLoadedFromItsOwnSourceOrByItsIdInThisFile) {
    struct Case {
        const char* name;
        const char16_t* sourcePath;
        const char16_t* path;
        const char16_t* innerName;
    };
    // The request always starts at "/m/set.vav". Only a source that is non-empty and different
    // moves the path and selects "Inner"; the other two cases keep the path and take "Set".
    const Case cases[] = {
        {"no source", nullptr, u"/m/set.vav", u"Set"},
        {"another file", u"/m/other.zor", u"/m/other.zor", u"Inner"},
        {"this file", u"/m/set.vav", u"/m/set.vav", u"Set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpSheetInfo sheet;
        sheet.id.Assign(u"Set");
        sheet.innerId.Assign(u"Inner");
        sheet.sourcePath.Assign(c.sourcePath);
        KxOpFileRequest request(u"/m/set.vav", nullptr, 0);
        request.PointAtSheet(&sheet);
        EXPECT_EQ(Text(request.GetPath()), c.path);
        EXPECT_EQ(Text(request.GetInnerName()), c.innerName);
        EXPECT_EQ(request.GetSheet(), &sheet);
    }
}

}  // namespace file_request_test
