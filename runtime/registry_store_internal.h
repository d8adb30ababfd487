#pragma once
#include <cstdint>
#include <string>

// The file side of the registry store: its folder, hive files, their lock files and the clock.
namespace kx_registry_store {

// Tells whether a hive file changed since it was last read or written.
struct FileIdentity {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

// The registry folder as UTF-8; false when none can be named.
bool ResolveFolder(std::string* folder);
void SetFolderVariable(const char* folder);  // none unsets it
bool CreateFolder(const std::string& folder);
void StatFile(const std::string& path, FileIdentity* identity);
// The whole file; a missing file is an empty one. false when it exists but cannot be read.
bool ReadFile(const std::string& path, std::string* bytes, FileIdentity* identity);
// Writes a temporary file beside path and renames it over path.
bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& bytes,
                 FileIdentity* identity);
int64_t FileTimeNow();  // 100 ns since 1601
void LogLine(const std::string& text);

// A waiting exclusive lock on a lock file that stays in place; released when the object goes.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace kx_registry_store
