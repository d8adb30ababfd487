// Reads processor blocks of the cpuinfo text. Each block starts with a "processor" line; its
// lines are "key<tabs>: value". Family, model and stepping form the identifier only when all
// three are present.
#include "runtime/sys_cpu_info.h"

#include <cstdlib>
#include <cstring>

namespace {

// Views into the caller's text: neither part is terminated, so the lengths must be used, and both
// are valid only as long as that text.
struct Line {
    const char* key;
    size_t keyLength;
    const char* value;
    size_t valueLength;
};

// The carriage return counts as blank, so lines ending in CR LF give the same values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits one line at its colon; keys and values lose surrounding blanks.
bool SplitLine(const char* begin, const char* end, Line* line) {
    // The first colon splits the line, so further colons stay in the value.
    const char* colon = static_cast<const char*>(std::memchr(begin, ':', size_t(end - begin)));
    if (!colon) return false;
    const char* keyEnd = colon;
    while (keyEnd > begin && IsBlank(keyEnd[-1])) --keyEnd;
    const char* value = colon + 1;
    while (value < end && IsBlank(*value)) ++value;
    const char* valueEnd = end;
    while (valueEnd > value && IsBlank(valueEnd[-1])) --valueEnd;
    *line = {begin, size_t(keyEnd - begin), value, size_t(valueEnd - value)};
    return true;
}

// Lengths must match as well, which keeps the key "model" apart from "model name".
bool Equals(const char* text, size_t length, const char* expected) {
    const size_t n = std::strlen(expected);
    return length == n && std::memcmp(text, expected, n) == 0;
}

bool KeyIs(const Line& line, const char* key) {
    return Equals(line.key, line.keyLength, key);
}

// A decimal value of at most 15 characters, or -1.
long ParseNumber(const Line& line, bool round) {
    // Fifteen characters and the terminator exactly fill text; strtod needs that terminated copy.
    if (line.valueLength == 0 || line.valueLength > 15) return -1;
    char text[16];
    std::memcpy(text, line.value, line.valueLength);
    text[line.valueLength] = 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The upper limit of 4e9 is below 4294967295, so a speed fits the uint32_t it is stored in.
    if (end == text || value < 0 || value > 4e9) return -1;
    // With round, 2399.996 becomes 2400; without it the fraction is cut off.
    return round ? long(value + 0.5) : long(value);
}

// A value of -1 means not read or not parsable. Without a vendor line amd stays false and the
// identifier says Intel64.
struct Block {
    bool amd = false;
    long family = -1;
    long model = -1;
    long stepping = -1;
};

void Finish(const Block& block, KxUSysProcessorValues* out) {
    if (block.family < 0 || block.model < 0 || block.stepping < 0) return;
    out->identifier.Format("%s Family %d Model %d Stepping %d", block.amd ? "AMD64" : "Intel64",
                           int(block.family), int(block.model), int(block.stepping));
}

}  // namespace

bool KxUSysParseCpuInfo(const char* text, size_t length, int32_t index, KxUSysProcessorValues* out) {
    if (!out) return false;
    // Cleared before the other arguments are checked, so a failed call leaves no values of an
    // earlier one.
    out->name.SetEmpty();
    out->identifier.SetEmpty();
    out->mhz = 0;
    if (!text || index < 0) return false;
    // Starts at -1 because the count is raised before the comparison: the first "processor" line
    // makes it 0 and matches index 0.
    int32_t blocks = -1;
    bool found = false;
    Block block;
    for (const char* p = text; p < text + length;) {
        const char* end = static_cast<const char*>(std::memchr(p, '\n', size_t(text + length - p)));
        if (!end) end = text + length;
        Line line{};
        if (SplitLine(p, end, &line)) {
            if (KeyIs(line, "processor")) {
                // The next block begins here, so its values cannot overwrite those of the wanted
                // one.
                if (found) break;
                found = ++blocks == index;
            } else if (found) {
                if (KeyIs(line, "model name")) {
                    out->name.AssignN(line.value, int32_t(line.valueLength));
                } else if (KeyIs(line, "vendor_id")) {
                    block.amd = Equals(line.value, line.valueLength, "AuthenticAMD") ||
                                Equals(line.value, line.valueLength, "HygonGenuine");
                } else if (KeyIs(line, "cpu family")) {
                    block.family = ParseNumber(line, false);
                } else if (KeyIs(line, "model")) {
                    block.model = ParseNumber(line, false);
                } else if (KeyIs(line, "stepping")) {
                    block.stepping = ParseNumber(line, false);
                } else if (KeyIs(line, "cpu MHz")) {
                    const long mhz = ParseNumber(line, true);
                    // An unreadable speed is stored as 0, the same as a missing one.
                    out->mhz = mhz < 0 ? 0 : uint32_t(mhz);
                }
            }
        }
        p = end + 1;
    }
    // Done after the loop because the three numbers may come in any order and the last block ends
    // with the text, not with another "processor" line.
    if (found) Finish(block, out);
    return found;
}
