#pragma once
// Small helpers shared by the file-system tests: wide paths and whole-file reads and writes.
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "runtime/string.h"

// A wide path for a UTF-8 one.
struct KxTestWidePath {
    explicit KxTestWidePath(const std::string& path) { KxUString::FromUtf8(path.c_str(), -1, &text); }
    operator const char16_t*() const { return text.GetData(); }
    KxUString text;
};

inline std::string KxTestNarrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

inline void KxTestWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string KxTestReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool KxTestPathExists(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0;
}
