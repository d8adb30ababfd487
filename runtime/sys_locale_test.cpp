/*
 * Checks the language candidates, name lookups and cached number separators against a controlled
 * process environment. The fixtures change environment variables around each test and restore them
 * afterwards. Environment changes reach the cached separators only through ResetNumberFormat, so
 * the tests set a variable first, reset next and query last. The language test also switches the
 * registry location provider, and restarts the locale module when it changes LANGUAGE.
 */
#include "runtime/sys_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sys_locale_test {

namespace {

// Names the user locale in the environment for one test and puts the old value back.
class UserLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because a later setenv or unsetenv may invalidate the
        // pointer getenv returned.
        const char* saved = std::getenv("LC_ALL");
        m_had = saved != nullptr;
        if (saved) m_saved = saved;
    }
    void TearDown() override {
        if (m_had) {
            setenv("LC_ALL", m_saved.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    // Tells an unset LC_ALL from one set to an empty value, so that TearDown restores the right
    // one of the two.
    bool m_had = false;
    std::string m_saved;
};

TEST_F(UserLocale, ThousandsSeparatorIsCutToTheBuffer) {
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    KxUSysLocale::ResetNumberFormat();
    char16_t buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
    KxUSysLocale::GetThousandsSeparator(buffer, 5);
    EXPECT_EQ(std::u16string(buffer), u".");
    // The size counts the terminator, so a size of 1 leaves no room for the separator itself.
    KxUSysLocale::GetThousandsSeparator(buffer, 1);
    EXPECT_EQ(buffer[0], 0);
    KxUSysLocale::GetThousandsSeparator(nullptr, 5);
    // newlocale fails for this name, which leaves the "C" values: no thousands separator.
    setenv("LC_ALL", "no_SUCH.locale", 1);
    KxUSysLocale::ResetNumberFormat();
    // Overwrites the zero left by the one-unit call, which would otherwise satisfy the last check
    // by itself.
    buffer[0] = u'x';
    KxUSysLocale::GetThousandsSeparator(buffer, 5);
    EXPECT_EQ(buffer[0], 0);
}

// Constructing a u16string from a null pointer is undefined, so null becomes a visible marker that
// a failed comparison can print.
std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : u"<none>";
}

// The environment of one test: every locale variable unset unless the test names it.
class Languages : public ::testing::Test {
protected:
    void SetUp() override { KxUSysLocale::Init(); }
    // Runs before the members are destroyed, so the test's environment still holds here. The reset
    // keeps separators read under it from reaching a later test.
    void TearDown() override {
        KxUSysLocale::SetLanguage(nullptr);
        KxUSysLocale::ResetNumberFormat();
        KxUSysLocale::Term();
    }
    std::u16string List() {
        std::u16string all;
        for (int32_t i = 0; i < KxUSysLocale::GetLanguageCount(); ++i)
            all += Str(KxUSysLocale::GetLanguage(i)) + u";";
        return all;
    }
    KxTestRuntimeScope m_runtime;
    // Must stay declared before m_registry, whose initialiser takes its path; members are also
    // destroyed in reverse, so the variable is restored before the directory object goes.
    KxTestTempDir m_dir;
    KxTestScopedEnv m_registry{"KX_REGISTRY_DIR", m_dir.Path().c_str()};
    KxTestScopedEnv m_all{"LC_ALL", nullptr};
    KxTestScopedEnv m_messages{"LC_MESSAGES", nullptr};
    KxTestScopedEnv m_numeric{"LC_NUMERIC", nullptr};
    KxTestScopedEnv m_language{"LANGUAGE", nullptr};
    KxTestScopedEnv m_lang{"LANG", "de_DE.UTF-8"};
};

TEST_F(Languages, CandidatesFollowTheEnvironmentAndTheOverride) {
    KxUBasicRegistryLocationProvider provider(u"Quarlo\\1.0");
    KxURegistryLocationProvider* previous = KxURegistry::SetLocationProvider(&provider);
    ASSERT_TRUE(KxURegistry::WriteWString(u"", u"InstalledLanguages", u"fr-FR", 0));
    EXPECT_EQ(List(), u"de-DE;de-DE;en-US;fr-FR;");
    EXPECT_EQ(KxUSysLocale::GetCurrentLanguageId(), 0x0407);

    KxUSysLocale::SetLanguage(u"zh-CN");
    EXPECT_EQ(Str(KxUSysLocale::GetLanguage(0)), u"zh-CN");
    // zh-CN is 0x0804: primary language 0x04 with sublanguage 2. The default sublanguage is 1,
    // which gives 0x0404, zh-TW.
    EXPECT_EQ(Str(KxUSysLocale::GetLanguage(1)), u"zh-TW");
    KxUString name, sub;
    KxUSysLocale::GetLanguageNames(&name, &sub, 2);
    EXPECT_EQ(Str(name.GetData()), u"chs");
    // An unknown name drops the zh-CN override, so the environment's German shows again.
    KxUSysLocale::SetLanguage(u"xx-YY");
    EXPECT_EQ(Str(KxUSysLocale::GetLanguage(0)), u"de-DE");
    EXPECT_EQ(KxUSysLocale::FindLanguageId(u"deu"), 0x0407u);
    EXPECT_EQ(KxUSysLocale::FindLanguageId(u"EN-gb"), 0x0809u);
    // The abbreviation that FindLanguageId accepted above must not match when only culture names
    // are searched.
    EXPECT_EQ(KxUSysLocale::FindLanguageIdByCulture(u"deu"), 0u);
    KxURegistry::SetLocationProvider(previous);

    {
        // The first LANGUAGE entry the table knows wins over LANG, which still names German.
        KxTestScopedEnv list("LANGUAGE", "fr_FR:de_DE");
        KxUSysLocale::Term();
        KxUSysLocale::Init();
        EXPECT_EQ(Str(KxUSysLocale::GetLanguage(0)), u"fr-FR");
        EXPECT_EQ(List(), u"fr-FR;fr-FR;en-US;en-US;");
    }
    struct Case {
        const char* value;
        const char16_t* culture;
    };
    // Kept in a named string because the table below stores only its c_str pointer.
    const std::string long1000(1000, 'q');
    const Case cases[] = {{"", u"en-US"},
                          {"C", u"en-US"},
                          {"xx_YY", u"en-US"},
                          {"de_DE.UTF-8@euro", u"de-DE"},
                          {long1000.c_str(), u"en-US"},
                          {"es", u"es-ES"},
                          {"POSIX", u"en-US"},
                          {"en_GB.UTF-8", u"en-GB"}};
    // The module is not restarted between cases, so each pass needs GetUserLocaleName to follow
    // the current LANG. LANG decides because the fixture unsets LC_ALL and LC_NUMERIC, which are
    // looked up before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KxTestScopedEnv lang("LANG", c.value);
        KxUString culture;
        KxUSysLocale::GetUserLocaleName(&culture);
        EXPECT_EQ(Str(culture.GetData()), c.culture);
    }
}

TEST_F(Languages, NumberFormatIsReadOnceUntilReset) {
    KxTestScopedEnv all("LC_ALL", "de_DE.UTF-8");
    KxUSysLocale::ResetNumberFormat();
    char16_t decimal[5], thousands[5], list[5];
    KxUSysLocale::GetDecimalSeparator(decimal, 5);
    KxUSysLocale::GetThousandsSeparator(thousands, 5);
    KxUSysLocale::GetListSeparator(list, 5);
    // A locale that is not installed reads as "C" with a point as decimal separator, so anything
    // but a comma means the German values cannot be tested.
    if (std::u16string(decimal) != u",") GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(std::u16string(thousands), u".");
    EXPECT_EQ(std::u16string(list), u";");
    EXPECT_EQ(KxUSysLocale::GetFractionalDigits(), 2);
    {
        KxTestScopedEnv c("LC_ALL", "C");
        // The environment already says "C", but the German point must remain until the reset
        // below.
        KxUSysLocale::GetThousandsSeparator(thousands, 5);
        EXPECT_EQ(std::u16string(thousands), u".");
        KxUSysLocale::ResetNumberFormat();
        KxUSysLocale::GetThousandsSeparator(thousands, 5);
        EXPECT_EQ(std::u16string(thousands), u"");
        KxUSysLocale::GetListSeparator(list, 5);
        EXPECT_EQ(std::u16string(list), u",");
    }
}

}  // namespace

}  // namespace sys_locale_test
