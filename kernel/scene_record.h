#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

// A file as it was when the document used it: path, size and modification time. Only local files
// are measured; a URL, or a file that cannot be queried, keeps size and time 0.
class KX_API KxOpFileStamp {
public:
    // Stores the path; with measure, the local file's size and time, else both 0.
    void Set(const char16_t* path, bool measure);
    void Clear();
    // The stamped file's size or time differs from the stamp now.
    bool HasChanged() const;

    const char16_t* GetPath() const { return m_path.GetData(); }
    uint64_t GetSize() const { return m_size; }
    int64_t GetTime() const { return m_time; }

private:
    static void Measure(const char16_t* path, uint64_t* size, int64_t* time);

    KxUString m_path;  // null when none
    uint64_t m_size = 0;
    int64_t m_time = 0;
};
