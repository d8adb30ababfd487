/*
 * Feeds complete response heads to the header collector and texts to the two parsers, then checks
 * what they keep and what they refuse. The head tests go through one helper that cuts a string
 * into lines as a client would receive them. The parser test runs accepted and refused ranges from
 * a table. The limits are tested at their edges, with one byte or one unit between success and
 * failure.
 */
#include "storage/http_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace http_headers_test {

namespace {

void Feed(KxUHttpHeaders& headers, const std::string& head) {
    size_t at = 0;
    while (at < head.size()) {
        size_t end = head.find('\n', at);
        // The newline stays with its line, as AddLine expects; a last piece without one is passed
        // on as it is.
        end = end == std::string::npos ? head.size() : end + 1;
        headers.AddLine(head.data() + at, end - at);
        at = end;
    }
}

TEST(KxUHttpHeaders, KeepsTheLastResponsesFields) {
    KxUHttpHeaders headers;
    Feed(
        headers,
        "HTTP/1.1 302 Found\r\nLocation: /b\r\nETag: \"old\"\r\n\r\n"
        "HTTP/1.1 206 Partial Content\r\ncontent-range:  bytes 0-1/10 \r\nETag: \"new\"\r\nX-Empty:\r\n\r\n");
    EXPECT_TRUE(headers.IsComplete());
    EXPECT_EQ(headers.GetStatus(), 206);
    ASSERT_NE(headers.Find("Content-Range"), nullptr);
    EXPECT_EQ(*headers.Find("CONTENT-RANGE"), "bytes 0-1/10");
    EXPECT_EQ(*headers.Find("etag"), "\"new\"");
    // Location came with the 302 head alone, so its absence shows that the second status line
    // cleared the earlier fields.
    EXPECT_EQ(headers.Find("Location"), nullptr);
    ASSERT_NE(headers.Find("X-Empty"), nullptr);
    EXPECT_EQ(*headers.Find("X-Empty"), "");
}

TEST(KxUHttpHeaders, RefusesOversizedHeadsAndValues) {
    KxUHttpHeaders headers;
    // The two values lie on either side of eMaxValueBytes: 8191 is dropped, 8190 is kept.
    Feed(headers, "HTTP/1.1 200 OK\r\nETag: " + std::string(8191, 'e') +
                      "\r\nX-Fine: " + std::string(8190, 'f') + "\r\n\r\n");
    EXPECT_EQ(headers.Find("ETag"), nullptr);
    ASSERT_NE(headers.Find("X-Fine"), nullptr);
    KxUHttpHeaders huge;
    Feed(huge, "HTTP/1.1 200 OK\r\n");
    // Each line adds 4007 or 4008 bytes after the 17 of the status line, so the head passes 65536
    // at the seventeenth, with i at 16; the bound of 20 only stops a loop that would not end.
    for (int i = 0; i < 20 && !huge.IsOverLimit(); ++i)
        Feed(huge, "X-" + std::to_string(i) + ": " + std::string(4000, 'x') + "\r\n");
    EXPECT_TRUE(huge.IsOverLimit());
    // The refusal lasts: even a blank line is turned down, and the fields gathered before are
    // gone.
    EXPECT_FALSE(huge.AddLine("\r\n", 2));
    EXPECT_EQ(huge.Find("X-1"), nullptr);
    KxUHttpHeaders statusless;
    Feed(statusless, "HTTP/1.1 abc\r\n\r\n");
    EXPECT_EQ(statusless.GetStatus(), 0);
    EXPECT_FALSE(statusless.IsComplete());
}

TEST(KxUHttpParse, NumbersAndContentRanges) {
    uint64_t value = 0;
    EXPECT_TRUE(KxUHttpParseNumber("18446744073709551615", 20, &value));
    EXPECT_EQ(value, UINT64_MAX);
    EXPECT_FALSE(KxUHttpParseNumber("18446744073709551616", 20, &value));
    EXPECT_FALSE(KxUHttpParseNumber("12a", 3, &value));
    EXPECT_FALSE(KxUHttpParseNumber("", 0, &value));
    EXPECT_FALSE(KxUHttpParseNumber("-1", 2, &value));

    struct Case {
        const char* text;
        bool ok;
        uint64_t first, last, total;
        bool known;
    };
    // The refused rows each break one rule, such as last below first, last equal to the total, a
    // total beyond 64 bits, or a blank after the total.
    const Case cases[] = {
        {"bytes 0-1/123456", true, 0, 1, 123456, true},
        {"bytes 131072-196607/*", true, 131072, 196607, 0, false},
        {"bytes  5-5/6", true, 5, 5, 6, true},
        {"bytes 5-4/6", false, 0, 0, 0, false},
        {"bytes 0-9/9", false, 0, 0, 0, false},
        {"bytes */100", false, 0, 0, 0, false},
        {"bytes 0-1/99999999999999999999", false, 0, 0, 0, false},
        {"bytes=0-1/10", false, 0, 0, 0, false},
        {"items 0-1/10", false, 0, 0, 0, false},
        {"bytes 0-1", false, 0, 0, 0, false},
        {"bytes 0-1/10 ", false, 0, 0, 0, false},
        {"", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row expects a 7, so a number left unwritten shows up as a mismatch.
        uint64_t first = 7, last = 7, total = 7;
        bool known = true;
        EXPECT_EQ(KxUHttpParseContentRange(c.text, &first, &last, &total, &known), c.ok);
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
            EXPECT_EQ(known, c.known);
        }
    }
}

}  // namespace

}  // namespace http_headers_test
