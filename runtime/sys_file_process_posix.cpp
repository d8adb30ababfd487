// Folders of the user and the process, the environment and starting programs. Known folders
// follow the XDG base directories; a relative value in those variables is ignored, as the XDG
// rules ask. Programs start through posix_spawn, never through a shell, so no file name is
// ever parsed as a command.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/sys_file.h"
#include "runtime/sys_file_internal.h"
#include "runtime/sys_os_path.h"

// POSIX leaves this declaration to the program. Spawn hands the current environment to the child,
// so variables set or removed through the functions below reach programs started later.
extern char** environ;

namespace {

// Success is judged by the resulting length, so empty text returns false although out has already
// been written.
bool SetFromUtf8(const char* text, KxUString* out) {
    KxUString::FromUtf8(text, -1, out);
    return out->GetLength() > 0;
}

// The value of an environment variable when it is an absolute path.
const char* AbsoluteVariable(const char* name) {
    // Unset, empty and relative values all come back as null. The pointer belongs to the
    // environment and a later setenv or unsetenv may invalidate it, so callers copy or format the
    // text at once.
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : nullptr;
}

bool HomeFolder(KxUString8* out) {
    if (const char* home = AbsoluteVariable("HOME")) {
        out->Assign(home);
        return true;
    }
    // The strings of the entry live in this buffer, so pw_dir has to be copied before the function
    // returns. A record too large for it makes getpwuid_r return an error.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a result of 0 with found left null, so both have to be tested.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return false;
    out->Assign(found->pw_dir);
    return true;
}

// A folder given by a variable, else the home folder with a fixed tail.
bool UserFolder(const char* variable, const char* tail, KxUString8* out) {
    if (const char* value = AbsoluteVariable(variable)) {
        out->Assign(value);
        return true;
    }
    if (!HomeFolder(out)) return false;
    // The tail brings its own leading slash: "/home/someone" with "/.config" becomes
    // "/home/someone/.config".
    out->Append(tail);
    return true;
}

// Takes the first absolute entry of the colon-separated list: "rel:/opt/share:/usr/share" skips
// "rel" and gives "/opt/share". An unset or empty list, or one with relative entries only, ends at
// the fixed folder.
bool SharedDataFolder(KxUString8* out) {
    const char* list = std::getenv("XDG_DATA_DIRS");
    for (const char* p = list; p && *p;) {
        const char* end = std::strchr(p, ':');
        if (!end) end = p + std::strlen(p);
        if (*p == '/' && end > p) {
            out->AssignN(p, int32_t(end - p));
            return true;
        }
        // After the last entry p rests on the terminator, which ends the loop; stepping one
        // further would read past the string.
        p = *end ? end + 1 : end;
    }
    out->Assign("/usr/local/share");
    return true;
}

// Arguments of a program kept end to end in one buffer, each with its terminator.
class Arguments {
public:
    void Add(const char* text, int32_t n) {
        // Offsets are kept instead of pointers because a later append may move the buffer. Adding
        // "ab" and then "c" records offsets 0 and 3, the terminator of "ab" taking position 2.
        m_offsets.push_back(m_text.GetLength());
        m_text.AppendN(text, n);
        m_text.AppendN("", 1);
    }
    // Blank-separated words, each one argument.
    void AddWords(const char* text) {
        // Quotes and backslashes have no special meaning, so a word cannot contain a blank. Null
        // text adds nothing, and blanks at the end leave end equal to text, which adds no empty
        // argument.
        while (text && *text) {
            while (*text == ' ' || *text == '\t') ++text;
            const char* end = text;
            while (*end && *end != ' ' && *end != '\t') ++end;
            if (end > text) Add(text, int32_t(end - text));
            text = end;
        }
    }
    // The pointers lead into m_text, so they hold only until the next Add and while this object
    // lives. The closing null is what marks the end of argv for the started program.
    std::vector<char*> Pointers() {
        std::vector<char*> argv;
        for (int32_t offset : m_offsets) argv.push_back(m_text.GetBuffer() + offset);
        argv.push_back(nullptr);
        return argv;
    }

private:
    KxUString8 m_text;
    std::vector<int32_t> m_offsets;
};

// Directories usually pass the X_OK test too, since there it means permission to enter; the
// regular-file test keeps them out.
bool IsExecutableFile(const char* path) {
    struct stat s {};
    return stat(path, &s) == 0 && S_ISREG(s.st_mode) && access(path, X_OK) == 0;
}

// posix_spawnp: the program may be a name found on PATH (the desktop opener).
bool Spawn(Arguments* arguments, pid_t* pid) {
    std::vector<char*> argv = arguments->Pointers();
    return posix_spawnp(pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
}

// The exit status of the child, -1 when a signal ended it or it cannot be waited for.
int32_t Reap(pid_t pid) {
    // Blocks until the child ends and starts again when a signal handler interrupts the wait. A
    // child can be collected once; asking again for the same one fails and gives -1.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

namespace kx_sys_file {

bool GetPrivateTempFolder(KxUString* out) {
    const char* base = AbsoluteVariable("TMPDIR");
    KxUString8 path;
    path.Format("%s/quenlith-%u", base ? base : "/tmp", unsigned(geteuid()));
    // The result is ignored because the folder normally exists from an earlier call; the checks
    // below decide whether it can be used.
    mkdir(path.GetData(), 0700);
    struct stat s {};
    // lstat looks at the name itself, so a link to a suitable folder is refused. The mask 07777
    // includes the sticky and set-id bits, so 01700 is refused just as 0755 is.
    if (lstat(path.GetData(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != geteuid() ||
        (s.st_mode & 07777) != 0700)
        return false;
    return SetFromUtf8(path.GetData(), out);
}

// Collects four random bytes, continuing after short reads and interruptions. The outputs are
// written only once the four bytes are there, so a failure leaves both untouched.
bool RandomUnits(uint16_t* a, uint16_t* b) {
    uint16_t units[2];
    size_t done = 0;
    while (done < sizeof units) {
        const ssize_t n = getrandom(reinterpret_cast<char*>(units) + done, sizeof units - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    *a = units[0];
    *b = units[1];
    return true;
}

int32_t ProcessId() {
    return int32_t(getpid());
}

// Only ENOENT counts as free: a folder that may not be searched gives another error and hence
// false. Through lstat, a link whose target is gone still occupies its name.
bool NameIsFree(const char16_t* path) {
    KxUString8 os;
    struct stat s {};
    return KxUSysToOsPath(path, &os) && lstat(os.GetData(), &s) != 0 && errno == ENOENT;
}

}  // namespace kx_sys_file

bool KxUSysFile::GetCurrentDirectory(KxUString* out) {
    char buffer[PATH_MAX];
    if (out && getcwd(buffer, sizeof buffer)) SetFromUtf8(buffer, out);
    return true;
}

bool KxUSysFile::SetCurrentDirectory(const char16_t* path) {
    KxUString8 os;
    return KxUSysToOsPath(path, &os) && chdir(os.GetData()) == 0;
}

bool KxUSysFile::GetExecutablePath(KxUString* out) {
    if (!out) return false;
    char buffer[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for the zero stored at buffer[n].
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        out->Assign(nullptr);
        return false;
    }
    buffer[n] = 0;
    return SetFromUtf8(buffer, out);
}

bool KxUSysFile::GetModulePath(void* module, KxUString* out) {
    if (!out) return false;
    link_map* map = nullptr;
    // The main program's link map carries an empty name, so its handle, like a null or rejected
    // one, leads to the path of the executable.
    if (!module || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !map->l_name[0])
        return GetExecutablePath(out);
    return SetFromUtf8(map->l_name, out);
}

// Kinds outside 0 to 3 leave found false and out unchanged. The folder is only composed as text;
// whether it exists is not checked.
bool KxUSysFile::GetKnownFolder(int32_t kind, KxUString* out) {
    if (!out) return false;
    KxUString8 folder;
    bool found = false;
    switch (kind) {
        case 0:
            found = HomeFolder(&folder);
            break;
        case 1:
            found = UserFolder("XDG_CONFIG_HOME", "/.config", &folder);
            break;
        case 2:
            found = UserFolder("XDG_DATA_HOME", "/.local/share", &folder);
            break;
        case 3:
            found = SharedDataFolder(&folder);
            break;
        default:
            break;
    }
    return found && SetFromUtf8(folder.GetData(), out);
}

// An executable file is started itself with the split parameters; anything else goes to the
// desktop opener, which does not receive the parameters. The result tells whether a program
// started, not how it ended, even with wait.
bool KxUSysFile::ShellOpen(const char16_t* file, const char16_t* parameters, bool wait) {
    KxUString8 os, words;
    if (!KxUSysToOsPath(file, &os)) return false;
    KxUString8::FromWideUtf8(parameters, &words, true);
    Arguments arguments;
    if (IsExecutableFile(os.GetData())) {
        arguments.Add(os.GetData(), os.GetLength());
        arguments.AddWords(words.GetData());
    } else {
        arguments.Add("xdg-open", 8);
        // A name starting with "-" would be taken for an option.
        KxUString8 name;
        name.Assign(os.GetData()[0] == '-' ? "./" : "");
        name.Append(os.GetData());
        arguments.Add(name.GetData(), name.GetLength());
    }
    pid_t pid = 0;
    if (!Spawn(&arguments, &pid)) return false;
    if (wait) Reap(pid);
    return true;
}

bool KxUSysFile::OpenWith(const char16_t* opener, const char16_t* target, int64_t* process) {
    KxUString8 program, argument;
    KxUString8::FromWideUtf8(opener, &program, true);
    KxUString8::FromWideUtf8(target, &argument, true);
    // Without a place for the process id the caller could never wait for the child, so this is
    // refused before anything starts.
    if (program.GetLength() == 0 || !process) return false;
    Arguments arguments;
    arguments.Add(program.GetData(), program.GetLength());
    // The target stays one argument whatever blanks it holds, and an empty target is still passed
    // as an empty argument.
    arguments.Add(argument.GetData() ? argument.GetData() : "", argument.GetLength());
    pid_t pid = 0;
    if (!Spawn(&arguments, &pid)) return false;
    *process = pid;
    return true;
}

int32_t KxUSysFile::WaitOpened(int64_t process) {
    // waitpid reads 0 and negative ids as groups of children or any child, which could take the
    // status of an unrelated one, so only positive ids get through.
    return process > 0 ? Reap(pid_t(process)) : -1;
}

bool KxUSysGetEnvironmentVariable(const char16_t* name, KxUString* out) {
    KxUString8 narrow;
    KxUString8::FromWideUtf8(name, &narrow, true);
    // An unset variable and an empty one both give empty text, and the result is true for either.
    const char* value = narrow.GetLength() > 0 ? std::getenv(narrow.GetData()) : nullptr;
    if (out) KxUString::FromUtf8(value ? value : "", -1, out);
    return true;
}

bool KxUSysSetEnvironmentVariable(const char16_t* name, const char16_t* value) {
    KxUString8 narrow, text;
    KxUString8::FromWideUtf8(name, &narrow, true);
    // The environment stores entries as name=value, so a name holding "=" could not be told apart
    // from its value.
    if (narrow.GetLength() == 0 || std::strchr(narrow.GetData(), '=')) return false;
    if (!value) return unsetenv(narrow.GetData()) == 0;
    KxUString8::FromWideUtf8(value, &text, true);
    return setenv(narrow.GetData(), text.GetData(), 1) == 0;
}

bool KxUSysSetEnvironmentDefault(const char* name, const char* value) {
    if (!name || !*name || std::strchr(name, '=') || !value) return false;
    // The final 0 keeps an existing value, even an empty one, and setenv still reports success.
    // True therefore does not mean that the given value was taken.
    return setenv(name, value, 0) == 0;
}
