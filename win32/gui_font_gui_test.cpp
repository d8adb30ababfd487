/*
 * Checks the making of the GUI font against Fontconfig configurations written by the fixture
 * instead of the machine's own. Each test puts a configuration in place with ScopedFontConfig,
 * calls KxOmWin32LocaleCreator and then reads both the shared fonts and the captured log. The
 * fixture asks for a family that neither configuration lists and releases the fonts before and
 * after each test.
 */
#include "win32/gui_font.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <wx/font.h>

#include <fstream>
#include <string>

#include "runtime/resource.h"
#include "runtime/sys_error.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace gui_font_gui_test {

namespace {

// Counts without overlap: "aa" is found twice in "aaaa". The part must not be empty, or the search
// would stay at one place for ever.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Fontconfig's current configuration replaced by one read from a file for the scope.
class ScopedFontConfig {
public:
    // Takes a reference to the current configuration, which keeps it alive while another one is
    // current.
    explicit ScopedFontConfig(const std::string& file) : m_previous(FcConfigReference(nullptr)) {
        FcConfig* config = FcConfigCreate();
        EXPECT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));
        EXPECT_TRUE(FcConfigBuildFonts(config));
        FcConfigSetCurrent(config);
        // Gives up the constructor's own reference; the configuration lives on as the current one.
        FcConfigDestroy(config);
    }
    ~ScopedFontConfig() {
        FcConfigSetCurrent(m_previous);
        FcConfigDestroy(m_previous);
    }

private:
    FcConfig* m_previous;
};

class GuiFont : public ::testing::Test {
protected:
    void SetUp() override {
        KxUResource::Init();
        KxUResource::SetText("GenericGUI_DialogFont_FontFamily", u"No Such Family");
        // The fonts are shared by the whole program, so one left by an earlier test would make the
        // creator skip its search.
        KxOmWin32GuiFont::Release();
        KxUSysError::ClearLog();
    }
    void TearDown() override {
        KxOmWin32GuiFont::Release();
        KxUResource::Term();
    }
    // A configuration of the DejaVu fonts, or of none; the scan rule names DejaVu Sans "Tahoma".
    std::string WriteConfig(bool withFonts) {
        const std::string path = m_dir.File("fonts.conf");
        std::ofstream out(path);
        out << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
        if (withFonts) out << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n";
        out << "<cachedir>" << m_dir.Path() << "/cache</cachedir>\n"
            << "<match target=\"scan\"><test name=\"family\"><string>DejaVu Sans</string></test>"
               "<edit name=\"family\" mode=\"assign\" "
               "binding=\"same\"><string>Tahoma</string></edit></match>\n"
               "</fontconfig>\n";
        // The stream closes on return, so the file is complete before ScopedFontConfig parses it.
        return path;
    }

    // Built before SetUp and destroyed after TearDown, so the resource and font calls in both run
    // inside the runtime.
    KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

}  // namespace

TEST_F(GuiFont, AnUninstalledFamilyEndsWithTahomaWithoutAReserveFont) {
    ScopedFontConfig config(WriteConfig(true));
    KxOmWin32LocaleCreator();
    const std::string log = KxTestLogText();
    ASSERT_NE(KxOmWin32GuiFont::GetNormal(), nullptr) << log;
    ASSERT_NE(KxOmWin32GuiFont::GetBold(), nullptr);
    EXPECT_EQ(KxOmWin32GuiFont::GetNormal()->GetFaceName(), "Tahoma");
    EXPECT_EQ(KxOmWin32GuiFont::GetBold()->GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(
        Count(log, "KxOmWin32LocaleCreator: Failed to find font specified in name file, No Such Family\n"),
        1u);
    // Tahoma is the second choice here, and reaching it is not logged as a reserve font.
    EXPECT_EQ(Count(log, "Found reserve font"), 0u);
    // Made once: a later call finds it.
    KxOmWin32LocaleCreator();
    EXPECT_EQ(Count(KxTestLogText(), "Finding GUI font..."), 1u);
}

TEST_F(GuiFont, WithNoListedFamilyTheFontStaysUnsetAndTheNextCallTriesAgain) {
    ScopedFontConfig config(WriteConfig(false));
    KxOmWin32LocaleCreator();
    KxOmWin32LocaleCreator();
    EXPECT_EQ(KxOmWin32GuiFont::GetNormal(), nullptr);
    const std::string log = KxTestLogText();
    EXPECT_EQ(Count(log, "KxOmWin32LocaleCreator: Finding GUI font...\n"), 2u);
    EXPECT_EQ(Count(log, "Failed to find font specified in name file"), 2u);
    EXPECT_EQ(Count(log, "Found reserve font"), 0u);
}

}  // namespace gui_font_gui_test
