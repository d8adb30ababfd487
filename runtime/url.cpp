// URL texts: a parse into nine parts and its inverse, and the operations the file protocols build
// on (normalising paths into "file" URLs, comparing, resolving and relating URLs, local paths).
// Parsing never reads past the text: every scan is bounded by the counted length.
#include "runtime/url.h"

#include <algorithm>
#include <vector>

#include "runtime/sys_crt.h"
#include "runtime/sys_file.h"

namespace {

constexpr int32_t kMaxUrlLength = 8191;

// The eleven characters that travel escaped, in the order their forms are searched for.
constexpr char16_t kEscaped[] = u" \"<>{}|^[]`";

// The scan ends at the terminator, so a zero unit is never reported as escaped.
bool IsEscaped(char16_t c) {
    for (const char16_t* p = kEscaped; *p; ++p)
        if (*p == c) return true;
    return false;
}

int32_t HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;  // the escape forms are written with upper-case digits only
}

bool IsSchemeUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'-' || c == u'.';
}

bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Searches the half-open range from start to end and returns an index into the whole text, not an
// offset from start. An empty range gives -1.
int32_t Find(const char16_t* text, int32_t start, int32_t end, char16_t c) {
    for (int32_t i = start; i < end; ++i)
        if (text[i] == c) return i;
    return -1;
}

// A port: 1 to 5 decimal digits of a value up to 65535; false for anything else.
bool ParsePort(const char16_t* text, int32_t length, int32_t* port) {
    // Five digits at most keep the value at or below 99999, so the arithmetic cannot overflow. The
    // limit also refuses "000080", although its value would fit.
    if (length <= 0 || length > 5) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        value = value * 10 + (text[i] - u'0');
    }
    if (value > 65535) return false;
    *port = value;
    return true;
}

// Changes the units in place one for one, so the length stays the same. A null buffer is skipped.
void Lower(KxUString* text) {
    char16_t* p = text->GetBuffer();
    for (int32_t i = 0; p && i < text->GetLength(); ++i) p[i] = KxUSysToWLower(p[i]);
}

// Absent and empty parts both add nothing to the output.
void AppendPart(KxUString* out, const KxUString& part) {
    if (part.GetData()) out->Append(part.GetData());
}

// One segment of a path: a range of its text, with its trailing "/" when it has one.
struct Segment {
    // Points into the string that was split and is not terminated, so reads must go by the length,
    // and that string must outlive the segment and stay unchanged.
    const char16_t* text;
    int32_t length;

    // Matches whole segments: both sides must end together, so "../" and ".." are different words
    // here.
    bool Is(const char16_t* word) const {
        int32_t i = 0;
        for (; i < length && word[i]; ++i)
            if (text[i] != word[i]) return false;
        return i == length && !word[i];
    }
};

// A path cut at "/"; empty segments vanish.
std::vector<Segment> SplitSegments(const char16_t* path, int32_t length) {
    std::vector<Segment> segments;
    int32_t start = 0;
    // The loop also visits the end position, so a last piece without "/" is stored as well.
    // "/a//b" gives "a/" and "b"; a null path with length 0 gives nothing and is never read.
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && path[i] != u'/') continue;
        const int32_t end = i < length ? i + 1 : i;
        if (i > start) segments.push_back({path + start, end - start});
        start = i + 1;
    }
    return segments;
}

// Removes "./" segments, a final ".", and each "../" with the segment before it unless that one
// is "../" too (a final ".." likewise): ".." beyond the root stays.
void RemoveDotSegments(std::vector<Segment>& segments) {
    std::erase_if(segments, [](const Segment& s) { return s.Is(u"./"); });
    if (!segments.empty() && segments.back().Is(u".")) segments.pop_back();
    // Walks from the back. For "a/", "b/", "../", "../", "x" the second "../" is passed over at
    // first, because "../" stands before it. The first one then removes "b/", and the remaining
    // one meets "a/" and removes that too, leaving "x".
    size_t i = segments.empty() ? 0 : segments.size() - 1;
    while (i >= 1 && i < segments.size()) {
        if (segments[i].Is(u"../") && !segments[i - 1].Is(u"../")) {
            segments.erase(segments.begin() + ptrdiff_t(i - 1), segments.begin() + ptrdiff_t(i + 1));
            // Without this break, size() - 1 on the empty vector would wrap round.
            if (segments.empty()) break;
            // After the erase, index i - 1 holds the segment that followed the pair. It may be a
            // "../" passed over earlier, so it is looked at again; the minimum covers a pair
            // erased at the end.
            i = std::min(i - 1, segments.size() - 1);
        } else {
            --i;
        }
    }
    // A final ".." has no "/" and so is not seen by the loop. It goes last, when the segment
    // before it is settled: "a/", "b/", ".." becomes "a/", which still names a folder.
    const size_t n = segments.size();
    if (n >= 2 && segments[n - 1].Is(u"..") && !segments[n - 2].Is(u"../")) segments.resize(n - 2);
}

void AppendSegments(KxUString* out, const std::vector<Segment>& segments) {
    for (const Segment& s : segments) out->AppendN(s.text, s.length);
}

}  // namespace

// Parts become null rather than empty, because Compose and Resolve treat a present empty part
// differently from an absent one.
void KxUUrlParts::Clear() {
    scheme.Assign(nullptr);
    host.Assign(nullptr);
    user.Assign(nullptr);
    password.Assign(nullptr);
    port = 0;
    path.Assign(nullptr);
    parameters.Assign(nullptr);
    query.Assign(nullptr);
    fragment.Assign(nullptr);
}

void KxUUrlParts::CopyFrom(const KxUUrlParts& other) {
    scheme.Assign(other.scheme.GetData());
    host.Assign(other.host.GetData());
    user.Assign(other.user.GetData());
    password.Assign(other.password.GetData());
    port = other.port;
    path.Assign(other.path.GetData());
    parameters.Assign(other.parameters.GetData());
    query.Assign(other.query.GetData());
    fragment.Assign(other.fragment.GetData());
}

bool KxUUrlParts::Parse(const char16_t* text, KxUUrlParts* parts) {
    if (!parts) return false;
    parts->Clear();
    if (!text) return false;
    int32_t length = 0;
    while (length <= kMaxUrlLength && text[length]) ++length;
    if (length > kMaxUrlLength) return false;

    const int32_t hash = Find(text, 0, length, u'#');
    if (hash >= 0) {
        parts->fragment.AssignN(text + hash, length - hash);
        length = hash;
    }
    const int32_t colon = Find(text, 0, length, u':');
    if (colon == 0) return false;
    int32_t at = 0;
    // A scheme counts only before "//", which leaves "C:/a" and "mailto:x@y" as plain paths. The
    // position then stops right after the colon, so that the host branch below finds the two
    // slashes.
    if (colon > 0 && colon + 2 < length && text[colon + 1] == u'/' && text[colon + 2] == u'/') {
        bool scheme = true;
        for (int32_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeUnit(text[i]);
        if (scheme) {
            parts->scheme.AssignN(text, colon);
            at = colon + 1;
        }
    }

    if (length - at > 2 && text[at] == u'/' && text[at + 1] == u'/') {
        const int32_t start = at + 2;
        int32_t end = Find(text, start, length, u'/');
        if (end < 0) end = length;
        int32_t hostStart = start;
        // Scans from the right, so the last "@" ends the credentials, while the first ":" divides
        // them. "a:b@c@h" gives user "a", password "b@c" and host "h".
        for (int32_t i = end - 1; i >= start; --i) {
            if (text[i] != u'@') continue;
            const int32_t split = Find(text, start, i, u':');
            if (split >= 0) {
                parts->user.AssignN(text + start, split - start);
                parts->password.AssignN(text + split + 1, i - split - 1);
            } else {
                parts->user.AssignN(text + start, i - start);
            }
            hostStart = i + 1;
            break;
        }
        int32_t hostEnd = end;
        // A bracketed (IPv6) host keeps its brackets and holds colons of its own: the port's colon
        // can only follow its "]".
        int32_t portSearch = hostStart;
        if (hostStart < end && text[hostStart] == u'[') {
            const int32_t close = Find(text, hostStart, end, u']');
            if (close < 0 || (close + 1 < end && text[close + 1] != u':')) return false;
            portSearch = close + 1;
        }
        // For a bracketed host the search starts after "]", so in "[::1]:8080" the first colon
        // found is the port's.
        const int32_t portColon = Find(text, portSearch, end, u':');
        bool hasPort = false;
        if (portColon >= 0 && portColon + 1 < end) {
            if (!ParsePort(text + portColon + 1, end - portColon - 1, &parts->port)) return false;
            hasPort = true;
            hostEnd = portColon;
        }
        // Relies on the scheme having been stored above; without a scheme, or with an unlisted
        // one, the port becomes 0.
        if (!hasPort) parts->port = KxUUrl::GetDefaultPort(parts->scheme.GetData());
        parts->host.AssignN(text + hostStart, hostEnd - hostStart);
        // Nothing follows the host, so path, parameters and query stay null. The fragment was
        // already stored.
        if (end == length) return true;
        at = end;
    }

    int32_t pathEnd = length;
    // The query is cut before the parameters, and the search for ";" then ends at the "?". In
    // "/a?x;y" the ";" therefore belongs to the query.
    const int32_t question = Find(text, at, length, u'?');
    if (question >= 0) {
        parts->query.AssignN(text + question, length - question);
        pathEnd = question;
    }
    const int32_t semicolon = Find(text, at, pathEnd, u';');
    if (semicolon >= 0) {
        parts->parameters.AssignN(text + semicolon, pathEnd - semicolon);
        pathEnd = semicolon;
    }
    // A text such as "?r" or "#g" leaves the path null, which Resolve reads as "take the path of
    // the base".
    if (pathEnd > at) parts->path.AssignN(text + at, pathEnd - at);
    return true;
}

bool KxUUrlParts::Compose(KxUString* text) const {
    KxUString out;
    out.SetEmpty();
    if (scheme.GetData()) {
        out.Append(scheme.GetData());
        out.AppendChar(u':');
    }
    if (host.GetData() || user.GetData() || password.GetData()) out.Append(u"//");
    AppendPart(&out, user);
    if (password.GetData()) {
        out.AppendChar(u':');
        out.Append(password.GetData());
        out.AppendChar(u'@');
    } else if (user.GetData()) {
        out.AppendChar(u'@');
    }
    AppendPart(&out, host);
    if (port != 0 && scheme.GetData() && port != KxUUrl::GetDefaultPort(scheme.GetData()))
        out.AppendFormat(u":%d", port);
    AppendPart(&out, path);
    AppendPart(&out, parameters);
    AppendPart(&out, query);
    AppendPart(&out, fragment);
    text->Swap(out);
    return true;
}

KxUUrl::KxUUrl(const char16_t* text, bool normalise) {
    SetText(text);
    if (normalise) Normalise();
}

// Copies the parsed state and the flag as they are instead of parsing again.
void KxUUrl::CopyFrom(const KxUUrl& other) {
    m_text.Assign(other.m_text.GetData());
    m_parts = other.m_parts;
    m_requestPath.Assign(other.m_requestPath.GetData());
    m_valid = other.m_valid;
}

void KxUUrl::SetText(const char16_t* text) {
    // Recompose and Normalise pass this object's own buffer, which must not be assigned to itself.
    if (text != m_text.GetData()) m_text.Assign(text);
    m_valid = KxUUrlParts::Parse(m_text.GetData(), &m_parts);
    UpdateRequestPath();
}

// Starts from an empty string, so the request path is present even when all four parts are absent.
// It is also rebuilt after a failed parse, from whatever parts were stored.
void KxUUrl::UpdateRequestPath() {
    KxUString joined;
    joined.SetEmpty();
    AppendPart(&joined, m_parts.path);
    AppendPart(&joined, m_parts.parameters);
    AppendPart(&joined, m_parts.query);
    AppendPart(&joined, m_parts.fragment);
    m_requestPath.Swap(joined);
}

// Code that edits m_parts directly calls this afterwards to bring text, request path and flag back
// in step. Pointers obtained earlier from the getters must not be used after it.
bool KxUUrl::Recompose() {
    KxUString text;
    m_parts.Compose(&text);
    m_text.Swap(text);
    SetText(m_text.GetData());
    return m_valid;
}

bool KxUUrl::Normalise() {
    KxUString escaped;
    // Escaping comes before the test for local paths, so that "C:\a" has already become "C:/a".
    // The percent sign is left alone, which keeps forms already in the text from being escaped
    // twice.
    Escape(m_text.GetData(), &escaped, 1);
    m_text.Swap(escaped);
    SetText(m_text.GetData());
    if (!m_valid) return false;
    const char16_t* path = m_parts.path.GetData();
    // A path counts as local when it starts with "/" or with a letter and a colon. The letter test
    // comes first, so path[1] is at worst the terminator.
    const bool local = path && (path[0] == u'/' || (IsLetter(path[0]) && path[1] == u':'));
    if (!m_parts.scheme.GetData() && local) {
        m_parts.scheme.Assign(u"file");
        m_parts.host.Assign(u"");
        if (path[0] != u'/') {
            KxUString rooted;
            rooted.Assign(u"/");
            rooted.Append(path);
            m_parts.path.Swap(rooted);
        }
    }
    Lower(&m_parts.scheme);
    Lower(&m_parts.host);
    return Recompose();
}

bool KxUUrl::Equals(const KxUUrl& other, bool ignorePathCase) const {
    KxUUrl a(*this), b(other);
    a.Normalise();
    b.Normalise();
    // Lowers the path alone; parameters, query and fragment still compare with case. The texts
    // must be composed again because the comparison reads them, not the parts.
    if (ignorePathCase) {
        Lower(&a.m_parts.path);
        Lower(&b.m_parts.path);
        a.Recompose();
        b.Recompose();
    }
    return KxUWcsCompare(a.GetText(), b.GetText()) == 0;
}

bool KxUUrl::Resolve(const KxUUrl& relative, KxUUrl* result) const {
    if (!result) return false;
    if (m_text.GetLength() == 0) {
        *result = relative;
        return true;
    }
    if (relative.m_text.GetLength() == 0) {
        *result = *this;
        return true;
    }
    if (relative.m_parts.scheme.GetData()) {
        *result = relative;
        return true;
    }
    const KxUUrlParts& base = m_parts;
    const KxUUrlParts& rel = relative.m_parts;
    // The parts are assembled in a local copy and stored at the end, so result may be this URL or
    // the relative one.
    KxUUrlParts parts(rel);
    parts.scheme.Assign(base.scheme.GetData());
    // User, password, host and port move as a group: a relative URL with its own host takes none
    // of them from the base.
    if (!rel.host.GetData()) {
        parts.user.Assign(base.user.GetData());
        parts.password.Assign(base.password.GetData());
        parts.host.Assign(base.host.GetData());
        parts.port = base.port;
    }
    const char16_t* relPath = rel.path.GetData();
    // Inheritance stops at the first part the relative URL has itself. "?r" takes the base path
    // but keeps its own query, and "#g" takes path, parameters and query. The base fragment is not
    // taken over here.
    if (rel.path.GetLength() == 0) {
        parts.path.Assign(base.path.GetData());
        if (!rel.parameters.GetData()) {
            parts.parameters.Assign(base.parameters.GetData());
            if (!rel.query.GetData()) parts.query.Assign(base.query.GetData());
        }
    } else if (relPath[0] != u'/') {
        std::vector<Segment> segments = SplitSegments(base.path.GetData(), base.path.GetLength());
        // Only a file name goes: a base path that ends in "/" names its folder.
        if (!segments.empty() && segments.back().text[segments.back().length - 1] != u'/')
            segments.pop_back();
        // For base "/a/b/doc.zor" and "../x/y.zor" the merged text is "/a/b//../x/y.zor". The
        // doubled "/" vanishes in the split, "b/" and "../" cancel out, and "/a/x/y.zor" remains.
        KxUString merged;
        merged.Assign(u"/");
        AppendSegments(&merged, segments);
        merged.AppendChar(u'/');
        merged.Append(relPath);
        // The segments now point into merged, which therefore has to stay untouched until they are
        // appended to cleaned.
        segments = SplitSegments(merged.GetData(), merged.GetLength());
        RemoveDotSegments(segments);
        KxUString cleaned;
        cleaned.Assign(u"/");
        AppendSegments(&cleaned, segments);
        parts.path.Swap(cleaned);
    }
    result->m_parts = parts;
    // Parsing the composed text again also fills in the default port when the relative URL named a
    // host without one. The flag is not passed on; IsValid on the result tells it.
    result->Recompose();
    return true;
}

bool KxUUrl::MakeRelative(const KxUUrl& target, KxUUrl* result) const {
    if (!result) return false;
    const char16_t* path = m_parts.path.GetData();
    KxUString folder;
    // The folder is the leading part of this path, as long as DirectoryLength says. Scheme and
    // host of the two URLs are not compared.
    folder.AssignN(path ? path : u"", KxUSysFile::DirectoryLength(path, m_parts.path.GetLength()));
    KxUString relativePath;
    KxUSysFile::MakeRelative(folder.GetData(), target.GetPath(), &relativePath, true);
    result->m_parts.path.Swap(relativePath);
    result->m_parts.parameters.Assign(target.GetParameters());
    result->m_parts.query.Assign(target.GetQuery());
    result->m_parts.fragment.Assign(target.GetFragment());
    result->Recompose();
    return true;
}

bool KxUUrl::GetLocalPath(KxUString* path, bool unescape) const {
    if (!path) return false;
    KxUString local;
    // Turns "/C:/x" into "C:/x" when there is a scheme. Each test guards the read after it, and a
    // bare "/C:" keeps its slash.
    const char16_t* p = m_parts.path.GetData();
    const bool drive =
        m_parts.scheme.GetData() && p && p[0] == u'/' && IsLetter(p[1]) && p[2] == u':' && p[3];
    local.Assign(drive ? p + 1 : p);
    if (!m_parts.scheme.GetData() || IsFile()) {
        AppendPart(&local, m_parts.parameters);
        AppendPart(&local, m_parts.query);
        AppendPart(&local, m_parts.fragment);
    }
    if (unescape)
        Unescape(local.GetData(), path);
    else
        path->Swap(local);
    return true;
}

// Ignores case because a URL that was not normalised keeps its scheme as written.
bool KxUUrl::IsFile() const {
    return m_parts.scheme.GetData() && KxUSysWcsICmp(m_parts.scheme.GetData(), u"file") == 0;
}

void KxUUrl::Escape(const char16_t* text, KxUString* result, uint32_t flags) {
    if (!result) return;
    KxUString out;
    // A null text gives a null result and an empty text an empty one. The output is built aside
    // and swapped in at the end.
    if (text) out.SetEmpty();
    for (const char16_t* p = text; p && *p; ++p) {
        if (IsEscaped(*p))
            out.AppendFormat(u"%%%02X", unsigned(*p));
        else
            out.AppendChar((flags & 1) && *p == u'\\' ? u'/' : *p);
    }
    result->Swap(out);
}

void KxUUrl::Unescape(const char16_t* text, KxUString* result) {
    if (!result) return;
    KxUString out;
    if (text) out.SetEmpty();
    for (const char16_t* p = text; p && *p; ++p) {
        // Checking both units first keeps the reads inside the text; a cut-off form such as "%2"
        // is copied as it stands.
        if (*p == u'%' && p[1] && p[2]) {
            const int32_t high = HexValue(p[1]), low = HexValue(p[2]);
            const char16_t c = char16_t(high * 16 + low);
            // The digits are checked before c is used. "%41" is valid hex but "A" is not one of
            // the escaped characters, so it stays.
            if (high >= 0 && low >= 0 && IsEscaped(c)) {
                out.AppendChar(c);
                // Skips the two digits; the loop's own step passes the "%".
                p += 2;
                continue;
            }
        }
        out.AppendChar(*p);
    }
    result->Swap(out);
}

// The 0 for an unlisted scheme doubles as "no port" in Parse and Compose.
int32_t KxUUrl::GetDefaultPort(const char16_t* scheme) {
    if (!scheme) return 0;
    static const struct {
        const char16_t* scheme;
        int32_t port;
    } kPorts[] = {{u"ftp", 21}, {u"ssh", 22}, {u"telnet", 23}, {u"http", 80}, {u"https", 443}};
    for (const auto& entry : kPorts)
        if (KxUSysWcsICmp(scheme, entry.scheme) == 0) return entry.port;
    return 0;
}
