/*
 * Checks the animation writer that appears in the registry beside a registered image writer, from
 * its identity to the files it leaves on disk. A recording image writer takes the frames, so a
 * test can compare both the header it was handed and the bytes in the resulting file.
 * BeginAnimation stores the digit count of the first file name in the user hive, and
 * GetDefaultFileName reads it back, so the fixture moves the hive to a temporary folder before the
 * writer is registered. Splitting and forming numbered names are also tested directly, through
 * static functions.
 */
#include "formats/plugins/animation_format_plugin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/plugins/image_format_plugin.h"
#include "formats/plugins/plugin_kinds_testing.h"
#include "graphics/appearance/image.h"
#include "kernel/kernel.h"
#include "runtime/registry.h"
#include "runtime/registry_store.h"
#include "testing/scoped_env.h"
#include "views/anim_view.h"

namespace animation_format_plugin_test {

using plugin_kinds_testing::Utf8;
using plugin_kinds_testing::Wide;

// An image writer of ".bmp" files that records each header it is given and writes its first
// pixel bytes to the file, or refuses while told to.
class RecordingImagePlugin : public KxOpImageFormatPlugin {
public:
    // The adapter is expected to report these same capabilities, version and, behind a prefix,
    // name.
    RecordingImagePlugin() : KxOpImageFormatPlugin(0x30, "bitmap", 7) {}
    void GetFormatName(KxUString* out) override { out->Assign(u"Bitmap"); }
    void GetExtension(KxUString* out) override { out->Assign(u".bmp"); }
    int32_t WriteImage(const KxOglImageHeader& header, const uint8_t* pixels, const char16_t* path,
                       uint32_t flags) override {
        // The call is noted before the refusal below, so a refused frame still shows which path
        // was tried. Rows come first: an animation begun with 2, 3 is recorded as "3x2".
        writes.push_back(std::to_string(header.rows) + "x" + std::to_string(header.rowLength) + " f" +
                         std::to_string(header.format) + " flags " + std::to_string(flags) + " " +
                         Utf8(path));
        if (refuse) return 1;
        // The stream is a temporary, so the file is truncated, written and closed by the end of
        // this statement and can be read back at once. The pixels must hold at least 3 bytes.
        std::ofstream(Utf8(path), std::ios::binary).write(reinterpret_cast<const char*>(pixels), 3);
        return 0;
    }

    std::vector<std::string> writes;
    bool refuse = false;
};

// An absent file and an empty one give different answers, "<missing>" and "", so comparing with ""
// proves that the file was created.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

// The user hive in a registry folder below a temporary XDG_CONFIG_HOME, as a user's own would be.
class AnimationAdapterTest : public plugin_kinds_testing::PluginKindsTest {
protected:
    void SetUp() override {
        PluginKindsTest::SetUp();
        KxURegistryStore::SetFolder(nullptr);
        m_kxFolder = std::make_unique<KxTestScopedEnv>("KX_REGISTRY_DIR", nullptr);
        // The stored digit count outlives a single call, so without a folder of its own a test
        // could read a count left by another run.
        m_config = std::make_unique<KxTestScopedEnv>("XDG_CONFIG_HOME", m_dir.File("config").c_str());
        // The registry is handed the writer and the fixture never deletes it; this plain pointer
        // must not be used once the plug-ins are unloaded.
        image = new RecordingImagePlugin;
        KxOpPluginRegistry::RegisterPlugin(image);
    }
    void TearDown() override {
        // The base tears down first, while the environment variables still name the temporary
        // folder.
        PluginKindsTest::TearDown();
        m_config.reset();
        m_kxFolder.reset();
    }

    // The image writer registers first and takes index 0, which puts its adapter at index 1. The
    // cast gives null if something else stands there.
    KxOpAnimFormatAdapterPlugin* Adapter() const {
        return dynamic_cast<KxOpAnimFormatAdapterPlugin*>(KxOpPluginRegistry::GetPlugin(1));
    }
    // A hive that was never written reads as "<missing>", in which no setting is found.
    std::string Hive() const { return ReadFile(m_dir.File("config/VizodaZaza/registry/current_user.reg")); }

    RecordingImagePlugin* image = nullptr;
    std::unique_ptr<KxTestScopedEnv> m_config, m_kxFolder;
};

TEST_F(AnimationAdapterTest, RegisteringAnImageWriterAddsItsAnimationWriter) {
    ASSERT_EQ(KxOpPluginRegistry::GetPluginCount(), 2);
    EXPECT_EQ(KxOpPluginRegistry::GetPlugin(0), image);
    KxOpAnimFormatAdapterPlugin* adapter = Adapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_STREQ(adapter->GetName(), "image_anim_adapter_bitmap");
    EXPECT_EQ(adapter->GetKind(), ePLUGIN_ANIM_FORMAT);
    EXPECT_EQ(adapter->GetCapabilities(), 0x30u);
    EXPECT_EQ(adapter->GetVersion(), 7);
    EXPECT_EQ(adapter->GetImagePlugin(), image);
    // The two forms of GetName differ: the one without arguments gives the adapter's own prefixed
    // name, this one the image writer's.
    KxUString8 name;
    adapter->GetName(&name);
    EXPECT_STREQ(name.GetData(), "bitmap");
    KxUString text;
    adapter->GetFormatName(&text);
    EXPECT_EQ(Utf8(text), "Bitmap");
    adapter->GetExtension(&text);
    EXPECT_EQ(Utf8(text), ".bmp");
    EXPECT_EQ(adapter->CanWrite(), 1);
    EXPECT_EQ(KxOpPluginRegistry::FindPluginByName("image_anim_adapter_bitmap"), adapter);
    // The adapter goes with the registry's plug-ins, after the writer it does not own.
    KxOpPluginRegistry::UnloadAll();
    EXPECT_EQ(KxOpPluginRegistry::GetPluginCount(), 0);
}

TEST_F(AnimationAdapterTest, FramesAreNumberedFromTheFirstFileName) {
    KxOpAnimFormatAdapterPlugin* adapter = Adapter();
    ASSERT_NE(adapter, nullptr);
    // The four trailing digits give number 7 and width 4. The ".png" is dropped, as the files take
    // the image writer's extension.
    const std::string walk = m_dir.File("walk0007.png");
    ASSERT_EQ(adapter->BeginAnimation(2, 3, 25.0, Wide(walk).c_str()), 1);
    EXPECT_EQ(adapter->GetFrameDigits(), 4);
    EXPECT_EQ(adapter->GetFrameNumber(), 7);
    EXPECT_EQ(Utf8(adapter->GetBasePath()), m_dir.File("walk"));
    EXPECT_EQ(ReadFile(m_dir.File("walk0007.bmp")), "") << "the first file is made empty";
    // The hive writes a dword as eight hex digits, so a width of 4 reads 00000004.
    EXPECT_NE(Hive().find("\"Frame Number Size\"=dword:00000004"), std::string::npos) << Hive();

    // The remaining nine bytes are zero; the recording writer stores only the first three.
    const uint8_t pixels[12] = {'a', 'b', 'c'};
    ASSERT_EQ(adapter->AddFrame(pixels), 1);
    ASSERT_EQ(image->writes.size(), 1u);
    EXPECT_EQ(image->writes[0], "3x2 f3 flags 0 " + m_dir.File("walk0007.bmp"));
    EXPECT_EQ(ReadFile(m_dir.File("walk0007.bmp")), "abc");
    EXPECT_EQ(adapter->GetFrameNumber(), 8);
    // With the writer refusing, AddFrame must fail without using up number 8, so that the same
    // file can be tried again.
    image->refuse = true;
    EXPECT_EQ(adapter->AddFrame(pixels), 0);
    EXPECT_EQ(adapter->GetFrameNumber(), 8) << "a failed frame keeps its number";
    EXPECT_EQ(image->writes.back(), "3x2 f3 flags 0 " + m_dir.File("walk0008.bmp"));

    // The default name: the untitled document's name, the animation's, the next number in the stored digits.
    KxOpKernel document(nullptr);
    KxOpAnimView animation;
    animation.SetName(u"Tour");
    KxUString untitled, name;
    document.GetDocumentName(&untitled);
    // Number 8 is still pending after the refused frame, and the stored width of 4 pads it to
    // "0008".
    adapter->GetDefaultFileName(&document, &animation, &name);
    EXPECT_EQ(Utf8(name), Utf8(untitled) + "-Tour-0008.bmp");

    EXPECT_EQ(adapter->EndAnimation(), 1);
    // Ending the animation puts the number back to 1 rather than leaving it at 8.
    EXPECT_EQ(adapter->GetFrameNumber(), 1);
    image->refuse = false;
    // Without trailing digits the numbering starts at 1 with width 0, so the first file is
    // "walk1.bmp", unpadded. The stored 4 is replaced by 0, which the default name below then
    // follows.
    ASSERT_EQ(adapter->BeginAnimation(2, 3, 0.0, Wide(m_dir.File("walk.png")).c_str()), 1);
    EXPECT_EQ(adapter->GetFrameDigits(), 0);
    EXPECT_EQ(adapter->GetFrameNumber(), 1);
    EXPECT_EQ(ReadFile(m_dir.File("walk1.bmp")), "");
    EXPECT_NE(Hive().find("\"Frame Number Size\"=dword:00000000"), std::string::npos);
    adapter->GetDefaultFileName(&document, &animation, &name);
    EXPECT_EQ(Utf8(name), Utf8(untitled) + "-Tour-1.bmp");

    // The folder does not exist, so the first file cannot be made and the animation does not
    // begin.
    EXPECT_EQ(adapter->BeginAnimation(2, 3, 0.0, Wide(m_dir.File("no/such/folder/a1.png")).c_str()), 0);

    // The last number an int32 holds is not written: the number could not move on past it.
    ASSERT_EQ(adapter->BeginAnimation(2, 3, 0.0, Wide(m_dir.File("last2147483647.png")).c_str()), 1);
    // The writer accepts frames again by now, so the failure must come from the adapter itself; an
    // unchanged count shows that it gave up before calling the writer.
    const size_t writes = image->writes.size();
    EXPECT_EQ(adapter->AddFrame(pixels), 0);
    EXPECT_EQ(image->writes.size(), writes);
    EXPECT_EQ(adapter->GetFrameNumber(), 2147483647);
}

TEST_F(AnimationAdapterTest, TrailingDigitsAreAFrameNumberOnlyWhenTheyFitAnInt32) {
    struct Case {
        std::u16string path;
        std::u16string base;
        int32_t number;
        int32_t digits;
    };
    // 2147483647 still fits, while one more leaves the whole name as the base with number 1 and
    // width 0. Leading zeros count towards the width but not the size, so 22 digits can still mean
    // 12. Digits in a folder name, as in "/a/b7/c", are not trailing and stay put.
    const Case cases[] = {
        {u"walk0007", u"walk", 7, 4},
        {u"walk", u"walk", 1, 0},
        {u"2147483647", u"", 2147483647, 10},
        {u"walk2147483648", u"walk2147483648", 1, 0},
        {u"walk99999999999", u"walk99999999999", 1, 0},
        {u"walk0000000000000000000012", u"walk", 12, 22},
        {u"/a/b7/c", u"/a/b7/c", 1, 0},
        {u"x\u0663", u"x\u0663", 1, 0},  // a digit of another script is no frame number
        {u"", u"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path.c_str()));
        KxUString base;
        base.Assign(c.path.c_str());
        // No case expects -5, so an output that the call leaves unset fails the checks.
        int32_t number = -5, digits = -5;
        // The base is both input and output: it goes in as the full path and comes back without
        // its digits.
        KxOpAnimFormatAdapterPlugin::SplitFrameNumber(&base, &number, &digits);
        EXPECT_EQ(Utf8(base), Utf8(c.base.c_str()));
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(digits, c.digits);
    }
    KxUString name;
    // The width is a minimum: 12 at width 5 is padded to "00012", while 123456 at width 3 below
    // keeps all six digits.
    KxOpAnimFormatAdapterPlugin::FormatFrameName(u"f", 12, 5, u".bmp", &name);
    EXPECT_EQ(Utf8(name), "f00012.bmp");
    KxOpAnimFormatAdapterPlugin::FormatFrameName(u"f", 123456, 3, u".bmp", &name);
    EXPECT_EQ(Utf8(name), "f123456.bmp");
}

TEST_F(AnimationAdapterTest, AStoredDigitCountNoFileNameCouldGiveFallsBackToThree) {
    KxOpAnimFormatAdapterPlugin* adapter = Adapter();
    ASSERT_NE(adapter, nullptr);
    KxOpKernel document(nullptr);
    KxUString untitled, name;
    document.GetDocumentName(&untitled);
    struct Case {
        uint32_t stored;
        const char* tail;
    };
    // No animation has begun, so the number is 1: the two huge counts fall back to "001", while 6
    // is accepted and gives "000001". The null animation leaves its part of the name empty, hence
    // the two dashes in a row.
    for (const Case& c :
         {Case{0xFFFFFFFFu, "--001.bmp"}, Case{2000000000u, "--001.bmp"}, Case{6, "--000001.bmp"}}) {
        ASSERT_TRUE(KxURegistry::WriteDWord8("Animation Export Settings", "Frame Number Size", c.stored, 1));
        adapter->GetDefaultFileName(&document, nullptr, &name);
        EXPECT_EQ(Utf8(name), Utf8(untitled) + c.tail);
    }
}

TEST_F(AnimationAdapterTest, ImageAndAnimationDefaultNamesFollowTheDocument) {
    KxOpKernel document(nullptr);
    KxUString untitled, name;
    document.GetDocumentName(&untitled);
    image->GetDefaultFileName(&document, &name);
    EXPECT_EQ(Utf8(name), Utf8(untitled) + ".bmp");
    // Once the document has a file, its full path replaces the untitled name. Only the last
    // extension is exchanged, so "plant.v1.zor" becomes "plant.v1.bmp".
    document.SetCurrentFileName(Wide(m_dir.File("plant.v1.zor")).c_str());
    image->GetDefaultFileName(&document, &name);
    EXPECT_EQ(Utf8(name), m_dir.File("plant.v1.bmp"));
    // The animation writer's base gives the name without a number.
    KxOpAnimView animation;
    animation.SetName(u"Walk \u4e00");
    // The qualified call goes past the adapter's override, which would add a number. U+4E00 is
    // expected as its three UTF-8 bytes, e4 b8 80.
    Adapter()->KxOpAnimationFormatPlugin::GetDefaultFileName(&document, &animation, &name);
    EXPECT_EQ(Utf8(name), m_dir.File("plant.v1") + "-Walk \xe4\xb8\x80.bmp");
}

}  // namespace animation_format_plugin_test
