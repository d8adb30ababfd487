// The loopback server: an accept thread waits on the listener and a wake pipe, each connection gets a thread
// that reads requests (Content-Length or chunked bodies, "Expect: 100-continue" answered), logs them and
// writes the handler's answer. Stop shuts every socket down, which wakes blocked reads, handshakes
// and writes, then joins.
#include "testing/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Bounds the request head and each line of a chunked body, not the body itself.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Compares header names and the few header values that are matched without regard to case. The
// casts matter: tolower is undefined for a negative char, which a byte above 127 may be.
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// The phrase for the status line; a status not listed still gets a word, so the line keeps its
// three parts.
const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 407:
            return "Proxy Authentication Required";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// One accepted socket, plain or TLS; reads keep whatever came beyond the current request.
class Connection {
public:
    // Takes over ssl, which the destructor frees, but not fd: Serve closes that itself, under the
    // server's mutex.
    Connection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    ~Connection() {
        if (m_ssl) SSL_free(m_ssl);
    }

    // Runs on the connection's own thread, so a client that is slow to shake hands does not hold
    // up the accept loop. A plain connection passes at once.
    bool Handshake() { return !m_ssl || SSL_accept(m_ssl) == 1; }

    // Appends one read to m_buffer, blocking until something comes. End of stream, an error and
    // the shutdown done by Stop all give false, and the callers then give the connection up.
    bool ReadMore() {
        char chunk[16384];
        const long n = m_ssl ? SSL_read(m_ssl, chunk, sizeof(chunk)) : recv(m_fd, chunk, sizeof(chunk), 0);
        if (n <= 0) return false;
        m_buffer.append(chunk, size_t(n));
        return true;
    }

    // Loops because send may take only part of the bytes. SSL_write counts in int, hence the
    // pieces of at most 65536. MSG_NOSIGNAL turns a vanished client into an error return on a
    // plain socket; for TLS, Listen ignores SIGPIPE instead.
    bool WriteAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const size_t left = bytes.size() - done;
            const long n = m_ssl ? SSL_write(m_ssl, bytes.data() + done, int(left < 65536 ? left : 65536))
                                 : send(m_fd, bytes.data() + done, left, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // The bytes up to and including the first "\r\n" (or "\r\n\r\n"), reading as needed.
    bool ReadUntil(const char* terminator, size_t limit, std::string* out) {
        const size_t length = std::strlen(terminator);
        for (;;) {
            const size_t at = m_buffer.find(terminator);
            if (at != std::string::npos) {
                *out = m_buffer.substr(0, at + length);
                // Only the matched part leaves the buffer. Body bytes that came in the same read
                // as the head stay for ReadExactly, and a following request stays for the next
                // round of Serve.
                m_buffer.erase(0, at + length);
                return true;
            }
            // The limit is tested before each read, so the buffer can pass it by one chunk, and a
            // terminator found in that chunk is still accepted.
            if (m_buffer.size() > limit || !ReadMore()) return false;
        }
    }

    // Appends to out instead of replacing it, which lets ReadChunkedBody gather all chunks in one
    // string. A count of 0 succeeds without reading.
    bool ReadExactly(size_t count, std::string* out) {
        while (m_buffer.size() < count)
            if (!ReadMore()) return false;
        out->append(m_buffer, 0, count);
        m_buffer.erase(0, count);
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl;
    std::string m_buffer;
};

// Each round reads a size line in hex, that many bytes and the line end after them.
// "5\r\nhello\r\n0\r\n\r\n" gives "hello": 5 bytes are appended, then size 0 leads to the trailer
// loop, which meets the empty line and returns true.
bool ReadChunkedBody(Connection& connection, std::string* body) {
    for (;;) {
        std::string line;
        if (!connection.ReadUntil("\r\n", kMaxHeaderBytes, &line)) return false;
        char* end = nullptr;
        // strtoull stops at the first character that is no hex digit, so an extension after ';' is
        // ignored: "1a;x=y" gives 26. A line without any digit leaves end at its start and is
        // refused.
        const unsigned long long size = std::strtoull(line.c_str(), &end, 16);
        if (end == line.c_str()) return false;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            for (;;) {
                if (!connection.ReadUntil("\r\n", kMaxHeaderBytes, &line)) return false;
                if (line == "\r\n") return true;
            }
        }
        if (!connection.ReadExactly(size_t(size), body)) return false;
        // The chunk's data must be followed directly by "\r\n". If the size was too small, the
        // line found holds leftover data and the body is refused.
        if (!connection.ReadUntil("\r\n", 2, &line) || line != "\r\n") return false;
    }
}

// Parses the head; false for a malformed one, which ends the connection.
bool ParseHead(const std::string& head, KxTestHttpRequest* request) {
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t first = requestLine.find(' ');
    // For "GET /a HTTP/1.1" first is 3 and second is 6, so the target is the 2 characters from 4,
    // "/a". Without any space first + 1 wraps to 0, the second search fails too, and the check
    // below refuses the line.
    const size_t second = requestLine.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    request->method = requestLine.substr(0, first);
    request->target = requestLine.substr(first + 1, second - first - 1);
    size_t at = lineEnd + 2;
    while (at < head.size()) {
        lineEnd = head.find("\r\n", at);
        if (lineEnd == std::string::npos || lineEnd == at) break;
        const std::string line = head.substr(at, lineEnd - at);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return false;
        // Headers keep their order and their repeats. Only the value is trimmed; the name stays as
        // sent.
        request->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        at = lineEnd + 2;
    }
    return true;
}

}  // namespace

// Gives the first header of that name, or null. The pointer leads into this request's headers, so
// it holds only while the request lives and its headers do not change.
const std::string* KxTestHttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (EqualNoCase(key, name)) return &value;
    return nullptr;
}

// Splits at '&' and '=' before decoding, so an encoded separator stays data: "a=1%262&b=x+y" gives
// a "1&2" and b "x y". A field without '=' gets an empty value, and of repeated names the last one
// wins.
std::map<std::string, std::string> KxTestParseForm(const std::string& body) {
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out.push_back(' ');
            } else if (text[i] == '%' && i + 2 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(text[i]);
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    size_t at = 0;
    // at may equal the size after a trailing '&': "a=1&" comes round once more with at 4, finds an
    // empty field, skips it and ends with at 5.
    while (at <= body.size() && !body.empty()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string field = body.substr(at, end - at);
        const size_t equals = field.find('=');
        if (!field.empty())
            fields[decode(field.substr(0, equals))] =
                equals == std::string::npos ? "" : decode(field.substr(equals + 1));
        at = end + 1;
    }
    return fields;
}

// Everything one run of the server shares between its threads. mutex guards requests, sockets,
// workers and connections; stopping and bodyBytesSent are atomic because the threads also use them
// without it. Once set, stopping stays set, so each Listen makes a new State. The threads hold a
// pointer to it, so it may go only after Stop has joined them.
struct KxTestHttpServer::State {
    int listener = -1;
    int wake[2] = {-1, -1};  // Stop writes here to end the accept wait
    SSL_CTX* tls = nullptr;
    Handler handler;
    std::atomic<bool> stopping{false};
    std::thread acceptor;

    mutable std::mutex mutex;
    // Signals both a newly logged request and the stop; each waiter checks its own condition, so
    // notify_all is needed.
    mutable std::condition_variable changed;
    std::vector<KxTestHttpRequest> requests;
    std::vector<int> sockets;
    std::vector<std::thread> workers;
    size_t connections = 0;
    std::atomic<uint64_t> bodyBytesSent{0};

    void Accept();
    void Serve(int fd);
    // Waits out a handler's delay; false when Stop came first.
    bool Delay(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return !changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
    }
    // The body as the answer asks: generated or given, cut or stalled; false when the connection ends.
    bool WriteBody(Connection& connection, const KxTestHttpResponse& response);
};

// With total 100, cutAfter 40 and stallAfter 10, end is 40 and stallAt 10: 10 bytes go out, the
// stall passes, 30 more follow, and the result is false because 40 is not 100. That false makes
// Serve close the connection with the announced length unmet. Negative values turn the cut or the
// stall off.
bool KxTestHttpServer::State::WriteBody(Connection& connection, const KxTestHttpResponse& response) {
    const uint64_t total = response.generatedBytes > 0 ? response.generatedBytes : response.body.size();
    const uint64_t end =
        response.cutAfter >= 0 && uint64_t(response.cutAfter) < total ? uint64_t(response.cutAfter) : total;
    const uint64_t stallAt =
        response.stallAfter >= 0 && uint64_t(response.stallAfter) < end ? uint64_t(response.stallAfter) : end;
    constexpr uint64_t kPiece = 65536;
    std::string piece;
    uint64_t at = 0;
    bool stalled = response.stallAfter < 0;
    while (at < end) {
        if (!stalled && at == stallAt) {
            stalled = true;
            if (!Delay(response.stallMs)) return false;
        }
        // Before the stall a piece may not run past stallAt, so that the loop meets it exactly.
        const uint64_t limit = stalled ? end : stallAt;
        const uint64_t count = limit - at < kPiece ? limit - at : kPiece;
        if (response.generatedBytes > 0) {
            piece.resize(size_t(count));
            // The letter depends on the offset in the whole body, not in the piece, so a client
            // can check any part: offset 27 is 'b', and the second full piece starts at 65536 with
            // 'q', 65536 % 26 being 16.
            for (uint64_t i = 0; i < count; ++i) piece[size_t(i)] = char('a' + (at + i) % 26);
        } else {
            piece.assign(response.body, size_t(at), size_t(count));
        }
        if (!connection.WriteAll(piece)) return false;
        bodyBytesSent += count;
        at += count;
    }
    // A stall point at or past the end is never met in the loop. The wait then comes after the
    // last byte and before the connection closes or takes its next request.
    if (!stalled && !Delay(response.stallMs)) return false;
    return end == total;
}

void KxTestHttpServer::State::Accept() {
    while (!stopping) {
        pollfd entries[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        // The wake byte makes poll return without a connection; the loop then goes round and sees
        // stopping. The byte is never read, so later polls would return at once too.
        if (poll(entries, 2, -1) <= 0 || !(entries[0].revents & POLLIN)) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The check of stopping and the entry in sockets share one lock with Stop. Either Stop
        // finds this socket in the list and shuts it down, or the flag is seen here and the socket
        // is closed; no worker can slip between.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            close(fd);
            break;
        }
        ++connections;
        sockets.push_back(fd);
        workers.emplace_back([this, fd] { Serve(fd); });
    }
}

// Serves the requests of one connection in turn until the client asks to close, a read or write
// fails, an answer is cut short or the server stops.
void KxTestHttpServer::State::Serve(int fd) {
    SSL* ssl = nullptr;
    if (tls) {
        ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd);
    }
    Connection connection(fd, ssl);
    bool open = connection.Handshake();
    while (open && !stopping) {
        KxTestHttpRequest request;
        std::string head;
        if (!connection.ReadUntil("\r\n\r\n", kMaxHeaderBytes, &head) || !ParseHead(head, &request)) break;
        // A client that sends this header may hold its body back until the interim answer comes,
        // so that answer must go out before the body is read.
        const std::string* expect = request.Header("Expect");
        if (expect && EqualNoCase(*expect, "100-continue") &&
            !connection.WriteAll("HTTP/1.1 100 Continue\r\n\r\n"))
            break;
        const std::string* encoding = request.Header("Transfer-Encoding");
        const std::string* length = request.Header("Content-Length");
        // Chunked coding goes before a Content-Length. With neither header the body is empty, and
        // whatever follows the head is taken as the next request.
        if (encoding && EqualNoCase(*encoding, "chunked")) {
            if (!ReadChunkedBody(connection, &request.body)) break;
        } else if (length) {
            if (!connection.ReadExactly(size_t(std::strtoull(length->c_str(), nullptr, 10)), &request.body))
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Logged once the body is complete but before the handler and its delay, so
            // WaitForRequests can return while the answer is still outstanding.
            requests.push_back(request);
        }
        changed.notify_all();

        // Runs without the mutex, so a handler may call Requests and its like. Handlers of
        // different connections can run at the same time and must guard what they share. One that
        // called Stop would join its own thread.
        KxTestHttpResponse response = handler ? handler(request) : KxTestHttpResponse{};
        if (response.delayMs > 0 && !Delay(response.delayMs)) break;
        const std::string* connectionHeader = request.Header("Connection");
        open = !(connectionHeader && EqualNoCase(*connectionHeader, "close"));
        std::string out =
            "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto& [key, value] : response.headers) {
            // A Content-Length set by the handler goes out as given, even if it differs from the
            // body's size; otherwise the full size is announced, also when the body will be cut.
            hasLength = hasLength || EqualNoCase(key, "Content-Length");
            out += key + ": " + value + "\r\n";
        }
        const uint64_t bodySize =
            response.generatedBytes > 0 ? response.generatedBytes : response.body.size();
        if (!hasLength) out += "Content-Length: " + std::to_string(bodySize) + "\r\n";
        if (!open) out += "Connection: close\r\n";
        out += "\r\n";
        if (!connection.WriteAll(out)) break;
        if (response.generatedBytes > 0) {
            // What the kernel takes for a client that stopped reading stays small, so the count
            // of sent bytes shows how much the client let through.
            const int sendBuffer = 65536;
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
        }
        // A HEAD request gets the same headers, the length included, but no body.
        if (request.method != "HEAD" && !WriteBody(connection, response)) break;
    }
    if (ssl && open) SSL_shutdown(ssl);
    std::lock_guard<std::mutex> lock(mutex);
    // The entry is cleared and the descriptor closed under one lock. Otherwise the system could
    // give the number to a new socket, and Stop would shut down that one.
    for (int& socket : sockets)
        if (socket == fd) socket = -1;
    close(fd);
}

KxTestHttpServer::KxTestHttpServer() = default;

KxTestHttpServer::~KxTestHttpServer() {
    Stop();
}

void KxTestHttpServer::Start(Handler handler) {
    m_tls = false;
    Listen(std::move(handler), nullptr);
}

void KxTestHttpServer::StartTls(const KxTestCertificate& certificate, Handler handler) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // A certificate or key that does not load throws before Listen is reached, so a server already
    // running goes on undisturbed.
    if (!context || SSL_CTX_use_certificate_chain_file(context, certificate.certificatePath.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("cannot load the test certificate");
    }
    m_tls = true;
    // Listen takes over the context: it frees it when listening fails, and otherwise Stop does.
    Listen(std::move(handler), context);
}

void KxTestHttpServer::Listen(Handler handler, SSL_CTX* tls) {
    // A server still running is ended first, and its request log goes when m_state is replaced.
    Stop();
    // A client that drops a connection mid-answer must not kill the test program.
    struct sigaction current {};
    // Changes the signal for the whole process, but only from its default; a handler that the
    // program installed stays.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);

    auto state = std::make_unique<State>();
    state->handler = std::move(handler);
    state->tls = tls;
    state->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pipe2(state->wake, O_CLOEXEC) != 0) state->wake[0] = state->wake[1] = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, so test programs running side by side do not
    // collide. getsockname then reads the chosen port back for BaseUrl.
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    if (state->listener < 0 ||
        bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(state->listener, 64) != 0 ||
        getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        for (const int fd : {state->listener, state->wake[0], state->wake[1]})
            if (fd >= 0) close(fd);
        SSL_CTX_free(tls);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Must be in place before the thread starts, since the thread reaches its State through
    // m_state.
    m_state = std::move(state);
    m_state->acceptor = std::thread([this] { m_state->Accept(); });
}

// May be called again: after the first call the acceptor is joined and the listener is -1, so the
// block is skipped. It returns only when every running handler has returned.
void KxTestHttpServer::Stop() {
    if (!m_state) return;
    State& state = *m_state;
    if (state.acceptor.joinable() || state.listener >= 0) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // Set under the mutex so that a Delay about to wait cannot miss it.
            state.stopping = true;
            // The sockets are shut down, not closed: blocked calls return while the number stays
            // taken until its worker closes it.
            for (int fd : state.sockets)
                if (fd >= 0) shutdown(fd, SHUT_RDWR);
        }
        state.changed.notify_all();
        const char byte = 0;
        [[maybe_unused]] const ssize_t woken = write(state.wake[1], &byte, 1);  // an empty pipe takes it
        // Joined before the workers are collected, because the acceptor could still add one.
        if (state.acceptor.joinable()) state.acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            // The threads are moved out so that the joins happen without the lock, which each
            // worker needs to take at its end.
            workers.swap(state.workers);
        }
        for (std::thread& worker : workers) worker.join();
        for (int* fd : {&state.listener, &state.wake[0], &state.wake[1]}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }
    // The log stays readable after Stop; the next Start begins a new one.
    if (state.tls) SSL_CTX_free(state.tls);
    // Cleared so that a second Stop does not free the context again.
    state.tls = nullptr;
}

std::string KxTestHttpServer::BaseUrl() const {
    // Ends without a slash, so a path that starts with one can be appended directly.
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

// Returns a copy made under the lock, which stays valid while further requests come in.
std::vector<KxTestHttpRequest> KxTestHttpServer::Requests() const {
    if (!m_state) return {};
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests;
}

std::vector<std::map<std::string, std::string>> KxTestHttpServer::RequestForms() const {
    std::vector<std::map<std::string, std::string>> forms;
    for (const KxTestHttpRequest& request : Requests()) forms.push_back(KxTestParseForm(request.body));
    return forms;
}

size_t KxTestHttpServer::RequestCount() const {
    if (!m_state) return 0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->requests.size();
}

// count is the total since the start, not the number still to come: to wait for one more after 3,
// pass 4. A total already reached returns at once; a timeout gives false, as does a server never
// started.
bool KxTestHttpServer::WaitForRequests(size_t count, int timeoutMs) const {
    if (!m_state) return false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return m_state->requests.size() >= count; });
}

// Sums the bodies of all connections; heads are not counted.
uint64_t KxTestHttpServer::BodyBytesSent() const {
    return m_state ? m_state->bodyBytesSent.load() : 0;
}

// Counts accepted connections, closed ones included. Two requests over one kept connection give 1
// here and 2 in RequestCount.
size_t KxTestHttpServer::ConnectionCount() const {
    if (!m_state) return 0;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->connections;
}

std::string KxTestRequestPath(const KxTestHttpRequest& request) {
    std::string path = request.target;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos && scheme < path.find('/')) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path.substr(0, path.find('?'));
}

// Answers a single range with 206 and that part. A missing Range header, another unit or a list of
// ranges gets the whole content with the response's default status.
KxTestHttpResponse KxTestServeBytes(const KxTestHttpRequest& request, const std::string& content,
                                    const std::string& etag, const std::string& lastModified) {
    KxTestHttpResponse response;
    if (!etag.empty()) response.headers.emplace_back("ETag", etag);
    if (!lastModified.empty()) response.headers.emplace_back("Last-Modified", lastModified);
    response.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string* range = request.Header("Range");
    const uint64_t size = content.size();
    if (!range || range->compare(0, 6, "bytes=") != 0 || range->find(',') != std::string::npos) {
        response.body = content;
        return response;
    }
    const std::string spec = range->substr(6);
    const size_t dash = spec.find('-');
    if (dash == std::string::npos) {
        response.body = content;
        return response;
    }
    const std::string firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
    // With 10 bytes of content, "2-4" gives 3 bytes from 2, "5-" gives 5 to 9, and "8-99" is
    // capped to 8 to 9. "-3" means the last three: first is 7.
    uint64_t first = 0, last = size ? size - 1 : 0;
    bool satisfiable = size > 0;
    if (firstText.empty()) {
        const uint64_t suffix = std::strtoull(lastText.c_str(), nullptr, 10);
        satisfiable = satisfiable && suffix > 0;
        // A suffix longer than the content means all of it; the test also keeps the subtraction
        // from wrapping below 0.
        first = suffix >= size ? 0 : size - suffix;
    } else {
        first = std::strtoull(firstText.c_str(), nullptr, 10);
        if (!lastText.empty()) last = std::min<uint64_t>(std::strtoull(lastText.c_str(), nullptr, 10), last);
        satisfiable = satisfiable && first < size && first <= last;
    }
    if (!satisfiable) {
        response.status = 416;
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return response;
    }
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                       std::to_string(last) + "/" + std::to_string(size));
    // Both ends are inclusive, hence the + 1.
    response.body = content.substr(size_t(first), size_t(last - first + 1));
    return response;
}

// Shared between the routes and the handlers made from them. The mutex guards both maps, since a
// test may add routes while worker threads look them up.
struct KxTestHttpRoutes::Table {
    std::mutex mutex;
    std::map<std::string, KxTestHttpServer::Handler> handlers;
    std::map<std::string, std::deque<KxTestHttpResponse>> scripts;
};

KxTestHttpRoutes::KxTestHttpRoutes() : m_table(std::make_shared<Table>()) {}

// A second handler for the same path replaces the first; answers already scripted for it stay.
void KxTestHttpRoutes::Add(const std::string& path, KxTestHttpServer::Handler handler) {
    std::lock_guard<std::mutex> lock(m_table->mutex);
    m_table->handlers[path] = std::move(handler);
}

void KxTestHttpRoutes::AddFile(const std::string& path, const std::string& content, const std::string& etag,
                               const std::string& lastModified) {
    // Shared, so that handing the handler to a request copies no content.
    auto shared = std::make_shared<const std::string>(content);
    Add(path, [shared, etag, lastModified](const KxTestHttpRequest& request) {
        return KxTestServeBytes(request, *shared, etag, lastModified);
    });
}

// Appends to what is still queued for the path. Each answer serves one request, in order.
void KxTestHttpRoutes::Script(const std::string& path, std::vector<KxTestHttpResponse> answers) {
    std::lock_guard<std::mutex> lock(m_table->mutex);
    std::deque<KxTestHttpResponse>& queue = m_table->scripts[path];
    for (KxTestHttpResponse& answer : answers) queue.push_back(std::move(answer));
}

KxTestHttpServer::Handler KxTestHttpRoutes::Handler() const {
    // The handler holds the table itself, not this object, so it may outlive the routes, and
    // routes added later still take effect.
    std::shared_ptr<Table> table = m_table;
    return [table](const KxTestHttpRequest& request) {
        const std::string path = KxTestRequestPath(request);
        KxTestHttpServer::Handler handler;
        {
            std::lock_guard<std::mutex> lock(table->mutex);
            auto script = table->scripts.find(path);
            // Scripted answers go first. A used-up queue stays in the map empty, and the path then
            // falls back to its handler or to 404, so one scripted 503 before a file fails the
            // first request and serves the second.
            if (script != table->scripts.end() && !script->second.empty()) {
                KxTestHttpResponse answer = std::move(script->second.front());
                script->second.pop_front();
                return answer;
            }
            auto found = table->handlers.find(path);
            // Copied out so that it runs without the lock: a slow handler does not hold up other
            // connections, and a handler may itself add routes.
            if (found != table->handlers.end()) handler = found->second;
        }
        if (handler) return handler(request);
        KxTestHttpResponse missing;
        missing.status = 404;
        return missing;
    };
}
