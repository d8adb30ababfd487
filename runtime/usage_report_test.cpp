/*
 * Checks the analytics session at two levels. The identity and version rules run as pure functions
 * over tables of cases, while the session tests run the real client against a local TLS server and
 * examine what arrived there. UsageSession ties the second kind together: it sets the process-wide
 * settings before the test calls Start, and its destructor stops the session before it resets
 * them. The tests share that global state, so they rely on this cleanup and cannot run side by
 * side in one process.
 */
#include "runtime/usage_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/usage_report_internal.h"
#include "testing/http_server.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace usage_report_test {

namespace {

using kx_usage_report::Interface;

// Keeps only the low byte of each character, which is enough for the ASCII texts compared here.
std::string Narrow(const KxUString& text) {
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i) out += char(text.GetData()[i]);
    return out;
}

Interface Make(const char* name, std::vector<uint8_t> mac, std::vector<std::string> ipv4,
               bool isVirtual = false, bool loopback = false) {
    Interface item;
    item.name = name;
    item.mac = std::move(mac);
    item.ipv4 = std::move(ipv4);
    item.isVirtual = isVirtual;
    item.loopback = loopback;
    return item;
}

// Each case gives the expected texts as well as the result, because a failed search can still
// leave a MAC text behind, as "no address at all" shows.
TEST(KxUUsageReport, IdentityFollowsTheInterfaceOrder) {
    KxTestRuntimeScope runtime;
    const std::vector<uint8_t> real = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const std::vector<uint8_t> second = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F};
    struct Case {
        const char* name;
        std::vector<Interface> list;
        bool found;
        const char* mac;
        const char* ip;
    };
    const Case cases[] = {
        {"only virtual",
         {Make("docker0", real, {"172.17.0.1"}, true), Make("veth1", second, {"10.0.0.1"}, true)},
         false,
         "",
         ""},
        {"loopback skipped",
         {Make("lo", {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, false, true), Make("eth0", real, {"192.168.1.5"})},
         true,
         "00-1A-2B-3C-4D-5E",
         "192.168.1.5"},
        {"first with an address ends the search",
         {Make("eth0", second, {"0.0.0.0"}), Make("eth1", real, {"0.0.0.0", "10.1.2.3"}),
          Make("eth2", second, {"10.9.9.9"})},
         true,
         "00-1A-2B-3C-4D-5E",
         "10.1.2.3"},
        {"no address at all", {Make("eth0", real, {})}, false, "00-1A-2B-3C-4D-5E", ""},
        {"empty list", {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString mac, ip;
        EXPECT_EQ(kx_usage_report::IdentityFrom(c.list, &mac, &ip), c.found);
        EXPECT_EQ(Narrow(mac), c.mac);
        EXPECT_EQ(Narrow(ip), c.ip);
    }
}

// The table needs both numbers for a version, so "6" and the empty text give none. The last part
// asks the running kernel, whose numbers are unknown here.
TEST(KxUUsageReport, OSVersionIsTheKernelsMajorAndMinor) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* release;
        const char* version;
    };
    const Case cases[] = {{"6.1.0-18-amd64", "6.1"}, {"5.15", "5.15"}, {"6", ""}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.release);
        KxUString name, version;
        kx_usage_report::OSVersionFrom(c.release, &name, &version);
        EXPECT_EQ(Narrow(name), "linux");
        EXPECT_EQ(Narrow(version), c.version);
    }
    KxUString name, version;
    KxUUsageReport::GetOSVersion(&name, &version);
    EXPECT_EQ(Narrow(name), "linux");
    // The shortest possible "major.minor" has three characters.
    EXPECT_GT(version.GetLength(), 2);
}

// The program's session against a TLS fixture: injected interfaces, the CA setting and a short
// stop bound; every setting is put back when the test ends.
class UsageSession {
public:
    // The settings must be in place before the test calls Start, because a session copies them
    // only then. The server starts last, with the certificate whose path was just set as the CA
    // file.
    explicit UsageSession(KxTestHttpServer::Handler handler = nullptr)
        : m_certificate(KxTestMakeSelfSignedCertificate(m_folder.Path())) {
        m_interfaces = {Make("lo", {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, false, true),
                        Make("eth0", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, {"10.1.2.3"})};
        kx_usage_report::SetInterfaces(&m_interfaces);
        // Widens byte by byte, which is correct for an ASCII path.
        m_caFile.assign(m_certificate.certificatePath.begin(), m_certificate.certificatePath.end());
        KxUUsageReport::SetCAFile(m_caFile.c_str());
        KxUUsageReport::SetStopTimeout(500);
        m_server.StartTls(m_certificate, std::move(handler));
    }
    // Stop comes first, while the server still exists. The interface pointer must be cleared too,
    // since the global settings would otherwise keep pointing at m_interfaces after it is
    // destroyed.
    ~UsageSession() {
        KxUUsageReport::Stop();
        KxUUsageReport::SetCAFile(nullptr);
        KxUUsageReport::SetSalt(nullptr);
        KxUUsageReport::SetStopTimeout(2000);
        kx_usage_report::SetInterfaces(nullptr);
    }

    bool Start(const char16_t* address = u"https://127.0.0.1", const char16_t* key = u"app") {
        return KxUUsageReport::Start(key, address, m_server.Port(), u"4.0");
    }
    KxTestHttpServer& Server() { return m_server; }

private:
    // Members are built in this order: the folder must exist before the certificate is written
    // into it. Destruction runs backwards, so the server goes before the files.
    KxTestTempDir m_folder;
    KxTestCertificate m_certificate;
    std::u16string m_caFile;
    std::vector<Interface> m_interfaces;
    KxTestHttpServer m_server;
};

TEST(KxUUsageReport, SessionCarriesTheIdentityEventsAndCrashMetrics) {
    KxTestRuntimeScope runtime;
    UsageSession session;
    ASSERT_TRUE(session.Start());
    EXPECT_TRUE(KxUUsageReport::IsRunning());
    // The second call is refused and the running session goes on, as the single begin_session
    // among the four requests below confirms.
    EXPECT_FALSE(session.Start());
    KxUUsageReport::RecordEvent(u"opened");
    KxUUsageReport::RecordMessage(u"note", u"\u4F60\u597D");
    // The last two names are lone halves of a surrogate pair in separate texts, so neither can be
    // joined into a character.
    KxUUsageReport::RecordEventWithSegments(
        u"segments", {{u"\u989C\u8272", u"\u7EA2"}, {u"\xD800", u"first"}, {u"\xDC00", u"second"}});
    KxUUsageReport::RecordEvent(u"four");
    KxUUsageReport::RecordEvent(u"five");
    // Request 1 is begin_session and request 2 carries the five events. Waiting here keeps the
    // crash out of that exchange and fixes the order of the forms read below.
    ASSERT_TRUE(session.Server().WaitForRequests(2, 10000));
    KxUUsageReport::RecordCrash(u"Access violation", u"frame 0\nframe 1", true);
    ASSERT_TRUE(session.Server().WaitForRequests(3, 10000));
    KxUUsageReport::Stop();
    EXPECT_FALSE(KxUUsageReport::IsRunning());

    const auto forms = session.Server().RequestForms();
    // The session start, the events, the crash and the session end, one request each.
    ASSERT_EQ(forms.size(), 4u);
    EXPECT_EQ(forms[0].at("begin_session"), "1");
    EXPECT_EQ(forms[0].at("device_id"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(forms[0].at("app_key"), "app");
    EXPECT_EQ(forms[0].at("country_code"), "CN");
    EXPECT_EQ(forms[0].at("ip_address"), "10.1.2.3");
    const auto metrics = nlohmann::json::parse(forms[0].at("metrics"));
    EXPECT_EQ(metrics["_os"], "linux");
    EXPECT_EQ(metrics["_device"], "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(metrics["_app_version"], "4.0");
    KxUString name, version;
    KxUUsageReport::GetOSVersion(&name, &version);
    EXPECT_EQ(metrics["_os_version"], Narrow(version));

    const auto events = nlohmann::json::parse(forms[1].at("events"));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0], nlohmann::json::parse(R"({"key":"opened","count":1})"));
    EXPECT_EQ(events[1]["segmentation"]["message"], "\xE4\xBD\xA0\xE5\xA5\xBD");
    const auto& segments = events[2]["segmentation"];
    // Three pairs went in, but two names became equal.
    EXPECT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments["\xE9\xA2\x9C\xE8\x89\xB2"], "\xE7\xBA\xA2");
    EXPECT_EQ(segments["\xEF\xBF\xBD"], "second");  // both surrogates became U+FFFD: the later wins

    const auto crash = nlohmann::json::parse(forms[2].at("crash"));
    EXPECT_EQ(crash["_name"], "Access violation");
    EXPECT_EQ(crash["_error"], "frame 0\nframe 1");
    EXPECT_EQ(crash["_nonfatal"], false);
    EXPECT_EQ(crash["_os"], "linux");
    EXPECT_EQ(crash["_app_version"], "4.0");
    for (const char* key : {"machine_name", "host_name", "os_desc", "curr_user", "num_of_cpu", "cpu_speed",
                            "cpu_desc", "physical_memory_size", "virtual_memory_size",
                            "process_private_memory_size", "process_address_space_size"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(crash.contains(key));
        EXPECT_TRUE(crash[key].is_string());
    }
    // The 11 machine metrics and the five underscore fields checked above make 16, so the report
    // holds one more field that is not examined here.
    EXPECT_EQ(crash.size(), 17u);
    EXPECT_EQ(crash["machine_name"], "");
    EXPECT_EQ(crash["os_desc"], "Unknown");
    // The values are texts, so they are parsed before the comparison; stoll and stoull throw if a
    // text does not begin with a number.
    EXPECT_GT(std::stoll(crash["num_of_cpu"].get<std::string>()), 0);
    EXPECT_GT(std::stoull(crash["physical_memory_size"].get<std::string>()), 0u);
    EXPECT_GT(std::stoull(crash["process_address_space_size"].get<std::string>()), 0u);

    EXPECT_EQ(forms[3].at("end_session"), "1");
    EXPECT_TRUE(forms[3].count("session_duration"));
}

// The salt is set after the fixture is built but before Start, which is when it is read.
TEST(KxUUsageReport, SaltSignsTheBodies) {
    KxTestRuntimeScope runtime;
    UsageSession session;
    KxUUsageReport::SetSalt(u"s4lt");
    ASSERT_TRUE(session.Start());
    KxUUsageReport::Stop();
    const auto requests = session.Server().Requests();
    // With no events recorded, only the start and the end of the session are sent.
    ASSERT_EQ(requests.size(), 2u);
    for (const KxTestHttpRequest& request : requests) {
        const size_t at = request.body.rfind("&checksum256=");
        ASSERT_NE(at, std::string::npos);
        // The marker "&checksum256=" has 13 characters and a SHA-256 in hexadecimal has 64, so
        // this also proves that the checksum ends the body.
        EXPECT_EQ(request.body.size() - at, 13u + 64u);
    }
}

TEST(KxUUsageReport, NothingIsSentWithoutKeyAddressHttpsOrTrust) {
    KxTestRuntimeScope runtime;
    UsageSession session;
    struct Case {
        const char* name;
        const char16_t* key;
        const char16_t* address;
    };
    const Case cases[] = {
        {"no key", u"", u"https://127.0.0.1"},
        {"null key", nullptr, u"https://127.0.0.1"},
        {"no address", u"app", u""},
        {"plain http", u"app", u"http://127.0.0.1"},
    };
    // Each refused start is followed by every record call and by Stop, to show that they do
    // nothing without a session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(session.Start(c.address, c.key));
        EXPECT_FALSE(KxUUsageReport::IsRunning());
        KxUUsageReport::RecordEvent(u"e");
        KxUUsageReport::RecordMessage(u"e", u"m");
        KxUUsageReport::RecordEventWithSegments(u"e", {{u"k", u"v"}});
        KxUUsageReport::RecordCrash(u"t", u"s", false);
        KxUUsageReport::Stop();
    }
    // Stricter than counting requests: not even a connection was opened.
    EXPECT_EQ(session.Server().ConnectionCount(), 0u);

    // Without the CA setting the fixture is not trusted: connections, but no request.
    KxUUsageReport::SetCAFile(nullptr);
    // Start succeeds although the server will be rejected, because its result does not wait for
    // the handshake.
    ASSERT_TRUE(session.Start());
    for (int i = 0; i < 5; ++i) KxUUsageReport::RecordEvent(u"e");
    KxUUsageReport::Stop();
    // A connection is counted before the certificate is refused, and retries may add more, hence
    // the lower bound.
    EXPECT_GE(session.Server().ConnectionCount(), 1u);
    EXPECT_EQ(session.Server().RequestCount(), 0u);
}

// The server holds each answer for 30 s while the fixture allows Stop 500 ms; the limit of 1000 ms
// leaves room for a slow machine.
TEST(KxUUsageReport, StopReturnsWithinItsBoundWhenTheServerStalls) {
    KxTestRuntimeScope runtime;
    UsageSession session([](const KxTestHttpRequest&) {
        KxTestHttpResponse response;
        response.delayMs = 30000;
        return response;
    });
    ASSERT_TRUE(session.Start(u"127.0.0.1"));  // no scheme: https
    // Ensures that the first request is already waiting for its answer when Stop is called.
    ASSERT_TRUE(session.Server().WaitForRequests(1, 10000));
    const auto before = std::chrono::steady_clock::now();
    KxUUsageReport::Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    // The stalled request was still open, so end_session did not reach the server.
    EXPECT_EQ(session.Server().RequestCount(), 1u);
}

}  // namespace

}  // namespace usage_report_test
