/*
 * Checks the wildcard matcher and the link target resolver against tables of inputs and expected
 * results. Each test loops over its table and labels failures with the case's own texts. The
 * resolver cases pair a link with a model file, since the same link can be accepted with a folder
 * and refused without one.
 */
#include "win32/hyperlink_link.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace hyperlink_link_test {

TEST(KxOmWin32WildcardMatch, MatchesTheWholeTextCaseSensitively) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    };
    const Case cases[] = {
        {u"a.mp3", u"*.mp3", true},
        {u"a.MP3", u"*.mp3", false},
        {u"a.mp3.txt", u"*.mp3", false},
        {u"http://x", u"http:*", true},
        {u"xhttp://x", u"http:*", false},  // a literal start must stand at position 0
        {u"www.a.org", u"www.*", true},
        {u"abc", u"abc", true},
        {u"abc", u"ab", false},
        {u"ab", u"abc", false},
        {u"a.b", u"*.*", true},
        {u"ab", u"*.*", false},
        {u"a.b.c", u"a*c", true},
        {u"a.b.cd", u"a*c", false},
        {u"", u"*", true},
        {u"", u"", true},
        {u"x", u"", false},
        {u"abab", u"*ab", false},  // a piece after "*" is taken at its first occurrence
        {u"aXbYc", u"a*b*c", true},
        {u"aXcYb", u"a*b*c", false},
    };
    for (const Case& c : cases) {
        // Each char16_t is narrowed to char for the label, which is enough because the texts in
        // the table are ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " / " +
                     std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
        EXPECT_EQ(KxOmWin32WildcardMatch(c.text, c.pattern), c.match);
    }
}

TEST(KxOmWin32ResolveLinkTarget, OpensUrlsUnchangedAndRelativeNamesInTheModelFolder) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* link;
        const char16_t* model;
        const char16_t* target;  // null: refused
    };
    const Case cases[] = {
        {u"https://example.org/a b", u"/data/m.zor", u"https://example.org/a b"},
        {u"  www.x  ", u"/data/m.zor", u"www.x"},
        {u"file:///tmp/a", u"/data/m.zor", u"file:///tmp/a"},
        {u"doc.pdf", u"/data/plant/m.zor", u"/data/plant/doc.pdf"},
        {u"HTTPS://x", u"/data/m.zor", u"/data/HTTPS:/x"},
        {u"/opt/a.pdf", u"/data/m.zor", u"/opt/a.pdf"},
        {u"C:\\a.pdf", u"/data/m.zor", u"C:\\a.pdf"},
        {u"\\\\server\\a.pdf", u"/data/m.zor", u"\\\\server\\a.pdf"},
        // The quoted text alone is opened, never the words after it.
        {u"\"/opt/p\" -x y", u"/data/m.zor", u"/opt/p"},
        {u"\" /opt/p ", u"/data/m.zor", u"/opt/p"},
        {u"; touch marker", u"/data/m.zor", u"/data/; touch marker"},
        // Without a model folder a relative name stays relative; one taken for an option is refused.
        {u"doc.pdf", nullptr, u"doc.pdf"},
        {u"-rf", nullptr, nullptr},
        {u"\"-rf\" x", u"", nullptr},
        {u"-rf", u"/data/m.zor", u"/data/-rf"},
        {u"   ", u"/data/m.zor", nullptr},
        {u"\"\" x", u"/data/m.zor", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A null link needs its own label, because measuring its length would read through the
        // null pointer.
        SCOPED_TRACE(c.link ? std::string(c.link, c.link + std::char_traits<char16_t>::length(c.link))
                            : "null");
        KxUString out;
        const bool opened = KxOmWin32ResolveLinkTarget(c.link, c.model, &out);
        // A wrong verdict ends the whole test here, while a wrong target text below is recorded
        // and the loop goes on. The output is compared only after success.
        ASSERT_EQ(opened, c.target != nullptr);
        if (opened) {
            EXPECT_EQ(std::u16string(out.GetData()), c.target);
        }
    }
}

}  // namespace hyperlink_link_test
