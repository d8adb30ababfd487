// The font engine of text renderers on FreeType and HarfBuzz: a primary font and fallback faces,
// one-font placement tried slot by slot, itemised shaping with a per-item choice of font when no
// slot covers a text, and the metrics and extents GDI reports.
#include "graphics/text/text_font_set.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "runtime/resource.h"
#include "runtime/tokeniser.h"
#include "runtime/vector.h"

namespace quenlith::windows {

namespace {

// With the six fixed faces below, at most eleven fallback faces are filled in.
constexpr int32_t kTextFallbackTokens = 5;
// Tried after the configured faces, in this order.
constexpr const char16_t* kTextFixedFallbacks[] = {u"MingLiU-ExtB", u"Mangal",  u"Batang",
                                                   u"BatangChe",    u"Gungsuh", u"GungsuhChe"};

// One count for all font sets of the process, raised after each hb_shape call; atomic so that sets
// on different threads can raise it.
std::atomic<int64_t> g_shape_calls{0};

// The code point at i and its length in units; an unpaired surrogate is U+FFFD.
uint32_t TextSetCodePoint(const char16_t* text, int32_t length, int32_t i, int32_t* units) {
    const uint32_t c = text[i];
    *units = 1;
    // The length test keeps the read of the second unit inside the text. D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        *units = 2;
        return 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
    }
    // Either half alone counts as one unit, so a caller's loop still moves forward.
    if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
    return c;
}

// Characters of these scripts do not start a run of their own. Unknown is treated like Common and
// Inherited.
bool TextSetJoinsRun(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Items of one script each (Common and Inherited characters join the run they are in); a
// right-to-left item's digits form items of their own, left to right.
std::vector<TextScriptItem> TextSetItemise(const char16_t* text, int32_t length) {
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    struct Unit {
        int32_t start;
        hb_script_t script;
        bool digit;
    };
    std::vector<TextScriptItem> scripts;
    std::vector<Unit> units;
    units.reserve(size_t(length));
    hb_script_t current = HB_SCRIPT_COMMON;
    for (int32_t i = 0; i < length;) {
        int32_t n = 0;
        const uint32_t c = TextSetCodePoint(text, length, i, &n);
        const hb_script_t script = hb_unicode_script(unicode, c);
        units.push_back(
            {i, script,
             hb_unicode_general_category(unicode, c) == HB_UNICODE_GENERAL_CATEGORY_DECIMAL_NUMBER});
        if (!TextSetJoinsRun(script) && script != current) {
            // A text such as (abc opens a Common item at 0 for the bracket. The first letter then
            // gives that item its script, so bracket and letters are one item.
            if (TextSetJoinsRun(current) && !scripts.empty()) {
                scripts.back().analysis.script = uint32_t(script);  // the run's leading neutrals
            } else {
                scripts.push_back({i, {uint32_t(script), false}});
            }
            current = script;
        }
        // A text that starts with a neutral character still needs an item at 0. If no other script
        // follows, as in 123, the item stays Common.
        if (scripts.empty()) scripts.push_back({0, {uint32_t(HB_SCRIPT_COMMON), false}});
        i += n;
    }
    std::vector<TextScriptItem> items;
    items.reserve(scripts.size());
    // One cursor over the units for all runs, so each run has to leave it at its own end.
    size_t u = 0;
    for (size_t s = 0; s < scripts.size(); ++s) {
        TextScriptItem item = scripts[s];
        item.analysis.rightToLeft =
            hb_script_get_horizontal_direction(hb_script_t(item.analysis.script)) == HB_DIRECTION_RTL;
        const int32_t end = s + 1 < scripts.size() ? scripts[s + 1].start : length;
        if (!item.analysis.rightToLeft) {
            // A left-to-right run is kept whole, digits included; the loop after this only moves
            // the cursor past it.
            items.push_back(item);
            while (u < units.size() && units[u].start < end) ++u;
            continue;
        }
        bool digits = false;
        // False until the run's first unit has opened an item, so that the first unit opens one
        // whether it is a digit or not.
        bool open = false;
        for (; u < units.size() && units[u].start < end; ++u) {
            if (open && units[u].digit == digits) continue;
            digits = units[u].digit;
            // Digits keep the script of their run and change only the direction.
            items.push_back({units[u].start, {item.analysis.script, !digits}});
            open = true;
        }
    }
    return items;
}

int32_t TextSetPixels(hb_position_t position) {
    // HarfBuzz positions here are in 1/64 pixel. Halves round away from zero: 96 gives 2 and -96
    // gives -2.
    return int32_t(std::lround(double(position) / 64.0));
}

int32_t TextSetScaled(int64_t units, int32_t em, int32_t unitsPerEm) {
    // Font units to pixels: 1024 units of a 2048-unit em at 40 pixels are 20. A face without an em
    // size gives 0 instead of a division by zero.
    return unitsPerEm > 0 ? int32_t(std::lround(double(units) * em / unitsPerEm)) : 0;
}

int64_t TextSetRunBytes(const TextRun& run) {
    // Counts capacities, not sizes, because the capacity is what the vectors hold in memory.
    return int64_t(sizeof(TextRun)) + int64_t(run.clusters.capacity() * sizeof(uint16_t)) +
           int64_t(run.glyphs.capacity() * sizeof(uint16_t)) +
           int64_t(run.advances.capacity() * sizeof(int32_t)) +
           int64_t(run.offsets.capacity() * sizeof(TextGlyphOffset)) +
           int64_t(run.visualAttributes.capacity());
}

}  // namespace

// Fills the fallback faces only; no font is made until a slot is first used.
TextFontSet::TextFontSet() {
    KxUString list;
    list.Assign(KxUResource::LookUp("kxodmfc_font_fallback_list", nullptr));
    list.Trim();
    int32_t taken = 0;
    if (list.GetLength() > 0) {
        // Names after the fifth are ignored.
        KxUStringTokeniser tokens(list.GetData(), u",");
        while (taken < kTextFallbackTokens && tokens.HasMoreTokens()) tokens.NextToken(&m_faces[taken++]);
    }
    // Follows directly on the configured names: with two of them the first fixed face is
    // m_faces[2], which is slot 3.
    for (const char16_t* face : kTextFixedFallbacks) m_faces[taken++].Assign(face);
}

TextFontSet::~TextFontSet() {
    if (m_context) {
        // The fonts go before the reference, since Release may end the context. m_context is used
        // directly because an invalidated context still holds this set's reference.
        for (TextFontHandle& font : m_fonts)
            if (font != kNoTextFont) m_context->DeleteObject(font);
        m_context->Release();
    }
    if (m_buffer) hb_buffer_destroy(m_buffer);
}

void TextFontSet::SetFont(const KxOglTextFont& font) {
    if (m_context && m_fonts[0] != kNoTextFont) m_context->DeleteObject(m_fonts[0]);
    m_fonts[0] = kNoTextFont;
    // Spans are keyed by slot and not by font, so those of the old primary font would answer for
    // the new one.
    m_spans.clear();
    DropPlaced();
    m_font = font;
}

void TextFontSet::SetDeviceContext(TextDeviceContext* context) {
    // Setting the same context again must keep its fonts. It also means the Release below never
    // drops the context that is about to be stored.
    if (context == m_context) return;
    if (m_context) {
        for (TextFontHandle& font : m_fonts) {
            if (font != kNoTextFont) m_context->DeleteObject(font);
            // Handles mean something only in the context that made them. Empty slots are filled
            // again from the new context when they are next used.
            font = kNoTextFont;
        }
        m_context->Release();
    }
    m_context = context;
    m_spans.clear();
    DropPlaced();
    if (m_context) m_context->AddRef();
}

// An invalidated context is reported as none but stays referenced until it is replaced or the set
// is destroyed.
TextDeviceContext* TextFontSet::GetDeviceContext() const {
    return m_context && m_context->IsValid() ? m_context : nullptr;
}

void TextFontSet::SetLineHeight(double height) {
    int32_t descent = 0, ascent = 0;
    // The scale maps the font's own height to the wanted one: a descent of 10 and an ascent of 30
    // with a height of 20 give 0.5. Without metrics the old scale stays.
    if (GetMetrics(&descent, &ascent)) m_scale = height / double(std::abs(descent) + ascent);
}

TextFontHandle TextFontSet::CreateFont(const KxOglTextFont& font) {
    TextDeviceContext* context = GetDeviceContext();
    // A description without a face gives no font here, before a match is asked for.
    if (!context || !font.GetFaceName()[0]) return kNoTextFont;
    TextLogFont logFont;
    if (!MakeTextLogFont(font, context->GetLogPixelsY(), &logFont)) return kNoTextFont;
    return context->CreateFontIndirect(logFont);
}

// Makes the font of a slot on first use and keeps its handle. Slot 0 is the primary font and slot
// k takes m_faces[k - 1]. A failure is not remembered, so the next call tries again.
TextFontHandle TextFontSet::GetFontHandle(int32_t slot) {
    TextDeviceContext* context = GetDeviceContext();
    if (!context || slot < 0 || slot >= kTextFontSlots) return kNoTextFont;
    if (m_fonts[slot] != kNoTextFont) return m_fonts[slot];
    if (slot == 0) {
        m_fonts[0] = CreateFont(m_font);
    } else {
        const KxUString& face = m_faces[slot - 1];
        // CreateFontIndirect would substitute some font for a face that is not installed, and the
        // slot would then repeat another font. The primary font has no such test and takes the
        // substitute.
        if (face.GetLength() == 0 || !context->FontExists(face.GetData())) return kNoTextFont;
        // A fallback differs from the primary font only in its face; size, weight and style are
        // copied.
        KxOglTextFont font = m_font;
        font.SetFaceName(face.GetData());
        m_fonts[slot] = CreateFont(font);
    }
    return m_fonts[slot];
}

// Every use of a slot goes through here, even if the slot was used just before, because fonts of
// the same file share a face whose size is that of the last selection.
bool TextFontSet::SelectSlot(int32_t slot) {
    const TextFontHandle font = GetFontHandle(slot);
    if (font == kNoTextFont) return false;
    m_context->SelectObject(font);
    return m_context->GetSelectedFace() != nullptr;
}

// Gives the glyphs of a text together with the one slot they belong to. False means no device, a
// text that could not be shaped, or runs that needed different slots; glyphs is empty in these
// cases.
bool TextFontSet::Layout(const char16_t* text, KxUIntVector* glyphs, int64_t* slot) {
    if (!GetDeviceContext()) return false;
    glyphs->Resize(0);
    *slot = 0;
    // No text is a success with no glyphs in slot 0.
    if (!text || !text[0]) return true;
    const int32_t length = KxUWcsLen(text);
    if (m_options & kTextFontFallback) {
        const auto placed = m_placed.find(std::u16string_view(text, size_t(length)));
        if (placed != m_placed.end()) {
            glyphs->Reserve(int32_t(placed->second.glyphs.size()));
            for (int32_t g : placed->second.glyphs) glyphs->PushBack(g);
            *slot = placed->second.slot;
            return true;
        }
        // The first slot that covers the whole text wins, so the primary font is preferred and the
        // order of the fallback faces matters.
        for (int32_t k = 0; k < kTextFontSlots; ++k) {
            if (TryFont(k, text, length, glyphs)) {
                *slot = k;
                Placed entry{k, std::vector<int32_t>(size_t(glyphs->GetLength()))};
                for (int32_t i = 0; i < glyphs->GetLength(); ++i) entry.glyphs[size_t(i)] = (*glyphs)[i];
                std::u16string key(text, size_t(length));
                // An estimate of the entry's memory: the key with its terminator at two bytes a
                // unit, the glyph array, the stored pair and two pointers for the map's node.
                m_placedBytes +=
                    int64_t((key.capacity() + 1) * 2 + entry.glyphs.capacity() * sizeof(int32_t) +
                            sizeof(std::pair<const std::u16string, Placed>) + 2 * sizeof(void*));
                m_placed.emplace(std::move(key), std::move(entry));
                return true;
            }
            glyphs->Resize(0);
        }
    }
    // Reached when fallback is off or when no single slot took the text.
    const std::vector<TextRun>* runs = Shape(text, length);
    if (!runs) return false;
    // The caller receives one slot for all glyphs, so runs in slots 0, 0 and 3 cannot be reported.
    // The test comes before any glyph is added.
    for (const TextRun& run : *runs)
        if (run.slot != runs->front().slot) return false;
    for (const TextRun& run : *runs)
        for (uint16_t g : run.glyphs) glyphs->PushBack(int32_t(g));
    *slot = runs->empty() ? 0 : runs->front().slot;
    return true;
}

// Shapes the whole text as one piece in one slot. Glyphs are added only once nothing can fail any
// more.
bool TextFontSet::TryFont(int32_t slot, const char16_t* text, int32_t length, KxUIntVector* glyphs) {
    if (!SelectSlot(slot)) return false;
    const TextFontFace* face = m_context->GetSelectedFace();
    // Glyph index 0 is the font's missing glyph, so a single uncovered unit rejects the slot
    // before the cost of shaping.
    if (m_options & kTextFontFallback) {
        // A unit by itself: a surrogate never maps, so supplementary characters go to shaping.
        for (int32_t i = 0; i < length; ++i)
            if ((text[i] >= 0xD800 && text[i] <= 0xDFFF) || FT_Get_Char_Index(face->face, text[i]) == 0)
                return false;
    }
    // One buffer serves all shaping of this set. Clearing its contents also resets the script,
    // direction and language of the previous text.
    if (!m_buffer) m_buffer = hb_buffer_create();
    hb_buffer_clear_contents(m_buffer);
    hb_buffer_add_utf16(m_buffer, reinterpret_cast<const uint16_t*>(text), length, 0, length);
    hb_buffer_guess_segment_properties(m_buffer);
    // Has to follow the guess, which fills an unset language from the process locale.
    hb_buffer_set_language(m_buffer, HB_LANGUAGE_INVALID);  // faces keep their own glyph forms
    hb_shape(face->shaping, m_buffer, nullptr, 0);
    ++g_shape_calls;
    unsigned count = 0;
    // After shaping, the codepoint field holds glyph indices and no longer characters. Ligatures
    // can make the count smaller than the text; a count larger than the text fails the slot.
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
    // The placement's glyph buffer is as long as the text.
    if (!hb_buffer_allocation_successful(m_buffer) || count > unsigned(length)) return false;
    glyphs->Reserve(int32_t(count));
    for (unsigned i = 0; i < count; ++i) glyphs->PushBack(int32_t(infos[i].codepoint));
    return true;
}

// The left and right edge of a glyph's ink in pixels, cached. The slot must already be selected,
// since the selected font is the one measured.
TextFontSet::GlyphSpan TextFontSet::Span(int32_t slot, uint32_t glyph) {
    // The slot fills the upper 32 bits: glyph 5 of slot 2 has the key 0x200000005.
    const uint64_t key = uint64_t(uint32_t(slot)) << 32 | glyph;
    auto it = m_spans.find(key);
    if (it != m_spans.end()) return it->second;
    hb_glyph_extents_t extents{};
    hb_font_get_glyph_extents(m_context->GetSelectedFace()->shaping, glyph, &extents);
    // The right edge is rounded once, from the sum. A bearing and a width of 40/64 give 80/64 and
    // so 1, where rounding each alone would give 2.
    const GlyphSpan span{TextSetPixels(extents.x_bearing), TextSetPixels(extents.x_bearing + extents.width)};
    m_spans.emplace(key, span);
    return span;
}

// Shapes one item in one slot and counts its missing glyphs. Every failure returns before the
// first write, so run and missing are then as they were.
bool TextFontSet::ShapeItem(int32_t slot, const char16_t* text, int32_t length, const TextScriptItem& item,
                            int32_t itemLength, TextRun* run, int32_t* missing) {
    if (!SelectSlot(slot)) return false;
    const TextFontFace* face = m_context->GetSelectedFace();
    if (!m_buffer) m_buffer = hb_buffer_create();
    hb_buffer_clear_contents(m_buffer);
    // The whole text is passed with the item's range, so HarfBuzz sees the characters around the
    // item, which matters for joining scripts. Clusters are therefore offsets in the whole text.
    hb_buffer_add_utf16(m_buffer, reinterpret_cast<const uint16_t*>(text), length, unsigned(item.start),
                        itemLength);
    // Script and direction come from the itemisation and are not guessed, so digits inside a
    // right-to-left run are shaped left to right.
    hb_buffer_set_script(m_buffer, hb_script_t(item.analysis.script));
    hb_buffer_set_direction(m_buffer, item.analysis.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_shape(face->shaping, m_buffer, nullptr, 0);
    ++g_shape_calls;
    if (!hb_buffer_allocation_successful(m_buffer)) return false;
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(m_buffer, nullptr);
    // Glyph numbers of a run are 16-bit, as are its cluster entries.
    if (count > std::numeric_limits<uint16_t>::max()) return false;

    run->slot = slot;
    run->item = item;
    run->glyphs.resize(count);
    run->advances.resize(count);
    run->offsets.resize(count);
    run->visualAttributes.resize(count);
    // 65535 marks a unit without a glyph. It cannot be a real index, because a run has at most
    // 65535 glyphs and the last index is then 65534.
    run->clusters.assign(size_t(itemLength), std::numeric_limits<uint16_t>::max());
    *missing = 0;
    // A value no cluster has, so the first glyph always starts a cluster.
    uint32_t previousCluster = std::numeric_limits<uint32_t>::max();
    for (unsigned i = 0; i < count; ++i) {
        run->glyphs[i] = uint16_t(infos[i].codepoint);
        *missing += infos[i].codepoint == 0 ? 1 : 0;
        // Each advance is rounded by itself, so the run's width is a sum of whole pixels.
        run->advances[i] = TextSetPixels(positions[i].x_advance);
        run->offsets[i] = {TextSetPixels(positions[i].x_offset), TextSetPixels(positions[i].y_offset)};
        // Turns the offset in the text into one in the item, as the clusters array has one entry
        // per unit of the item.
        const uint32_t cluster = infos[i].cluster - uint32_t(item.start);
        uint8_t attributes = run->advances[i] == 0 ? kTextZeroWidth : 0;
        if (cluster != previousCluster) attributes |= kTextClusterStart;
        previousCluster = cluster;
        run->visualAttributes[i] = attributes;
        // Keeps the first glyph of a cluster in visual order. In a right-to-left item of two
        // letters glyph 0 belongs to unit 1, so clusters becomes 1, 0.
        if (cluster < uint32_t(itemLength) && run->clusters[cluster] == std::numeric_limits<uint16_t>::max())
            run->clusters[cluster] = uint16_t(i);
    }
    // Units inside a cluster (the second half of a pair, marks) point to the cluster's glyph.
    uint16_t last = 0;
    for (uint16_t& c : run->clusters) {
        // Takes the value of the unit before: 0, unset, 1 becomes 0, 0, 1.
        if (c == std::numeric_limits<uint16_t>::max()) c = last;
        last = c;
    }
    // a is the space before the first glyph's ink, c the space after the last glyph's ink and b
    // the rest, so that the three add up to the total advance. Advances 10 and 12 with a first
    // left edge of 1 and a last right edge of 11 give 1, 20, 1.
    run->abc = {0, 0, 0};
    if (count > 0) {
        int64_t total = 0;
        for (unsigned i = 0; i < count; ++i) total += run->advances[i];
        // Span only reads the font, so infos still points to this run's glyphs.
        const GlyphSpan first = Span(slot, infos[0].codepoint);
        const GlyphSpan final = Span(slot, infos[count - 1].codepoint);
        run->abc.a = first.left;
        run->abc.c = run->advances[count - 1] - final.right;
        run->abc.b = int32_t(std::clamp<int64_t>(total - run->abc.a - run->abc.c, INT32_MIN, INT32_MAX));
    }
    return true;
}

// Returns the runs of a text from the cache, shaping them first if needed; null on failure, which
// is not cached. The pointer leads into the cache, where adding other texts does not move the
// entry.
const std::vector<TextRun>* TextFontSet::Shape(const char16_t* text, int32_t length) {
    if (!GetDeviceContext()) return nullptr;
    auto found = m_shapes.find(std::u16string_view(text, size_t(length)));
    if (found != m_shapes.end()) return &found->second;

    const std::vector<TextScriptItem> items = TextSetItemise(text, length);
    const size_t itemCount = items.size();
    auto itemLength = [&](size_t i) {
        return (i + 1 < itemCount ? items[i + 1].start : length) - items[i].start;
    };
    std::vector<TextRun> runs(itemCount);
    if (m_options & kTextFontFallback) {
        // Per item and slot the missing glyphs, -1 when the slot cannot shape the item.
        std::vector<int32_t> missing(itemCount * kTextFontSlots, -1);
        // Per item, the slot with the fewest missing glyphs, the lower slot on a tie. It matters
        // only for items the chosen slot cannot shape.
        std::vector<int32_t> best(itemCount, -1);
        // The trial runs are thrown away; only the counts are kept, and the final slot shapes each
        // item again.
        TextRun scratch;
        for (size_t i = 0; i < itemCount; ++i) {
            for (int32_t k = 0; k < kTextFontSlots; ++k) {
                int32_t count = 0;
                if (!ShapeItem(k, text, length, items[i], itemLength(i), &scratch, &count)) continue;
                missing[i * kTextFontSlots + k] = count;
                if (best[i] < 0 || count < missing[i * kTextFontSlots + best[i]]) best[i] = k;
            }
        }
        // Looks for one slot for the whole text: it must shape every item and miss the fewest
        // glyphs in total. Totals of 4, 1 and 1 choose slot 1, since a tie keeps the earlier slot.
        int32_t chosen = -1;
        int64_t chosenTotal = 0;
        for (int32_t k = 0; k < kTextFontSlots; ++k) {
            int64_t total = 0;
            bool usable = true;
            for (size_t i = 0; i < itemCount && usable; ++i) {
                const int32_t count = missing[i * kTextFontSlots + k];
                usable = count >= 0;
                // Adding a -1 does no harm, because usable is then false and the total is not
                // looked at.
                total += count;
            }
            if (usable && (chosen < 0 || total < chosenTotal)) {
                chosen = k;
                chosenTotal = total;
            }
        }
        // No slot shapes every item. Slot 0 then takes the items it can and the others go to their
        // best slot, which is the one way runs of a text get different slots.
        if (chosen < 0) chosen = 0;
        for (size_t i = 0; i < itemCount; ++i) {
            const int32_t slot = missing[i * kTextFontSlots + chosen] >= 0 ? chosen : best[i];
            int32_t count = 0;
            // An item that no slot can shape fails the whole text.
            if (slot < 0 || !ShapeItem(slot, text, length, items[i], itemLength(i), &runs[i], &count))
                return nullptr;
        }
    } else {
        // Without fallback the primary font takes every item, and missing glyphs are accepted.
        for (size_t i = 0; i < itemCount; ++i) {
            int32_t count = 0;
            if (!ShapeItem(0, text, length, items[i], itemLength(i), &runs[i], &count)) return nullptr;
        }
    }
    std::u16string key(text, size_t(length));
    // The key's own block only when it is longer than the string keeps in place.
    const int64_t keyBytes =
        key.capacity() > std::u16string().capacity() ? int64_t(key.capacity() + 1) * 2 : 0;
    int64_t bytes =
        keyBytes + int64_t(runs.capacity() * sizeof(TextRun)) +
        int64_t(sizeof(std::pair<const std::u16string, std::vector<TextRun>>) + 2 * sizeof(void*));
    // The TextRun objects are already counted through the capacity of runs, so their size is taken
    // off again here.
    for (const TextRun& run : runs) bytes += TextSetRunBytes(run) - int64_t(sizeof(TextRun));
    // The bytes are measured before the next line moves the key and the runs into the map and
    // leaves them without their memory.
    m_shapeBytes += bytes;
    return &m_shapes.emplace(std::move(key), std::move(runs)).first->second;
}

int64_t TextFontSet::GetShapingCacheBytes() const {
    // The bucket arrays belong to the maps and not to an entry, so they are added at the time of
    // the call, one pointer a bucket.
    return m_shapeBytes + m_placedBytes +
           int64_t((m_shapes.bucket_count() + m_placed.bucket_count()) * sizeof(void*));
}

// The byte count has to be reset together with the entries it describes.
void TextFontSet::DropPlaced() {
    m_placed.clear();
    m_placedBytes = 0;
}

int64_t TextFontSet::GetShapeCallCount() {
    return g_shape_calls.load();
}

// The primary font's descent and ascent in unscaled pixels, both normally positive.
bool TextFontSet::GetMetrics(int32_t* descent, int32_t* ascent) {
    if (!GetDeviceContext() || !SelectSlot(0)) return false;
    const TextFontFace* font = m_context->GetSelectedFace();
    FT_Face face = font->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // A table version of 0xFFFF is FreeType's sign that the face has no OS/2 table; the face's
    // general ascender and descender are used then.
    const bool typo = os2 && os2->version != 0xFFFF;
    const int32_t metricAscent =
        TextSetScaled(typo ? os2->sTypoAscender : face->ascender, font->pixelSize, face->units_per_EM);
    const int32_t metricDescent =
        TextSetScaled(typo ? os2->sTypoDescender : face->descender, font->pixelSize, face->units_per_EM);
    // Tests the rounded value, so an ascent below half a pixel counts as none too. After this
    // m_context is null, and callers must not use it when GetMetrics fails.
    if (metricAscent == 0) {
        // A font without an ascent: the engine lets its context go for good.
        SetDeviceContext(nullptr);
        return false;
    }
    *descent = -metricDescent;
    *ascent = metricAscent;
    return true;
}

bool TextFontSet::GetScaledMetrics(int32_t* descent, int32_t* ascent) {
    // Reads into locals first, so the caller's values stay as they were on failure.
    int32_t d = 0, a = 0;
    if (!GetMetrics(&d, &a)) return false;
    *descent = int32_t(d * m_scale + 0.5);
    *ascent = int32_t(a * m_scale + 0.5);
    return true;
}

// Adds up the advances of the characters' own glyphs in the primary font, without shaping, kerning
// or fallback. The height comes from the font and not from the text. size is width, then height,
// and both are 0 when nothing can be measured.
void TextFontSet::Measure(float size[2], const char16_t* text) {
    size[0] = size[1] = 0;
    if (!text || !text[0] || !GetDeviceContext() || !SelectSlot(0)) return;
    const TextFontFace* font = m_context->GetSelectedFace();
    FT_Face face = font->face;
    const int32_t length = KxUWcsLen(text);
    int64_t width = 0;
    for (int32_t i = 0; i < length;) {
        int32_t n = 0;
        // Also sets n, which the loop needs for its step. An uncovered character gives glyph 0 and
        // is measured with that glyph's advance.
        const FT_UInt glyph = FT_Get_Char_Index(face, TextSetCodePoint(text, length, i, &n));
        FT_Fixed advance = 0;
        // Advances are 16.16 fixed point and are rounded one by one: 10.5 is 0xA8000 and counts as
        // 11. A glyph whose advance cannot be read adds nothing.
        if (FT_Get_Advance(face, glyph, FT_LOAD_DEFAULT, &advance) == 0) width += (advance + 0x8000) >> 16;
        i += n;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool win = os2 && os2->version != 0xFFFF;
    // usWinDescent counts downwards as a positive number while the face's descender is negative,
    // hence the sign change in the second case.
    const int32_t height =
        TextSetScaled(win ? int64_t(os2->usWinAscent) : face->ascender, font->pixelSize, face->units_per_EM) +
        TextSetScaled(win ? int64_t(os2->usWinDescent) : -int64_t(face->descender), font->pixelSize,
                      face->units_per_EM);
    size[0] = float(double(width) * m_scale);
    size[1] = float(double(height) * m_scale);
}

}  // namespace quenlith::windows
