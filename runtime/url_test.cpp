/*
 * Checks URL parsing, composing, normalising, resolving, relating and comparing through the public
 * interface, mostly with tables of input and expected text. Results are converted to narrow
 * strings first, so that they compare by content and a null part can be told from an empty one.
 * Several tests compose a URL after parsing it, which exercises both directions at once. All tests
 * but the last, which only looks up default ports, hold a runtime scope for their whole body.
 */
#include "runtime/url.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/runtime_scope.h"

namespace url_test {

namespace {

// Comparing the wide pointers directly with EXPECT_EQ would compare addresses. A null text becomes
// "<null>", which fails against an expected empty string.
std::string Narrow(const char16_t* text) {
    if (!text) return "<null>";
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

// Uses the default of GetLocalPath, so the returned path is unescaped.
std::string LocalPath(const KxUUrl& url) {
    KxUString path;
    EXPECT_TRUE(url.GetLocalPath(&path));
    return Narrow(path.GetData());
}

}  // namespace

TEST(KxUUrl, ParsesNinePartsAndComposesBack) {
    const KxTestRuntimeScope runtime;
    // Fills all nine parts. The port differs from the default of "https", otherwise Compose would
    // drop it and the final comparison with this text would fail.
    const char16_t* text = u"https://user:pw@host.example:8080/a/b.zor;p=1?q=2#frag";
    KxUUrl url(text);
    ASSERT_TRUE(url.IsValid());
    EXPECT_EQ(Narrow(url.GetScheme()), "https");
    EXPECT_EQ(Narrow(url.GetHost()), "host.example");
    EXPECT_EQ(Narrow(url.GetUser()), "user");
    EXPECT_EQ(Narrow(url.GetPassword()), "pw");
    EXPECT_EQ(url.GetPort(), 8080);
    EXPECT_EQ(Narrow(url.GetPath()), "/a/b.zor");
    EXPECT_EQ(Narrow(url.GetParameters()), ";p=1");
    EXPECT_EQ(Narrow(url.GetQuery()), "?q=2");
    EXPECT_EQ(Narrow(url.GetFragment()), "#frag");
    EXPECT_EQ(Narrow(url.GetRequestPath()), "/a/b.zor;p=1?q=2#frag");
    EXPECT_TRUE(url.Recompose());
    EXPECT_EQ(Narrow(url.GetText()), Narrow(text));
}

TEST(KxUUrl, PortsDefaultsAndAbsentParts) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* text;
        int32_t port;
        const char* composed;
    };
    // Each row gives the port after parsing and the text after composing. Port 80 vanishes for
    // "http" while 81 stays. "HTTPS" finds its default 443 without case yet keeps its spelling,
    // since composing does not lower it, and "zz" has no default.
    const Case cases[] = {
        {u"http://h:80/x", 80, "http://h/x"},
        {u"http://h:81/x", 81, "http://h:81/x"},
        {u"http://h/x", 80, "http://h/x"},
        {u"HTTPS://h/x", 443, "HTTPS://h/x"},
        {u"ftp://h", 21, "ftp://h"},
        {u"http://h:/x", 80, "http://h:/x"},  // nothing after ":" is no port
        {u"http://h:65535/x", 65535, "http://h:65535/x"},
        {u"http://[::1]:8080/a", 8080, "http://[::1]:8080/a"},
        {u"http://[fe80::1]/x", 80, "http://[fe80::1]/x"},
        {u"http://u@[::1]:81", 81, "http://u@[::1]:81"},
        {u"zz://u@h:7/x", 7, "zz://u@h:7/x"},
        {u"zz://h/x", 0, "zz://h/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        KxUUrl url(c.text);
        // A failed ASSERT leaves the whole test, so the rows after it would not run; the trace
        // names the row concerned.
        ASSERT_TRUE(url.IsValid());
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_TRUE(url.Recompose());
        EXPECT_EQ(Narrow(url.GetText()), c.composed);
    }
    // The text ends with the host, so the parts after it must be null, not empty.
    KxUUrl bare(u"http://h");
    EXPECT_EQ(bare.GetPath(), nullptr);
    EXPECT_EQ(bare.GetQuery(), nullptr);
    EXPECT_EQ(bare.GetUser(), nullptr);
}

TEST(KxUUrl, BracketedHostsKeepTheirBrackets) {
    const KxTestRuntimeScope runtime;
    // The host contains colons of its own; the port must come from the one after "]".
    KxUUrl url(u"http://[::1]:8080/a");
    ASSERT_TRUE(url.IsValid());
    EXPECT_EQ(Narrow(url.GetHost()), "[::1]");
    EXPECT_EQ(url.GetPort(), 8080);
    EXPECT_EQ(Narrow(url.GetPath()), "/a");
}

TEST(KxUUrl, RejectsMalformedPortsAndBrackets) {
    const KxTestRuntimeScope runtime;
    // The rows cover an unclosed bracket, text between "]" and the port, units that are not
    // digits, and values just above and far above 65535. "000080" has an acceptable value but six
    // digits, and the eleven nines are refused by their length before being added up.
    const char16_t* const texts[] = {
        u"http://[::1",      u"http://[::1]x/",         u"http://[::1]x:80/",  u"http://host:abc/x",
        u"http://h:8x/x",    u"http://host:99999/x",    u"http://host:65536/", u"http://host:-1/",
        u"http://h:000080/", u"http://h:99999999999/x",
    };
    for (const char16_t* text : texts) {
        SCOPED_TRACE(Narrow(text));
        EXPECT_FALSE(KxUUrl(text).IsValid());
        // The static parse must report the same failure as the flag of the class.
        KxUUrlParts parts;
        EXPECT_FALSE(KxUUrlParts::Parse(text, &parts));
    }
}

TEST(KxUUrl, RejectsNullLongAndLeadingColon) {
    const KxTestRuntimeScope runtime;
    std::u16string text = u"http://h/";
    // Pads the text to exactly 8191 units, the longest one accepted; the unit added next takes it
    // over the limit.
    text.resize(8191, u'a');
    EXPECT_TRUE(KxUUrl(text.c_str()).IsValid());
    text.push_back(u'a');
    EXPECT_FALSE(KxUUrl(text.c_str()).IsValid());
    EXPECT_FALSE(KxUUrl(nullptr).IsValid());
    EXPECT_FALSE(KxUUrl(u":x").IsValid());
    EXPECT_FALSE(KxUUrl().IsValid());
    KxUUrlParts parts;
    EXPECT_FALSE(KxUUrlParts::Parse(u"://x", &parts));
}

TEST(KxUUrl, SchemesNeedSlashesAndSchemeUnits) {
    const KxTestRuntimeScope runtime;
    // One slash after the colon is not enough for a scheme, so the drive letter stays in the path.
    KxUUrl drive(u"C:/a/b.zor");
    EXPECT_EQ(drive.GetScheme(), nullptr);
    EXPECT_EQ(Narrow(drive.GetPath()), "C:/a/b.zor");
    KxUUrl mail(u"mailto:x@y");
    EXPECT_EQ(mail.GetScheme(), nullptr);
    // Here "://" is present, but the space before it is not allowed in a scheme.
    KxUUrl odd(u"a b://h/x");
    EXPECT_EQ(odd.GetScheme(), nullptr);
}

TEST(KxUUrl, NormalisesLocalPathsIntoFileUrls) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* text;
        const char* normalised;
        const char* local;
    };
    // The first row goes through all steps: "\" becomes "/", the space becomes "%20", and "/" goes
    // before the drive. The local path then loses that "/" and gets its space back. In the "HTTP"
    // row the existing "%20" must not be escaped a second time.
    const Case cases[] = {
        {u"C:\\Models\\a b.zor", "file:///C:/Models/a%20b.zor", "C:/Models/a b.zor"},
        {u"/home/u/a b.zor", "file:///home/u/a%20b.zor", "/home/u/a b.zor"},
        {u"file:///home/u/a#1.zor", "file:///home/u/a#1.zor", "/home/u/a#1.zor"},
        {u"file:///home/u/a;b?c.zor", "file:///home/u/a;b?c.zor", "/home/u/a;b?c.zor"},
        {u"HTTP://Host.Example/A%20B{x}", "http://host.example/A%20B%7Bx%7D", "/A B{x}"},
        {u"http://h/a%41%zz%2", "http://h/a%41%zz%2", "/a%41%zz%2"},  // not one of the forms
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        KxUUrl url(c.text, true);
        ASSERT_TRUE(url.IsValid());
        EXPECT_EQ(Narrow(url.GetText()), c.normalised);
        EXPECT_EQ(LocalPath(url), c.local);
    }
    // Unlike the "file" rows above, an "http" URL leaves "#b?c" out of its local path.
    KxUUrl http(u"http://h/a#b?c");
    EXPECT_EQ(LocalPath(http), "/a");
    EXPECT_TRUE(KxUUrl(u"file:///C:/x", true).IsFile());
    EXPECT_TRUE(KxUUrl(u"FILE:///C:/x").IsFile());
    EXPECT_FALSE(KxUUrl(u"http://h/").IsFile());
}

TEST(KxUUrl, EscapesTheElevenCharacters) {
    const KxTestRuntimeScope runtime;
    KxUString escaped, back;
    // With flags 0 the backslash survives, and so does the percent sign, which is not among the
    // eleven.
    KxUUrl::Escape(u" \"<>{}|^[]`%\\a", &escaped, 0);
    EXPECT_EQ(Narrow(escaped.GetData()), "%20%22%3C%3E%7B%7D%7C%5E%5B%5D%60%\\a");
    KxUUrl::Unescape(escaped.GetData(), &back);
    EXPECT_EQ(Narrow(back.GetData()), " \"<>{}|^[]`%\\a");
    KxUUrl::Escape(u"a\\b", &escaped, 1);
    EXPECT_EQ(Narrow(escaped.GetData()), "a/b");
    // Neither a form with a lower-case digit nor a lone "%" at the end is decoded.
    KxUUrl::Unescape(u"%3c%", &back);
    EXPECT_EQ(Narrow(back.GetData()), "%3c%");
    // The output still holds the previous text here, so this also shows that a null input replaces
    // it with null.
    KxUUrl::Unescape(nullptr, &back);
    EXPECT_EQ(back.GetData(), nullptr);
}

TEST(KxUUrl, ResolvesRelativeUrls) {
    const KxTestRuntimeScope runtime;
    const KxUUrl base(u"http://h/a/b/doc.zor?q#f");
    struct Case {
        const char16_t* relative;
        const char* resolved;
    };
    // The base folder is "/a/b/". Of four "../" two cancel "b/" and "a/" and two remain. "c/.."
    // removes "c/" again, while "c/." keeps it. A path that starts with "/" is taken unchanged,
    // with its "./". "?r" loses the base fragment, but the empty text returns the base whole.
    const Case cases[] = {
        {u"../x/y.zor", "http://h/a/x/y.zor"},
        {u"./y.zor", "http://h/a/b/y.zor"},
        {u"y.zor", "http://h/a/b/y.zor"},
        {u"../../../../y.zor", "http://h/../../y.zor"},  // ".." beyond the root stays
        {u"c/..", "http://h/a/b/"},
        {u"c/.", "http://h/a/b/c/"},
        {u"/abs/./p.zor", "http://h/abs/./p.zor"},
        {u"#g", "http://h/a/b/doc.zor?q#g"},
        {u"?r", "http://h/a/b/doc.zor?r"},
        {u"//other/p", "http://other/p"},
        {u"https://x/y", "https://x/y"},
        {u"", "http://h/a/b/doc.zor?q#f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.relative));
        KxUUrl result;
        EXPECT_TRUE(base.Resolve(KxUUrl(c.relative), &result));
        EXPECT_EQ(Narrow(result.GetText()), c.resolved);
    }
    KxUUrl result;
    // With an empty base the relative URL comes back as it is, still without a scheme.
    EXPECT_TRUE(KxUUrl().Resolve(KxUUrl(u"x/y"), &result));
    EXPECT_EQ(Narrow(result.GetText()), "x/y");
    // A base path that ends in "/" is a folder: nothing of it is dropped.
    EXPECT_TRUE(KxUUrl(u"http://h/a/b/").Resolve(KxUUrl(u"c.zor"), &result));
    EXPECT_EQ(Narrow(result.GetText()), "http://h/a/b/c.zor");
}

TEST(KxUUrl, MakesUrlsRelative) {
    const KxTestRuntimeScope runtime;
    const KxUUrl base(u"http://h/a/b/doc.zor");
    // A fresh result has no scheme or host, and MakeRelative adds none, so its text is the bare
    // relative path.
    KxUUrl result;
    EXPECT_TRUE(base.MakeRelative(KxUUrl(u"http://h/a/c/x.zor"), &result));
    EXPECT_EQ(Narrow(result.GetText()), "../c/x.zor");
    KxUUrl inside;
    EXPECT_TRUE(base.MakeRelative(KxUUrl(u"http://h/a/b/d/e.zor;p?q#f"), &inside));
    EXPECT_EQ(Narrow(inside.GetText()), "d/e.zor;p?q#f");
    KxUUrl back;
    // Resolving against the same base undoes the step: "../c/x.zor" from "/a/b/" leads back to
    // "/a/c/x.zor".
    EXPECT_TRUE(base.Resolve(result, &back));
    EXPECT_EQ(Narrow(back.GetText()), "http://h/a/c/x.zor");
}

TEST(KxUUrl, ComparesNormalisedTexts) {
    const KxTestRuntimeScope runtime;
    const KxUUrl a(u"http://HOST.example/Dir/File.zor");
    const KxUUrl b(u"http://host.example/Dir/File.zor");
    const KxUUrl c(u"http://host.example/dir/file.zor");
    // The host differs in case only, which normalising removes; the path keeps its case unless the
    // flag says otherwise.
    EXPECT_TRUE(a.Equals(b, false));
    EXPECT_FALSE(a.Equals(c, false));
    EXPECT_TRUE(a.Equals(c, true));
    EXPECT_TRUE(KxUUrl(u"C:\\a b").Equals(KxUUrl(u"file:///C:/a%20b"), false));
    const KxUUrl copy(a);
    EXPECT_EQ(Narrow(copy.GetText()), Narrow(a.GetText()));
    EXPECT_EQ(Narrow(copy.GetRequestPath()), "/Dir/File.zor");
}

TEST(KxUUrl, DefaultPortsIgnoreCase) {
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"FTP"), 21);
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"ssh"), 22);
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"Telnet"), 23);
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"http"), 80);
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"hTTps"), 443);
    // A scheme missing from the table gives 0, as does a null one.
    EXPECT_EQ(KxUUrl::GetDefaultPort(u"gopher"), 0);
    EXPECT_EQ(KxUUrl::GetDefaultPort(nullptr), 0);
}

}  // namespace url_test
