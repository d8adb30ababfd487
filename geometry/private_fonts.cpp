// The private font table: a small list searched by family, newest first, on the thread that
// reads and renders documents; a mutex keeps a text device on another thread safe.
#include "geometry/private_fonts.h"

#include <mutex>
#include <string>

#include "runtime/string.h"

namespace {

struct PrivateFont {
    uint64_t handle;
    std::u16string family;
    KxPlPrivateFontBytes bytes;
};

// Guards both the list and g_next_private_font. PrivateFonts() hands out a bare reference, so its
// callers take this lock first.
std::mutex g_private_fonts_lock;
std::vector<PrivateFont>& PrivateFonts() {
    static std::vector<PrivateFont> fonts;
    return fonts;
}
uint64_t g_next_private_font = 1;

}  // namespace

uint64_t KxPlAddPrivateFont(const uint8_t* bytes, size_t count, const char16_t* family) {
    if (!bytes || count == 0 || !family || !family[0]) return 0;
    // The bytes are copied before the lock is taken, so a large font does not hold up other
    // threads.
    PrivateFont font{0, family, std::make_shared<const std::vector<uint8_t>>(bytes, bytes + count)};
    std::lock_guard<std::mutex> hold(g_private_fonts_lock);
    // Counts up from 1, so 0 stays free for failure and a removed handle is not given out again.
    font.handle = g_next_private_font++;
    PrivateFonts().push_back(std::move(font));
    return PrivateFonts().back().handle;
}

bool KxPlRemovePrivateFont(uint64_t handle) {
    std::lock_guard<std::mutex> hold(g_private_fonts_lock);
    std::vector<PrivateFont>& fonts = PrivateFonts();
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].handle != handle) continue;
        // erase keeps the order of the rest, on which the newest-first search relies.
        fonts.erase(fonts.begin() + std::ptrdiff_t(i));
        return true;
    }
    return false;
}

KxPlPrivateFontBytes KxPlFindPrivateFont(const char16_t* family) {
    if (!family) return nullptr;
    std::lock_guard<std::mutex> hold(g_private_fonts_lock);
    const std::vector<PrivateFont>& fonts = PrivateFonts();
    // The decrement inside the test lets the unsigned index visit 0 and then stop; an empty list
    // ends at once.
    for (size_t i = fonts.size(); i-- > 0;)
        if (KxUWcsCompareNoCase(fonts[i].family.c_str(), family) == 0) return fonts[i].bytes;
    return nullptr;
}
