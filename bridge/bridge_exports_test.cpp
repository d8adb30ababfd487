// The exported JSON functions called in process: the generic, value and validation functions, the
// component's counts, and every text-taking function given hostile texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_records.h"
#include "bridge/json_aggregate_model_definition.h"
#include "bridge/json_transform.h"
#include "bridge/quenlith_bridge.h"
#include "math/box.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "scene/clip_plane.h"
#include "selection/find.h"
#include "testing/thread_locale.h"
#include "tools/redline.h"

namespace bridge_exports_test {
namespace {

// A null GetData() becomes an empty string here, because building a std::string from a null
// pointer is undefined.
std::string Text(const KxUString8& out) {
    return out.GetData() ? out.GetData() : "";
}

// GoogleTest builds a fresh fixture for each test, so both components are started before every
// test body and ended after it. A test that calls Init or Term itself has to leave the counts as
// it found them, or the destructor's calls no longer balance the constructor's.
class BridgeExports : public ::testing::Test {
protected:
    BridgeExports() {
        KxOpBimViewerBridge::Init();
        KxOpJsonAggregateModelDefinition::Init();
    }
    // Ends the components in the reverse order of the constructor, the bridge last.
    ~BridgeExports() override {
        KxOpJsonAggregateModelDefinition::Term();
        KxOpBimViewerBridge::Term();
    }
};

TEST_F(BridgeExports, ConvertedTextsTakeTheObjectsOwnKeysAndTheAskedVersion) {
    KxUString8 out;
    // The text gives one of the object's own keys and one it does not know, so the answer shows
    // both sides of a conversion: missing keys are filled in and \"Other\" is dropped.
    ASSERT_EQ(KxOpBridgeConvertJson("{\"Type\":\"Transform3D\",\"Version\":1,\"Scale\":[1,2,3],\"Other\":5}",
                                    1, &out),
              1);
    const std::string text = Text(out);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: Type and Version have to come first, in that order.
    EXPECT_EQ(text.rfind("{\"Type\":\"Transform3D\",\"Version\":1,", 0), 0u) << text;
    for (const char* key :
         {"\"Scale\"", "\"ScaleOrientation\"", "\"Rotation\"", "\"Translation\"", "\"Reverses\""})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    EXPECT_EQ(text.find("Other"), std::string::npos);
    // The same kind of object asked for as version 2 is refused. The out text still holds the
    // first conversion at this point, so the zero length checked next shows that a failed call
    // empties it.
    EXPECT_EQ(KxOpBridgeConvertJson("{\"Type\":\"Transform3D\",\"Version\":1,\"Scale\":[1,2,3]}", 2, &out),
              0);
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_EQ(KxOpBridgeValidateJson("{\"Type\":\"Transform3D\",\"Version\":1,\"Scale\":[1,2,3]}"), 1);
    EXPECT_EQ(KxOpBridgeValidateJson("{\"Type\":\"ClipPlaneSet\",\"Version\":1}"), 0) << "no factory";

    // Version 0 is asked for, yet the text checked below carries version 1.
    ASSERT_EQ(KxOpBridgeGetDefaultJson("QuarloCommonCamera", 0, &out), 1);
    const std::string camera = Text(out);
    EXPECT_NE(camera.find("\"Projection\":\"Perspective\""), std::string::npos) << camera;
    EXPECT_NE(camera.find("\"Position\":[0,0,0]"), std::string::npos) << camera;
    EXPECT_NE(camera.find("\"Version\":1"), std::string::npos) << camera;
    EXPECT_EQ(KxOpBridgeGetDefaultJson("ClipPlaneSet", 0, &out), 0);
    EXPECT_EQ(KxOpBridgeGetDefaultJson(nullptr, 0, &out), 0);
}

TEST_F(BridgeExports, ValuesReadAsThePartsSay) {
    // Starts from values found in neither text, so that a box left alone can be told from one
    // partly written. The first text gives its second corner only two numbers, and even the good
    // first corner must not reach the box.
    KxLBox3f box = {{5, 5, 5}, {6, 6, 6}};
    EXPECT_EQ(KxOpBridgeReadBox(nullptr, "[[0,0,0],[1,1]]", &box), 0);
    EXPECT_EQ(box.min.x, 5);
    EXPECT_EQ(box.max.z, 6);
    ASSERT_EQ(KxOpBridgeReadBox(nullptr, "[[0,-1,0],[1,1,2]]", &box), 1);
    EXPECT_EQ(box.min.y, -1);
    EXPECT_EQ(box.max.z, 2);

    struct Vector {
        const char* text;
        int32_t result;
        KxLVec3f read;
    };
    // The last column is what the vector holds after the call, on failure too. \"[1, true, 3]\"
    // stores 1, fails on true and leaves zeros from there on, although 3 is a number; \"[1, 2]\"
    // has the wrong size, so not even its 1 is stored.
    const Vector vectors[] = {{"[1, 2]", 0, {0, 0, 0}},
                              {"[1, true, 3]", 0, {1, 0, 0}},
                              {"[1, 2, 3]", 1, {1, 2, 3}},
                              {"{}", 0, {0, 0, 0}}};
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.text);
        // The nines show that a failed read overwrites the vector, unlike the box and matrix
        // reads, which keep the caller's value.
        KxLVec3f vector = {9, 9, 9};
        EXPECT_EQ(KxOpBridgeReadVector3(nullptr, v.text, &vector), v.result);
        EXPECT_EQ(vector.x, v.read.x);
        EXPECT_EQ(vector.y, v.read.y);
        EXPECT_EQ(vector.z, v.read.z);
    }

    KxLMatrix4f matrix = {};
    matrix.m[0] = 7;
    // Only the second row is short; the first row, good by itself, must not replace the 7.
    EXPECT_EQ(KxOpBridgeReadMatrix4(nullptr, "[[1,2,3,4],[1,2,3],[1,2,3,4],[1,2,3,4]]", &matrix), 0);
    EXPECT_EQ(matrix.m[0], 7) << "kept on failure";
    // Every row has a fifth number. The last row ends in 4, 9, so m[15] being 4 shows that the
    // surplus is dropped and does not shift later numbers along.
    EXPECT_EQ(KxOpBridgeReadMatrix4(nullptr, "[[1,2,3,4,5],[1,2,3,4,5],[1,2,3,4,5],[1,2,3,4,9]]", &matrix),
              1);
    EXPECT_EQ(matrix.m[0], 1);
    EXPECT_EQ(matrix.m[15], 4);
    EXPECT_EQ(KxOpBridgeReadMatrix4(nullptr, "[[1,2,3,4],[1,2,3,4],[1,2,3,4]]", &matrix), 0);
}

TEST_F(BridgeExports, ValuesWriteFullPrecisionWithAPoint) {
    // German writes a decimal comma, which would split one number into two array items if the
    // writer followed the thread's locale.
    KxTestThreadLocale german("de_DE.UTF-8");
    if (!german.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    KxUString8 out;
    // One third has no finite decimal form, so the exact comparison after reading it back holds
    // only if enough digits were written.
    const KxLVec3f vector = {0.1, -2.5, 1.0 / 3};
    ASSERT_EQ(KxOpBridgeWriteVector3(nullptr, &vector, &out), 1);
    KxLVec3f back;
    ASSERT_EQ(KxOpBridgeReadVector3(nullptr, out.GetData(), &back), 1) << Text(out);
    EXPECT_EQ(back.z, vector.z) << Text(out);
    EXPECT_NE(Text(out).find("-2.5"), std::string::npos) << Text(out);
    const KxLBox3f box = {{0.25, 0, 0}, {1, 2, 3.75}};
    ASSERT_EQ(KxOpBridgeWriteBox(nullptr, &box, &out), 1);
    EXPECT_EQ(Text(out), "[[0.25,0,0],[1,2,3.75]]");
    KxLMatrix4f matrix = {};
    // Index 5 is row 1, column 1, as 1 * 4 + 1, so the 0.5 has to appear as the second number of
    // the second row.
    matrix.m[5] = 0.5;
    ASSERT_EQ(KxOpBridgeWriteMatrix4(nullptr, &matrix, &out), 1);
    EXPECT_EQ(Text(out), "[[0,0,0,0],[0,0.5,0,0],[0,0,0,0],[0,0,0,0]]");
    EXPECT_EQ(KxOpBridgeWriteBox(nullptr, nullptr, &out), 0);
}

TEST_F(BridgeExports, ValidationAnswersTheValueOrMinusOne) {
    struct Case {
        int32_t value;
        int32_t tool;
    };
    // Each pair is a value and its expected answer, which is the value itself or -1. Zero is a
    // valid id, so callers must test for -1 and not for zero.
    const Case cases[] = {{0, 0},    {1, 1},     {2, -1},    {203, -1}, {205, -1},  {208, 208}, {305, 305},
                          {306, -1}, {406, 406}, {509, 509}, {606, -1}, {607, 607}, {612, 612}, {613, -1}};
    for (const Case& c : cases) EXPECT_EQ(KxOpBridgeValidateToolId(c.value), c.tool) << c.value;
    EXPECT_EQ(KxOpBridgeValidateMode(0), 0);
    EXPECT_EQ(KxOpBridgeValidateMode(1), 1);
    EXPECT_EQ(KxOpBridgeValidateMode(2), -1);
    EXPECT_EQ(KxOpBridgeValidateMode(-1), -1);
}

TEST_F(BridgeExports, OnlyTheLastTermEndsTheComponent) {
    EXPECT_EQ(KxOpBimViewerBridgeIsInitialised(), 1);
    // The fixture has already made the first Init, so this one answers 0. The Term after it takes
    // back only this call, answers 0 as well and leaves the component up for the destructor.
    EXPECT_EQ(KxOpBimViewerBridgeInit(), 0) << "a later call only counts";
    EXPECT_EQ(KxOpBimViewerBridgeTerm(), 0);
    EXPECT_EQ(KxOpBimViewerBridgeIsInitialised(), 1);
}

// Texts from a foreign process that no export may take: each answers the export's failure.
std::vector<std::string> HostileTexts() {
    // The version 1099511627776 is 2 to the power 40, beyond 32 bits. The camera text has a good
    // header but no other member, and must fail where a Transform3D holding only a scale converts.
    std::vector<std::string> texts = {"",
                                      "null",
                                      "42",
                                      "[",
                                      "{",
                                      "\"a\"",
                                      "{\"Type\":\"Transform3D\",\"Version\":1099511627776}",
                                      "{\"Type\":\"QuarloCommonCamera\",\"Version\":1}"};
    // An array that is never closed, with 1048576 spaces before its only number.
    texts.push_back("[" + std::string(size_t(1) << 20, ' ') + "1");
    // The brackets balance, so it is the depth of 100000 levels that is tried here: a parser that
    // recurses once per level would need as many stack frames.
    texts.push_back(std::string(100000, '[') + std::string(100000, ']'));
    return texts;
}

TEST_F(BridgeExports, HostileTextsAnswerFailure) {
    for (const std::string& text : HostileTexts()) {
        // Cut to 40 characters, since the longest texts would flood a failure message.
        SCOPED_TRACE(text.substr(0, 40));
        const char* json = text.c_str();
        KxUString8 out;
        // Filled beforehand, so that a length of 0 afterwards can only come from the call.
        out.Assign("kept");
        EXPECT_EQ(KxOpBridgeConvertJson(json, 1, &out), 0);
        EXPECT_EQ(out.GetLength(), 0) << "the out text is emptied";
        EXPECT_EQ(KxOpBridgeValidateJson(json), 0);
        // The one target here with values of its own, to check that failure leaves them alone.
        KxLBox3f box = {{1, 1, 1}, {2, 2, 2}};
        EXPECT_EQ(KxOpBridgeReadBox(nullptr, json, &box), 0);
        EXPECT_EQ(box.min.x, 1);
        KxLVec3f vector;
        EXPECT_EQ(KxOpBridgeReadVector3(nullptr, json, &vector), 0);
        KxLMatrix4f matrix;
        EXPECT_EQ(KxOpBridgeReadMatrix4(nullptr, json, &matrix), 0);
        KxOaClipPlaneSet planes;
        EXPECT_EQ(KxOpBridgeSetClipPlanes(nullptr, json, &planes), 0);
        KxOpBridgeAppearance appearance;
        EXPECT_EQ(KxOpBridgeSetAppearance(nullptr, json, &appearance), 0);
        EXPECT_EQ(appearance.hasColour, 0);
        KxOpFindSpec spec;
        EXPECT_EQ(KxOpBridgeSetFindSpec(nullptr, json, &spec), 0);
        EXPECT_EQ(spec.GetConditionCount(), 0);
        KxOpRedlineList redlines;
        EXPECT_EQ(KxOpBridgeSetRedlines(nullptr, json, &redlines), 0);
        KxOpBridgeTransform transform;
        EXPECT_EQ(KxOpBridgeSetTransform(nullptr, json, &transform), 0);
    }
    KxUString8 out;
    EXPECT_EQ(KxOpBridgeConvertJson(nullptr, 1, &out), 0);
    EXPECT_EQ(KxOpBridgeValidateJson(nullptr), 0);
    EXPECT_EQ(KxOpBridgeSetApplicationOptions(nullptr), 0);
    // The null text differs from a malformed one: the call returns before it parses, so the threes
    // stay, while a text that fails to parse zeroes the vector.
    KxLVec3f vector = {3, 3, 3};
    EXPECT_EQ(KxOpBridgeReadVector3(nullptr, nullptr, &vector), 0);
    EXPECT_EQ(vector.x, 3) << "a null text touches nothing";
    EXPECT_EQ(KxOpBridgeReadVector3(nullptr, "[1,2,3]", nullptr), 0);
    EXPECT_EQ(KxOpBridgeWriteVector3(nullptr, &vector, nullptr), 0);
}

}  // namespace
}  // namespace bridge_exports_test
