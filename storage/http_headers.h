#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/api.h"

// The head of one HTTP answer as a client receives it line by line: the status and the header
// fields of the last response (a redirect or an interim answer starts it again). A head beyond
// eMaxTotalBytes in all is refused; a value beyond eMaxValueBytes is not taken.
class KX_API KxUHttpHeaders {
public:
    enum : size_t { eMaxTotalBytes = 65536, eMaxValueBytes = 8190 };

    // One received line with its line end; false once the head went over the limit.
    bool AddLine(const char* line, size_t length);
    void Clear();
    bool IsComplete() const { return m_complete; }  // the blank line arrived
    bool IsOverLimit() const { return m_overLimit; }
    int32_t GetStatus() const { return m_status; }  // 0 when no status line was read
    // The last field of the name (compared without ASCII case), trimmed; null when absent.
    const std::string* Find(const char* name) const;

private:
    std::vector<std::pair<std::string, std::string>> m_fields;
    size_t m_totalBytes = 0;
    int32_t m_status = 0;
    bool m_complete = false;
    bool m_overLimit = false;
};

// A decimal number of digits only; false for anything else or a value beyond 64 bits.
KX_API bool KxUHttpParseNumber(const char* text, size_t length, uint64_t* value);
// "bytes first-last/total" or "bytes first-last/*" (totalKnown false); false when malformed,
// when a number does not parse or when last is before first or not below a known total.
KX_API bool KxUHttpParseContentRange(const std::string& value, uint64_t* first, uint64_t* last,
                                     uint64_t* total, bool* totalKnown);
