#include "kernel/safe_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/safe_replace_testing.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace safe_replace_test {

namespace fs = std::filesystem;
using Step = KxOpSafeReplace::Step;
using safe_replace_testing::SeamScope;
using safe_replace_testing::StepSeam;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every name in the folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A payload larger than the C stream's buffer, so that writes reach the file before the end.
std::string Payload(char seed, size_t size = 16 * 1024) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = char(seed + char(i * 7 % 251));
    return bytes;
}

constexpr uint32_t kPiece = 4096;

int32_t BeginOn(KxOpSafeReplace* replace, const std::string& target) {
    KxUString path;
    KxUString::FromUtf8(target.c_str(), -1, &path);
    return replace->Begin(path.GetData());
}

// Saves bytes over target the way a document writer does: Begin, writes through the chunk file in
// pieces, End with whether every write succeeded. 1 when the target was replaced, 0 when not,
// -1 when Begin refused.
int32_t Save(const std::string& target, const std::string& bytes, KxUString* working = nullptr) {
    KxOpSafeReplace replace;
    if (!BeginOn(&replace, target)) return -1;
    if (working) working->Assign(replace.GetWorkingPath().GetData());
    KxUChunkFile* file = replace.GetChunkFile();
    bool ok = file != nullptr;
    for (size_t at = 0; ok && at < bytes.size(); at += kPiece)
        ok = file->Write(bytes.data() + at, uint32_t(std::min<size_t>(kPiece, bytes.size() - at)));
    const int32_t ended = replace.End(ok);
    return ok ? ended : 0;
}

// A file of the given bytes and mode in the folder; its path.
std::string OldFile(const KxTestTempDir& dir, const char* name, const std::string& bytes, mode_t mode) {
    const std::string path = dir.File(name);
    WriteAll(path, bytes);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
}

std::string Utf8(const KxUString& text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text.GetData(), &out, true);
    return out.GetData() ? out.GetData() : "";
}

TEST(KxOpSafeReplace, ReplacesTheTargetWithTheSameModeAndLeavesNoWorkingFile) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string target = OldFile(dir, "model.zor", "old contents", 0640);
    StepSeam seam;
    const SeamScope scope(&seam);
    KxUString working;
    EXPECT_EQ(Save(target, Payload('a'), &working), 1);
    EXPECT_EQ(Utf8(working), target + "~");
    EXPECT_EQ(ReadAll(target), Payload('a'));
    struct stat s {};
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"model.zor"});
    // One create, one write per piece, then sync, close, rename and the folder's sync.
    const std::array<int, KxOpSafeReplace::eStepCount> expected{1, 4, 1, 1, 1, 1};
    EXPECT_EQ(seam.counts, expected);
}

TEST(KxOpSafeReplace, AnAbsentTargetAppearsOnlyWhole) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string target = dir.File("new.zor");
    KxUString working;
    {
        KxOpSafeReplace replace;
        ASSERT_EQ(BeginOn(&replace, target), 1);
        EXPECT_EQ(Utf8(replace.GetWorkingPath()), target + "~");
        ASSERT_TRUE(replace.GetChunkFile()->Write("partial", 7));
        EXPECT_FALSE(fs::exists(target));  // never written under the target's own name
        EXPECT_EQ(replace.End(false), 1);
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
    EXPECT_EQ(Save(target, Payload('b')), 1);
    EXPECT_EQ(ReadAll(target), Payload('b'));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.zor"});
}

// Names that exist, files and links alike, are passed over and never written through.
TEST(KxOpSafeReplace, SkipsExistingNamesAndPlantedLinks) {
    const KxTestRuntimeScope runtime;
    enum Kind { eFile, eLink, eDangling };
    struct Case {
        const char* name;
        std::vector<Kind> taken;  // what sits at "~", "~~", ...
        const char* working;
    };
    const Case cases[] = {
        {"a file at ~", {eFile}, "~~"},
        {"a link at ~", {eLink}, "~~"},
        {"a dangling link at ~", {eDangling}, "~~"},
        {"file, link, dangling link", {eFile, eLink, eDangling}, "~~~~"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxTestTempDir dir;
        const std::string target = dir.File("m.zor");
        WriteAll(target, "old");
        const std::string victim = dir.File("victim.txt");
        WriteAll(victim, "precious");
        std::string tildes;
        for (const Kind kind : c.taken) {
            tildes += "~";
            if (kind == eFile) {
                WriteAll(target + tildes, "someone else's");
            } else {
                const std::string to = kind == eLink ? victim : dir.File("nowhere");
                ASSERT_EQ(symlink(to.c_str(), (target + tildes).c_str()), 0);
            }
        }
        KxUString working;
        EXPECT_EQ(Save(target, Payload('c'), &working), 1);
        EXPECT_EQ(Utf8(working), target + c.working);
        EXPECT_EQ(ReadAll(target), Payload('c'));
        EXPECT_EQ(ReadAll(victim), "precious");
        EXPECT_FALSE(fs::exists(dir.File("nowhere")));
        EXPECT_FALSE(fs::exists(target + c.working));
        tildes.clear();
        for (const Kind kind : c.taken) {
            tildes += "~";
            EXPECT_EQ(fs::is_symlink(target + tildes), kind != eFile);
            if (kind == eFile) {
                EXPECT_EQ(ReadAll(target + tildes), "someone else's");
            }
        }
    }
}

TEST(KxOpSafeReplace, RefusesATargetThatMayNotBeWritten) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string target = OldFile(dir, "ro.zor", "read only", 0444);
    fs::create_directory(dir.File("folder.zor"));
    StepSeam seam;
    const SeamScope scope(&seam);
    EXPECT_EQ(Save(target, Payload('d')), -1);
    EXPECT_EQ(Save(dir.File("folder.zor"), Payload('d')), -1);
    EXPECT_EQ(Save(dir.File("missing/x.zor"), Payload('d')), -1);  // no folder to create it in
    EXPECT_EQ(seam.counts[KxOpSafeReplace::eCreate], 1);           // only the missing folder's try
    EXPECT_EQ(ReadAll(target), "read only");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"folder.zor", "ro.zor"}));
}

// A target that is a symbolic link (or a chain of them, relative or absolute) is replaced where
// it leads, in that file's folder and with that file's mode: the links stay links and name the
// new bytes. A link that leads nowhere, or to a file that may not be written, is refused and
// nothing is created. A hard link is not followed: its name gets a file of its own.
TEST(KxOpSafeReplace, ReplacesTheFileALinkLeadsTo) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        std::vector<std::string> links;  // from the target on, each naming the next; the last names to
        const char* to;                  // in the folder "real", or null for nowhere
        mode_t mode;
        int32_t saved;
    };
    const Case cases[] = {
        {"absolute link", {"/"}, "doc.zor", 0640, 1},
        {"relative link", {"../real/"}, "doc.zor", 0600, 1},
        {"chain of links", {"hop1", "/"}, "doc.zor", 0604, 1},
        {"dangling link", {"/"}, nullptr, 0, -1},
        {"link to a read-only file", {"/"}, "doc.zor", 0444, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxTestTempDir dir;
        fs::create_directory(dir.File("links"));
        fs::create_directory(dir.File("real"));
        const std::string real = dir.File("real/doc.zor");
        if (c.to) OldFile(dir, "real/doc.zor", "old contents", c.mode);
        const std::string target = dir.File("links/doc.zor");
        std::string from = target;
        for (size_t i = 0; i < c.links.size(); ++i) {
            const bool last = i + 1 == c.links.size();
            const std::string name =
                last ? (c.links[i] == "/" ? real : c.links[i] + "doc.zor") : dir.File("links/" + c.links[i]);
            ASSERT_EQ(symlink(name.c_str(), from.c_str()), 0);
            from = name;
        }
        KxOpSafeReplace replace;
        replace.SetFollowLinks(true);
        const int32_t begun = BeginOn(&replace, target.c_str());
        EXPECT_TRUE(replace.IsThroughLink());
        int32_t saved = -1;
        if (begun) {
            EXPECT_EQ(Utf8(replace.GetTargetPath()), real);
            EXPECT_EQ(Utf8(replace.GetWorkingPath()), real + "~");
            ASSERT_TRUE(replace.GetChunkFile()->Write(Payload('l').data(), uint32_t(Payload('l').size())));
            saved = replace.End(true);
        }
        EXPECT_EQ(saved, c.saved);
        EXPECT_TRUE(fs::is_symlink(target));
        const std::vector<std::string> links = Names(dir.File("links"));
        EXPECT_EQ(links.size(), c.links.size());
        if (!c.to) {
            EXPECT_TRUE(Names(dir.File("real")).empty());
            continue;
        }
        EXPECT_EQ(Names(dir.File("real")), std::vector<std::string>{"doc.zor"});
        EXPECT_EQ(ReadAll(target), c.saved == 1 ? Payload('l') : "old contents");
        struct stat st {};
        ASSERT_EQ(stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    const KxTestTempDir dir;
    const std::string other = OldFile(dir, "other.zor", "old contents", 0644);
    const std::string target = dir.File("doc.zor");
    ASSERT_EQ(link(other.c_str(), target.c_str()), 0);
    EXPECT_EQ(Save(target, Payload('h')), 1);
    EXPECT_EQ(ReadAll(target), Payload('h'));
    EXPECT_EQ(ReadAll(other), "old contents");
}

// A followed link that leads nowhere leaves the first folder or file missing on its way noted,
// links after it followed, for the failure to name; anything else leaves nothing noted.
TEST(KxOpSafeReplace, ALinkThatLeadsNowhereNamesWhatIsMissing) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // name in the folder, then its text
        const char* missing;                                     // in the folder; null: none noted
        int32_t begun;
    };
    const Case cases[] = {
        {"a file that is not there", {{"doc.zor", "../real/gone.zor"}}, "real/gone.zor", 0},
        {"a folder that is not there", {{"doc.zor", "../nowhere/deep/doc.zor"}}, "nowhere", 0},
        {"a link to a link that leads nowhere", {{"doc.zor", "hop"}, {"hop", "/"}}, "real/lost", 0},
        {"a link to a file that is there", {{"doc.zor", "../real/kept.zor"}}, nullptr, 1},
        {"links in a loop", {{"doc.zor", "hop"}, {"hop", "doc.zor"}}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxTestTempDir dir;
        fs::create_directory(dir.File("links"));
        fs::create_directory(dir.File("real"));
        OldFile(dir, "real/kept.zor", "old contents", 0644);
        for (const auto& [name, text] : c.links) {
            const std::string to = text == "/" ? dir.File("real/lost/doc.zor") : text;
            ASSERT_EQ(symlink(to.c_str(), dir.File("links/" + name).c_str()), 0);
        }
        KxOpSafeReplace replace;
        replace.SetFollowLinks(true);
        EXPECT_EQ(BeginOn(&replace, dir.File("links/doc.zor")), c.begun);
        KxUString missing;
        const bool noted = KxOpSafeReplace::TakeMissingPath(&missing);
        EXPECT_EQ(noted, c.missing != nullptr);
        if (noted) {
            EXPECT_EQ(Utf8(missing), fs::canonical(dir.Path()).string() + "/" + c.missing);
        }
        EXPECT_FALSE(KxOpSafeReplace::TakeMissingPath(&missing)) << "taken once";
        replace.End(false);
    }
    // A later refusal of another kind clears an earlier note.
    const KxTestTempDir dir;
    ASSERT_EQ(symlink("gone.zor", dir.File("doc.zor").c_str()), 0);
    KxOpSafeReplace replace;
    replace.SetFollowLinks(true);
    EXPECT_EQ(BeginOn(&replace, dir.File("doc.zor")), 0);
    OldFile(dir, "ro.zor", "old contents", 0444);
    EXPECT_EQ(BeginOn(&replace, dir.File("ro.zor")), 0);
    KxUString missing;
    EXPECT_FALSE(KxOpSafeReplace::TakeMissingPath(&missing));
}

// A replace left unfinished is abandoned when destroyed; a rename that cannot put the file over
// the target (a non-empty folder took its place) fails. Either way the target stays as it is and
// the working file goes.
TEST(KxOpSafeReplace, AnAbandonedOrBlockedReplaceKeepsTheTarget) {
    const KxTestRuntimeScope runtime;
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "rename blocked" : "abandoned");
        const KxTestTempDir dir;
        const std::string target = dir.File("t.zor");
        WriteAll(target, "old");
        {
            KxOpSafeReplace replace;
            ASSERT_EQ(BeginOn(&replace, target), 1);
            ASSERT_TRUE(replace.GetChunkFile()->Write("new", 3));
            if (blocked) {
                fs::remove(target);
                fs::create_directory(target);
                WriteAll(target + "/inside", "x");
                EXPECT_EQ(replace.End(true), 0);
            }
        }
        EXPECT_EQ(ReadAll(blocked ? target + "/inside" : target), blocked ? "x" : "old");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"t.zor"});
    }
}

// A step that fails as an I/O error would: the target keeps its old bytes, no working file stays;
// only a failure after the rename leaves the new file in place.
TEST(KxOpSafeReplace, FailedStepsLeaveTheOldTarget) {
    const KxTestRuntimeScope runtime;
    struct Case {
        Step step;
        int at;
        int32_t result;
        bool replaced;
    };
    const Case cases[] = {
        {KxOpSafeReplace::eCreate, 1, -1, false},   {KxOpSafeReplace::eWrite, 1, 0, false},
        {KxOpSafeReplace::eWrite, 4, 0, false},     {KxOpSafeReplace::eSync, 1, 0, false},
        {KxOpSafeReplace::eClose, 1, 0, false},     {KxOpSafeReplace::eRename, 1, 0, false},
        {KxOpSafeReplace::eSyncFolder, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " call " << c.at);
        const KxTestTempDir dir;
        const std::string target = dir.File("f.zor");
        WriteAll(target, Payload('o'));
        StepSeam seam;
        seam.watched = c.step;
        seam.at = c.at;
        const SeamScope scope(&seam);
        EXPECT_EQ(Save(target, Payload('n')), c.result);
        EXPECT_EQ(ReadAll(target), c.replaced ? Payload('n') : Payload('o'));
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"f.zor"});
    }
}

// Whether files in the folder take the extended attributes that mark working files.
bool MarksWorkingFiles(const std::string& folder) {
    const std::string probe = folder + "/probe";
    WriteAll(probe, "");
    const bool marked = setxattr(probe.c_str(), "user.kx.probe", "", 0, 0) == 0;
    fs::remove(probe);
    return marked;
}

// Dies at the k-th call of every step, for every k a whole save makes: the target is always the
// old file or the new one, byte for byte, and the next save passes over what the dead one left,
// then removes it (where the file system marks working files).
TEST(KxOpSafeReplace, AKilledSaveLeavesTheOldOrTheNewFile) {
    const KxTestRuntimeScope runtime;
    // What a kill leaves depends on the order of the steps, not on the disk; on a memory file
    // system the many syncs cost nothing.
    const KxTestScopedEnv memory("TMPDIR", fs::is_directory("/dev/shm") ? "/dev/shm" : getenv("TMPDIR"));
    StepSeam full;
    {
        const KxTestTempDir dir;
        const SeamScope scope(&full);
        ASSERT_EQ(Save(dir.File("count.zor"), Payload('n')), 1);
    }
    safe_replace_testing::ForEveryStepCall(full.counts, [&](bool withOld, int step, int k) {
        SCOPED_TRACE(testing::Message() << "old " << withOld << " step " << step << " call " << k);
        const KxTestTempDir dir;
        const std::string target = dir.File("doc.zor");
        if (withOld) WriteAll(target, Payload('o'));
        const KxTestChildResult child =
            safe_replace_testing::KillAt(step, k, [&] { Save(target, Payload('n')); });
        ASSERT_EQ(child.signal, SIGKILL) << child.output;
        const bool renamed = step == KxOpSafeReplace::eSyncFolder;
        if (renamed) {
            EXPECT_EQ(ReadAll(target), Payload('n'));
        } else if (withOld) {
            EXPECT_EQ(ReadAll(target), Payload('o'));
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        const std::vector<std::string> left = Names(dir.Path());
        std::vector<std::string> contents;
        for (const std::string& name : left) contents.push_back(ReadAll(dir.File(name)));
        KxUString working;
        ASSERT_EQ(Save(target, Payload('m'), &working), 1);
        EXPECT_EQ(ReadAll(target), Payload('m'));
        // Whatever the dead save left under a "~" name is never reused; once the next save has
        // succeeded it is gone, or untouched where nothing could mark it.
        const bool marked = MarksWorkingFiles(dir.Path());
        for (size_t i = 0; i < left.size(); ++i) {
            if (left[i] == "doc.zor") continue;
            EXPECT_NE(Utf8(working), dir.File(left[i]));
            if (!marked) {
                EXPECT_EQ(ReadAll(dir.File(left[i])), contents[i]);
            }
        }
        if (marked) {
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"doc.zor"});
        }
    });
}

// A save that succeeds removes what dead saves left at the names it passed over, and nothing else:
// a file of another origin and the working file of a save still running stay, and that save ends
// as it would have.
TEST(KxOpSafeReplace, ASuccessfulSaveRemovesOnlyWhatDeadSavesLeft) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string target = dir.File("doc.zor");
    WriteAll(target, Payload('o'));
    const KxTestChildResult child =
        safe_replace_testing::KillAt(KxOpSafeReplace::eWrite, 1, [&] { Save(target, Payload('d')); });
    ASSERT_EQ(child.signal, SIGKILL) << child.output;
    ASSERT_TRUE(fs::exists(target + "~"));
    WriteAll(target + "~~", "someone else's");
    KxOpSafeReplace running;
    ASSERT_EQ(BeginOn(&running, target), 1);
    ASSERT_EQ(Utf8(running.GetWorkingPath()), target + "~~~");

    ASSERT_EQ(Save(target, Payload('n')), 1);
    EXPECT_EQ(ReadAll(target), Payload('n'));
    EXPECT_EQ(fs::exists(target + "~"), !MarksWorkingFiles(dir.Path())) << "the dead save's";
    EXPECT_EQ(ReadAll(target + "~~"), "someone else's");
    EXPECT_TRUE(fs::exists(target + "~~~")) << "the running save's";

    const std::string last = Payload('r');
    ASSERT_TRUE(running.GetChunkFile()->Write(last.data(), uint32_t(last.size())));
    EXPECT_EQ(running.End(true), 1);
    EXPECT_EQ(ReadAll(target), last);
    EXPECT_EQ(ReadAll(target + "~~"), "someone else's");
    EXPECT_FALSE(fs::exists(target + "~~~"));
}

// A file size limit below the payload makes a write fail (SIGXFSZ ignored): the save reports the
// failure, the target keeps its bytes and the working file is gone.
TEST(KxOpSafeReplace, AFileSizeLimitGivesAWriteErrorAndKeepsTheTarget) {
    const KxTestRuntimeScope runtime;
    const KxTestTempDir dir;
    const std::string target = dir.File("big.zor");
    WriteAll(target, Payload('o', 1000));
    const KxTestChildResult child = KxTestRunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8 * 1024, 8 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        _exit(Save(target, Payload('n')) == 0 ? 0 : 4);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(ReadAll(target), Payload('o', 1000));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"big.zor"});
}

}  // namespace safe_replace_test
