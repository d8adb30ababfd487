#include "kernel/scene_record.h"

#include "runtime/sys_file.h"
#include "runtime/url.h"

namespace {

// A text with a URL scheme names no local file, unless it is an absolute local path ("C:\a").
bool IsLocalPath(const char16_t* path) {
    if (!path || !*path) return false;
    if (KxUSysFile::IsAbsolutePath(path)) return true;
    const KxUUrl url(path);
    const char16_t* scheme = url.IsValid() ? url.GetScheme() : nullptr;
    return !scheme || !*scheme;
}

}  // namespace

void KxOpFileStamp::Measure(const char16_t* path, uint64_t* size, int64_t* time) {
    *size = 0;
    *time = 0;
    if (!IsLocalPath(path) || !KxUSysFile::GetSizeAndTime(path, time, size)) {
        *size = 0;
        *time = 0;
    }
}

void KxOpFileStamp::Set(const char16_t* path, bool measure) {
    m_path.Assign(path);
    m_size = 0;
    m_time = 0;
    if (measure) Measure(path, &m_size, &m_time);
}

void KxOpFileStamp::Clear() {
    KxUString none;
    m_path.Swap(none);
    m_size = 0;
    m_time = 0;
}

bool KxOpFileStamp::HasChanged() const {
    uint64_t size = 0;
    int64_t time = 0;
    Measure(m_path.GetData(), &size, &time);
    return size != m_size || time != m_time;
}
