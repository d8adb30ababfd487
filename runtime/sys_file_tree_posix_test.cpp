/*
 * Runs the KxUSysFile calls that create, copy, delete and list files against real files, folders,
 * links and permission bits inside a KxTestTempDir. Tests prepare the disk with the KxTest helpers
 * and plain POSIX calls, act through KxUSysFile and then mostly look at the disk again through the
 * helpers, so an outcome rests on more than the return value. KxTestPathExists uses lstat, so a
 * dangling link counts as existing. The order within a test matters, since later steps build on
 * what earlier ones left behind.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/sys_file.h"
#include "runtime/sys_file_testing.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sys_file_tree_posix_test {

namespace {

// Sorted because readdir promises no order. A folder that can't be opened gives the same empty
// list as an empty one.
std::vector<std::string> List(const std::string& folder) {
    std::vector<std::string> names;
    KxUSysFileFind* find = KxUSysFile::FindFirst(KxTestWidePath(folder));
    if (!find) return names;
    for (; KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
        KxUString name;
        // Reads the entry without taking a reference, so FindNext may refill the same object; the
        // name has to be copied out before the loop moves on.
        KxUSysFile::FindGetName(find->entry, &name);
        names.push_back(KxTestNarrow(name.GetData()));
    }
    EXPECT_TRUE(KxUSysFile::FindClose(find));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(KxUSysFileTree, CreatesFilesAndFolders) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string nested = dir.File("a/b/c");
    EXPECT_TRUE(KxUSysFile::CreateDirectories(KxTestWidePath(nested)));
    EXPECT_TRUE(KxUSysFile::IsDirectory(KxTestWidePath(nested)));
    EXPECT_TRUE(KxUSysFile::CreateDirectories(KxTestWidePath(nested)));  // already there
    const std::string file = dir.File("a/f");
    KxTestWriteFile(file, "keep");
    // A file already at the path is a failure, unlike the existing folder just above.
    EXPECT_FALSE(KxUSysFile::CreateDirectories(KxTestWidePath(file)));
    // An existing file is refused, and the read that follows shows its contents were not cut or
    // extended.
    EXPECT_FALSE(KxUSysFile::CreateSizedFile(KxTestWidePath(file), 10));
    EXPECT_EQ(KxTestReadFile(file), "keep");
    EXPECT_TRUE(KxUSysFile::CreateSizedFile(KxTestWidePath(dir.File("sized")), 5000));
    EXPECT_EQ(KxUSysFile::GetSize64(KxTestWidePath(dir.File("sized"))), 5000u);
    EXPECT_TRUE(KxUSysFile::CreateZeroFilledFile(KxTestWidePath(dir.File("zeros")), 40000));
    EXPECT_EQ(KxTestReadFile(dir.File("zeros")), std::string(40000, '\0'));
    // Asks for a different size, but the file exists already and so the call is refused.
    EXPECT_FALSE(KxUSysFile::CreateZeroFilledFile(KxTestWidePath(dir.File("zeros")), 1));
    EXPECT_TRUE(KxUSysFile::FlushFile(KxTestWidePath(file)));
    EXPECT_FALSE(KxUSysFile::FlushFile(KxTestWidePath(dir.File("none"))));
}

TEST(KxUSysFileTree, CopiesAndRenames) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string source = dir.File("s"), target = dir.File("t");
    // The marker at the end makes a copy that loses its tail differ from the source, 100003 bytes
    // in all.
    KxTestWriteFile(source, std::string(100000, 'z') + "end");
    chmod(source.c_str(), 0640);
    // Access time first, then modification time. Just the second is checked on the copy.
    timespec times[2] = {{5000, 0}, {6000, 0}};
    utimensat(AT_FDCWD, source.c_str(), times, 0);
    EXPECT_TRUE(KxUSysFile::CopyFile(KxTestWidePath(source), KxTestWidePath(target), true));
    EXPECT_EQ(KxTestReadFile(target), KxTestReadFile(source));
    struct stat s {};
    stat(target.c_str(), &s);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
    EXPECT_EQ(s.st_mtim.tv_sec, 6000);
    // The last argument true refuses an existing target, so the same call that worked above now
    // fails.
    EXPECT_FALSE(KxUSysFile::CopyFile(KxTestWidePath(source), KxTestWidePath(target), true));
    KxTestWriteFile(source, "new");
    // Overwrites 100003 bytes with 3, so any old bytes left behind the new ones would show in the
    // read below.
    EXPECT_TRUE(KxUSysFile::CopyFile(KxTestWidePath(source), KxTestWidePath(target), false));
    EXPECT_EQ(KxTestReadFile(target), "new");
    EXPECT_FALSE(KxUSysFile::CopyFile(KxTestWidePath(dir.File("none")), KxTestWidePath(target), false));
    // POSIX rename would silently replace the target; Rename has to refuse, leaving both files for
    // the checks that follow.
    EXPECT_FALSE(KxUSysFile::Rename(KxTestWidePath(source), KxTestWidePath(target)));
    EXPECT_EQ(KxTestReadFile(target), "new");
    EXPECT_TRUE(KxUSysFile::Rename(KxTestWidePath(source), KxTestWidePath(dir.File("moved"))));
    EXPECT_FALSE(KxTestPathExists(source));
    EXPECT_EQ(KxTestReadFile(dir.File("moved")), "new");
}

TEST(KxUSysFileTree, ReadOnlyFilesNeedMakeWritable) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string file = dir.File("ro");
    KxTestWriteFile(file, "x");
    // On POSIX, unlinking depends on the permissions of the folder, not of the file. The refusal
    // below comes from the check of the owner's write bit in RemoveFileAt.
    chmod(file.c_str(), 0444);
    EXPECT_FALSE(KxUSysFile::Delete(KxTestWidePath(file), false, false));
    EXPECT_TRUE(KxTestPathExists(file));
    EXPECT_TRUE(KxUSysFile::Delete(KxTestWidePath(file), true, false));
    EXPECT_FALSE(KxTestPathExists(file));
    // The file is gone by now, and deleting something missing is reported as a failure.
    EXPECT_FALSE(KxUSysFile::Delete(KxTestWidePath(file), true, false));
    EXPECT_FALSE(KxUSysFile::Delete(nullptr, true, false));
    KxTestWriteFile(file, "x");
    EXPECT_TRUE(KxUSysFile::DeleteFile(KxTestWidePath(file), false));
    // DeleteFile turns folders away with EISDIR; Delete is the call that handles both kinds.
    EXPECT_FALSE(KxUSysFile::DeleteFile(KxTestWidePath(dir.Path()), false));
}

TEST(KxUSysFileTree, RemovesEmptyFoldersAndKeepsFiles) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string root = dir.File("root");
    KxUSysFile::CreateDirectories(KxTestWidePath(root + "/a/b/c"));
    KxUSysFile::CreateDirectories(KxTestWidePath(root + "/d"));
    EXPECT_TRUE(KxUSysFile::RemoveEmptyFoldersBelow(KxTestWidePath(root)));
    EXPECT_TRUE(KxTestPathExists(root));
    EXPECT_FALSE(KxTestPathExists(root + "/a"));
    KxUSysFile::CreateDirectories(KxTestWidePath(root + "/a/b/c"));
    KxUSysFile::CreateDirectories(KxTestWidePath(root + "/keep/sub"));
    KxTestWriteFile(root + "/keep/file", "x");
    // The walk goes on past the file, so a and keep/sub disappear whatever order the names arrive
    // in. The file makes keep count as not empty, which carries up to the root, and the root is
    // therefore not removed.
    EXPECT_FALSE(KxUSysFile::RemoveEmptyFolders(KxTestWidePath(root), false));
    EXPECT_FALSE(KxTestPathExists(root + "/a"));
    EXPECT_FALSE(KxTestPathExists(root + "/keep/sub"));
    EXPECT_EQ(KxTestReadFile(root + "/keep/file"), "x");
    unlink((root + "/keep/file").c_str());
    EXPECT_TRUE(KxUSysFile::RemoveEmptyFolders(KxTestWidePath(root), false));
    EXPECT_FALSE(KxTestPathExists(root));
    // A missing folder gives false, so true can't be mistaken for already gone.
    EXPECT_FALSE(KxUSysFile::RemoveEmptyFolders(KxTestWidePath(root), false));
}

// Builds a tree holding a link to an outside folder, a link to an outside file, a dangling link
// and a read-only file, and then removes it in stages. The two outside files named precious must
// survive each stage.
TEST(KxUSysFileTree, RemoveTreeNeverFollowsLinks) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string outside = dir.File("outside"), tree = dir.File("tree");
    KxUSysFile::CreateDirectories(KxTestWidePath(outside + "/inner"));
    KxTestWriteFile(outside + "/precious", "p");
    KxTestWriteFile(outside + "/inner/precious", "p");
    KxUSysFile::CreateDirectories(KxTestWidePath(tree + "/sub/deeper"));
    KxTestWriteFile(tree + "/sub/deeper/f", "f");
    KxTestWriteFile(tree + "/ro", "r");
    chmod((tree + "/ro").c_str(), 0444);
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious").c_str(), (tree + "/filelink").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), (tree + "/dangling").c_str()), 0);
    const std::string linkToTree = dir.File("linktotree");
    ASSERT_EQ(symlink(tree.c_str(), linkToTree.c_str()), 0);

    // The dangling link is listed because Describe falls back on the link's own record when its
    // target can't be read.
    EXPECT_EQ(List(tree), (std::vector<std::string>{"dangling", "filelink", "ro", "sub"}));
    // OpenRealFolder uses lstat, sees a link where a folder is needed and gives up before anything
    // is opened, so both the link and the tree stay.
    EXPECT_FALSE(KxUSysFile::RemoveTree(KxTestWidePath(linkToTree), true));
    EXPECT_TRUE(KxTestPathExists(tree + "/sub/deeper/f"));
    EXPECT_TRUE(KxTestPathExists(linkToTree));
    // A partial removal: EmptyFolder carries on past the refused file, so sub goes, and so do the
    // links, which skip the write check. The final rmdir then fails because ro is still inside.
    EXPECT_FALSE(KxUSysFile::RemoveTree(KxTestWidePath(tree), false));  // the read-only file stays
    EXPECT_TRUE(KxTestPathExists(tree + "/ro"));
    EXPECT_FALSE(KxTestPathExists(tree + "/sub"));
    // Finishes the leftover tree: Delete passes a folder to RemoveTree when recursive, and
    // makeWritable now lets ro go.
    EXPECT_TRUE(KxUSysFile::Delete(KxTestWidePath(tree), true, true));
    EXPECT_FALSE(KxTestPathExists(tree));
    EXPECT_EQ(KxTestReadFile(outside + "/precious"), "p");
    EXPECT_EQ(KxTestReadFile(outside + "/inner/precious"), "p");
    // A link to a folder is deleted as a link, its target untouched.
    ASSERT_EQ(symlink(outside.c_str(), (dir.File("l2")).c_str()), 0);
    // Delete looks with lstat, so a link to a folder takes the DeleteFile path and is unlinked,
    // even though recursive is set.
    EXPECT_TRUE(KxUSysFile::Delete(KxTestWidePath(dir.File("l2")), false, true));
    EXPECT_EQ(KxTestReadFile(outside + "/precious"), "p");
    EXPECT_FALSE(KxUSysFile::RemoveTree(KxTestWidePath(outside + "/precious"), true));
}

// Checks what an entry records and who owns it. An entry the caller still holds must survive
// FindNext, while a released one may be reused for the next name.
TEST(KxUSysFileTree, EnumeratesEntriesWithTheirRecords) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxTestWriteFile(dir.File("f.txt"), "12345");
    KxUSysFile::CreateDirectories(KxTestWidePath(dir.File("sub")));
    ASSERT_EQ(symlink(dir.File("sub").c_str(), dir.File("subl").c_str()), 0);
    EXPECT_EQ(List(dir.Path()), (std::vector<std::string>{"f.txt", "sub", "subl"}));
    KxUSysFileFind* find = KxUSysFile::FindFirst(KxTestWidePath(dir.Path()));
    ASSERT_NE(find, nullptr);
    int seen = 0;
    KxUSysFileEntry* held = nullptr;
    for (; KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find), ++seen) {
        // Hands out a reference of the caller's own, to be given back with FindRelease or
        // ReleaseEntry.
        KxUSysFileEntry* entry = KxUSysFile::FindGetEntry(find);
        KxUString name, path;
        KxUSysFile::FindGetName(entry, &name);
        KxUSysFile::FindGetPath(entry, &path);
        EXPECT_EQ(KxTestNarrow(path.GetData()), dir.File(KxTestNarrow(name.GetData())));
        if (KxTestNarrow(name.GetData()) == "f.txt") {
            EXPECT_FALSE(KxUSysFile::FindIsDirectory(entry));
            EXPECT_EQ(KxUSysFile::FindGetSize(entry), 5u);
        } else {
            EXPECT_TRUE(KxUSysFile::FindIsDirectory(entry));
            // The link to sub counts as a folder because the record comes from its target; the
            // link flag is what tells it from sub itself.
            EXPECT_EQ((entry->attributes & KxUSysFileEntry::eLink) != 0,
                      KxTestNarrow(name.GetData()) == "subl");
        }
        // Keeps the first entry, whichever name that is, and skips its release, so the next
        // FindNext finds it still in use and must move to a fresh one.
        if (!held) {
            held = entry;
            continue;
        }
        EXPECT_TRUE(KxUSysFile::FindRelease(entry));
    }
    EXPECT_EQ(seen, 3);
    // An entry kept by the caller is not overwritten by the names that follow.
    KxUString heldName;
    KxUSysFile::FindGetName(held, &heldName);
    EXPECT_TRUE(KxTestPathExists(dir.File(KxTestNarrow(heldName.GetData()))));
    // The enumeration dropped its own reference when it moved on, so the caller's is the one left,
    // and the release below ends the entry's use.
    EXPECT_EQ(held->refCount, 1);
    KxUSysFile::ReleaseEntry(held);
    EXPECT_TRUE(KxUSysFile::FindClose(find));
    EXPECT_EQ(KxUSysFile::FindFirst(KxTestWidePath(dir.File("none"))), nullptr);
    EXPECT_EQ(KxUSysFile::FindFirst(nullptr), nullptr);
    EXPECT_FALSE(KxUSysFile::FindRelease(nullptr));
    // Has no result to check; the test passes this step if the call returns.
    KxUSysFile::FindCloseIfOpen(nullptr);

    // Describes a single path without an enumeration. The entry starts with one reference, which
    // belongs to the caller.
    KxUSysFileEntry* one = KxUSysFile::FindEntry(KxTestWidePath(dir.File("f.txt")));
    ASSERT_NE(one, nullptr);
    KxUString name;
    KxUSysFile::FindGetName(one, &name);
    EXPECT_EQ(KxTestNarrow(name.GetData()), "f.txt");
    // The folder is kept without the separator before the name, so it equals the plain path of the
    // temporary folder.
    EXPECT_EQ(KxTestNarrow(one->folder.GetData()), dir.Path());
    EXPECT_EQ(KxUSysFile::FindGetSize(one), 5u);
    KxUSysFile::ReleaseEntry(one);
    EXPECT_EQ(KxUSysFile::FindEntry(KxTestWidePath(dir.File("none"))), nullptr);
}

}  // namespace sys_file_tree_posix_test
