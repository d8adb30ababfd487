/*
 * Checks the XML form of option sets both ways: sets built in code are written, searched as text
 * and read back, and hand-written documents are read directly. Written and Read open and close the
 * surrounding "exchange" document, since WriteXml and ReadXml work inside one. A set returned by
 * Read already carries one reference, which the test gives back with Release.
 */
#include "runtime/option_xml.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/option_set_testing.h"
#include "runtime/string.h"
#include "storage/xml_stream.h"
#include "testing/runtime_scope.h"

namespace option_xml_test {

namespace {

using option_test::AddInt;
using option_test::AddSubSet;
using option_test::NewSet;

class OptionXml : public ::testing::Test {
protected:
    void SetUp() override {
        // Names, data and the DOM come up in this order and go down in reverse.
        KxUName::Init();
        KxUData::Init();
        KxUXMLStream::InitDOM();
    }
    void TearDown() override {
        KxUXMLStream::TermDOM();
        KxUData::Term();
        KxUName::Term();
    }

    // Gives the whole document as text, taken only after EndDocument. The writer fills the string
    // through the target's pointer, so that string must outlive it.
    static std::string Written(KxUOptionSet* set) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, 441, 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"exchange", 1));
        EXPECT_TRUE(set->WriteXml(w.get()));
        EXPECT_TRUE(w->EndDocument(u"exchange"));
        return text.GetData() ? text.GetData() : "";
    }

    // The set read from the text's "exchange" element, counted up; null when none.
    static KxUExOptionSet* Read(const std::string& text) {
        // Holds just a pointer and a size into the caller's text, which has to stay alive while
        // the reader works. The reader is gone when Read returns.
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        EXPECT_TRUE(r && r->BeginDocument(u"exchange", 1));
        // EXPECT_TRUE lets the function go on after a failure, so a missing reader needs its own
        // way out.
        if (!r) return nullptr;
        KxUExOptionSet* set = KxUExOptionSet::ReadXml(r.get());
        if (set) set->AddRef();
        return set;
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it encloses the
    // components started there.
    KxTestRuntimeScope m_runtime;
};

std::string Url(KxUOptionSet* set, int32_t index) {
    KxUString8 out;
    set->GetOptionUrl(index, &out);
    return out.GetData() ? out.GetData() : "";
}

}  // namespace

TEST_F(OptionXml, WritesAndReadsTheExampleSet) {
    KxUExOptionSet* control = NewSet("control", 0);
    control->AddRef();
    KxUData yes;
    yes.SetBool(true);
    KxUOption* trace = new KxUOption("enable_trace", yes);
    trace->tag = kKxUOptionDefault;
    control->AddOption(trace);
    KxUExOptionSet* levels = NewSet("", kKxUOptionSetArray);
    AddSubSet(control, "levels", levels);
    AddInt(levels, "", 2, 0);
    AddInt(levels, "", 3, 0);
    // Third option, index 2; being transient it must leave no trace in the text, so two options
    // come back.
    AddSubSet(control, "scratch", NewSet("", kKxUOptionSetTransient));

    const std::string text = Written(control);
    EXPECT_NE(text.find("<optionset name=\"control\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<option name=\"enable_trace\" flags=\"32\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<data type=\"bool\">true</data>"), std::string::npos) << text;
    EXPECT_NE(text.find("<optionarray name=\"levels\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<option>"), std::string::npos) << text;  // array elements have no name
    EXPECT_EQ(text.find("scratch"), std::string::npos) << text;

    KxUExOptionSet* back = Read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetName(), "control");
    ASSERT_EQ(back->GetCount(), 2);
    EXPECT_TRUE(back->GetBool("enable_trace"));
    EXPECT_EQ(back->GetOptionTag(0), kKxUOptionDefault);
    KxUOptionSet* backLevels = back->GetSubSet(1);
    ASSERT_NE(backLevels, nullptr);
    EXPECT_TRUE(backLevels->IsArray());
    control->RemoveOptionAt(2);  // the transient set, which the XML leaves out
    EXPECT_TRUE(KxUExOptionSet::SetsEqual(back, control));
    EXPECT_EQ(Url(back, 0), "dazuro:enable_trace");
    EXPECT_EQ(Url(back, 1), "dazuro:levels");
    // The option built in code lacks the flag the reader sets, so its URL has a dot where the read
    // one has a colon. SetsEqual held above in spite of that.
    EXPECT_EQ(Url(control, 0), "dazuro.enable_trace");
    back->Release();
    control->Release();
}

TEST_F(OptionXml, FindsTheFirstSetAmongOtherElements) {
    // The set named "inner" sits inside a foreign element and must be passed over. Inside "s" the
    // unknown element adds no option, which leaves "n" and "bare".
    KxUExOptionSet* set = Read(
        "<exchange><other><optionset name=\"inner\"/></other>"
        "<optionset name=\"s\"><unknown/><option name=\"n\" class=\"spin\"><data type=\"int32\">5</data>"
        "</option><option name=\"bare\"/></optionset></exchange>");
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->GetName(), "s");
    ASSERT_EQ(set->GetCount(), 2);
    EXPECT_EQ(set->GetInt32("n"), 5);
    EXPECT_STREQ(set->GetOptionClass(0), "spin");
    // "bare" has neither attributes nor data, so the tag stays 0 and the value has no kind.
    EXPECT_EQ(set->GetOptionTag(1), 0u);
    EXPECT_EQ(set->GetValueKind(1), int32_t(KxUData::eNone));
    set->Release();

    // An option outside a set does not count as one. The results are null, so there is nothing to
    // release.
    EXPECT_EQ(Read("<exchange><other/><option name=\"x\"/></exchange>"), nullptr);
    EXPECT_EQ(Read("<exchange/>"), nullptr);
}

TEST_F(OptionXml, ArrayElementsLoseTheDefaultTag) {
    KxUExOptionSet* set = Read(
        "<exchange><optionarray name=\"a\"><option flags=\"32\"><data type=\"int32\">1</data></option>"
        "<option flags=\"48\"><data type=\"int32\">2</data></option></optionarray></exchange>");
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->IsArray());
    ASSERT_EQ(set->GetCount(), 2);
    // The default tag is 32. Taking it away turns 32 into 0 and 48 into 16, the marked tag.
    EXPECT_EQ(set->GetOptionTag(0), 0u);
    EXPECT_EQ(set->GetOptionTag(1), kKxUOptionMarked);
    set->Release();
}

TEST_F(OptionXml, TransientSetWritesNothing) {
    KxUExOptionSet* set = NewSet("gone", kKxUOptionSetTransient);
    set->AddRef();
    AddInt(set, "x", 1, 0);
    const std::string text = Written(set);
    // The document element is still written, so the text can be opened again and simply holds no
    // set.
    EXPECT_EQ(text.find("optionset"), std::string::npos) << text;
    EXPECT_EQ(Read(text), nullptr);
    set->Release();
}

// The depth limit must refuse 600 nested sets and allow 500. For the deep text a failure to open,
// a failure to begin or a null set are all accepted, as the test does not fix where the limit
// strikes.
TEST_F(OptionXml, NestingStopsAtTheArchivesDepth) {
    std::string deep = "<exchange>";
    for (int32_t i = 0; i < 600; ++i) deep += "<optionset name=\"n\">";
    for (int32_t i = 0; i < 600; ++i) deep += "</optionset>";
    deep += "</exchange>";
    KxUXMLSource source;
    source.data = deep.data();
    source.size = deep.size();
    std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
    if (r && r->BeginDocument(u"exchange", 1)) {
        EXPECT_EQ(KxUExOptionSet::ReadXml(r.get()), nullptr);
    }

    std::string within = "<exchange>";
    for (int32_t i = 0; i < 500; ++i) within += "<optionset name=\"n\">";
    for (int32_t i = 0; i < 500; ++i) within += "</optionset>";
    within += "</exchange>";
    KxUExOptionSet* set = Read(within);
    ASSERT_NE(set, nullptr);
    int32_t depth = 1;
    // Each set but the innermost holds one option, its nested set. Starting at 1 for the outer
    // set, the walk takes 499 steps to reach 500.
    for (KxUOptionSet* s = set; s->GetCount() == 1; s = s->GetSubSet(0)) ++depth;
    EXPECT_EQ(depth, 500);
    set->Release();
}

}  // namespace option_xml_test
