// The numbered format list of a device and the choice of the best format for a request: one walk
// over the formats, each candidate passing seven tests in a fixed order against the best so far.
#include "win32/pixel_format.h"

#include "win32/gl_window.h"

bool KxOwPixelDevice::Describe(int32_t format, KxOwPixelFormatDescriptor* out) const {
    const Entry* entry = GetEntry(format);
    if (!entry) return false;
    *out = entry->descriptor;
    return true;
}

// The pointer refers into m_entries, so a later Add may invalidate it. Numbers start at 1, which
// leaves 0 free to mean "no format" in ScorePixelFormat.
const KxOwPixelDevice::Entry* KxOwPixelDevice::GetEntry(int32_t format) const {
    if (format < 1 || format > GetCount()) return nullptr;
    return &m_entries[size_t(format - 1)];
}

// The new entry's number is the count after the push. Order matters, because the choice keeps the
// earlier of two equal formats.
void KxOwPixelDevice::Add(const KxOwPixelFormatDescriptor& descriptor, int32_t fbConfigId) {
    m_entries.push_back(Entry{descriptor, fbConfigId});
}

KxOwPixelDevice KxOwPixelDevice::Generic() {
    KxOwPixelDevice device;
    device.AddGenericFormats();
    return device;
}

namespace {

// The best candidate so far and the "better" mark of the candidate under test.
struct Best {
    // False until a candidate has passed every test; the zeros below are then no real format's
    // values, and the comparing tests skip them.
    bool kept = false;
    uint32_t flags = 0;
    int32_t colour = 0;
    int32_t depth = 0;
    int32_t accum = 0;
};

constexpr uint32_t kGenericBits = kKxOwPfdGenericFormat | kKxOwPfdGenericAccelerated;
constexpr uint32_t kPaletteBits = kKxOwPfdNeedPalette | kKxOwPfdNeedSystemPalette;

bool PassesAccel(int32_t mode, uint32_t flags, const Best& best, bool* better) {
    const uint32_t g = flags & kGenericBits;
    switch (mode) {
        case eAccelFastest:
            if (g == kGenericBits) return false;
            // Once a format with neither generic bit is kept, generic ones are refused. The
            // reverse change sets better, so such a format replaces a generic best even if it has
            // more bits in a "fewest" test.
            if (best.kept) {
                const bool bestGeneric = (best.flags & kKxOwPfdGenericFormat) != 0;
                if (g != 0 && !bestGeneric) return false;
                if (g == 0 && bestGeneric) *better = true;
            }
            return true;
        case eAccelSoftware:
        case eAccelBestQuality:
            return g == kKxOwPfdGenericFormat;
        case eAccelHardware:
            return g != kKxOwPfdGenericFormat;
        case eAccelMcd:
            return g == kGenericBits;
        case eAccelIcd:
            return g == 0;
        default:
            return true;
    }
}

// "Fewest": reject more bits than the best unless already better, better for fewer.
bool PassesFewest(int32_t bits, int32_t bestBits, bool kept, bool* better) {
    if (!kept) return true;
    // With a best of 24, 32 is refused, 16 is marked better and 24 passes unmarked. If an earlier
    // test has already set better, 32 passes too.
    if (bits > bestBits && !*better) return false;
    if (bits < bestBits) *better = true;
    return true;
}

// "Most": reject fewer bits than the best unless already better, better for more.
bool PassesMost(int32_t bits, int32_t bestBits, bool kept, bool* better) {
    // Zero bits fail even for the first candidate, so this mode can end with no format at all.
    if (bits <= 0) return false;
    if (!kept) return true;
    if (bits < bestBits && !*better) return false;
    if (bits > bestBits) *better = true;
    return true;
}

// "Fastest": the fewest bits of at least 16.
bool PassesFastestDepth(int32_t bits, int32_t bestBits, bool kept, bool* better) {
    if (bits <= 0) return false;
    if (!kept) return true;
    // With a best of 24, 32 is refused and 16 is marked better; 8 passes unmarked, so it cannot
    // win on this test alone.
    if (!*better && bestBits >= 16 && bits > bestBits) return false;
    if (bits >= 16 && bits < bestBits) *better = true;
    return true;
}

bool PassesColour(int32_t mode, int32_t bits, const Best& best, bool* better) {
    switch (mode) {
        case eColorFastest:
            if (bits <= 0) return false;
            return PassesFewest(bits, best.colour, best.kept, better);
        case eColor8:
            return bits == 8;
        case eColor16:
            return bits == 16;
        case eColor24:
            return bits == 24;
        case eColorBestQuality:
            return PassesMost(bits, best.colour, best.kept, better);
        default:
            return true;
    }
}

// Depth and accumulation share their tests; exact is the bit count each exact mode asks for.
bool PassesBits(int32_t mode, int32_t bits, int32_t bestBits, bool kept, int32_t fastest, int32_t bestQuality,
                int32_t firstExact, const int32_t* exact, int32_t exactCount, bool* better) {
    // Unlike the fastest colour mode, this accepts 0 bits, so a format without the buffer wins
    // over one that has it when nothing earlier decides.
    if (mode == 0) return PassesFewest(bits, bestBits, kept, better);
    if (mode == fastest) return PassesFastestDepth(bits, bestBits, kept, better);
    if (mode == bestQuality) return PassesMost(bits, bestBits, kept, better);
    // The exact modes must have consecutive values in the order of the table: for depth,
    // firstExact + 1 reads exact[1] and asks for 24 bits.
    if (mode >= firstExact && mode < firstExact + exactCount) return bits == exact[mode - firstExact];
    return true;
}

bool PassesDepth(int32_t mode, int32_t bits, const Best& best, bool* better) {
    static constexpr int32_t kExact[] = {16, 24, 32};
    return PassesBits(mode, bits, best.depth, best.kept, eDepthFastest, eDepthBestQuality, eDepth16, kExact,
                      3, better);
}

bool PassesAccum(int32_t mode, int32_t bits, const Best& best, bool* better) {
    static constexpr int32_t kExact[] = {16, 24, 32, 64};
    return PassesBits(mode, bits, best.accum, best.kept, eAccumFastest, eAccumBestQuality, eAccum16, kExact,
                      4, better);
}

bool PassesBuffer(int32_t mode, uint32_t flags) {
    const bool doubleBuffered = (flags & kKxOwPfdDoubleBuffer) != 0;
    if (mode == eBufferSingle) return !doubleBuffered;
    if (mode == eBufferDouble) return doubleBuffered;
    return true;
}

}  // namespace

int32_t KxOmGLWnd::ScorePixelFormat(const KxOwPixelDevice& device, uint32_t requiredFlags, int32_t accel,
                                    int32_t colour, int32_t depth, int32_t buffer, int32_t accum,
                                    bool stereo) {
    // OpenGL support is demanded whatever the caller passes, and a format must have all the
    // required bits, not just one of them.
    const uint32_t required = requiredFlags | kKxOwPfdSupportOpenGL;
    Best best;
    int32_t bestFormat = 0;
    for (int32_t format = 1; format <= device.GetCount(); ++format) {
        const KxOwPixelFormatDescriptor& pfd = device.GetEntry(format)->descriptor;
        if (pfd.pixelType != kKxOwPfdTypeRgba || (pfd.flags & required) != required) continue;
        // Starts afresh for each candidate, so a mark set before a later test fails has no effect
        // on the next one.
        bool better = false;
        // The order of these tests is their priority. With "fewest" for both, a best of 24 colour
        // and 16 depth bits loses to 16 colour and 24 depth: colour sets better first, which lets
        // the larger depth through. Testing depth first would refuse it.
        if (!PassesAccel(accel, pfd.flags, best, &better)) continue;
        if (!PassesColour(colour, pfd.colorBits, best, &better)) continue;
        if (!PassesDepth(depth, pfd.depthBits, best, &better)) continue;
        if (!PassesAccum(accum, pfd.accumBits, best, &better)) continue;
        if (!PassesBuffer(buffer, pfd.flags)) continue;
        if (stereo && !(pfd.flags & kKxOwPfdStereo)) continue;
        // A format that needs no palette replaces one that does, even when no test marked it
        // better.
        const bool paletteReplaced = best.kept && (best.flags & kPaletteBits) && !(pfd.flags & kPaletteBits);
        // A tie leaves the best as it is, so the lowest number wins among equals.
        if (best.kept && !better && !paletteReplaced) continue;
        // All values come from this one candidate, so later formats are compared with a real
        // format and not with a mix of the best values seen.
        best = Best{true, pfd.flags, pfd.colorBits, pfd.depthBits, pfd.accumBits};
        bestFormat = format;
    }
    return bestFormat;
}
