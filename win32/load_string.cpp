/*
 * Looks up a numbered text by reading the table file line by line on each call, without a cache.
 * The first line whose id matches wins, and a folder or file that cannot be read gives the same
 * answer as an unknown id.
 */
#include "win32/load_string.h"

#include <charconv>
#include <fstream>
#include <string>

#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "win32/application.h"

int32_t KxOmWin32LoadStringFrom(const char16_t* folder, uint32_t id, KxUString* out) {
    if (!out) return 0;
    out->SetEmpty();
    KxUString path;
    KxUSysFile::JoinPath(folder, u"strings.txt", &path, true);
    KxUString8 utf8Path;
    KxUString8::FromWideUtf8(path.GetData(), &utf8Path, true);
    std::ifstream in(utf8Path.GetData() ? utf8Path.GetData() : "", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        uint32_t number = 0;
        const auto parsed = std::from_chars(line.data(), line.data() + tab, number);
        // The number must fill the whole field before the tab: "12x" does not match 12, and an
        // empty or overflowing field is skipped.
        if (parsed.ec != std::errc() || parsed.ptr != line.data() + tab || number != id) continue;
        // The text starts after the first tab, so further tabs belong to it.
        KxUString::FromUtf8(line.data() + tab + 1, int32_t(line.size() - tab - 1), out);
        return out->GetLength();
    }
    return 0;
}

int32_t KxOmWin32LoadString(uint32_t id, KxUString* out) {
    return KxOmWin32LoadStringFrom(KxOwApplication::GetInstanceFolder(), id, out);
}
