// Text and font styles and the text appearance: records with their version gates, and equality.
#include "geometry/plot_brushes.h"
#include "geometry/plot_embedded_font.h"
#include "geometry/plot_path.h"
#include "geometry/plot_text.h"
#include "storage/object_stream.h"

int32_t KxPlTextStyle::s_type = 0;
int32_t KxPlFontStyle::s_type = 0;
int32_t KxPlTextAppearance::s_type = 0;

namespace {

// Read compares these with dataVersion; a field absent from an older stream gets a fixed value
// there.
constexpr int32_t kAngleFrom = 225;
constexpr int32_t kThirdFlagFrom = 238;
constexpr int32_t kEmbeddedFontFrom = 216;

}  // namespace

KxPlTextStyle::~KxPlTextStyle() {
    // Setting null gives up the counted references this style holds.
    SetBrush(nullptr);
    SetSecondBrush(nullptr);
}

void KxPlTextStyle::SetBrush(KxPlBrush* brush) {
    KxPlSetNode(&m_brush, brush);
}

void KxPlTextStyle::SetSecondBrush(KxPlBrush* brush) {
    KxPlSetNode(&m_second, brush);
}

bool KxPlTextStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlTextStyle*>(other);
    // Reals are compared exactly, with no tolerance, while brushes, matrix and clip figures go
    // through their own comparisons.
    return size == theirs->size && secondReal == theirs->secondReal && codes[0] == theirs->codes[0] &&
           codes[1] == theirs->codes[1] && KxPlNodesEqual(m_brush, theirs->m_brush) &&
           flags[0] == theirs->flags[0] && flags[1] == theirs->flags[1] && matrix.IsEqual(theirs->matrix) &&
           KxPlNodesEqual(m_second, theirs->m_second) && clipFigures.IsEqual(theirs->clipFigures);
}

// Writes the layout that Read expects from 238 on, with no gates of its own. A field added here
// needs a gate in Read at the same position.
void KxPlTextStyle::Write(KxUWriteStream* stream) {
    stream->WriteReal(size);
    stream->WriteReal(secondReal);
    stream->WriteReal(angle);
    stream->WriteUInt8(codes[0]);
    stream->WriteUInt8(codes[1]);
    KxPlWriteShared(stream, m_brush);
    for (const bool& flag : flags) stream->WriteBool(&flag);
    matrix.Write(stream);
    stream->WriteReal(lastReal);
    // The second brush is written as a typed node, unlike the shared first one; Read uses the
    // matching call for each.
    WriteTyped(stream, m_second);
    clipFigures.Write(stream, false);
}

void KxPlTextStyle::Read(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    size = stream->ReadReal();
    secondReal = stream->ReadReal();
    // The fallback is assigned, not skipped, so a node that is read into again does not keep its
    // former angle.
    angle = version >= kAngleFrom ? stream->ReadReal() : 0.0;
    // The cast keeps the low byte of an old word: 0x1234 becomes 0x34 and 0x0107 becomes 0x07.
    for (uint8_t& code : codes)
        code = version < kKxPlLegacyStringsBefore ? uint8_t(stream->ReadKind11Word()) : stream->ReadUInt8();
    SetBrush(KxPlReadShared<KxPlBrush>(stream));
    flags[0] = KxPlReadBool(stream);
    flags[1] = KxPlReadBool(stream);
    flags[2] = version >= kThirdFlagFrom ? KxPlReadBool(stream) : false;
    matrix.Read(stream);
    lastReal = stream->ReadReal();
    SetSecondBrush(KxPlReadTyped<KxPlBrush>(stream));
    // The strings are dropped, but they must be consumed here or the clip count would be read from
    // their bytes.
    if (version < kKxPlLegacyStringsBefore) KxPlSkipLegacyStrings(stream);
    clipFigures.Read(stream, KxPlPathFigure::GetClassType(), false);
}

KxPlFontStyle::KxPlFontStyle() {
    // The remaining defaults are member initialisers in the class.
    faceName.Assign(u"Arial");
}

KxPlFontStyle::~KxPlFontStyle() {
    SetEmbeddedFont(nullptr);
}

void KxPlFontStyle::SetEmbeddedFont(KxPlEmbeddedFont* font) {
    KxPlSetNode(&m_font, font);
}

const char16_t* KxPlFontStyle::GetEffectiveFaceName() const {
    if (m_font) {
        const char16_t* loaded = m_font->GetFaceName();
        // An embedded font with a null or empty name does not count, so the style's own face name
        // is used.
        if (loaded && loaded[0]) return loaded;
    }
    return faceName.GetData();
}

bool KxPlFontStyle::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlFontStyle*>(other);
    if (!KxUWcsEqual(faceName.GetData(), theirs->GetEffectiveFaceName())) return false;
    // The embedded fonts themselves are not compared; beyond the face, equality rests on these
    // numbers.
    for (int32_t i = 0; i < 2; ++i)
        if (integers[i] != theirs->integers[i]) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (words[i] != theirs->words[i]) return false;
    return true;
}

void KxPlFontStyle::Write(KxUWriteStream* stream) {
    stream->WriteKxUString(faceName);
    for (int32_t value : integers) stream->WriteInt32Value(value);
    for (uint32_t word : words) stream->WriteKind11Word(word);
    // Writing is gated by schemaVersion, reading by dataVersion. A stream below 216 gets the face
    // name and numbers but loses the embedded font.
    if (stream->schemaVersion >= kEmbeddedFontFrom) KxPlWriteShared(stream, m_font);
}

void KxPlFontStyle::Read(KxUReadStream* stream) {
    stream->ReadWideString(faceName);
    for (int32_t& value : integers) value = stream->ReadInt32();
    for (uint32_t& word : words) word = stream->ReadKind11Word();
    // An older stream sets null, which also drops a font held from before the read.
    SetEmbeddedFont(stream->dataVersion >= kEmbeddedFontFrom ? KxPlReadShared<KxPlEmbeddedFont>(stream)
                                                             : nullptr);
}

KxPlTextAppearance::~KxPlTextAppearance() {
    // Both styles are counted references, given up here.
    SetTextStyle(nullptr);
    SetFontStyle(nullptr);
}

void KxPlTextAppearance::SetTextStyle(KxPlTextStyle* style) {
    KxPlSetNode(&m_textStyle, style);
}

void KxPlTextAppearance::SetFontStyle(KxPlFontStyle* style) {
    KxPlSetNode(&m_fontStyle, style);
}

bool KxPlTextAppearance::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlTextAppearance*>(other);
    // The base comparison covers the inherited styles; the two styles added here are then compared
    // by value.
    return KxPlAppearance::IsEqualTo(other) && KxPlNodesEqual(m_textStyle, theirs->m_textStyle) &&
           KxPlNodesEqual(m_fontStyle, theirs->m_fontStyle);
}

void KxPlTextAppearance::Write(KxUWriteStream* stream) {
    KxPlAppearance::Write(stream);
    WriteTyped(stream, m_textStyle);
    WriteTyped(stream, m_fontStyle);
}

void KxPlTextAppearance::Read(KxUReadStream* stream) {
    KxPlAppearance::Read(stream);
    // Order follows Write: base record, text style, font style. The setters replace the styles
    // held before.
    SetTextStyle(KxPlReadTyped<KxPlTextStyle>(stream));
    SetFontStyle(KxPlReadTyped<KxPlFontStyle>(stream));
}
