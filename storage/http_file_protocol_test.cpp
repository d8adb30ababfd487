#include "storage/http_file_protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sys_file.h"
#include "storage/file_info.h"
#include "storage/progress.h"
#include "testing/http_server.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace http_file_protocol_test {

namespace {

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(char(*text));
    return out;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 16);
    }
    return bytes;
}

KxTestHttpResponse Answer(int status, std::vector<std::pair<std::string, std::string>> headers = {},
                          std::string body = "") {
    KxTestHttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
}

// A protocol object of its own per test (no shared information cache), with settings that keep
// every failure quick, and no proxy from the environment unless a test sets one.
class HttpProtocolTest : public ::testing::Test {
protected:
    HttpProtocolTest() {
        KxUHttpSettings settings;
        settings.connectTimeoutMs = 3000;
        settings.stallSeconds = 1;
        protocol.SetSettings(settings);
        KxUHttpSetCredentialCallback(KxUHttpDefaultCredentials);
        KxUHttpSetProxyCredentialCallback(nullptr);
    }
    ~HttpProtocolTest() override { KxUHttpSetCredentialCallback(nullptr); }

    std::u16string Url(const KxTestHttpServer& server, const std::string& path) const {
        return Wide(server.BaseUrl() + path);
    }

    KxTestRuntimeScope runtime;
    KxTestScopedEnv noHttpProxy{"http_proxy", nullptr};
    KxTestScopedEnv noHttpsProxy{"https_proxy", nullptr};
    KxTestScopedEnv noHttpsProxyUpper{"HTTPS_PROXY", nullptr};
    KxTestScopedEnv noAllProxy{"all_proxy", nullptr};
    KxTestScopedEnv noAllProxyUpper{"ALL_PROXY", nullptr};
    KxTestHttpRoutes routes;
    KxTestHttpServer server;
    KxUHttpFileProtocol protocol;
};

TEST_F(HttpProtocolTest, HeadAnswerFillsSizeRevisionAndTime) {
    routes.Add("/model.zor", [](const KxTestHttpRequest&) {
        return Answer(200, {{"Content-Length", "123456"},
                            {"ETag", "\"v42\""},
                            {"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"}});
    });
    server.Start(routes.Handler());
    KxUFileInfo info;
    ASSERT_TRUE(protocol.GetFileInfo(Url(server, "/model.zor").c_str(), &info));
    EXPECT_TRUE(info.HasSize());
    EXPECT_EQ(info.GetSize(), 123456u);
    EXPECT_EQ(Narrow(info.GetRevisionId()), "\"v42\"");
    EXPECT_EQ(info.GetModificationTime(), 784111777u);
    const std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].Header("Range"), nullptr);
    ASSERT_NE(requests[0].Header("Cache-Control"), nullptr);
    EXPECT_EQ(*requests[0].Header("Cache-Control"), "no-cache");
    ASSERT_NE(requests[0].Header("User-Agent"), nullptr);
    EXPECT_EQ(*requests[0].Header("User-Agent"), protocol.GetSettings().userAgent);
}

TEST_F(HttpProtocolTest, RefusedHeadFallsBackToTwoByteGet) {
    routes.Add("/a.zor", [](const KxTestHttpRequest& request) {
        if (request.method == "HEAD") return Answer(405);
        return Answer(206, {{"Content-Range", "bytes 0-1/123456"}}, "ab");
    });
    server.Start(routes.Handler());
    KxUFileInfo info;
    ASSERT_TRUE(protocol.Stat(Url(server, "/a.zor").c_str(), &info, u"X-One: 1\n\n  X-Two: 2  \n", 2));
    EXPECT_EQ(info.GetSize(), 123456u);
    EXPECT_FALSE(info.HasRevisionId());
    const std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
    ASSERT_NE(requests[1].Header("Range"), nullptr);
    EXPECT_EQ(*requests[1].Header("Range"), "bytes=0-1");
    ASSERT_NE(requests[1].Header("X-Two"), nullptr);
    EXPECT_EQ(*requests[1].Header("X-Two"), "2");
}

TEST_F(HttpProtocolTest, StatRefusesAnswersThatTellNothing) {
    struct Case {
        const char* name;
        int32_t mode;
        KxTestHttpResponse answer;
    };
    const Case cases[] = {
        {"206 of another range, no tag, no time", 1,
         Answer(206, {{"Content-Range", "bytes 2-3/123456"}}, "cd")},
        {"206 without a total", 1, Answer(206, {{"Content-Range", "bytes 0-1/*"}}, "ab")},
        {"overflowing Content-Length", 2, Answer(200, {{"Content-Length", "99999999999999999999999"}})},
        {"405 to a GET", 1, Answer(405)},
        {"404", 2, Answer(404)},
        {"head over 64 KiB", 2,
         Answer(200, {{"ETag", "\"x\""},
                      {"X-Filler-1", std::string(40000, 'f')},
                      {"X-Filler-2", std::string(40000, 'f')}})},
    };
    server.Start(routes.Handler());
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/case" + std::to_string(index++);
        routes.Script(path, {c.answer});
        KxUFileInfo info;
        EXPECT_FALSE(protocol.Stat(Url(server, path).c_str(), &info, nullptr, c.mode));
    }
}

TEST_F(HttpProtocolTest, BadGatewayIsAskedAgainThreeTimes) {
    routes.Script("/three", {Answer(502), Answer(502), Answer(502), Answer(200, {{"Content-Length", "7"}})});
    routes.Script("/four", {Answer(502), Answer(502), Answer(502), Answer(502),
                            Answer(200, {{"Content-Length", "7"}})});
    server.Start(routes.Handler());
    KxUFileInfo info;
    EXPECT_TRUE(protocol.GetFileInfo(Url(server, "/three").c_str(), &info));
    EXPECT_EQ(info.GetSize(), 7u);
    EXPECT_EQ(server.RequestCount(), 4u);
    EXPECT_FALSE(protocol.GetFileInfo(Url(server, "/four").c_str(), &info));
    EXPECT_EQ(server.RequestCount(), 8u);
}

TEST_F(HttpProtocolTest, InformationIsReusedWhileValid) {
    routes.Add("/c.zor", [](const KxTestHttpRequest&) { return Answer(200, {{"Content-Length", "10"}}); });
    server.Start(routes.Handler());
    protocol.GetInfoCache().validitySeconds = 1;
    const std::u16string url = Url(server, "/c.zor");
    KxUFileInfo first, second;
    ASSERT_TRUE(protocol.GetFileInfo(url.c_str(), &first));
    ASSERT_TRUE(protocol.GetFileInfo(url.c_str(), &second));
    EXPECT_EQ(second.GetSize(), 10u);
    EXPECT_EQ(server.RequestCount(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_TRUE(protocol.GetFileInfo(url.c_str(), &second));
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(HttpProtocolTest, StatGetStopsOnceTheHeadIsIn) {
    routes.Add("/huge", [](const KxTestHttpRequest&) {
        KxTestHttpResponse response;
        response.headers = {{"ETag", "\"h\""}};
        response.generatedBytes = 100ull << 20;
        return response;
    });
    server.Start(routes.Handler());
    KxUFileInfo info;
    ASSERT_TRUE(protocol.Stat(Url(server, "/huge").c_str(), &info, nullptr, 1));
    EXPECT_EQ(info.GetSize(), 100ull << 20);
    server.Stop();
    EXPECT_LT(server.BodyBytesSent(), 1ull << 20);
}

TEST_F(HttpProtocolTest, RedirectLoopsEndAtTheLimit) {
    routes.Add("/loop", [](const KxTestHttpRequest&) { return Answer(302, {{"Location", "/loop"}}); });
    routes.Add("/moved", [](const KxTestHttpRequest&) { return Answer(301, {{"Location", "/c.zor"}}); });
    routes.Add("/c.zor", [](const KxTestHttpRequest&) { return Answer(200, {{"Content-Length", "5"}}); });
    server.Start(routes.Handler());
    KxUFileInfo info;
    EXPECT_FALSE(protocol.GetFileInfo(Url(server, "/loop").c_str(), &info));
    EXPECT_EQ(server.RequestCount(), 11u);
    ASSERT_TRUE(protocol.GetFileInfo(Url(server, "/moved").c_str(), &info));
    EXPECT_EQ(info.GetSize(), 5u);
}

// One context, connection and request over the fixture, as a download state uses them.
struct RangeReader {
    RangeReader(KxUHttpFileProtocol& of, const std::u16string& url) : protocol(of) {
        context = protocol.Open(url.c_str(), false);
        connection = protocol.OpenConnection(context);
    }
    ~RangeReader() {
        protocol.CloseConnection(connection);
        protocol.Close(context);
    }
    int64_t Read(uint64_t offset, uint32_t length, std::string* out, uint64_t* total = nullptr) {
        out->assign(length, '\0');
        void* request = protocol.CreateRequest(context, offset, length);
        const int64_t read =
            protocol.ReadRangeRaw(context, connection, request, offset, length, out->data(), total);
        protocol.FreeRequest(request);
        return read;
    }
    bool ReadExactly(uint64_t offset, uint32_t length, std::string* out) {
        out->assign(length, '\0');
        void* request = protocol.CreateRequest(context, offset, length);
        const bool read = protocol.ReadRange(context, connection, request, offset, length, out->data());
        protocol.FreeRequest(request);
        return read;
    }

    KxUHttpFileProtocol& protocol;
    void* context = nullptr;
    void* connection = nullptr;
};

TEST_F(HttpProtocolTest, RangedReadsAskForTheirBytesOnOneConnection) {
    const std::string content = Pattern(300000);
    routes.AddFile("/f.zor", content, "\"e\"");
    server.Start(routes.Handler());
    RangeReader reader(protocol, Url(server, "/f.zor"));
    ASSERT_NE(reader.context, nullptr);
    ASSERT_NE(reader.connection, nullptr);
    std::string block;
    ASSERT_TRUE(reader.ReadExactly(131072, 65536, &block));
    EXPECT_EQ(block, content.substr(131072, 65536));
    uint64_t total = 0;
    EXPECT_EQ(reader.Read(0, 65536, &block, &total), 65536);
    EXPECT_EQ(total, content.size());
    EXPECT_EQ(block, content.substr(0, 65536));
    // The last block is short: fewer bytes than asked, so not an exact read.
    EXPECT_EQ(reader.Read(262144, 65536, &block), -1);
    EXPECT_EQ(reader.Read(262144, 300000 - 262144, &block), 300000 - 262144);
    EXPECT_EQ(reader.Read(5, 0, &block), 0);
    EXPECT_EQ(reader.Read(5, 0, &block, &total), -1);
    const std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_GE(requests.size(), 1u);
    ASSERT_NE(requests[0].Header("Range"), nullptr);
    EXPECT_EQ(*requests[0].Header("Range"), "bytes=131072-196607");
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST_F(HttpProtocolTest, RangedReadsRefuseBytesOfAnotherRange) {
    const std::string content = Pattern(262144);
    server.Start(routes.Handler());
    struct Case {
        const char* name;
        uint64_t offset;
        KxTestHttpResponse answer;
        int64_t expected;
    };
    const Case cases[] = {
        {"206 naming bytes 0-65535", 131072,
         Answer(206, {{"Content-Range", "bytes 0-65535/262144"}}, content.substr(0, 65536)), -1},
        {"206 with a longer body", 131072,
         Answer(206, {{"Content-Range", "bytes 131072-196607/262144"}}, content.substr(131072, 65537)), -1},
        {"206 without Content-Range", 131072, Answer(206, {}, content.substr(131072, 65536)), -1},
        {"206 with an overflowing total", 131072,
         Answer(206, {{"Content-Range", "bytes 131072-196607/999999999999999999999"}},
                content.substr(131072, 65536)),
         -1},
        {"206 with an unknown total", 131072,
         Answer(206, {{"Content-Range", "bytes 131072-196607/*"}}, content.substr(131072, 65536)), 65536},
        {"200 for offset 0", 0, Answer(200, {}, content), 65536},
        {"200 for offset 65536", 65536, Answer(200, {}, content), -1},
        {"416", 131072, Answer(416), -1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/r" + std::to_string(index++);
        routes.Script(path, {c.answer});
        RangeReader reader(protocol, Url(server, path));
        std::string block;
        EXPECT_EQ(reader.Read(c.offset, 65536, &block), c.expected);
        if (c.expected == 65536) {
            EXPECT_EQ(block, content.substr(size_t(c.offset), 65536));
        }
        routes.Script(path, {c.answer});
        EXPECT_EQ(reader.ReadExactly(c.offset, 65536, &block), c.expected == 65536);
    }
}

TEST_F(HttpProtocolTest, CutAndStalledBodiesAreShortReads) {
    const std::string content = Pattern(65536);
    server.Start(routes.Handler());
    KxTestHttpResponse cut = Answer(206, {{"Content-Range", "bytes 0-65535/65536"}}, content);
    cut.cutAfter = 1000;
    KxTestHttpResponse stalled = cut;
    stalled.cutAfter = -1;
    // One byte, then silence: the transfer rate drops below the stall limit at once.
    stalled.stallAfter = 1;
    stalled.stallMs = 10000;
    routes.Script("/cut", {cut});
    routes.Script("/stall", {stalled, stalled, stalled});
    std::string block;
    {
        RangeReader reader(protocol, Url(server, "/cut"));
        EXPECT_EQ(reader.Read(0, 65536, &block), 1000);
    }
    {
        RangeReader reader(protocol, Url(server, "/stall"));
        EXPECT_EQ(reader.Read(0, 65536, &block), 1);
    }
    // A stall is a timeout: tried three times in all.
    EXPECT_EQ(server.RequestCount(), 4u);
}

TEST_F(HttpProtocolTest, CredentialsAnswerOneUnauthorisedOverTls) {
    KxTestTempDir folder;
    const KxTestCertificate certificate = KxTestMakeSelfSignedCertificate(folder.Path());
    // "user:secret" in base64.
    routes.Add("/private.zor", [](const KxTestHttpRequest& request) {
        const std::string* auth = request.Header("Authorization");
        if (auth && *auth == "Basic dXNlcjpzZWNyZXQ=") return Answer(200, {{"Content-Length", "77"}});
        return Answer(401, {{"WWW-Authenticate", "Basic realm=\"models\""}});
    });
    routes.Add("/never.zor", [](const KxTestHttpRequest&) {
        return Answer(401, {{"WWW-Authenticate", "Basic realm=\"models\""}});
    });
    server.StartTls(certificate, routes.Handler());
    const std::string port = std::to_string(server.Port());
    KxUFileInfo info;
    // Without trusting the fixture's certificate nothing reaches it.
    EXPECT_FALSE(protocol.GetFileInfo(Wide("https://127.0.0.1:" + port + "/private.zor").c_str(), &info));
    EXPECT_EQ(server.RequestCount(), 0u);

    KxUHttpSettings settings = protocol.GetSettings();
    settings.caFile = certificate.certificatePath;
    protocol.SetSettings(settings);
    ASSERT_TRUE(
        protocol.GetFileInfo(Wide("https://user:secret@127.0.0.1:" + port + "/private.zor").c_str(), &info));
    EXPECT_EQ(info.GetSize(), 77u);
    std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), nullptr);
    ASSERT_NE(requests[1].Header("Authorization"), nullptr);

    EXPECT_FALSE(
        protocol.GetFileInfo(Wide("https://user:secret@127.0.0.1:" + port + "/never.zor").c_str(), &info));
    EXPECT_EQ(server.RequestCount(), 4u);
}

TEST_F(HttpProtocolTest, PlainHttpNeverCarriesCredentials) {
    routes.Add("/private.zor", [](const KxTestHttpRequest&) {
        return Answer(401, {{"WWW-Authenticate", "Basic realm=\"models\""}});
    });
    server.Start(routes.Handler());
    const std::u16string url =
        Wide("http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/private.zor");
    KxUFileInfo info;
    EXPECT_FALSE(protocol.GetFileInfo(url.c_str(), &info));
    RangeReader reader(protocol, url);
    std::string block;
    EXPECT_EQ(reader.Read(0, 100, &block), -1);
    const std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const KxTestHttpRequest& request : requests) {
        EXPECT_EQ(request.Header("Authorization"), nullptr);
        EXPECT_EQ(request.target.find("secret"), std::string::npos);
        EXPECT_EQ(request.target.find("user"), std::string::npos);
    }
}

TEST_F(HttpProtocolTest, RedirectFromHttpsToHttpIsNotFollowed) {
    KxTestTempDir folder;
    const KxTestCertificate certificate = KxTestMakeSelfSignedCertificate(folder.Path());
    KxTestHttpRoutes plainRoutes;
    plainRoutes.Add("/f.zor", [](const KxTestHttpRequest&) {
        return Answer(200, {{"Content-Length", "3"}});
    });
    KxTestHttpServer plain;
    plain.Start(plainRoutes.Handler());
    const std::string target = plain.BaseUrl() + "/f.zor";
    routes.Add("/f.zor", [target](const KxTestHttpRequest&) { return Answer(302, {{"Location", target}}); });
    server.StartTls(certificate, routes.Handler());
    KxUHttpSettings settings = protocol.GetSettings();
    settings.caFile = certificate.certificatePath;
    protocol.SetSettings(settings);
    KxUFileInfo info;
    EXPECT_FALSE(protocol.GetFileInfo(Url(server, "/f.zor").c_str(), &info));
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(plain.RequestCount(), 0u);
}

int32_t ProxyPair(const char16_t*, KxUString* user, KxUString* password) {
    user->Assign(u"proxyuser");
    password->Assign(u"proxypass");
    return 0;
}

TEST_F(HttpProtocolTest, ProxiesNeverGetTheUrlsPair) {
    // The fixture is the proxy: it sees absolute targets and asks for proxy credentials.
    routes.Add("/model.zor", [](const KxTestHttpRequest& request) {
        const std::string* auth = request.Header("Proxy-Authorization");
        // "proxyuser:proxypass" in base64.
        if (auth && *auth == "Basic cHJveHl1c2VyOnByb3h5cGFzcw==")
            return Answer(200, {{"Content-Length", "9"}});
        return Answer(407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
    });
    server.Start(routes.Handler());
    KxTestScopedEnv proxy("http_proxy", server.BaseUrl().c_str());
    KxTestScopedEnv noProxy("no_proxy", nullptr);
    KxTestScopedEnv noProxyUpper("NO_PROXY", nullptr);
    const std::u16string url = u"http://user:secret@models.example.invalid/model.zor";
    KxUFileInfo info;
    EXPECT_FALSE(protocol.GetFileInfo(url.c_str(), &info));
    ASSERT_EQ(server.RequestCount(), 1u);
    KxUHttpSetProxyCredentialCallback(ProxyPair);
    protocol.GetInfoCache().Clear();
    ASSERT_TRUE(protocol.GetFileInfo(url.c_str(), &info));
    EXPECT_EQ(info.GetSize(), 9u);
    const std::vector<KxTestHttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("Proxy-Authorization"), nullptr);
    for (const KxTestHttpRequest& request : requests) {
        EXPECT_EQ(request.target, "http://models.example.invalid/model.zor");
        EXPECT_EQ(request.Header("Authorization"), nullptr);
        const std::string* auth = request.Header("Proxy-Authorization");
        // "user:secret" in base64 must never appear.
        if (auth) {
            EXPECT_EQ(auth->find("dXNlcjpzZWNyZXQ="), std::string::npos);
        }
    }
}

class Recorder : public KxUProgress {
public:
    bool Update(double fraction) override {
        values.push_back(fraction);
        return true;
    }
    std::vector<double> values;
};

TEST_F(HttpProtocolTest, DownloadReplacesTheTargetOnlyWhenComplete) {
    const std::string content = Pattern(3 << 20);
    routes.AddFile("/big.zor", content);
    KxTestHttpResponse cut = Answer(200, {}, content);
    cut.cutAfter = 100000;
    KxTestHttpResponse stalled = Answer(200, {}, content);
    stalled.stallAfter = 1;
    stalled.stallMs = 10000;
    routes.Script("/cut.zor", {cut});
    routes.Script("/stall.zor", {stalled});
    server.Start(routes.Handler());
    KxTestTempDir folder;
    const std::u16string target = Wide(folder.File("big.zor"));
    Recorder progress;
    ASSERT_TRUE(protocol.DownloadToFile(Url(server, "/big.zor").c_str(), target.c_str(), &progress));
    uint64_t size = 0;
    ASSERT_TRUE(KxUSysFile::GetSize(target.c_str(), &size));
    EXPECT_EQ(size, content.size());
    {
        FILE* file = std::fopen(folder.File("big.zor").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::string read(content.size(), '\0');
        EXPECT_EQ(std::fread(read.data(), 1, read.size(), file), read.size());
        std::fclose(file);
        EXPECT_TRUE(read == content);
    }
    ASSERT_GE(progress.values.size(), 2u);
    EXPECT_EQ(progress.values.front(), 0.0);
    EXPECT_EQ(progress.values.back(), 1.0);
    for (size_t i = 1; i < progress.values.size(); ++i) EXPECT_GE(progress.values[i], progress.values[i - 1]);

    for (const char* path : {"/missing.zor", "/cut.zor", "/stall.zor"}) {
        SCOPED_TRACE(path);
        const std::u16string failed = Wide(folder.File(std::string(path + 1)));
        EXPECT_FALSE(protocol.DownloadToFile(Url(server, path).c_str(), failed.c_str(), nullptr));
        EXPECT_FALSE(KxUSysFile::Exists(failed.c_str()));
    }
    // Nothing but the one complete copy stays in the folder.
    int32_t files = 0;
    KxUSysFileFind* find = KxUSysFile::FindFirst(Wide(folder.Path()).c_str());
    for (; find && KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) ++files;
    KxUSysFile::FindCloseIfOpen(find);
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(protocol.HasSystemDownloadCache());
    KxUString cachePath;
    EXPECT_FALSE(protocol.DownloadToCacheFile(Url(server, "/big.zor").c_str(), nullptr, &cachePath));
}

TEST_F(HttpProtocolTest, ComponentRegistersOneObjectForBothSchemes) {
    KxUHttpFileProtocol::Init();
    KxUFileProtocolRegistry* registry = KxUFileProtocolRegistry::Get();
    KxUFileProtocol* http = registry->FindByScheme(u"http");
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http, registry->FindByScheme(u"https"));
    EXPECT_EQ(http, KxUHttpFileProtocol::Get());
    EXPECT_EQ(KxUHttpCredentialCallback.load(), &KxUHttpDefaultCredentials);
    EXPECT_TRUE(http->IsRemote());
    EXPECT_TRUE(http->CanStream());
    EXPECT_TRUE(http->CanDownloadWhole());
    EXPECT_FALSE(http->WriteRange(nullptr, 0, 1, "x"));
    KxUHttpFileProtocol::Term();
    EXPECT_EQ(KxUHttpFileProtocol::Get(), nullptr);
}

TEST(KxUHttpCredentials, DefaultsAreTheUrlsOwnPair) {
    KxTestRuntimeScope runtime;
    KxUString user, password;
    EXPECT_EQ(KxUHttpDefaultCredentials(u"https://ann:pw@host/f.zor", &user, &password), 0);
    EXPECT_EQ(Narrow(user.GetData()), "ann");
    EXPECT_EQ(Narrow(password.GetData()), "pw");
    EXPECT_EQ(KxUHttpDefaultCredentials(u"https://ann@host/f.zor", &user, &password), 1);
    EXPECT_EQ(KxUHttpDefaultCredentials(u"https://host/f.zor", &user, &password), 1);
    KxUHttpSetCredentialCallback(nullptr);
    EXPECT_EQ(KxUHttpCallCredentials(u"https://host/", &user, &password), 0);
    EXPECT_EQ(KxUHttpCallProxyCredentials(u"https://host/", &user, &password), 1);
}

TEST(KxUHttpAppendHeaders, TrimsLinesAndSkipsBlankOnes) {
    KxTestRuntimeScope runtime;
    KxUString8 headers;
    headers.Assign("Range: bytes=0-1");
    KxUHttpAppendHeaders(&headers, u"  A: 1 \n\n\t\nB: 2\r\n");
    EXPECT_STREQ(headers.GetData(), "Range: bytes=0-1\r\nA: 1\r\nB: 2");
}

}  // namespace

}  // namespace http_file_protocol_test
