// The file-system layer over POSIX descriptors. Every descriptor is close-on-exec. Files whose
// kind matters are opened with O_NONBLOCK and checked with S_ISREG before anything reads them,
// so a FIFO or device never blocks a size, time or checksum query. A file is always readable
// here: "read-only" means that the owner write bit is clear, whoever the user is.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "runtime/sys_file.h"
#include "runtime/sys_file_internal.h"
#include "runtime/sys_lock.h"
#include "runtime/sys_os_path.h"

// One open descriptor plus what its closing and its positional transfers need. OpenHandle
// allocates it and CloseHandle closes the descriptor and deletes the record, so a handle must not
// be used after CloseHandle, even when that returned false.
struct KxUSysFileHandleRecord {
    int fd;
    bool deleteOnClose;
    // Looked at by ReadHandleAt and WriteHandleAt, not by the transfers that move the file
    // position.
    bool dropFromPageCache;
    // Filled only when deleteOnClose is set; otherwise it stays empty and nothing reads it.
    KxUString8 path;
};

namespace {

constexpr size_t kChecksumPiece = 4096;
constexpr size_t kZeroPiece = 16384;

// Streams opened with delete-on-close and the names they must remove when closed.
struct TemporaryStream {
    // Serves as the key: Close finds the entry by comparing this pointer.
    FILE* stream;
    // A copy of the name that was really opened, so after a case-insensitive match it is the name
    // on disk and not the one the caller gave.
    KxUString8 path;
    TemporaryStream* next;
};
// Guards the list head and the next links. It is held just while the list is changed or searched,
// not during unlink or fclose.
KxUSysSlimLock g_temporaryLock;
TemporaryStream* g_temporaryStreams;

// An empty or missing path names no file.
bool OsPath(const char16_t* path, KxUString8* out) {
    // Every failure to convert is reported as ENOENT, so callers can hand it on through
    // KxUSysGetLastError like a failed open.
    if (KxUSysToOsPath(path, out)) return true;
    errno = ENOENT;
    return false;
}

// Opens a regular file without blocking on FIFOs and devices; -1 for anything else.
int OpenRegular(const char* path, int flags, mode_t mode, struct stat* info) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat local {};
    struct stat* s = info ? info : &local;
    // The kind is checked on the open descriptor and not on the path, so the file that was checked
    // is the file the caller goes on to use. The same call fills the caller's size and times.
    if (fstat(fd, s) != 0 || !S_ISREG(s->st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // The flag was wanted for the open alone. It is cleared so that the descriptor handed out has
    // ordinary blocking behaviour.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Passes mode 0, so it suits only flags without O_CREAT; a file created through it would have no
// permission bits.
int OpenRegular(const char16_t* path, int flags, struct stat* info) {
    KxUString8 os;
    if (!OsPath(path, &os)) return -1;
    return OpenRegular(os.GetData(), flags, 0, info);
}

int AccessFlags(int32_t access) {
    switch (access) {
        case 0:
            return O_RDONLY;
        case 1:
            return O_WRONLY;
        case 2:
            return O_WRONLY | O_APPEND;
        case 3:
            return O_RDWR;
        default:
            return 0;
    }
}

// Value 3 takes the default branch and adds no flag: the file must exist and keeps its contents.
// Value 4 also needs an existing file, since O_TRUNC comes without O_CREAT, but empties it.
int CreationFlags(int32_t creation) {
    switch (creation) {
        case 0:
            return O_CREAT | O_EXCL;
        case 1:
            return O_CREAT | O_TRUNC;
        case 2:
            return O_CREAT;
        case 4:
            return O_TRUNC;
        default:
            return 0;
    }
}

// Bits 4 and 8 are hints to the kernel's read-ahead. The results are ignored because a refused
// hint changes no data.
void AdviseAccess(int fd, int32_t flags) {
    if (flags & 4) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & 8) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
}

// A file is always readable on the platform the engine's files come from.
mode_t CreationMode(int32_t permission) {
    // The umask still applies: with 022, a permission of 0x180 has bit 0x80 and gives 0644, while
    // 0x100 lacks it and gives 0444.
    return (permission & 0x80) ? 0666 : 0444;
}

int64_t Seconds(const timespec& t) {
    return int64_t(t.tv_sec);
}

// Loops because read may return fewer bytes than asked. The end of the file is a success with
// *done below length, so callers must look at *done; after an error *done still counts the bytes
// that arrived.
bool ReadFully(int fd, void* buffer, size_t length, size_t* done) {
    *done = 0;
    while (*done < length) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + *done, length - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *done += size_t(n);
    }
    return true;
}

// Unlike ReadFully, success here means that the whole length was written. A write that returns 0
// counts as failure, which keeps the loop from spinning without progress.
bool WriteFully(int fd, const void* data, size_t length, size_t* done) {
    *done = 0;
    while (*done < length) {
        const ssize_t n = write(fd, static_cast<const char*>(data) + *done, length - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        *done += size_t(n);
    }
    return true;
}

// Names written on the other platform may differ in case from the file on disk. When an existing
// file is opened for reading and its exact name is missing, the single name of its folder that
// matches without case stands in; none or several give no match.
bool FindCaseMatch(KxUString8* os) {
    // Only the last component is matched without case. The folder part must be spelled as on disk,
    // or opendir fails. For "/a/B.txt" the folder is "/a" and the wanted name "B.txt"; for
    // "/B.txt" the folder keeps its single slash.
    const char* slash = std::strrchr(os->GetData(), '/');
    KxUString8 folder;
    if (slash)
        folder.AssignN(os->GetData(), slash == os->GetData() ? 1 : int32_t(slash - os->GetData()));
    else
        folder.Assign(".");
    KxUString wanted, candidate;
    KxUString::FromUtf8(slash ? slash + 1 : os->GetData(), -1, &wanted);
    DIR* dir = opendir(folder.GetData());
    if (!dir) return false;
    KxUString8 match;
    int32_t matches = 0;
    while (dirent* d = readdir(dir)) {
        KxUString::FromUtf8(d->d_name, -1, &candidate);
        if (KxUWcsCompareNoCase(candidate.GetData(), wanted.GetData()) != 0) continue;
        // The first match is kept, but the scan goes on to the end of the folder, since a second
        // match must turn the answer into none.
        if (++matches == 1) match.Assign(d->d_name);
    }
    closedir(dir);
    if (matches != 1) return false;
    KxUString8 path;
    // Keeps the caller's folder part with its slash and replaces the name behind it. Without a
    // slash the length is 0 and the result is the bare name.
    path.AssignN(os->GetData(), slash ? int32_t(slash - os->GetData()) + 1 : 0);
    path.Append(match.GetData());
    os->Assign(path.GetData());
    return true;
}

bool MayMatchCase(int32_t access, int32_t creation) {
    // Reads errno, so it must be called straight after the failed open, before any other call can
    // change it.
    return access == 0 && creation == 3 && errno == ENOENT;
}

}  // namespace

// Holds the reason of the latest failure on the calling thread, so it should be read before the
// next system call. ReadHandleAt sets it to 0 when it fails only because there was nothing left to
// read.
int32_t KxUSysGetLastError() {
    return errno;
}

// Tries the patterns between semicolons in turn and stops at the first match. Leading spaces are
// skipped, so "*.vqd; *.ZOR" holds two usable patterns, and empty pieces are passed over, so ";;"
// matches nothing.
bool KxUSysFile::MatchesPattern(const char16_t* file, const char16_t* pattern) {
    KxUString8 name, patterns;
    KxUString8::FromWideUtf8(file, &name, true);
    KxUString8::FromWideUtf8(pattern, &patterns, true);
    if (!name.GetData() || !patterns.GetData()) return false;
    KxUString8 one;
    for (const char* p = patterns.GetData(); *p;) {
        while (*p == ' ') ++p;
        const char* end = std::strchr(p, ';');
        if (!end) end = p + std::strlen(p);
        one.AssignN(p, int32_t(end - p));
        p = *end ? end + 1 : end;
        if (one.GetLength() == 0) continue;
        // Answered before fnmatch, which would demand a dot in the name and so refuse "README".
        if (std::strcmp(one.GetData(), "*.*") == 0) return true;
        // Without FNM_PATHNAME the star also spans slashes, so a full path such as "/x/a.zor"
        // matches "*.zor".
        if (fnmatch(one.GetData(), name.GetData(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

bool KxUSysFile::Exists(const char16_t* path) {
    KxUString8 os;
    if (!OsPath(path, &os)) return false;
    struct stat s {};
    if (stat(os.GetData(), &s) == 0) return true;
    // Below a file the answer is ENOTDIR, where the other platform answers ENOENT.
    return errno != ENOENT && errno != ENOTDIR;
}

bool KxUSysFile::IsDirectory(const char16_t* path) {
    KxUString8 os;
    struct stat s {};
    return OsPath(path, &os) && stat(os.GetData(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool KxUSysFile::IsReadable(const char16_t* path) {
    KxUString8 os;
    return OsPath(path, &os) && access(os.GetData(), R_OK) == 0;
}

// The kernel's own answer for this process (effective ids, groups, ACLs, read-only mounts); a file
// without any write bit stays read-only for the superuser too, as the read-only attribute is.
bool KxUSysFile::IsWritable(const char16_t* path) {
    KxUString8 os;
    struct stat s {};
    return OsPath(path, &os) && stat(os.GetData(), &s) == 0 && (s.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) &&
           faccessat(AT_FDCWD, os.GetData(), W_OK, AT_EACCESS) == 0;
}

bool KxUSysFile::SetPermissions(const char16_t* path, int32_t mode) {
    KxUString8 os;
    struct stat s {};
    if (!OsPath(path, &os) || stat(os.GetData(), &s) != 0) return false;
    mode_t bits = s.st_mode & 07777;
    // Making a file writable adds the owner bit alone, while making it read-only clears all three
    // write bits. So 0664 becomes 0444 and then 0644; the group bit does not come back.
    bits = (mode & 0x80) ? (bits | S_IWUSR) : (bits & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    return chmod(os.GetData(), bits) == 0;
}

// Opens the file instead of calling stat on the path, so that OpenRegular can refuse anything but
// a regular file. The caller therefore needs read permission, and *size is left alone on failure.
bool KxUSysFile::GetSize(const char16_t* path, uint64_t* size) {
    struct stat s {};
    const int fd = OpenRegular(path, O_RDONLY, &s);
    if (fd < 0) return false;
    close(fd);
    if (size) *size = uint64_t(s.st_size);
    return true;
}

// Gives 0 both for an empty file and for a failure; GetSize tells the two apart.
uint64_t KxUSysFile::GetSize64(const char16_t* path) {
    uint64_t size = 0;
    return GetSize(path, &size) ? size : 0;
}

bool KxUSysFile::GetSizeAndTime(const char16_t* path, int64_t* modificationTime, uint64_t* size) {
    struct stat s {};
    const int fd = OpenRegular(path, O_RDONLY, &s);
    if (fd < 0) return false;
    close(fd);
    // Whole seconds only; CompareTimes goes down to nanoseconds for files changed within the same
    // second.
    if (modificationTime) *modificationTime = Seconds(s.st_mtim);
    if (size) *size = uint64_t(s.st_size);
    return true;
}

// True when the first file is strictly newer than the second. A missing first file counts as newer
// than an existing second one, while a missing second file, equal times or anything but regular
// files give false.
bool KxUSysFile::CompareTimes(const char16_t* first, const char16_t* second) {
    if (!first || !second || !Exists(second)) return false;
    if (!Exists(first)) return true;
    struct stat a {
    }, b{};
    const int fa = OpenRegular(first, O_RDONLY, &a);
    if (fa < 0) return false;
    close(fa);
    const int fb = OpenRegular(second, O_RDONLY, &b);
    if (fb < 0) return false;
    close(fb);
    if (b.st_mtim.tv_sec != a.st_mtim.tv_sec) return b.st_mtim.tv_sec < a.st_mtim.tv_sec;
    return b.st_mtim.tv_nsec < a.st_mtim.tv_nsec;
}

// Computes the Adler-32 of the file in pieces, feeding each result into the next call. It succeeds
// only when the bytes read add up exactly to the size taken at the open, so a file that shrinks
// meanwhile gives false.
bool KxUSysFile::GetChecksum(const char16_t* path, uint32_t* checksum) {
    struct stat s {};
    const int fd = OpenRegular(path, O_RDONLY, &s);
    if (fd < 0) return false;
    const uint64_t size = uint64_t(s.st_size);
    // With a null buffer zlib returns the starting value of the checksum, which is 1 and not 0.
    uLong adler = adler32(0, nullptr, 0);
    uint64_t total = 0;
    unsigned char piece[kChecksumPiece];
    bool done = false;
    for (;;) {
        size_t n = 0;
        // An empty file ends here on the first round with done still false, so it has no checksum
        // and *checksum stays as it was.
        if (!ReadFully(fd, piece, sizeof piece, &n) || n == 0) break;
        adler = adler32(adler, piece, uInt(n));
        total += n;
        if (total == size) {
            done = true;
            break;
        }
    }
    close(fd);
    if (done && checksum) *checksum = uint32_t(adler);
    return done;
}

// Tells executables apart by their headers: 1 for 32-bit ELF or PE32, 2 for 64-bit ELF or PE32+, 3
// for PE magic 0x107, 4 for another class or magic behind a valid signature. Everything else,
// unreadable files included, gives 0.
int32_t KxUSysFile::GetExecutableKind(const char16_t* path) {
    const int fd = OpenRegular(path, O_RDONLY, nullptr);
    if (fd < 0) return 0;
    unsigned char header[64];
    size_t n = 0;
    int32_t kind = 0;
    if (ReadFully(fd, header, sizeof header, &n)) {
        if (n >= 5 && header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F') {
            kind = header[4] == 1 ? 1 : header[4] == 2 ? 2 : 4;
        } else if (n == sizeof header && header[0] == 'M' && header[1] == 'Z') {
            // Assembled byte by byte, so neither alignment nor the host's byte order matters.
            // Being unsigned, even 0xFFFFFFFF stays a positive file offset, and the pread past the
            // end simply returns no bytes.
            const uint32_t offset = uint32_t(header[60]) | uint32_t(header[61]) << 8 |
                                    uint32_t(header[62]) << 16 | uint32_t(header[63]) << 24;
            unsigned char signature[4];
            unsigned char optional[224];
            size_t got = 0;
            if (pread(fd, signature, 4, off_t(offset)) == 4 && signature[0] == 'P' && signature[1] == 'E' &&
                signature[2] == 0 && signature[3] == 0) {
                // The optional header follows the 4 signature bytes and the 20-byte file header,
                // hence 24.
                const ssize_t r = pread(fd, optional, sizeof optional, off_t(offset) + 24);
                got = r > 0 ? size_t(r) : 0;
                // All 224 bytes must be there, though only the first two are looked at, so an
                // image cut off inside this header gives 0.
                if (got == sizeof optional) {
                    const uint32_t magic = uint32_t(optional[0]) | uint32_t(optional[1]) << 8;
                    kind = magic == 0x10B ? 1 : magic == 0x20B ? 2 : magic == 0x107 ? 3 : 4;
                }
            }
        }
    }
    close(fd);
    return kind;
}

bool KxUSysFile::CreateDirectories(const char16_t* path) {
    KxUString8 os;
    if (!OsPath(path, &os)) return false;
    char* bytes = os.GetBuffer();
    // Cuts the path at each slash in turn: "/a/b/c" makes "/a", then "/a/b", and the whole path
    // after the loop. Starting at 1 keeps the leading slash from leaving an empty name.
    for (int32_t i = 1; i < os.GetLength(); ++i) {
        if (bytes[i] != '/') continue;
        bytes[i] = 0;
        // The result is ignored because an existing parent also makes mkdir fail; the stat at the
        // end decides whether the folder is there.
        mkdir(bytes, 0777);
        bytes[i] = '/';
    }
    mkdir(bytes, 0777);
    struct stat s {};
    return stat(bytes, &s) == 0 && S_ISDIR(s.st_mode);
}

namespace {

bool CreateSized(const char16_t* path, uint64_t size, mode_t mode) {
    KxUString8 os;
    if (!OsPath(path, &os)) return false;
    // O_EXCL refuses any existing name, symbolic links included, so a file that was there before
    // is never opened or resized.
    const int fd = open(os.GetData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Growing a file with ftruncate makes it read as zeros without writing them, so disk blocks
    // may not be reserved yet.
    const bool sized = size == 0 || ftruncate(fd, off_t(size)) == 0;
    close(fd);
    return sized;
}

}  // namespace

bool KxUSysFile::CreateSizedFile(const char16_t* path, uint64_t size) {
    return CreateSized(path, size, 0666);
}

bool kx_sys_file::CreatePrivateFile(const char16_t* path, uint64_t size) {
    return CreateSized(path, size, 0600);
}

// CreateSizedFile already yields a file that reads as zeros; the loop then really writes them, in
// pieces of at most 16384 bytes. A size of 40000 takes 16384, 16384 and 7232.
bool KxUSysFile::CreateZeroFilledFile(const char16_t* path, uint64_t size) {
    if (!CreateSizedFile(path, size)) return false;
    const int fd = OpenRegular(path, O_RDWR, nullptr);
    if (fd < 0) return true;
    static const char kZeros[kZeroPiece] = {};
    bool written = true;
    for (uint64_t left = size; left > 0 && written;) {
        const size_t piece = left < kZeroPiece ? size_t(left) : kZeroPiece;
        size_t done = 0;
        written = WriteFully(fd, kZeros, piece, &done);
        left -= done;
    }
    close(fd);
    return written;
}

bool KxUSysFile::CopyFile(const char16_t* source, const char16_t* target, bool failIfExists) {
    KxUString8 to;
    struct stat s {};
    const int in = OpenRegular(source, O_RDONLY, &s);
    if (in < 0) return false;
    if (!OsPath(target, &to)) {
        close(in);
        return false;
    }
    // A new target stays private to its owner while it is filled and gets the source's permissions
    // only after the last byte.
    const int out =
        open(to.GetData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0), 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[65536];
    bool copied = true;
    for (;;) {
        size_t n = 0, done = 0;
        copied = ReadFully(in, buffer, sizeof buffer, &n) && WriteFully(out, buffer, n, &done);
        // ReadFully stops short only at the end of the file, so a partly filled buffer is the last
        // one. A source of exactly 65536 bytes takes a second round that moves nothing.
        if (!copied || n < sizeof buffer) break;
    }
    const timespec times[2] = {s.st_atim, s.st_mtim};
    // The times must be set after the last write, which would otherwise move the modification time
    // on again.
    copied = copied && fchmod(out, s.st_mode & 07777) == 0 && futimens(out, times) == 0;
    // Some file systems report a failed write only at close, so the target's close takes part in
    // the result and a failure there also removes the copy.
    copied = close(out) == 0 && copied;
    close(in);
    if (!copied) unlink(to.GetData());
    return copied;
}

bool KxUSysFile::Rename(const char16_t* oldPath, const char16_t* newPath) {
    KxUString8 from, to;
    if (!OsPath(oldPath, &from) || !OsPath(newPath, &to)) return false;
    if (renameat2(AT_FDCWD, from.GetData(), AT_FDCWD, to.GetData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace form: test, then rename.
    struct stat s {};
    // lstat does not follow links, so a dangling link under the new name also counts as taken.
    if (lstat(to.GetData(), &s) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.GetData(), to.GetData()) == 0;
}

bool KxUSysFile::RemoveDirectory(const char16_t* path) {
    KxUString8 os;
    return OsPath(path, &os) && rmdir(os.GetData()) == 0;
}

// fsync works on the file and not on the descriptor, so data written through other descriptors is
// flushed too. Bytes still in the buffer of an open FILE have not reached the kernel and are not
// covered.
bool KxUSysFile::FlushFile(const char16_t* path) {
    const int fd = OpenRegular(path, O_WRONLY | O_APPEND, nullptr);
    if (fd < 0) return false;
    const bool flushed = fsync(fd) == 0;
    close(fd);
    return flushed;
}

FILE* KxUSysFile::Open(const char16_t* path, int32_t access, int32_t creation, int32_t translation, int32_t,
                       int32_t flags, int32_t permission) {
    KxUString8 os;
    if (!OsPath(path, &os)) return nullptr;
    const int openFlags = AccessFlags(access) | CreationFlags(creation) | O_CLOEXEC;
    int fd = open(os.GetData(), openFlags, CreationMode(permission));
    // The retry passes no mode because MayMatchCase allows only creation value 3, which never
    // creates. FindCaseMatch rewrites os, so the entry made below for delete-on-close gets the
    // name on disk.
    if (fd < 0 && MayMatchCase(access, creation) && FindCaseMatch(&os)) fd = open(os.GetData(), openFlags);
    if (fd < 0) return nullptr;
    AdviseAccess(fd, flags);
    const bool binary = translation == 1;
    const char* mode;
    switch (access) {
        case 0:
            mode = binary ? "rb" : "r";
            break;
        case 1:
            mode = binary ? "wb" : "w";
            break;
        case 2:
            mode = binary ? "ab" : "a";
            break;
        default:
            mode = binary ? "rb+" : "r+";
            break;
    }
    FILE* stream = fdopen(fd, mode);
    if (!stream) {
        close(fd);
        return nullptr;
    }
    // Only delete-on-close streams enter the list; Close treats a stream that it does not find
    // there as an ordinary one.
    if (flags & 1) {
        TemporaryStream* entry = new TemporaryStream{stream, {}, nullptr};
        entry->path.Assign(os.GetData());
        g_temporaryLock.Lock();
        entry->next = g_temporaryStreams;
        g_temporaryStreams = entry;
        g_temporaryLock.Unlock();
    }
    return stream;
}

// Streams from Open must be closed here: a plain fclose would leave a delete-on-close file and its
// list entry behind. The result is that of fclose, which also writes out buffered data.
bool KxUSysFile::Close(FILE* stream) {
    if (!stream) return false;
    TemporaryStream* temporary = nullptr;
    g_temporaryLock.Lock();
    // The entry leaves the list before fclose. Once the stream is freed, another Open may get the
    // same address, and an old entry would then name the wrong file.
    for (TemporaryStream** link = &g_temporaryStreams; *link; link = &(*link)->next) {
        if ((*link)->stream == stream) {
            temporary = *link;
            *link = temporary->next;
            break;
        }
    }
    g_temporaryLock.Unlock();
    if (temporary) {
        unlink(temporary->path.GetData());
        delete temporary;
    }
    return fclose(stream) == 0;
}

size_t KxUSysFile::Read(void* buffer, size_t bufferSize, size_t elementSize, size_t count, FILE* stream) {
    if (!buffer || !stream || elementSize == 0 || count == 0) return 0;
    // Dividing avoids the overflow that elementSize * count could have. Five elements of 1 byte
    // into a 4-byte buffer give 5 > 4, so nothing is read.
    if (count > bufferSize / elementSize) {
        errno = ERANGE;
        return 0;
    }
    return fread(buffer, elementSize, count, stream);
}

size_t KxUSysFile::Write(const void* data, size_t elementSize, size_t count, FILE* stream) {
    if (!data || !stream) return 0;
    return fwrite(data, elementSize, count, stream);
}

// All or nothing in its answer: a short write returns 0, although part of the data may already be
// in the stream.
size_t KxUSysFile::WriteBytes(const void* data, size_t length, FILE* stream) {
    if (!data || !stream) return 0;
    return fwrite(data, 1, length, stream) == length ? length : 0;
}

bool KxUSysFile::Seek(FILE* stream, int64_t offset, bool fromStart) {
    return stream && fseeko(stream, off_t(offset), fromStart ? SEEK_SET : SEEK_CUR) == 0;
}

int64_t KxUSysFile::Tell(FILE* stream) {
    return stream ? int64_t(ftello(stream)) : -1;
}

// A nonzero size sets the length of the file, existing or new: a file of 10 bytes opened with
// 100000 is extended with zeros, and a longer one would be cut.
KxUSysFileHandle KxUSysFile::OpenHandle(const char16_t* path, int32_t access, int32_t, int32_t creation,
                                        int32_t flags, uint64_t size) {
    KxUString8 os;
    if (!OsPath(path, &os)) return nullptr;
    const int openFlags = AccessFlags(access) | CreationFlags(creation);
    int fd = OpenRegular(os.GetData(), openFlags, 0666, nullptr);
    if (fd < 0 && MayMatchCase(access, creation) && FindCaseMatch(&os))
        fd = OpenRegular(os.GetData(), openFlags, 0, nullptr);
    if (fd < 0) return nullptr;
    AdviseAccess(fd, flags);
    const bool deleteOnClose = flags & 1;
    if (size != 0 && ftruncate(fd, off_t(size)) != 0) {
        // Saved because unlink and close may overwrite errno, and the caller should see why
        // ftruncate failed.
        const int error = errno;
        if (deleteOnClose) unlink(os.GetData());
        close(fd);
        errno = error;
        return nullptr;
    }
    KxUSysFileHandle handle = new KxUSysFileHandleRecord{fd, deleteOnClose, (flags & 16) != 0, {}};
    if (deleteOnClose) handle->path.Assign(os.GetData());
    return handle;
}

bool KxUSysFile::CloseHandle(KxUSysFileHandle handle) {
    if (!handle) return false;
    if (handle->deleteOnClose) unlink(handle->path.GetData());
    const bool closed = close(handle->fd) == 0;
    delete handle;
    return closed;
}

bool KxUSysFile::ReadHandle(KxUSysFileHandle handle, void* buffer, uint32_t length, uint32_t* bytesRead) {
    size_t done = 0;
    // Reaching the end of the file is a success with fewer bytes, or 0, in *bytesRead.
    // ReadHandleAt instead fails when it finds nothing.
    const bool ok = handle && (buffer || length == 0) && ReadFully(handle->fd, buffer, length, &done);
    if (bytesRead) *bytesRead = uint32_t(done);
    return ok;
}

bool KxUSysFile::WriteHandle(KxUSysFileHandle handle, const void* data, uint32_t length,
                             uint32_t* bytesWritten) {
    size_t done = 0;
    const bool ok = handle && (data || length == 0) && WriteFully(handle->fd, data, length, &done);
    if (bytesWritten) *bytesWritten = uint32_t(done);
    return ok;
}

bool KxUSysFile::SetHandlePosition(KxUSysFileHandle handle, int64_t offset, bool fromStart) {
    return handle && lseek(handle->fd, off_t(offset), fromStart ? SEEK_SET : SEEK_CUR) >= 0;
}

bool KxUSysFile::ReadHandleAt(KxUSysFileHandle handle, uint64_t offset, void* buffer, uint32_t length,
                              uint32_t* bytesRead) {
    uint32_t done = 0;
    // Keeps offset + length within a signed 64-bit position, so the sums in the loop cannot
    // overflow. The subtraction cannot wrap, as length has only 32 bits.
    bool failed = !handle || (!buffer && length != 0) || offset > uint64_t(INT64_MAX) - length;
    if (failed) errno = EINVAL;
    while (!failed && done < length) {
        const ssize_t n =
            pread(handle->fd, static_cast<char*>(buffer) + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    // A nonempty request that got no bytes fails with errno 0, which tells the end of the file
    // from a system error. A request for 0 bytes succeeds.
    if (!failed && done == 0 && length != 0) {
        errno = 0;
        failed = true;
    }
    if (handle && handle->dropFromPageCache && done > 0)
        posix_fadvise(handle->fd, off_t(offset), off_t(done), POSIX_FADV_DONTNEED);
    if (bytesRead) *bytesRead = done;
    return !failed;
}

// Uses pwrite, so the position that ReadHandle and WriteHandle share does not move. On failure
// *bytesWritten still tells how much was stored.
bool KxUSysFile::WriteHandleAt(KxUSysFileHandle handle, uint64_t offset, const void* data, uint32_t length,
                               uint32_t* bytesWritten) {
    uint32_t done = 0;
    bool failed = !handle || (!data && length != 0) || offset > uint64_t(INT64_MAX) - length;
    if (failed) errno = EINVAL;
    while (!failed && done < length) {
        const ssize_t n =
            pwrite(handle->fd, static_cast<const char*>(data) + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = 0;
            failed = true;
            break;
        }
        done += uint32_t(n);
    }
    // Dirty pages are only started toward the disk here; they leave the cache once written.
    if (handle && handle->dropFromPageCache && done > 0)
        posix_fadvise(handle->fd, off_t(offset), off_t(done), POSIX_FADV_DONTNEED);
    if (bytesWritten) *bytesWritten = done;
    return !failed;
}
