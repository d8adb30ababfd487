// Path text rules. Both separators are examined everywhere; where a separator is added, it is the
// one the text already uses ("\" for a drive or network root or a text with "\" and no "/").
#include "runtime/sys_file.h"

#include "runtime/sys_crt.h"

namespace {

// Components longer than this are not names of this file system.
constexpr int32_t kMaxComponent = 1023;

bool IsSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

// Null and zero-length text count alike, so callers need one test for both.
bool IsEmpty(const char16_t* text) {
    return !text || !text[0];
}

// The root length of the first n units: 1, 2, 3 for the slash, network and drive forms, else 0.
int32_t RootLength(const char16_t* text, int32_t n) {
    // The length is tested before units are read, so null with n = 0 gives 0. A single "\" and
    // "X:" without a separator are no roots, and "//a" counts as the slash form because that is
    // tested first.
    if (n >= 1 && text[0] == u'/') return 1;
    if (n >= 2 && text[0] == u'\\' && text[1] == u'\\') return 2;
    if (n >= 3 && text[1] == u':' && IsSeparator(text[2])) return 3;
    return 0;
}

char16_t SeparatorOf(const char16_t* text) {
    const int32_t n = KxUWcsLen(text);
    const int32_t root = RootLength(text, n);
    // The root decides before the rest is examined: "C:\a/b" gives "\". Without such a root one
    // "/" anywhere wins, so "a\b/c" gives "/", and so does a text with no separator.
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
    // With null text n must be 0, as the substitute has no units to copy.
    out->AssignN(text ? text : u"", n);
}

void AppendSeparatorUnlessEnding(KxUString* out, char16_t separator) {
    // Empty text gets a separator as well; callers that don't want a leading one must test for
    // that first.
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
    // With one side empty the other is copied as it is, and no separator is added.
    if (IsEmpty(folder)) {
        AssignText(out, name, KxUWcsLen(name));
        return;
    }
    if (IsEmpty(name)) {
        AssignText(out, folder, KxUWcsLen(folder));
        return;
    }
    // Built in a string of its own, because writing to out could destroy folder or name while they
    // are still needed.
    KxUString joined;
    joined.Assign(folder);
    AppendSeparatorUnlessEnding(&joined, separator);
    // Drops one leading separator of name, so "a/" and "/b" give "a/b"; a second one would stay.
    joined.Append(IsSeparator(name[0]) ? name + 1 : name);
    out->Assign(joined.GetData());
}

// Where the parts below a root begin, the server name counting as part of a network root.
int32_t PartStart(const char16_t* text, int32_t root) {
    // For "\\srv\share" the scan stops at 5 and the result is 6, the start of "share"; for "\\srv"
    // it is 5, the end of the text. The text must be zero-terminated.
    if (root != 2) return root;
    int32_t n = 2;
    while (text[n] && !IsSeparator(text[n])) ++n;
    return text[n] ? n + 1 : n;
}

// Whether two texts with roots of the same form name the same root: drive letters and
// server names compare without case.
bool SameRoot(const char16_t* a, const char16_t* b, int32_t root) {
    // The caller has already checked that both roots have the length given here.
    if (root == 3) return KxUSysToWUpper(a[0]) == KxUSysToWUpper(b[0]);
    if (root != 2) return true;
    const int32_t n = PartStart(a, 2), m = PartStart(b, 2);
    // The n - 2 units are the server name with the separator after it: "srv\" for "\\srv\a", where
    // n is 6.
    return n == m && KxUSysWcsNICmp(a + 2, b + 2, size_t(n - 2)) == 0;
}

// The separator goes in front of a further "..", so the result reads "../.." and does not end in
// one.
void AppendUp(KxUString* result, char16_t separator) {
    if (result->GetLength() > 0) result->AppendChar(separator);
    result->Append(u"..");
}

// Cuts a path to its parent; false when that is no shorter.
bool ToParent(KxUString* path) {
    // Kept from before the cut, since path is both source and target of Mid. "a/b" becomes "a" and
    // then empty; "/" is its own parent, so it stays and the answer is false. Loops that wait for
    // a path to shrink depend on that answer.
    const int32_t length = path->GetLength();
    const int32_t parent = KxUSysFile::DirectoryLength(path->GetData(), length);
    path->Mid(0, parent > 0 ? parent : 0, path);
    return path->GetLength() < length;
}

}  // namespace

bool KxUSysFile::IsAbsolutePath(const char16_t* path) {
    // "\a" and "C:a" have no root by these rules and count as relative.
    return RootLength(path, KxUWcsLen(path)) > 0;
}

bool KxUSysFile::GetRootLength(const char16_t* path, int32_t* length) {
    const int32_t root = RootLength(path, KxUWcsLen(path));
    // Written for a path without a root too, as 0.
    if (length) *length = root;
    return root > 0;
}

// Length of the parent, without its closing separator unless that belongs to the root. Trailing
// separators are passed over first: "a/b/" gives 1, which is "a". 0 means there is no parent.
int32_t KxUSysFile::DirectoryLength(const char16_t* text, int32_t length) {
    if (!text) return 0;
    int32_t n = length;
    while (n > 0 && IsSeparator(text[n - 1])) --n;
    for (int32_t p = n - 1; p >= 1; --p) {
        if (!IsSeparator(text[p])) continue;
        // "C:\a" keeps the separator and gives 3, because "C:" alone would no longer be a root.
        if (p == 2 && text[1] == u':') return 3;
        // Reached the second unit of a network root: "\\srv" has no parent.
        if (p == 1 && IsSeparator(text[0])) return 0;
        return p;
    }
    // One separator at the start is left, as in "/a" or "/", whose parent is "/".
    return length > 0 && IsSeparator(text[0]) ? 1 : 0;
}

bool KxUSysFile::NormalisePath(const char16_t* path, KxUString* out) {
    // A null path leaves out as it was, so a caller that needs a defined result must empty it
    // first.
    if (!path || !out) return true;
    KxUString text;
    text.Assign(path);
    text.Trim();
    // Measured before the trailing separators go, because "C:\" cut to "C:" would show no root any
    // more.
    const int32_t root = RootLength(text.GetData(), text.GetLength());
    int32_t n = text.GetLength();
    while (n > 0 && text.GetData()[n - 1] == u'\\') --n;
    while (n > 0 && text.GetData()[n - 1] == u'/') --n;
    text.Mid(0, n, &text);
    // Puts back the root that the trimming cut into. "C:\" and "C:/" are down to "C:" and both end
    // as "C:\"; the slash and network forms are down to nothing and get their whole root back.
    if (n < root) text.Append(root == 1 ? u"/" : root == 2 ? u"\\\\" : u"\\");
    out->Assign(text.GetData());
    return true;
}

bool KxUSysFile::SplitNameAndExtension(const char16_t* name, KxUString* base, KxUString* extension) {
    const int32_t n = KxUWcsLen(name);
    int32_t dot = -1;
    // Without an extension output dot stays -1, so base receives the whole name with its
    // extension; SplitDirAndFileName and GetFileName build on this. The last dot splits:
    // "a.tar.gz" gives "a.tar" and "gz", ".profile" an empty base and "profile".
    if (extension) {
        for (int32_t i = n - 1; i >= 0 && dot < 0; --i)
            if (name[i] == u'.') dot = i;
        if (dot >= 0)
            AssignText(extension, name + dot + 1, n - dot - 1);
        else
            AssignText(extension, u"", 0);
    }
    // name is read again here after extension was written, so extension must not be the string
    // that holds name.
    if (base) AssignText(base, name, dot >= 0 ? dot : n);
    return true;
}

bool KxUSysFile::SplitPath(const char16_t* path, KxUString* folder, KxUString* name, KxUString* extension) {
    KxUString text;
    // NormalisePath leaves text untouched for a null path, and the code below needs an empty text
    // then.
    text.SetEmpty();
    // From here on the working copy is read instead of path, so an output may be the string that
    // path came from.
    NormalisePath(path, &text);
    const char16_t* units = text.GetData();
    const int32_t n = text.GetLength();
    const int32_t root = RootLength(units, n);
    int32_t p = n - 1;
    while (p >= 0 && !IsSeparator(units[p])) --p;
    KxUString nameText;
    if (p < 0) {
        nameText.Assign(units);
        if (folder) AssignText(folder, u"", 0);
    } else {
        const int32_t start = root > 0 && p < root - 1 ? root : p + 1;
        AssignText(&nameText, units + start, n - start);
        // A separator inside the root keeps the whole root as folder: "C:\a" gives "C:\" and "a".
        // Otherwise the folder ends before the separator: "C:\d\f.txt" has its last one at 4 and
        // gives "C:\d", "f" and "txt".
        if (folder) AssignText(folder, units, root > 0 && p < root ? root : p);
    }
    if (name || extension) {
        KxUString base;
        SplitNameAndExtension(nameText.GetData(), &base, extension);
        if (name) name->Assign(base.GetData());
    }
    return true;
}

bool KxUSysFile::SplitDirAndFileName(const char16_t* path, KxUString* name, KxUString* folder) {
    // The name keeps its extension: it is split off only when an extension output is given.
    return SplitPath(path, folder, name, nullptr);
}

bool KxUSysFile::GetFileName(const char16_t* path, KxUString* name) {
    // Trailing separators are trimmed on the way, so "a/b.c/" gives "b.c".
    return SplitPath(path, nullptr, name, nullptr);
}

bool KxUSysFile::GetExtension(const char16_t* path, KxUString* extension) {
    // Only the last component is searched for a dot, so "a.b/c" has no extension.
    return SplitPath(path, nullptr, nullptr, extension);
}

bool KxUSysFile::HasExtension(const char16_t* path, const char16_t* extension) {
    KxUString own;
    GetExtension(path, &own);
    // "txt" and ".txt" ask the same question.
    if (extension && extension[0] == u'.') ++extension;
    // No extension matches a null or empty request; a name that ends in a dot counts as having
    // none.
    if (own.GetLength() == 0) return IsEmpty(extension);
    return KxUWcsCompareNoCase(own.GetData(), extension ? extension : u"") == 0;
}

// Unlike SplitPath this works on the text as given, without trimming: "a/b/" gives "a" and "b/".
bool KxUSysFile::SplitDirectory(const char16_t* path, KxUString* folder, KxUString* name) {
    const int32_t n = KxUWcsLen(path);
    const int32_t d = DirectoryLength(path, n);
    // A path without a parent, such as "a", gives two empty outputs; the name is not filled in
    // either.
    if (d <= 0) {
        if (folder) AssignText(folder, u"", 0);
        if (name) AssignText(name, u"", 0);
        return true;
    }
    // A "/" or "X:\" folder already ends with its separator; any other is followed by one.
    const int32_t root = RootLength(path, n);
    // For "/a" the folder length 1 equals the root length, so the name starts right there. "a/b"
    // has folder length 1 and root 0, so the separator at 1 is skipped.
    const bool rootWithSeparator = d == root && (root == 1 || root == 3);
    int32_t start = d;
    if (!rootWithSeparator && start < n && IsSeparator(path[start])) ++start;
    // The name is copied aside before folder is written, so that write cannot change it.
    KxUString rest;
    AssignText(&rest, path + start, n - start);
    if (folder) AssignText(folder, path, d);
    if (name) name->Assign(rest.GetData());
    return true;
}

bool KxUSysFile::AddExtension(const char16_t* path, const char16_t* extension, KxUString* out) {
    if (!out) return false;
    KxUString result;
    AssignText(&result, path, KxUWcsLen(path));
    // One leading dot is dropped because a dot is added below; a null or empty extension leaves
    // the path without a new one.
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
    int32_t n = KxUWcsLen(path);
    // Stops at the last separator, so a dot in a folder name is not taken for an extension:
    // "a.b/c" stays whole, while "a/b.tar.gz" becomes "a/b.tar".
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
    // The stem goes to its own string, so out is not written before extension has been read, and
    // the two may share storage. "a.txt" with "md" gives "a.md"; a null extension just removes the
    // old one.
    KxUString stem;
    RemoveExtension(path, &stem);
    return AddExtension(stem.GetData(), extension, out);
}

bool KxUSysFile::JoinPath(const char16_t* folder, const char16_t* name, KxUString* out, bool forwardSlash) {
    if (!out) return false;
    // The separator follows folder and not name: "a\b" with "c" gives "a\b\c". forwardSlash
    // affects the added separator, not those already in the texts.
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
    // joined is folder and output at once, which Join allows. The separator is chosen anew from
    // the text joined so far.
    JoinPath(joined.GetData(), c, &joined, false);
    // When all three texts are empty, Assign is given null, whereas JoinPath4 passes the data
    // pointer as it is.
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
    const int32_t baseLength = KxUWcsLen(base);
    const int32_t root = RootLength(base, baseLength);
    // A base without a root gives an empty out and still returns true, so callers must test the
    // text and not the return value.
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
    // Starts again at the root of base: "C:\a" with "/b/c" gives "C:\b/c". The rest is appended as
    // it stands, without treating "." and ".." parts.
    if (IsSeparator(relative[0])) {
        result.AssignN(base, root);
        result.Append(relative + 1);
        out->Assign(result.GetData());
        return true;
    }
    const char16_t separator = SeparatorOf(base);
    const int32_t n = KxUWcsLen(relative);
    // Works through relative part by part on a copy of base. "/a/b" with "../c" is cut to "/a" and
    // then grows to "/a/c".
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && !IsSeparator(relative[end])) ++end;
        const int32_t count = end - i;
        const char16_t* part = relative + i;
        i = end + 1;
        // Doubled separators yield empty parts, which are passed over like ".".
        if (count == 0 || (count == 1 && part[0] == u'.')) continue;
        // A too long part discards what was built so far; the empty out reports it.
        if (count > kMaxComponent) {
            AssignText(out, u"", 0);
            return true;
        }
        if (count == 2 && part[0] == u'.' && part[1] == u'.') {
            ToParent(&result);
            continue;
        }
        // Guards against a leading separator, which the helper would add to an empty result.
        if (result.GetLength() > 0) AppendSeparatorUnlessEnding(&result, separator);
        result.AppendN(part, count);
    }
    out->Assign(result.GetData());
    return true;
}

bool KxUSysFile::MakeRelative(const char16_t* from, const char16_t* to, KxUString* out, bool forwardSlash) {
    if (!out) return false;
    // Emptied before from and to are read, so out must not hold either of them. The early returns
    // below rely on it being empty.
    out->SetEmpty();
    const int32_t root = RootLength(from, KxUWcsLen(from));
    // Paths without a root or with different roots have no relative form here: out stays empty and
    // the result is true.
    if (root == 0 || RootLength(to, KxUWcsLen(to)) != root || !SameRoot(from, to, root)) return true;
    const char16_t separator = forwardSlash ? u'/' : SeparatorOf(to);
    KxUString result, fromPart, toPart;
    result.SetEmpty();
    fromPart.Assign(from + PartStart(from, root));
    const char16_t* toText = to + PartStart(to, root);
    toPart.Assign(toText);
    const int32_t toLength = KxUWcsLen(toText);
    // Both parts are cut to the same number of levels, then shortened together until they match;
    // each cut of fromPart costs one "..". From "/a/b/c" to "/a/d" there are 3 and 2 levels: one
    // ".." leaves "a/b" against "a/d", a second leaves "a" on both sides, and the result is
    // "../../d".
    int32_t f = CountLevels(fromPart.GetData());
    int32_t t = CountLevels(toPart.GetData());
    for (; f > t; --f) {
        AppendUp(&result, separator);
        ToParent(&fromPart);
    }
    // Adds no "..", because the levels cut here are copied from toText at the end.
    for (; t > f; --t) ToParent(&toPart);
    while (toPart.GetLength() > 0 && KxUWcsCompare(fromPart.GetData(), toPart.GetData()) != 0) {
        AppendUp(&result, separator);
        ToParent(&fromPart);
        // A part that has no shorter parent ("\" after a doubled separator) shares nothing more.
        if (!ToParent(&toPart)) toPart.SetEmpty();
    }
    // No shared beginning was found and from still has text left, so out stays empty.
    if (toPart.GetLength() == 0 && fromPart.GetLength() > 0) return true;
    const int32_t common = toPart.GetLength();
    // Equal lengths mean that to is from itself or a folder above it. For equal paths the result
    // is empty, just as for different roots.
    if (common < toLength) {
        const int32_t start = IsSeparator(toText[common]) ? common + 1 : common;
        if (result.GetLength() > 0) result.AppendChar(separator);
        // The separators inside the copied rest are changed to the chosen one too.
        for (const char16_t* p = toText + start; *p; ++p) result.AppendChar(IsSeparator(*p) ? separator : *p);
    }
    out->Assign(result.GetData());
    return true;
}

bool KxUSysFile::GetPathBelow(const char16_t* folder, const char16_t* path, KxUString* out) {
    if (!out) return false;
    // Stays empty in every early return below, and since it is cleared before folder and path are
    // read, it must not hold either.
    out->SetEmpty();
    const int32_t folderLength = KxUWcsLen(folder);
    const int32_t pathLength = KxUWcsLen(path);
    const int32_t root = RootLength(folder, folderLength);
    // Two relative paths are allowed and compared from their first part; a root on one side only
    // ends here.
    if (RootLength(path, pathLength) != root || (root > 0 && !SameRoot(folder, path, root))) return true;
    // Windows roots name case-insensitive file systems.
    const bool foldCase = root == 2 || root == 3;
    int32_t f = PartStart(folder, root), p = PartStart(path, root);
    // Moves at to the next part and reports its length, passing over repeated separators and "."
    // parts; false at the end. It does not step past the part it found, so callers add the length
    // themselves.
    auto nextPart = [](const char16_t* text, int32_t n, int32_t* at, int32_t* length) {
        for (;;) {
            while (*at < n && IsSeparator(text[*at])) ++*at;
            int32_t end = *at;
            while (end < n && !IsSeparator(text[end])) ++end;
            *length = end - *at;
            if (*length != 1 || text[*at] != u'.') return *length > 0;
            *at = end;
        }
    };
    int32_t fLength = 0, pLength = 0;
    // Every part of folder must be met by the same part of path. "C:\Data" and "c:\data\.\x\y"
    // agree on "Data" regardless of case, which leaves "x/y".
    while (nextPart(folder, folderLength, &f, &fLength)) {
        // Lengths are compared first because the comparison below covers fLength units and would
        // accept "abc" for "ab".
        if (!nextPart(path, pathLength, &p, &pLength) || fLength != pLength) return true;
        const bool same = foldCase ? KxUSysWcsNICmp(folder + f, path + p, size_t(fLength)) == 0
                                   : KxUWcsNEqual(folder + f, path + p, fLength);
        if (!same) return true;
        f += fLength;
        p += pLength;
    }
    KxUString tail;
    tail.SetEmpty();
    while (nextPart(path, pathLength, &p, &pLength)) {
        // A ".." could lead back out of folder, so the path is not accepted as lying below it.
        if (pLength == 2 && path[p] == u'.' && path[p + 1] == u'.') return true;
        if (tail.GetLength() > 0) tail.AppendChar(u'/');
        tail.AppendN(path + p, pLength);
        p += pLength;
    }
    // out is filled once the whole tail has passed; a path equal to folder leaves it empty.
    out->Swap(tail);
    return true;
}

int32_t KxUSysFile::CountLevels(const char16_t* path) {
    int32_t levels = 0;
    bool inComponent = false;
    for (int32_t i = 0; path && path[i]; ++i) {
        const bool separator = IsSeparator(path[i]);
        // Counts the starts of components, so repeated and trailing separators add nothing:
        // "a//b/" has 2 levels, null has 0. A drive would count as one, which is why MakeRelative
        // passes the text after the root.
        if (!separator && !inComponent) ++levels;
        inComponent = !separator;
    }
    return levels;
}

bool KxUSysFile::MakeValidFileName(const char16_t* name, KxUString* out) {
    const int32_t n = KxUWcsLen(name);
    KxUString result;
    result.SetEmpty();
    bool replaced = false;
    int32_t run = 0;
    // Runs one step beyond the last unit so that the final stretch is copied too; i < n keeps that
    // step from testing a unit. "a:b*" is copied as "a" and "b", each followed by "_".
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
    // Tells whether a unit was replaced, not whether the call worked; with a null out it serves as
    // a plain test.
    return replaced;
}

bool KxUSysFile::AppendSearchPath(const char16_t* list, const char16_t* item, KxUString* out) {
    if (!out) return false;
    KxUString result;
    // The ";" is added only between two texts, so an empty list or item creates no empty entry.
    if (IsEmpty(list)) {
        AssignText(&result, item, KxUWcsLen(item));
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
    const int32_t n = KxUWcsLen(list);
    KxUString entry, candidate;
    for (int32_t i = 0; i < n;) {
        int32_t end = i;
        while (end < n && list[end] != u';') ++end;
        AssignText(&entry, list + i, end - i);
        i = end + 1;
        // An entry that is empty or has no root resolves to an empty candidate and is skipped.
        // With "/a;b;/c" just "/a" and "/c" are tried, in that order, and the first existing path
        // wins.
        ResolvePath(entry.GetData(), name, &candidate);
        if (candidate.GetLength() > 0 && Exists(candidate.GetData())) {
            if (out) out->Assign(candidate.GetData());
            return true;
        }
    }
    // out has not been touched when nothing was found.
    return false;
}

bool KxUSysFile::RemoveEmptyFoldersBelow(const char16_t* path) {
    return RemoveEmptyFolders(path, true);
}

void KxUSysFile::FindCloseIfOpen(KxUSysFileFind* find) {
    if (find) FindClose(find);
}

bool KxUSysFile::FindHasEntry(const KxUSysFileFind* find) {
    return find && find->entry;
}

KxUSysFileEntry* KxUSysFile::FindGetEntry(KxUSysFileFind* find) {
    if (!find || !find->entry) return nullptr;
    // The caller receives a reference of its own and must give it back through FindRelease or
    // ReleaseEntry. Without a current entry the result is null and there is nothing to release.
    ++find->entry->refCount;
    return find->entry;
}

bool KxUSysFile::FindGetName(const KxUSysFileEntry* entry, KxUString* out) {
    if (!entry || !out) return false;
    out->Assign(entry->name.GetData());
    return true;
}

bool KxUSysFile::FindGetPath(const KxUSysFileEntry* entry, KxUString* out) {
    if (!entry || !out) return false;
    // An entry with an empty folder yields its name alone.
    return JoinPath(entry->folder.GetData(), entry->name.GetData(), out, false);
}

bool KxUSysFile::FindIsDirectory(const KxUSysFileEntry* entry) {
    return entry && (entry->attributes & KxUSysFileEntry::eDirectory);
}

uint64_t KxUSysFile::FindGetSize(const KxUSysFileEntry* entry) {
    // 0 stands for a null entry as well as for an empty file.
    return entry ? entry->size : 0;
}

bool KxUSysFile::FindRelease(KxUSysFileEntry* entry) {
    if (!entry) return false;
    // The last reference deletes the entry, so a caller must not use its pointer after giving its
    // reference back.
    if (--entry->refCount == 0) delete entry;
    return true;
}

void KxUSysFile::ReleaseEntry(KxUSysFileEntry* entry) {
    FindRelease(entry);
}
