// The UTF-8 forms of the file-system operations: each converts its inputs to wide text, calls
// the wide operation and converts the outputs it was asked for back (surrogate pairs joined).
#include "runtime/sys_file.h"

namespace {

// A UTF-8 input as wide text; none stays none.
class Wide {
public:
    // The length -1 passes no byte count, so the input has to be zero-terminated.
    explicit Wide(const char* text) { KxUString::FromUtf8(text, -1, &m_text); }
    // The pointer belongs to this object. As a temporary in an argument list the object lives
    // until the end of the full expression, so the wide operation can read the text throughout the
    // call, but a pointer kept past that statement would dangle.
    operator const char16_t*() const { return m_text.GetData(); }

private:
    KxUString m_text;
};

// A wide output that lands in a UTF-8 string when one was given.
class Output {
public:
    explicit Output(KxUString8* target) : m_target(target) {}
    // The conversion back runs here, after the return value of the enclosing function has been
    // computed. It does not look at that value, so a target is also written when the wide
    // operation returns false. The target has to outlive this object.
    ~Output() {
        if (m_target) KxUString8::FromWideUtf8(m_text.GetData(), m_target, true);
    }
    // A copy would convert into the same target a second time when it is destroyed.
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // Null tells the wide operation that the caller did not ask for this output.
    KxUString* Text() { return m_target ? &m_text : nullptr; }

private:
    KxUString8* m_target;
    KxUString m_text;
};

}  // namespace

bool KxUSysFile::Exists8(const char* path) {
    return Exists(Wide(path));
}

bool KxUSysFile::CreateDirectories8(const char* path) {
    return CreateDirectories(Wide(path));
}

bool KxUSysFile::IsAbsolutePath8(const char* path) {
    return IsAbsolutePath(Wide(path));
}

bool KxUSysFile::GetRootLength8(const char* path, int32_t* length) {
    return GetRootLength(Wide(path), length);
}

bool KxUSysFile::HasExtension8(const char* path, const char* extension) {
    return HasExtension(Wide(path), Wide(extension));
}

// The extension comes from the full path split, with the folder and name slots left null.
bool KxUSysFile::GetExtension8(const char* path, KxUString8* extension) {
    Output out(extension);
    return SplitPath(Wide(path), nullptr, nullptr, out.Text());
}

bool KxUSysFile::GetFileName8(const char* path, KxUString8* name) {
    Output out(name);
    return SplitPath(Wide(path), nullptr, out.Text(), nullptr);
}

// The name comes first in this signature but the folder comes first in SplitPath, so the two
// outputs change places in the call.
bool KxUSysFile::SplitDirAndFileName8(const char* path, KxUString8* name, KxUString8* folder) {
    Output outName(name), outFolder(folder);
    return SplitPath(Wide(path), outFolder.Text(), outName.Text(), nullptr);
}

bool KxUSysFile::SplitPath8(const char* path, KxUString8* folder, KxUString8* name, KxUString8* extension) {
    Output outFolder(folder), outName(name), outExtension(extension);
    return SplitPath(Wide(path), outFolder.Text(), outName.Text(), outExtension.Text());
}

bool KxUSysFile::SplitDirectory8(const char* path, KxUString8* folder, KxUString8* name) {
    Output outFolder(folder), outName(name);
    return SplitDirectory(Wide(path), outFolder.Text(), outName.Text());
}

bool KxUSysFile::NormalisePath8(const char* path, KxUString8* out) {
    // This returns before an Output exists, because its destructor would otherwise overwrite the
    // caller's string. A null argument therefore counts as success and leaves out untouched.
    if (!path || !out) return true;
    Output result(out);
    return NormalisePath(Wide(path), result.Text());
}

bool KxUSysFile::JoinPath8(const char* folder, const char* name, KxUString8* out, bool forwardSlash) {
    Output result(out);
    return JoinPath(Wide(folder), Wide(name), result.Text(), forwardSlash);
}

bool KxUSysFile::JoinPath8x2(const char* a, const char* b, KxUString8* out) {
    return JoinPath8(a, b, out, false);
}

// Joins from left to right, a with b and then the result with c. The intermediate path stays wide,
// so just the final one is converted to UTF-8, and the return value is that of the last join.
bool KxUSysFile::JoinPath8x3(const char* a, const char* b, const char* c, KxUString8* out) {
    Output result(out);
    KxUString joined;
    JoinPath(Wide(a), Wide(b), &joined, false);
    return JoinPath(joined.GetData(), Wide(c), result.Text(), false);
}

// The same left-to-right chain with one more step: a with b, then c, then d.
bool KxUSysFile::JoinPath8x4(const char* a, const char* b, const char* c, const char* d, KxUString8* out) {
    Output result(out);
    KxUString joined;
    JoinPath(Wide(a), Wide(b), &joined, false);
    JoinPath(joined.GetData(), Wide(c), &joined, false);
    return JoinPath(joined.GetData(), Wide(d), result.Text(), false);
}

bool KxUSysFile::ResolvePath8(const char* base, const char* relative, KxUString8* out) {
    Output result(out);
    return ResolvePath(Wide(base), Wide(relative), result.Text());
}

bool KxUSysFile::MakeRelative8(const char* from, const char* to, KxUString8* out, bool forwardSlash) {
    Output result(out);
    return MakeRelative(Wide(from), Wide(to), result.Text(), forwardSlash);
}

bool KxUSysFile::RemoveExtension8(const char* path, KxUString8* out) {
    Output result(out);
    return RemoveExtension(Wide(path), result.Text());
}

bool KxUSysFile::ReplaceExtension8(const char* path, const char* extension, KxUString8* out) {
    Output result(out);
    return ReplaceExtension(Wide(path), Wide(extension), result.Text());
}

bool KxUSysFile::DeleteFile8(const char* path, bool makeWritable) {
    return DeleteFile(Wide(path), makeWritable);
}

// The wide path lasts just until Open returns; the numeric arguments pass through unchanged.
FILE* KxUSysFile::Open8(const char* path, int32_t access, int32_t creation, int32_t translation,
                        int32_t sharing, int32_t flags, int32_t permission) {
    return Open(Wide(path), access, creation, translation, sharing, flags, permission);
}
