/*
 * Checks the JSON tree through its public calls: texts are parsed, printed compactly or with
 * layout and compared, nodes are looked up, replaced and appended, and the count of kept block
 * bytes is followed from parse to delete. Two helpers copy a result into a std::string before
 * releasing the tree, so that the case tables compare plain strings. Elsewhere a test holds the
 * tree itself, gives printed texts to free and ends with KxUJsonDelete on the root. Kept blocks
 * outlive a single tree, so the test that measures them empties them first.
 */
#include "storage/json_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/thread_locale.h"

namespace json_tree_test {

namespace {

// The compact print of a parsed text, or "<fail>".
std::string RoundTrip(const char* text) {
    KxUJsonNode* root = KxUJsonParse(text);
    if (!root) return "<fail>";
    char* printed = KxUJsonPrintCompact(root);
    // Copied before the free below. A failed print gets a marker of its own, so that it can't pass
    // for a case that expects the parse to fail.
    std::string out = printed ? printed : "<print failed>";
    free(printed);
    KxUJsonDelete(root);
    return out;
}

// The decoded text of a root string; a failed parse and a root of another type both give "<fail>".
// The copy ends at the first zero byte.
std::string StringValue(const char* text) {
    KxUJsonNode* root = KxUJsonParse(text);
    std::string out = root && root->type == KxUJsonNode::eString ? root->stringValue : "<fail>";
    KxUJsonDelete(root);
    return out;
}

}  // namespace

TEST(KxUJsonTree, ParsesAndPrintsCompact) {
    struct Case {
        const char* text;
        const char* compact;
    };
    // Expected numbers have the form of %.17g: up to seventeen significant digits, and an exponent
    // from 1e17 on. So 1e16 is written out in full, while 123456789012345678 becomes
    // 1.2345678901234568e+17. A literal is matched by its own letters alone, which is why "nullx"
    // is a null with ignored text behind it.
    const Case cases[] = {
        {"  [ ]  and more words", "[]"},
        {"{\"a\" : [1, 2], \"b\":{\"c\":true}}", "{\"a\":[1,2],\"b\":{\"c\":true}}"},
        {"[0.1, 1e21, 3, -2.5]", "[0.10000000000000001,1e+21,3,-2.5]"},
        {"[-0, 0, -7, 999999999999999, 1e15, 123456789012345678, 1e16, -1e17]",
         "[-0,0,-7,999999999999999,1000000000000000,1.2345678901234568e+17,10000000000000000,-1e+17]"},
        {"nullx", "null"},
        {"[false,null,true,\"s\"]", "[false,null,true,\"s\"]"},
        {"{}", "{}"},
        {"[1,]", "<fail>"},
        {"{\"a\" 1}", "<fail>"},
        {"{1:2}", "<fail>"},
        {"[-]", "<fail>"},
        {"[1 2]", "<fail>"},
        {"{", "<fail>"},
        {"[1,", "<fail>"},
        {"[\"a\\u12", "<fail>"},
        {"[\"\xFF\xC3(\x80\"]", "[\"\xFF\xC3(\x80\"]"},  // invalid UTF-8 passes through both ways
        {"x", "<fail>"},
        {"", "<fail>"},
        {"[\"tab\\tand\\u0001\"]", "[\"tab\\tand\\u0001\"]"},
        {"[\"q\\\"b\\\\s/\"]", "[\"q\\\"b\\\\s/\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RoundTrip(c.text), c.compact);
    }
}

TEST(KxUJsonTree, DecodesStringEscapes) {
    // At the root the end of the text closes a string. The same cut inside an array fails in the
    // table above, because the closing bracket is still missing.
    EXPECT_EQ(StringValue("\"no end"), "no end");
    EXPECT_EQ(StringValue("\"\\u00e9\""), "\xC3\xA9");
    // The pair joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
    EXPECT_EQ(StringValue("\"\\ud83d\\ude00\""), "\xF0\x9F\x98\x80");
    // A stored zero byte would end the copy at once and give an empty string; "x" shows that the
    // escape adds nothing.
    EXPECT_EQ(StringValue("\"\\u0000x\""), "x");
    EXPECT_EQ(StringValue("\"\\ud83dx\""), "x");       // a high surrogate alone emits nothing
    EXPECT_EQ(StringValue("\"\\ud83d\\u0041\""), "");  // nor with a second escape that is no low one
    EXPECT_EQ(StringValue("\"\\ude00y\""), "y");
    EXPECT_EQ(StringValue("\"a\\u12"), "a");  // a cut escape ends the string
    EXPECT_EQ(StringValue("\"a\\"), "a");
    // An unknown escape keeps its letter and loses the backslash.
    EXPECT_EQ(StringValue("\"\\q\\/\""), "q/");
    // The escape takes 1, 2, the quote and 5; the next quote closes the string, and b is ignored
    // as following text.
    EXPECT_EQ(StringValue("\"a\\u12\"5\"b"), "a");  // a quote among the four digits belongs to them
}

TEST(KxUJsonTree, NumbersAndLookUps) {
    KxUJsonNode* root = KxUJsonParse("{\"lower\":2.5,\"neg\":-2.5,\"big\":1e300,\"arr\":[1,2]}");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(KxUJsonFindMember(root, "LOWER")->intValue, 2);
    EXPECT_EQ(KxUJsonFindMember(root, "neg")->intValue, -2);
    // Out of range the integer stops at the limit, while numberValue keeps the full double, as the
    // print at the end shows.
    EXPECT_EQ(KxUJsonFindMember(root, "big")->intValue, INT32_MAX);
    const KxUJsonNode* arr = KxUJsonFindMember(root, "arr");
    EXPECT_EQ(KxUJsonGetSize(arr), 2);
    EXPECT_EQ(KxUJsonGetItem(arr, 5), nullptr);
    EXPECT_EQ(KxUJsonGetItem(arr, -1)->intValue, 1);
    EXPECT_EQ(KxUJsonFindMember(root, "none"), nullptr);
    KxUJsonReplaceItem(KxUJsonFindMember(root, "arr"), 1, KxUJsonNewTrue());
    KxUJsonNode* unused = KxUJsonNewTrue();
    // The array has items 0 and 1, so index 2 is just past the end.
    KxUJsonReplaceItem(KxUJsonFindMember(root, "arr"), 2, unused);  // no such item: still the caller's
    char* printed = KxUJsonPrintCompact(KxUJsonFindMember(root, "arr"));
    EXPECT_STREQ(printed, "[1,true]");
    free(printed);
    // Found with case folded, and the new node takes over both the place and the stored spelling:
    // the print below still says "lower".
    KxUJsonReplaceMember(root, "LOWER", KxUJsonNewString("x"));
    KxUJsonReplaceMember(root, "none", unused);
    // Neither replacement found a target, so the node never joined the tree and deleting the root
    // would not reach it.
    KxUJsonDelete(unused);
    printed = KxUJsonPrintCompact(root);
    EXPECT_STREQ(printed, "{\"lower\":\"x\",\"neg\":-2.5,\"big\":1.0000000000000001e+300,\"arr\":[1,true]}");
    free(printed);
    KxUJsonDelete(root);
}

TEST(KxUJsonTree, PrintsWithLayout) {
    KxUJsonNode* root = KxUJsonParse("{\"a\":[1,2],\"b\":{\"c\":true},\"e\":{}}");
    ASSERT_NE(root, nullptr);
    char* printed = KxUJsonPrint(root);
    // Arrays stay on one line, while each object member gets its own, indented by depth. An empty
    // object still breaks the line before its closing brace.
    EXPECT_STREQ(printed, "{\n\t\"a\":\t[1, 2],\n\t\"b\":\t{\n\t\t\"c\":\ttrue\n\t},\n\t\"e\":\t{\n\t}\n}");
    free(printed);
    KxUJsonDelete(root);
}

TEST(KxUJsonTree, BoundsNesting) {
    // Exactly the permitted depth, 512 open arrays, must still parse.
    std::string deep(size_t(kKxUJsonMaxDepth), '[');
    deep += std::string(size_t(kKxUJsonMaxDepth), ']');
    KxUJsonNode* root = KxUJsonParse(deep.c_str());
    EXPECT_NE(root, nullptr);
    KxUJsonDelete(root);
    const std::string tooDeep(100000, '[');
    EXPECT_EQ(KxUJsonParse(tooDeep.c_str()), nullptr);
}

TEST(KxUJsonTree, PrintsNonFiniteNumbersAsNull) {
    KxUJsonNode* root = KxUJsonNewArray();
    KxUJsonAppend(root, KxUJsonNewNumber(std::nan("")));
    KxUJsonAppend(root, KxUJsonNewNumber(HUGE_VAL));
    KxUJsonAppend(root, KxUJsonNewNumber(-HUGE_VAL));
    KxUJsonAppend(root, KxUJsonNewNumber(0.1));
    char* printed = KxUJsonPrintCompact(root);
    EXPECT_STREQ(printed, "[null,null,null,0.10000000000000001]");
    KxUJsonNode* again = KxUJsonParse(printed);  // what is printed parses
    EXPECT_NE(again, nullptr);
    KxUJsonDelete(again);
    free(printed);
    KxUJsonDelete(root);
}

TEST(KxUJsonTree, PrintsNumbersInCConventionsUnderAnyLocale) {
    // German writes the decimal point as a comma. A read bound to the locale would stop 0.5 after
    // the 0, and such a print would give 0,5, which reads back as two items. The object is named
    // so that it lives through both the parse and the print.
    const KxTestThreadLocale german("de_DE.UTF-8");
    KxUJsonNode* root = KxUJsonParse("[0.5,0x10,1e21]");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(KxUJsonGetItem(root, 0)->numberValue, 0.5);
    EXPECT_EQ(KxUJsonGetItem(root, 1)->numberValue, 16);
    char* printed = KxUJsonPrintCompact(root);
    EXPECT_STREQ(printed, "[0.5,16,1e+21]");
    free(printed);
    KxUJsonDelete(root);
}

TEST(KxUJsonTree, NumbersReadAsTheCScanReadsThem) {
    struct Case {
        const char* text;
        double value;
    };
    // Wider than the JSON grammar: hexadecimal, a leading point and a trailing point are all
    // accepted. Overflow gives infinity and underflow zero, neither failing the parse. -0x1A is
    // -(16 + 10) = -26.
    const Case cases[] =
        {
            {"[-0x1A]", -26},
            {"[1e400]", HUGE_VAL},
            {"[-1e400]", -HUGE_VAL},
            {"[1e-400]", 0},
            {"[-.5]", -0.5},
            {"[1.5E+3]", 1500},
            {"[2.]", 2},
            {"[0.1]", 0.1},
            {"[12e]", 12},  // what follows the number's own characters is left to the grammar
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        KxUJsonNode* root = KxUJsonParse(c.text);
        // Compared as std::string, since == on two char pointers would compare addresses. The
        // number ends after 12, and the array then meets e where a comma or bracket must stand.
        if (c.text == std::string("[12e]")) {
            EXPECT_EQ(root, nullptr);
            continue;
        }
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(KxUJsonGetItem(root, 0)->numberValue, c.value);
        KxUJsonDelete(root);
    }
    // A million digits must be consumed as one number; its value overflows to infinity and
    // intValue stops at its maximum.
    std::string huge = "[" + std::string(1000000, '7') + "]";
    KxUJsonNode* root = KxUJsonParse(huge.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(KxUJsonGetItem(root, 0)->numberValue, HUGE_VAL);
    EXPECT_EQ(KxUJsonGetItem(root, 0)->intValue, INT32_MAX);
    KxUJsonDelete(root);
    EXPECT_EQ(KxUJsonParse("-"), nullptr);
}

// Large documents spread over many blocks of storage, with texts too long for any block, parse
// whole, print back the same text, and parse the same again once their storage is reused.
TEST(KxUJsonTree, LargeDocumentsParseWholeAndAgain) {
    std::string text = "[";
    for (int32_t i = 0; i < 200000; ++i) {
        text += i ? "," : "";
        // Every third entry is an object, the others plain numbers. The compact spelling used here
        // has to match the printer's exactly, as the print is compared with this text.
        text += i % 3 == 0 ? "{\"n\":\"s" + std::to_string(i) + "\",\"v\":[" + std::to_string(i) + ",true]}"
                           : std::to_string(i);
        // Inserted behind entry 1000, the long text has index 1001 and moves each later entry up
        // by one. That makes 200001 items, with entry 199998, a multiple of three and so an
        // object, at index 199999.
        if (i == 1000) text += ",\"" + std::string(3u << 20, 'w') + "\"";
    }
    text += "]";
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        KxUJsonNode* root = KxUJsonParse(text.c_str());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(KxUJsonGetSize(root), 200001);
        EXPECT_EQ(strlen(KxUJsonGetItem(root, 1001)->stringValue), size_t(3u << 20));
        const KxUJsonNode* record = KxUJsonGetItem(root, 199998 + 1);  // behind the long text
        ASSERT_NE(record, nullptr);
        const KxUJsonNode* name = KxUJsonFindMember(record, "N");
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name->stringValue, "s199998");
        EXPECT_EQ(KxUJsonGetItem(root, 200000)->intValue, 199999);
        char* printed = KxUJsonPrintCompact(root);
        ASSERT_NE(printed, nullptr);
        // EXPECT_TRUE keeps a mismatch from writing both texts, megabytes each, to the log.
        EXPECT_TRUE(text == printed);
        free(printed);
        KxUJsonDelete(root);
    }
}

// Parsed nodes take new names, texts and neighbours like built ones: whatever replaces a parsed
// part, and whatever a parsed part is replaced with, is released once and exactly once.
TEST(KxUJsonTree, ParsedNodesChangeLikeBuiltOnes) {
    KxUJsonNode* root = KxUJsonParse("{\"a\":\"one\",\"b\":[1,{\"c\":\"deep\"}],\"d\":\"two\"}");
    ASSERT_NE(root, nullptr);
    KxUJsonNode* b = KxUJsonFindMember(root, "b");
    KxUJsonReplaceItem(b, 1, KxUJsonNewString("new"));  // a parsed subtree goes early
    KxUJsonReplaceMember(root, "a", KxUJsonNewNumber(7));
    KxUJsonNode* d = KxUJsonFindMember(root, "d");
    // Four bytes hold "rep" and its terminating zero. The previous text is not freed here, because
    // a parsed text may lie in a block shared with other nodes.
    d->stringValue = static_cast<char*>(malloc(4));
    memcpy(d->stringValue, "rep", 4);
    KxUJsonNode* inner = KxUJsonParse("[\"x\"]");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(KxUJsonAddMember(root, "e", inner));
    KxUJsonNode* moved = KxUJsonParse("\"from another tree\"");
    ASSERT_NE(moved, nullptr);
    // The array member keeps the name it is given, but printing an array leaves names out.
    EXPECT_TRUE(KxUJsonAddMember(inner, "renamed", moved));
    char* printed = KxUJsonPrintCompact(root);
    EXPECT_STREQ(printed, "{\"a\":7,\"b\":[1,\"new\"],\"d\":\"rep\",\"e\":[\"x\",\"from another tree\"]}");
    free(printed);
    EXPECT_STREQ(moved->name, "renamed");
    // The root now owns inner, and inner owns moved, so this one call releases all three parsed
    // trees. Deleting either of the others as well would release it twice.
    KxUJsonDelete(root);
}

// An array of objects whose tree takes several megabytes of blocks.
std::string LargeDocument(int32_t records) {
    std::string text = "[";
    for (int32_t i = 0; i < records; ++i) {
        if (i) text += ",";
        text += "{\"Name\":\"Level " + std::to_string(i) + "\",\"Box\":[1,2,3,4,5,6],\"Visible\":true}";
    }
    return text + "]";
}

TEST(KxUJsonTree, KeepsBlocksOnlyInProportionToRecentParses) {
    KxUJsonReleaseKeptBlocks();
    // Each record makes ten nodes: the object, its three members and the six numbers of Box.
    const std::string large = LargeDocument(40000);
    KxUJsonNode* root = KxUJsonParse(large.c_str());
    ASSERT_NE(root, nullptr);
    KxUJsonDelete(root);
    // The baseline for the comparisons below: what one tree of this size leaves behind when
    // nothing was kept before.
    const size_t keptAfterOne = KxUJsonGetKeptBytes();
    EXPECT_GT(keptAfterOne, size_t(0));
    // A second tree of the same size takes the kept blocks and gives them back: nothing grows.
    root = KxUJsonParse(large.c_str());
    ASSERT_NE(root, nullptr);
    // Blocks in use by a living tree don't count as kept.
    EXPECT_LT(KxUJsonGetKeptBytes(), keptAfterOne);
    KxUJsonDelete(root);
    EXPECT_EQ(KxUJsonGetKeptBytes(), keptAfterOne);
    // Two large trees alive at once come back within twice what one of them needs.
    KxUJsonNode* first = KxUJsonParse(large.c_str());
    KxUJsonNode* second = KxUJsonParse(large.c_str());
    KxUJsonDelete(first);
    KxUJsonDelete(second);
    EXPECT_LE(KxUJsonGetKeptBytes(), 2 * keptAfterOne + (size_t(1) << 20));
    // Once only small documents come, the large blocks go back to the heap.
    for (int32_t i = 0; i < 8; ++i) KxUJsonDelete(KxUJsonParse("[1,2,3]"));
    // Eight small parses push the large one out of the recent ones that set the limit, and the
    // small trees leave nothing kept themselves.
    EXPECT_EQ(KxUJsonGetKeptBytes(), size_t(0));
    root = KxUJsonParse(large.c_str());
    KxUJsonDelete(root);
    // The answer equals the baseline again, so a large parse after the drop to zero keeps as much
    // as the first one did.
    EXPECT_EQ(KxUJsonReleaseKeptBlocks(), keptAfterOne);
    EXPECT_EQ(KxUJsonGetKeptBytes(), size_t(0));
}

}  // namespace json_tree_test
