#include "win32/command_line.h"

#include <gtest/gtest.h>

namespace command_line_test {

TEST(KxOwCommandLine, QuotesAsTheWindowsParserReadsBack) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* line;
    };
    const Case cases[] = {
        {"plain words", {"/usr/bin/quarlo", "a.zor"}, "/usr/bin/quarlo a.zor"},
        {"a space", {"q", "my model.zor"}, "q \"my model.zor\""},
        {"an empty argument", {"q", ""}, "q \"\""},
        {"a quote", {"q", "say \"hi\""}, "q \"say \\\"hi\\\"\""},
        {"backslashes before the closing quote", {"q", "C:\\a b\\"}, "q \"C:\\a b\\\\\""},
        {"backslashes elsewhere stay", {"q", "C:\\a\\b"}, "q C:\\a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOwJoinCommandLine(c.arguments), c.line);
    }
}

TEST(KxOwCommandLine, HidesTheCredentialsOfUrlsOnly) {
    struct Case {
        const char* text;
        const char* masked;
    };
    const Case cases[] = {
        {"q http://u:secret@127.0.0.1/a.zor", "q http://***@127.0.0.1/a.zor"},
        {"q https://user@host:8080", "q https://***@host:8080"},
        {"q http://host/a@b.zor", "q http://host/a@b.zor"},
        {"q mail@example.com", "q mail@example.com"},
        {"q ftp://a:b@h/x http://c@d", "q ftp://***@h/x http://***@d"},
        {"q http://", "q http://"},
        {"q ://@", "q ://***@"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KxOwMaskUrlCredentials(c.text), c.masked);
    }
}

TEST(KxOwCommandLine, ReadsThisProcessesArguments) {
    const std::vector<std::string> arguments = KxOwReadProcessArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("kx_win32_tests"), std::string::npos);
}

}  // namespace command_line_test
