/*
 * Checks the path functions of KxUSysFile on text alone: finding roots, splitting, joining,
 * resolving, normalising and comparing paths. Most tests push a table of cases through one
 * function, turn the KxUString result into UTF-8 with Narrow and compare it with a plain literal,
 * while SCOPED_TRACE names the row that failed. Drive, server and forward-slash paths sit side by
 * side in the tables, so a change made for one style shows its effect on the others. Each test
 * declares its KxTestRuntimeScope first, so that it is destroyed after the strings made in the
 * test. The last test repeats the main cases through the UTF-8 forms.
 */
#include "runtime/sys_file.h"
#include "testing/runtime_scope.h"

#include <gtest/gtest.h>

#include <string>

namespace sys_file_test {

namespace {

// A null buffer becomes "", because building a std::string from a null pointer is undefined. The
// price is that a comparison through Narrow can't tell a string without a buffer from an empty
// one; a test that cares must look at GetData itself.
std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text, &out, true);
    return out.GetData() ? out.GetData() : "";
}

// GetData may be null here, as the JoinPath3 case further down asserts, so the pointer overload
// has to cope with null.
std::string Narrow(const KxUString& text) {
    return Narrow(text.GetData());
}

}  // namespace

// The root is the prefix that makes a path absolute: 3 units for C:\, 1 for /, 2 for a leading
// double backslash. A single leading backslash, C: and C:x have root 0 and count as relative. The
// directory length drops the separator before the last name unless it belongs to the root, so
// C:\dir\f.txt gives 6 but C:\f.txt gives 3. A trailing separator does not start a new name:
// /home/u/ gives 5, the length of /home.
TEST(KxUSysFilePath, RootsAndDirectoryLengths) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        int32_t root;
        int32_t directory;
    };
    const Case cases[] = {
        {u"/x", 1, 1},
        {u"C:\\x", 3, 3},
        {u"C:/x", 3, 3},
        {u"\\\\server\\share", 2, 8},
        {u"\\\\server", 2, 0},
        {u"\\x", 0, 1},
        {u"C:", 0, 0},
        {u"C:x", 0, 0},
        {u"C:\\dir\\f.txt", 3, 6},
        {u"C:\\f.txt", 3, 3},
        {u"/f", 1, 1},
        {u"f.txt", 0, 0},
        {u"a/b/", 0, 1},
        {u"/home/u/", 1, 5},
        {u"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        // Starts at -1 so that a call which leaves the output unwritten for a path without a root
        // fails against the expected 0.
        int32_t root = -1;
        EXPECT_EQ(KxUSysFile::GetRootLength(c.path, &root), c.root > 0);
        EXPECT_EQ(root, c.root);
        EXPECT_EQ(KxUSysFile::IsAbsolutePath(c.path), c.root > 0);
        // DirectoryLength takes an explicit length, so the UTF-16 units up to the terminator are
        // counted here.
        int32_t n = 0;
        while (c.path[n]) ++n;
        EXPECT_EQ(KxUSysFile::DirectoryLength(c.path, n), c.directory);
    }
    EXPECT_FALSE(KxUSysFile::IsAbsolutePath(nullptr));
    // The length of 4 is deliberately not zero: a null path must be caught before the length is
    // used to index into it.
    EXPECT_EQ(KxUSysFile::DirectoryLength(nullptr, 4), 0);
}

TEST(KxUSysFilePath, SplitsDirectoriesAndNames) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {u"C:\\f.txt", "C:\\", "f.txt"},
        {u"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {u"/f", "/", "f"},
        {u"/home/u/a.zor", "/home/u", "a.zor"},
        {u"\\\\server\\share", "\\\\server", "share"},
        {u"f.txt", "", ""},
        {u"a/b", "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        KxUString folder, name;
        EXPECT_TRUE(KxUSysFile::SplitDirectory(c.path, &folder, &name));
        EXPECT_EQ(Narrow(folder), c.folder);
        EXPECT_EQ(Narrow(name), c.name);
    }
    KxUString base, extension;
    // The split is at the last dot, and the dot goes to neither side: f.tar.gz becomes f.tar and
    // gz.
    KxUSysFile::SplitNameAndExtension(u"f.tar.gz", &base, &extension);
    EXPECT_EQ(Narrow(base), "f.tar");
    EXPECT_EQ(Narrow(extension), "gz");
    // Without an output for the extension, the base keeps the whole name, so passing null is no
    // way to strip an extension.
    KxUSysFile::SplitNameAndExtension(u"f.tar.gz", &base, nullptr);
    EXPECT_EQ(Narrow(base), "f.tar.gz");
    // The extension still holds gz from the first call, so the empty result also shows that the
    // output is cleared when there is no dot.
    KxUSysFile::SplitNameAndExtension(u"README", &base, &extension);
    EXPECT_EQ(Narrow(base), "README");
    EXPECT_EQ(Narrow(extension), "");
}

// A dot counts when it is in the last name, so C:\dir.old\name has nothing to remove. A path that
// ends in a separator, such as dir.d/, has no last name and comes back unchanged.
TEST(KxUSysFilePath, ChangesExtensions) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        // Accepted with or without its leading dot. Empty or null adds nothing, and replacing with
        // an empty one amounts to removing: m.tar.gz becomes m.tar.
        const char16_t* extension;
        const char* added;
        const char* removed;
        const char* replaced;
    };
    const Case cases[] = {
        {u"C:\\dir.old\\name", u"zor", "C:\\dir.old\\name.zor", "C:\\dir.old\\name", "C:\\dir.old\\name.zor"},
        {u"/a/m.vqd", u".zor", "/a/m.vqd.zor", "/a/m", "/a/m.zor"},
        {u"m.tar.gz", u"", "m.tar.gz", "m.tar", "m.tar"},
        {u"dir.d/", nullptr, "dir.d/", "dir.d/", "dir.d/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        // One string serves all three calls, so each must replace the earlier result and not
        // append to it.
        KxUString out;
        KxUSysFile::AddExtension(c.path, c.extension, &out);
        EXPECT_EQ(Narrow(out), c.added);
        KxUSysFile::RemoveExtension(c.path, &out);
        EXPECT_EQ(Narrow(out), c.removed);
        KxUSysFile::ReplaceExtension(c.path, c.extension, &out);
        EXPECT_EQ(Narrow(out), c.replaced);
    }
}

TEST(KxUSysFilePath, JoinsWithTheSeparatorTheTextUses) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* folder;
        const char16_t* name;
        // Forces a forward slash at the joint but leaves the folder's own separators alone, hence
        // the mixed C:\a/b.
        bool forward;
        const char* joined;
    };
    const Case cases[] = {
        {u"C:\\a\\", u"\\b", false, "C:\\a\\b"},
        {u"C:\\a", u"b", false, "C:\\a\\b"},
        {u"C:\\a", u"b", true, "C:\\a/b"},
        {u"/home/u", u"a b.zor", false, "/home/u/a b.zor"},
        {u"/home/u/", u"/x", false, "/home/u/x"},
        {u"rel", u"x", false, "rel/x"},
        {u"rel\\dir", u"x", false, "rel\\dir\\x"},
        {u"\\\\server", u"share", false, "\\\\server\\share"},
        {u"", u"x", false, "x"},
        {nullptr, u"x", false, "x"},
        {u"/a", u"", false, "/a"},
        {u"/a", nullptr, false, "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joined);
        KxUString out;
        EXPECT_TRUE(KxUSysFile::JoinPath(c.folder, c.name, &out, c.forward));
        EXPECT_EQ(Narrow(out), c.joined);
    }
    KxUString out;
    KxUSysFile::JoinPath3(u"/a", u"b", u"c.txt", &out);
    EXPECT_EQ(Narrow(out), "/a/b/c.txt");
    // The string still holds the previous result, so joining nothing must reset it, down to a null
    // buffer. This is checked on GetData because Narrow would hide the difference.
    KxUSysFile::JoinPath3(u"", u"", u"", &out);
    EXPECT_EQ(out.GetData(), nullptr);
    // A leading separator on a later part does not restart the path at the root; it merges into
    // the joint. ResolvePath treats the same input differently.
    KxUSysFile::JoinPath4(u"C:\\a", u"b", u"\\c", u"d", &out);
    EXPECT_EQ(Narrow(out), "C:\\a\\b\\c\\d");
    KxUSysFile::JoinPath2(u"/a", u"b", &out);
    EXPECT_EQ(Narrow(out), "/a/b");
}

// Applies the relative path one component at a time. For C:\a\b and ..\c\.\d, the two dots drop b,
// c is added, the single dot is skipped and d is added, giving C:\a\c\d. A leading separator goes
// back to the root of the base, so \x gives C:\x. Doubled and trailing separators vanish.
TEST(KxUSysFilePath, ResolvesRelativePaths) {
    const KxTestRuntimeScope runtime;
    struct Case {
        // Has to be absolute. With a relative or null base the result is empty.
        const char16_t* base;
        const char16_t* relative;
        const char* resolved;
    };
    const Case cases[] = {
        {u"C:\\a\\b", u"..\\c\\.\\d", "C:\\a\\c\\d"},
        {u"C:\\a\\b", u"\\x", "C:\\x"},
        {u"/a/b", u"../c", "/a/c"},
        {u"/a/b", u"/x", "/x"},
        {u"/a/b", u"c//d/", "/a/b/c/d"},
        {u"/a/b", u"", "/a/b"},
        {u"/a/b", nullptr, "/a/b"},
        {u"\\\\srv\\share", u"x\\y", "\\\\srv\\share\\x\\y"},
        {u"C:\\", u"x", "C:\\x"},
        {u"a\\b", u"c", ""},
        {nullptr, u"c", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resolved);
        KxUString out;
        // True is expected even for the rows that can't be resolved, so a caller has to look at
        // the output to notice that case.
        EXPECT_TRUE(KxUSysFile::ResolvePath(c.base, c.relative, &out));
        EXPECT_EQ(Narrow(out), c.resolved);
    }
}

// Pins the longest component at 1023 units: 1024 is refused. Refusal empties the whole result; the
// valid part before it, /a/ok, is not handed back.
TEST(KxUSysFilePath, ResolveRefusesOverlongComponents) {
    const KxTestRuntimeScope runtime;
    std::u16string relative = u"ok/" + std::u16string(1024, u'x');
    KxUString out;
    KxUSysFile::ResolvePath(u"/a", relative.c_str(), &out);
    EXPECT_EQ(out.GetLength(), 0);
    relative = u"ok/" + std::u16string(1023, u'x');
    KxUSysFile::ResolvePath(u"/a", relative.c_str(), &out);
    // The terms are /a, a separator, ok, a separator and the long name, 1029 units in all.
    EXPECT_EQ(out.GetLength(), 2 + 1 + 2 + 1 + 1023);
}

TEST(KxUSysFilePath, CountsLevelsAndCleansNames) {
    const KxTestRuntimeScope runtime;
    // The drive counts as a level, so this is C:, a and b. In the next line the leading slash does
    // not count, nor do the doubled and trailing ones.
    EXPECT_EQ(KxUSysFile::CountLevels(u"C:\\a\\b"), 3);
    EXPECT_EQ(KxUSysFile::CountLevels(u"/a//b/"), 2);
    EXPECT_EQ(KxUSysFile::CountLevels(u""), 0);
    EXPECT_EQ(KxUSysFile::CountLevels(nullptr), 0);
    KxUString out;
    // The result tells whether anything had to be changed. Each of the nine refused characters
    // turns into one underscore, so the length stays the same.
    EXPECT_TRUE(KxUSysFile::MakeValidFileName(u"a\\b/c:d*e?f\"g<h>i|j", &out));
    EXPECT_EQ(Narrow(out), "a_b_c_d_e_f_g_h_i_j");
    // False means the name was fine already, not that the call failed: the output still receives
    // the name.
    EXPECT_FALSE(KxUSysFile::MakeValidFileName(u"plain name.zor", &out));
    EXPECT_EQ(Narrow(out), "plain name.zor");
    // Entries are separated by a semicolon, which is left out when either side is empty or null.
    KxUSysFile::AppendSearchPath(u"/a", u"/b", &out);
    EXPECT_EQ(Narrow(out), "/a;/b");
    KxUSysFile::AppendSearchPath(u"", u"/b", &out);
    EXPECT_EQ(Narrow(out), "/b");
    KxUSysFile::AppendSearchPath(u"/a", nullptr, &out);
    EXPECT_EQ(Narrow(out), "/a");
}

// Strips surrounding whitespace and trailing separators but stops at the root, so / and a lone
// double backslash survive and /// shrinks to a single slash. A drive root comes out with a
// backslash even when written C:/.
TEST(KxUSysFilePath, NormalisesPaths) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        const char* normalised;
    };
    const Case cases[] = {
        {u" C:/ ", "C:\\"}, {u"dir\\sub\\\\", "dir\\sub"},
        {u"\\\\", "\\\\"},  {u"/", "/"},
        {u"///", "/"},      {u"/a/b/", "/a/b"},
        {u"\t/a \n", "/a"}, {u"a/\\", "a"},
        {u"", ""},          {u"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.normalised);
        KxUString out;
        EXPECT_TRUE(KxUSysFile::NormalisePath(c.path, &out));
        EXPECT_EQ(Narrow(out), c.normalised);
    }
    // Null counts as success and leaves the output alone. The string is filled beforehand so that
    // clearing it would show.
    KxUString untouched;
    untouched.Assign(u"keep");
    EXPECT_TRUE(KxUSysFile::NormalisePath(nullptr, &untouched));
    EXPECT_EQ(Narrow(untouched), "keep");
}

// Trailing separators are ignored, so /model.zor/ splits like /model.zor. Unlike SplitDirectory, a
// bare plain.txt still yields its name and extension. A path that is just a root, such as C:/,
// ends up wholly in the folder.
TEST(KxUSysFilePath, SplitsPathsIntoFolderNameAndExtension) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {u"C:\\dir.old\\name", "C:\\dir.old", "name", ""},
        {u"C:\\f.tar.gz", "C:\\", "f.tar", "gz"},
        {u"/home/u/model.zor", "/home/u", "model", "zor"},
        {u"/model.zor/", "/", "model", "zor"},
        {u"\\\\server", "\\\\", "server", ""},
        {u"plain.txt", "", "plain", "txt"},
        {u"C:/", "C:\\", "", ""},
        {u"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        KxUString folder, name, extension;
        EXPECT_TRUE(KxUSysFile::SplitPath(c.path, &folder, &name, &extension));
        EXPECT_EQ(Narrow(folder), c.folder);
        EXPECT_EQ(Narrow(name), c.name);
        EXPECT_EQ(Narrow(extension), c.extension);
    }
    KxUString name, folder;
    KxUSysFile::GetFileName(u"/a/b.zor", &name);
    EXPECT_EQ(Narrow(name), "b.zor");
    KxUSysFile::GetExtension(u"/a/b.ZOR", &name);
    EXPECT_EQ(Narrow(name), "ZOR");
    // The name comes before the folder in the arguments, the reverse of SplitDirectory. Both
    // outputs have the same type, so the compiler won't notice a swap.
    KxUSysFile::SplitDirAndFileName(u"C:\\a\\b.zor", &name, &folder);
    EXPECT_EQ(Narrow(name), "b.zor");
    EXPECT_EQ(Narrow(folder), "C:\\a");
}

// Ignores case, a leading dot on the extension asked for and a space at the end of the path.
// Asking for an empty or null extension means asking for none: true for /a/m, false for /a/m.zor.
TEST(KxUSysFilePath, TestsExtensionsWithoutCase) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* path;
        const char16_t* extension;
        bool has;
    };
    const Case cases[] = {
        {u"/a/Model.ZOR", u"zor", true},
        {u"/a/Model.ZOR", u".zor", true},
        {u"/a/m.zor ", u"zor", true},
        {u"/a/m.vqd", u"zor", false},
        {u"/a/m", u"", true},
        {u"/a/m", nullptr, true},
        {u"/a/m", u"zor", false},
        {u"/a/m.zor", u"", false},
        {u"/a.d/m", u"d", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(KxUSysFile::HasExtension(c.path, c.extension), c.has);
    }
}

// Shared leading components are dropped, each one left in the starting folder becomes two dots,
// and the rest of the target follows. From C:\a\b to C:\a\c\d, a is shared, b gives one step up
// and c\d is added: ..\c\d. Case is ignored for drive and server names. The result is empty for
// equal paths, but also for different roots and for relative input, so empty alone does not mean
// the same place.
TEST(KxUSysFilePath, MakesRelativePaths) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* from;
        const char16_t* to;
        bool forward;
        const char* relative;
    };
    const Case cases[] = {
        {u"C:\\a\\b", u"C:\\a\\c\\d", false, "..\\c\\d"},
        {u"C:\\a\\b", u"C:\\a\\c\\d", true, "../c/d"},
        {u"C:\\a\\b", u"C:\\a\\b", false, ""},
        {u"C:\\a", u"C:\\a\\b\\c", false, "b\\c"},
        {u"C:\\a\\b\\c", u"C:\\a", false, "..\\.."},
        {u"C:\\a", u"C:\\b", false, "..\\b"},
        {u"c:\\a", u"C:\\a\\x", false, "x"},
        {u"C:\\a", u"D:\\a\\b", false, ""},
        {u"\\\\srv\\share\\a", u"\\\\SRV\\share\\b", false, "..\\b"},
        {u"\\\\one\\share\\a", u"\\\\two\\share\\a", false, ""},
        {u"/home/u/models", u"/home/u/docs/a.zor", false, "../docs/a.zor"},
        {u"/a", u"C:\\a", false, ""},
        {u"a\\b", u"a\\c", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.from) + " -> " + Narrow(c.to));
        KxUString out;
        // Filled beforehand so that the rows expecting an empty result fail if the output is left
        // untouched.
        out.Assign(u"stale");
        EXPECT_TRUE(KxUSysFile::MakeRelative(c.from, c.to, &out, c.forward));
        EXPECT_EQ(Narrow(out), c.relative);
    }
    KxUString out;
    // Checks just the return value; the text produced for such input is not pinned.
    EXPECT_TRUE(KxUSysFile::MakeRelative(u"C:\\\\a", u"C:\\\\b", &out, false));  // doubled separators end
}

// Compares whole components, so modelsx is not below models, and a path that climbs out with two
// dots is not below either. Case matters for paths starting with a slash and is ignored for drive
// and server paths. Unlike MakeRelative, two relative paths are accepted.
TEST(KxUSysFilePath, GivesThePartOfAPathBelowAFolder) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* folder;
        const char16_t* path;
        // Written with forward slashes even for drive paths: C:\x and c:\X\y\t.txt give y/t.txt.
        // Empty when the path is not below the folder or is the folder itself.
        const char* below;
    };
    const Case cases[] = {
        {u"/home/u/models", u"/home/u/models/a/b.zor", "a/b.zor"},
        {u"/home/u/models/", u"/home/u/models//a/./b.zor", "a/b.zor"},
        {u"/home/u/models", u"/home/u/Models/a.zor", ""},
        {u"/home/u/models", u"/home/u/models", ""},
        {u"/home/u/models", u"/home/u/modelsx/a.zor", ""},
        {u"/home/u/models", u"/home/u/models/../secret", ""},
        {u"/", u"/etc/x", "etc/x"},
        {u"C:\\x", u"c:\\X\\y\\t.txt", "y/t.txt"},
        {u"C:\\x", u"C:/x/y/t.txt", "y/t.txt"},
        {u"C:\\x", u"D:\\x\\t.txt", ""},
        {u"\\\\srv\\share", u"\\\\SRV\\Share\\t.txt", "t.txt"},
        {u"\\\\one\\share", u"\\\\two\\share\\t.txt", ""},
        {u"/a", u"C:\\a\\t.txt", ""},
        {u"a\\b", u"a/b/c", "c"},
        {nullptr, u"/a", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.folder) + " | " + Narrow(c.path));
        KxUString out;
        out.Assign(u"stale");
        // Returns true for paths outside the folder as well, so the empty output is what tells a
        // caller about them.
        EXPECT_TRUE(KxUSysFile::GetPathBelow(c.folder, c.path, &out));
        EXPECT_EQ(Narrow(out), c.below);
    }
    EXPECT_FALSE(KxUSysFile::GetPathBelow(u"/a", u"/a/b", nullptr));
}

// Compares GetData directly with EXPECT_STREQ, which, unlike Narrow, treats a null buffer and an
// empty string as different.
TEST(KxUSysFilePath, Utf8FormsMatchTheWideOnes) {
    const KxTestRuntimeScope runtime;
    KxUString8 a, b, c;
    EXPECT_TRUE(KxUSysFile::IsAbsolutePath8("/x"));
    int32_t root = 0;
    EXPECT_TRUE(KxUSysFile::GetRootLength8("C:/x", &root));
    EXPECT_EQ(root, 3);
    EXPECT_TRUE(KxUSysFile::HasExtension8("/a/Z\xC3\xA9.ZOR", "zor"));
    // A hex escape in a literal swallows every hex digit after it, so a character that follows one
    // here must not be 0-9 or a-f; j, the slash and the dot end it properly.
    KxUSysFile::SplitPath8("/d\xC3\xA9j\xC3\xA0/m\xF0\x9F\x98\x80.tar.gz", &a, &b, &c);
    EXPECT_STREQ(a.GetData(), "/d\xC3\xA9j\xC3\xA0");
    EXPECT_STREQ(b.GetData(), "m\xF0\x9F\x98\x80.tar");  // a supplementary character survives
    EXPECT_STREQ(c.GetData(), "gz");
    // As in the wide form, the name keeps its extension when no output is given for it.
    KxUSysFile::SplitPath8("/a/b.c", nullptr, &b, nullptr);
    EXPECT_STREQ(b.GetData(), "b.c");
    KxUSysFile::GetExtension8("/a/b.c", &a);
    EXPECT_STREQ(a.GetData(), "c");
    KxUSysFile::GetFileName8("/a/b.c", &a);
    EXPECT_STREQ(a.GetData(), "b.c");
    // The name goes to the first output here, while SplitDirectory8 below puts the folder first.
    KxUSysFile::SplitDirAndFileName8("/a/b.c", &a, &b);
    EXPECT_STREQ(a.GetData(), "b.c");
    EXPECT_STREQ(b.GetData(), "/a");
    KxUSysFile::SplitDirectory8("C:\\a\\b.txt", &a, &b);
    EXPECT_STREQ(a.GetData(), "C:\\a");
    EXPECT_STREQ(b.GetData(), "b.txt");
    KxUSysFile::NormalisePath8(" C:/ ", &a);
    EXPECT_STREQ(a.GetData(), "C:\\");
    KxUSysFile::JoinPath8("/home/u", "a b.zor", &a, false);
    EXPECT_STREQ(a.GetData(), "/home/u/a b.zor");
    KxUSysFile::JoinPath8x2("C:\\a", "b", &a);
    EXPECT_STREQ(a.GetData(), "C:\\a\\b");
    KxUSysFile::JoinPath8x3("/a", "b", "c", &a);
    EXPECT_STREQ(a.GetData(), "/a/b/c");
    KxUSysFile::JoinPath8x4("/a", "b", "c", "d", &a);
    EXPECT_STREQ(a.GetData(), "/a/b/c/d");
    KxUSysFile::ResolvePath8("C:\\a\\b", "..\\c\\.\\d", &a);
    EXPECT_STREQ(a.GetData(), "C:\\a\\c\\d");
    KxUSysFile::MakeRelative8("C:\\a\\b", "C:\\a\\c\\d", &a, false);
    EXPECT_STREQ(a.GetData(), "..\\c\\d");
    KxUSysFile::RemoveExtension8("/a/b.c", &a);
    EXPECT_STREQ(a.GetData(), "/a/b");
    KxUSysFile::ReplaceExtension8("/a/b.c", "zor", &a);
    EXPECT_STREQ(a.GetData(), "/a/b.zor");
}

}  // namespace sys_file_test
