/*
 * Checks how the registry matches URLs to protocols and how the URL functions answer through it,
 * with a local protocol and an in-memory remote one registered side by side. The fixture hands its
 * remote protocol to the registry but keeps a plain pointer to it, so a test can change its
 * answers between calls. Tests that unregister the local protocol or end the registry themselves
 * set up their own runtime scope instead of the fixture. Lines within a test depend on their
 * order, since later expectations rely on the registrations and default left by earlier ones.
 */
#include "storage/file_protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "runtime/string.h"
#include "storage/file_protocol_testing.h"
#include "storage/local_file_protocol.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_protocol_test {

namespace {

// The local protocol registered as "file" and default, with a remote test protocol under "http".
class KxUFileProtocolTest : public testing::Test {
protected:
    // Register gives the remote protocol to the registry; the pointer kept here stays usable until
    // TearDown takes the protocol back.
    void SetUp() override {
        KxULocalFileProtocol::Init();
        KxUFileProtocolRegistry::Init();
        remote = new KxTestMemoryProtocol("remote bytes");
        ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"http", remote));
    }
    // Unregister hands ownership back, so the protocol is deleted here, before Term would delete
    // whatever is still registered. The two Term calls then mirror the order of the Init calls.
    void TearDown() override {
        delete KxUFileProtocolRegistry::Get()->Unregister(u"http");
        KxUFileProtocolRegistry::Term();
        KxULocalFileProtocol::Term();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime spans the
    // whole life of both protocols.
    KxTestRuntimeScope runtime;
    KxTestMemoryProtocol* remote = nullptr;
};

}  // namespace

TEST_F(KxUFileProtocolTest, RegistryFindsProtocolsByExactScheme) {
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    KxUFileProtocol* local = registry->FindByScheme(u"file");
    ASSERT_NE(local, nullptr);
    // A drive letter and its colon are not taken for a scheme, so these paths reach the default
    // protocol just as /home/u/b.zor does.
    EXPECT_EQ(registry->FindByURL(u"C:\\a\\b.zor"), local);
    EXPECT_EQ(registry->FindByURL(u"C:/a/b.zor"), local);
    EXPECT_EQ(registry->FindByURL(u"/home/u/b.zor"), local);
    EXPECT_EQ(registry->FindByURL(u"file:///home/u/b.zor"), local);
    EXPECT_EQ(registry->FindByURL(u"http://h/x"), remote);
    // The scheme is compared as written, so HTTP does not match http. An empty scheme before a
    // colon is no match either, and it does not fall back to the default.
    EXPECT_EQ(registry->FindByURL(u"HTTP://h/x"), nullptr);
    EXPECT_EQ(registry->FindByURL(u":x"), nullptr);
    EXPECT_EQ(registry->FindByURL(nullptr), nullptr);

    // This object lives on the stack, so every Register call with it has to be refused: a registry
    // that accepted it would later delete it.
    KxTestMemoryProtocol second;
    EXPECT_FALSE(registry->Register(u"http", &second));
    EXPECT_EQ(registry->FindByScheme(u"http"), remote);
    EXPECT_FALSE(registry->Register(u"", &second));
    EXPECT_FALSE(registry->Register(nullptr, &second));
    // An empty or null scheme stands for a URL without one and finds the default.
    EXPECT_EQ(registry->FindByScheme(u""), local);
    EXPECT_EQ(registry->FindByScheme(nullptr), local);

    // An empty name answers true while there is a default and false further down, once there is
    // none.
    EXPECT_TRUE(registry->SetDefault(u""));
    EXPECT_TRUE(registry->SetDefault(u"http"));
    EXPECT_EQ(registry->FindByURL(u"/home/u/b.zor"), remote);
    // An unknown scheme fails and also drops the current default, so the empty scheme then finds
    // nothing until file is set again.
    EXPECT_FALSE(registry->SetDefault(u"gopher"));
    EXPECT_EQ(registry->FindByScheme(u""), nullptr);
    EXPECT_FALSE(registry->SetDefault(u""));
    EXPECT_TRUE(registry->SetDefault(u"file"));
}

TEST_F(KxUFileProtocolTest, QueryStatusTellsLocalRemoteAndUndetermined) {
    const struct {
        const char16_t* url;
        int32_t status;
    } cases[] = {{u":x", 2},           {u"ftp://h/x", 2},   {u"HTTP://h/x", 2}, {u"/home/u/b.zor", 0},
                 {u"C:\\a\\b.zor", 0}, {u"file:///a/b", 0}, {u"http://h/x", 1}, {nullptr, 2}};
    // The pointer difference prints the index of the failing case.
    for (const auto& c : cases) EXPECT_EQ(KxUFileURLQueryStatus(c.url), c.status) << &c - cases;
}

TEST_F(KxUFileProtocolTest, IsReadableTestsLocalPathsAndAsksRemoteProtocols) {
    KxTestTempDir dir;
    KxTestWriteFile(dir.File("a.zor"), "abc");
    EXPECT_TRUE(KxUFileURLIsReadable(KxTestWide(dir.File("a.zor")).c_str()));
    EXPECT_FALSE(KxUFileURLIsReadable(KxTestWide(dir.File("missing.zor")).c_str()));
    EXPECT_TRUE(KxUFileURLIsReadable(u"http://h/x"));
    // GetFileInfo still succeeds here but gives no size, which is enough to make a remote URL
    // unreadable.
    remote->giveSize = false;
    EXPECT_FALSE(KxUFileURLIsReadable(u"http://h/x"));
    remote->infoSucceeds = false;
    EXPECT_FALSE(KxUFileURLIsReadable(u"http://h/x"));
    EXPECT_FALSE(KxUFileURLIsReadable(u"ftp://h/x"));
}

TEST_F(KxUFileProtocolTest, CommonRoutinesResolveRebaseAndName) {
    const struct {
        const char16_t* base;
        const char16_t* relative;
        const char16_t* expected;
    } resolutions[] = {{u"/home/u/docs/a.zor", u"tex\\t.png", u"/home/u/docs/tex/t.png"},
                       {u"C:\\docs\\a.zor", u"..\\b.zor", u"C:/b.zor"},
                       {u"http://h/a/b/doc.zor", u"../x.zor", u"http://h/a/x.zor"}};
    // Backslashes come out as slashes. For C:\docs\a.zor the folder is C:/docs, the two dots lead
    // up to C:/ and b.zor is added, giving C:/b.zor.
    for (const auto& r : resolutions) {
        KxUString out;
        EXPECT_TRUE(KxUFileProtocol::DefaultResolveRelative(r.base, r.relative, &out));
        EXPECT_EQ(KxTestText(out), r.expected);
        KxUString viaRegistry;
        EXPECT_TRUE(KxUFileURLResolveRelative(r.base, r.relative, &viaRegistry));
        EXPECT_EQ(KxTestText(viaRegistry), r.expected);
    }
    KxUString none;
    EXPECT_FALSE(KxUFileURLResolveRelative(u"ftp://h/a", u"b", &none));

    KxUString rebased;
    // Relative to the old document's folder /home/u/docs/ the reference is tex/t.png; put under
    // the new folder /tmp/n/ it becomes /tmp/n/tex/t.png.
    EXPECT_TRUE(KxUFileProtocol::DefaultRebaseReference(u"/home/u/docs/a.zor", u"/home/u/docs/tex/t.png",
                                                        u"/tmp/n/b.zor", &rebased));
    EXPECT_EQ(KxTestText(rebased), u"/tmp/n/tex/t.png");
    EXPECT_TRUE(KxUFileURLRebaseReference(u"/home/u/docs/a.zor", u"/home/u/docs/tex/t.png", u"/tmp/n/b.zor",
                                          &rebased));
    EXPECT_EQ(KxTestText(rebased), u"/tmp/n/tex/t.png");
    EXPECT_FALSE(KxUFileProtocol::DefaultRebaseReference(u"/home/u/docs/a.zor", u"http://h/t.png",
                                                         u"/tmp/n/b.zor", &rebased));
    // The string held the result of the successful call before, so a failure has to empty it.
    EXPECT_EQ(rebased.GetLength(), 0);
    EXPECT_FALSE(KxUFileProtocol::DefaultRebaseReference(u"", u"/a/t.png", u"/tmp/n/b.zor", &rebased));

    const struct {
        const char16_t* url;
        const char16_t* name;
    } names[] = {{u"http://h/dir/m.zor?x=1", u"m.zor"},
                 {u"http://h/", u"h"},
                 {u"/home/u/b.zor", u"b.zor"},
                 {u":x", u":x"}};
    // The query is cut from the name, a URL with no file name gives its host, and :x, which has
    // neither, gives its own text. The registry function agrees even for :x, which no protocol
    // serves.
    for (const auto& n : names) {
        KxUString out;
        KxUFileProtocol::DefaultFileName(n.url, &out);
        EXPECT_EQ(KxTestText(out), n.name);
        KxUFileURLGetFileName(n.url, &out);
        EXPECT_EQ(KxTestText(out), n.name);
    }
    KxUString canonical;
    KxUFileURLCanonicalise(u"http://h/A", &canonical);
    EXPECT_EQ(KxTestText(canonical), u"http://h/A");
}

TEST_F(KxUFileProtocolTest, LocalCopyOfLocalFileIsItsPath) {
    KxTestTempDir dir;
    KxTestWriteFile(dir.File("a.zor"), "abc");
    const std::u16string path = KxTestWide(dir.File("a.zor"));
    KxUFileURLLocalCopy* copy = KxUFileURLGetLocalCopy(path.c_str(), false, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(KxTestText(copy->localPath), path);
    EXPECT_FALSE(copy->temporary);
    EXPECT_EQ(copy->lockRecord, nullptr);
    // The caller owns the copy. Deleting it must leave the file itself alone, since the path query
    // below still expects to find it.
    delete copy;
    EXPECT_EQ(KxUFileURLGetLocalCopy(KxTestWide(dir.File("missing.zor")).c_str(), false, nullptr), nullptr);

    KxUString out;
    EXPECT_TRUE(KxUFileURLGetLocalCopyPath(path.c_str(), &out, nullptr));
    EXPECT_EQ(KxTestText(out), path);
    EXPECT_FALSE(KxUFileURLGetLocalCopyPath(KxTestWide(dir.File("missing.zor")).c_str(), &out, nullptr));
    // The earlier success left a path in the string; failure resets it to null data.
    EXPECT_EQ(out.GetData(), nullptr);
    // The test protocol cannot copy whole files.
    EXPECT_EQ(KxUFileURLGetLocalCopy(u"http://h/x", true, nullptr), nullptr);
}

TEST(KxUFileProtocolRegistry, UnregisteringTheDefaultClearsIt) {
    KxTestRuntimeScope runtime;
    KxULocalFileProtocol::Init();
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    KxUFileProtocol* local = registry->Unregister(u"file");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(registry->FindByScheme(u""), nullptr);
    EXPECT_EQ(registry->FindByURL(u"/home/u/b.zor"), nullptr);
    EXPECT_EQ(KxUFileURLQueryStatus(u"/home/u/b.zor"), 2);
    // Registering the protocol again returns ownership to the registry, and SetDefault restores
    // what Unregister cleared, so Term meets the state that Init left.
    EXPECT_TRUE(registry->Register(u"file", local));
    EXPECT_TRUE(registry->SetDefault(u"file"));
    KxULocalFileProtocol::Term();
}

TEST(KxUFileProtocolRegistry, ProtocolUnderTwoSchemesIsDeletedOnce) {
    KxTestRuntimeScope runtime;
    int deletions = 0;
    KxUFileProtocolRegistry::Init();
    auto* both = new KxTestMemoryProtocol({}, &deletions);
    auto* other = new KxTestMemoryProtocol({}, &deletions);
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    ASSERT_TRUE(registry->Register(u"http", both));
    ASSERT_TRUE(registry->Register(u"https", both));
    ASSERT_TRUE(registry->Register(u"mem", other));
    // An empty scheme is accepted here, while the fixture, which already has a default, refuses
    // it.
    ASSERT_TRUE(registry->Register(u"", other));
    KxUFileProtocolRegistry::Term();
    // Four registrations name two objects, so a deletion per scheme would count 4 instead of 2.
    EXPECT_EQ(deletions, 2);
}

}  // namespace file_protocol_test
