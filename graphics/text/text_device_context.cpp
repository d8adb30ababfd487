// The text device on FreeType and Fontconfig: logical fonts become Fontconfig queries, matches
// become FreeType faces at a pixel size with their HarfBuzz fonts. The process's private fonts
// come first: a face of one is opened over its counted bytes, which the face then holds.
#include "graphics/text/text_device_context.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "geometry/private_fonts.h"
#include "graphics/text/screen_units.h"
#include "graphics/text/text_font.h"
#include "runtime/string.h"
#include "runtime/sys_locale.h"

namespace quenlith::windows {

namespace {

// Turns a TextLogFont into a selectable handle and keeps the FreeType and HarfBuzz objects behind
// it. CreateFontIndirect looks for a private font, then for a substitute or the named family
// through Fontconfig, opens the face or reuses an open one, and gives the handle a pixel size and
// shaping font of its own. SelectObject makes that size the active one on its face, and
// GetSelectedFace lends out the result. Everything lives in one State, along with remembered
// Fontconfig answers; Invalidate deletes it, after which handles resolve to nothing.
constexpr int32_t kTextDcDefaultPoints = 12;
constexpr int64_t kTextDcLargestEm = 65535;

// Windows faces that name no installed font here, standing for a generic family in a language;
// a null language is the user's, accepted whatever the match covers.
struct TextDcSubstitute {
    const char16_t* face;
    const char* family;
    const char* language;
};

constexpr TextDcSubstitute kTextDcSubstitutes[] = {
    {u"Lucida Sans Unicode", "sans-serif", nullptr},
    {u"MS UI Gothic", "sans-serif", "ja"},
    {u"PMingLiU", "serif", "zh-tw"},
    {u"MingLiU-ExtB", "serif", "zh-tw"},
    {u"SimSun", "serif", "zh-cn"},
    {u"Gulim", "sans-serif", "ko"},
    {u"Batang", "serif", "ko"},
    {u"Gungsuh", "serif", "ko"},
    {u"BatangChe", "monospace", "ko"},
    {u"GungsuhChe", "monospace", "ko"},
    {u"Mangal", "sans-serif", "hi"},
};

char16_t TextDcFold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Equal as Fontconfig compares families: blanks left out, ASCII case folded.
bool TextDcSameFace(const char16_t* a, const char16_t* b) {
    for (;;) {
        while (*a == u' ') ++a;
        while (*b == u' ') ++b;
        // Blanks are already skipped on both sides, so "MS UI Gothic" equals "msuigothic". Past
        // this test both characters agree, and a terminator in one is a terminator in both.
        if (TextDcFold(*a) != TextDcFold(*b)) return false;
        if (!*a) return true;
        ++a;
        ++b;
    }
}

const TextDcSubstitute* TextDcFindSubstitute(const char16_t* face) {
    for (const TextDcSubstitute& s : kTextDcSubstitutes)
        if (TextDcSameFace(face, s.face)) return &s;
    return nullptr;
}

// The culture name of the engine's current user language as Fontconfig knows languages: a
// territory its tables lack is dropped ("ja-JP" is "ja", "zh-CN" stays). Empty when the engine
// knows none.
std::string TextDcUserLanguage() {
    KxUString8 name;
    KxUString8::FromWide(KxUSysLocale::GetLanguage(0), &name);
    if (!name.GetData() || !name.GetData()[0]) return std::string();
    // The result is a new string that has to go back through FcStrFree, so it is copied first.
    // Null means Fontconfig could not make sense of the name and counts as no language.
    FcChar8* normalised = FcLangNormalize(reinterpret_cast<const FcChar8*>(name.GetData()));
    if (!normalised) return std::string();
    std::string language(reinterpret_cast<const char*>(normalised));
    FcStrFree(normalised);
    return language;
}

std::string TextDcUtf8(const char16_t* text) {
    KxUString8 bytes;
    KxUString8::FromWide(text, &bytes);
    return std::string(bytes.GetData() ? bytes.GetData() : "");
}

// Reads no further than limit. A result equal to limit means no terminator was found in that
// space, which callers take as a name too long.
int32_t TextDcLength(const char16_t* text, int32_t limit) {
    int32_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

// What Fontconfig answered for one query.
struct TextDcMatch {
    // Holds copies of all it takes from the Fontconfig pattern, so it can be cached after the
    // pattern is destroyed. With found false the other fields keep their defaults.
    bool found = false;
    std::string file;
    int32_t index = 0;
    bool embolden = false;
    bool transformed = false;
    double matrix[4] = {1, 0, 0, 1};
    std::u16string family;
    bool supportsLanguage = false;  // of the query's language
};

struct TextDcQuery {
    std::string family;  // empty: Fontconfig's default
    std::string language;
    int32_t weight = 0;
    bool italic = false;

    // Two queries share a cached match only if all four fields agree. "Arial" in "ja" at weight
    // 700 italic gives "5:Arialja", a line feed, then "700i".
    std::string Key() const {
        // The family is outside text: its length keeps it from running into the fields after it.
        return std::to_string(family.size()) + ':' + family + language + '\n' + std::to_string(weight) +
               (italic ? "i" : "r");
    }
};

bool TextDcScalableOutline(FcPattern* font) {
    FcBool scalable = FcFalse;
    FcBool outline = FcFalse;
    // A property that is missing counts as false, so a font must state both to pass.
    return FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable &&
           FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline;
}

void TextDcRead(FcPattern* font, const std::string& language, TextDcMatch* match) {
    FcChar8* file = nullptr;
    int index = 0;
    // A match without a file cannot be opened, so found stays false and nothing else is read.
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    match->found = true;
    match->file = reinterpret_cast<const char*>(file);
    match->index = index;
    FcBool embolden = FcFalse;
    match->embolden = FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(font, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
        match->matrix[0] = matrix->xx;
        match->matrix[1] = matrix->xy;
        match->matrix[2] = matrix->yx;
        match->matrix[3] = matrix->yy;
        // An identity matrix is not a transformation; the flag is set only when one of the four
        // values differs from it.
        match->transformed = matrix->xx != 1 || matrix->xy != 0 || matrix->yx != 0 || matrix->yy != 1;
    }
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch && family) {
        KxUString wide;
        KxUString::FromUtf8(reinterpret_cast<const char*>(family), -1, &wide);
        match->family.assign(wide.GetData() ? wide.GetData() : u"");
    }
    FcLangSet* languages = nullptr;
    // Only an exact hit counts. A font that covers the language for another territory yields a
    // different FcLangResult and is taken as not supporting it, and an empty query language is
    // never supported.
    match->supportsLanguage =
        !language.empty() && FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language.c_str())) == FcLangEqual;
}

// The best scalable outline font of the query. Names go in as values, never parsed, so that
// ":", "=" or "," in a face stay part of it.
TextDcMatch TextDcFcMatch(const TextDcQuery& query) {
    TextDcMatch match;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return match;
    if (!query.family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(query.family.c_str()));
    // Weight 0 means unspecified and becomes regular. Others are OpenType weights, held to 1..1000
    // and converted to Fontconfig's own scale, where 700 becomes 200 (bold).
    const double weight =
        query.weight == 0 ? FC_WEIGHT_REGULAR : FcWeightFromOpenTypeDouble(std::clamp(query.weight, 1, 1000));
    FcPatternAddDouble(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, query.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (!query.language.empty())
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(query.language.c_str()));
    // Both substitutions have to run before matching: the first applies the configuration's rules,
    // such as aliases, and the second fills in what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    // The default substitution would add the environment's languages.
    if (query.language.empty()) FcPatternDel(pattern, FC_LANG);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    // FcFontMatch returns the nearest font, which may be a bitmap one in spite of the pattern.
    // Then the whole list is sorted by closeness and the first scalable outline font wins.
    // FcFontRenderPrepare merges it with the pattern as FcFontMatch would have done, into a new
    // pattern that outlives the sorted set.
    if (font && !TextDcScalableOutline(font)) {
        FcPatternDestroy(font);
        font = nullptr;
        FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        for (int i = 0; sorted && i < sorted->nfont && !font; ++i)
            if (TextDcScalableOutline(sorted->fonts[i]))
                font = FcFontRenderPrepare(nullptr, pattern, sorted->fonts[i]);
        if (sorted) FcFontSetDestroy(sorted);
    }
    if (font) {
        // Read before the destroy below, as the strings and the matrix belong to the pattern.
        TextDcRead(font, query.language, &match);
        FcPatternDestroy(font);
    }
    FcPatternDestroy(pattern);
    return match;
}

// Asks for a listing, not a match: FcFontMatch offers a nearest font for a family that is not
// there, while FcFontList returns only fonts that fit the pattern.
bool TextDcListed(const std::string& family) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool listed = false;
    if (pattern && objects) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        listed = fonts && fonts->nfont > 0;
        if (fonts) FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return listed;
}

// Cell height over em of the face: Windows' ascent and descent, else the horizontal header's.
int64_t TextDcCellUnits(FT_Face face) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose two values add up to
    // zero is passed over as well.
    if (os2 && os2->version != 0xFFFF) {
        const int64_t units = int64_t(os2->usWinAscent) + os2->usWinDescent;
        if (units > 0) return units;
    }
    // The descender is normally negative, so subtracting adds its depth: 1900 and -500 give 2400
    // units.
    return int64_t(face->ascender) - face->descender;
}

}  // namespace

// Owns the library, the open faces and the fonts made on them. Several fonts may share one
// FT_Face, each with an FT_Size of its own, so the face's active size must be set before the face
// is used for a given font.
struct TextDeviceContext::State {
    struct Face {
        std::string file;
        int32_t index;
        FT_Face face;
        KxPlPrivateFontBytes bytes;  // a private font's, kept while the face is open
    };
    struct Font {
        TextFontFace face;
        FT_Size size;
    };

    FT_Library library = nullptr;
    int32_t pixelsPerInch = 0;
    // Faces are only added; deleting a font leaves its face open for the next one, until the State
    // goes.
    std::vector<Face> faces;
    // Map nodes do not move when the table grows, so the pointer GetSelectedFace gives out
    // survives the creation of further fonts.
    std::unordered_map<uint32_t, Font> fonts;
    // Counts from 1 because 0 in selected stands for no selection. Wrapping round to 0 ends the
    // supply, so no handle is used twice.
    uint32_t nextHandle = 1;
    uint32_t selected = 0;
    std::unordered_map<std::string, TextDcMatch> matches;
    std::unordered_map<std::string, bool> installed;

    ~State() {
        // Order matters: FT_Done_Face also frees the sizes of its face, so sizes and shaping fonts
        // go first, then faces, then the library. The bytes of private fonts are released after
        // this body with the vector, when no face reads them any more.
        for (auto& [handle, font] : fonts) {
            hb_font_destroy(font.face.shaping);
            FT_Done_Size(font.size);
        }
        for (Face& f : faces) FT_Done_Face(f.face);
        FT_Done_FreeType(library);
    }

    // Failed matches are kept too, so a query goes to Fontconfig once in the life of the State.
    // The reference stays valid while other matches are added.
    const TextDcMatch& Match(const TextDcQuery& query) {
        const std::string key = query.Key();
        auto it = matches.find(key);
        if (it == matches.end()) it = matches.emplace(key, TextDcFcMatch(query)).first;
        return it->second;
    }

    FT_Face Open(const std::string& file, int32_t index) {
        for (const Face& f : faces)
            if (f.index == index && f.file == file) return f.face;
        FT_Face face = nullptr;
        if (FT_New_Face(library, file.c_str(), index, &face) != 0) return nullptr;
        // Any pixel size may be asked for later, which a face with fixed bitmap sizes could not
        // give.
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
        faces.push_back({file, index, face, nullptr});
        return face;
    }

    FT_Face OpenPrivate(const KxPlPrivateFontBytes& bytes) {
        // Entries opened from a file hold null bytes, so they do not match a private font here.
        for (const Face& f : faces)
            if (f.bytes == bytes) return f.face;
        FT_Face face = nullptr;
        // FreeType reads from this memory for as long as the face is open and makes no copy; the
        // reference stored in the entry below keeps it alive.
        if (FT_New_Memory_Face(library, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
        faces.push_back({std::string(), 0, face, bytes});
        return face;
    }

    // The face's size is the selected font's whenever the selected font uses it.
    void ActivateSelected() {
        auto it = fonts.find(selected);
        if (it != fonts.end()) FT_Activate_Size(it->second.size);
    }
};

bool MakeTextLogFont(const KxOglTextFont& font, int32_t pixelsPerInch, TextLogFont* logFont) {
    const char16_t* face = font.GetFaceName();
    const int32_t length = TextDcLength(face, kTextFaceNameSize);
    // The name must leave room for its terminator. On failure logFont is left untouched.
    if (length >= kTextFaceNameSize) return false;
    *logFont = TextLogFont{};
    // Negative marks an em height, as opposed to a cell height: 12 points at 96 pixels per inch
    // are 12 * 96 / 72 = 16, stored as -16.
    logFont->height = -KxOglMulDiv(font.pointSize, pixelsPerInch, 72);
    logFont->weight = font.weight;
    logFont->italic = font.italic;
    logFont->strikeOut = font.strikeOut;
    logFont->charSet = kTextDefaultCharSet;
    std::copy(face, face + length, logFont->faceName);
    return true;
}

TextDeviceContext* TextDeviceContext::Create(int32_t pixelsPerInch) {
    if (!FcInit()) return nullptr;
    auto* state = new State;
    if (FT_Init_FreeType(&state->library) != 0) {
        // The State destructor hands library to FT_Done_FreeType, which turns a null one away with
        // an error code.
        state->library = nullptr;
        delete state;
        return nullptr;
    }
    state->pixelsPerInch = pixelsPerInch != 0 ? pixelsPerInch : KxOglGetLogPixelsY();
    return new TextDeviceContext(state);
}

TextDeviceContext::TextDeviceContext(State* state) : m_state(state) {}

TextDeviceContext::~TextDeviceContext() {
    delete m_state;
}

void TextDeviceContext::AddRef() {
    ++m_references;
}

void TextDeviceContext::Release() {
    if (--m_references == 0) delete this;
}

// The object itself lives on for those who still hold a reference, but handles and faces obtained
// from it are dead. A second call does nothing.
void TextDeviceContext::Invalidate() {
    delete m_state;
    m_state = nullptr;
}

bool TextDeviceContext::IsValid() const {
    return m_state != nullptr;
}

int32_t TextDeviceContext::GetLogPixelsY() const {
    return m_state ? m_state->pixelsPerInch : 0;
}

TextFontHandle TextDeviceContext::CreateFontIndirect(const TextLogFont& logFont) {
    if (!m_state || m_state->nextHandle == 0) return kNoTextFont;  // every handle given out
    const int32_t length = TextDcLength(logFont.faceName, kTextFaceNameSize);
    if (length >= kTextFaceNameSize) return kNoTextFont;
    const std::u16string faceName(logFont.faceName, size_t(length));

    TextDcMatch privateMatch;
    const TextDcMatch* match = &privateMatch;
    FT_Face face = nullptr;
    // Vertical forms are not drawn here: "@Face" is drawn as "Face".
    const char16_t* resolved = faceName.c_str() + (faceName.empty() || faceName[0] != u'@' ? 0 : 1);
    // A private font is used as it is: weight and italic play no part in finding it, and the match
    // keeps no emboldening and the identity matrix.
    if (const KxPlPrivateFontBytes bytes = KxPlFindPrivateFont(resolved)) {
        privateMatch.found = true;
        privateMatch.family = resolved;
        face = m_state->OpenPrivate(bytes);
    } else {
        TextDcQuery query;
        query.weight = logFont.weight;
        query.italic = logFont.italic;
        // The user's language steers the choice only under the default character set; a substitute
        // with a language of its own replaces it below.
        if (logFont.charSet == kTextDefaultCharSet) query.language = TextDcUserLanguage();
        const TextDcSubstitute* substitute = TextDcFindSubstitute(faceName.c_str());
        if (substitute) {
            query.family = substitute->family;
            if (substitute->language) query.language = substitute->language;
        } else {
            query.family = TextDcUtf8(faceName.c_str());
        }
        match = &m_state->Match(query);
        // A substitute tied to a language is refused if the matched font lacks it, so "Gulim"
        // fails where no Korean font is found. A plain family name accepts the nearest font.
        if (!match->found || (substitute && substitute->language && !match->supportsLanguage))
            return kNoTextFont;
        face = m_state->Open(match->file, match->index);
    }
    if (!face) return kNoTextFont;
    int64_t em = 0;
    if (logFont.height < 0) {
        // Widened before the sign change, as the lowest 32-bit value has no positive counterpart.
        em = -int64_t(logFont.height);
    } else if (logFont.height > 0) {
        const int64_t cell = TextDcCellUnits(face);
        if (cell <= 0) return kNoTextFont;
        // A positive height is that of the cell, scaled down to the em: 32 pixels with 2048 units
        // per em and a cell of 2560 units give 25.6, rounded to 26. At least 1 comes out.
        em = std::max<int64_t>(1, std::llround(double(logFont.height) * face->units_per_EM / double(cell)));
    } else {
        em = KxOglMulDiv(kTextDcDefaultPoints, m_state->pixelsPerInch, 72);
    }
    if (em < 1 || em > kTextDcLargestEm) return kNoTextFont;

    FT_Size size = nullptr;
    if (FT_New_Size(face, &size) != 0) return kNoTextFont;
    // FT_Set_Pixel_Sizes changes the face's active size, so the new one is activated first;
    // otherwise it would resize another font on the same face. The HarfBuzz font takes its scale
    // from the face at this moment, so it is made before the selected size returns.
    FT_Activate_Size(size);
    hb_font_t* shaping = nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em)) == 0) shaping = hb_ft_font_create_referenced(face);
    if (!shaping) {
        FT_Done_Size(size);
        m_state->ActivateSelected();
        return kNoTextFont;
    }
    m_state->ActivateSelected();

    State::Font font{};
    font.size = size;
    font.face.face = face;
    font.face.shaping = shaping;
    font.face.pixelSize = int32_t(em);
    font.face.embolden = match->embolden;
    font.face.transformed = match->transformed;
    std::copy(match->matrix, match->matrix + 4, font.face.matrix);
    font.face.strikeOut = logFont.strikeOut;
    // Longer family names are cut to leave room for the terminator.
    const size_t familyLength = std::min<size_t>(match->family.size(), kTextFaceNameSize - 1);
    std::copy(match->family.begin(), match->family.begin() + familyLength, font.face.family);
    font.face.family[familyLength] = 0;
    const uint32_t handle = m_state->nextHandle++;
    m_state->fonts.emplace(handle, font);
    return TextFontHandle{handle};
}

TextFontHandle TextDeviceContext::SelectObject(TextFontHandle font) {
    if (!m_state) return kNoTextFont;
    auto it = m_state->fonts.find(uint32_t(font));
    // An unknown handle leaves the present selection in force.
    if (it == m_state->fonts.end()) return kNoTextFont;
    const TextFontHandle previous{m_state->selected};
    m_state->selected = uint32_t(font);
    FT_Activate_Size(it->second.size);
    return previous;
}

bool TextDeviceContext::DeleteObject(TextFontHandle font) {
    if (!m_state) return false;
    auto it = m_state->fonts.find(uint32_t(font));
    if (it == m_state->fonts.end()) return false;
    hb_font_destroy(it->second.face.shaping);
    FT_Done_Size(it->second.size);
    m_state->fonts.erase(it);
    // Without this GetSelectedFont would go on reporting a deleted handle.
    if (m_state->selected == uint32_t(font)) m_state->selected = 0;
    m_state->ActivateSelected();
    return true;
}

TextFontHandle TextDeviceContext::GetSelectedFont() const {
    return m_state ? TextFontHandle{m_state->selected} : kNoTextFont;
}

// The pointer is lent: it holds until that font is deleted or the context invalidated.
const TextFontFace* TextDeviceContext::GetSelectedFace() const {
    if (!m_state) return nullptr;
    auto it = m_state->fonts.find(m_state->selected);
    return it == m_state->fonts.end() ? nullptr : &it->second.face;
}

int32_t TextDeviceContext::GetTextFace(int32_t size, char16_t* buffer) const {
    const TextFontFace* face = GetSelectedFace();
    if (!face || !buffer || size <= 0) return 0;
    // Cut to fit with its terminator, which the result does not count: "Arial" into a buffer of 4
    // becomes "Ari" and returns 3.
    const int32_t length = std::min(TextDcLength(face->family, kTextFaceNameSize), size - 1);
    std::copy(face->family, face->family + length, buffer);
    buffer[length] = 0;
    return length;
}

bool TextDeviceContext::FontExists(const char16_t* face) {
    if (!m_state || !face) return false;
    KxUString trimmed;
    trimmed.Assign(face);
    trimmed.Trim();
    const int32_t length = trimmed.GetLength();
    if (length == 0 || length >= kTextFaceNameSize) return false;
    const char16_t* resolved = trimmed.GetData() + (trimmed.GetData()[0] == u'@' ? 1 : 0);
    if (KxPlFindPrivateFont(resolved)) return true;
    const TextDcSubstitute* substitute = TextDcFindSubstitute(trimmed.GetData());
    if (substitute) {
        TextDcQuery query;
        // Weight and slant stay at their defaults, so the answer concerns the regular upright
        // face.
        query.family = substitute->family;
        query.language = substitute->language ? substitute->language : TextDcUserLanguage();
        const TextDcMatch& match = m_state->Match(query);
        return match.found && (!substitute->language || match.supportsLanguage);
    }
    const std::string family = TextDcUtf8(trimmed.GetData());
    // Both yes and no are remembered, so a family installed later is not noticed by this State.
    auto it = m_state->installed.find(family);
    if (it == m_state->installed.end()) it = m_state->installed.emplace(family, TextDcListed(family)).first;
    return it->second;
}

// Counts faces, not fonts: two sizes of one file count once, and DeleteObject does not lower it.
int32_t TextDeviceContext::GetOpenFaceCount() const {
    return m_state ? int32_t(m_state->faces.size()) : 0;
}

}  // namespace quenlith::windows
