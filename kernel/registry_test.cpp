/*
 * Runs the registry component against a temporary registry folder and checks what it leaves in the
 * global option tree, the runtime's settings, the log and the files on disk. Stored values and
 * option files are laid down first, then Initialise, Apply, Load or Save is called and the effect
 * is read back by another route, such as the text of a hive file. Initialise is counted, so
 * TearDown calls Terminate until the count is zero. Sets reached by pointer are used under the
 * global option lock. Runtime settings such as the log file, language and data reporter lie
 * outside the option tree, so the tests that change them put them back.
 */
#include "kernel/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/global_props.h"
#include "kernel/global_props_testing.h"
#include "kernel/option_access.h"
#include "runtime/cip.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/page_out.h"
#include "runtime/registry.h"
#include "runtime/registry_option_set.h"
#include "runtime/registry_store.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"
#include "runtime/sys_registry.h"
#include "scene/option_groups.h"
#include "scene/property.h"
#include "testing/child_process.h"
#include "testing/ignoring_data_reporter.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace registry_test {

namespace {

// Hive numbers for the KxUSysRegistry calls. In the temporary folder the user hive is the file
// current_user.reg and the machine hive is local_machine.reg.
constexpr int32_t kUserHive = 2;
constexpr int32_t kMachineHive = 3;
// Key() and the expected error text both build on this root, so it must stay equal to the one the
// component reads below.
constexpr const char16_t* kRoot = u"Software\\VizodaZaza\\Quarlo\\1.0";
// Dotted path of the option most tests use: the last part is the option, the parts before it the
// nested sets. Its value is 1 when nothing is stored or loaded.
constexpr const char* kThickness = "interface.measure.line_thickness";

// Widens each char by itself without decoding UTF-8, so it is right for ASCII only. The temporary
// directory's path goes through it too.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Keeps the low byte of each unit, so it also suits ASCII only. A null pointer gives an empty
// string.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += char(*s);
    return out;
}

// Full key path without the hive: "Location" gives Software\VizodaZaza\Quarlo\1.0\Location. The
// result is a temporary, so its c_str() may be used only within the same call expression.
std::u16string Key(const char16_t* key) {
    return std::u16string(kRoot) + u"\\" + key;
}

// Counts the option names the data reporter receives.
class OptionRecorder : public KxTestIgnoringDataReporter {
public:
    // Kept in order of arrival with repeats, so that comparing its size with that of a set built
    // from it reveals an option reported twice.
    std::vector<std::string> names;

    // The reporter gets many kinds of strings; the value is kept only when the field name is
    // exactly the option-name field.
    void AddString(const char16_t* name, const char16_t* value) override {
        if (Narrow(name) == "VUVAZOVUDI.OPTION.NAME") names.push_back(Narrow(value));
    }
};

// The registry component over the option groups' fixture: a registry folder in a temporary
// directory, with the application's root "Software\VizodaZaza\Quarlo\1.0" in both hives.
class KxOpRegistryTest : public global_props_testing::GlobalPropsTest {
protected:
    void SetUp() override {
        GlobalPropsTest::SetUp();
        // Cleared after the base set-up, so that its messages cannot satisfy or spoil a test that
        // searches the log.
        KxUSysError::ClearLog();
    }
    // Loops because a test may have called Initialise more than once, or left early through a
    // failed ASSERT before its own Terminate. The component goes down before the base fixture it
    // stands on.
    void TearDown() override {
        while (KxOpRegistry::IsInitialised()) KxOpRegistry::Terminate();
        GlobalPropsTest::TearDown();
    }

    // The hive files lie directly in this directory as well, which is why
    // ReadFile("current_user.reg") shows what was written to the user hive.
    std::string File(const std::string& name) const { return m_dir.Path() + "/" + name; }
    // Replaces an existing file. The stream is a temporary and closes at the end of the statement,
    // so the file is complete for the next line. The parent folder must exist, as a failed open is
    // not reported here.
    void WriteFile(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    // Creates one level only, so parents must be made before children. A failed ASSERT leaves just
    // this helper; the calling test goes on and is marked as failed.
    void MakeFolder(const std::string& name) const { ASSERT_EQ(mkdir(File(name).c_str(), 0700), 0) << name; }
    // A missing file gives an empty string, the same as an empty file.
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // An "exchange" file holding the measure group with one line thickness.
    void WriteThicknessFile(const std::string& name, int32_t thickness) const {
        // The unnamed outer set stands for the root of the tree, and the nested names spell out
        // interface.measure.line_thickness.
        WriteFile(name,
                  "<exchange><optionset>"
                  "<optionset name=\"interface\"><optionset name=\"measure\">"
                  "<option name=\"line_thickness\"><data type=\"int32\">" +
                      std::to_string(thickness) +
                      "</data></option>"
                      "</optionset></optionset></optionset></exchange>");
    }
    // Tag bits of the option at a dotted path. An option that does not resolve gives 0xFFFFFFFF,
    // so a check that some bit is clear fails for it.
    static uint32_t TagOf(const char* path) {
        // Held until the return, because the set pointer belongs to the shared tree and is still
        // used for GetOptionTag.
        KxUOptionGlobalLock lock;
        int32_t index = -1;
        KxUOptionSet* set = KxUOptionSet::ResolveGlobal(path, &index);
        return set && index >= 0 ? set->GetOptionTag(index) : 0xFFFFFFFFu;
    }
    // Takes a dotted option path, not a registry key. The text is copied out before the local
    // KxUString ends, and null data becomes an empty string.
    static std::u16string Location(const char* key) {
        KxUString text;
        KxUOptionSet::GetGlobalWString(key, &text);
        return text.GetData() ? text.GetData() : u"";
    }
};

// Covers precedence between the hives, the tag that goes with it, the hive that writes go to, and
// the sets published at start-up.
TEST_F(KxOpRegistryTest, SetUpReadsTheFoldersAndPublishesTheSets) {
    // Written before Initialise, because the install and project directories are handed to
    // KxUResource during that call.
    ASSERT_TRUE(KxUSysRegistry::WriteString(kMachineHive, Key(u"Location").c_str(), u"Path", u"/opt/quarlo"));
    ASSERT_TRUE(KxUSysRegistry::WriteString(kMachineHive, Key(u"Location").c_str(), u"Project Path",
                                            u"/machine/project"));
    // A competing user value: the machine's /machine/project must still win while both exist.
    ASSERT_TRUE(
        KxUSysRegistry::WriteString(kUserHive, Key(u"Location").c_str(), u"Project Path", u"/my/project"));
    KxOpRegistry::Initialise();
    EXPECT_EQ(KxOpRegistry::IsInitialised(), 1);
    EXPECT_EQ(std::u16string(KxUResource::GetInstallDirectory()), u"/opt/quarlo");
    EXPECT_EQ(std::u16string(KxUResource::GetProjectDirectory()), u"/machine/project");
    EXPECT_EQ(Location("general.locations.project_directory"), u"/machine/project");
    EXPECT_EQ(TagOf("general.locations.project_directory") & 0x10u, 0x10u);

    // With the machine value gone, the option gives the user's folder at once, without another
    // Initialise, so the set follows the registry rather than a copy from start-up.
    ASSERT_TRUE(KxUSysRegistry::DeleteValue(kMachineHive, Key(u"Location").c_str(), u"Project Path"));
    EXPECT_EQ(Location("general.locations.project_directory"), u"/my/project");
    EXPECT_EQ(TagOf("general.locations.project_directory") & 0x10u, 0u);

    EXPECT_TRUE(KxUOptionSet::SetGlobalWString("general.locations.site_directory", u"/my/site"));
    // Looks into the file itself to prove that the write reached the user hive and was on disk
    // when the setter returned.
    EXPECT_NE(ReadFile("current_user.reg").find("\"Site Path\"=\"/my/site\""), std::string::npos);
    EXPECT_EQ(Location("general.locations.site_directory"), u"/my/site");

    // Held to the end of the test, since the set pointers fetched below are used until then.
    KxUOptionGlobalLock lock;
    KxUOptionSet* readers = KxUOptionSet::FindGlobalSubSet("file_readers");
    ASSERT_NE(readers, nullptr);
    // Both bits of 0x41, that is 0x40 and 1, must be set; other flags may be present.
    EXPECT_EQ(readers->GetFlags() & 0x41u, 0x41u);
    KxUOptionSet* locations = KxUOptionSet::FindGlobalSubSet("general.locations");
    ASSERT_NE(locations, nullptr);
    EXPECT_EQ(locations->GetFlags(), 9u);
    EXPECT_STREQ(locations->GetText(), "option_GENERAL_LOCATIONS");
    EXPECT_STREQ(locations->GetOptionClass(1), "dirname");
    // The set has two options, 0 and 1, so index 2 is the first one past the end and must give
    // null.
    EXPECT_EQ(locations->GetOptionName(2), nullptr);
    // The cast gives null both for a set that is absent and for one of another type, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<KxURegistryOptionSet*>(KxUOptionSet::FindGlobalSubSet("registry.current_user")),
              nullptr);
    EXPECT_NE(dynamic_cast<KxURegistryOptionSet*>(KxUOptionSet::FindGlobalSubSet("registry.local_machine")),
              nullptr);
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("general.logging.error_report_hotkey3"));
    EXPECT_EQ(KxOpReadEnum("general.trace.control.trace_level"), 3);
    EXPECT_NE(KxUResource::HasText("major_version"), false);
}

// A first start on an account that no installer set up writes the install folder's default, so that
// neither it nor a later start reports the value missing; a machine hive whose file cannot be read
// still reports it, and keeps its file.
TEST_F(KxOpRegistryTest, AFirstStartWritesTheMissingInstallFolderAndStaysQuiet) {
    // Stops at the "--" because the reason that follows is not part of the check.
    const std::string report =
        "Error reading from registry entry: HKEY_LOCAL_MACHINE\\" + Narrow(kRoot) + "\\Location\\Path -- ";
    // The first round starts without the value, the second finds what the first wrote. The log is
    // cleared in each, so that a message counts for its own round only.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        KxUSysError::ClearLog();
        KxOpRegistry::Initialise();
        EXPECT_EQ(KxTestLogText().find("Error "), std::string::npos) << KxTestLogText();
        KxUString path;
        // A true result with length 0 means that the value exists and is empty, which differs from
        // a missing value.
        EXPECT_TRUE(KxUSysRegistry::ReadString(kMachineHive, Key(u"Location").c_str(), u"Path", &path, 0));
        EXPECT_EQ(path.GetLength(), 0);
        // Brings the count back to 0; otherwise the second round would only raise the count
        // instead of starting afresh.
        KxOpRegistry::Terminate();
    }

    const std::string held = ReadFile("local_machine.reg");
    WriteFile("held.reg", held);
    // The hive file gives way to a symbolic link to an identical copy. The content is still valid,
    // so the error expected below comes from the link alone.
    ASSERT_EQ(unlink(File("local_machine.reg").c_str()), 0);
    ASSERT_EQ(symlink(File("held.reg").c_str(), File("local_machine.reg").c_str()), 0);
    KxUSysError::ClearLog();
    KxOpRegistry::Initialise();
    EXPECT_NE(KxTestLogText().find(report), std::string::npos) << KxTestLogText();
    // lstat describes the link itself where stat would follow it. A hive replaced by a new file
    // would fail the link check, and one written through the link would change held.reg.
    struct stat link {};
    ASSERT_EQ(lstat(File("local_machine.reg").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(ReadFile("held.reg"), held);
}

TEST_F(KxOpRegistryTest, TerminateRemovesItsGroupsOnlyAtTheLastCall) {
    KxOpRegistry::Initialise();
    KxOpRegistry::Initialise();
    // Two Initialise calls and one Terminate leave a count of 1, so the groups must still be
    // there.
    KxOpRegistry::Terminate();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("general.logging.log_dir"));
    KxUOption::Init();  // keeps the trees alive to look at them after the last Terminate
    KxOpRegistry::Terminate();
    EXPECT_EQ(KxOpRegistry::IsInitialised(), 0);
    for (const char* path : {"general.logging.log_dir", "general.trace.output.level", "general.locations",
                             "registry.current_user", "registry.local_machine"})
        EXPECT_FALSE(KxUOptionSet::IsGlobalDefined(path)) << path;
    // Gives back the extra Init above.
    KxUOption::Term();
}

TEST_F(KxOpRegistryTest, ApplyHandsTheSettingsToTheRuntime) {
    KxOpRegistry::Initialise();
    // The expected flags add up from level 1, function name 2, thread id 4 and time stamp 8: level
    // with time stamp gives 1 + 8 = 9. The last row shows that flags set by earlier rows are
    // cleared again.
    struct Case {
        bool level, functionName, threadId, timeStamp;
        int32_t flags;
    } cases[] = {{false, true, true, false, 6},
                 {true, true, false, false, 3},
                 {true, false, false, true, 9},
                 {false, false, false, false, 0}};
    for (const Case& c : cases) {
        KxOpSetBool("general.trace.output", "level", c.level);
        KxOpSetBool("general.trace.output", "function_name", c.functionName);
        KxOpSetBool("general.trace.output", "thread_id", c.threadId);
        KxOpSetBool("general.trace.output", "time_stamp", c.timeStamp);
        KxOpRegistry::ApplyGlobalOptions();
        EXPECT_EQ(KxUSysError::GetLogFlags(), c.flags);
    }

    EXPECT_TRUE(KxOaWriteEnum("general.trace.control.trace_level", "TraceLevel", 4));
    KxOpSetBool("general.trace.control", "enable_trace", true);
    const std::string logDir = File("logs");
    // The folder must exist before Apply switches the log file on.
    MakeFolder("logs");
    EXPECT_TRUE(KxUOptionSet::SetGlobalWString("general.logging.log_dir", Wide(logDir).c_str()));
    KxOpSetBool("general.logging", "enable_file", true);
    // The automatic limit is turned off so that the fixed limit of 512 megabytes counts.
    EXPECT_TRUE(KxUOptionSet::SetGlobalBool("model.performance.memory.auto_limit", false));
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("model.performance.memory.mem_limit_in_megabytes", 512));
    // A negative offset, which must come out as the runtime's default, compared further down.
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("model.performance.memory.zone_offset", -5));
    EXPECT_TRUE(KxUOptionSet::SetGlobalInt32("model.performance.memory.alloc_target_offset", 4096));
    ASSERT_TRUE(KxUSysRegistry::WriteString(kUserHive, Key(u"Lang").c_str(), u"Value", u"zh-CN"));
    // Setting 0 selects the default offset, which is then read back, so the test need not know its
    // value.
    KxUPageOut::SetZoneOffset(0);
    const uint64_t defaultZoneOffset = KxUPageOut::GetZoneOffset();

    KxOpRegistry::ApplyGlobalOptions();
    // The option value 4 lets level 5 through and stops level 6, so the runtime's highest level is
    // the option's value plus one.
    EXPECT_TRUE(KxUSysError::IsLogLevelEnabled(5));
    EXPECT_FALSE(KxUSysError::IsLogLevelEnabled(6));
    // 512 megabytes in bytes: 512 * 1024 * 1024 = 536870912.
    EXPECT_EQ(KxUPageOut::GetHardLimitOverride(), 536870912u);
    EXPECT_EQ(KxUPageOut::GetZoneOffset(), defaultZoneOffset);
    EXPECT_EQ(KxUPageOut::GetAllocTargetOffset(), 4096u);
    EXPECT_EQ(std::u16string(KxUSysLocale::GetLanguage(0)), u"zh-CN");
    KxUSysError::Log("into the folder\n");
    DIR* dir = opendir(logDir.c_str());
    ASSERT_NE(dir, nullptr);
    // Counts entries whose names do not begin with a dot, which leaves out "." and "..".
    int32_t files = 0;
    while (dirent* entry = readdir(dir)) files += entry->d_name[0] != '.';
    closedir(dir);
    EXPECT_GE(files, 1);

    // These settings belong to the process and would carry over into later tests, with a log file
    // in a folder that is only temporary.
    KxUSysError::EnableLogFile(0);
    KxUSysError::EnableTrace(0);
    KxUSysLocale::SetLanguage(nullptr);
    KxUPageOut::SetHardLimit(0);
    KxUPageOut::SetAllocTargetOffset(0);

    // With the language value deleted, Apply must write it back as an empty one, as Initialise
    // does for the install folder.
    ASSERT_TRUE(KxUSysRegistry::DeleteValue(kUserHive, Key(u"Lang").c_str(), u"Value"));
    KxOpRegistry::ApplyGlobalOptions();
    KxUString language;
    EXPECT_TRUE(KxUSysRegistry::ReadString(kUserHive, Key(u"Lang").c_str(), u"Value", &language, 0));
    EXPECT_EQ(language.GetLength(), 0);
    // The enable_file option is still true, so the second Apply may have opened the log file
    // again.
    KxUSysError::EnableLogFile(0);
}

TEST_F(KxOpRegistryTest, GlobalOptionsSurviveSaveAndRestart) {
    KxOpRegistry::Initialise();
    EXPECT_TRUE(KxOpGlobalProps::SetMeasureLineThickness(5));
    KxOpRegistry::SaveGlobalOptions();
    // The restart drops the tree in memory. The value 1 checked next shows that Initialise alone
    // does not load the stored options; the 5 returns only with LoadGlobalOptions.
    KxOpRegistry::Terminate();
    KxOpRegistry::Initialise();
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 1);
    KxOpRegistry::LoadGlobalOptions(nullptr);
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 5);

    // Sets become nested keys below GlobalOptions and the option becomes a value name in the
    // innermost key.
    const std::u16string measure = Key(u"GlobalOptions\\interface\\measure");
    KxUString stored;
    ASSERT_TRUE(KxUSysRegistry::ReadString(kUserHive, measure.c_str(), u"line_thickness", &stored, 0));
    EXPECT_EQ(Narrow(stored.GetData()), "2 5");  // kind int32, value
    // Untouched options are kept as markers, so that a later default takes effect.
    ASSERT_TRUE(
        KxUSysRegistry::ReadString(kUserHive, measure.c_str(), u"show_measures_in_scene", &stored, 0));
    EXPECT_EQ(Narrow(stored.GetData()), "0");  // kind none
    // Saving again after a load must keep the marker; writing the current value instead would
    // freeze today's default.
    KxOpRegistry::SaveGlobalOptions();
    ASSERT_TRUE(
        KxUSysRegistry::ReadString(kUserHive, measure.c_str(), u"show_measures_in_scene", &stored, 0));
    EXPECT_EQ(Narrow(stored.GetData()), "0");
}

TEST_F(KxOpRegistryTest, FoldersGiveDefaultsAndExtraFilesOverrideThem) {
    KxOpRegistry::Initialise();
    for (const char* folder : {"first", "first/global_options", "second", "second/global_options"})
        MakeFolder(folder);
    // Both folders set the same option, 3 in the first and 4 in the second. The expected 3 shows
    // that search location 4 goes before 5.
    WriteThicknessFile("first/global_options/a.xml", 3);
    WriteThicknessFile("second/global_options/a.xml", 4);
    // Neither a file cut off inside a tag nor one that is not XML may keep the good files beside
    // it from loading.
    WriteFile("first/global_options/broken.xml", "<exchange><optionset><option name=");
    WriteFile("second/global_options/b.xml", "not xml at all");
    WriteThicknessFile("extra.xml", 6);
    KxUResource::SetSearchLocation(4, Wide(File("first")).c_str());
    KxUResource::SetSearchLocation(5, Wide(File("second")).c_str());

    KxOpRegistry::LoadGlobalOptions(nullptr);
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 3);
    // A value taken from a folder's file carries the tag bit 0x20, and the separate tree of
    // defaults holds the same 3.
    EXPECT_EQ(TagOf(kThickness) & 0x20u, 0x20u);
    {
        // The inner scope releases the lock before the next load.
        KxUOptionGlobalLock lock;
        int32_t index = -1;
        KxUOptionSet* defaults = KxUOptionSet::ResolveGlobalDefault(kThickness, &index);
        ASSERT_NE(defaults, nullptr);
        KxUData value;
        defaults->GetValue(index, &value);
        EXPECT_EQ(value.GetInt32(), 3);
    }

    const std::u16string extra = Wide(File("extra.xml"));
    // The path that does not exist comes after the good file, to show that a failed read leaves
    // the earlier 6 in place. The null ends the list.
    const char16_t* extras[] = {extra.c_str(), u"/no/such/file.xml", nullptr};
    KxOpRegistry::LoadGlobalOptions(extras);
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 6);

    // The snapshot holds the tree of the first load, before the extra files; each option once.
    OptionRecorder recorder;
    // The reporter is a local object, so it must be unset before the test returns.
    KxUCIP::SetDataReporter(&recorder);
    KxOpRegistry::ReportGlobalOptionsSnapshot();
    const std::set<std::string> unique(recorder.names.begin(), recorder.names.end());
    EXPECT_EQ(unique.size(), recorder.names.size());
    EXPECT_EQ(unique.count(kThickness), 1u);
    // The count must stay the same after the second report, because the first one used up the
    // snapshot.
    const size_t reported = recorder.names.size();
    KxOpRegistry::ReportGlobalOptionsSnapshot();
    EXPECT_EQ(recorder.names.size(), reported);
    KxUCIP::SetDataReporter(nullptr);
}

TEST_F(KxOpRegistryTest, BadOptionFilesReadAsNothing) {
    KxOpRegistry::Initialise();
    // In order: no markup, a file cut off inside a closing tag, a wrong root element, a right root
    // without a set, and an empty file. Each must read as null.
    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"plain.xml", "this is not XML"},
        {"cut.xml", "<exchange><optionset><option name=\"a\"><data type=\"int32\">1</da"},
        {"other_root.xml", "<options><optionset><option name=\"a\"/></optionset></options>"},
        {"empty.xml", "<exchange></exchange>"},
        {"nothing.xml", ""},
    };
    for (const auto& file : files) {
        WriteFile(file.name, file.text);
        EXPECT_EQ(KxOpRegistry::ReadOptionsXml(Wide(File(file.name)).c_str()), nullptr) << file.name;
    }
    EXPECT_EQ(KxOpRegistry::ReadOptionsXml(u"/no/such/folder/file.xml"), nullptr);

    // A value of another kind than its option's is left out.
    WriteFile("kinds.xml",
              "<exchange><optionset><optionset name=\"interface\"><optionset name=\"measure\">"
              "<option name=\"line_thickness\"><data type=\"wstring\">thick</data></option>"
              "<option name=\"show_measures_in_scene\"><data type=\"bool\">0</data></option>"
              "</optionset></optionset></optionset></exchange>");
    // Kept in a named string because extras holds only a pointer to its characters.
    const std::u16string kinds = Wide(File("kinds.xml"));
    const char16_t* extras[] = {kinds.c_str(), nullptr};
    KxOpRegistry::LoadGlobalOptions(extras);
    // The text "thick" does not fit an int32 option, so the default 1 stays, while the bool in the
    // same file still takes effect: one unfit value does not discard the file.
    EXPECT_EQ(KxOpGlobalProps::GetMeasureLineThickness(), 1);
    EXPECT_FALSE(KxOpGlobalProps::GetShowMeasuresInScene());
}

TEST_F(KxOpRegistryTest, OptionXmlRoundTripsAndReportsAFailedWrite) {
    KxOpRegistry::Initialise();
    EXPECT_TRUE(KxOpGlobalProps::SetMeasureLineThickness(7));
    const std::u16string path = Wide(File("measure.xml"));
    {
        // The live set is passed by pointer and read during the write, so the lock covers both the
        // lookup and the call.
        KxUOptionGlobalLock lock;
        ASSERT_TRUE(
            KxOpRegistry::WriteOptionsXml(KxUOptionSet::FindGlobalSubSet("interface.measure"), path.c_str()));
    }
    EXPECT_NE(ReadFile("measure.xml").find("<exchange"), std::string::npos);
    KxUExOptionSet* read = KxOpRegistry::ReadOptionsXml(path.c_str());
    ASSERT_NE(read, nullptr);
    // The set arrives with count 0, so this reference makes the test its owner and the Release
    // below gives it up.
    read->AddRef();
    int32_t thickness = 0;
    // Only the measure set was written, so the option is found by its bare name without the
    // interface.measure path.
    EXPECT_TRUE(read->TryGetInt32("line_thickness", &thickness));
    EXPECT_EQ(thickness, 7);
    read->Release();

    KxUSysError::ClearLog();
    {
        KxUOptionGlobalLock lock;
        // The parent folder does not exist, so the stream cannot be created: the call must return
        // false and leave the warning in the log.
        EXPECT_FALSE(KxOpRegistry::WriteOptionsXml(KxUOptionSet::GetGlobalSet(),
                                                   Wide(File("missing/folder/options.xml")).c_str()));
    }
    EXPECT_NE(KxTestLogText().find("Failed to create an XML write stream."), std::string::npos);
}

TEST_F(KxOpRegistryTest, DisabledGlobalOptionsLeaveRegistryAndTreeAlone) {
    KxOpRegistry::Initialise();
    EXPECT_TRUE(KxOpGlobalProps::SetMeasureLineThickness(4));
    KxOpRegistry::SaveGlobalOptions();
    // The hive file as it stands with 4 saved, compared byte for byte after the child has ended.
    const std::string before = ReadFile("current_user.reg");
    WriteThicknessFile("extra.xml", 8);
    const std::u16string extra = Wide(File("extra.xml"));
    // The switch is never cleared, so it is thrown in a child process.
    const KxTestChildResult child = KxTestRunInChild([&] {
        KxOpRegistry::DisableGlobalOptions();
        EXPECT_TRUE(KxOpGlobalProps::SetMeasureLineThickness(2));
        const char16_t* extras[] = {extra.c_str(), nullptr};
        KxOpRegistry::LoadGlobalOptions(extras);
        KxOpRegistry::SaveGlobalOptions();
        // Three values tell the sources apart: 2 was set in the child, 4 is in the registry and 8
        // in the extra file. Only 2 means that nothing was loaded.
        const bool same =
            KxOpGlobalProps::GetMeasureLineThickness() == 2 && KxUOptionSet::GetGlobalLoaded() == nullptr;
        // _Exit skips destructors and exit handlers, so the child does not run the fixture's
        // clean-up on the parent's directory. Failed expectations in the child do not count in the
        // parent, so the result travels as the exit code.
        std::_Exit(same ? 0 : 3);
    });
    ASSERT_TRUE(child.exited) << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(ReadFile("current_user.reg"), before);
}

TEST_F(KxOpRegistryTest, BrandingTextsAndTheirOverrides) {
    // LC_ALL and LANGUAGE take precedence over LANG, so both are cleared to let LANG choose en-US,
    // the folder name used below. A language set explicitly is dropped as well.
    KxTestScopedEnv all("LC_ALL", nullptr);
    KxTestScopedEnv language("LANGUAGE", nullptr);
    KxTestScopedEnv lang("LANG", "en_US.UTF-8");
    KxUSysLocale::SetLanguage(nullptr);
    KxOpRegistry::Initialise();
    for (const char* folder : {"early", "early/en-US", "texts", "texts/en-US"}) MakeFolder(folder);
    WriteFile("early/en-US/brand.name",
              "branding_replace_product=Quarlo Site\nbranding_replace_datafile=Other\n");
    WriteFile("texts/en-US/main.name", "KxOaDataBooleanTrue=Oui\ngreeting=${product} ${majorversion}\n");
    // Loaded before InitialiseTexts, so that the replacement texts are already there when the
    // branding texts are registered.
    ASSERT_TRUE(KxUResource::LoadNameTables(Wide(File("early")).c_str(), nullptr));

    KxOpRegistry::InitialiseTexts(Wide(File("texts")).c_str());
    KxUString major;
    major.Assign8(KxUSession::GetMajorVersion());
    const std::u16string expected = u"Quarlo Site " + std::u16string(major.GetData() ? major.GetData() : u"");
    // Both placeholders are filled in, and ${product} gives the replaced name "Quarlo Site". The
    // replacement for datafile has no effect, so that text stays "Quarlo".
    EXPECT_EQ(std::u16string(KxUResource::LookUp("greeting", u"")), expected);
    EXPECT_EQ(std::u16string(KxUResource::LookUp("datafile", u"")), u"Quarlo");
    EXPECT_NE(std::u16string(KxUResource::LookUp("copyright", u"")).find(KxUSession::GetCompany()),
              std::u16string::npos);
    EXPECT_TRUE(KxUResource::HasText("bondfull"));
    KxUData value;
    // The table made "Oui" the true text, and "oui" matches it in spite of its case. "Yes" still
    // parses but now gives 0.
    EXPECT_TRUE(value.ParsePrefix(u"oui", KxUData::eBool, true, nullptr));
    EXPECT_EQ(value.GetInt32(), 1);
    EXPECT_TRUE(value.ParsePrefix(u"Yes", KxUData::eBool, true, nullptr));
    EXPECT_EQ(value.GetInt32(), 0);
    // The true text is shared by the whole process, so it is put back for later tests.
    KxUData::SetYesText(u"Yes");
}

TEST_F(KxOpRegistryTest, OptionsKeyPathsAndProperties) {
    KxOpRegistry::Initialise();
    KxUString path;
    KxOpRegistry::GetOptionsKeyPath(&path, u"Viewer");
    // The wide and the 8-bit call must give this same path.
    const std::u16string expected = std::u16string(KxUSession::GetOptionsKey()) + u"\\Viewer";
    EXPECT_EQ(std::u16string(path.GetData()), expected);
    KxUString8 path8;
    KxOpRegistry::GetOptionsKeyPath8(&path8, "Viewer");
    EXPECT_EQ(Wide(path8.GetData()), expected);

    KxUName* speed = KxUName::Create(u"speed", "speed", nullptr);
    // The test holds its own reference to the name until the Release at the end, after its last
    // use in both vectors.
    speed->AddRef();
    KxOaPropertyVector saved;
    saved.AddInt32(speed, 42);
    KxOpRegistry::SavePropertiesToRegistry("Viewer", saved, 1);
    KxOaPropertyVector loaded;
    // The vector to be filled already holds the property, with 0, so the 42 found afterwards can
    // only come from the registry. Saving and loading use the same subkey and scope.
    loaded.AddInt32(speed, 0);
    KxOpRegistry::LoadPropertiesFromRegistry("Viewer", &loaded, 1);
    EXPECT_EQ(loaded.GetInt32(0), 42);
    KxUName::Release(speed);
}

}  // namespace

}  // namespace registry_test
