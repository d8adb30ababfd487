/*
 * Matches link texts against wildcard patterns and turns a link into the target to open. The image
 * lookup walks numbered resource texts, splits each pattern list at the separator and runs every
 * piece through the same matcher as the public wildcard function. Target resolution trims and
 * unquotes the link, passes URLs and absolute paths through, and tries the model's folder for the
 * rest. No state is kept between calls.
 */
#include "win32/hyperlink_link.h"

#include <string_view>

#include "formats/plugins/plugin.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

constexpr const char* kLinkTexts = "kxodmfc_hyperlinktool";

std::u16string_view TextView(const char16_t* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Each piece between stars is taken at its first occurrence, with no going back. For "abab"
// against "*ab" the piece is found at 0, position becomes 2, and 2 is not the length 4, so the
// match fails. A trailing star accepts whatever is left.
bool Match(std::u16string_view text, std::u16string_view pattern) {
    size_t position = 0;
    bool afterStar = false;
    bool starAtEnd = false;
    while (!pattern.empty()) {
        if (pattern.front() == u'*') {
            afterStar = starAtEnd = true;
            pattern.remove_prefix(1);
            continue;
        }
        const size_t end = pattern.find(u'*');
        const std::u16string_view piece = pattern.substr(0, end);
        pattern.remove_prefix(piece.size());
        starAtEnd = false;
        if (afterStar) {
            const size_t found = text.find(piece, position);
            if (found == std::u16string_view::npos) return false;
            position = found + piece.size();
        } else {
            if (text.substr(position, piece.size()) != piece) return false;
            position += piece.size();
        }
        afterStar = false;
    }
    return starAtEnd || position == text.size();
}

// An empty separator makes the whole list one pattern; searching for it would match at 0 without
// consuming anything and loop forever.
bool AnyPatternMatches(std::u16string_view text, std::u16string_view patterns,
                       std::u16string_view separator) {
    while (true) {
        const size_t cut = separator.empty() ? std::u16string_view::npos : patterns.find(separator);
        if (Match(text, patterns.substr(0, cut))) return true;
        if (cut == std::u16string_view::npos) return false;
        patterns.remove_prefix(cut + separator.size());
    }
}

// Reads an optional minus and the leading digits, so "12ab" gives 12, and null or no digits gives
// 0. The loop stops once the value reaches 0x7FFFFFFF, long before int64_t could overflow, and the
// result is clamped: "99999999999" gives 2147483647.
int32_t TextValue(const char16_t* text) {
    int64_t value = 0;
    bool negative = false;
    const char16_t* c = text;
    if (c && *c == u'-') {
        negative = true;
        ++c;
    }
    for (; c && *c >= u'0' && *c <= u'9' && value < 0x7FFFFFFF; ++c) value = value * 10 + (*c - u'0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return int32_t(negative ? -value : value);
}

bool StartsWith(std::u16string_view text, std::u16string_view start) {
    return text.substr(0, start.size()) == start;
}

bool IsUrl(std::u16string_view target) {
    for (std::u16string_view scheme : {u"http:", u"https:", u"ftp:", u"file:", u"www."})
        if (StartsWith(target, scheme)) return true;
    return false;
}

// A drive needs its slash: "C:\a" is absolute, "C:a" is not. The size test guards the reads of
// target[1] and target[2].
bool IsAbsolute(std::u16string_view target) {
    if (StartsWith(target, u"/") || StartsWith(target, u"\\\\")) return true;
    const bool letter = target.size() >= 3 && ((target[0] >= u'a' && target[0] <= u'z') ||
                                               (target[0] >= u'A' && target[0] <= u'Z'));
    return letter && target[1] == u':' && (target[2] == u'\\' || target[2] == u'/');
}

}  // namespace

bool KxOmWin32WildcardMatch(const char16_t* text, const char16_t* pattern) {
    return Match(TextView(text), TextView(pattern));
}

int32_t KxOmWin32LinkImageType(const char16_t* url) {
    const std::u16string_view separator = TextView(KxOpPluginGetResourceText(kLinkTexts, 0));
    // The first missing or empty pattern text ends the search, so types must be numbered from 1
    // without gaps. The lowest matching type wins.
    for (unsigned n = 1;; ++n) {
        const char16_t* patterns = KxOpPluginGetResourceText(kLinkTexts, 100 + n);
        if (!patterns || !*patterns) return 0;
        if (AnyPatternMatches(TextView(url), TextView(patterns), separator))
            return TextValue(KxOpPluginGetResourceText(kLinkTexts, 200 + n));
    }
}

bool KxOmWin32ResolveLinkTarget(const char16_t* link, const char16_t* modelFile, KxUString* out) {
    KxUString target;
    target.Assign(link ? link : u"");
    target.Trim();
    if (target.GetLength() > 0 && target.GetData()[0] == u'"') {
        const std::u16string_view rest = TextView(target.GetData()).substr(1);
        KxUString quoted;
        // Without a closing quote find gives npos, and substr keeps all the rest.
        quoted.AssignN(rest.data(), int32_t(rest.substr(0, rest.find(u'"')).size()));
        quoted.Trim();
        target.Swap(quoted);
    }
    // The view points into target, so it is taken only after the swap, and target must not change
    // while it is used.
    const std::u16string_view view = TextView(target.GetData());
    if (view.empty()) return false;
    if (IsUrl(view) || IsAbsolute(view)) {
        out->Assign(target.GetData());
        return true;
    }
    KxUString folder, name;
    if (modelFile && *modelFile && KxUSysFile::SplitDirectory(modelFile, &folder, &name) &&
        KxUSysFile::ResolvePath(folder.GetData(), target.GetData(), out) && out->GetLength() > 0)
        return true;
    // The dash is refused only here because joining a folder makes it harmless as an option: "-rf"
    // beside "/data/m.zor" becomes "/data/-rf".
    if (view.front() == u'-') return false;
    out->Assign(target.GetData());
    return true;
}
