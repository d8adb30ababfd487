/*
 * Drives the usage-event facade through a recorder that stands in for both reporters and writes
 * each call it receives as one line of text. Because one object plays both roles, a single list
 * shows the order in which the two are called. The fixture starts the facade before a test and
 * detaches the reporters before ending it. Tests call the facade's static methods, then compare
 * the lines that Take hands over, which also empties the list for the next step.
 */
#include "runtime/cip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/data.h"
#include "runtime/name.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace cip_test {

namespace {

// Turns each UTF-16 unit of 0x80 or above into one '?', so expected lines stay plain ASCII. A null
// pointer gives the same empty text as an empty string, so the recorded lines cannot tell the two
// apart.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
    return out;
}

// Widens byte by byte without decoding UTF-8, so it is right for ASCII text only; the file names
// and temporary paths passed here have to be ASCII.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Both reporters, writing every call as one line.
class Recorder : public KxUCIPEventReporter, public KxUCIPDataReporter {
public:
    bool Query(const char16_t* name, int32_t value) override {
        Add("Query " + Narrow(name) + " " + std::to_string(value));
        return answer;
    }
    void Post(const char16_t* text) override { Add("Post " + Narrow(text)); }
    void BeginRecord(const char16_t* name) override { Add("BeginRecord " + Narrow(name)); }
    void BeginGroup(const char16_t* name) override { Add("BeginGroup " + Narrow(name)); }
    void AddDouble(const char16_t* name, double value) override {
        Add("AddDouble " + Narrow(name) + " " + std::to_string(value));
    }
    void AddBool(const char16_t* name, bool value) override {
        Add("AddBool " + Narrow(name) + (value ? " true" : " false"));
    }
    void AddInt64(const char16_t* name, int64_t value) override {
        Add("AddInt64 " + Narrow(name) + " " + std::to_string(value));
    }
    void AddInt32(const char16_t* name, int32_t value) override {
        Add("AddInt32 " + Narrow(name) + " " + std::to_string(value));
    }
    void AddString(const char16_t* name, const char16_t* value) override {
        Add("AddString " + Narrow(name) + " " + Narrow(value));
    }
    void EndGroup() override { Add("EndGroup"); }
    void EndRecord() override { Add("EndRecord"); }
    void BeginEvent(const char16_t* text, int32_t value) override {
        Add("BeginEvent " + Narrow(text) + " " + std::to_string(value));
    }
    void EndEvent(const char16_t* text) override { Add("EndEvent " + Narrow(text)); }
    int32_t FileOpened(const char16_t* extension, int64_t size, uint8_t flag,
                       const int32_t* values) override {
        // Of the eleven values only the fifth, index 4, is written out: it is the one the short
        // RecordFileOpened overloads let a caller choose, and the tests expect -1 when it is not
        // given.
        Add("FileOpened " + Narrow(extension) + " " + std::to_string(size) + " " + std::to_string(flag) +
            " " + std::to_string(values[4]));
        // Ids count up from 1 and share one counter with FileSavedAs, so the number in a later
        // FileClosed line tells which report the facade took the id from.
        return ++nextId;
    }
    int32_t FileSavedAs(const char16_t* extension, int64_t size, int32_t zero) override {
        Add("FileSavedAs " + Narrow(extension) + " " + std::to_string(size) + " " + std::to_string(zero));
        return ++nextId;
    }
    void FileClosed(int32_t id) override { Add("FileClosed " + std::to_string(id)); }
    void PostValue(const char16_t* extension, const char16_t* text) override {
        Add("PostValue " + Narrow(extension) + " " + Narrow(text));
    }
    void SetProductInfo(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d, int32_t e,
                        int32_t f, int32_t g) override {
        Add("SetProductInfo " + Narrow(a) + " " + Narrow(b) + " " + Narrow(c) + " " + Narrow(d) + " " +
            std::to_string(e) + " " + std::to_string(f) + " " + std::to_string(g));
    }
    void Notify(const char16_t* name) override { Add("Notify " + Narrow(name)); }

    // Moving the vector into the result leaves calls empty, so each Take returns just the lines
    // since the previous one.
    std::vector<std::string> Take() { return std::move(calls); }

    bool answer = true;
    int32_t nextId = 0;
    std::vector<std::string> calls;

private:
    void Add(const std::string& call) { calls.push_back(call); }
};

class CIP : public ::testing::Test {
protected:
    void SetUp() override { KxUCIP::Init(); }
    // The facade does not own its reporters, and m_recorder is destroyed with the fixture, so both
    // pointers are withdrawn here before they could dangle into the next test.
    void TearDown() override {
        KxUCIP::SetEventReporter(nullptr);
        KxUCIP::SetDataReporter(nullptr);
        KxUCIP::Term();
    }
    void Install() {
        KxUCIP::SetEventReporter(&m_recorder);
        KxUCIP::SetDataReporter(&m_recorder);
    }
    std::string MakeFile(const std::string& name, size_t size) {
        const std::string path = m_dir.File(name);
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    // Declared first and therefore destroyed last, so the runtime outlives the temporary directory
    // and the recorder.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
    Recorder m_recorder;
};

using Calls = std::vector<std::string>;

// Runs the calls with no reporter set; each must return normally and leave nothing behind.
TEST_F(CIP, EverythingIsSilentWithoutReporters) {
    const std::u16string path = Wide(MakeFile("a.zor", 3));
    KxUCIP::PostAEvent("open", 1);
    KxUCIP::EndAEvent("open");
    EXPECT_FALSE(KxUCIP::QueryDEvent("ask", 1));
    KxUData value;
    value.SetInt32(3);
    KxUCIP::PostOptionChange(u"general.x", value);
    KxUCIP::RecordFileOpened(path.c_str());
    KxUCIP::RecordFileRenamed(path.c_str(), u"/b.vav");
    KxUCIP::RecordFileClosed(path.c_str());
    KxUCIP::PostKeyValue(path.c_str(), "k");
    KxUCIP::BeginRecord(u"r");
    KxUCIP::Notify(u"n");
    { KxUCIPScopedAEvent scoped("s", 1); }
    EXPECT_FALSE(KxUCIP::HasEventReporter());
    EXPECT_FALSE(KxUCIP::HasDataReporter());
    // The reporters go in only after the calls, so an empty list proves that nothing was queued
    // for later delivery. Product info, which is kept, is left out of this test for that reason.
    Install();
    EXPECT_EQ(m_recorder.Take(), Calls());
}

TEST_F(CIP, EventsReachBothReporters) {
    Install();
    KxUCIP::PostAEvent("\xE6\x89\x93\xE5\xBC\x80", 2);  // a UTF-8 name arrives as wide text
    KxUCIP::PostCEvent("cut", 3);
    KxUCIP::EndCEvent("cut");
    // Allocated with new so that the test can choose when the event ends: the delete below comes
    // after the scoped P event has finished.
    auto* holder = new KxUCIPScopedAEvent;
    KxUCIP::PostAEventOnce(holder, "name", 4);
    // The holder already carries a begun event, so this call sends nothing and the expected lines
    // show the value 4 but no 5.
    KxUCIP::PostAEventOnce(holder, "name", 5);
    EXPECT_EQ(m_recorder.Take(), Calls({"Post A.??", "BeginEvent A.?? 2", "Post C.cut", "BeginEvent C.cut 3",
                                        "EndEvent C.cut", "Post A.name", "BeginEvent A.name 4"}));
    {
        KxUCIPScopedPEvent scoped("step", 7);
        // An empty name begins no event, so the holder stays empty and its destructor reports no
        // end either.
        KxUCIPScopedPEvent empty("", 1);
    }
    delete holder;
    EXPECT_EQ(m_recorder.Take(),
              Calls({"Post P.step", "BeginEvent P.step 7", "EndEvent P.step", "EndEvent A.name"}));

    m_recorder.answer = false;
    EXPECT_FALSE(KxUCIP::QueryDEvent("ask", 9));
    // The query is bracketed by a D event. The data reporter sees the prefixed name with value 0,
    // while the event reporter gets the bare name and the caller's 9.
    EXPECT_EQ(m_recorder.Take(), Calls({"BeginEvent D.ask 0", "Query ask 9", "EndEvent D.ask"}));
}

TEST_F(CIP, FilesAreReportedOnceUntilClosed) {
    Install();
    const std::u16string a = Wide(MakeFile("a.zor", 12));
    KxUCIP::RecordFileOpened(a.c_str());
    // The path is still open, so this is dropped; had it been reported, a second line ending in 5
    // would appear.
    KxUCIP::RecordFileOpened(a.c_str(), 5);
    EXPECT_EQ(m_recorder.Take(), Calls({"FileOpened zor 12 0 -1"}));
    KxUCIP::RecordFileClosed(a.c_str());
    // The first close forgot the path, so the second finds no id to close and stays silent.
    KxUCIP::RecordFileClosed(a.c_str());
    // Closing makes the path reportable again. The given size 40 is passed on as it is, although
    // the file on disk has 12 bytes; only -1 asks the file system.
    KxUCIP::RecordFileOpened(a.c_str(), int64_t(40), 5);
    EXPECT_EQ(m_recorder.Take(), Calls({"FileClosed 1", "FileOpened zor 40 0 5"}));

    // Renamed to the same extension (without case) the id moves; to another one a new id.
    const std::u16string b = Wide(MakeFile("b.ZOR", 1));
    const std::u16string c = Wide(MakeFile("c.vav", 77));
    // zor and ZOR count as the same extension, so the rename reports nothing and id 2 moves to b;
    // closing b then gives FileClosed 2.
    KxUCIP::RecordFileRenamed(a.c_str(), b.c_str());
    KxUCIP::RecordFileClosed(b.c_str());
    KxUCIP::RecordFileOpened(b.c_str());
    // Here b holds id 3 and the extension changes from ZOR to vav, so 3 is closed and FileSavedAs
    // reports the new file with its 77 bytes. The id it returns, 4, is what closing c reports.
    KxUCIP::RecordFileRenamed(b.c_str(), c.c_str());
    KxUCIP::RecordFileClosed(c.c_str());
    // Needs no open file: c is closed by now, yet its extension is still sent with the text.
    KxUCIP::PostKeyValue(c.c_str(), "key=1");
    EXPECT_EQ(m_recorder.Take(), Calls({"FileClosed 2", "FileOpened ZOR 1 0 -1", "FileClosed 3",
                                        "FileSavedAs vav 77 0", "FileClosed 4", "PostValue vav key=1"}));
}

// The kind stored in the data value decides which Add method and which field name are used. Angle
// and area are both set with SetDouble, yet angle arrives as a FLOAT double and area as a bool. A
// name is reported by its internal text intern_x, not by the shown one.
TEST_F(CIP, OptionChangesFollowTheKindTable) {
    Install();
    struct Case {
        const char* name;
        void (*set)(KxUData*);
        // The one line that differs between rows; the record, the group and the option name around
        // it are the same for every kind.
        std::string report;
    };
    const Case cases[] = {
        {"int32", [](KxUData* v) { v->SetInt32(-4); }, "AddInt32 VUVAZOVUDI.DATA.INT32 -4"},
        {"bool", [](KxUData* v) { v->SetBool(true); }, "AddBool VUVAZOVUDI.DATA.BOOL true"},
        {"wide string", [](KxUData* v) { v->SetWString(u"abc"); }, "AddString VUVAZOVUDI.DATA.STRING abc"},
        {"8-bit string", [](KxUData* v) { v->SetString("def"); }, "AddString VUVAZOVUDI.DATA.STRING def"},
        {"name", [](KxUData* v) { v->SetName(new KxUName(u"Shown", "intern_x")); },
         "AddString VUVAZOVUDI.DATA.STRING intern_x"},
        {"no name", [](KxUData* v) { v->SetName(nullptr); }, "AddString VUVAZOVUDI.DATA.STRING "},
        {"angle", [](KxUData* v) { v->SetDouble(1.5, KxUData::eAngle); },
         "AddDouble VUVAZOVUDI.DATA.FLOAT 1.500000"},
        {"area", [](KxUData* v) { v->SetDouble(2.0, KxUData::eArea); },
         "AddBool VUVAZOVUDI.DATA.STRING true"},
        {"point", [](KxUData* v) { v->SetPoint3(1, 2, 3); }, "AddBool VUVAZOVUDI.DATA.STRING true"},
        {"time", [](KxUData* v) { v->SetTime(1700000000); }, "AddString VUVAZOVUDI.DATA.STRING 1700000000"},
        {"none", [](KxUData* v) { v->Clear(); }, "AddString VUVAZOVUDI.DATA.STRING <<none>>"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since all rows fail at the same source line.
        SCOPED_TRACE(c.name);
        KxUData value;
        c.set(&value);
        KxUCIP::PostOptionChange(u"view.opt", value);
        EXPECT_EQ(m_recorder.Take(),
                  Calls({"BeginRecord VUVAZOVUDI.LOAD_OPTION", "BeginGroup VUVAZOVUDI.OPTION",
                         "AddString VUVAZOVUDI.OPTION.NAME view.opt", c.report, "EndGroup", "EndRecord"}));
    }
    KxUCIP::PostUserInfo(u"u7");
    EXPECT_EQ(m_recorder.Take(),
              Calls({"BeginRecord COMMON.DAZEZU_INFO", "BeginGroup COMMON.DAZEZU_INFO_STATE",
                     "AddString COMMON.DAZEZU_USER_ID u7", "EndGroup", "EndRecord"}));
}

// Of two infos set before a reporter exists, the later replaces the earlier, so "old" is never
// delivered.
TEST_F(CIP, ProductInfoSavedBeforeTheReporterReachesItOnce) {
    KxUCIP::SetProductInfo(u"old", u"b", u"c", u"d", 0, 0, 0);
    KxUCIP::SetProductInfo(u"Quarlo", u"2.1", u"zh", u"x64", 1, 2, 3);
    KxUCIP::SetDataReporter(&m_recorder);
    // Setting the reporter again must not repeat the info: handing it over the first time used it
    // up. The call after this one is forwarded at once because a reporter is present.
    KxUCIP::SetDataReporter(&m_recorder);
    KxUCIP::SetProductInfo(u"now", u"b", u"c", u"d", 4, 5, 6);
    EXPECT_EQ(m_recorder.Take(),
              Calls({"SetProductInfo Quarlo 2.1 zh x64 1 2 3", "SetProductInfo now b c d 4 5 6"}));
}

}  // namespace

}  // namespace cip_test
