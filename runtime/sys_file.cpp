// Path text rules. Both separators are examined everywhere; where a separator is added, it is the
// one the text already uses ("\" for a drive or network root or a text with "\" and no "/").
#include "runtime/sys_file.h"

namespace {

// Components longer than this are not names of this file system.
constexpr int32_t kMaxComponent = 1023;

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

int32_t Length(const char16_t* text) {
    int32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

bool IsEmpty(const char16_t* text) {
    return !text || !text[0];
}

// The root length of the first n units: 1, 2, 3 for the slash, network and drive forms, else 0.
int32_t RootLength(const char16_t* text, int32_t n) {
    if (n >= 1 && text[0] == u'/') return 1;
    if (n >= 2 && text[0] == u'\\' && text[1] == u'\\') return 2;
    if (n >= 3 && text[1] == u':' && IsSeparator(text[2])) return 3;
    return 0;
}

char16_t SeparatorOf(const char16_t* text) {
    const int32_t n = Length(text);
    const int32_t root = RootLength(text, n);
    if (root == 2 || root == 3) return u'\\';
    bool backslash = false;
    for (int32_t i = 0; i < n; ++i) {
        if (text[i] == u'/') return u'/';
        backslash |= text[i] == u'\\';
    }
    return backslash ? u'\\' : u'/';
}

// The first n units of text; none gives the empty text.
void AssignText(KxUString* out, const char16_t* text, int32_t n) {
    out->AssignN(text ? text : u"", n);
}

// Cuts a string to its first n units (AssignN of its own buffer would keep it unchanged).
void Truncate(KxUString* s, int32_t n) {
    KxUString cut;
    AssignText(&cut, s->GetData(), n);
    s->Assign(cut.GetData());
}

void AppendSeparatorUnlessEnding(KxUString* out, char16_t separator) {
    const int32_t n = out->GetLength();
    if (n > 0 && IsSeparator(out->GetData()[n - 1])) return;
    out->AppendN(&separator, 1);
}

// Units that no file name may hold.
bool IsReserved(char16_t c) {
    switch (c) {
        case u'\\':
        case u'/':
        case u':':
        case u'*':
        case u'?':
        case u'"':
        case u'<':
        case u'>':
        case u'|':
            return true;
        default:
            return false;
    }
}

// Joins folder and name into out, which may be either of them.
void Join(const char16_t* folder, const char16_t* name, KxUString* out, char16_t separator) {
    if (IsEmpty(folder)) {
        AssignText(out, name, Length(name));
        return;
    }
    if (IsEmpty(name)) {
        AssignText(out, folder, Length(folder));
        return;
    }
    KxUString joined;
    joined.Assign(folder);
    AppendSeparatorUnlessEnding(&joined, separator);
    joined.Append(IsSeparator(name[0]) ? name + 1 : name);
    out->Assign(joined.GetData());
}

}  // namespace

bool KxUSysFile::IsAbsolutePath(const char16_t* path) {
    return RootLength(path, Length(path)) > 0;
}

bool KxUSysFile::GetRootLength(const char16_t* path, int32_t* length) {
    const int32_t root = RootLength(path, Length(path));
    if (length) *length = root;
    return root > 0;
}

int32_t KxUSysFile::DirectoryLength(const char16_t* text, int32_t length) {
    if (!text) return 0;
    int32_t n = length;
    while (n > 0 && IsSeparator(text[n - 1])) --n;
    for (int32_t p = n - 1; p >= 1; --p) {
        if (!IsSeparator(text[p])) continue;
        if (p == 2 && text[1] == u':') return 3;
        if (p == 1 && IsSeparator(text[0])) return 0;
        return p;
    }
    return length > 0 && IsSeparator(text[0]) ? 1 : 0;
}

bool KxUSysFile::SplitNameAndExtension(const char16_t* name, KxUString* base, KxUString* extension) {
    const int32_t n = Length(name);
    int32_t dot = -1;
    if (extension) {
        for (int32_t i = n - 1; i >= 0 && dot < 0; --i)
            if (name[i] == u'.') dot = i;
        if (dot >= 0)
            AssignText(extension, name + dot + 1, n - dot - 1);
        else
            AssignText(extension, u"", 0);
    }
    if (base) AssignText(base, name, dot >= 0 ? dot : n);
    return true;
}

bool KxUSysFile::SplitDirectory(const char16_t* path, KxUString* folder, KxUString* name) {
    const int32_t n = Length(path);
    const int32_t d = DirectoryLength(path, n);
    if (d <= 0) {
        if (folder) AssignText(folder, u"", 0);
        if (name) AssignText(name, u"", 0);
        return true;
    }
    // A "/" or "X:\" folder already ends with its separator; any other is followed by one.
    const int32_t root = RootLength(path, n);
    const bool rootWithSeparator = d == root && (root == 1 || root == 3);
    int32_t start = d;
    if (!rootWithSeparator && start < n && IsSeparator(path[start])) ++start;
    KxUString rest;
    AssignText(&rest, path + start, n - start);
    if (folder) AssignText(folder, path, d);
    if (name) name->Assign(rest.GetData());
    return true;
}

bool KxUSysFile::AddExtension(const char16_t* path, const char16_t* extension, KxUString* out) {
    if (!out) return false;
    KxUString result;
    AssignText(&result, path, Length(path));
    if (extension && extension[0] == u'.') ++extension;
    if (!IsEmpty(extension)) {
        result.Append(u".");
        result.Append(extension);
    }
    out->Assign(result.GetData());
    return true;
}

bool KxUSysFile::RemoveExtension(const char16_t* path, KxUString* out) {
    if (!out) return false;
    int32_t n = Length(path);
    for (int32_t i = n - 1; i >= 0 && !IsSeparator(path[i]); --i) {
        if (path[i] == u'.') {
            n = i;
            break;
        }
    }
    KxUString result;
    AssignText(&result, path, n);
    out->Assign(result.GetData());
    return true;
}

bool KxUSysFile::ReplaceExtension(const char16_t* path, const char16_t* extension, KxUString* out) {
    if (!out) return false;
    KxUString stem;
    RemoveExtension(path, &stem);
    return AddExtension(stem.GetData(), extension, out);
}

bool KxUSysFile::JoinPath(const char16_t* folder, const char16_t* name, KxUString* out, bool forwardSlash) {
    if (!out) return false;
    Join(folder, name, out, forwardSlash ? u'/' : SeparatorOf(folder));
    return true;
}

bool KxUSysFile::JoinPath2(const char16_t* a, const char16_t* b, KxUString* out) {
    return JoinPath(a, b, out, false);
}

bool KxUSysFile::JoinPath3(const char16_t* a, const char16_t* b, const char16_t* c, KxUString* out) {
    if (!out) return false;
    KxUString joined;
    JoinPath(a, b, &joined, false);
    JoinPath(joined.GetData(), c, &joined, false);
    out->Assign(joined.GetLength() > 0 ? joined.GetData() : nullptr);
    return true;
}

bool KxUSysFile::JoinPath4(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                           KxUString* out) {
    if (!out) return false;
    KxUString joined;
    JoinPath(a, b, &joined, false);
    JoinPath(joined.GetData(), c, &joined, false);
    JoinPath(joined.GetData(), d, &joined, false);
    out->Assign(joined.GetData());
    return true;
}

bool KxUSysFile::ResolvePath(const char16_t* base, const char16_t* relative, KxUString* out) {
    if (!out) return false;
    const int32_t baseLength = Length(base);
    const int32_t root = RootLength(base, baseLength);
    if (root == 0) {
        AssignText(out, u"", 0);
        return true;
    }
    KxUString result;
    result.Assign(base);
    if (IsEmpty(relative)) {
        out->Assign(result.GetData());
        return true;
    }
    if (IsSeparator(relative[0])) {
        result.AssignN(base, root);
        result.Append(relative + 1);
        out->Assign(result.GetData());
        return true;
    }
    const char16_t separator = SeparatorOf(base);
    const int32_t n = Length(relative);
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && !IsSeparator(relative[end])) ++end;
        const int32_t count = end - i;
        const char16_t* part = relative + i;
        i = end + 1;
        if (count == 0 || (count == 1 && part[0] == u'.')) continue;
        if (count > kMaxComponent) {
            AssignText(out, u"", 0);
            return true;
        }
        if (count == 2 && part[0] == u'.' && part[1] == u'.') {
            const int32_t parent = DirectoryLength(result.GetData(), result.GetLength());
            Truncate(&result, parent > 0 ? parent : 0);
            continue;
        }
        if (result.GetLength() > 0) AppendSeparatorUnlessEnding(&result, separator);
        result.AppendN(part, count);
    }
    out->Assign(result.GetData());
    return true;
}

int32_t KxUSysFile::CountLevels(const char16_t* path) {
    int32_t levels = 0;
    bool inComponent = false;
    for (int32_t i = 0; path && path[i]; ++i) {
        const bool separator = IsSeparator(path[i]);
        if (!separator && !inComponent) ++levels;
        inComponent = !separator;
    }
    return levels;
}

bool KxUSysFile::MakeValidFileName(const char16_t* name, KxUString* out) {
    const int32_t n = Length(name);
    KxUString result;
    result.SetEmpty();
    bool replaced = false;
    int32_t run = 0;
    for (int32_t i = 0; i <= n; ++i) {
        if (i < n && !IsReserved(name[i])) continue;
        result.AppendN(name + run, i - run);
        if (i < n) {
            result.Append(u"_");
            replaced = true;
        }
        run = i + 1;
    }
    if (out) out->Assign(result.GetData());
    return replaced;
}

bool KxUSysFile::AppendSearchPath(const char16_t* list, const char16_t* item, KxUString* out) {
    if (!out) return false;
    KxUString result;
    if (IsEmpty(list)) {
        AssignText(&result, item, Length(item));
    } else {
        result.Assign(list);
        if (!IsEmpty(item)) {
            result.Append(u";");
            result.Append(item);
        }
    }
    out->Assign(result.GetData());
    return true;
}

bool KxUSysFile::FindInSearchPath(const char16_t* list, const char16_t* name, KxUString* out) {
    const int32_t n = Length(list);
    KxUString entry, candidate;
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && list[end] != u';') ++end;
        AssignText(&entry, list + i, end - i);
        i = end + 1;
        ResolvePath(entry.GetData(), name, &candidate);
        if (candidate.GetLength() > 0 && Exists(candidate.GetData())) {
            if (out) out->Assign(candidate.GetData());
            return true;
        }
    }
    return false;
}
