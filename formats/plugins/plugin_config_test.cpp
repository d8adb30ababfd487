/*
 * Writes small plug-in descriptions into a temporary folder, loads them through KxOpPluginConfig
 * and compares the resulting fields or error text. The fixture brings up the resource, name and
 * property tables before a test body runs and takes them down afterwards. Bytes go out through
 * Write, come back through Load, and UTF-16 results pass through Narrow so that they can be
 * compared with plain literals. The table-driven tests build a new record per case, since a failed
 * load leaves a partly filled one behind. One test changes the process locale and puts it back
 * before its first check on the result.
 */
#include "formats/plugins/plugin_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <fstream>
#include <string>

#include "formats/plugins/plugin.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace plugin_config_test {

// Null and empty texts both come back as "". Where a field must be null and not merely empty,
// compare the pointer itself, as the check of config.comment does.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWide(text ? text : u"", &out);
    return out.GetData() ? out.GetData() : "";
}

// Description files in a temporary folder, read with the text tables up.
class PluginConfigTest : public ::testing::Test {
protected:
    // The text tables have to be up before a record is loaded: missing names are looked up in
    // KxUResource, and parameter records hold KxUName values. TearDown undoes the three steps in
    // reverse.
    void SetUp() override {
        KxUResource::Init();
        KxUName::Init();
        KxOaProperty::Initialise();
    }
    void TearDown() override {
        KxOaProperty::Terminate();
        KxUName::Term();
        KxUResource::Term();
    }

    // Binary mode keeps "\r\n", byte-order marks and NUL bytes exactly as given. The unnamed
    // stream is destroyed at the end of its statement, which flushes and closes the file before
    // Load opens it. Writing to a name again replaces the old content, so the loops can reuse one
    // file name.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = folder.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Load's answer, with the error text in error.
    bool Load(const std::string& path, KxOpPluginConfig* config, std::string* error) {
        // The error text is converted on success too, so the caller's string never keeps the
        // message of an earlier load.
        KxUString wide, text;
        KxUString::FromUtf8(path.c_str(), -1, &wide);
        const bool loaded = config->Load(wide.GetData(), &text);
        *error = Narrow(text.GetData());
        return loaded;
    }

    // Members are destroyed in reverse order, so the runtime scope, declared first, outlives the
    // folder, and both outlive the tables that TearDown ends.
    KxTestRuntimeScope runtime;
    KxTestTempDir folder;
};

TEST_F(PluginConfigTest, RefusesEachBadLineWithItsTextAndLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"blank before a bar", "CapBits: eCAP_LOAD |eCAP_HOST\n", 1, "Unknown enum value eCAP_LOAD ."},
        {"file-only capability", "CapBits: eCAP_SAVE\n", 1, "Unknown enum value eCAP_SAVE."},
        {"empty piece", "CapBits: eCAP_LOAD|\n", 1, "Unknown enum value ."},
        {"unknown kind", "Type: ePLUGIN_9\n", 1, "Unknown enum value ePLUGIN_9."},
        {"blank before the colon", "Type : ePLUGIN_GUI\n", 1, "Unknown keyword."},
        {"extension without dot", "Extension: xyz\n", 1, "Suffix value is empty or missing."},
        {"single star filter", "Filter: *\n", 1, "Incorrect format for Filter value."},
        {"help context -1", "HelpParam: -1\n", 1, "Failed to interpret HelpParam integer value."},
        {"no digits", "Version: beta\n", 1, "Failed to interpret Version integer field."},
        {"beyond int32", "Version: 2147483648\n", 1, "Failed to interpret Version integer field."},
        {"parameter without id", "# comment\nParam: Size\nInt32: 3\n", 3, "Missing parameter ID."},
        {"second parameter line", "Id: size\nParam: Size\n", 2, "Unknown parameter type."},
        {"boolean 2", "Id: on\nBoolean: 2\n", 2, "Failed to interpret Boolean value."},
        {"int without digits", "Id: n\nInt32: x\n", 2, "Failed to interpret Int32 value."},
        {"float without digits", "Id: n\nAngularFloat: ,5\n", 2, "Failed to interpret AngularFloat value."},
        {"byte-order mark before a keyword", "\xEF\xBB\xBFType: ePLUGIN_GUI\n", 1, "Unknown keyword."},
        {"unknown option", "$latin1\n", 1, "Unknown option."},
        {"no colon", "\n\nName\n", 3, "Malformed option. No value found."},
        {"empty name", "Name:   \n", 1, "Name value is empty or missing."},
        {"empty library", "DLL:\n", 1, "DLL value is empty or missing."},
        {"invalid UTF-8", "$utf8\nName: \xC3\x28\n", 2, "Failed to interpret Name string value."},
        {"dynamic ActiveX 2", "DynamicActiveX: 2\n", 1, "Failed to interpret DynamicActiveX boolean value."},
        {"open name table", "BeginNameTable:\nsize=Size\n", 2, "Failed to add Name Table strings."},
        {"name table error", "BeginNameTable:\n\nsize Size\nEndNameTable:\n", 3,
         "Failed to add Name Table strings."},
        {"overlong line", "Comment: " + std::string(1500, 'x') + "\n", 2,
         "Malformed option. No value found."},
        {"string table of bad bytes", "StringTable:\n$utf8\n\xFF\xFE\n", 3, "Failed to read string table."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("bad.plugin", c.text);
        // A new record per row, because a failed Load keeps what it read before the error and
        // would carry it into the next row.
        KxOpPluginConfig config;
        std::string error;
        EXPECT_FALSE(Load(path, &config, &error));
        EXPECT_EQ(error,
                  "Config file syntax error: " + path + "(" + std::to_string(c.line) + ") : " + c.message);
    }
}

// Loads one description that uses the whole keyword set while the process runs under a German
// locale, where the decimal separator is a comma. Numbers must still be read by "C" conventions,
// so "2,5" gives 2.0 and "0.01" remains a valid number.
TEST_F(PluginConfigTest, ReadsEveryKeyword) {
    // Copied into a std::string because later setlocale calls may overwrite the buffer that the
    // returned pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "de_DE.UTF-8 missing: run scripts/install-deps";
    // The order of the lines matters. The byte-order mark has a line to itself, as it would spoil
    // a keyword following it. "Name:" sets the plug-in's name at the top but gives a name-typed
    // parameter once an "Id:" is open. "StringTable:" comes last because the lines after it become
    // entries, even "$utf8", which elsewhere is an option.
    const std::string path = Write("viewer_enu.x.plugin",
                                   "\xEF\xBB\xBF\n"
                                   "# every keyword once\n"
                                   "Type: ePLUGIN_EXPORT\n"
                                   "CapBits: eCAP_EXPORT_TO_FILE|eCAP_HOST|eCAP_NO_DELAY\n"
                                   "Version: 3 beta\n"
                                   "Name: Writer \xC3\xA9\n"
                                   "DLL: lib/writer.so\n"
                                   "Format: Writer format\n"
                                   "Extension: .wrt\n"
                                   "Filter: *.wrt\n"
                                   "Description: Writes things\r\n"
                                   "Comment:\n"
                                   "ProgId: Writer.Export.1\n"
                                   "SecurityModule: writer_sec\n"
                                   "DynamicActiveX: YES\n"
                                   "HelpFile: help/writer.html\n"
                                   "HelpParam: 0\n"
                                   "BeginNameTable:\n"
                                   "dazuro:tolerance=Tolerance\n"
                                   "EndNameTable:\n"
                                   "Param: Scale\n"
                                   "Id: scale\n"
                                   "Float: 2,5\n"
                                   "Id: tolerance\n"
                                   "LinearFloat: 0.01\n"
                                   "Id: mode\n"
                                   "Name: fast\n"
                                   "Param: Label\n"
                                   "Id: label\n"
                                   "String: a \xC3\xA9\n"
                                   "Id: on\n"
                                   "Boolean: 1\n"
                                   "Id: count\n"
                                   "Int32: -7\n"
                                   "StringTable:\n"
                                   "first\n"
                                   "$utf8\n");
    KxOpPluginConfig config;
    std::string error;
    const bool loaded = Load(path, &config, &error);
    // Restored before the first assertion on the result, since a failing ASSERT leaves the
    // function at once and would pass the German locale on to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(config.type, ePLUGIN_EXPORT);
    // The three names are combined by OR: 0x10000000, 0x80 and 0x20, the last being eCAP_HOST,
    // which also appears in the 0x21 of the test below.
    EXPECT_EQ(config.capabilities, 0x100000A0u);
    // Reading stops after the digits, so the " beta" behind the 3 does no harm, whereas "beta"
    // alone is refused.
    EXPECT_EQ(config.version, 3);
    EXPECT_EQ(Narrow(config.name), "Writer \xC3\xA9");
    // A relative library path is resolved against the folder of the description, not the working
    // directory; the help file below follows the same rule.
    EXPECT_EQ(Narrow(config.libraryPath), folder.File("lib/writer.so"));
    EXPECT_EQ(Narrow(config.format), "Writer format");
    EXPECT_EQ(Narrow(config.extension), ".wrt");
    EXPECT_EQ(Narrow(config.filter), "*.wrt");
    EXPECT_EQ(Narrow(config.description), "Writes things");
    EXPECT_EQ(Narrow(config.comment), "");
    EXPECT_STREQ(config.programId, "Writer.Export.1");
    EXPECT_STREQ(config.securityModule, "writer_sec");
    EXPECT_EQ(config.dynamicActiveX, 1);
    EXPECT_EQ(Narrow(config.helpFile), folder.File("help/writer.html"));
    // Zero is a valid help context. The field's default, -1, cannot be written in a description:
    // the refusal test has a row for it.
    EXPECT_EQ(config.helpContext, 0);
    ASSERT_EQ(config.stringTable.GetLength(), 2);
    EXPECT_EQ(Narrow(config.stringTable.GetAt(1)), "$utf8");

    ASSERT_EQ(config.parameters.GetLength(), 6);
    struct Expected {
        const char* id;
        const char* display;
        int32_t type;
    };
    // The display text comes from a "Param:" line before the id, else from the name table, else
    // from the id itself. "Scale" and "Label" take the first way, "Tolerance" the second, and
    // "mode", "on" and "count" the third. A "Param:" text serves one parameter only: "Scale" does
    // not carry over to the ids after it.
    const Expected expected[] = {
        {"scale", "Scale", KxUData::eReal}, {"tolerance", "Tolerance", KxUData::eLinear},
        {"mode", "mode", KxUData::eName},   {"label", "Label", KxUData::eWString},
        {"on", "on", KxUData::eBool},       {"count", "count", KxUData::eInt32},
    };
    for (int32_t i = 0; i < 6; ++i) {
        const KxOaProperty* p = config.parameters.GetAt(i);
        EXPECT_STREQ(p->GetInternalName(), expected[i].id);
        EXPECT_EQ(Narrow(p->GetUserName()), expected[i].display) << i;
        EXPECT_EQ(p->Value().GetType(), expected[i].type) << i;
    }
    EXPECT_EQ(config.parameters.GetAt(0)->Value().GetDouble(), 2.0);  // "C" conventions stop at the comma
    EXPECT_STREQ(config.parameters.GetAt(2)->Value().GetName()->GetInternalName(), "fast");
    EXPECT_EQ(config.parameters.GetAt(5)->Value().GetInt32(), -7);

    // Equal texts at different addresses show that the copy has its own buffers. Both records own
    // their texts and are destroyed at the end of this test, so a shared pointer would be released
    // twice.
    KxOpPluginConfig copy(config);
    EXPECT_NE(copy.name, config.name);
    EXPECT_EQ(Narrow(copy.name), Narrow(config.name));
    EXPECT_EQ(copy.parameters.GetLength(), 6);
    EXPECT_EQ(Narrow(copy.stringTable.GetAt(0)), "first");
}

// Covers inputs that look doubtful but must load, and checks that fields not mentioned keep their
// defaults. A description without "Type:" ends up as ePLUGIN_POLICY, the record's initial type.
TEST_F(PluginConfigTest, AcceptsWhatTheRulesAllow) {
    struct Case {
        const char* name;
        std::string text;
        uint32_t capabilities;
        int32_t parameters;
    };
    // A second "CapBits:" line replaces the first instead of adding to it, so the result is 0x40
    // without eCAP_HOST's 0x20. An id with no value line after it yields no parameter. The NUL row
    // passes its length, 16, because a std::string built from the bare literal would end at the
    // NUL and lose "junk".
    const Case cases[] = {
        {"empty file", "", 0, 0},
        {"one bar", "CapBits: eCAP_LOAD|eCAP_HOST\n", 0x21, 0},
        {"later CapBits replaces", "CapBits: eCAP_HOST\nCapBits: eCAP_REMOTE\n", 0x40, 0},
        {"byte-order mark alone", "\xEF\xBB\xBF\nType: ePLUGIN_GUI\n", 0, 0},
        {"trailing open id", "Id: late\n", 0, 0},
        {"NUL ends the text", std::string("Version: 4\0junk\n", 16), 0, 0},
        {"option set without parameters", "CapBits: eCAP_OPTION_SET\n", 0x10000, 0},
        {"binary bytes in a comment", "#\x01\x02\xFF\x00\x7F\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpPluginConfig config;
        std::string error;
        EXPECT_TRUE(Load(Write("good.plugin", c.text), &config, &error)) << error;
        EXPECT_EQ(config.capabilities, c.capabilities);
        EXPECT_EQ(config.parameters.GetLength(), c.parameters);
        // One row has a "Type:" line; the others must show the default.
        EXPECT_EQ(config.type, c.name == std::string("byte-order mark alone") ? ePLUGIN_GUI : ePLUGIN_POLICY);
    }
}

// These failures belong to the file as a whole, so their messages carry no line number and no
// syntax-error prefix.
TEST_F(PluginConfigTest, LoadFailsOnUnopenableFilesAndOptionSetsWithParameters) {
    KxOpPluginConfig config;
    std::string error;
    const std::string missing = folder.File("missing.plugin");
    EXPECT_FALSE(Load(missing, &config, &error));
    EXPECT_EQ(error, "Unable to open " + missing);
    // A directory needs its own check because on Linux fopen can open one for reading, and the
    // failure would then appear only at the first read.
    const std::string directory = folder.File("x.plugin");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    EXPECT_FALSE(Load(directory, &config, &error));
    EXPECT_EQ(error, "Unable to open " + directory);

    // Neither line is wrong by itself: eCAP_OPTION_SET without parameters loads in the test above.
    // Only the two together are refused.
    const std::string path = Write("set.plugin", "CapBits: eCAP_OPTION_SET\nId: n\nInt32: 1\n");
    KxOpPluginConfig withParameters;
    EXPECT_FALSE(Load(path, &withParameters, &error));
    EXPECT_EQ(error,
              "Plugin config loaded from \"" + path + "\" has parameters but has also set eCAP_OPTION_SET.");
}

TEST_F(PluginConfigTest, MissingTextsComeFromTheStemsTexts) {
    struct Case {
        const char* file;
        const char* stem;
    };
    // The stem drops the folder and whatever follows the first dot of the file name, then an
    // ending such as "_enu" or "_deu". "viewer_en" and "v_abc" keep their endings, and the
    // underscore in the folder "a_b" plays no part.
    for (const Case& c : {Case{"viewer_enu.x.plugin", "viewer"}, Case{"viewer_en.plugin", "viewer_en"},
                          Case{"/opt/a_b/tool_deu.y.z.plugin", "tool"}, Case{"v_abc.plugin", "v_abc"}}) {
        KxUString wide;
        KxUString::FromUtf8(c.file, -1, &wide);
        KxUString8 stem;
        KxOpPluginConfig::GetStem(wide.GetData(), &stem);
        EXPECT_STREQ(stem.GetData(), c.stem) << c.file;
    }
    // Keys are "kxcfg_", the stem, "_" and the field, so "viewer_enu.x.plugin" looks under
    // "kxcfg_viewer_name". A text in the description wins over the table, as "Own text" does over
    // "Views". The comment, found in neither place, stays null.
    KxUResource::SetText("kxcfg_viewer_name", u"Viewer");
    KxUResource::SetText("kxcfg_viewer_description", u"Views");
    KxUResource::SetText("kxcfg_viewer_format", u"Viewer files");
    KxOpPluginConfig config;
    std::string error;
    ASSERT_TRUE(Load(Write("viewer_enu.x.plugin", "Description: Own text\n"), &config, &error)) << error;
    EXPECT_EQ(Narrow(config.name), "Viewer");
    EXPECT_EQ(Narrow(config.description), "Own text");
    EXPECT_EQ(Narrow(config.format), "Viewer files");
    EXPECT_EQ(config.comment, nullptr);
}

}  // namespace plugin_config_test
