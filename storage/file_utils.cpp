// Folder checks with user messages. The messages are the English texts; the keys name them for
// the translated text table.
#include "storage/file_utils.h"

#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

// Tests whether the program can use a folder, and makes the folder first when asked to.
// CreateDirectoryChecked ends in CheckDirectoryAccess, so a new folder passes the same read and
// write tests as an old one. A failed step formats its message with the folder's path and reports
// it before false is returned.
struct Message {
    const char* key;
    const char16_t* english;
};

constexpr Message kFailedToRead = {
    "kxufileutils_failed_to_read_dir",
    u"Unable to read directory: %s.  Please ask your administrator to ensure you have full permissions to "
    u"this folder."};
constexpr Message kFailedToWrite = {
    "kxufileutils_failed_to_write_dir",
    u"Unable to write directory: %s.  Please ask your administrator to ensure you have full permissions to "
    u"this folder."};
constexpr Message kFailedToCreate = {
    "kxufileutils_failed_to_create_dir",
    u"Failed to create directory: %s.  Please ask your administrator to ensure you have full permissions to "
    u"this folder."};

void Report(const Message& message, const char16_t* folder) {
    KxUString text;
    // Each english text holds one %s, which takes the folder, so a new message needs exactly one
    // too.
    text.Format(message.english, folder);
    KxUError::ReportFatal(text.GetData());
}

}  // namespace

bool KxUFileUtils::CheckDirectoryAccess(const char16_t* folder) {
    if (!folder || !*folder) return false;
    if (!KxUSysFile::IsReadable(folder)) {
        Report(kFailedToRead, folder);
        return false;
    }
    // Tested after reading, so a folder with neither right yields the read message alone.
    if (!KxUSysFile::IsWritable(folder)) {
        Report(kFailedToWrite, folder);
        return false;
    }
    return true;
}

bool KxUFileUtils::CreateDirectoryChecked(const char16_t* folder) {
    if (!folder || !*folder) return false;
    if (KxUSysFile::IsDirectory(folder) || KxUSysFile::CreateDirectories(folder))
        return CheckDirectoryAccess(folder);
    Report(kFailedToCreate, folder);
    return false;
}
