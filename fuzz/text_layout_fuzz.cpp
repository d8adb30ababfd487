// Text layout over hostile UTF-16: the bytes as units laid out with font fallback on and off,
// measured, and the first glyphs built into model geometry from their outlines.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "geometry/geometry_impl.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_renderer.h"
#include "runtime/vector.h"

namespace {

quenlith::windows::TextDeviceContext* Context() {
    static quenlith::windows::TextDeviceContext* context = [] {
        KxOaGeometryImpl::Initialise();
        return quenlith::windows::TextDeviceContext::Create(96);
    }();
    return context;
}

}  // namespace

// Fontconfig loses a few bytes while it loads its configuration once; the leak check at the end
// of a run leaves its own allocations alone.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    if (size > 8192 || !Context()) return 0;
    KxFuzzInput input(data, size);
    const uint8_t choice = input.Byte();
    std::vector<char16_t> units(input.RestSize() / 2 + 1);
    std::memcpy(units.data(), input.Rest(), input.RestSize() / 2 * 2);
    units.back() = 0;

    static const char16_t* const kFaces[] = {u"DejaVu Sans", u"Noto Sans CJK SC", u"DejaVu Serif"};
    for (int32_t fallback = 0; fallback < 2; ++fallback) {
        // A fresh set per input: the shaping cache of one is never trimmed.
        quenlith::windows::TextFontSet set;
        set.SetDeviceContext(Context());
        set.SetOptions(fallback ? quenlith::windows::kTextFontFallback : 0);
        set.SetFont(KxOglTextFont(kFaces[choice % 3], 8 + choice / 3 % 24));
        set.SetLineHeight(1.0);
        KxUIntVector glyphs;
        int64_t slot = 0;
        const bool laidOut = set.Layout(units.data(), &glyphs, &slot);
        float extent[2];
        set.Measure(extent, units.data());
        if (!laidOut) continue;
        for (int32_t i = 0; i < glyphs.GetLength() && i < 4; ++i) {
            KxOglTextGlyph glyph{};
            set.BuildGlyphGeometry(slot, glyphs[i], &glyph,
                                   KxOglTextRenderer::kBuildFilled | KxOglTextRenderer::kBuildOutlined);
            glyph.ReleaseGeometry();
        }
    }
    return 0;
}
