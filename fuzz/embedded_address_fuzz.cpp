// Embedded addresses ("zor:///" document "#" name) as stored in documents. The input is UTF-16LE
// text in lines: the first is parsed and rebased, every line is embedded into one registry. Parsed
// parts must format back to the same address, rebased addresses must name the given document,
// and embedded names must be unique and address themselves; anything else is a finding.
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/native/file_resolver.h"
#include "fuzz/fuzz_setup.h"

namespace {

std::u16string Text(const KxUString& text) {
    return text.GetData() ? text.GetData() : u"";
}

std::string Text8(const KxUString8& text) {
    return text.GetData() ? text.GetData() : "";
}

bool HasSurrogate(const std::u16string& text) {
    for (char16_t c : text)
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    return false;
}

// Whether a chunk name comes back from UTF-8 unchanged: the converter refuses U+FFFE and U+FFFF.
bool Lossless(const KxUString8& chunk) {
    KxUString wide;
    return KxUString::FromUtf8(chunk.GetData(), -1, &wide);
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

void CheckParse(const std::u16string& address) {
    KxUString document;
    KxUString8 chunk;
    if (!KxOpFileResolver::ParseEmbeddedAddress(address.c_str(), &document, &chunk)) return;
    Check(Text8(chunk).rfind("zor:", 0) == 0 && chunk.GetLength() > 4);
    if (HasSurrogate(address) || !Lossless(chunk)) return;
    KxUString formatted;
    KxOpFileResolver::FormatEmbeddedAddress(document.GetData() ? document.GetData() : u"", chunk.GetData(),
                                            &formatted);
    Check(Text(formatted) == address);
}

void CheckRebase(const std::u16string& address) {
    KxUString rebased;
    if (!KxOpFileResolver::RebaseEmbeddedAddress(address.c_str(), u"/p/d%s.zor", &rebased)) return;
    KxUString document;
    Check(KxOpFileResolver::ParseEmbeddedAddress(rebased.GetData(), &document, nullptr) ||
          address.size() <= 9);
    Check(Text(rebased).rfind(u"zor:////p/d%s.zor#", 0) == 0);
}

void CheckEmbedding(const std::vector<std::u16string>& paths) {
    KxOpFileEmbedRegistry registry;
    std::unordered_set<std::string> given;
    for (const std::u16string& path : paths) {
        KxUString address;
        KxUString8 chunk;
        const bool fresh =
            KxOpFileResolver::MakeEmbeddedAddress(&registry, path.c_str(), nullptr, &address, &chunk);
        if (path.empty()) continue;
        Check(!fresh || given.insert(Text8(chunk)).second);
        KxUString8 known;
        Check(KxOpFileResolver::LookUpEmbedName(&registry, path.c_str(), &known) &&
              Text8(known) == Text8(chunk));
        KxUString document;
        KxUString8 parsed;
        Check(KxOpFileResolver::ParseEmbeddedAddress(address.GetData(), &document, &parsed) == 1);
        Check(Text(document) == u".");
        if (Lossless(chunk)) Check(Text8(parsed) == Text8(chunk));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 1 << 16) return 0;
    std::vector<std::u16string> lines(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
        if (unit == u'\n' && lines.size() < 64)
            lines.emplace_back();
        else if (unit != 0)
            lines.back().push_back(unit);
    }
    CheckParse(lines[0]);
    CheckRebase(lines[0]);
    CheckEmbedding(lines);
    return 0;
}
