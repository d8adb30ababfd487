#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_certificate.h"

// One request as the server received it. Header names keep their case; Header() looks them up
// without regard to case.
struct KxTestHttpRequest {
    std::string method;
    std::string target;  // as on the request line: path and query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    const std::string* Header(const std::string& name) const;
};

// The fields of an application/x-www-form-urlencoded text, decoded ("+" is a space); a field
// named twice keeps its last value.
std::map<std::string, std::string> KxTestParseForm(const std::string& body);

// What a handler answers. Content-Length is added from the body; with delayMs the server waits
// that long before it answers (cut short by Stop), so tests can stall a client.
struct KxTestHttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;
};

// A loopback HTTP/1.1 server for tests, plain or over TLS, on a port the system chooses on
// 127.0.0.1. Each connection runs on its own thread and may carry several requests (keep-alive);
// every request is logged before its handler runs. Stop (or the destructor) closes the listener and
// every connection and joins the threads, also while a handler's delay is pending.
class KxTestHttpServer {
public:
    using Handler = std::function<KxTestHttpResponse(const KxTestHttpRequest&)>;

    KxTestHttpServer();
    ~KxTestHttpServer();
    KxTestHttpServer(const KxTestHttpServer&) = delete;
    KxTestHttpServer& operator=(const KxTestHttpServer&) = delete;

    // Without a handler every request gets 200 with an empty body. Throws when it cannot listen.
    void Start(Handler handler = nullptr);
    // TLS with the given certificate; the handshake failing (a client that does not trust it) only
    // ends that connection.
    void StartTls(const KxTestCertificate& certificate, Handler handler = nullptr);
    // The request log stays readable after Stop.
    void Stop();

    uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    std::string BaseUrl() const;

    std::vector<KxTestHttpRequest> Requests() const;
    // The logged bodies read as form fields, in order.
    std::vector<std::map<std::string, std::string>> RequestForms() const;
    size_t RequestCount() const;
    // Waits until at least count requests arrived; false when timeoutMs passed first.
    bool WaitForRequests(size_t count, int timeoutMs) const;
    // Connections accepted so far (also those whose TLS handshake failed).
    size_t ConnectionCount() const;

private:
    struct State;
    void Listen(Handler handler, struct ssl_ctx_st* tls);

    std::unique_ptr<State> m_state;
    uint16_t m_port = 0;
    bool m_tls = false;
};
