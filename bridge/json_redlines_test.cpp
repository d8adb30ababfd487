// Redline collections as JSON: the four shapes read and written, other types stepped over, other
// kinds left out, and the caller's list replaced only by a whole read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bridge/json_object.h"
#include "bridge/json_redlines.h"
#include "bridge/json_testing.h"
#include "storage/json_stream.h"
#include "testing/runtime_scope.h"
#include "tools/redline.h"

namespace json_redlines_test {
namespace {

using json_testing::Printed;
using json_testing::Stream;

// The samples use the writer's own key order and number format, because the round trip compares
// the whole text and not just the values.
const std::string kLine =
    "{\"Type\":\"RedlineLine\",\"Version\":1,\"Thickness\":3,\"Color\":[1,0,0.5],\"Start\":[1,2],\"End\":[3,"
    "4]}";
const std::string kEllipse =
    "{\"Type\":\"RedlineEllipse\",\"Version\":1,\"Thickness\":1,\"Color\":[0,1,0],\"MinPoint\":[-1,-2],"
    "\"MaxPoint\":[5,6]}";
// The doubled backslash puts a JSON newline escape into the text, which reads back as one newline
// character between "Valve" and "V-7".
const std::string kText =
    "{\"Type\":\"RedlineText\",\"Version\":1,\"Color\":[0,0,1],\"Origin\":[0.5,0.25],\"Text\":\"Valve\\nV-"
    "7\"}";
const std::string kArrow =
    "{\"Type\":\"RedlineArrow\",\"Version\":1,\"Thickness\":2,\"Color\":[1,1,1],\"Start\":[0,0],\"End\":[-1,"
    "1]}";

// Joins ready-made items into a collection. The caller supplies the commas between them, and an
// empty string gives an empty array.
std::string Collection(const std::string& values) {
    return "{\"Type\":\"RedlineCollection\",\"Version\":1,\"Values\":[" + values + "]}";
}

// Starts and ends the redline and JSON object components around each test, and offers the two
// directions a caller uses: Set from text to list and Get from list to text.
class JsonRedlines : public ::testing::Test {
protected:
    JsonRedlines() {
        KxOpRedline::Init();
        KxOpJsonObject::Init();
    }
    // Ends the components in the reverse order of their start.
    ~JsonRedlines() override {
        KxOpJsonObject::Term();
        KxOpRedline::Term();
    }

    // A set export: the caller's list changes only when the whole text read.
    static bool Set(const std::string& text, KxOpRedlineList* caller) {
        Stream stream;
        if (!stream->Parse(text.c_str())) return false;
        KxOpJsonRedlineCollection collection;
        collection.Read(stream);
        // EndRead reports whether the whole read went through. CopyTo must wait for it, because
        // copying clears the caller's list first.
        if (!stream->EndRead()) return false;
        collection.CopyTo(caller);
        return true;
    }
    // Writes from clones, so the given list stays as it was. A failed write comes back as
    // "<error>", which a test can compare like any other text.
    static std::string Get(const KxOpRedlineList& list) {
        KxOpJsonRedlineCollection collection;
        collection.CopyFrom(list);
        Stream stream;
        collection.Write(stream, 1);
        return Printed(stream);
    }

    // As a member it is built before the constructor body runs and destroyed after the destructor
    // body, so the runtime is there for every Init and Term call above.
    KxTestRuntimeScope m_runtime;
};

// Checks kinds, order and some fields after reading, then writes the list again. The last
// comparison covers the keys and values that are not checked singly.
TEST_F(JsonRedlines, TheFourShapesRoundTrip) {
    const std::string text = Collection(kLine + "," + kEllipse + "," + kText + "," + kArrow);
    KxOpRedlineList list;
    ASSERT_TRUE(Set(text, &list));
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetAt(0)->GetType(), KxOpRedline::eLine);
    EXPECT_EQ(list.GetAt(1)->GetType(), KxOpRedline::eEllipse);
    EXPECT_EQ(list.GetAt(2)->GetType(), KxOpRedline::eText);
    EXPECT_EQ(list.GetAt(3)->GetType(), KxOpRedline::eArrow);
    const auto* line = static_cast<const KxOpRedlineLine*>(list.GetAt(0));
    EXPECT_EQ(line->thickness, 3);
    EXPECT_EQ(line->colour[2], 0.5);
    EXPECT_EQ(line->end.y, 4);
    const auto* note = static_cast<const KxOpRedlineText*>(list.GetAt(2));
    EXPECT_EQ(std::u16string(note->text.GetData()), u"Valve\nV-7");
    EXPECT_EQ(note->position.x, 0.5);
    EXPECT_EQ(Get(list), text);
}

// Each case starts with a list holding one ellipse and a set flag, so that a failed read can be
// told from one that cleared or refilled the list.
TEST_F(JsonRedlines, ReadsAsTheModelSays) {
    struct Case {
        const char* name;
        std::string text;
        int32_t count;  // -1: the read fails
    };
    // Replaced changes the first match only. In the line sample the first "3" is the thickness, so
    // that case turns 3 into a string and leaves the end point alone.
    const Case cases[] = {
        {"empty values", Collection(""), 0},
        {"another type is skipped",
         Collection("{\"Type\":\"RedlineCloud\",\"Version\":1}," + kLine + "," + kArrow), 2},
        {"a start of three numbers", Collection(json_testing::Replaced(kLine, "[1,2]", "[1,2,3]")), 1},
        {"a start of one number", Collection(json_testing::Replaced(kLine, "[1,2]", "[1]")), -1},
        {"a start that is no array", Collection(json_testing::Replaced(kLine, "[1,2]", "1")), -1},
        {"text without its text",
         Collection(kLine + "," + json_testing::Replaced(kText, ",\"Text\":\"Valve\\nV-7\"", "")), -1},
        {"a thickness of text", Collection(json_testing::Replaced(kLine, "3", "\"3\"")), -1},
        {"colour of two numbers", Collection(json_testing::Replaced(kLine, "[1,0,0.5]", "[1,0]")), -1},
        {"an item that is no object", Collection("5"), -1},
        {"an item without a version", Collection("{\"Type\":\"RedlineCloud\"}"), -1},
        {"no values", "{\"Type\":\"RedlineCollection\",\"Version\":1}", -1},
        {"values of another kind", "{\"Type\":\"RedlineCollection\",\"Version\":1,\"Values\":{}}", -1},
        {"a line of the wrong version",
         Collection(json_testing::Replaced(kLine, "\"Version\":1", "\"Version\":2")), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpRedlineList caller;
        // The list owns the ellipse. After a successful read it has been deleted, so the pointer
        // is compared only in the failing branch.
        auto* kept = new KxOpRedlineEllipse;
        caller.Append(kept);
        caller.world3d = 1;
        const bool read = Set(c.text, &caller);
        EXPECT_EQ(read, c.count >= 0);
        if (c.count >= 0) {
            EXPECT_EQ(caller.GetCount(), c.count);
            // The text has no key for the flag. The 1 set above is overwritten by the 0 of the new
            // collection's list.
            EXPECT_EQ(caller.world3d, 0) << "the flag is clear after a read";
        } else {
            // An assertion and not an expectation, because it ends the test before GetAt could be
            // called on an empty list.
            ASSERT_EQ(caller.GetCount(), 1);
            // The same pointer proves that the list was not touched at all; an equal clone would
            // not pass.
            EXPECT_EQ(caller.GetAt(0), kept);
            EXPECT_EQ(caller.world3d, 1);
        }
    }
}

// The table above checks only that such a line is accepted. This shows which numbers are used: 1
// and 2, with the 3 dropped.
TEST_F(JsonRedlines, AStartOfThreeNumbersKeepsTheFirstTwo) {
    KxOpRedlineList list;
    ASSERT_TRUE(Set(Collection(json_testing::Replaced(kLine, "[1,2]", "[1,2,3]")), &list));
    const auto* line = static_cast<const KxOpRedlineLine*>(list.GetAt(0));
    EXPECT_EQ(line->start.x, 1);
    EXPECT_EQ(line->start.y, 2);
}

// Kinds are filtered in Write alone. Of a cloud, a line, a box and a tag only the line reaches the
// text, while copying in and out keeps all four.
TEST_F(JsonRedlines, OnlyTheFourKindsAreWritten) {
    KxOpRedlineList list;
    list.Append(new KxOpRedlineCloud);
    // Only the start is set, so the expected text also pins the defaults of a new line: thickness
    // 1, colour [1,1,1] and end [0,0].
    auto* line = new KxOpRedlineLine;
    line->start = {1, 2};
    list.Append(line);
    list.Append(new KxOpRedlineBox);
    list.Append(new KxOpRedlineTag);
    list.world3d = 1;
    EXPECT_EQ(Get(list),
              Collection("{\"Type\":\"RedlineLine\",\"Version\":1,\"Thickness\":1,\"Color\":[1,1,1],"
                         "\"Start\":[1,2],\"End\":[0,0]}"));
    KxOpJsonRedlineCollection collection;
    collection.CopyFrom(list);
    KxOpRedlineList out;
    // A shape already in the target shows that CopyTo replaces and does not append: the count
    // below is 4, not 5.
    out.Append(new KxOpRedlineText);
    collection.CopyTo(&out);
    ASSERT_EQ(out.GetCount(), 4);
    EXPECT_NE(out.GetAt(1), line) << "clones, not the caller's shapes";
    EXPECT_EQ(out.GetAt(0)->GetType(), KxOpRedline::eCloud);
    EXPECT_EQ(out.world3d, 1);
}

// Covers large and out-of-range input: a hundred thousand shapes, a million items that are not
// objects, a text of a million characters, and numbers beyond the range of their type.
TEST_F(JsonRedlines, HostileValuesGiveTheStreamErrorOrTheValue) {
    KxOpRedlineList list;
    std::string many;
    many.reserve(kLine.size() * 100000);
    for (int32_t i = 0; i < 100000; ++i) many += (i ? "," : "") + kArrow;
    ASSERT_TRUE(Set(Collection(many), &list));
    EXPECT_EQ(list.GetCount(), 100000);
    std::string skipped;
    // Bare numbers have no header to read, so they fail the read and are not stepped over like an
    // object of another type.
    for (int32_t i = 0; i < 1000000; ++i) skipped += i ? ",5" : "5";
    EXPECT_FALSE(Set(Collection(skipped), &list));
    const std::string text(1000000, 'x');
    // The searched text is the escaped form found in the JSON, with a backslash and an n, not the
    // newline it stands for.
    ASSERT_TRUE(Set(Collection(json_testing::Replaced(kText, "Valve\\nV-7", text)), &list));
    EXPECT_EQ(static_cast<const KxOpRedlineText*>(list.GetAt(0))->text.GetLength(), 1000000);
    // A number beyond 32 bits is held at the nearest 32-bit value.
    ASSERT_TRUE(
        Set(Collection(json_testing::Replaced(kLine, "\"Thickness\":3", "\"Thickness\":1e300")), &list));
    EXPECT_EQ(static_cast<const KxOpRedlineLine*>(list.GetAt(0))->thickness, INT32_MAX);
    // Beyond a double a coordinate reads as infinity, which no JSON text can carry.
    ASSERT_TRUE(Set(Collection(json_testing::Replaced(kLine, "[1,2]", "[1e400,2]")), &list));
    // The infinite coordinate passes the read and is stored; the error appears only when the list
    // is written.
    EXPECT_EQ(Get(list), "<error>");
}

}  // namespace
}  // namespace json_redlines_test
