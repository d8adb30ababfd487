/*
 * Runs the analytics client against a local TLS server and checks the requests that arrive there.
 * The fixture's answers (status, delay and size) can be changed while a client runs, which is how
 * failures, stalls and oversized answers are produced. Tests wait for a number of requests or
 * answers before they go on, so the order of the bodies is known, and then stop the client, which
 * sends the rest and ends its thread. Short update intervals bring the retries and duration
 * updates within a test's time.
 */
#include "runtime/analytics_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "runtime/crypt_hash.h"
#include "testing/http_server.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace analytics_client_test {

namespace {

using Clock = std::chrono::steady_clock;
using Form = std::map<std::string, std::string>;

// A TLS fixture whose answers the test can change while the client runs; it keeps the bodies it
// answered with 2xx, in order.
class AnalyticsServer {
public:
    // The certificate is made in m_folder, so the folder has to be declared before it. The handler
    // starts in the body, when the atomics and the list it uses already exist.
    AnalyticsServer() : m_certificate(KxTestMakeSelfSignedCertificate(m_folder.Path())) {
        m_server.StartTls(m_certificate, [this](const KxTestHttpRequest& request) {
            KxTestHttpResponse response;
            response.status = m_status.load();
            response.delayMs = m_delayMs.load();
            response.body = std::string(m_answerBytes.load(), 'a');
            // Counted after the status was read, so once WaitAnswered returns, SetStatus cannot
            // alter the answers it counted.
            ++m_answered;
            if (response.status >= 200 && response.status < 300) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_accepted.push_back(request.body);
            }
            return response;
        });
    }

    // The port is the running server's own, and caFile makes the client accept its self-signed
    // certificate.
    KxUAnalyticsConfig Config() const {
        KxUAnalyticsConfig config;
        config.appKey = "key-1";
        config.serverAddress = "https://127.0.0.1";
        config.port = m_server.Port();
        config.deviceId = "00-1A-2B-3C-4D-5E";
        config.os = "linux";
        config.osVersion = "6.1";
        config.device = "00-1A-2B-3C-4D-5E";
        config.appVersion = "3.2";
        config.countryCode = "CN";
        config.ipAddress = "10.0.0.7";
        config.caFile = m_certificate.certificatePath;
        return config;
    }

    KxTestHttpServer& Server() { return m_server; }
    // Waits until the handler has chosen the answers of count requests (the log has them earlier).
    bool WaitAnswered(size_t count) const {
        // Polls for about 10 s at most: 1000 rounds of 10 ms.
        for (int i = 0; i < 1000 && m_answered.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_answered.load() >= count;
    }
    void SetStatus(int status) { m_status = status; }
    void SetDelay(int ms) { m_delayMs = ms; }
    void SetAnswerBytes(size_t bytes) { m_answerBytes = bytes; }
    std::vector<std::string> Accepted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted;
    }

private:
    KxTestTempDir m_folder;
    KxTestCertificate m_certificate;
    KxTestHttpServer m_server;
    std::atomic<int> m_status{200};
    std::atomic<int> m_delayMs{0};
    std::atomic<size_t> m_answerBytes{2};
    std::atomic<size_t> m_answered{0};
    std::mutex m_mutex;
    std::vector<std::string> m_accepted;
};

// snprintf ends each pair with a zero, so the buffer has one character to spare: 2 bytes need 5.
// The next pair overwrites that zero, and the last one is cut off by the resize.
std::string Hex(const unsigned char* bytes, size_t count) {
    std::string out(count * 2 + 1, '\0');
    for (size_t i = 0; i < count; ++i) std::snprintf(&out[i * 2], 3, "%02x", bytes[i]);
    out.resize(count * 2);
    return out;
}

// Besides the refused schemes, the table covers a port already named in the address, a base path
// with a trailing slash, and an IPv6 literal whose colons are not a port.
TEST(KxUAnalyticsClient, RequestUrlTakesOnlyHttps) {
    const struct {
        const char* address;
        int32_t port;
        const char* url;
    } cases[] = {
        {"stats.example.org", 0, "https://stats.example.org/i"},
        {"https://stats.example.org/", 8443, "https://stats.example.org:8443/i"},
        {"HTTPS://stats.example.org", 0, "HTTPS://stats.example.org/i"},
        {"http://127.0.0.1", 80, ""},
        {"ftp://127.0.0.1", 0, ""},
        {"file:///etc/passwd", 0, ""},
        {"httpsx://host", 0, ""},
        {"https://", 443, ""},
        {"https://stats.example.org:9000", 8443, "https://stats.example.org:9000/i"},
        {"https://stats.example.org/base/", 8443, "https://stats.example.org:8443/base/i"},
        {"[::1]", 8443, "https://[::1]:8443/i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(KxUAnalyticsClient::RequestUrl(c.address, c.port), c.url);
    }
}

TEST(KxUAnalyticsClient, Utf8ReplacesUnpairedSurrogates) {
    KxTestRuntimeScope runtime;
    // Some literals are split in two because a hex escape would take a following "a" as one more
    // digit.
    const struct {
        const char16_t* text;
        const char* utf8;
    } cases[] = {
        {u"plain", "plain"},
        {u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00"
         u"a",
         "\xEF\xBF\xBD"
         "a"},
        {u"a\xD83D", "a\xEF\xBF\xBD"},
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(KxUAnalyticsClient::Utf8(c.text), c.utf8);
        // The parser rejects malformed UTF-8, so this checks the encoding independently of the
        // expected bytes.
        EXPECT_TRUE(nlohmann::json::accept("\"" + KxUAnalyticsClient::Utf8(c.text) + "\""));
    }
    EXPECT_EQ(KxUAnalyticsClient::Utf8(nullptr), "");
}

// Each case spoils one field of a configuration that otherwise works, so the refusal can only come
// from that field.
TEST(KxUAnalyticsClient, RefusesToStartWithoutKeyAddressOrHttps) {
    AnalyticsServer fixture;
    struct Case {
        const char* name;
        void (*change)(KxUAnalyticsConfig*);
    };
    const Case cases[] = {
        {"no key", [](KxUAnalyticsConfig* c) { c->appKey.clear(); }},
        {"no address", [](KxUAnalyticsConfig* c) { c->serverAddress.clear(); }},
        {"plain http", [](KxUAnalyticsConfig* c) { c->serverAddress = "http://127.0.0.1"; }},
        {"other scheme", [](KxUAnalyticsConfig* c) { c->serverAddress = "gopher://127.0.0.1"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUAnalyticsConfig config = fixture.Config();
        c.change(&config);
        KxUAnalyticsClient client;
        EXPECT_FALSE(client.Start(config));
        EXPECT_FALSE(client.IsRunning());
        // Without a session the record calls and Stop do nothing.
        client.RecordEvent("e", {});
        client.RecordCrash("t", "s", true, {});
        client.Stop();
    }
    // The fixture was reachable all along, so zero connections shows that the refusals came before
    // any network use.
    EXPECT_EQ(fixture.Server().ConnectionCount(), 0u);
}

// Waiting after each step fixes the order of the requests: begin_session, the batch of events, the
// crash, the late event and end_session.
TEST(KxUAnalyticsClient, SendsTheSessionEventsAndCrashesAsFormBodies) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(fixture.Config()));
    EXPECT_FALSE(client.Start(fixture.Config()));  // one session at a time
    ASSERT_TRUE(fixture.Server().WaitForRequests(1, 10000));

    // Four events stay below the batch size of 5; the fifth, with the segmentation, sends them
    // all.
    for (int i = 0; i < 4; ++i) client.RecordEvent("e" + std::to_string(i), {});
    client.RecordEvent("e4", {{"k", "old"}, {"k", "new"}, {"other", "x"}});
    ASSERT_TRUE(fixture.Server().WaitForRequests(2, 10000));
    client.RecordCrash("Title", "at frame 1", false, {{"num_of_cpu", "8"}});
    ASSERT_TRUE(fixture.Server().WaitForRequests(3, 10000));
    // A single event is not enough for a batch, so it waits until Stop flushes it.
    client.RecordEvent("late", {});
    client.Stop();
    EXPECT_FALSE(client.IsRunning());

    const auto requests = fixture.Server().Requests();
    // The default update interval of 60 s is far longer than the test, so no duration update is
    // expected among the five.
    ASSERT_EQ(requests.size(), 5u);
    for (const KxTestHttpRequest& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/i");  // nothing in the URL
    }
    const auto forms = fixture.Server().RequestForms();
    for (const Form& form : forms) {
        EXPECT_EQ(form.at("app_key"), "key-1");
        EXPECT_EQ(form.at("device_id"), "00-1A-2B-3C-4D-5E");
        // A timestamp in seconds would have 10 digits and fail against this 13-digit bound, so the
        // unit is checked too.
        EXPECT_GT(std::stoll(form.at("timestamp")), 1600000000000LL);
        EXPECT_LE(std::stoi(form.at("hour")), 23);
        EXPECT_LE(std::stoi(form.at("dow")), 6);
        EXPECT_TRUE(form.count("tz"));
        EXPECT_FALSE(form.at("sdk_name").empty());
        EXPECT_FALSE(form.at("sdk_version").empty());
        EXPECT_FALSE(form.count("checksum256"));
    }

    const Form& begin = forms[0];
    EXPECT_EQ(begin.at("begin_session"), "1");
    EXPECT_EQ(begin.at("country_code"), "CN");
    EXPECT_EQ(begin.at("ip_address"), "10.0.0.7");
    // ordered_json keeps the fields in the order they were sent, so the dump compares the order as
    // well as the values.
    const auto metrics = nlohmann::ordered_json::parse(begin.at("metrics"));
    EXPECT_EQ(metrics.dump(), R"({"_os":"linux","_os_version":"6.1","_device":"00-1A-2B-3C-4D-5E",)"
                              R"("_resolution":"","_carrier":"","_app_version":"3.2"})");

    const auto events = nlohmann::json::parse(forms[1].at("events"));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], nlohmann::json::parse(R"({"key":"e0","count":1})"));
    // The pair "k" was given twice, and the later value won.
    EXPECT_EQ(events[4]["segmentation"], nlohmann::json::parse(R"({"k":"new","other":"x"})"));

    const auto crash = nlohmann::ordered_json::parse(forms[2].at("crash"));
    EXPECT_EQ(crash.dump(), R"({"_os":"linux","_os_version":"6.1","_app_version":"3.2","_name":"Title",)"
                            R"("_error":"at frame 1","_nonfatal":false,"num_of_cpu":"8"})");

    // Stop sends what waits, then the end of the session.
    EXPECT_EQ(nlohmann::json::parse(forms[3].at("events"))[0]["key"], "late");
    EXPECT_EQ(forms[4].at("end_session"), "1");
    EXPECT_GE(std::stoi(forms[4].at("session_duration")), 0);
}

TEST(KxUAnalyticsClient, UpdatesTheSessionDurationAtEveryInterval) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    KxUAnalyticsConfig config = fixture.Config();
    config.updateIntervalMs = 200;
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(config));
    // One event is too few for a batch, so only the update can have sent it before Stop.
    client.RecordEvent("pending", {});
    // These are begin_session, the events and two duration updates.
    ASSERT_TRUE(fixture.Server().WaitForRequests(4, 10000));
    client.Stop();
    const auto forms = fixture.Server().RequestForms();
    // The update first sends the waiting event, then the duration.
    EXPECT_EQ(nlohmann::json::parse(forms[1].at("events"))[0]["key"], "pending");
    EXPECT_TRUE(forms[2].count("session_duration"));
    // Tells a periodic update from the end of the session, which carries a session_duration as
    // well.
    EXPECT_FALSE(forms[2].count("end_session"));
    EXPECT_TRUE(forms[3].count("session_duration"));
}

TEST(KxUAnalyticsClient, SignsEveryBodyWithTheSalt) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    KxUAnalyticsConfig config = fixture.Config();
    config.salt = "pepper";
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(config));
    client.RecordEvent("x", {});
    client.Stop();
    // The test hashes on its own account after the client has stopped, so it needs its own Init,
    // paired with the Term at the end.
    KxUSysCryptHash::Init();
    const auto requests = fixture.Server().Requests();
    // begin_session, the event flushed by Stop, and end_session.
    ASSERT_EQ(requests.size(), 3u);
    for (const KxTestHttpRequest& request : requests) {
        const size_t at = request.body.rfind("&checksum256=");
        ASSERT_NE(at, std::string::npos);
        // Rebuilds what was signed: the body up to the checksum field, followed directly by the
        // salt.
        const std::string signedPart = request.body.substr(0, at) + "pepper";
        unsigned char digest[32];
        KxUSysCryptHashHandle* hash = KxUSysCryptHash::NewDefault(1);
        ASSERT_NE(hash, nullptr);
        hash->HashData(signedPart.data(), int32_t(signedPart.size()));
        ASSERT_TRUE(KxUSysCryptHash::Finish(hash, digest, sizeof(digest)));
        // "&checksum256=" has 13 characters, so the digits start at at + 13.
        EXPECT_EQ(request.body.substr(at + 13), Hex(digest, sizeof(digest)));
    }
    KxUSysCryptHash::Term();
}

// While begin_session fails it stays at the front and holds back everything behind it, so the
// first body accepted has to be the first one sent.
TEST(KxUAnalyticsClient, KeepsFailedRequestsForTheNextUpdate) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    fixture.SetStatus(500);
    KxUAnalyticsConfig config = fixture.Config();
    config.updateIntervalMs = 200;
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(config));
    // The first try comes at once and the others at the updates, so three answers take about 400
    // ms.
    ASSERT_TRUE(fixture.WaitAnswered(3));  // begin_session, tried at each update
    fixture.SetStatus(200);
    // Three or more failures come first, so six requests include begin_session's success and some
    // that waited behind it.
    ASSERT_TRUE(fixture.Server().WaitForRequests(6, 10000));
    client.Stop();
    const auto requests = fixture.Server().Requests();
    const auto accepted = fixture.Accepted();
    ASSERT_GE(accepted.size(), 2u);
    // The same body, timestamp included, went out again until it was taken.
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(accepted[0], requests[0].body);
    EXPECT_EQ(KxTestParseForm(accepted.back()).count("end_session"), 1u);
    // Counts how often begin_session was accepted: once taken, it must not be sent again.
    size_t begins = 0;
    for (const std::string& body : accepted) begins += KxTestParseForm(body).count("begin_session");
    EXPECT_EQ(begins, 1u);
}

TEST(KxUAnalyticsClient, DropsTheOldestBeyondTheQueueLimit) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    fixture.SetStatus(503);
    KxUAnalyticsConfig config = fixture.Config();
    config.updateIntervalMs = 500;
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(config));
    // Once the first request has failed, the client holds its retries until the next update, so
    // the crashes pile up in the queue meanwhile.
    ASSERT_TRUE(fixture.WaitAnswered(1));
    for (int i = 0; i < 150; ++i) client.RecordCrash("crash " + std::to_string(i), "", true, {});
    fixture.SetStatus(200);
    const size_t before = fixture.Server().RequestCount();
    // A full queue holds 100 requests, and all of them go out once the server answers 200.
    ASSERT_TRUE(fixture.Server().WaitForRequests(before + 100, 20000));
    client.Stop();
    std::vector<int> crashes;
    for (const std::string& body : fixture.Accepted()) {
        const Form form = KxTestParseForm(body);
        // begin_session was the oldest of more than 100 requests and therefore the first to be
        // dropped.
        EXPECT_FALSE(form.count("begin_session"));
        // The name is "crash " and a number, so the text from position 6 is the index: "crash 57"
        // gives 57.
        if (form.count("crash"))
            crashes.push_back(
                std::stoi(nlohmann::json::parse(form.at("crash"))["_name"].get<std::string>().substr(6)));
    }
    // Duration updates and end_session share the queue with the crashes and may push out a few
    // more of them, so slightly fewer than 100 are allowed.
    ASSERT_GE(crashes.size(), 98u);
    EXPECT_LE(crashes.size(), 100u);
    // The survivors have to be the newest, without a gap: 100 of them are 50 to 149, and 99 are 51
    // to 149.
    for (size_t i = 0; i < crashes.size(); ++i) EXPECT_EQ(crashes[i], int(150 - crashes.size() + i));
}

// If the cut answer counted as a failure, begin_session would be sent again at the next update and
// show up among the later forms.
TEST(KxUAnalyticsClient, ReadsAtMost64KiBOfAnAnswer) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    fixture.SetAnswerBytes(4 * 1024 * 1024);
    KxUAnalyticsConfig config = fixture.Config();
    config.updateIntervalMs = 200;
    KxUAnalyticsClient client;
    ASSERT_TRUE(client.Start(config));
    ASSERT_TRUE(fixture.Server().WaitForRequests(3, 10000));
    client.Stop();
    // A 2xx answer cut at the limit still delivered its request: begin_session went out once.
    const auto forms = fixture.Server().RequestForms();
    EXPECT_EQ(forms[0].count("begin_session"), 1u);
    for (size_t i = 1; i < forms.size(); ++i) EXPECT_EQ(forms[i].count("begin_session"), 0u) << i;
    EXPECT_EQ(forms.back().count("end_session"), 1u);
}

TEST(KxUAnalyticsClient, StopKeepsItsBoundAgainstSlowAndMissingServers) {
    KxTestRuntimeScope runtime;
    // A bound socket that does not listen refuses every connection.
    const int closed = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, and getsockname then tells which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size), 0);

    AnalyticsServer fixture;
    // The refused round runs first and does not touch the fixture, so the request count at the end
    // belongs to the stalled round alone.
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow ? "stalled server" : "server down");
        KxUAnalyticsConfig config = fixture.Config();
        config.stopTimeoutMs = 500;
        if (slow) {
            // Far longer than the 500 ms Stop may take, so the answer cannot arrive in time.
            fixture.SetDelay(30000);
        } else {
            config.port = ntohs(address.sin_port);
        }
        KxUAnalyticsClient client;
        ASSERT_TRUE(client.Start(config));
        client.RecordEvent("e", {});
        if (slow) {
            // Makes sure a transfer is in flight when Stop is called, the case in which the
            // deadline has to cut it.
            ASSERT_TRUE(fixture.Server().WaitForRequests(1, 10000));
        }
        // Record calls never wait on the network.
        const auto recordStart = Clock::now();
        // Twenty events fill several batches, so the timing covers the building and queuing of
        // requests as well.
        for (int i = 0; i < 20; ++i) client.RecordEvent("more", {});
        EXPECT_LT(Clock::now() - recordStart, std::chrono::milliseconds(200));
        const auto stopStart = Clock::now();
        client.Stop();
        const auto took = Clock::now() - stopStart;
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        if (slow) {
            // Stop has to use its time waiting for the stalled answer. A refused connection fails
            // at once, so that round has no lower bound.
            EXPECT_GE(took, std::chrono::milliseconds(400));
        }
    }
    // Kept open until here so that no other process can take the port during the refused round.
    close(closed);
    // The stalled fixture got begin_session only: nothing after it while it hung.
    EXPECT_EQ(fixture.Server().RequestCount(), 1u);
}

TEST(KxUAnalyticsClient, SendsNothingToAServerItCannotVerify) {
    KxTestRuntimeScope runtime;
    AnalyticsServer fixture;
    KxUAnalyticsConfig config = fixture.Config();
    config.caFile.clear();  // the system's store does not know the fixture
    KxUAnalyticsClient client;
    // Start does not connect, so it succeeds; the certificate is checked by the sending thread
    // during its transfer.
    ASSERT_TRUE(client.Start(config));
    client.RecordCrash("t", "s", true, {});
    // Waits up to about 2 s for the client to connect, so that the zero requests below cannot
    // simply mean that it never tried.
    for (int i = 0; i < 200 && fixture.Server().ConnectionCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.Stop();
    EXPECT_GE(fixture.Server().ConnectionCount(), 1u);
    // A connection was made, but the handshake failed before any request was written.
    EXPECT_EQ(fixture.Server().RequestCount(), 0u);
}

}  // namespace

}  // namespace analytics_client_test
