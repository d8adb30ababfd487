// URL text. The input first parses as a URL in UTF-16 (every outcome is allowed but a crash), then
// chooses the parts of a URL that is composed and parsed again: the parse must hand back every part
// as composed, or a finding. Head: the scheme's choice, the flags of the parts present, the port's
// two bytes; then the parts' texts, each cut at a byte 0.
#include <cstring>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "runtime/url.h"

namespace {

// Takes the input's next text up to a byte 0, keeping only the units a part of its kind may hold.
std::u16string NextText(KxFuzzInput* input, const char* allowed, size_t most) {
    std::u16string text;
    while (input->RestSize() > 0) {
        const uint8_t byte = input->Byte();
        if (byte == 0) break;
        if (text.size() < most && std::strchr(allowed, byte)) text.push_back(char16_t(byte));
    }
    return text;
}

void Set(KxUString* part, const std::u16string& text) {
    if (!text.empty()) part->Assign(text.c_str());
}

bool SamePart(const KxUString& composed, const KxUString& parsed) {
    const char16_t* a = composed.GetData();
    const char16_t* b = parsed.GetData();
    return std::u16string(a ? a : u"") == std::u16string(b ? b : u"");
}

void CheckComposeThenParse(KxFuzzInput* input) {
    static const char16_t* const kSchemes[] = {u"http", u"https", u"ftp", u"file", u"zz"};
    const uint8_t scheme = input->Byte();
    const uint8_t present = input->Byte();
    const uint8_t portLow = input->Byte();
    const uint16_t chosenPort = uint16_t(portLow | input->Byte() << 8);
    const char* name = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_~%!$&'()*+,=";
    KxUUrlParts parts;
    parts.scheme.Assign(kSchemes[scheme % 5]);
    if (present & 1) {
        Set(&parts.user, NextText(input, name, 64));
        if (parts.user.GetData() && (present & 2)) Set(&parts.password, NextText(input, name, 64));
    }
    std::u16string host = (present & 4) ? u"[" + NextText(input, "0123456789abcdefABCDEF:.", 45) + u"]"
                                        : NextText(input, "abcdefghijklmnopqrstuvwxyz0123456789.-", 253);
    if (host.empty()) host = u"h";
    Set(&parts.host, host);
    if (present & 8) parts.port = chosenPort;
    // Parameters and a query follow a path only: without one they would read as the authority's.
    const std::u16string path =
        u"/" + NextText(input, "abcdefghijklmnopqrstuvwxyz0123456789/._-~%:@!$&'()*+,=", 512);
    if (present & 16) {
        Set(&parts.path, path);
        if (present & 32)
            Set(&parts.parameters, u";" + NextText(input, "abcdefghijklmnopqrstuvwxyz0123456789=;/", 64));
        if (present & 64)
            Set(&parts.query, u"?" + NextText(input, "abcdefghijklmnopqrstuvwxyz0123456789=&;/?", 64));
    }
    if (present & 128)
        Set(&parts.fragment, u"#" + NextText(input, "abcdefghijklmnopqrstuvwxyz0123456789#?/", 64));

    KxUString text;
    if (!parts.Compose(&text)) __builtin_trap();
    KxUUrlParts back;
    if (!KxUUrlParts::Parse(text.GetData(), &back)) __builtin_trap();
    // A port of 0 is none: the parse gives the scheme's default.
    const int32_t port = parts.port != 0 ? parts.port : KxUUrl::GetDefaultPort(parts.scheme.GetData());
    if (!SamePart(parts.scheme, back.scheme) || !SamePart(parts.user, back.user) ||
        !SamePart(parts.password, back.password) || !SamePart(parts.host, back.host) || back.port != port ||
        !SamePart(parts.path, back.path) || !SamePart(parts.parameters, back.parameters) ||
        !SamePart(parts.query, back.query) || !SamePart(parts.fragment, back.fragment))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    std::u16string raw(size / 2, u'\0');
    if (!raw.empty()) std::memcpy(raw.data(), data, raw.size() * 2);
    KxUUrlParts parsed;
    if (KxUUrlParts::Parse(raw.c_str(), &parsed)) {
        KxUString composed;
        parsed.Compose(&composed);
    }
    KxFuzzInput input(data, size);
    CheckComposeThenParse(&input);
    return 0;
}
