/*
 * Picks the dialog font once and keeps a normal and a bold face for the getters.
 * KxOmWin32LocaleCreator reads the size and family from the resources, converts points to a pixel
 * height for the screen, and tries the named family, then Tahoma, then Arial. The getters answer
 * null until one of these succeeds, and again after Release.
 */
#include "win32/gui_font.h"

#include <fontconfig/fontconfig.h>
#include <wx/font.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "runtime/error.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "win32/window_x11.h"
#include "win32/wx_text.h"

namespace {

constexpr double kDefaultPoints = 8.0;
constexpr double kMaxPoints = 1000.0;

std::unique_ptr<wxFont> g_normal;
std::unique_ptr<wxFont> g_bold;

std::string Utf8(const char16_t* text) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text ? text : u"", &utf8, true);
    return utf8.GetData() ? utf8.GetData() : "";
}

// An asterisk counts as not set, just like a null or empty text.
bool IsSet(const char16_t* text) {
    return text && *text && !KxUWcsEqual(text, u"*");
}

// Both faces of the family at the character height; false when the family is not installed.
bool Make(const char16_t* family, int32_t height) {
    // Asked first because a font made with a missing face name may silently come out as a
    // substitute.
    if (!KxOmWin32IsFamilyInstalled(family)) return false;
    const wxString face = KxOwToWx(family);
    const wxSize pixels(0, std::abs(height));
    auto normal = std::make_unique<wxFont>(wxFontInfo(pixels).FaceName(face));
    auto bold = std::make_unique<wxFont>(wxFontInfo(pixels).FaceName(face).Bold());
    if (!normal->IsOk() || !bold->IsOk()) return false;
    // Stored only when both faces are good, so the two globals are set together or not at all.
    g_normal = std::move(normal);
    g_bold = std::move(bold);
    return true;
}

void LogWithFamily(const char* format, const char16_t* family) {
    const std::string text = Utf8(family);
    KxUDebugPrintf(format, text.c_str());
}

}  // namespace

const wxFont* KxOmWin32GuiFont::GetNormal() {
    return g_normal.get();
}

const wxFont* KxOmWin32GuiFont::GetBold() {
    return g_bold.get();
}

void KxOmWin32GuiFont::Release() {
    g_normal.reset();
    g_bold.reset();
}

// Negative, as Windows writes a character height; Make takes the absolute value. At 96 pixels per
// inch, 8 points give 768 / -72 = -10, the fraction being cut off.
int32_t KxOmWin32FontHeight(int32_t pixelsPerInch, double points) {
    return int32_t(double(pixelsPerInch) * points) / -72;
}

double KxOmWin32FontPoints(const char16_t* text) {
    if (!IsSet(text)) return kDefaultPoints;
    const std::string bytes = Utf8(text);
    double points = 0;
    const char* end = bytes.data() + bytes.size();
    const auto parsed = std::from_chars(bytes.data(), end, points);
    // The whole text must be a number: "9.5" gives 9.5, while "9pt" gives the default 8. The
    // parsing does not depend on the locale.
    if (parsed.ec != std::errc() || parsed.ptr != end) return kDefaultPoints;
    // Zero, negative, infinite and NaN sizes, and those above 1000, also give the default.
    if (!std::isfinite(points) || points <= 0 || points > kMaxPoints) return kDefaultPoints;
    return points;
}

bool KxOmWin32IsFamilyInstalled(const char16_t* family) {
    if (!family || !*family) return false;
    const std::string name = Utf8(family);
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool found = false;
    if (pattern && objects &&
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()))) {
        // Lists the installed fonts that match the family in the current configuration, without
        // substitution. The list may be empty, hence the count check.
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        found = fonts && fonts->nfont > 0;
        if (fonts) FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return found;
}

void KxOmWin32LocaleCreator() {
    // A call after success does nothing; after a failure g_normal is still null, so the next call
    // tries again.
    if (g_normal) return;
    KxUSysError::Log("KxOmWin32LocaleCreator: Finding GUI font...\n");
    // Without a display there is nothing to measure on, as with a failed device context.
    const int32_t pixelsPerInch = KxOwScreenPixelsPerInchY();
    if (pixelsPerInch <= 0) {
        KxUSysError::Log("KxOmWin32LocaleCreator: Failed to create compatible device context");
        return;
    }
    const double points =
        KxOmWin32FontPoints(KxUResource::LookUp("GenericGUI_DialogFont_PointSize", nullptr));
    const char16_t* family = KxUResource::LookUp("GenericGUI_DialogFont_FontFamily", nullptr);
    KxUString chosen;
    chosen.Assign(IsSet(family) ? family : u"Tahoma");
    const int32_t height = KxOmWin32FontHeight(pixelsPerInch, points);
    if (Make(chosen.GetData(), height)) return;
    LogWithFamily("KxOmWin32LocaleCreator: Failed to find font specified in name file, %s\n",
                  chosen.GetData());
    // The reserves use the same height. If Arial is missing too, both fonts stay null.
    if (Make(u"Tahoma", height)) return;
    if (Make(u"Arial", height)) LogWithFamily("KxOmWin32LocaleCreator: Found reserve font, %s\n", u"Arial");
}
