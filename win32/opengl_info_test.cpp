/*
 * Checks the adapter and driver version readers against small file trees built in temporary
 * folders, without touching the machine's own sysfs. Write puts a file and its parent folders
 * under a root, Adapter hands that root to the reader, and the result is compared as UTF-8. Each
 * test opens its KxTestRuntimeScope before it uses a runtime string.
 */
#include "win32/opengl_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "runtime/string.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace opengl_info_test {

namespace {

std::string Utf8(const KxUString& text) {
    KxUString8 out;
    KxUString8::FromWideUtf8(text.GetData() ? text.GetData() : u"", &out, true);
    return out.GetData() ? out.GetData() : "";
}

void MakeFolders(const std::string& path) {
    // mkdir makes one level, so every prefix that ends before a slash comes first: "/tmp/a/b"
    // makes "/tmp", "/tmp/a", then the whole path. Results are ignored because files of one tree
    // share parents that already exist.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    mkdir(path.c_str(), 0700);
}

void Write(const std::string& root, const std::string& file, const std::string& bytes) {
    const std::string path = root + "/" + file;
    MakeFolders(path.substr(0, path.rfind('/')));
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Adapter(const std::string& root) {
    KxUString adapter;
    // The return value can be dropped: the reader empties the text before it looks, so failure
    // shows as "".
    KxOwReadDisplayAdapter(root.c_str(), &adapter);
    return Utf8(adapter);
}

}  // namespace

TEST(KxOwOpenGLInfoSysfs, AdapterOfTheFirstCardWithDriverAndPciId) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* adapter;
    };
    const std::string uevent = "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\n";
    // Longer than the reader's limit of 4096 bytes. In the uevent case the valid lines precede
    // this padding, so an empty result shows that an oversized file is rejected whole, not cut
    // short.
    const std::string big(5000, 'x');
    const Case cases[] = {
        {"driver with module version",
         {{"class/drm/card0/device/uevent", uevent}, {"module/amdgpu/version", "5.18.13\n"}},
         "amdgpu 1002:73BF (5.18.13)"},
        {"no module version", {{"class/drm/card0/device/uevent", uevent}}, "amdgpu 1002:73BF"},
        {"empty tree", {}, ""},
        {"cards by number, connectors skipped",
         {{"class/drm/card10/device/uevent", "DRIVER=i915\nPCI_ID=8086:3E92\n"},
          {"class/drm/card2/device/uevent", "DRIVER=nouveau\nPCI_ID=10DE:1C82\n"},
          {"class/drm/card0-HDMI-A-1/device/uevent", uevent}},
         "nouveau 10DE:1C82"},
        {"a card without PCI_ID is passed over",
         {{"class/drm/card0/device/uevent", "DRIVER=vkms\n"}, {"class/drm/card1/device/uevent", uevent}},
         "amdgpu 1002:73BF"},
        {"uevent past 4 KiB", {{"class/drm/card0/device/uevent", uevent + big + "\n"}}, ""},
        {"uevent without line end",
         {{"class/drm/card0/device/uevent", "DRIVER=amdgpu PCI_ID=1002:73BF"}},
         ""},
        {"uevent with a NUL byte",
         {{"class/drm/card0/device/uevent", std::string("DRIVER=a\0\nPCI_ID=1\n", 20)}},
         ""},
        {"version past 4 KiB is left out",
         {{"class/drm/card0/device/uevent", uevent}, {"module/amdgpu/version", big + "\n"}},
         "amdgpu 1002:73BF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that no card or module file of an earlier case is
        // found.
        KxTestTempDir dir;
        for (const auto& [file, bytes] : c.files) Write(dir.Path(), file, bytes);
        EXPECT_EQ(Adapter(dir.Path()), c.adapter);
    }
}

TEST(KxOwOpenGLInfoSysfs, AFifoOrAFolderInPlaceOfAFileIsNoAdapter) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // This makes uevent itself a folder, which opens for reading but fails the regular-file check.
    MakeFolders(dir.Path() + "/class/drm/card0/device/uevent");
    MakeFolders(dir.Path() + "/class/drm/card1/device");
    ASSERT_EQ(mkfifo((dir.Path() + "/class/drm/card1/device/uevent").c_str(), 0600), 0);
    EXPECT_EQ(Adapter(dir.Path()), "");
    EXPECT_EQ(Adapter(dir.Path() + "/missing"), "");
}

TEST(KxOwOpenGLInfoSysfs, DriverVersionFromTheResolvedLibraryName) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* file;
        const char* version;
    };
    const Case cases[] = {
        {"libGLX_mesa.so.0.0.0", "0.0.0.0"},
        {"libGLX_nvidia.so.535.104.05", "535.104.5.0"},
        {"libGLX_x.so.1.2.3.4.5", "1.2.3.4"},
        {"libGLX_x.so.7", "7.0.0.0"},
        {"libGLX_x.so", ""},
        {"libGLX_x.so.beta", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KxTestTempDir dir;
        Write(dir.Path(), c.file, "");
        const std::string link = dir.File("libGLX_link.so.0");
        ASSERT_EQ(symlink(dir.File(c.file).c_str(), link.c_str()), 0);
        KxUString version;
        EXPECT_EQ(KxOwReadDriverVersion(link.c_str(), &version), *c.version != '\0');
        EXPECT_EQ(Utf8(version), c.version);
    }
    KxUString version;
    // The name holds a version, but realpath fails for a path that does not exist.
    EXPECT_FALSE(KxOwReadDriverVersion("/nonexistent/libGLX_mesa.so.0", &version));
}

}  // namespace opengl_info_test
