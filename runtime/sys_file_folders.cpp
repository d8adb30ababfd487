// The default folder, unique names and the executable's folder. Unique names take their numbers
// from the system's random source, so other users cannot predict them; the files are created
// exclusively and never through a link.
#include "runtime/sys_file.h"
#include "runtime/sys_file_internal.h"

namespace {

constexpr int32_t kMaxDefaultDirectory = 255;
constexpr int32_t kMaxPrefix = 30;
constexpr int32_t kAttempts = 100;

char16_t g_defaultDirectory[kMaxDefaultDirectory + 1];

}  // namespace

// Copies at most 255 units and cuts a longer path there without a report. A null or empty path
// leaves n at 0, so only the terminator is written and the default is cleared.
void KxUSysFile::SetDefaultDirectory(const char16_t* path) {
    int32_t n = 0;
    for (; path && path[n] && n < kMaxDefaultDirectory; ++n) g_defaultDirectory[n] = path[n];
    g_defaultDirectory[n] = 0;
}

// Hands out the shared buffer itself, so a later SetDefaultDirectory changes the text under a
// pointer kept by the caller.
const char16_t* KxUSysFile::GetConfiguredDirectory() {
    return g_defaultDirectory;
}

// Tries the sources in order and stops at the first that applies. folder must not point into out,
// which is emptied before folder is read.
bool KxUSysFile::ResolveDefaultDirectory(const char16_t* folder, KxUString* out) {
    if (!out) return false;
    out->SetEmpty();
    if (folder && folder[0]) {
        // A folder given by the caller is taken even when it is missing: there is no fallback, the
        // result is false and out still holds the path.
        out->Assign(folder);
    } else if (g_defaultDirectory[0] && Exists(g_defaultDirectory)) {
        out->Assign(g_defaultDirectory);
    } else if (!kx_sys_file::GetPrivateTempFolder(out)) {
        out->SetEmpty();
        return false;
    }
    return Exists(out->GetData());
}

bool KxUSysFile::GetDefaultDirectory(KxUString* out) {
    return ResolveDefaultDirectory(nullptr, out);
}

bool KxUSysFile::GetPrivateTempFolder(KxUString* out) {
    return out && kx_sys_file::GetPrivateTempFolder(out);
}

bool KxUSysFile::MakeUniqueName(const char16_t* folder, const char16_t* prefix, const char16_t* extension,
                                KxUString* out) {
    if (!out) return false;
    KxUString stem, where, name;
    // Only a null prefix becomes "file"; an empty one stays empty, so the name then starts with
    // "_".
    stem.AssignN(prefix ? prefix : u"file", KxUWcsLen(prefix ? prefix : u"file"));
    if (stem.GetLength() > kMaxPrefix) stem.Mid(0, kMaxPrefix, &stem);
    if (!ResolveDefaultDirectory(folder, &where)) return false;
    const int32_t pid = kx_sys_file::ProcessId();
    // An empty extension counts as none, which avoids a name ending in a bare dot.
    const bool withExtension = extension && extension[0];
    for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
        uint16_t a = 0, b = 0;
        if (!kx_sys_file::RandomUnits(&a, &b)) break;
        if (withExtension)
            name.Format(u"%ls_%d_%4x%4x.%ls", stem.GetData(), pid, unsigned(a), unsigned(b), extension);
        else
            name.Format(u"%ls_%d_%4x%4x", stem.GetData(), pid, unsigned(a), unsigned(b));
        JoinPath(where.GetData(), name.GetData(), out, false);
        // The name is free only at this moment and nothing reserves it; callers that need the file
        // itself use CreateUniqueFile.
        if (kx_sys_file::NameIsFree(out->GetData())) return true;
    }
    out->SetEmpty();
    return false;
}

bool KxUSysFile::MakeUniqueTempName(KxUString* out) {
    return MakeUniqueName(nullptr, nullptr, nullptr, out);
}

bool KxUSysFile::CreateUniqueFile(const char16_t* folder, const char16_t* prefix, const char16_t* extension,
                                  uint64_t size, KxUString* out) {
    if (!out) return false;
    // Another process may take the name between the check and the creation, so a failed creation
    // draws a new name, up to 100 times.
    for (int32_t attempt = 0; attempt < kAttempts; ++attempt) {
        if (!MakeUniqueName(folder, prefix, extension, out)) return false;
        if (kx_sys_file::CreatePrivateFile(out->GetData(), size)) return true;
    }
    out->SetEmpty();
    return false;
}

bool KxUSysFile::CreateUniqueTempFile(uint64_t size, KxUString* out) {
    return CreateUniqueFile(nullptr, nullptr, nullptr, size, out);
}

bool KxUSysFile::GetExecutableDirectory(KxUString* out) {
    if (!out) return false;
    KxUString path;
    if (!GetExecutablePath(&path)) {
        out->SetEmpty();
        return false;
    }
    const int32_t d = DirectoryLength(path.GetData(), path.GetLength());
    // A directory length of zero or below gives an empty folder, and the call still succeeds.
    path.Mid(0, d > 0 ? d : 0, out);
    return true;
}
