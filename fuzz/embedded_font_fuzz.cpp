// Embedded font bytes loaded as a sheet's font style asks for them. Head byte: the format
// ("OpenType", "ObfuscatedOpenType" under a fixed part name, "T2Embed"), bit 2 a face name with a
// leading "@", bit 3 a face name above 31 units. Every font loaded is unloaded again, so that the
// private font table stays as small as one input makes it.
#include "fuzz/fuzz_setup.h"
#include "geometry/plot_embedded_font.h"
#include "geometry/plot_font_loader.h"
#include "geometry/private_fonts.h"

namespace {

constexpr const char* kFormats[] = {"OpenType", "ObfuscatedOpenType", "T2Embed"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxPlEmbeddedFont::Init();
        return true;
    }();
    (void)started;
    if (size > (size_t(1) << 21)) return 0;
    KxFuzzInput input(data, size);
    const uint8_t head = input.Byte();
    auto* font = new KxPlEmbeddedFont;
    font->AddRef();
    font->data.SetBytes(input.Rest(), input.RestSize());
    font->data.format.Assign(kFormats[(head & 3) % 3]);
    font->data.partName.Assign(u"/Fonts/{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.odttf");
    font->faceName.Assign((head & 4) ? u"@Embedded" : u"Embedded");
    if (head & 8) font->faceName.Assign(u"An embedded face name longer than thirty-one units");
    font->secondFaceName.Assign(u"Second");
    font->privileges = head >> 4;
    const char16_t* face = font->GetFaceName();
    if (face[0]) (void)KxPlFindPrivateFont(face + (face[0] == u'@' ? 1 : 0));
    KxOglNode::Release(font);
    KxPlFontLoader::Get()->UnloadAll();
    return 0;
}
