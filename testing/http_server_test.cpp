/*
 * Runs the loopback test server against real libcurl clients and compares both ends: what the
 * client received, kept in Fetched, and what the server logged. FetchOnce makes a fresh handle for
 * each request, so each call that reaches the server costs one connection. The keep-alive test
 * instead passes one handle to Fetch twice, and the stop test drives a curl multi handle so that
 * the test thread stays free while an answer is pending. The last two tests cover the routing
 * handler and the reduction of a request target to its path.
 */
#include "testing/http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "testing/temp_dir.h"
#include "testing/wait.h"

namespace http_server_test {

namespace {

// The status stays 0 when no response arrived, so a check of the status alone also catches a
// failed transfer.
struct Fetched {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers;
};

// Serves as both body and header callback; target must be a std::string. libcurl aborts the
// transfer when the returned count differs from the bytes it handed over.
size_t Collect(char* bytes, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(bytes, size * count);
    return size * count;
}

// One request through libcurl; a null body is a GET. With reuse the same handle serves both calls
// of a keep-alive test.
Fetched Fetch(CURL* curl, const std::string& url, const char* body, const std::string& caFile,
              curl_slist* headers = nullptr) {
    Fetched out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The server's threads run in this same process, so libcurl must not use signals for its
    // timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    // The handle keeps the addresses of this call's strings after the return, so they must be set
    // anew before each transfer on a reused handle.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
    // Null also clears a list left by an earlier call. libcurl does not copy the list, so callers
    // free it only after the fetch.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Left unset for an empty path, which keeps libcurl's default trust store; a reused handle
    // would keep the file of an earlier call.
    if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    if (body) {
        // libcurl neither copies the body nor is told its size: the text must live until the
        // transfer ends, and it stops at the first zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body);
    } else {
        // Switches a reused handle back from POST, which an earlier body would have left set.
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    out.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    return out;
}

Fetched FetchOnce(const std::string& url, const char* body = nullptr, const std::string& caFile = "",
                  curl_slist* headers = nullptr) {
    CURL* curl = curl_easy_init();
    Fetched out = Fetch(curl, url, body, caFile, headers);
    curl_easy_cleanup(curl);
    return out;
}

TEST(KxTestHttpServer, AnswersWithTheHandlersStatusHeadersAndBody) {
    KxTestHttpServer server;
    server.Start([](const KxTestHttpRequest& request) {
        KxTestHttpResponse response;
        if (request.target == "/missing") {
            response.status = 404;
        } else {
            response.status = 206;
            response.headers = {{"Content-Range", "bytes 0-4/10"}};
            response.body = "hello";
        }
        return response;
    });
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(server.BaseUrl(), "http://127.0.0.1:" + std::to_string(server.Port()));

    // The query must survive in the logged target, while the handler's exact comparison with
    // "/missing" sends this request to the 206 branch.
    const Fetched partial = FetchOnce(server.BaseUrl() + "/data?part=1");
    ASSERT_EQ(partial.result, CURLE_OK);
    EXPECT_EQ(partial.status, 206);
    EXPECT_EQ(partial.body, "hello");
    EXPECT_NE(partial.headers.find("Content-Range: bytes 0-4/10"), std::string::npos);
    const Fetched missing = FetchOnce(server.BaseUrl() + "/missing");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.empty());

    const auto requests = server.Requests();
    // Fatal, because the checks below index the log.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/data?part=1");
    ASSERT_NE(requests[0].Header("host"), nullptr);
    EXPECT_EQ(*requests[0].Header("HOST"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(requests[1].target, "/missing");
}

TEST(KxTestHttpServer, LogsBodiesOfEveryTransferForm) {
    KxTestHttpServer server;
    server.Start();
    const std::string big(3 * 1024 * 1024, 'x');  // large enough for curl to ask "Expect: 100-continue"
    // Each header makes libcurl frame the body differently: the first request has a plain
    // Content-Length, the second sends chunks, and the third asks for an interim 100 answer before
    // its 3 * 1024 * 1024 = 3145728 bytes. The log must hold the bare body in all three cases.
    curl_slist* chunked = curl_slist_append(nullptr, "Transfer-Encoding: chunked");
    curl_slist* expect = curl_slist_append(nullptr, "Expect: 100-continue");
    EXPECT_EQ(FetchOnce(server.BaseUrl() + "/a", "a=1&b=%20", "").status, 200);
    EXPECT_EQ(FetchOnce(server.BaseUrl() + "/b", "chunked body", "", chunked).status, 200);
    EXPECT_EQ(FetchOnce(server.BaseUrl() + "/c", big.c_str(), "", expect).status, 200);
    curl_slist_free_all(chunked);
    curl_slist_free_all(expect);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    // The log keeps the raw text: "%20" is not decoded here.
    EXPECT_EQ(requests[0].body, "a=1&b=%20");
    EXPECT_EQ(*requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, "chunked body");
    EXPECT_EQ(requests[2].body.size(), big.size());
    EXPECT_EQ(requests[2].body, big);
}

TEST(KxTestHttpServer, KeepsConnectionsAliveAcrossRequests) {
    KxTestHttpServer server;
    server.Start();
    // The handle owns the connection cache, so both requests must use it. The second can share the
    // connection only if the client can tell where the first, empty answer ends.
    CURL* curl = curl_easy_init();
    EXPECT_EQ(Fetch(curl, server.BaseUrl() + "/1", nullptr, "").status, 200);
    EXPECT_EQ(Fetch(curl, server.BaseUrl() + "/2", "x", "").status, 200);
    curl_easy_cleanup(curl);
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(KxTestHttpServer, ServesTlsToClientsThatTrustItsCertificate) {
    // Declared before the server and the fetches, so the folder outlives every use of the
    // certificate's path.
    KxTestTempDir folder;
    const KxTestCertificate certificate = KxTestMakeSelfSignedCertificate(folder.Path());
    KxTestHttpServer server;
    server.StartTls(certificate, [](const KxTestHttpRequest& request) {
        KxTestHttpResponse response;
        response.body = "secure " + request.body;
        return response;
    });
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(server.BaseUrl().rfind("https://127.0.0.1:", 0), 0u);

    const Fetched trusted = FetchOnce(server.BaseUrl() + "/i", "k=v", certificate.certificatePath);
    ASSERT_EQ(trusted.result, CURLE_OK) << curl_easy_strerror(trusted.result);
    EXPECT_EQ(trusted.body, "secure k=v");
    // The same certificate under a host name it names works too.
    const Fetched byName = FetchOnce("https://localhost:" + std::to_string(server.Port()) + "/i", "n",
                                     certificate.certificatePath);
    EXPECT_EQ(byName.result, CURLE_OK) << curl_easy_strerror(byName.result);

    // A client with the system's store refuses the handshake: no request reaches the log.
    const Fetched untrusted = FetchOnce(server.BaseUrl() + "/i", "k=v");
    EXPECT_NE(untrusted.result, CURLE_OK);
    // Two trusted requests were logged; the refused handshake adds a third connection but no
    // request.
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(server.ConnectionCount(), 3u);
}

TEST(KxTestHttpServer, StopCutsDelayedAnswersAndIdleConnections) {
    KxTestHttpServer server;
    server.Start([](const KxTestHttpRequest&) {
        KxTestHttpResponse response;
        // Far longer than the test may take, so the answer is still pending when Stop is called.
        response.delayMs = 60000;
        return response;
    });
    // curl_easy_perform would block this thread until the answer came; the multi interface lets
    // the test call Stop in between.
    CURLM* multi = curl_multi_init();
    CURL* curl = curl_easy_init();
    const std::string url = server.BaseUrl() + "/slow";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, curl);
    int running = 1;
    // One step of the client: move the transfer on, then wait at most 10 ms for socket activity.
    // The transfer advances only while a poll below calls this.
    const auto perform = [&] {
        curl_multi_perform(multi, &running);
        curl_multi_poll(multi, nullptr, 0, 10, nullptr);
    };
    // A request is logged before its handler runs, so the count reaches 1 although the answer is a
    // minute away.
    KxTestPollFor(
        "the request to reach the server", [&] { return server.RequestCount() != 0; }, perform);
    ASSERT_EQ(server.RequestCount(), 1u);

    // A stop that waited for the answer would take its whole minute.
    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kKxTestWaitMs));
    // The client sees the connection closed without an answer.
    KxTestPollFor(
        "the client to see the connection closed", [&] { return running == 0; }, perform);
    // With the multi interface the transfer's result comes as a message. It must be read before
    // the handle is removed, which invalidates the message.
    int left = 0;
    CURLMsg* message = curl_multi_info_read(multi, &left);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->data.result, CURLE_OK);
    curl_multi_remove_handle(multi, curl);
    curl_easy_cleanup(curl);
    curl_multi_cleanup(multi);

    // The log outlives the stop.
    EXPECT_EQ(server.Requests().at(0).target, "/slow");
}

TEST(KxTestHttpServer, RoutesServeRangesScriptsAndGeneratedBodies) {
    // Declared before the server, so the routes are destroyed only after the server has joined its
    // threads.
    KxTestHttpRoutes routes;
    routes.AddFile("/file", "0123456789", "\"t\"");
    KxTestHttpResponse first;
    first.status = 503;
    routes.Script("/file", {first});
    KxTestHttpResponse generated;
    generated.generatedBytes = 100000;
    routes.Script("/generated", {generated});
    KxTestHttpResponse cut;
    cut.body = std::string(5000, 'c');
    cut.cutAfter = 100;
    routes.Script("/cut", {cut});
    KxTestHttpServer server;
    server.Start(routes.Handler());
    const std::string base = server.BaseUrl();

    EXPECT_EQ(FetchOnce(base + "/file").status, 503);  // the script goes first
    curl_slist* range = curl_slist_append(nullptr, "Range: bytes=2-4");
    // The route matches without the query. Both ends of a range count: 2-4 is three bytes, "234".
    Fetched part = FetchOnce(base + "/file?x=1", nullptr, "", range);
    curl_slist_free_all(range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "234");
    EXPECT_NE(part.headers.find("Content-Range: bytes 2-4/10"), std::string::npos);
    EXPECT_NE(part.headers.find("ETag: \"t\""), std::string::npos);
    // A suffix range counts from the end: the last 3 of 10 bytes start at offset 7, giving "789".
    curl_slist* suffix = curl_slist_append(nullptr, "Range: bytes=-3");
    EXPECT_EQ(FetchOnce(base + "/file", nullptr, "", suffix).body, "789");
    curl_slist_free_all(suffix);
    // Offset 20 lies past the 10 bytes, so nothing can be served and the answer is 416.
    curl_slist* beyond = curl_slist_append(nullptr, "Range: bytes=20-");
    EXPECT_EQ(FetchOnce(base + "/file", nullptr, "", beyond).status, 416);
    curl_slist_free_all(beyond);
    EXPECT_EQ(FetchOnce(base + "/file").body, "0123456789");
    EXPECT_EQ(FetchOnce(base + "/nothing").status, 404);

    // The counter already includes the bodies sent above, so only the difference belongs to the
    // next answer.
    const uint64_t before = server.BodyBytesSent();
    Fetched big = FetchOnce(base + "/generated");
    ASSERT_EQ(big.body.size(), 100000u);
    EXPECT_EQ(big.body[0], 'a');
    // The expected letters fit an alphabet repeated every 26 bytes: offset 27 is 26 + 1, the
    // second letter.
    EXPECT_EQ(big.body[27], 'b');
    // The server counts a piece when its write returns, which can be after the client has read it.
    KxTestPollFor("the server to count the body sent",
                  [&] { return server.BodyBytesSent() - before >= 100000u; });
    EXPECT_EQ(server.BodyBytesSent() - before, 100000u);

    Fetched shortened = FetchOnce(base + "/cut");
    // libcurl reports a partial file when the connection ends before the announced length; here
    // 100 of 5000 bytes arrive.
    EXPECT_EQ(shortened.result, CURLE_PARTIAL_FILE);
    EXPECT_EQ(shortened.body.size(), 100u);
}

// A proxy request carries a whole URL as its target. Scheme, host and query are dropped, and a URL
// without a path yields "/" rather than an empty string.
TEST(KxTestHttpServer, ProxyTargetsReduceToTheirPath) {
    KxTestHttpRequest request;
    request.target = "http://example.invalid/a/b.zor?q=1";
    EXPECT_EQ(KxTestRequestPath(request), "/a/b.zor");
    request.target = "/c?x";
    EXPECT_EQ(KxTestRequestPath(request), "/c");
    request.target = "http://example.invalid";
    EXPECT_EQ(KxTestRequestPath(request), "/");
}

}  // namespace

}  // namespace http_server_test
