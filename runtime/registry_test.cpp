/*
 * Checks the registry layer against a store kept in a temporary folder. The fixture starts the
 * registry, installs a provider that names the roots, and puts the former provider back before
 * shutting down. The tests mix the registry calls with the lower system calls, so what one layer
 * writes can be looked at through the other. They also compare the captured log, which shows the
 * failures that are reported and those that stay silent, so the log has to be empty when a test
 * starts.
 */
#include "runtime/registry.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <string>

#include "runtime/error.h"
#include "runtime/registry_store.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"
#include "runtime/sys_registry.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace registry_test {

namespace {

constexpr const char16_t* kRoot = u"Software\\VizodaZaza\\Quarlo\\1.0";
constexpr const char16_t* kOldRoot = u"Software\\VizodaZaza\\Quarlo\\0.9";
constexpr uint32_t kUser = KxURegistry::eUser;

// The primary root of the program and one older root to inherit from.
class TwoRoots : public KxURegistryLocationProvider {
public:
    int32_t GetCount() override { return 2; }
    // Index 0 is the primary root, the one that writes and written-back defaults go to; any other
    // index gives the older root.
    const char16_t* GetRoot(int32_t index) override { return index == 0 ? kRoot : kOldRoot; }
};

std::u16string Full(const char16_t* root, const char16_t* key) {
    return std::u16string(root) + u"\\" + key;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // The store gets its folder before Init, so the registry starts on the test's own
        // temporary folder.
        KxURegistryStore::SetFolder(std::u16string(m_dir.Path().begin(), m_dir.Path().end()).c_str());
        KxURegistry::Init();
        // The former provider is kept because m_basic dies with the fixture and must not stay
        // installed after the test.
        m_previous = KxURegistry::SetLocationProvider(&m_basic);
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        KxURegistry::SetLocationProvider(m_previous);
        KxURegistry::Term();
    }
    // Asks the system layer directly, so a value counts only if it is really stored. Location 2 is
    // where values written with kUser end up.
    bool UserValueExists(const char16_t* root, const char16_t* key, const char16_t* name) {
        return KxUSysRegistry::ValueExists(2, Full(root, key).c_str(), name);
    }

    // Members are built in this order and destroyed in reverse, so the runtime scope is there
    // before the others and outlasts them.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    KxTestScopedEnv m_env{"KX_REGISTRY_DIR", nullptr};
    KxUBasicRegistryLocationProvider m_basic{u"Quarlo\\1.0"};
    TwoRoots m_two;
    KxURegistryLocationProvider* m_previous = nullptr;
};

TEST_F(Registry, MissingValuesAreReportedWrittenBackOrIgnoredByFlags) {
    EXPECT_EQ(std::u16string(KxURegistry::GetPrimaryRoot()), kRoot);
    EXPECT_EQ(KxURegistry::GetRootCount(), 1);

    // The missing value yields the default 7 and eWriteDefault stores it, which is why the later
    // read with default 9 still gives 7.
    EXPECT_EQ(KxURegistry::ReadDWord(u"Viewer", u"Speed", 7, kUser | KxURegistry::eWriteDefault), 7u);
    EXPECT_TRUE(UserValueExists(kRoot, u"Viewer", u"Speed"));
    EXPECT_EQ(KxURegistry::ReadDWord(u"Viewer", u"Speed", 9, kUser), 7u);
    EXPECT_EQ(KxTestLogText(), "");

    EXPECT_EQ(KxURegistry::ReadDWord(u"Viewer", u"Quiet", 3, kUser | KxURegistry::eQuiet), 3u);
    EXPECT_FALSE(UserValueExists(kRoot, u"Viewer", u"Quiet"));
    EXPECT_EQ(KxTestLogText(), "");

    // With neither eQuiet nor eWriteDefault, a missing value still returns the default but is
    // logged, naming both the entry and its key.
    EXPECT_EQ(KxURegistry::ReadDWord(u"Viewer", u"Missing", 5, kUser), 5u);
    EXPECT_EQ(
        KxTestLogText(),
        "Error reading from registry entry: "
        "HKEY_CURRENT_USER\\Software\\VizodaZaza\\Quarlo\\1.0\\Viewer\\Missing "
        "-- either repair/re-install Vuvazovudi or ask your administrator to provide your user account with "
        "sufficient permissions for the key HKEY_CURRENT_USER\\Software\\VizodaZaza\\Quarlo\\1.0\\Viewer.\n");
    KxUSysError::ClearLog();
    // A null name means the key's unnamed value, shown as (Default) in the message. Flags of 0
    // select the machine location instead of the user's.
    EXPECT_EQ(KxURegistry::ReadQWord(u"Viewer", nullptr, 5, 0), 5u);
    EXPECT_NE(
        KxTestLogText().find("HKEY_LOCAL_MACHINE\\Software\\VizodaZaza\\Quarlo\\1.0\\Viewer\\(Default) --"),
        std::string::npos);
    // A line break in the value name makes the write fail, and that failure is logged.
    EXPECT_FALSE(KxURegistry::WriteDWord(u"Viewer", u"bad\nname", 1, kUser));
    EXPECT_NE(KxTestLogText().find("Error writing to registry entry: HKEY_CURRENT_USER"), std::string::npos);
}

TEST_F(Registry, TypesRootsAndWideningFollowTheReadRules) {
    KxURegistry::SetLocationProvider(&m_two);
    // The primary root holds a string where the older root holds the number 99. The read stops at
    // the value of the wrong type and returns the default 4 instead of inheriting 99.
    ASSERT_TRUE(KxUSysRegistry::WriteString(2, Full(kRoot, u"K").c_str(), u"Typed", u"text"));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(2, Full(kOldRoot, u"K").c_str(), u"Typed", 99));
    EXPECT_EQ(
        KxURegistry::ReadDWord(u"K", u"Typed", 4, kUser | KxURegistry::eInherited | KxURegistry::eQuiet), 4u);

    // The value exists only in the older root, so 12 is inherited rather than the default 4, and
    // eWriteDefault copies that 12 into the primary root.
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(2, Full(kOldRoot, u"K").c_str(), u"Old", 12));
    EXPECT_EQ(
        KxURegistry::ReadDWord(u"K", u"Old", 4, kUser | KxURegistry::eInherited | KxURegistry::eWriteDefault),
        12u);
    uint32_t copied = 0;
    EXPECT_TRUE(KxUSysRegistry::ReadDWord(2, Full(kRoot, u"K").c_str(), u"Old", &copied));
    EXPECT_EQ(copied, 12u);

    // All 32 bits are set to show that widening is unsigned: the result is 4294967295, not a
    // 64-bit -1.
    ASSERT_TRUE(KxURegistry::WriteDWord(u"K", u"Wide", 0xFFFFFFFFu, kUser));
    EXPECT_EQ(KxURegistry::ReadQWordOrDWord(u"K", u"Wide", 1, kUser), 4294967295ull);
    // 1 << 40 does not fit in 32 bits, so a read that went through a DWORD would lose it.
    ASSERT_TRUE(KxURegistry::WriteQWord8("K", "Q", 1ull << 40, kUser));
    EXPECT_EQ(KxURegistry::ReadQWordOrDWord8("K", "Q", 1, kUser), 1ull << 40);
    // The default is written back as a QWORD, since the plain ReadQWord on the next line finds 6
    // and not its own default 1.
    EXPECT_EQ(KxURegistry::ReadQWordOrDWord(u"K", u"None", 6, kUser | KxURegistry::eWriteDefault), 6u);
    EXPECT_EQ(KxURegistry::ReadQWord(u"K", u"None", 1, kUser), 6u);
    ASSERT_TRUE(KxURegistry::WriteBool8("K", "B", true, kUser));
    EXPECT_TRUE(KxURegistry::ReadBool(u"K", u"B", false, kUser));
    EXPECT_EQ(KxURegistry::ReadBoolAsDWord8("K", "B", false, kUser), 1u);
    EXPECT_EQ(KxTestLogText(), "");
}

TEST_F(Registry, StringsKeepTheirFirst1999UnitsAndAreNotOverwritten) {
    // 3000 units are longer than a read returns. The text comes back cut to 1999 units, and
    // despite eWriteDefault the stored value keeps all 3000.
    const std::u16string long3000(3000, u'q');
    ASSERT_TRUE(KxURegistry::WriteWString(u"S", u"Long", long3000.c_str(), kUser));
    KxUString text;
    EXPECT_TRUE(
        KxURegistry::ReadWString(u"S", u"Long", &text, u"default", kUser | KxURegistry::eWriteDefault));
    EXPECT_EQ(text.GetLength(), 1999);
    KxUString stored;
    ASSERT_TRUE(KxUSysRegistry::ReadString(2, Full(kRoot, u"S").c_str(), u"Long", &stored, 0));
    EXPECT_EQ(stored.GetLength(), 3000);

    // The UTF-8 name and the wide name spell the same three characters, so a value written by the
    // 8-bit call is found by the wide one.
    ASSERT_TRUE(KxURegistry::WriteString8("S", "\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", kUser));
    KxUString8 utf8;
    EXPECT_TRUE(KxURegistry::ReadUtf8String(u"S", u"\u00e9t\u00e9", &utf8, "x", kUser));
    EXPECT_STREQ(utf8.GetData(), "caf\xC3\xA9");
    // The first read returns false because the value was missing, although it fills text and
    // stores the default. The second finds that stored value and returns true.
    EXPECT_FALSE(KxURegistry::ReadWString8("S", "none", &text, u"dflt", kUser | KxURegistry::eWriteDefault));
    EXPECT_EQ(std::u16string(text.GetData()), u"dflt");
    EXPECT_TRUE(KxURegistry::ReadWString8("S", "none", &text, u"other", kUser));
    EXPECT_EQ(std::u16string(text.GetData()), u"dflt");
    EXPECT_FALSE(KxURegistry::WriteWString(u"S", u"null", nullptr, kUser));
}

TEST_F(Registry, DoublesReadBackExactlyWhateverTheLocale) {
    // The values include very large and very small magnitudes, 0.1, which has no exact binary
    // form, and 5e-324, the smallest positive double. The comparison is exact, so one lost digit
    // would fail it.
    const double values[] = {1e100, 1e-25, 0.1, -123456.789, 5e-324};
    for (double value : values) {
        ASSERT_TRUE(KxURegistry::WriteDouble(u"D", u"v", value, kUser));
        EXPECT_EQ(KxURegistry::ReadDouble(u"D", u"v", 0, kUser), value);
    }
    ASSERT_TRUE(KxURegistry::WriteWString(u"D", u"old", u"0.5000000000000000000", kUser));
    EXPECT_EQ(KxURegistry::ReadDouble8("D", "old", 0, kUser), 0.5);

    // The result is copied into a string because a later setlocale call may overwrite the storage
    // it points to.
    const std::string saved = setlocale(LC_ALL, nullptr);
    KxTestScopedEnv german("LC_ALL", "de_DE.UTF-8");
    const char* used = KxUSysLocale::UseUserLocale();
    // The locale is put back before the skip, which leaves the test at once.
    if (!used || std::string(used).find("de_DE") == std::string::npos) {
        setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    // German uses a decimal comma, so a conversion that followed the locale would trip over the
    // point in these texts. A failed read would show up as the default 9.
    ASSERT_TRUE(KxURegistry::WriteDouble8("D", "german", 0.25, kUser));
    EXPECT_EQ(KxURegistry::ReadDouble(u"D", u"german", 9, kUser | KxURegistry::eWriteDefault), 0.25);
    EXPECT_EQ(KxURegistry::ReadDouble(u"D", u"old", 9, kUser | KxURegistry::eWriteDefault), 0.5);
    // The old text still has all its digits, so the read with eWriteDefault did not rewrite it.
    KxUString text;
    KxURegistry::ReadWString(u"D", u"old", &text, nullptr, kUser);
    EXPECT_EQ(std::u16string(text.GetData()), u"0.5000000000000000000");
    setlocale(LC_ALL, saved.c_str());
}

TEST_F(Registry, EnumerationVisitsTheLocationsInOrder) {
    ASSERT_TRUE(KxUSysRegistry::CreateKey(2, Full(kRoot, u"E\\user").c_str()));
    ASSERT_TRUE(KxUSysRegistry::CreateKey(3, Full(kRoot, u"E\\machine").c_str()));
    ASSERT_TRUE(KxUSysRegistry::WriteDWord(3, Full(kRoot, u"E").c_str(), u"value", 1));
    // Joins the names with a semicolon after each, so one string comparison checks both the names
    // and their number.
    const auto names = [](uint32_t location, uint32_t what) {
        std::u16string all;
        KxURegistryEnumerator* e = KxURegistry::Enumerate8("E", location, what);
        for (; KxURegistry::EnumeratorValid(e); KxURegistry::EnumeratorNext(e))
            all += std::u16string(KxURegistry::EnumeratorName(e)) + u";";
        KxURegistry::FreeEnumerator(e);
        return all;
    };
    EXPECT_EQ(names(kUser, 0x5), u"user;");
    EXPECT_EQ(names(0, 0x5), u"machine;");
    EXPECT_EQ(names(0, 0x2), u"value;");
    // With 0x3 the machine's names join the user's. The expected length is 5 + 8 + 6 = 19, which
    // fixes the total without fixing the order.
    const std::u16string merged = names(kUser, 0x3);
    EXPECT_EQ(merged.size(), std::u16string(u"user;machine;value;").size());
    EXPECT_NE(merged.find(u"machine;"), std::u16string::npos);

    // Enumerating a missing key with eWriteDefault creates it. The new key is empty, so the
    // enumerator is invalid from the start, yet it still has to be freed.
    KxURegistryEnumerator* e = KxURegistry::Enumerate(u"Made", kUser | KxURegistry::eWriteDefault, 1);
    EXPECT_FALSE(KxURegistry::EnumeratorValid(e));
    KxURegistry::FreeEnumerator(e);
    EXPECT_TRUE(KxUSysRegistry::KeyExists(2, Full(kRoot, u"Made").c_str()));

    // CreateUserKey takes a path below the primary root, whereas DeleteUserKeyTree takes one that
    // includes the root. Deleting New takes Deep with it.
    EXPECT_TRUE(KxURegistry::CreateUserKey(u"New\\Deep"));
    EXPECT_TRUE(KxURegistry::DeleteUserKeyTree(Full(kRoot, u"New").c_str()));
    EXPECT_FALSE(KxUSysRegistry::KeyExists(2, Full(kRoot, u"New").c_str()));
    // The count is 1 because the basic provider has a single root.
    EXPECT_EQ(KxURegistry::DeleteUserRoots(), 1);
    EXPECT_FALSE(KxUSysRegistry::KeyExists(2, kRoot));

    KxUString joined;
    KxURegistry::JoinPath(&joined, u"a", u"b");
    EXPECT_EQ(std::u16string(joined.GetData()), u"a\\b");
    KxUString8 joined8;
    // An empty second part adds no separator, so the result is a and not a followed by a
    // backslash.
    KxURegistry::JoinPath8(&joined8, "a", "");
    EXPECT_STREQ(joined8.GetData(), "a");
}

// A global, because the handler is a plain function and cannot capture a counter.
int32_t g_preconditions;
int32_t CountPrecondition(int32_t severity, KxUComponent*, int32_t, void*, const char16_t*) {
    if (severity == ePRECONDITION) ++g_preconditions;
    return 1;
}

TEST_F(Registry, NoProviderIsAPrecondition) {
    KxURegistry::SetLocationProvider(nullptr);
    g_preconditions = 0;
    KxUErrorHandlerScope scope(CountPrecondition, -1, KxUComponent::Find("KxURegistry"), -1);
    // Without a provider the read falls back to its default and the write fails. Each raises one
    // precondition, which makes 2.
    EXPECT_EQ(KxURegistry::ReadDWord(u"K", u"v", 3, kUser), 3u);
    EXPECT_FALSE(KxURegistry::WriteDWord(u"K", u"v", 3, kUser));
    EXPECT_EQ(g_preconditions, 2);
}

}  // namespace

}  // namespace registry_test
