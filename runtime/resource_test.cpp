/*
 * These tests run the text table, the name-table reader, the file search, the resource libraries
 * and the locale guards against real files and the real C library. Tests of the fixture start and
 * end the resource table around themselves and put their input in a temporary folder, while the
 * two locale tests stand alone and restore the process locale themselves. Expectations inside a
 * test build on one another: definitions, search locations and copied files from earlier lines
 * stay in force for later ones, so reordering statements changes results. Where a test depends on
 * the language, it sets the environment first and resets the language after that.
 */
#include "runtime/resource.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace resource_test {

namespace {

// Copies the text, since the looked-up pointer lasts only until the name is defined again. The
// marker "<absent>" keeps a missing name apart from one defined as an empty text.
std::u16string Text(const char* name) {
    const char16_t* text = KxUResource::LookUp(name, nullptr);
    return text ? std::u16string(text) : u"<absent>";
}

// Widens byte by byte without decoding, so it is right for ASCII only; the temporary folder's path
// has to be ASCII too.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The members are built before SetUp and destroyed after TearDown, so the runtime scope and the
// folder outlast Init and Term. The folder, declared last, goes first.
class Resource : public ::testing::Test {
protected:
    void SetUp() override { KxUResource::Init(); }
    void TearDown() override { KxUResource::Term(); }
    // Binary mode keeps "\r\n" and stray bytes as given. The temporary stream closes at the end of
    // its statement, so the file is complete before a reader opens it. An existing file is
    // replaced; a folder in the name must already exist.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

TEST_F(Resource, ReferencesResolveOnceDefined) {
    EXPECT_TRUE(KxUResource::SetText("b", u"${a} world"));
    EXPECT_TRUE(KxUResource::IsPending("b"));
    EXPECT_EQ(Text("b"), u"${a} world");
    // Defining a is enough to expand b, which was stored earlier; b is not set again.
    EXPECT_TRUE(KxUResource::SetText("a", u"Hello"));
    EXPECT_EQ(Text("b"), u"Hello world");
    EXPECT_FALSE(KxUResource::IsPending("b"));
    // By now a is defined, yet the text under this name must keep its reference unexpanded, unlike
    // the next one.
    KxUResource::SetText("keep_nosub", u"${a}");
    EXPECT_EQ(Text("keep_nosub"), u"${a}");
    // Expansion is piecewise: the known reference is replaced and the unknown one stays as
    // written.
    KxUResource::SetText("two", u"${a}, ${never}");
    EXPECT_EQ(Text("two"), u"Hello, ${never}");
    KxUResource::SetTextNumbered("TraceLevel", 2, u"Warnings");
    EXPECT_EQ(Text("TraceLevel:2"), u"Warnings");

    EXPECT_EQ(std::u16string(KxUResource::LookUpOrMissing("none")), u"missing text");
    KxUString out;
    EXPECT_FALSE(KxUResource::LookUpString("none", &out));
    EXPECT_EQ(std::u16string(out.GetData()), u"none");
    EXPECT_FALSE(KxUResource::HasText("none"));
    // The name holds two bytes above 127, and names are limited to 7 bits, so the definition is
    // refused.
    EXPECT_FALSE(KxUResource::SetText("caf\xC3\xA9", u"x"));

    // Static because a lambda passed as a plain function pointer cannot capture; the host's text
    // travels through the context pointer instead.
    static int calls = 0;
    KxUResource::SetFallbackLookUp(
        [](void* context, const char* name, KxUString* text) {
            // The text is written for whatever name is asked, so the return value alone tells
            // whether it counts.
            ++calls;
            text->Assign(static_cast<const char16_t*>(context));
            return std::string(name) == "asked";
        },
        const_cast<char16_t*>(u"from host"));
    EXPECT_EQ(Text("asked"), u"from host");
    EXPECT_EQ(Text("asked"), u"from host");
    // Two look-ups but one call: the first answer is kept and serves the second.
    EXPECT_EQ(calls, 1);
}

// A message's text comes without the block marks a table kept around the whole of it, and with every
// other brace.
TEST_F(Resource, MessagesLeaveOutTheBlockMarksAroundTheirText) {
    struct Case {
        const char* name;
        const char16_t* stored;
        std::u16string message;
    };
    // The marks go only as a pair around the whole text: "{}" becomes empty, while the single "{"
    // cannot be both marks at once and stays.
    const Case cases[] = {
        {"block", u"{%ls is missing.}", u"%ls is missing."},
        {"empty block", u"{}", u""},
        {"plain", u"%ls is missing.", u"%ls is missing."},
        {"opened only", u"{%ls is missing.", u"{%ls is missing."},
        {"closed only", u"%ls is missing.}", u"%ls is missing.}"},
        {"inner braces", u"a {b} c", u"a {b} c"},
        {"one brace", u"{", u"{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round redefines the same name, so this also relies on a later definition replacing
        // the earlier one.
        ASSERT_TRUE(KxUResource::SetText("message", c.stored));
        KxUString out;
        EXPECT_TRUE(KxUResource::LookUpMessage("message", &out));
        // An empty result may be held as a null pointer, from which a std::u16string must not be
        // built.
        EXPECT_EQ(std::u16string(out.GetData() ? out.GetData() : u""), c.message);
        EXPECT_EQ(Text("message"), c.stored) << "the stored text keeps its marks";
    }
    KxUString out;
    EXPECT_FALSE(KxUResource::LookUpMessage("{none}", &out));
    EXPECT_EQ(std::u16string(out.GetData()), u"{none}") << "an absent text's name stays whole";
    // A null out is accepted; the return value still reports the absence.
    EXPECT_FALSE(KxUResource::LookUpMessage("none", nullptr));
}

TEST_F(Resource, DefaultTextsGiveWayToATranslatedTableWhicheverComesFirst) {
    // Number 2 will meet a translation read earlier, number 4 one read later, and number 3 refers
    // to a name that is not defined yet.
    const KxUResourceDefaultText texts[] = {
        {2, u"shipped two"}, {3, u"shipped three ${brand}"}, {4, u"four"}};
    const std::string before = WriteFile("before.name", "mod_res_2=translated two\n");
    ASSERT_TRUE(KxUResource::ReadNameTable(Wide(before).c_str(), nullptr, nullptr));
    KxUResource::SetDefaultTexts("mod_res_%d", texts, 3);
    EXPECT_EQ(Text("mod_res_2"), u"translated two");
    EXPECT_EQ(Text("mod_res_3"), u"shipped three ${brand}");
    EXPECT_EQ(Text("mod_res_4"), u"four");
    EXPECT_EQ(Text("mod_res_5"), u"<absent>");

    // A shipped text takes part in expansion like any other: number 3 was waiting for this name.
    KxUResource::SetText("brand", u"ZOR");
    EXPECT_EQ(Text("mod_res_3"), u"shipped three ZOR");
    const std::string after = WriteFile("after.name", "mod_res_4=translated ${brand} four\n");
    ASSERT_TRUE(KxUResource::ReadNameTable(Wide(after).c_str(), nullptr, nullptr));
    EXPECT_EQ(Text("mod_res_4"), u"translated ZOR four");
    // Offering the shipped texts again must not undo the translation that has replaced number 4
    // since.
    KxUResource::SetDefaultTexts("mod_res_%d", texts, 3);
    EXPECT_EQ(Text("mod_res_4"), u"translated ZOR four");
    EXPECT_FALSE(KxUResource::SetDefaultText("mod_res_2", u"again"));
    EXPECT_TRUE(KxUResource::SetDefaultText("mod_untitled", u"untitled"));
    EXPECT_EQ(Text("mod_untitled"), u"untitled");
}

// At namespace scope because the handler is a plain function; a test sets it to zero before
// counting.
int32_t g_warnings;
int32_t CountWarnings(int32_t severity, KxUComponent*, int32_t, void*, const char16_t*) {
    if (severity == eWARNING) ++g_warnings;
    return 1;
}

TEST_F(Resource, SelfReferencesCyclesAndDoublingStop) {
    // A text that refers to itself can never be resolved, so it must stay as written rather than
    // loop; "${x}x" below would also grow by one character with every pass.
    KxUResource::SetText("a", u"${a}");
    EXPECT_TRUE(KxUResource::IsPending("a"));
    EXPECT_EQ(Text("a"), u"${a}");
    KxUResource::SetText("x", u"${x}x");
    EXPECT_EQ(Text("x"), u"${x}x");
    KxUResource::SetText("p", u"${q}");
    KxUResource::SetText("q", u"${p}");
    // Which of the two is left pending depends on the order of expansion, so either is accepted.
    EXPECT_TRUE(KxUResource::IsPending("p") || KxUResource::IsPending("q"));

    // Each text is its predecessor twice, so dN would have 2 * 2^N characters: d19 has 1048576 and
    // is still expanded in full, while d40 would need 2^41 and has to stop, pending, at no more
    // than 2097168.
    KxUResource::SetText("d0", u"ab");
    for (int i = 1; i <= 40; ++i) {
        const std::string previous = "d" + std::to_string(i - 1);
        const std::u16string text = u"${" + Wide(previous) + u"}${" + Wide(previous) + u"}";
        KxUResource::SetText(("d" + std::to_string(i)).c_str(), text.c_str());
    }
    EXPECT_EQ(Text("d19").size(), size_t(2) << 19);
    EXPECT_TRUE(KxUResource::IsPending("d40"));
    EXPECT_LE(Text("d40").size(), size_t(1048576 * 2 + 16));

    g_warnings = 0;
    KxUErrorHandlerScope scope(CountWarnings, -1, KxUComponent::Find("KxUResource"), -1);
    // A reference with a non-ASCII name set at run time is stored as written with one warning; the
    // same kind of tag in a name table, the "bad tag" case below, fails the read.
    EXPECT_TRUE(KxUResource::SetText("accent", u"${\u00e9}"));
    EXPECT_EQ(g_warnings, 1);
    EXPECT_EQ(Text("accent"), u"${\u00e9}");
}

TEST_F(Resource, NameTablesReportTheirErrors) {
    // The line and message are those expected in the context afterwards; a successful read leaves
    // 0 and no message.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        int32_t line;
        const char* message;
    };
    const Case cases[] = {
        {"three forms",
         "# comment\nx_one=  first  \nx_two=\r\n  second \r\n\nx_block={\nline 1\r\n  line 2\n}\n", true, 0,
         ""},
        {"blank after =", "x_a=1\nx_b=\n\n", false, 3,
         "Expected user name. Zero-length string found instead."},
        {"no =", "x_a=1\njust text\n", false, 2, "Expected '=' after internal name."},
        {"unknown option", "$utf16\n", false, 1, "Unknown option."},
        {"end inside a block", "x_b={\nline\n", false, 2,
         "Unexpected end of file. Expected user name or user name block."},
        {"bad UTF-8 after $utf8", "$utf8\nx_u=\xC3\x28\n", false, 2, "Failed to read user name."},
        {"mark line then UTF-8", "\xEF\xBB\xBF\nx_m=caf\xC3\xA9\n", true, 0, ""},
        {"empty internal name", "=nameless\n", true, 0, ""},
        {"bad tag", "x_t=${caf\xC3\xA9}\n", false, 1, "Malformed tag in user name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = WriteFile("t.name", c.bytes);
        // A fresh context for each case, so that neither the UTF-8 setting nor an error carries
        // over.
        KxUResourceParseContext context;
        EXPECT_EQ(KxUResource::ReadNameTable(Wide(path).c_str(), nullptr, &context), c.ok);
        EXPECT_EQ(context.errorLine, c.line);
        EXPECT_STREQ(context.errorMessage.GetData() ? context.errorMessage.GetData() : "", c.message);
    }
    // The table was not cleared between the cases, so their definitions are all still here; x_a
    // comes from reads that failed on a later line.
    EXPECT_EQ(Text("x_one"), u"first");
    EXPECT_EQ(Text("x_two"), u"second");
    EXPECT_EQ(Text("x_block"), u"line 1\n  line 2\n");
    EXPECT_EQ(Text("x_a"), u"1");
    EXPECT_EQ(Text("x_m"), u"caf\u00e9");
    EXPECT_EQ(Text(""), u"nameless");

    // With an end token the reader stops at that line and leaves the rest of the file alone;
    // reaching the end of the file without it is an error, even though the definitions were good.
    const std::string embedded = WriteFile("e.txt", "x_e=embedded\nEND\nx_after=no\n");
    KxUResourceParseContext context;
    EXPECT_TRUE(KxUResource::ReadNameTable(Wide(embedded).c_str(), "END", &context));
    EXPECT_EQ(Text("x_after"), u"<absent>");
    const std::string unfinished = WriteFile("u.txt", "x_e=embedded\n");
    KxUResourceParseContext second;
    EXPECT_FALSE(KxUResource::ReadNameTable(Wide(unfinished).c_str(), "END", &second));
    EXPECT_STREQ(second.errorMessage.GetData(), "Unexpected end of file. Expected end of name table token.");

    const std::string longLine = WriteFile("l.name", "x_long=" + std::string(20000, 'w') + "\n");
    KxUResourceParseContext third;
    EXPECT_FALSE(KxUResource::ReadNameTable(Wide(longLine).c_str(), nullptr, &third));
    EXPECT_EQ(third.errorLine, 2);
    EXPECT_EQ(Text("x_long").size(), size_t(16383 - 7));
    EXPECT_TRUE(KxUResource::ReadNameFile(Wide(WriteFile("p.name", "name=prefixed\n")).c_str(), "kx_"));
    EXPECT_EQ(Text("kx_name"), u"prefixed");
}

TEST_F(Resource, FilesAreFoundByLocationAndTemplatesCopied) {
    for (int i : {0, 6, 7}) ASSERT_EQ(mkdir(m_dir.File("loc" + std::to_string(i)).c_str(), 0700), 0);
    for (int i : {0, 6, 7})
        KxUResource::SetSearchLocation(i, Wide(m_dir.File("loc" + std::to_string(i))).c_str());
    WriteFile("loc6/only6.txt", "6");
    KxUString path;
    // The default mask 447 is 511 - 64: every location but number 6, which has to be asked for by
    // its own bit.
    EXPECT_FALSE(KxUResource::FindFile(nullptr, u"only6.txt", &path, KxUResource::eDefaultMask));
    EXPECT_TRUE(KxUResource::FindFile(nullptr, u"only6.txt", &path, 1u << 6));

    ASSERT_EQ(mkdir(m_dir.File("loc7/Avatars").c_str(), 0700), 0);
    WriteFile("loc7/Avatars/face.png", "template");
    // The subfolder was made under location 7 only, so the search also has to create it under
    // location 0 for the copy.
    EXPECT_TRUE(KxUResource::FindFile(u"Avatars", u"face.png", &path, KxUResource::eDefaultMask));
    EXPECT_EQ(std::u16string(path.GetData()), Wide(m_dir.File("loc0/Avatars/face.png")));
    std::ifstream copy(m_dir.File("loc0/Avatars/face.png"));
    std::string copied;
    copy >> copied;
    EXPECT_EQ(copied, "template");

    // Location 0 comes first and now has the file, so a changed template must not overwrite the
    // copy.
    WriteFile("loc7/Avatars/face.png", "changed");
    EXPECT_TRUE(KxUResource::FindFile(u"Avatars", u"face.png", &path, KxUResource::eDefaultMask));
    std::ifstream kept(m_dir.File("loc0/Avatars/face.png"));
    kept >> copied;
    EXPECT_EQ(copied, "template");

    // With these, one file is in location 0 only, one in 7 only and face.png in both. The walk
    // should give three entries, all with location 0 paths: face.png once, and new.png as a fresh
    // copy.
    WriteFile("loc0/Avatars/mine.png", "0");
    WriteFile("loc7/Avatars/new.png", "7");
    std::u16string listed;
    KxUResourceFileIterator* it = KxUResource::FindFiles(u"Avatars", KxUResource::eDefaultMask);
    // Name and path are copied into the list before Next, which replaces the iterator's own
    // strings.
    for (; it->IsValid(); it->Next()) listed += std::u16string(it->GetName()) + u"=" + it->GetPath() + u";";
    KxUResource::DeleteIterator(it);
    const std::u16string loc0 = Wide(m_dir.File("loc0/Avatars/"));
    for (const char16_t* name : {u"face.png", u"mine.png", u"new.png"})
        EXPECT_NE(listed.find(std::u16string(name) + u"=" + loc0 + name + u";"), std::u16string::npos);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), u';'), 3);
    EXPECT_TRUE(std::ifstream(m_dir.File("loc0/Avatars/new.png")).good());

    KxUResource::SetDefaultProgramDirectory(u"/first");
    KxUResource::SetDefaultProgramDirectory(u"/second");
    EXPECT_EQ(std::u16string(KxUResource::GetProgramDirectory()), u"/first");
}

TEST_F(Resource, NameTablesOfThePreferredLanguageWin) {
    // LC_ALL and LANGUAGE can outrank LANG, so the machine's own values must not take part in
    // choosing German.
    KxTestScopedEnv all("LC_ALL", nullptr);
    KxTestScopedEnv language("LANGUAGE", nullptr);
    KxTestScopedEnv lang("LANG", "de_DE.UTF-8");
    KxUSysLocale::SetLanguage(nullptr);
    for (const char* folder : {"texts", "texts/en-US", "texts/de-DE"})
        ASSERT_EQ(mkdir(m_dir.File(folder).c_str(), 0700), 0);
    WriteFile("texts/en-US/main.name", "greeting=Hello\nfarewell=Bye\n");
    WriteFile("texts/de-DE/main.name", "greeting=Hallo\n");
    WriteFile("texts/en-US/extra.name", "extra=only English\n");
    EXPECT_TRUE(KxUResource::LoadNameTables(Wide(m_dir.File("texts")).c_str(), nullptr));
    EXPECT_EQ(Text("greeting"), u"Hallo");
    // Precedence goes by whole file: the German main.name hides the English one, so a text missing
    // from the German file is not filled in from English.
    EXPECT_EQ(Text("farewell"), u"<absent>");
    EXPECT_EQ(Text("extra"), u"only English");
    KxUString found;
    EXPECT_TRUE(KxUResource::FindInLanguageFolders(Wide(m_dir.File("texts")).c_str(), u"extra.name", &found));
    EXPECT_EQ(std::u16string(found.GetData()), Wide(m_dir.File("texts/en-US/extra.name")));
    // Location 3 lies within the default mask. Both languages have main.name there, and the
    // preferred one is named.
    KxUResource::SetSearchLocation(3, Wide(m_dir.File("texts")).c_str());
    EXPECT_TRUE(KxUResource::FindLanguageOf(u"main.name", &found));
    EXPECT_EQ(std::u16string(found.GetData()), u"de-DE");
}

TEST_F(Resource, ResourceLibrariesAreMappedAsDataFromTheirLanguageFolder) {
    KxTestScopedEnv all("LC_ALL", nullptr);
    KxTestScopedEnv language("LANGUAGE", nullptr);
    KxTestScopedEnv lang("LANG", "de_DE.UTF-8");
    KxUSysLocale::SetLanguage(nullptr);
    // The last entry is a folder bearing a library's name. Opening it for reading can succeed, so
    // it is the regular-file check in Map that turns it away.
    for (const char* folder : {"res", "res/en-US", "res/de-DE", "res/de-DE/dir.dll"})
        ASSERT_EQ(mkdir(m_dir.File(folder).c_str(), 0700), 0);
    // Not an image of this platform: the bytes are only read, never run.
    const std::string english("MZ\x90\0english", 10);
    // These bytes contain a zero, so the string was built with an explicit length, and the
    // comparison below goes by GetSize rather than stopping at the zero.
    WriteFile("res/en-US/texts.dll", english);
    WriteFile("res/de-DE/texts.dll", "MZ deutsch");
    WriteFile("res/en-US/only.dll", english);
    // Map checks the size before mapping, since mmap fails for a length of zero.
    WriteFile("res/de-DE/empty.dll", "");
    const std::u16string folder = Wide(m_dir.File("res"));

    KxUResourceLibrary* library = KxUResource::LoadResourceLibrary(u"texts", folder.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(std::u16string(library->GetPath()), Wide(m_dir.File("res/de-DE/texts.dll")));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(library->GetData()), library->GetSize()),
              "MZ deutsch");
    // Freeing unmaps the bytes, so the comparisons, which copy them, have to come first.
    KxUResource::FreeResourceLibrary(library);

    library = KxUResource::LoadResourceLibrary(u"only", folder.c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(std::u16string(library->GetPath()), Wide(m_dir.File("res/en-US/only.dll")));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(library->GetData()), library->GetSize()), english);
    KxUResource::FreeResourceLibrary(library);

    // Found but nothing to map (a folder of that name, an empty file), or not found: ".dll" is
    // always appended.
    for (const char16_t* name : {u"dir", u"empty", u"missing", u"", u"texts.dll"})
        EXPECT_EQ(KxUResource::LoadResourceLibrary(name, folder.c_str()), nullptr);
    EXPECT_EQ(KxUResource::LoadResourceLibrary(nullptr, folder.c_str()), nullptr);
    KxUResource::FreeResourceLibrary(nullptr);
}

TEST_F(Resource, RegistryReportsUseTheTranslatedText) {
    KxTestScopedEnv env("KX_REGISTRY_DIR", m_dir.Path().c_str());
    KxURegistry::Init();
    // The provider lives on the stack and is installed by address, so the previous one is put back
    // before this scope ends.
    KxUBasicRegistryLocationProvider provider(u"Quarlo\\1.0");
    KxURegistryLocationProvider* previous = KxURegistry::SetLocationProvider(&provider);
    KxUResource::SetText("kxuregistry_failed_to_read_entry", u"Kein Eintrag %s\\%s\\%s %d %s");
    KxUResource::SetText("kxuregistry_default_registry_entry_name", u"(Standard)");
    // The whole log is compared below, so anything reported earlier has to go first.
    KxUSysError::ClearLog();
    // The null entry name brings in the second translated text, "(Standard)". The value read does
    // not matter, only the report of the failure.
    KxURegistry::ReadDWord(u"K", nullptr, 1, KxURegistry::eUser);
    // The "%d" is expected to stay as written, while the "%s" after it is still filled.
    EXPECT_EQ(KxTestLogText(),
              "Kein Eintrag HKEY_CURRENT_USER\\Software\\VizodaZaza\\Quarlo\\1.0\\K\\(Standard) %d "
              "HKEY_CURRENT_USER\n");
    KxURegistry::SetLocationProvider(previous);
    KxURegistry::Term();
}

TEST(KxUAutoLocaleOverride, ActsOnTheCallingThreadOnly) {
    // Copied at once, because a later setlocale may overwrite the string it returned.
    const std::string saved = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);
    // Hands the turns over: 1 says the guard is in force, 2 that the other thread has read its
    // number. The guard's scope waits for 2, so both reads fall within its lifetime.
    std::atomic<int> stage{0};
    double seen = 0;
    std::thread other([&] {
        while (stage.load() != 1) std::this_thread::yield();
        // A plain double suffices: it is written before the thread ends and read only after join.
        seen = std::strtod("0,5", nullptr);
        stage = 2;
    });
    {
        KxUAutoCLocaleOverride c(LC_NUMERIC);
        EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        // With "." as the decimal point, strtod stops at the comma and returns the 0 before it.
        EXPECT_EQ(std::strtod("0,5", nullptr), 0.0);
    }
    other.join();
    EXPECT_EQ(seen, 0.5);
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);
    {
        KxUAutoLocaleOverride english(LC_NUMERIC, "C");
        EXPECT_EQ(std::strtod("0,5", nullptr), 0.0);
        // No such locale can be made, so this guard holds nothing and its destructor leaves the
        // thread alone; the enclosing "C" guard stays in force, as 0.25 shows.
        KxUAutoLocaleOverride unknown(LC_NUMERIC, "xx_YY.nothing");
        EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
    }
    EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);
    setlocale(LC_ALL, saved.c_str());
}

TEST(KxUAutoLocaleOverride, KeepsTheProcessAndThreadLocaleForAll) {
    const std::string saved = setlocale(LC_ALL, nullptr);
    const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", locale_t(0));
    if (!german) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    {
        // Both things the guard keeps are changed below: the process locale, and the thread's own,
        // which takes precedence over it for this thread.
        KxUAutoLocaleOverride keep(LC_ALL, nullptr);
        ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        uselocale(german);
        EXPECT_EQ(std::strtod("0,5", nullptr), 0.5);
    }
    EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), saved);
    // Called with a zero handle, uselocale only asks. The global handle means that the thread
    // follows the process locale again.
    EXPECT_EQ(uselocale(locale_t(0)), LC_GLOBAL_LOCALE);
    EXPECT_EQ(std::strtod("0.5", nullptr), 0.5);
    {
        // A thread locale of its own comes back as the handle it was, also inside a C override.
        KxUAutoCLocaleOverride c(LC_NUMERIC);
        const locale_t inside = uselocale(locale_t(0));
        {
            KxUAutoLocaleOverride keep(LC_ALL, nullptr);
            uselocale(german);
            // One category is enough: the LC_ALL string then differs from the kept one, which is
            // what makes the destructor call setlocale.
            setlocale(LC_NUMERIC, "de_DE.UTF-8");
        }
        // Compares handles, not settings, so putting back an equal duplicate would fail here.
        EXPECT_EQ(uselocale(locale_t(0)), inside);
        EXPECT_EQ(std::string(setlocale(LC_ALL, nullptr)), saved);
        // Another category without a name changes and keeps nothing.
        KxUAutoLocaleOverride nothing(LC_NUMERIC, nullptr);
        EXPECT_EQ(uselocale(locale_t(0)), inside);
    }
    EXPECT_EQ(uselocale(locale_t(0)), LC_GLOBAL_LOCALE);
    // Freed only now that the thread is off it; a locale still in use must not be freed.
    freelocale(german);
    setlocale(LC_ALL, saved.c_str());
}

}  // namespace

}  // namespace resource_test
