// Geometry compression: each array on its own, as a table of unique values (floats, or integers on
// a grid packed into bit blocks) followed by the index stream of table positions when the table is
// shorter than the array. Decoders check every count, width and index against the data before
// they use it, and allocate the output once, at its final size, after the data proved whole.
#include "graphics/geometry/compress.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/option_set.h"
#include "storage/object_stream.h"

namespace {

// Init and Term pass this to KxUComponent, whose answer decides whether the error component is
// brought up or taken down with it.
KxUComponent g_compress_component;

// Bounds the size of the count header in ReadCountHeader. At four components an accepted count
// gives at most 41,943,040 table words, or 167,772,160 bytes, so the int32_t products of count and
// components cannot overflow.
constexpr int32_t kMaxElements = 10485760;
// While reading, the element count is just a claim of the data, so Begin reserves no more index
// entries than this up front.
constexpr int32_t kReadReserve = 100000;
// A box side below this gets a scale of 0 rather than a division by almost nothing; the values of
// that component then land in field 0.
constexpr float kTiny = 1e-20f;
// DecodeCoords refuses a box of this many precision steps or more. Up to 2^24 a float holds each
// whole number exactly, so fields convert to float without loss.
constexpr uint32_t kQuantisedLimit = 1u << 24;

// The order is part of the stored format: entry j is written as index -1 - j, so -1 means +x and
// -6 means -z. Reordering the rows would turn the normals of existing data.
constexpr float kUnitAxes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// Floats go into the table as their bit patterns, so one AddValue serves all three kinds of table.
// The copy avoids reading a float through an integer pointer, which the aliasing rules forbid.
uint32_t Bits(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The smallest w from 1 to 31 with 2^w - 1 >= top, else 32.
int32_t UnsignedWidth(uint32_t top) {
    // A top of 255 gives 8 and 256 gives 9, while a top of 0 still gives 1. The loop ends at 31
    // because shifting a 32-bit value by 32 is undefined.
    for (int32_t w = 1; w < 32; ++w) {
        if ((1u << w) - 1u >= top) return w;
    }
    return 32;
}

// Truncation of value into 0..top; NaN and negatives give 0.
uint32_t Quantise(float value, uint32_t top) {
    if (!(value > 0)) return 0;
    // The comparison comes before the conversion because converting a float beyond the integer's
    // range is undefined.
    if (value >= float(top)) return top;
    return uint32_t(value);
}

// Truncation of value * scale toward zero after clamping value into -1..1 (NaN as 0).
int32_t QuantiseSigned(float value, int32_t scale) {
    // NaN is the one value that differs from itself, and it would pass both clamps below
    // unchanged.
    if (!(value == value)) return 0;
    if (value > 1) value = 1;
    if (value < -1) value = -1;
    // Truncation is symmetric about zero: at scale 127, 0.5 becomes 63 and -0.5 becomes -63.
    return int32_t(float(scale) * value);
}

// Maps 0..1 onto 0..scale by truncation, with NaN and negatives as 0. At scale 255, 0.5 gives 127
// and only a value that reaches 1 after rounding gives 255.
uint32_t QuantiseUnit(float value, uint32_t scale) {
    if (!(value > 0)) return 0;
    if (value > 1) value = 1;
    return uint32_t(float(scale) * value);
}

// Moves the field's top bit to the sign position and shifts back arithmetically: 0xF in 4 bits
// goes to 0xF0000000 and returns as -1. Widths 0 and 32 are answered first, since width 0 would
// need an undefined shift by 32.
int32_t SignExtend(uint32_t value, int32_t width) {
    if (width <= 0) return 0;
    if (width >= 32) return int32_t(value);
    const int32_t shift = 32 - width;
    return int32_t(value << shift) >> shift;
}

bool IsFinite(float value) {
    return std::isfinite(value);
}

// Per axis, as the encoder derives it from the box and precision.
struct Axis {
    uint32_t top;
    int32_t width;
    float scale;
};

// Used by the encoder through Grid::Coords and by DecodeCoords directly. The stream holds the box
// and the precision but not top, so both sides must get the same top from the same float
// operations. A box of 0..1 at precision 0.25 gives top 4, width 3 and scale 4.
Axis CoordAxis(float minimum, float maximum, float precision) {
    const float size = maximum - minimum;
    const float ratio = std::fabs(size) / precision;
    Axis axis;
    // A ratio too large for 32 bits, or a NaN, takes the largest top. That leads to width 32,
    // which makes EncodeCoords fall back to plain floats.
    axis.top = ratio < 4294967296.0f ? uint32_t(ratio) : UINT32_MAX;
    if (!(ratio == ratio)) axis.top = UINT32_MAX;
    axis.width = UnsignedWidth(axis.top);
    // The scale comes from top rather than from the precision, so that the maximum falls on the
    // last field. When the ratio is not whole, the grid step is therefore a little wider than the
    // precision: 1.175 at 0.25 gives top 4 and a step of 0.29375.
    axis.scale = size < kTiny ? 0.0f : float(axis.top) / size;
    return axis;
}

// Keeps the narrowest width that can still tell the fields seen so far apart: 0 while they are all
// 0, 1 when they are just 0 and top, full once one lies strictly between. A width never goes back
// down. With a top of 0, field 0 equals top and the width becomes 1.
void NoteWidth(uint8_t* width, uint32_t q, uint32_t top, int32_t full) {
    if (q > 0 && q < top) {
        *width = uint8_t(full);
    } else if (q == top && *width == 0) {
        *width = 1;
    }
}

// The grid of one component of a quantised array: its stored box, field range and field width,
// and how a value becomes a field and a field becomes a value again, both as the Part's encoder
// and decoder compute them in float.
struct Grid {
    float minimum;
    float maximum;
    uint32_t top;
    int32_t width;  // of a table whose fields lie between 0 and top
    // Fields per unit of value. It is 0 for a flat component, which also switches off the rule
    // that sends the largest value to top.
    float scale;
    float offset;  // added to a value before the minimum is taken off
    float step;    // of a table of the full width

    // The offset of half a precision turns the truncation in Quantise into rounding to the nearest
    // grid line.
    static Grid Coords(float minimum, float maximum, float precision) {
        const Axis axis = CoordAxis(minimum, maximum, precision);
        return Make(minimum, maximum, axis.top, axis.width, axis.scale, precision * 0.5f);
    }
    // Here the bit count fixes top directly, 255 for 8 bits, and the offset is 0, so positions are
    // truncated. The shift needs bits below 32; EncodeTexCoords comes here with 1 to 23 only.
    static Grid TexCoords(float minimum, float maximum, int32_t bits) {
        const uint32_t top = (1u << bits) - 1u;
        const float size = maximum - minimum;
        return Make(minimum, maximum, top, bits, size < kTiny ? 0.0f : float(top) / size, 0.0f);
    }
    static Grid Make(float minimum, float maximum, uint32_t top, int32_t width, float scale, float offset) {
        const float size = maximum - minimum;
        // A top of 0 has no steps to divide the box into, so the step is 0 and field 0 decodes to
        // the minimum.
        return {minimum, maximum, top, width, scale, offset, top > 0 ? size / float(top) : 0.0f};
    }

    // The decoder's value of field q in a table of tableWidth.
    float Decode(uint32_t q, int32_t tableWidth) const {
        // A one-bit field means minimum or maximum, not one grid step, because WriteComponentTable
        // stores just whether the field is nonzero. These expressions must stay the same float
        // operations as in DecodeCoords and DecodeTexCoords: the exactness test in
        // QuantiseComponent relies on getting the value the reader will get.
        if (tableWidth == 1) return float(q != 0 ? 1u : 0u) * (maximum - minimum) + minimum;
        return float(q) * (tableWidth == 0 ? 0.0f : step) + minimum;
    }
};

// Fields of the component of n elements at stride from values, into fields at the same stride;
// answers the width byte. A field is the truncated grid position, except that the largest value
// of a component that has a size takes the top and a value that decodes exactly from a neighbouring field
// takes that field: float rounding puts a decoded value a hair below its own grid line, and truncation alone
// would move it one field down on every save. With exact, answers 0 as soon as one value does not come back
// bit for bit from its field, else 1 once every one does.
int32_t QuantiseComponent(const float* values, int32_t n, int32_t stride, float largest, const Grid& grid,
                          bool exact, uint32_t* fields, uint8_t* width) {
    *width = 0;
    // This pass works with the grid's full width, because the final width byte is known only after
    // all fields have been noted.
    for (int32_t i = 0; i < n; ++i) {
        const float v = values[size_t(i) * size_t(stride)];
        uint32_t q = Quantise(((grid.offset + v) - grid.minimum) * grid.scale, grid.top);
        // The comparison is with the largest value present, not with the grid's maximum, which may
        // be a nudged candidate from QuantiseOnStableGrid.
        if (v >= largest && grid.scale > 0) {
            q = grid.top;
        } else if (q < grid.top && grid.Decode(q + 1, grid.width) == v) {
            // The decoded value of the next field up equals v, so that field is v's true origin:
            // truncation had dropped it one line too low.
            ++q;
        } else if (q > 0 && grid.Decode(q - 1, grid.width) == v) {
            --q;
        }
        // The largest value is left to the second pass. If the component ends up one bit wide,
        // that value decodes through the whole box size instead of top times the step, and judging
        // it here could refuse a grid that works.
        if (exact && v < largest && grid.Decode(q, grid.width) != v) return 0;
        NoteWidth(width, q, grid.top, grid.width);
        fields[size_t(i) * size_t(stride)] = q;
    }
    if (!exact) return 1;
    // Decodes again with the width byte that will be stored, since widths 0 and 1 decode by other
    // rules than the full width. A NaN never compares equal, so an array holding one is never
    // exact.
    for (int32_t i = 0; i < n; ++i) {
        if (grid.Decode(fields[size_t(i) * size_t(stride)], *width) != values[size_t(i) * size_t(stride)])
            return 0;
    }
    return 1;
}

// Floats tried on either side of a box maximum for a grid that gives a decoded array back.
constexpr int32_t kMaximumSearch = 3;

// The component's fields on the grid that make(maximum) gives, for the stored maximum that brings
// every value back bit for bit: the box's own maximum, or a float a few steps from it. A decoded
// array whose maximum decoded a rounding away from the maximum stored before finds that one
// again, so its grid, and every value, stay as they were. Without such a maximum (values not from
// a decoder) the box's own is used. Answers the grid taken.
template <class MakeGrid>
Grid QuantiseOnStableGrid(const float* values, int32_t n, int32_t stride, float minimum, float maximum,
                          MakeGrid make, uint32_t* fields, uint8_t* width) {
    const Grid own = make(maximum);
    // Stepping to neighbouring floats makes sense only from a finite box; otherwise the box's own
    // grid is taken without a search.
    if (std::isfinite(minimum) && std::isfinite(maximum)) {
        if (QuantiseComponent(values, n, stride, maximum, own, true, fields, width)) return own;
        float up = maximum;
        float down = maximum;
        // Tries the nearest floats first, the higher one before the lower, so at most six further
        // grids are tested after the box's own.
        for (int32_t k = 0; k < kMaximumSearch; ++k) {
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, -INFINITY);
            for (const float candidate : {up, down}) {
                // A maximum under the minimum would give a box that the decoders refuse.
                if (candidate < minimum) continue;
                const Grid grid = make(candidate);
                // A nudge can carry top across a power of two, for example from 255 to 256, and
                // widen the fields. EncodeCoords has already weighed the cost of quantising with
                // the original widths, so such a grid is passed over.
                if (grid.width != own.width) continue;
                if (QuantiseComponent(values, n, stride, maximum, grid, true, fields, width)) return grid;
            }
        }
    }
    // Failed attempts leave fields and the width byte half written. This last pass, which cannot
    // stop early, fills them all again for the box's own grid.
    QuantiseComponent(values, n, stride, maximum, own, false, fields, width);
    return own;
}

// The fields of one bit block. Untyped binary words are the stream's plain unsigned 32-bit
// values, so they are taken in runs into a 64-bit register; other forms go through the stream's
// bit reader. The block's word count comes from its field count, so nothing past it is read.
class BitBlock {
public:
    // The word count is rounded up: 33 bits take 2 words and 0 bits take none. The bit reader is
    // reset first because each block starts on a fresh word, matching the ResetBits before the
    // writer's fields.
    BitBlock(KxUReadStream* stream, int64_t bits)
        : m_stream(stream), m_bulk(!stream->typed && !stream->text), m_remaining((bits + 31) / 32) {
        stream->ResetBits();
    }

    // Fields are taken from the top of the register, first field in the highest bits. The width
    // must be at most 32, which the table readers check before they make a block; then one Refill
    // is always enough.
    uint32_t Read(int32_t width) {
        if (!m_bulk) return m_stream->ReadBits(width);
        // A zero-width field takes no bits. It is answered here because the shift below would be
        // by 64, which is undefined.
        if (width <= 0) return 0;
        if (m_held < width) Refill();
        const uint32_t value = uint32_t(m_register >> (64 - width));
        m_register <<= width;
        m_held -= width;
        return value;
    }

private:
    // Called with fewer than 32 bits held, so the new word fits beneath them and the register
    // never holds more than 63 bits.
    void Refill() {
        if (m_next == m_count) Fetch();
        // Past the block's last word zeros are supplied rather than words that belong to the data
        // after the block.
        const uint32_t word = m_next < m_count ? m_words[m_next++] : 0;
        m_register |= uint64_t(word) << (32 - m_held);
        m_held += 32;
    }
    // Takes at most a chunk, and never more than the block has left, so the stream ends up exactly
    // behind the block. Once nothing remains the count is 0 and Refill supplies zeros.
    void Fetch() {
        const int64_t n = m_remaining < kChunk ? m_remaining : kChunk;
        m_next = 0;
        m_count = int32_t(n);
        m_remaining -= n;
        if (n > 0) m_stream->ReadUInt32Array(m_words, m_count);
    }

    static constexpr int32_t kChunk = 256;
    KxUReadStream* m_stream;
    bool m_bulk;
    int64_t m_remaining;  // words of the block not fetched yet
    // Held bits sit at the top and the bits below them are zero; Refill depends on this when it
    // ORs the next word in.
    uint64_t m_register = 0;
    int32_t m_held = 0;  // bits in the register, from its top
    int32_t m_next = 0;
    int32_t m_count = 0;
    uint32_t m_words[kChunk];
};

}  // namespace

// ---- Settings ----

void KxOglCompressSettings::FromOptions(const KxUOptionSet* group, bool reductionsOn,
                                        KxOglCompressSettings* out) {
    // A null group is accepted and leaves the defaults in place. Any other group must really be a
    // KxUExOptionSet, since the cast is unchecked.
    KxUExOptionSet* set = const_cast<KxUExOptionSet*>(static_cast<const KxUExOptionSet*>(group));
    auto getBool = [set](const char* key, bool def) {
        bool value = def;
        // Setting the default again after a failed lookup drops whatever the lookup may have left
        // in value.
        if (set && !set->TryGetBool(key, &value)) value = def;
        return value;
    };
    auto getInt = [set](const char* key, int32_t def) {
        int32_t value = def;
        if (set && !set->TryGetInt32(key, &value)) value = def;
        return value;
    };
    auto getBits = [&getInt](const char* key) {
        // Clamped before narrowing, so 300 becomes 255 rather than wrapping to 44. Counts outside
        // the range an encoder quantises for, such as 0 or 255, make it keep full-precision
        // values.
        const int32_t value = getInt(key, 8);
        return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    double precision = 0.001;
    // The precision may be held as a plain number or as a length; both forms are tried before the
    // default is restored.
    if (set && !set->TryGetDouble("reduce.coordinates_precision", &precision) &&
        !set->TryGetLinear("reduce.coordinates_precision", &precision)) {
        precision = 0.001;
    }
    const bool enable = getBool("enable", true);
    *out = KxOglCompressSettings();
    // With compression disabled no flag is set, so the Write and Read calls below take the plain
    // array form for each kind.
    out->flags = enable ? uint32_t(getInt("flags", 63)) : 0;
    out->normalBits = enable && getBool("reduce.normals", reductionsOn) ? getBits("reduce.normal_bits") : 0;
    out->colourBits = enable && getBool("reduce.colors", reductionsOn) ? getBits("reduce.color_bits") : 0;
    out->texCoordBits = enable && getBool("reduce.texture_coordinates", reductionsOn)
                            ? getBits("reduce.texture_coordinate_bits")
                            : 0;
    // Unlike the other reductions, this one ignores reductionsOn and must be asked for by its own
    // key. Without it the precision keeps the default of a fresh settings object.
    if (getBool("reduce.coordinates", false)) {
        // Two copies are kept: Write stores coordPrecision, while WriteCoords encodes with
        // coordPrecisionInUse.
        out->coordPrecision = float(precision);
        out->coordPrecisionInUse = float(precision);
    }
}

void KxOglCompressSettings::Write(KxUWriteStream* stream) const {
    stream->WriteUInt32(flags);
    // Streams before version 26 hold the flags alone. The test must match the one in Read, or
    // everything after the settings is read from the wrong place.
    if (stream->schemaVersion < 26) return;
    stream->WriteUInt8(normalBits);
    stream->WriteUInt8(colourBits);
    stream->WriteUInt8(texCoordBits);
    // A filler byte that Read consumes and drops; it has to stay for the float after it to be
    // found.
    stream->WriteUInt8(uint8_t(0));
    stream->WriteFloat(coordPrecision);
}

void KxOglCompressSettings::Read(KxUReadStream* stream) {
    flags = stream->ReadUInt32();
    if (stream->dataVersion < 26) {
        // Older data does not say how many bits were used, so the counts become 0. DecodeNormals
        // and DecodeColours then accept only the unquantised float form, and short normals and
        // byte colours are read at their full 16 and 8 bits.
        normalBits = colourBits = texCoordBits = 0;
        coordPrecision = 0;
    } else {
        normalBits = stream->ReadUInt8();
        colourBits = stream->ReadUInt8();
        texCoordBits = stream->ReadUInt8();
        stream->ReadUInt8();
        coordPrecision = stream->ReadFloat();
    }
    reserved = 0;
    // Geometry that is read and saved again is thus encoded with the precision it was stored with.
    coordPrecisionInUse = coordPrecision;
}

namespace {

// A coded entry point: the codec when the kind's flag is set, else the plain array form.
template <typename Encode>
void WriteCoded(const KxOglCompressSettings& settings, uint32_t flag, KxUWriteStream* stream,
                const KxOglArray& array, KxOglElement plain, Encode encode) {
    // ReadCoded chooses the form by the same flag, so an array can be read only with the flags it
    // was written under. Each array gets a coder of its own.
    if (settings.flags & flag) {
        KxOglCompressAlg coder;
        encode(coder);
    } else {
        array.Write(stream, plain);
    }
}

template <typename Decode>
void ReadCoded(const KxOglCompressSettings& settings, uint32_t flag, KxUReadStream* stream, KxOglArray* array,
               KxOglElement plain, Decode decode) {
    if (settings.flags & flag) {
        KxOglCompressAlg coder;
        // Decoders answer 0 on failure, so callers of the Read functions need look only at the
        // stream's error.
        if (!decode(coder)) stream->SetError(16);
    } else {
        array->Read(stream, plain);
    }
}

}  // namespace

void KxOglCompressSettings::WriteCoords(KxUWriteStream* stream, const KxOglArray& points) const {
    WriteCoded(*this, kKxOglCompressCoords, stream, points, KxOglElement::kFloat3,
               [&](KxOglCompressAlg& c) { c.EncodeCoords(stream, points, coordPrecisionInUse); });
}

void KxOglCompressSettings::ReadCoords(KxUReadStream* stream, KxOglArray* points) const {
    // No precision is passed: quantised coordinates carry their precision and box in the stream.
    ReadCoded(*this, kKxOglCompressCoords, stream, points, KxOglElement::kFloat3,
              [&](KxOglCompressAlg& c) { return c.DecodeCoords(stream, points); });
}

void KxOglCompressSettings::WriteNormals(KxUWriteStream* stream, const KxOglArray& normals) const {
    WriteCoded(*this, kKxOglCompressNormals, stream, normals, KxOglElement::kFloat3,
               [&](KxOglCompressAlg& c) { c.EncodeNormals(stream, normals, normalBits); });
}

void KxOglCompressSettings::ReadNormals(KxUReadStream* stream, KxOglArray* normals) const {
    // The bit count is not stored with the array, so it must come from these settings, which
    // therefore have to be read before the normals. The same holds for short normals and for both
    // forms of colours.
    ReadCoded(*this, kKxOglCompressNormals, stream, normals, KxOglElement::kFloat3,
              [&](KxOglCompressAlg& c) { return c.DecodeNormals(stream, normals, normalBits); });
}

void KxOglCompressSettings::WriteShortNormals(KxUWriteStream* stream, const KxOglArray& normals) const {
    WriteCoded(*this, kKxOglCompressNormals, stream, normals, KxOglElement::kShort3,
               [&](KxOglCompressAlg& c) { c.EncodeShortNormals(stream, normals, normalBits); });
}

void KxOglCompressSettings::ReadShortNormals(KxUReadStream* stream, KxOglArray* normals) const {
    ReadCoded(*this, kKxOglCompressNormals, stream, normals, KxOglElement::kShort3,
              [&](KxOglCompressAlg& c) { return c.DecodeShortNormals(stream, normals, normalBits); });
}

void KxOglCompressSettings::WriteColours(KxUWriteStream* stream, const KxOglArray& colours) const {
    WriteCoded(*this, kKxOglCompressColours, stream, colours, KxOglElement::kFloat4,
               [&](KxOglCompressAlg& c) { c.EncodeColours(stream, colours, colourBits); });
}

void KxOglCompressSettings::ReadColours(KxUReadStream* stream, KxOglArray* colours) const {
    ReadCoded(*this, kKxOglCompressColours, stream, colours, KxOglElement::kFloat4,
              [&](KxOglCompressAlg& c) { return c.DecodeColours(stream, colours, colourBits); });
}

void KxOglCompressSettings::WriteByteColours(KxUWriteStream* stream, const KxOglArray& colours) const {
    WriteCoded(*this, kKxOglCompressColours, stream, colours, KxOglElement::kUByte4,
               [&](KxOglCompressAlg& c) { c.EncodeByteColours(stream, colours, colourBits); });
}

void KxOglCompressSettings::ReadByteColours(KxUReadStream* stream, KxOglArray* colours) const {
    ReadCoded(*this, kKxOglCompressColours, stream, colours, KxOglElement::kUByte4,
              [&](KxOglCompressAlg& c) { return c.DecodeByteColours(stream, colours, colourBits); });
}

void KxOglCompressSettings::WriteTexCoords(KxUWriteStream* stream, const KxOglArray& coords) const {
    WriteCoded(*this, kKxOglCompressTexCoords, stream, coords, KxOglElement::kFloat2,
               [&](KxOglCompressAlg& c) { c.EncodeTexCoords(stream, coords, texCoordBits); });
}

void KxOglCompressSettings::ReadTexCoords(KxUReadStream* stream, KxOglArray* coords) const {
    // Needs no bit count, because the component table stores a width for each component.
    ReadCoded(*this, kKxOglCompressTexCoords, stream, coords, KxOglElement::kFloat2,
              [&](KxOglCompressAlg& c) { return c.DecodeTexCoords(stream, coords); });
}

void KxOglCompressSettings::WriteStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) const {
    WriteCoded(*this, kKxOglCompressStripLengths, stream, lengths, KxOglElement::kInt32,
               [&](KxOglCompressAlg& c) { c.EncodeStripLengths(stream, lengths); });
}

void KxOglCompressSettings::ReadStripLengths(KxUReadStream* stream, KxOglArray* lengths) const {
    // Needs no bit count either: the table of strip lengths starts with its own width byte.
    ReadCoded(*this, kKxOglCompressStripLengths, stream, lengths, KxOglElement::kInt32,
              [&](KxOglCompressAlg& c) { return c.DecodeStripLengths(stream, lengths); });
}

void KxOglCompressSettings::WriteShortStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) const {
    WriteCoded(*this, kKxOglCompressStripLengths, stream, lengths, KxOglElement::kUInt16,
               [&](KxOglCompressAlg& c) { c.EncodeShortStripLengths(stream, lengths); });
}

void KxOglCompressSettings::ReadShortStripLengths(KxUReadStream* stream, KxOglArray* lengths) const {
    ReadCoded(*this, kKxOglCompressStripLengths, stream, lengths, KxOglElement::kUInt16,
              [&](KxOglCompressAlg& c) { return c.DecodeShortStripLengths(stream, lengths); });
}

void KxOglCompressSettings::WriteIndices(KxUWriteStream* stream, const KxOglArray& indices) const {
    WriteCoded(*this, kKxOglCompressIndices, stream, indices, KxOglElement::kInt32,
               [&](KxOglCompressAlg& c) { c.EncodeIndices(stream, indices); });
}

void KxOglCompressSettings::ReadIndices(KxUReadStream* stream, KxOglArray* indices) const {
    ReadCoded(*this, kKxOglCompressIndices, stream, indices, KxOglElement::kInt32,
              [&](KxOglCompressAlg& c) { return c.DecodeIndices(stream, indices); });
}

void KxOglCompressSettings::WriteShortIndices(KxUWriteStream* stream, const KxOglArray& indices) const {
    WriteCoded(*this, kKxOglCompressIndices, stream, indices, KxOglElement::kUInt16,
               [&](KxOglCompressAlg& c) { c.EncodeShortIndices(stream, indices); });
}

void KxOglCompressSettings::ReadShortIndices(KxUReadStream* stream, KxOglArray* indices) const {
    ReadCoded(*this, kKxOglCompressIndices, stream, indices, KxOglElement::kUInt16,
              [&](KxOglCompressAlg& c) { return c.DecodeShortIndices(stream, indices); });
}

// ---- The coder's building blocks ----

void KxOglCompressAlg::Init() {
    // KxUError is brought up only when KxUComponent::Init answers true, and Term mirrors this, so
    // the two must be called in pairs.
    if (!KxUComponent::Init(&g_compress_component, "KxOglCompress")) return;
    KxUError::Init();
}

void KxOglCompressAlg::Term() {
    if (!KxUComponent::Term(&g_compress_component)) return;
    KxUError::Term();
}

// Clears what an earlier array left and sets up for the next. Encoders call it first; decoders
// call it right after ReadCountHeader, with the count found there and a null stream. It leaves
// readStream alone, so a decoder must set that itself beforehand.
void KxOglCompressAlg::Begin(int32_t elements, int32_t valuesPerElement, KxUWriteStream* writeTo) {
    components = valuesPerElement;
    count = elements;
    indices.Resize(0);
    indices.Reserve(writeTo ? elements : (elements < kReadReserve ? elements : kReadReserve));
    // WriteComponentTable writes four width bytes whatever the number of components, so the unused
    // ones have to be 0.
    std::memset(componentBits, 0, sizeof componentBits);
    tableKind = 0;
    floatTable.FreeData();
    signedTable.FreeData();
    unsignedTable.FreeData();
    uniqueCount = 0;
    dictionary.Free();
    std::memcpy(floatAxes, kUnitAxes, sizeof floatAxes);
    writeStream = writeTo;
}

// Answers the value's position in the table, adding it when it is new: the sequence A, B, A gives
// 0, 1, 0. Positions are handed out in order of first appearance. The caller passes the same kind
// for the whole array.
int32_t KxOglCompressAlg::AddValue(const uint32_t key[4], int32_t kind) {
    KxOglArray& table = kind == 1 ? floatTable : kind == 2 ? signedTable : unsignedTable;
    if (tableKind != kind) {
        // One kind per array: the dictionary and the table are made for it on its first value.
        tableKind = kind;
        // Sized for a few thousand values and grown as they come: a table that fits the caches.
        dictionary.Reset(count < 4096 ? count : 4096, kind == 1);
        // Room for the case that no value repeats; TrimTable cuts it back before writing. Float
        // tables are sized as integers too, both being four bytes wide.
        table.Resize(KxOglElement::kInt32, count * components);
    }
    bool added = false;
    int32_t* slot = dictionary.Slot(key, &added);
    // A repeated value answers the position it was given when first seen, and the table does not
    // grow.
    if (!added) return *slot;
    *slot = uniqueCount;
    uint32_t* entry = reinterpret_cast<uint32_t*>(table.Ints()) + size_t(uniqueCount) * size_t(components);
    // Keys have four words but only the array's components are stored. Encoders of fewer
    // components pass 0 for the rest, so the padding never makes two equal values differ.
    std::memcpy(entry, key, size_t(components) * sizeof(uint32_t));
    return uniqueCount++;
}

int32_t KxOglCompressAlg::AddFloatValue(float a, float b, float c, float d) {
    const uint32_t key[4] = {Bits(a), Bits(b), Bits(c), Bits(d)};
    return AddValue(key, 1);
}

int32_t KxOglCompressAlg::AddSignedValue(int32_t a, int32_t b, int32_t c, int32_t d) {
    const uint32_t key[4] = {uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)};
    return AddValue(key, 2);
}

int32_t KxOglCompressAlg::AddUnsignedValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t key[4] = {a, b, c, d};
    return AddValue(key, 3);
}

// Builds the six axes in the integer form that EncodeNormals and EncodeShortNormals compare with:
// for 8 bits the magnitude is 127 and +z is (0, 0, 127). Bit counts outside 1..23 use magnitude 1.
// Begin does not do this, so it has to follow Begin in those encoders.
void KxOglCompressAlg::BuildAxisTables(int32_t bits) {
    const int32_t magnitude = bits >= 1 && bits <= 23 ? (1 << (bits - 1)) - 1 : 1;
    for (int32_t j = 0; j < 6; ++j) {
        for (int32_t c = 0; c < 3; ++c) intAxes[j][c] = int32_t(kUnitAxes[j][c]) * magnitude;
    }
}

// Cuts the table from its worst-case size to the entries in use. It goes by tableKind, which
// AddValue sets only when a value is added, so the encoders set the kind themselves before they
// come here.
void KxOglCompressAlg::TrimTable() {
    KxOglArray& table = tableKind == 1 ? floatTable : tableKind == 2 ? signedTable : unsignedTable;
    table.Resize(KxOglElement::kInt32, uniqueCount * components);
}

// Writes the width byte if asked for, the number of entries, the packed fields and, when entries
// were shared, the index stream. Without the byte, the reader must know the width from its
// settings.
void KxOglCompressAlg::WriteTable(int32_t width, bool withWidthByte) {
    TrimTable();
    KxUWriteStream* stream = writeStream;
    if (withWidthByte) stream->WriteUInt8(uint8_t(width));
    stream->WriteInt32Value(uniqueCount);
    const KxOglArray& table = tableKind == 2 ? signedTable : unsignedTable;
    const uint32_t* values = reinterpret_cast<const uint32_t*>(table.Ints());
    const int32_t total = uniqueCount * components;
    stream->ResetBits();
    // Width 0 writes no bits at all, since the reader takes each field as 0 then.
    if (width == 1) {
        for (int32_t i = 0; i < total; ++i) stream->WriteBits(values[i] != 0, 1);
    } else if (width > 1) {
        for (int32_t i = 0; i < total; ++i) stream->WriteBits(values[i], width);
    }
    stream->FlushBits();
    // No flag announces the index stream: ReadIndices makes the same comparison. A table as long
    // as the array means that no value repeated and no axis entry was used, so element i is simply
    // entry i.
    if (uniqueCount < count) WriteIndexStream();
}

// Like WriteTable, but each component has its own width and the fields of an entry lie side by
// side: widths 8, 0 and 1 make 9 bits per entry. ReadComponentTable follows the same order.
void KxOglCompressAlg::WriteComponentTable() {
    TrimTable();
    KxUWriteStream* stream = writeStream;
    for (int32_t c = 0; c < 4; ++c) stream->WriteUInt8(componentBits[c]);
    stream->WriteInt32Value(uniqueCount);
    const uint32_t* values = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    stream->ResetBits();
    for (int32_t i = 0; i < uniqueCount; ++i) {
        for (int32_t c = 0; c < components; ++c) {
            const uint32_t value = values[size_t(i) * size_t(components) + size_t(c)];
            const int32_t width = componentBits[c];
            // At width 1 the fields are 0 or top, and top may be far above 1, so what is stored is
            // whether the field is nonzero.
            if (width == 1) {
                stream->WriteBits(value != 0, 1);
            } else if (width > 1) {
                stream->WriteBits(value, width);
            }
        }
    }
    stream->FlushBits();
    if (uniqueCount < count) WriteIndexStream();
}

// The sign of the header tells the two layouts apart: -n for a quantised array, n for a plain one.
// The answer is true for quantised. It is false on failure too, so callers check the stream's
// error before they act on it. An empty array reads as plain, there being no negative zero.
bool KxOglCompressAlg::ReadCountHeader() {
    const int32_t header = readStream->ReadInt32();
    if (readStream->error) {
        count = 0;
        return false;
    }
    // INT32_MIN is refused because negating it below would overflow.
    if (header == INT32_MIN || header > kMaxElements || header < -kMaxElements) {
        readStream->SetError(16);
        count = 0;
        return false;
    }
    count = header < 0 ? -header : header;
    return header < 0;
}

// Answers false so that a decoder can set the error and leave in one statement; as an int32_t
// result that is 0.
bool KxOglCompressAlg::Fail() {
    readStream->SetError(16);
    return false;
}

bool KxOglCompressAlg::ReadFloatTable() {
    floatTable.Read(readStream, KxOglElement::kFloat);
    if (readStream->error) return false;
    const int32_t floats = floatTable.GetCount(KxOglElement::kFloat);
    // The floats must form whole entries, and no more entries than elements: with 3 components and
    // a count of 10, at most 30 floats in multiples of 3.
    if (floats % components != 0 || floats / components > count) return Fail();
    tableKind = 1;
    uniqueCount = floats / components;
    return true;
}

// Reads what WriteTable wrote. When withWidthByte is set, the width argument is replaced by the
// stored byte.
bool KxOglCompressAlg::ReadSingleWidthTable(int32_t width, bool withWidthByte, bool isSigned) {
    KxUReadStream* stream = readStream;
    if (withWidthByte) width = stream->ReadUInt8();
    const int32_t unique = stream->ReadInt32();
    if (stream->error) return false;
    // Holding the entries to the element count, itself bounded by ReadCountHeader, limits the
    // allocation that follows.
    if (width < 0 || width > 32 || unique < 0 || unique > count) return Fail();
    KxOglArray& table = isSigned ? signedTable : unsignedTable;
    if (!table.Resize(KxOglElement::kInt32, unique * components)) return Fail();
    tableKind = isSigned ? 2 : 3;
    uniqueCount = unique;
    uint32_t* values = reinterpret_cast<uint32_t*>(table.Ints());
    // The first factor is widened so that the whole bit count is worked out in 64 bits.
    BitBlock block(stream, int64_t(unique) * components * width);
    for (int32_t i = 0; i < unique; ++i) {
        uint32_t* entry = values + size_t(i) * size_t(components);
        for (int32_t c = 0; c < components; ++c) {
            const uint32_t raw = block.Read(width);
            // Signed fields were cut to width bits, so their sign has to be spread again; unsigned
            // ones are used as read.
            entry[c] = isSigned ? uint32_t(SignExtend(raw, width)) : raw;
        }
        // Checked after each entry so that a stream that ends early stops the loop instead of
        // running through the claimed count.
        if (stream->error) return false;
    }
    return true;
}

bool KxOglCompressAlg::ReadComponentTable() {
    KxUReadStream* stream = readStream;
    for (int32_t c = 0; c < 4; ++c) componentBits[c] = stream->ReadUInt8();
    const int32_t unique = stream->ReadInt32();
    if (stream->error) return false;
    // All four bytes are checked, though only the first few may be used, because BitBlock and the
    // shifts in the decoders rely on widths of at most 32.
    for (int32_t c = 0; c < 4; ++c) {
        if (componentBits[c] > 32) return Fail();
    }
    if (unique < 0 || unique > count) return Fail();
    if (!unsignedTable.Resize(KxOglElement::kInt32, unique * components)) return Fail();
    tableKind = 3;
    uniqueCount = unique;
    uint32_t* values = reinterpret_cast<uint32_t*>(unsignedTable.Ints());
    int64_t bitsPerEntry = 0;
    // Only the components in use have fields in the block, so only their widths count towards its
    // length.
    for (int32_t c = 0; c < components; ++c) bitsPerEntry += componentBits[c];
    BitBlock block(stream, int64_t(unique) * bitsPerEntry);
    for (int32_t i = 0; i < unique; ++i) {
        uint32_t* entry = values + size_t(i) * size_t(components);
        for (int32_t c = 0; c < components; ++c) entry[c] = block.Read(componentBits[c]);
        if (stream->error) return false;
    }
    return true;
}

// The index list when the table is shorter than the array; every index checked against the table
// (and, withAxes, the six axis entries). The decoder keeps the highest index as unsigned, axis
// entries as the highest of all, so only a list that holds axis entries needs a pass of its own.
bool KxOglCompressAlg::ReadIndices(bool withAxes) {
    // The writer leaves the index stream out in this case, so nothing may be read for it.
    if (uniqueCount >= count) return true;
    if (!ReadIndexStream()) return false;
    // The comparison is unsigned, so an axis index such as -1 counts as 0xFFFFFFFF and does not
    // pass here.
    if (highestIndex < uint32_t(uniqueCount)) return true;
    if (!withAxes) return Fail();
    const int32_t* list = indices.Begin();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = list[i];
        if (v >= uniqueCount) return Fail();
        // Only -1 to -6 name an axis; anything lower would reach outside floatAxes.
        if (v < 0 && (!withAxes || v < -6)) return Fail();
    }
    return true;
}

// ---- Per-kind encoders and decoders ----

namespace {

// The table entry of element i: its index, or i itself when the table is as long as the array.
inline int32_t EntryOf(const KxOglCompressAlg& coder, int32_t i) {
    // The answer may be negative for normals, where it names an axis, so their decoders test the
    // sign before using it as a table position.
    return coder.uniqueCount < coder.count ? coder.indices[i] : i;
}

// Every element's entry, kBytes each, from entries converted once per table entry; the indices
// were checked against the table when they were read.
template <size_t kBytes>
void GatherEntries(const KxOglCompressAlg& coder, const void* entries, void* out) {
    // Meant for arrays without axis entries, as the colours are: a negative index would address
    // memory before the table.
    const uint8_t* from = static_cast<const uint8_t*>(entries);
    uint8_t* to = static_cast<uint8_t*>(out);
    const int32_t n = coder.count;
    // With a full-length table the entries already stand in element order and are copied in one
    // piece.
    if (coder.uniqueCount >= n) {
        if (n > 0) std::memcpy(to, from, kBytes * size_t(n));
        return;
    }
    const int32_t* list = coder.indices.Begin();
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(to + size_t(i) * kBytes, from + size_t(list[i]) * kBytes, kBytes);
}

}  // namespace

int32_t KxOglCompressAlg::EncodeCoords(KxUWriteStream* stream, const KxOglArray& points, float precision) {
    const int32_t n = points.GetCount(KxOglElement::kFloat3);
    Begin(n, 3, stream);
    const float* p = points.Floats();
    // Starts inverted, with minimum 1 above maximum 0. Without points it stays so, and the size
    // test below then rules quantising out.
    float box[6] = {1, 1, 1, 0, 0, 0};
    for (int32_t i = 0; i < n; ++i) KxOglBox3fExtend(box, p + size_t(i) * 3);
    Axis axes[3] = {};
    bool quantised = precision > 0;
    if (quantised) {
        int32_t widest = 0;
        int32_t sum = 0;
        for (int32_t a = 0; a < 3; ++a) {
            axes[a] = CoordAxis(box[a], box[a + 3], precision);
            widest = axes[a].width > widest ? axes[a].width : widest;
            sum += axes[a].width;
        }
        // Quantising must save more than it costs. Each point saves 96 bits less its field widths,
        // and the extra 256 bits are the precision, six box floats and four width bytes. With 10
        // bits per axis a point saves 66 bits: 3 points save 198 and stay floats, 4 save 264 and
        // are packed. Widths of 24 or more also stay floats.
        quantised = widest < 24 && int64_t(96 - sum) * n > 256;
    }
    if (quantised) {
        std::vector<uint32_t> fields(size_t(n) * 3);
        for (int32_t a = 0; a < 3; ++a) {
            const Grid grid = QuantiseOnStableGrid(
                p + a, n, 3, box[a], box[a + 3],
                [&](float maximum) { return Grid::Coords(box[a], maximum, precision); }, fields.data() + a,
                &componentBits[a]);
            // The grid may have taken a maximum a few floats away from the box's own. That one
            // must be stored, since the decoder derives its step from the stored box.
            box[a + 3] = grid.maximum;
        }
        // Sharing is decided on the fields, so points that fall on the same grid position become
        // one table entry.
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t* q = fields.data() + size_t(i) * 3;
            indices.PushBack(AddUnsignedValue(q[0], q[1], q[2], 0));
        }
        tableKind = 3;
        stream->WriteInt32Value(-n);
        stream->WriteFloat(precision);
        stream->WriteFloatArray(box, 3);
        stream->WriteFloatArray(box + 3, 3);
        WriteComponentTable();
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float* v = p + size_t(i) * 3;
        indices.PushBack(AddFloatValue(v[0], v[1], v[2], 0));
    }
    // Without points AddValue never ran and no kind is set; TrimTable still has to pick the float
    // table, which is written next.
    tableKind = 1;
    stream->WriteInt32Value(n);
    TrimTable();
    floatTable.Write(stream, KxOglElement::kFloat);
    if (uniqueCount < count) WriteIndexStream();
    return 1;
}

int32_t KxOglCompressAlg::DecodeCoords(KxUReadStream* stream, KxOglArray* points) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 3, nullptr);
    float precision = 0;
    float box[6] = {};
    if (quantised) {
        precision = stream->ReadFloat();
        stream->ReadFloatArray(box, 3);
        stream->ReadFloatArray(box + 3, 3);
        if (stream->error) return 0;
        // CoordAxis divides by the precision, so zero, negative, infinite and NaN values are
        // refused. The stated form of the first test catches NaN as well.
        if (!(precision > 0) || !IsFinite(precision)) return Fail();
        for (int32_t a = 0; a < 3; ++a) {
            if (!IsFinite(box[a]) || !IsFinite(box[a + 3]) || box[a] > box[a + 3]) return Fail();
            // Written as a negated comparison so that a NaN fails too, as does a box whose size
            // overflows to infinity.
            if (!((box[a + 3] - box[a]) / precision < float(kQuantisedLimit))) return Fail();
        }
        if (!ReadComponentTable()) return 0;
    } else if (!ReadFloatTable()) {
        return 0;
    }
    if (!ReadIndices(false)) return 0;
    // The output is touched only now, when the table and the indices have been read and checked.
    if (!points->Resize(KxOglElement::kFloat3, count)) return Fail();
    float* out = points->Floats();
    if (!quantised) {
        const float* table = floatTable.Floats();
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(out + size_t(i) * 3, table + size_t(EntryOf(*this, i)) * 3, 12);
        return 1;
    }
    float step[3];
    for (int32_t a = 0; a < 3; ++a) {
        // Rebuilds top from the stored box and precision just as the encoder did. For a box of
        // 0..1 at 0.25, top is 4 and the step 0.25, so field 3 becomes 0.75.
        const Axis axis = CoordAxis(box[a], box[a + 3], precision);
        const int32_t width = componentBits[a];
        step[a] = width == 0   ? 0.0f
                  : width == 1 ? box[a + 3] - box[a]
                               : (box[a + 3] - box[a]) / float(axis.top);
    }
    const uint32_t* table = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t* q = table + size_t(EntryOf(*this, i)) * 3;
        for (int32_t a = 0; a < 3; ++a) {
            const uint32_t value = componentBits[a] == 1 ? (q[a] != 0) : q[a];
            // Must stay the same arithmetic as Grid::Decode, which the encoder uses to foresee
            // this result.
            out[size_t(i) * 3 + size_t(a)] = float(value) * step[a] + box[a];
        }
    }
    return 1;
}

namespace {

// -1 - j for the first axis entry equal to the triple, 0 for none.
template <typename T>
int32_t AxisIndexOf(const T (*axes)[3], const T* v) {
    // Axis answers are all negative, which leaves 0 free to mean none. The comparison is by value,
    // so for floats -0 matches 0.
    for (int32_t j = 0; j < 6; ++j) {
        if (axes[j][0] == v[0] && axes[j][1] == v[1] && axes[j][2] == v[2]) return -1 - j;
    }
    return 0;
}

}  // namespace

int32_t KxOglCompressAlg::EncodeNormals(KxUWriteStream* stream, const KxOglArray& normals, int32_t bits) {
    const int32_t n = normals.GetCount(KxOglElement::kFloat3);
    Begin(n, 3, stream);
    BuildAxisTables(bits);
    const float* p = normals.Floats();
    if (bits >= 1 && bits <= 23) {
        const int32_t magnitude = (1 << (bits - 1)) - 1;
        for (int32_t i = 0; i < n; ++i) {
            const float* v = p + size_t(i) * 3;
            const int32_t q[3] = {QuantiseSigned(v[0], magnitude), QuantiseSigned(v[1], magnitude),
                                  QuantiseSigned(v[2], magnitude)};
            // With 8 bits, (0, 0, 1) becomes (0, 0, 127), equals axis 4 and is stored as index -5,
            // taking no table entry.
            const int32_t axis = AxisIndexOf(intAxes, q);
            indices.PushBack(axis < 0 ? axis : AddSignedValue(q[0], q[1], q[2], 0));
        }
        // If all normals are axes, AddValue was never called and no kind is set; WriteTable needs
        // it to pick the signed table.
        tableKind = 2;
        stream->WriteInt32Value(-n);
        WriteTable(bits, false);
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float* v = p + size_t(i) * 3;
        // In the float form only normals that lie exactly on an axis match; the others keep their
        // full value in the table.
        const int32_t axis = AxisIndexOf(floatAxes, v);
        indices.PushBack(axis < 0 ? axis : AddFloatValue(v[0], v[1], v[2], 0));
    }
    tableKind = 1;
    stream->WriteInt32Value(n);
    TrimTable();
    floatTable.Write(stream, KxOglElement::kFloat);
    if (uniqueCount < count) WriteIndexStream();
    return 1;
}

int32_t KxOglCompressAlg::DecodeNormals(KxUReadStream* stream, KxOglArray* normals, int32_t bits) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 3, nullptr);
    if (quantised) {
        // The bit count comes from the caller's settings, not from the stream, so it is checked
        // here before it is used in shifts.
        if (bits < 1 || bits > 23) return Fail();
        if (!ReadSingleWidthTable(bits, false, true)) return 0;
    } else if (!ReadFloatTable()) {
        return 0;
    }
    if (!ReadIndices(true)) return 0;
    if (!normals->Resize(KxOglElement::kFloat3, count)) return Fail();
    float* out = normals->Floats();
    // One bit leaves no magnitude: such normals are all stored as axis entries.
    const int32_t steps = quantised ? (1 << (bits - 1)) - 1 : 1;
    // Keeps the division below from dividing by zero when there are no steps.
    const float magnitude = steps > 0 ? float(steps) : 1.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t entry = EntryOf(*this, i);
        float* v = out + size_t(i) * 3;
        if (entry < 0) {
            // Undoes the index: -5 leads to row 4, which is +z.
            std::memcpy(v, floatAxes[-1 - entry], 12);
        } else if (quantised) {
            const int32_t* q = signedTable.Ints() + size_t(entry) * 3;
            for (int32_t c = 0; c < 3; ++c) v[c] = float(q[c]) / magnitude;
        } else {
            std::memcpy(v, floatTable.Floats() + size_t(entry) * 3, 12);
        }
    }
    return 1;
}

namespace {

// Counts outside 1..15 mean the full 16 bits, which makes the shift 0 and keeps the shorts as they
// are.
int32_t ShortNormalWidth(int32_t bits) {
    return bits >= 1 && bits <= 15 ? bits : 16;
}

}  // namespace

int32_t KxOglCompressAlg::EncodeShortNormals(KxUWriteStream* stream, const KxOglArray& normals,
                                             int32_t bits) {
    const int32_t n = normals.GetCount(KxOglElement::kShort3);
    Begin(n, 3, stream);
    const int32_t width = ShortNormalWidth(bits);
    const int32_t shift = 16 - width;
    BuildAxisTables(width);
    const int16_t* p = normals.Shorts();
    for (int32_t i = 0; i < n; ++i) {
        const int16_t* v = p + size_t(i) * 3;
        // Drops the low bits and keeps the sign: at width 8, 16384 becomes 64 and -16384 becomes
        // -64.
        const int32_t q[3] = {v[0] >> shift, v[1] >> shift, v[2] >> shift};
        const int32_t axis = AxisIndexOf(intAxes, q);
        indices.PushBack(axis < 0 ? axis : AddSignedValue(q[0], q[1], q[2], 0));
    }
    tableKind = 2;
    stream->WriteInt32Value(-n);
    WriteTable(width, false);
    return 1;
}

int32_t KxOglCompressAlg::DecodeShortNormals(KxUReadStream* stream, KxOglArray* normals, int32_t bits) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    // Short normals are always written in the packed layout, so a positive header is refused. A
    // count of 0 has no sign and is let through.
    if (!quantised && count != 0) return Fail();
    Begin(count, 3, nullptr);
    const int32_t width = ShortNormalWidth(bits);
    const int32_t shift = 16 - width;
    if (!ReadSingleWidthTable(width, false, true)) return 0;
    if (!ReadIndices(true)) return 0;
    if (!normals->Resize(KxOglElement::kShort3, count)) return Fail();
    int16_t* out = normals->Shorts();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t entry = EntryOf(*this, i);
        int16_t* v = out + size_t(i) * 3;
        if (entry < 0) {
            // Axis entries come back at the full short range, 32767 or -32767, whatever the width
            // was.
            for (int32_t c = 0; c < 3; ++c) v[c] = int16_t(floatAxes[-1 - entry][c] * 32767.0f);
        } else {
            const int32_t* q = signedTable.Ints() + size_t(entry) * 3;
            // Multiplies instead of shifting because a field may be negative. At width 8, 64
            // returns as 16384; a field of w bits times 2^(16 - w) always fits a short.
            for (int32_t c = 0; c < 3; ++c) v[c] = int16_t(q[c] * (1 << shift));
        }
    }
    return 1;
}

int32_t KxOglCompressAlg::EncodeColours(KxUWriteStream* stream, const KxOglArray& colours, int32_t bits) {
    const int32_t n = colours.GetCount(KxOglElement::kFloat4);
    Begin(n, 4, stream);
    const float* p = colours.Floats();
    if (bits >= 1 && bits <= 23) {
        const uint32_t scale = (1u << bits) - 1u;
        for (int32_t i = 0; i < n; ++i) {
            const float* c = p + size_t(i) * 4;
            // Components are clamped to 0..1 here, so colours outside that range keep their values
            // only in the float form below.
            indices.PushBack(AddUnsignedValue(QuantiseUnit(c[0], scale), QuantiseUnit(c[1], scale),
                                              QuantiseUnit(c[2], scale), QuantiseUnit(c[3], scale)));
        }
        tableKind = 3;
        stream->WriteInt32Value(-n);
        WriteTable(bits, false);
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float* c = p + size_t(i) * 4;
        indices.PushBack(AddFloatValue(c[0], c[1], c[2], c[3]));
    }
    tableKind = 1;
    stream->WriteInt32Value(n);
    TrimTable();
    floatTable.Write(stream, KxOglElement::kFloat);
    if (uniqueCount < count) WriteIndexStream();
    return 1;
}

int32_t KxOglCompressAlg::DecodeColours(KxUReadStream* stream, KxOglArray* colours, int32_t bits) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 4, nullptr);
    if (quantised) {
        if (bits < 1 || bits > 23) return Fail();
        if (!ReadSingleWidthTable(bits, false, false)) return 0;
    } else if (!ReadFloatTable()) {
        return 0;
    }
    if (!ReadIndices(false)) return 0;
    if (!colours->Resize(KxOglElement::kFloat4, count)) return Fail();
    if (!quantised) {
        GatherEntries<16>(*this, floatTable.Floats(), colours->Floats());
        return 1;
    }
    const float scale = float((1u << bits) - 1u);
    const uint32_t* table = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    // Each table entry is converted once and then copied to the elements that use it, which saves
    // divisions when colours repeat.
    std::vector<float> entries(size_t(uniqueCount) * 4);
    for (size_t k = 0; k < entries.size(); ++k) entries[k] = float(int32_t(table[k])) / scale;
    GatherEntries<16>(*this, entries.data(), colours->Floats());
    return 1;
}

namespace {

// Any count outside 1..7 means all 8 bits, so the bytes are kept whole.
int32_t ByteColourWidth(int32_t bits) {
    return bits >= 1 && bits <= 7 ? bits : 8;
}

}  // namespace

int32_t KxOglCompressAlg::EncodeByteColours(KxUWriteStream* stream, const KxOglArray& colours, int32_t bits) {
    const int32_t n = colours.GetCount(KxOglElement::kUByte4);
    Begin(n, 4, stream);
    const int32_t width = ByteColourWidth(bits);
    const int32_t shift = 8 - width;
    const uint8_t* p = colours.Bytes();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* c = p + size_t(i) * 4;
        indices.PushBack(AddUnsignedValue(c[0] >> shift, c[1] >> shift, c[2] >> shift, c[3] >> shift));
    }
    tableKind = 3;
    stream->WriteInt32Value(-n);
    WriteTable(width, false);
    return 1;
}

int32_t KxOglCompressAlg::DecodeByteColours(KxUReadStream* stream, KxOglArray* colours, int32_t bits) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    if (!quantised && count != 0) return Fail();
    Begin(count, 4, nullptr);
    const int32_t width = ByteColourWidth(bits);
    const int32_t shift = 8 - width;
    if (!ReadSingleWidthTable(width, false, false)) return 0;
    if (!ReadIndices(false)) return 0;
    if (!colours->Resize(KxOglElement::kUByte4, count)) return Fail();
    const uint32_t* table = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    std::vector<uint8_t> entries(size_t(uniqueCount) * 4);
    // The dropped low bits return as zeros: at width 4, 200 is stored as 12 and read as 192.
    for (size_t k = 0; k < entries.size(); ++k) entries[k] = uint8_t(table[k] << shift);
    GatherEntries<4>(*this, entries.data(), colours->Bytes());
    return 1;
}

int32_t KxOglCompressAlg::EncodeTexCoords(KxUWriteStream* stream, const KxOglArray& coords, int32_t bits) {
    const int32_t n = coords.GetCount(KxOglElement::kFloat2);
    Begin(n, 2, stream);
    const float* p = coords.Floats();
    // The 160 bits on the right are what the packed form adds: four box floats and four width
    // bytes. At 8 bits the left side is 80 per element, so 3 elements are packed while 2 stay
    // floats.
    if (bits >= 1 && bits <= 23 && int64_t(96 - 2 * bits) * n > 160) {
        float box[4] = {1, 1, 0, 0};
        for (int32_t i = 0; i < n; ++i) KxOglBox2fExtend(box, p + size_t(i) * 2);
        std::vector<uint32_t> fields(size_t(n) * 2);
        for (int32_t a = 0; a < 2; ++a) {
            const Grid grid = QuantiseOnStableGrid(
                p + a, n, 2, box[a], box[a + 2],
                [&](float maximum) { return Grid::TexCoords(box[a], maximum, bits); }, fields.data() + a,
                &componentBits[a]);
            // As with coordinates, the maximum of the grid taken replaces the box's own, because
            // the decoder works from the stored one.
            box[a + 2] = grid.maximum;
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t* q = fields.data() + size_t(i) * 2;
            indices.PushBack(AddUnsignedValue(q[0], q[1], 0, 0));
        }
        tableKind = 3;
        stream->WriteInt32Value(-n);
        stream->WriteFloatArray(box, 2);
        stream->WriteFloatArray(box + 2, 2);
        WriteComponentTable();
        return 1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float* v = p + size_t(i) * 2;
        indices.PushBack(AddFloatValue(v[0], v[1], 0, 0));
    }
    tableKind = 1;
    stream->WriteInt32Value(n);
    TrimTable();
    floatTable.Write(stream, KxOglElement::kFloat);
    if (uniqueCount < count) WriteIndexStream();
    return 1;
}

int32_t KxOglCompressAlg::DecodeTexCoords(KxUReadStream* stream, KxOglArray* coords) {
    readStream = stream;
    const bool quantised = ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 2, nullptr);
    float box[4] = {};
    if (quantised) {
        stream->ReadFloatArray(box, 2);
        stream->ReadFloatArray(box + 2, 2);
        if (stream->error) return 0;
        for (int32_t a = 0; a < 2; ++a) {
            // An inverted or non-finite box is refused before the step is derived from it.
            if (!IsFinite(box[a]) || !IsFinite(box[a + 2]) || box[a] > box[a + 2]) return Fail();
        }
        if (!ReadComponentTable()) return 0;
    } else if (!ReadFloatTable()) {
        return 0;
    }
    if (!ReadIndices(false)) return 0;
    if (!coords->Resize(KxOglElement::kFloat2, count)) return Fail();
    float* out = coords->Floats();
    if (!quantised) {
        const float* table = floatTable.Floats();
        for (int32_t i = 0; i < count; ++i)
            std::memcpy(out + size_t(i) * 2, table + size_t(EntryOf(*this, i)) * 2, 8);
        return 1;
    }
    float step[2];
    for (int32_t a = 0; a < 2; ++a) {
        const int32_t width = componentBits[a];
        const float size = box[a + 2] - box[a];
        // The number of steps follows from the stored width, 255 for width 8, matching top in
        // Grid::TexCoords. Going through ldexp also covers width 32, where an integer shift would
        // be undefined.
        step[a] = width == 0 ? 0.0f : width == 1 ? size : size / float(std::ldexp(1.0, width) - 1.0);
    }
    const uint32_t* table = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t* q = table + size_t(EntryOf(*this, i)) * 2;
        for (int32_t a = 0; a < 2; ++a) {
            const uint32_t value = componentBits[a] == 1 ? (q[a] != 0) : q[a];
            out[size_t(i) * 2 + size_t(a)] = float(value) * step[a] + box[a];
        }
    }
    return 1;
}

namespace {

// The smallest w from 1 to 31 with 2^(w - 1) - 1 >= largest, else 32; 0 for no values.
int32_t LengthWidth(const int32_t* values, int32_t n) {
    if (n == 0) return 0;
    int32_t largest = values[0];
    for (int32_t i = 1; i < n; ++i) largest = values[i] > largest ? values[i] : largest;
    // One bit more than the value needs is kept for the sign, because DecodeStripLengths reads the
    // fields as signed. A largest length of 5 gives 4 bits, 0101; in 3 bits, 101 would come back
    // as -3.
    for (int32_t w = 1; w < 32; ++w) {
        if ((int64_t(1) << (w - 1)) - 1 >= largest) return w;
    }
    return 32;
}

}  // namespace

int32_t KxOglCompressAlg::EncodeStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) {
    const int32_t n = lengths.GetCount(KxOglElement::kInt32);
    Begin(n, 1, stream);
    // No deduplication: the table is the array itself.
    unsignedTable.Resize(KxOglElement::kInt32, n);
    if (n) std::memcpy(unsignedTable.Ints(), lengths.Ints(), size_t(n) * 4);
    tableKind = 3;
    // Claiming as many entries as elements keeps WriteTable from adding an index stream.
    uniqueCount = n;
    stream->WriteInt32Value(n);
    // The header above is positive although the lengths are packed; the strip decoders ignore the
    // answer of ReadCountHeader for that reason.
    WriteTable(LengthWidth(lengths.Ints(), n), true);
    return 1;
}

int32_t KxOglCompressAlg::EncodeShortStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) {
    KxOglArray wide;
    // Widened first, so short and long strip lengths share one stored format.
    KxOglArray::CopyUInt16ToInt32(lengths, &wide);
    return EncodeStripLengths(stream, wide);
}

int32_t KxOglCompressAlg::DecodeStripLengths(KxUReadStream* stream, KxOglArray* lengths) {
    readStream = stream;
    ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 1, nullptr);
    // The 0 is a placeholder, as the width byte in the stream replaces it.
    if (!ReadSingleWidthTable(0, true, true)) return 0;
    // Strip lengths never come with an index stream, so a shorter table cannot be expanded and is
    // refused.
    if (uniqueCount != count) return Fail();
    if (!lengths->Resize(KxOglElement::kInt32, count)) return Fail();
    if (count) std::memcpy(lengths->Ints(), signedTable.Ints(), size_t(count) * 4);
    return 1;
}

int32_t KxOglCompressAlg::DecodeShortStripLengths(KxUReadStream* stream, KxOglArray* lengths) {
    readStream = stream;
    ReadCountHeader();
    if (stream->error) return 0;
    Begin(count, 1, nullptr);
    if (!ReadSingleWidthTable(0, true, false)) return 0;
    if (uniqueCount != count) return Fail();
    const uint32_t* table = reinterpret_cast<const uint32_t*>(unsignedTable.Ints());
    for (int32_t i = 0; i < count; ++i) {
        // The whole table is checked before the output is resized, so a length too large for 16
        // bits leaves the caller's array as it was.
        if (table[i] > 0xFFFFu) return Fail();
    }
    if (!lengths->Resize(KxOglElement::kUInt16, count)) return Fail();
    uint16_t* out = lengths->UShorts();
    for (int32_t i = 0; i < count; ++i) out[i] = uint16_t(table[i]);
    return 1;
}

int32_t KxOglCompressAlg::EncodeIndices(KxUWriteStream* stream, const KxOglArray& values) {
    const int32_t n = values.GetCount(KxOglElement::kInt32);
    Begin(n, 1, stream);
    // The values are the index list themselves: no table is built, and only the count and the
    // index stream are written.
    indices.InsertRange(0, values.Ints(), values.Ints() + n);
    stream->WriteInt32Value(n);
    WriteIndexStream();
    return 1;
}

int32_t KxOglCompressAlg::EncodeShortIndices(KxUWriteStream* stream, const KxOglArray& values) {
    KxOglArray wide;
    KxOglArray::CopyUInt16ToInt32(values, &wide);
    return EncodeIndices(stream, wide);
}

namespace {

// Four lanes at a time: the optimisation level of the build leaves the loop scalar otherwise.
using UInt32x4 = uint32_t __attribute__((vector_size(16)));
using UInt16x4 = uint16_t __attribute__((vector_size(8)));

// The low 16 bits of every value.
void NarrowToUInt16(const int32_t* list, int32_t count, uint16_t* out) {
    int32_t i = 0;
    // With 10 values, two rounds handle 8 of them and the loop below the last 2. Copying in and
    // out means that neither array has to be aligned for vectors.
    for (; i + 4 <= count; i += 4) {
        UInt32x4 block;
        std::memcpy(&block, list + i, sizeof block);
        const UInt16x4 narrow = __builtin_convertvector(block, UInt16x4);
        std::memcpy(out + i, &narrow, sizeof narrow);
    }
    for (; i < count; ++i) out[i] = uint16_t(list[i]);
}

}  // namespace

int32_t KxOglCompressAlg::DecodeIndices(KxUReadStream* stream, KxOglArray* values) {
    readStream = stream;
    // Index arrays have no quantised layout, so a negative header is an error. A failed read
    // answers false and is caught by the next test.
    if (ReadCountHeader()) return Fail();
    if (stream->error) return 0;
    Begin(count, 1, nullptr);
    if (!ReadIndexStream()) return 0;
    const int32_t* list = indices.Begin();
    // The highest index is kept as unsigned, so its top bit is set exactly when the list holds a
    // negative value.
    if (highestIndex >> 31) return Fail();
    if (!values->Resize(KxOglElement::kInt32, count)) return Fail();
    if (count) std::memcpy(values->Ints(), list, size_t(count) * 4);
    return 1;
}

int32_t KxOglCompressAlg::DecodeShortIndices(KxUReadStream* stream, KxOglArray* values) {
    readStream = stream;
    if (ReadCountHeader()) return Fail();
    if (stream->error) return 0;
    Begin(count, 1, nullptr);
    if (!ReadIndexStream()) return 0;
    const int32_t* list = indices.Begin();
    // A negative index counts as a huge unsigned value and fails here as well. Past this test the
    // values fit 16 bits, so NarrowToUInt16 loses nothing.
    if (highestIndex > 0xFFFFu) return Fail();
    if (!values->Resize(KxOglElement::kUInt16, count)) return Fail();
    NarrowToUInt16(list, count, values->UShorts());
    return 1;
}
