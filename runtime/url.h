#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

// The parts of a URL text, each wide string null when absent; an empty host (as in "file:///a")
// is present. The port is 0 when there is none.
struct KX_API KxUUrlParts {
    KxUUrlParts() = default;
    KxUUrlParts(const KxUUrlParts& other) { CopyFrom(other); }
    KxUUrlParts& operator=(const KxUUrlParts& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }

    // Fails for a null text, one longer than 8191 units or one beginning with ":"; parts parsed
    // before a failure stay filled.
    static bool Parse(const char16_t* text, KxUUrlParts* parts);
    bool Compose(KxUString* text) const;  // always true
    void Clear();
    void CopyFrom(const KxUUrlParts& other);

    KxUString scheme;  // without ":"
    KxUString host;
    KxUString user;
    KxUString password;
    int32_t port = 0;
    KxUString path;
    KxUString parameters;  // with the leading ";"
    KxUString query;       // with the leading "?"
    KxUString fragment;    // with the leading "#"
};

// A URL text with its parsed parts and request path (path, parameters, query and fragment
// joined). A text that does not parse leaves the URL invalid. No file or network access.
class KX_API KxUUrl {
public:
    KxUUrl() = default;  // empty and invalid
    explicit KxUUrl(const char16_t* text, bool normalise = false);
    KxUUrl(const KxUUrl& other) { CopyFrom(other); }
    KxUUrl& operator=(const KxUUrl& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }

    bool Recompose();  // text from the parts, parsed again; the valid flag
    // Escapes (backslashes become "/"), makes local paths "file" URLs, lower-cases scheme and host.
    bool Normalise();
    bool Equals(const KxUUrl& other, bool ignorePathCase) const;
    bool Resolve(const KxUUrl& relative, KxUUrl* result) const;
    // The target's path relative to the folder of this URL's path, with the target's parameters,
    // query and fragment; the other parts of result stay as they were.
    bool MakeRelative(const KxUUrl& target, KxUUrl* result) const;
    // Unescaped unless asked otherwise; for "file" and scheme-less URLs ";", "?" and "#" belong to
    // the file name.
    bool GetLocalPath(KxUString* path, bool unescape = true) const;
    bool IsFile() const;
    bool IsValid() const { return m_valid; }

    const char16_t* GetText() const { return m_text.GetData(); }
    const KxUUrlParts& GetParts() const { return m_parts; }
    const char16_t* GetScheme() const { return m_parts.scheme.GetData(); }
    const char16_t* GetHost() const { return m_parts.host.GetData(); }
    const char16_t* GetUser() const { return m_parts.user.GetData(); }
    const char16_t* GetPassword() const { return m_parts.password.GetData(); }
    int32_t GetPort() const { return m_parts.port; }
    const char16_t* GetPath() const { return m_parts.path.GetData(); }
    const char16_t* GetParameters() const { return m_parts.parameters.GetData(); }
    const char16_t* GetQuery() const { return m_parts.query.GetData(); }
    const char16_t* GetFragment() const { return m_parts.fragment.GetData(); }
    const char16_t* GetRequestPath() const { return m_requestPath.GetData(); }

    // Space, '"', '<', '>', '{', '}', '|', '^', '[', ']' and '`' as "%XX" (the percent sign stays
    // as it is); flag 1 also turns "\" into "/". Unescape undoes exactly these eleven forms.
    static void Escape(const char16_t* text, KxUString* result, uint32_t flags);
    static void Unescape(const char16_t* text, KxUString* result);
    static int32_t GetDefaultPort(const char16_t* scheme);  // without case; 0 for none

private:
    void CopyFrom(const KxUUrl& other);
    void SetText(const char16_t* text);  // parses and recomputes the request path
    void UpdateRequestPath();

    KxUString m_text;
    KxUUrlParts m_parts;
    KxUString m_requestPath;
    bool m_valid = false;
};
