/*
 * Writes find specifications to archive text in memory, reads them back and checks values, errors
 * and defaults. Write and Read wrap the same Serialise call in an "exchange" document, and
 * Replaced edits the written text between the two to make input that the writer would not produce.
 * The fixture starts the data, archive and selection services before any specification is built
 * and ends them in reverse order, after its names are released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/data.h"
#include "runtime/name.h"
#include "selection/find.h"
#include "storage/xml_stream.h"
#include "testing/held_names.h"
#include "testing/runtime_scope.h"

namespace find_spec_archive_test {

namespace {

std::u16string Text(const KxUString& s) {
    // Null data counts as empty text, so an unset error can be compared too.
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

class FindSpecArchive : public ::testing::Test {
protected:
    FindSpecArchive() {
        KxUData::Init();
        KxUXMLStream::InitDOM();
        KxOpSelection::Init();
        m_category = m_names.Make(u"Element", "Element");
        m_property = m_names.Make(u"Width", "KxWidth");
    }
    ~FindSpecArchive() override {
        // The names go first, while the services started in the constructor are still running. The
        // m_runtime member is built before the constructor's body and destroyed after this one, so
        // it spans them all.
        m_names.Release();
        KxOpSelection::Term();
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // The specification is not const because Serialise serves reading as well.
    static std::string Write(KxOpFindSpec& spec) {
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(
            KxUXMLStream::CreateWriter(target, KxUXMLStream::GetCurrentVersion(), 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"exchange", 1));
        EXPECT_TRUE(spec.Serialise(w.get()));
        EXPECT_TRUE(w->EndDocument(u"exchange"));
        return text.GetData() ? text.GetData() : "";
    }
    // The archive's error code and text after reading into spec.
    static int32_t Read(const std::string& text, KxOpFindSpec* spec, KxUString* error = nullptr) {
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(source, 1));
        EXPECT_TRUE(r->BeginDocument(u"exchange", 1));
        const bool ok = spec->Serialise(r.get());
        // Serialise's result and the archive's error code must agree, on success as on failure.
        EXPECT_EQ(ok, r->GetErrorCode() == 0);
        if (error) error->Assign(r->GetErrorText().GetData());
        return r->GetErrorCode();
    }
    static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        // Replaces the first occurrence, and fails the test if there is none, so that a case
        // cannot pass on unedited text.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    // The caller receives a new condition and hands it to AddCondition, which takes ownership. The
    // length 2.5 lets later checks see that the value was read.
    KxOpFindCondition* Condition(int32_t flags, int32_t test) {
        KxUData value;
        value.SetDouble(2.5, KxUData::eLinear);
        auto* condition = new KxOpFindCondition;
        condition->Construct(m_category, m_property, flags, test, value);
        return condition;
    }

    KxTestRuntimeScope m_runtime;
    KxTestHeldNames m_names;
    KxUName* m_category;
    KxUName* m_property;
};

}  // namespace

TEST_F(FindSpecArchive, ASpecificationWithPathsRoundTrips) {
    KxOpFindSpec spec;
    spec.AddCondition(Condition(eNegate, eFindGreaterThan));
    auto* bare = new KxOpFindCondition;
    // Null names and an empty value: the condition with the least to write.
    bare->Construct(nullptr, nullptr, eNewGroup, eFindAttrib, KxUData());
    spec.AddCondition(bare);
    spec.SetMode(eFindBelow);
    spec.SetDisjoint(0);
    // The first path's name is "a/b;c?", using all three escapes; the second has an empty key and
    // the name "Model".
    spec.GetLocator().FromText(u"kxop_selection_set_tree/a?1b?2c?3;/Model");
    const std::string text = Write(spec);
    EXPECT_NE(text.find("test=\"greater_than\""), std::string::npos) << text;
    // Test and mode are stored as words, the flags as a decimal number.
    EXPECT_NE(text.find("flags=\"32\""), std::string::npos) << text;
    EXPECT_NE(text.find("mode=\"below\""), std::string::npos) << text;
    EXPECT_NE(text.find("<locator>"), std::string::npos) << text;
    // The search starts at the second condition's test word, because the first condition does have
    // a category element.
    EXPECT_EQ(text.find("<category>", text.find("attrib\"")), std::string::npos)
        << "no names, no name elements";

    KxOpFindSpec back;
    EXPECT_EQ(Read(text, &back), 0);
    // Equality covers locator, mode, disjoint and the conditions in order, so this one check
    // compares the whole record.
    EXPECT_TRUE(back == spec) << text;
    ASSERT_EQ(back.GetConditionCount(), 2);
    EXPECT_EQ(back.GetCondition(0)->GetTest(), eFindGreaterThan);
    EXPECT_EQ(back.GetCondition(0)->GetFlags(), eNegate);
    EXPECT_STREQ(back.GetCondition(0)->GetProperty()->GetInternalName(), "KxWidth");
    EXPECT_EQ(back.GetCondition(1)->GetCategory(), nullptr);
}

TEST_F(FindSpecArchive, AnArchiveWithoutLocatorReadsAsTheWholeModel) {
    KxOpFindSpec spec;
    spec.GetLocator().GetSelection().Clear();
    const std::string text = Write(spec);
    EXPECT_EQ(text.find("locator"), std::string::npos) << "a locator without paths writes none";
    KxOpFindSpec back;
    // Paths are set beforehand so that the read has something to drop; without the reset in
    // Serialise they would remain.
    back.GetLocator().FromText(u"kxop_selection_set_tree/A");
    EXPECT_EQ(Read(text, &back), 0);
    EXPECT_TRUE(back.GetLocator().IsWholeModel());
    // The mode and disjoint expected here are those a new specification starts with and writes.
    EXPECT_EQ(back.GetMode(), eFindAll);
    EXPECT_EQ(back.GetDisjoint(), 1);
}

// Each case spoils one attribute of an otherwise valid text. An unknown word gives code 15 and a
// missing attribute 17, and in both the affected field falls back to the default given to
// SerialiseEnum.
TEST_F(FindSpecArchive, UnknownAndMissingNamesKeepTheDefaultsWithTheSerialisersErrors) {
    KxOpFindSpec spec;
    spec.AddCondition(Condition(0, eFindEquals));
    spec.SetMode(eFindSelected);
    const std::string text = Write(spec);
    const struct {
        std::string from, to;
        int32_t code;
        const char16_t* message;
        int32_t mode, test;
    } cases[] = {
        {"test=\"equals\"", "test=\"biggest\"", 15,
         u"Enum serialisation error: (\"test\") \"biggest\" is unrecognised.", eFindSelected, eFindNever},
        {"mode=\"selected\"", "mode=\"sideways\"", 15,
         u"Enum serialisation error: (\"mode\") \"sideways\" is unrecognised.", eFindAll, eFindEquals},
        {"mode=\"selected\"", "", 17, u"Enum serialisation error: attribute \"mode\" was not found.",
         eFindAll, eFindEquals},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        KxOpFindSpec back;
        // Neither the written mode nor the default, so eFindAll afterwards shows that the default
        // was stored and the old value not kept.
        back.SetMode(eFindBelow);
        KxUString error;
        EXPECT_EQ(Read(Replaced(text, c.from, c.to), &back, &error), c.code);
        // rfind from position 0 tests for a prefix, so the error text may go on after the message.
        EXPECT_EQ(Text(error).rfind(c.message, 0), 0u) << std::string(Text(error).begin(), Text(error).end());
        EXPECT_EQ(back.GetMode(), c.mode);
        ASSERT_EQ(back.GetConditionCount(), 1) << "the rest is still read";
        EXPECT_EQ(back.GetCondition(0)->GetTest(), c.test);
        // The value element comes after the spoiled attributes, so 2.5 shows that reading went on
        // past the error.
        EXPECT_EQ(back.GetCondition(0)->GetValue().GetDouble(), 2.5);
    }
}

TEST_F(FindSpecArchive, OnlyConditionElementsMakeConditions) {
    KxOpFindSpec first;
    first.AddCondition(Condition(ePropertyByInternalName, eFindProp));
    const std::string written = Write(first);
    // The space after "<condition" keeps the search from stopping at "<conditions>".
    const size_t begin = written.find("<condition "), end = written.find("</condition>");
    ASSERT_NE(begin, std::string::npos) << written;
    ASSERT_NE(end, std::string::npos) << written;
    // 12 is the length of "</condition>", so the cut includes the closing tag.
    const std::string element = written.substr(begin, end + 12 - begin);
    KxOpFindSpec spec;
    spec.AddCondition(Condition(0, eFindLessThan));
    const std::string text =
        Replaced(Write(spec), "<conditions>", "<conditions><note test=\"never\"/>" + element);
    KxOpFindSpec back;
    EXPECT_EQ(Read(text, &back), 0) << text;
    ASSERT_EQ(back.GetConditionCount(), 2);
    EXPECT_EQ(back.GetCondition(0)->GetTest(), eFindProp);
    EXPECT_EQ(back.GetCondition(0)->GetFlags(), ePropertyByInternalName);
    EXPECT_EQ(back.GetCondition(1)->GetTest(), eFindLessThan);
}

}  // namespace find_spec_archive_test
