#include "win32/command_line.h"

#include <fstream>
#include <iterator>

namespace {

// A backslash run is literal unless a quote follows it; before a quote each backslash is doubled
// and the quote escaped, so the parser gives back the argument unchanged.
void AppendQuoted(const std::string& argument, std::string* out) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        out->append(argument);
        return;
    }
    out->push_back('"');
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out->append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out->push_back(c);
    }
    out->append(backslashes * 2, '\\');
    out->push_back('"');
}

}  // namespace

std::string KxOwJoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line.push_back(' ');
        AppendQuoted(arguments[i], &line);
    }
    return line;
}

std::vector<std::string> KxOwReadProcessArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        arguments.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    return arguments;
}

std::string KxOwMaskUrlCredentials(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t scheme = text.find("://", from);
        if (scheme == std::string::npos) break;
        const size_t authority = scheme + 3;
        // The authority ends at the path, query, fragment or the end of the argument.
        size_t end = text.find_first_of("/?# \t\"", authority);
        if (end == std::string::npos) end = text.size();
        const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        out.append(text, from, authority - from);
        if (at != std::string::npos && at >= authority && at < end) {
            out.append("***");
            from = at;
        } else {
            from = authority;
        }
    }
    out.append(text, from, std::string::npos);
    return out;
}
