// Header lines arrive from the peer unchecked: every length is bounded before it is kept, numbers
// are parsed with overflow checks, and nothing is trusted to be terminated.
#include "storage/http_headers.h"

#include <cstring>

namespace {

// Only the 26 ASCII capitals change, whatever the process locale; bytes above 127 pass through as
// they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The lengths are compared first, so the loop cannot index past the end of either text.
bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A line without its end and surrounding blanks.
void Strip(const char* text, size_t length, size_t* begin, size_t* end) {
    // Line ends go before trailing blanks, since a blank in front of "\r\n" is reachable only
    // then. For a bare "\r\n" e falls to 0 and begin equals end, which AddLine takes as the end of
    // the head.
    size_t b = 0, e = length;
    while (e > b && (text[e - 1] == '\n' || text[e - 1] == '\r')) --e;
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    *begin = b;
    *end = e;
}

// "HTTP/x[.y] ddd ...": the three digits, or 0.
int32_t StatusOf(const char* line, size_t length) {
    // Twelve is the length of "HTTP/1.1 200", and also of "HTTP/2 200\r\n" with its line end
    // counted.
    if (length < 12 || std::memcmp(line, "HTTP/", 5) != 0) return 0;
    size_t at = 5;
    while (at < length && line[at] != ' ') ++at;
    while (at < length && line[at] == ' ') ++at;
    if (at + 3 > length) return 0;
    int32_t status = 0;
    for (size_t i = at; i < at + 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    // A fourth digit or a letter right after the code spoils it: "HTTP/1.1 2000" gives 0, not 200.
    if (at + 3 < length && line[at + 3] != ' ' && line[at + 3] != '\r' && line[at + 3] != '\n') return 0;
    return status;
}

}  // namespace

bool KxUHttpHeaders::AddLine(const char* line, size_t length) {
    if (m_overLimit) return false;
    // The sum runs on across the responses of a redirect chain, because a new status line clears
    // the fields but not this count. Ignored lines count too.
    m_totalBytes += length;
    if (m_totalBytes > eMaxTotalBytes) {
        m_overLimit = true;
        m_fields.clear();
        return false;
    }
    if (length >= 5 && std::memcmp(line, "HTTP/", 5) == 0) {
        // Each response of a redirect chain, and an interim one, brings its own head.
        m_fields.clear();
        m_complete = false;
        m_status = StatusOf(line, length);
        return true;
    }
    size_t begin = 0, end = 0;
    Strip(line, length, &begin, &end);
    if (begin == end) {
        // A blank line completes the head only after a status line that parsed; with status 0 it
        // changes nothing.
        m_complete = m_status != 0;
        return true;
    }
    const void* colon = std::memchr(line + begin, ':', end - begin);
    // A line without a colon is passed over and still reported as accepted; false is kept for the
    // size limit.
    if (!colon) return true;
    const size_t nameEnd = size_t(static_cast<const char*>(colon) - line);
    size_t valueBegin = nameEnd + 1;
    while (valueBegin < end && IsBlank(line[valueBegin])) ++valueBegin;
    // A value of 8190 bytes is kept and one of 8191 drops the whole field, so Find reports it as
    // absent and not as cut short.
    if (end - valueBegin > eMaxValueBytes) return true;
    size_t nameStop = nameEnd;
    while (nameStop > begin && IsBlank(line[nameStop - 1])) --nameStop;
    m_fields.emplace_back(std::string(line + begin, nameStop - begin),
                          std::string(line + valueBegin, end - valueBegin));
    return true;
}

void KxUHttpHeaders::Clear() {
    m_fields.clear();
    m_totalBytes = 0;
    m_status = 0;
    m_complete = false;
    m_overLimit = false;
}

const std::string* KxUHttpHeaders::Find(const char* name) const {
    // The search runs backwards so that the latest of repeated fields wins. The returned pointer
    // leads into m_fields and must not be used after a later AddLine or Clear.
    for (size_t i = m_fields.size(); i-- > 0;)
        if (EqualNoCase(m_fields[i].first, name)) return &m_fields[i].second;
    return nullptr;
}

bool KxUHttpParseNumber(const char* text, size_t length, uint64_t* value) {
    if (length == 0) return false;
    uint64_t result = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const uint64_t digit = uint64_t(text[i] - '0');
        // Tested before multiplying, so result cannot wrap. With result 1844674407370955161, digit
        // 5 gives the bound 1844674407370955161 and passes, while digit 6 gives
        // 1844674407370955160 and fails.
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

bool KxUHttpParseContentRange(const std::string& value, uint64_t* first, uint64_t* last, uint64_t* total,
                              bool* totalKnown) {
    const char* text = value.c_str();
    const size_t n = value.size();
    if (n < 6 || std::memcmp(text, "bytes", 5) != 0 || !IsBlank(text[5])) return false;
    size_t at = 6;
    while (at < n && IsBlank(text[at])) ++at;
    // In "bytes 0-1/10" at is 6, dash 7 and slash 9, so the three numbers have lengths 1, 1 and 2.
    // The outputs are written after the last check, so a refusal leaves them as they were.
    const size_t dash = value.find('-', at);
    const size_t slash = value.find('/', at);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash) return false;
    uint64_t a = 0, b = 0, t = 0;
    if (!KxUHttpParseNumber(text + at, dash - at, &a) ||
        !KxUHttpParseNumber(text + dash + 1, slash - dash - 1, &b) || b < a)
        return false;
    bool known = true;
    if (slash + 2 == n && text[slash + 1] == '*')
        known = false;
    else if (!KxUHttpParseNumber(text + slash + 1, n - slash - 1, &t) || b >= t)
        return false;
    *first = a;
    *last = b;
    *total = known ? t : 0;
    *totalKnown = known;
    return true;
}
