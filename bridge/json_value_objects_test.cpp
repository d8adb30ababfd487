// Appearance overrides, typed values and names: read, written, round trips and bad texts.
#include <gtest/gtest.h>

#include <string>

#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "bridge/json_value_objects.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "storage/json_stream.h"
#include "testing/runtime_scope.h"

namespace json_value_objects_test {
namespace {

using json_testing::Printed;
using json_testing::ReadText;
using json_testing::Stream;
using json_testing::WriteText;

// The constructor body starts values, then names, then the object registry, and the destructor
// ends them in reverse, so the registry is gone before the names and values. The objects a test
// declares in its body die before this destructor runs, while the components are still up.
class JsonValueObjects : public ::testing::Test {
protected:
    JsonValueObjects() {
        KxUData::Init();
        KxUName::Init();
        KxOpJsonObject::Init();
    }
    ~JsonValueObjects() override {
        KxOpJsonObject::Term();
        KxUName::Term();
        KxUData::Term();
    }

    // The value goes in as raw JSON, so a text value must bring its own quotes. Keys stand in the
    // order the writer uses, which lets the same string serve as input and as the expected output.
    static std::string DataText(const std::string& type, const std::string& value) {
        return "{\"Type\":\"Data\",\"Version\":1,\"ValueType\":\"" + type + "\",\"Value\":" + value + "}";
    }

    // As a member it is built before the constructor's body and destroyed after the destructor's,
    // so the runtime scope encloses every Init and Term above.
    KxTestRuntimeScope m_runtime;
};

TEST_F(JsonValueObjects, AppearanceCopiesOnlyWhatTheTextHolds) {
    KxOpBridgeAppearance caller;
    caller.colour[0] = 0.5;
    caller.transparency = 0.25;
    caller.polygonMode = 7;
    KxOpJsonAppearance appearance;
    ASSERT_TRUE(ReadText(&appearance, "{\"Type\":\"Appearance\",\"Version\":1,\"Hidden\":true}"));
    appearance.CopyTo(&caller);
    EXPECT_EQ(caller.hasHidden, 1);
    EXPECT_EQ(caller.hidden, 1);
    EXPECT_EQ(caller.hasColour, 0);
    EXPECT_EQ(caller.colour[0], 0.5);
    EXPECT_EQ(caller.hasTransparency, 0);
    EXPECT_EQ(caller.transparency, 0.25);
    EXPECT_EQ(caller.polygonMode, 7);
    EXPECT_EQ(WriteText(&appearance), "{\"Type\":\"Appearance\",\"Version\":1,\"Hidden\":true}");

    // 0.5 and 0.75 are exact in binary and print back unchanged, so the whole text can be compared
    // character for character.
    const std::string full =
        "{\"Type\":\"Appearance\",\"Version\":1,\"Color\":[1,0.5,0],\"Transparency\":0.75,\"RenderStyle\":"
        "\"Fill\","
        "\"Hidden\":false}";
    ASSERT_TRUE(ReadText(&appearance, full));
    EXPECT_EQ(appearance.GetRecord().polygonMode, 6914);
    EXPECT_EQ(WriteText(&appearance), full);
    // The same object reads a third time on purpose: the read before set the colour flag, and this
    // text has no colour, so the flag must fall back to 0.
    ASSERT_TRUE(ReadText(&appearance, "{\"Type\":\"Appearance\",\"Version\":1,\"RenderStyle\":\"Line\"}"));
    EXPECT_EQ(appearance.GetRecord().polygonMode, 6913);
    EXPECT_EQ(appearance.GetRecord().hasColour, 0) << "a read clears the earlier flags";
}

TEST_F(JsonValueObjects, BadAppearancesFail) {
    // Each body breaks one member: two colour numbers where three are needed, a text for a number,
    // a style name that is not accepted, and a number for a boolean. The leading comma joins it to
    // the header.
    const char* const bodies[] = {
        ",\"Color\":[1,2]",
        ",\"Transparency\":\"x\"",
        ",\"RenderStyle\":\"Point\"",
        ",\"Hidden\":1",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        KxOpJsonAppearance appearance;
        EXPECT_FALSE(
            ReadText(&appearance, std::string("{\"Type\":\"Appearance\",\"Version\":1") + body + "}"));
    }
}

TEST_F(JsonValueObjects, DataReadsAndWritesEachKind) {
    struct Case {
        const char* type;
        const char* value;
        int32_t kind;
        // Set only where writing does not give back the text that was read, as with a carried date
        // or a longer decimal.
        const char* written;  // null: as read
    };
    // Day 30 of February 2020 carries over to 1 March, while a one-digit month, month 13 or a
    // space for the T gives time 0, written as 1970. Numbers are written with up to 17 significant
    // digits, so 0.1 becomes 0.10000000000000001 and 0.25 stays as it is. The escaped e-acute
    // comes back as its two UTF-8 bytes.
    const Case cases[] = {
        {"None", "5", KxUData::eNone, "0"},
        {"Float", "1.5", KxUData::eReal, nullptr},
        {"Int32", "-7", KxUData::eInt32, nullptr},
        {"Boolean", "true", KxUData::eBool, nullptr},
        {"DisplayString", "\"P-101 \\u00e9\"", KxUData::eWString, "\"P-101 \xc3\xa9\""},
        {"Time", "\"2020-02-30T10:00:00\"", KxUData::eTime, "\"2020-03-01T10:00:00\""},
        {"Time", "\"2020-2-30T10:00:00\"", KxUData::eTime, "\"1970-01-01T00:00:00\""},
        {"Time", "\"2020-13-01T10:00:00\"", KxUData::eTime, "\"1970-01-01T00:00:00\""},
        {"Time", "\"2020-01-01 10:00:00\"", KxUData::eTime, "\"1970-01-01T00:00:00\""},
        {"LinearFloat", "0.1", KxUData::eLinear, "0.10000000000000001"},
        {"AngularFloat", "0.25", KxUData::eAngle, nullptr},
        {"NamedConstant",
         "{\"Type\":\"NamedConstant\",\"Version\":1,\"InternalName\":\"LcPump\",\"DisplayName\":\"Pump\"}",
         KxUData::eName, nullptr},
        {"IndentifierString", "\"abc\"", KxUData::eString, nullptr},
        {"AreaFloat", "2", KxUData::eArea, nullptr},
        {"VolumeFloat", "1e+300", KxUData::eVolume, "1.0000000000000001e+300"},
        {"Position3D", "[1,2,3]", KxUData::ePoint3, nullptr},
        {"Position2D", "[1,2]", KxUData::ePoint2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        KxOpJsonData data;
        // A failed read ends the whole test here, since the checks below would have no value to
        // judge.
        ASSERT_TRUE(ReadText(&data, DataText(c.type, c.value)));
        EXPECT_EQ(data.GetValue().GetType(), c.kind);
        EXPECT_EQ(WriteText(&data), DataText(c.type, c.written ? c.written : c.value));
    }
}

TEST_F(JsonValueObjects, TimesConvertAsUniversalTime) {
    // 1583056800 is 10:00 on 1 March 2020: 18322 days of 86400 seconds plus 36000.
    EXPECT_EQ(KxOpJsonData::ParseTime(u"2020-02-30T10:00:00"), 1583056800);
    EXPECT_EQ(KxOpJsonData::ParseTime(u"1970-01-01T00:00:01"), 1);
    EXPECT_EQ(KxOpJsonData::ParseTime(u"2020-2-30T10:00:00"), 0) << "18 characters";
    EXPECT_EQ(KxOpJsonData::ParseTime(u"2020-02-30T24:00:00"), 0);
    // The trailing Z makes 20 characters; the next text keeps the length of 19 but has a sign
    // where a digit must stand.
    EXPECT_EQ(KxOpJsonData::ParseTime(u"2020-02-30T10:00:00Z"), 0);
    EXPECT_EQ(KxOpJsonData::ParseTime(u"+020-02-30T10:00:00"), 0);
    KxUData before;
    // Five seconds before 1970 is set directly, as a text that does not parse gives 0 and not a
    // negative time. It is written as an empty text.
    before.SetTime(-5);
    KxOpJsonData data;
    data.Set(before);
    EXPECT_EQ(WriteText(&data), DataText("Time", "\"\""));
}

TEST_F(JsonValueObjects, BadDataFailsAndLeavesTheValueEmpty) {
    // The None case holds a text, although a number under None reads well in the test above. The
    // later cases cover an unknown type, a name without its display text, a nested object of the
    // wrong type, a missing ValueType, a missing Value and version 2.
    const std::string cases[] = {
        DataText("Position2D", "[1,2,3]"),
        DataText("Position3D", "[1,2]"),
        DataText("None", "\"text\""),
        DataText("Float", "\"1\""),
        DataText("Boolean", "0"),
        DataText("DisplayString", "5"),
        DataText("Seconds", "5"),
        DataText("NamedConstant", "{\"Type\":\"NamedConstant\",\"Version\":1,\"InternalName\":\"a\"}"),
        DataText("NamedConstant", "{\"Type\":\"Data\",\"Version\":1}"),
        "{\"Type\":\"Data\",\"Version\":1,\"Value\":5}",
        "{\"Type\":\"Data\",\"Version\":1,\"ValueType\":\"Float\"}",
        "{\"Type\":\"Data\",\"Version\":2,\"ValueType\":\"Float\",\"Value\":1}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        KxOpJsonData data;
        EXPECT_FALSE(ReadText(&data, text));
        EXPECT_EQ(data.GetValue().GetType(), KxUData::eNone);
    }
}

TEST_F(JsonValueObjects, LongTextsAndHugeNumbersReadWhole) {
    const std::string text(1000000, 'x');
    KxOpJsonData data;
    ASSERT_TRUE(ReadText(&data, DataText("IndentifierString", "\"" + text + "\"")));
    EXPECT_EQ(std::string(data.GetValue().GetString()), text);
    // Beyond a double the number reads as infinity, which no JSON text can carry.
    ASSERT_TRUE(ReadText(&data, DataText("Float", "1e400")));
    // The read succeeded, so the failure shows only on writing, where the helper answers this
    // marker in place of a text.
    EXPECT_EQ(WriteText(&data), "<error>");
}

TEST_F(JsonValueObjects, NamesKeepTheirTranslation) {
    KxUResource::Init();
    // The translation is registered before the read, so the display text "Other" must give way to
    // it. The second name has none and takes "Own" from its text.
    KxUName::SetUserText("LcJsonTranslated", u"Translated");
    KxOpJsonName name;
    ASSERT_TRUE(ReadText(&name,
                         "{\"Type\":\"NamedConstant\",\"Version\":1,\"InternalName\":\"LcJsonTranslated\","
                         "\"DisplayName\":\"Other\"}"));
    EXPECT_EQ(std::u16string(name.GetName().GetUserName()), u"Translated");
    ASSERT_TRUE(ReadText(&name,
                         "{\"Type\":\"NamedConstant\",\"Version\":1,\"InternalName\":\"LcJsonPlain\","
                         "\"DisplayName\":\"Own\"}"));
    EXPECT_EQ(std::u16string(name.GetName().GetUserName()), u"Own");
    EXPECT_EQ(WriteText(&name),
              "{\"Type\":\"NamedConstant\",\"Version\":1,\"InternalName\":\"LcJsonPlain\",\"DisplayName\":"
              "\"Own\"}");
    // CopyTo fills a record the caller supplies; this one is released below, before the fixture
    // ends the names.
    KxUName* out = KxUName::NewRecord();
    name.CopyTo(out);
    EXPECT_STREQ(out->GetInternalName(), "LcJsonPlain");
    KxUName::Release(out);
    KxUResource::Term();
}

}  // namespace
}  // namespace json_value_objects_test
