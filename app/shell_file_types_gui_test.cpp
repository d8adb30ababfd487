/*
 * Checks the desktop registration by reading the written files back much as a desktop would.
 * ReadExec takes an entry apart with GLib's key file and shell parsers, so the escaping is
 * measured by an independent reader and not by a fixed string. Inode tells a replaced file from an
 * untouched one, since a rename over the target gives its path another inode.
 */
#include "app/shell_file_types.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "app/app_testing.h"

namespace shell_file_types_gui_test {

namespace {

// The program and its argument as a desktop reads the entry's Exec value: the string's escapes,
// then the quoting, then "%%" as "%".
std::vector<std::string> ReadExec(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> out;
    // A failure at any step, be it loading, finding the key or parsing the quotes, leaves the
    // result empty, which no expected command equals.
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        gint argc = 0;
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
            for (gint i = 0; i < argc; ++i) {
                std::string argument = argv[i];
                // Stepping past the percent sign just written keeps it from pairing with the next
                // one: "%%%%" becomes "%%", not "%".
                for (size_t at = 0; (at = argument.find("%%", at)) != std::string::npos; ++at)
                    argument.replace(at, 2, "%");
                out.push_back(argument);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(file);
    return out;
}

// Gives 0 when the path cannot be examined, for instance because the file is absent.
ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(QuarloShellFileTypes, ExecNamesTheProgramWhateverItsPathHolds) {
    // The paths hold what either layer of escaping treats specially: quotes, dollar signs,
    // backticks, backslashes, line breaks and tabs. The "%f" and "%u" inside a path have to come
    // back as plain text, and the last path has bytes outside ASCII.
    const char* const programs[] = {
        "/opt/Quarlo/Quarlo",   "/home/a b/Quarlo",          "/x/\"quoted\" $HOME `id` \\back\\slash/Quarlo",
        "/x/100% %f %u/Quarlo", "/x/line\nfeed\ttab/Quarlo", "/x/\xe5\xb9\xb3/Quarlo",
    };
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        // The parsers used here do not expand field codes, so the real "%f" comes back as a second
        // argument.
        const std::vector<std::string> expected = {program, "%f"};
        EXPECT_EQ(ReadExec(QuarloDesktopEntry(program)), expected);
    }
}

TEST(QuarloShellFileTypes, WritesEachFileOnlyWhenItsContentDiffers) {
    app_testing::Environment environment;
    // The files are looked for below the environment's folder, so the data home has to be that
    // folder.
    EXPECT_EQ(QuarloDataHome(), environment.Data().Path());
    const std::string entry = environment.Data().File("applications/Quarlo.desktop");
    const std::string package = environment.Data().File("mime/packages/Quarlo.Document.xml");
    ASSERT_TRUE(QuarloRegisterShellFileTypes("/opt/Quarlo/Quarlo"));
    EXPECT_EQ(app_testing::ReadFile(entry), QuarloDesktopEntry("/opt/Quarlo/Quarlo"));
    EXPECT_EQ(app_testing::ReadFile(package), QuarloMimePackage());
    EXPECT_NE(QuarloMimePackage().find("<glob pattern=\"*.vqd\"/>"), std::string::npos);
    EXPECT_NE(QuarloMimePackage().find("type=\"application/x-quarlo-document\""), std::string::npos);
    // Taken after the first write, as the state that the later calls are compared with.
    const ino_t entryInode = Inode(entry), packageInode = Inode(package);
    // The same content again: neither file is replaced.
    ASSERT_TRUE(QuarloRegisterShellFileTypes("/opt/Quarlo/Quarlo"));
    EXPECT_EQ(Inode(entry), entryInode);
    EXPECT_EQ(Inode(package), packageInode);
    // A moved program: only the desktop entry is new.
    ASSERT_TRUE(QuarloRegisterShellFileTypes("/usr/local/bin/Quarlo"));
    // The temporary file exists beside the old one until the rename, so the two cannot share an
    // inode and the numbers must differ.
    EXPECT_NE(Inode(entry), entryInode);
    EXPECT_EQ(Inode(package), packageInode);
    EXPECT_EQ(ReadExec(app_testing::ReadFile(entry)),
              (std::vector<std::string>{"/usr/local/bin/Quarlo", "%f"}));
    EXPECT_NE(app_testing::ReadFile(entry).find("MimeType=application/x-quarlo-document;\n"),
              std::string::npos);
    // No temporary file is left beside them.
    GDir* folder = g_dir_open(environment.Data().File("applications").c_str(), 0, nullptr);
    ASSERT_NE(folder, nullptr);
    std::vector<std::string> names;
    while (const gchar* name = g_dir_read_name(folder)) names.emplace_back(name);
    g_dir_close(folder);
    // GLib leaves "." and ".." out of the listing, so after two writes of the entry its own name
    // has to be the only one.
    EXPECT_EQ(names, std::vector<std::string>{"Quarlo.desktop"});
}

}  // namespace shell_file_types_gui_test
