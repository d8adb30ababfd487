#pragma once
#include <cstdio>

#include "runtime/string.h"

// One directory entry: the folder it was found in and its own record of the file. Counted: the
// last FindRelease frees it.
struct KxUSysFileEntry {
    enum : uint32_t { eReadOnly = 0x1, eDirectory = 0x10, eLink = 0x400 };
    int32_t refCount;
    KxUString folder;
    uint32_t attributes;       // a link to a folder is both eLink and eDirectory
    int64_t modificationTime;  // seconds since 1970
    int64_t accessTime;
    int64_t changeTime;
    uint64_t size;
    KxUString name;
};

// An open directory enumeration and its current entry (none when exhausted).
struct KxUSysFileFind {
    void* handle;
    KxUSysFileEntry* entry;
};

// An open file descriptor of a regular file, with what its close must still do.
struct KxUSysFileHandleRecord;
using KxUSysFileHandle = KxUSysFileHandleRecord*;

// The engine's file-system layer: path texts, enumeration, attributes, creation and deletion,
// unique names, streams and handles, known folders. Path texts accept "\" and "/" alike and keep
// the separator a text already uses; paths made here use "/". Failures are reported by the
// result only (KxUSysGetLastError says why); nothing is raised.
class KX_API KxUSysFile {
public:
    // Path texts.
    static bool IsAbsolutePath(const char16_t* path);
    static bool GetRootLength(const char16_t* path, int32_t* length);  // 1 "/", 2 "\\", 3 "X:\"
    static int32_t DirectoryLength(const char16_t* text, int32_t length);
    // Trims blanks and trailing separators, keeping a root whole ("C:/" becomes "C:\").
    static bool NormalisePath(const char16_t* path, KxUString* out);
    static bool SplitPath(const char16_t* path, KxUString* folder, KxUString* name, KxUString* extension);
    static bool SplitDirAndFileName(const char16_t* path, KxUString* name, KxUString* folder);
    static bool GetFileName(const char16_t* path, KxUString* name);  // with its extension
    static bool GetExtension(const char16_t* path, KxUString* extension);
    static bool HasExtension(const char16_t* path, const char16_t* extension);  // without case
    static bool SplitNameAndExtension(const char16_t* name, KxUString* base, KxUString* extension);
    static bool SplitDirectory(const char16_t* path, KxUString* folder, KxUString* name);
    static bool AddExtension(const char16_t* path, const char16_t* extension, KxUString* out);
    static bool RemoveExtension(const char16_t* path, KxUString* out);
    static bool ReplaceExtension(const char16_t* path, const char16_t* extension, KxUString* out);
    static bool JoinPath(const char16_t* folder, const char16_t* name, KxUString* out, bool forwardSlash);
    static bool JoinPath2(const char16_t* a, const char16_t* b, KxUString* out);
    static bool JoinPath3(const char16_t* a, const char16_t* b, const char16_t* c, KxUString* out);
    static bool JoinPath4(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                          KxUString* out);
    static bool ResolvePath(const char16_t* base, const char16_t* relative, KxUString* out);
    // Empty when the two share no root (other drive letters or servers, or a relative path).
    static bool MakeRelative(const char16_t* from, const char16_t* to, KxUString* out, bool forwardSlash);
    // The part of path below folder, its components joined with "/"; empty when path does not lie
    // below it (another root, a component that differs, nothing below, or a ".." in path). Both
    // separators count; drive and network roots compare without case, their folders too.
    static bool GetPathBelow(const char16_t* folder, const char16_t* path, KxUString* out);
    static int32_t CountLevels(const char16_t* path);
    static bool MakeValidFileName(const char16_t* name, KxUString* out);
    static bool MatchesPattern(const char16_t* file, const char16_t* pattern);
    static bool AppendSearchPath(const char16_t* list, const char16_t* item, KxUString* out);
    static bool FindInSearchPath(const char16_t* list, const char16_t* name, KxUString* out);

    // Existence, attributes, sizes and times. Only regular files have sizes, times and checksums;
    // a FIFO, device or folder answers false or 0 at once.
    static bool Exists(const char16_t* path);
    static bool IsDirectory(const char16_t* path);  // follows links
    static bool IsReadable(const char16_t* path);
    static bool IsWritable(const char16_t* path);                    // whether this process may write it
    static bool SetPermissions(const char16_t* path, int32_t mode);  // 0x80 write, 0x100 read
    static bool GetSize(const char16_t* path, uint64_t* size);
    static uint64_t GetSize64(const char16_t* path);
    static bool GetSizeAndTime(const char16_t* path, int64_t* modificationTime, uint64_t* size);
    static bool CompareTimes(const char16_t* first, const char16_t* second);  // first is newer
    static bool GetChecksum(const char16_t* path, uint32_t* checksum);        // Adler-32 of the bytes
    static int32_t GetExecutableKind(const char16_t* path);  // 0 none, 1 32-bit, 2 64-bit, 3 ROM, 4 other

    // Creation, copying, renaming, deletion. Links are never followed into: deleting or
    // emptying a folder removes a link inside it, not what the link names.
    static bool CreateDirectories(const char16_t* path);
    static bool CreateSizedFile(const char16_t* path, uint64_t size);  // fails when the path exists
    static bool CreateZeroFilledFile(const char16_t* path, uint64_t size);
    static bool CopyFile(const char16_t* source, const char16_t* target,
                         bool failIfExists);                               // bytes, mode, time
    static bool Rename(const char16_t* oldPath, const char16_t* newPath);  // fails when the target exists
    static bool Delete(const char16_t* path, bool makeWritable, bool recursive);
    static bool DeleteFile(const char16_t* path, bool makeWritable);  // a read-only file needs makeWritable
    static bool RemoveDirectory(const char16_t* path);
    static bool RemoveTree(const char16_t* path, bool makeWritable);  // false for a link
    // Removes the empty folders below path (and path itself unless keepRoot); false when
    // anything stays: a file, a link or a folder that could not go.
    static bool RemoveEmptyFolders(const char16_t* path, bool keepRoot);
    static bool RemoveEmptyFoldersBelow(const char16_t* path);
    static bool FlushFile(const char16_t* path);

    // Directory enumeration; "." and ".." are skipped, links (dangling ones too) are listed.
    static KxUSysFileFind* FindFirst(const char16_t* folder);
    static void FindNext(KxUSysFileFind* find);
    static bool FindClose(KxUSysFileFind* find);
    static void FindCloseIfOpen(KxUSysFileFind* find);
    static bool FindHasEntry(const KxUSysFileFind* find);
    static KxUSysFileEntry* FindGetEntry(KxUSysFileFind* find);  // one more reference
    static KxUSysFileEntry* FindEntry(const char16_t* path);
    static bool FindGetName(const KxUSysFileEntry* entry, KxUString* out);
    static bool FindGetPath(const KxUSysFileEntry* entry, KxUString* out);
    static bool FindIsDirectory(const KxUSysFileEntry* entry);
    static uint64_t FindGetSize(const KxUSysFileEntry* entry);
    static bool FindRelease(KxUSysFileEntry* entry);
    static void ReleaseEntry(KxUSysFileEntry* entry);

    // Unique names "<prefix>_<pid>_<hex><hex>.<extension>" in a folder (by default the private
    // temporary folder), with unpredictable numbers; the prefix defaults to "file", at most 30 units.
    static bool MakeUniqueName(const char16_t* folder, const char16_t* prefix, const char16_t* extension,
                               KxUString* out);
    static bool MakeUniqueTempName(KxUString* out);
    // The file is created for this user alone (mode 0600): such files hold scratch document data.
    static bool CreateUniqueFile(const char16_t* folder, const char16_t* prefix, const char16_t* extension,
                                 uint64_t size, KxUString* out);
    static bool CreateUniqueTempFile(uint64_t size, KxUString* out);

    // Folders and the process.
    static bool GetCurrentDirectory(KxUString* out);  // out is set only on success
    static bool SetCurrentDirectory(const char16_t* path);
    static bool GetExecutablePath(KxUString* out);  // none on failure
    static bool GetExecutableDirectory(KxUString* out);
    static bool GetModulePath(void* module, KxUString* out);  // module none: the executable
    // 0 home, 1 configuration, 2 data of the user, 3 data shared by all users.
    static bool GetKnownFolder(int32_t kind, KxUString* out);
    static void SetDefaultDirectory(const char16_t* path);  // at most 255 units; none clears it
    static const char16_t* GetConfiguredDirectory();
    // The folder, else the configured default folder when it exists, else the private temporary
    // folder ($TMPDIR or /tmp, then "quenlith-<uid>", mode 0700); false when the result does not exist.
    static bool ResolveDefaultDirectory(const char16_t* folder, KxUString* out);
    static bool GetDefaultDirectory(KxUString* out);
    // That private temporary folder alone, made when missing; false when it is not this user's
    // own folder of mode 0700.
    static bool GetPrivateTempFolder(KxUString* out);
    // Opens a document with the desktop's opener, or runs an executable file itself with the
    // parameters split at blanks; never through a shell. true when the program was started.
    static bool ShellOpen(const char16_t* file, const char16_t* parameters, bool wait);
    // Starts the opener (a path, or a name found on PATH) with the target as its one argument, never
    // through a shell; the caller reaps the process with WaitOpened. false when it could not start.
    static bool OpenWith(const char16_t* opener, const char16_t* target, int64_t* process);
    // Waits for a process of OpenWith: its exit status, -1 when a signal ended it or it cannot be waited for.
    static int32_t WaitOpened(int64_t process);

    // Streams. access 0 read, 1 write, 2 append, 3 read and write; creation 0 new, 1 always,
    // 2 open always, 3 existing, 4 truncate existing; translation 1 binary, 2 text (bytes stay
    // as they are either way); sharing is not enforced; flags bit 0 deletes the file at Close,
    // bits 2 and 3 hint sequential or random access; permission 0x80 makes a new file writable.
    static FILE* Open(const char16_t* path, int32_t access, int32_t creation, int32_t translation,
                      int32_t sharing, int32_t flags, int32_t permission);
    static bool Close(FILE* stream);
    static size_t Read(void* buffer, size_t bufferSize, size_t elementSize, size_t count, FILE* stream);
    static size_t Write(const void* data, size_t elementSize, size_t count, FILE* stream);
    static size_t WriteBytes(const void* data, size_t length, FILE* stream);
    static bool Seek(FILE* stream, int64_t offset, bool fromStart);
    static int64_t Tell(FILE* stream);

    // Handles of regular files only. access and creation as for Open; flags bit 0 deletes the
    // file at CloseHandle, bits 2 and 3 hint the access pattern, bit 4 keeps the handle's
    // positional transfers out of the system's page cache (the caller caches); a non-zero size
    // sets the end.
    static KxUSysFileHandle OpenHandle(const char16_t* path, int32_t access, int32_t sharing,
                                       int32_t creation, int32_t flags, uint64_t size);
    static bool CloseHandle(KxUSysFileHandle handle);
    static bool ReadHandle(KxUSysFileHandle handle, void* buffer, uint32_t length, uint32_t* bytesRead);
    static bool WriteHandle(KxUSysFileHandle handle, const void* data, uint32_t length,
                            uint32_t* bytesWritten);
    static bool SetHandlePosition(KxUSysFileHandle handle, int64_t offset, bool fromStart);
    // Positional transfers, repeated until length bytes are moved; the file position stays. A
    // read that meets the end of the file after some bytes succeeds; one that moves no byte
    // fails, with KxUSysGetLastError 0 when it only met the end.
    static bool ReadHandleAt(KxUSysFileHandle handle, uint64_t offset, void* buffer, uint32_t length,
                             uint32_t* bytesRead);
    static bool WriteHandleAt(KxUSysFileHandle handle, uint64_t offset, const void* data, uint32_t length,
                              uint32_t* bytesWritten);

    // UTF-8 forms of the wide operations above: inputs from UTF-8, outputs to UTF-8.
    static bool Exists8(const char* path);
    static bool CreateDirectories8(const char* path);
    static bool IsAbsolutePath8(const char* path);
    static bool GetRootLength8(const char* path, int32_t* length);
    static bool HasExtension8(const char* path, const char* extension);
    static bool GetExtension8(const char* path, KxUString8* extension);
    static bool GetFileName8(const char* path, KxUString8* name);
    static bool SplitDirAndFileName8(const char* path, KxUString8* name, KxUString8* folder);
    static bool SplitPath8(const char* path, KxUString8* folder, KxUString8* name, KxUString8* extension);
    static bool SplitDirectory8(const char* path, KxUString8* folder, KxUString8* name);
    static bool NormalisePath8(const char* path, KxUString8* out);
    static bool JoinPath8(const char* folder, const char* name, KxUString8* out, bool forwardSlash);
    static bool JoinPath8x2(const char* a, const char* b, KxUString8* out);
    static bool JoinPath8x3(const char* a, const char* b, const char* c, KxUString8* out);
    static bool JoinPath8x4(const char* a, const char* b, const char* c, const char* d, KxUString8* out);
    static bool ResolvePath8(const char* base, const char* relative, KxUString8* out);
    static bool MakeRelative8(const char* from, const char* to, KxUString8* out, bool forwardSlash);
    static bool RemoveExtension8(const char* path, KxUString8* out);
    static bool ReplaceExtension8(const char* path, const char* extension, KxUString8* out);
    static bool DeleteFile8(const char* path, bool makeWritable);
    static FILE* Open8(const char* path, int32_t access, int32_t creation, int32_t translation,
                       int32_t sharing, int32_t flags, int32_t permission);
};

KX_API int32_t KxUSysGetLastError();
KX_API bool KxUSysGetEnvironmentVariable(const char16_t* name, KxUString* out);         // unset: empty, true
KX_API bool KxUSysSetEnvironmentVariable(const char16_t* name, const char16_t* value);  // none unsets
// Sets the variable only where it is unset (an empty value counts as set). 8-bit texts, so that it
// serves before the runtime starts.
KX_API bool KxUSysSetEnvironmentDefault(const char* name, const char* value);
