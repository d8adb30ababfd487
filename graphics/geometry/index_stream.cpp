// The index stream: a list of table positions as one-byte tokens. New indices (the next unseen
// number) and repeats of the previous index form runs of up to 64 per byte; other indices are
// references up to 4,095 positions back, axis entries, or explicit values. The back-reference
// search keeps the last position of every value, so it costs the same for any distance.
#include "graphics/geometry/index_stream.h"

#include "graphics/geometry/compress.h"
#include "storage/object_stream.h"

namespace {

enum class Run { kNone, kNew, kRepeat };

void WriteRun(KxUWriteStream* stream, Run run, int32_t length) {
    const uint8_t base = run == Run::kNew ? kKxOglTokenNewRun : kKxOglTokenRepeatRun;
    for (int32_t n = length - 1; n >= 0;) {
        const int32_t part = n < 63 ? n : 63;
        stream->WriteUInt8(uint8_t(base + part));
        n -= part + 1;
    }
}

}  // namespace

void KxOglCompressAlg::WriteIndexStream() {
    KxUWriteStream* stream = writeStream;
    const int32_t length = count < indices.GetLength() ? count : indices.GetLength();
    if (length <= 0) return;
    const int32_t* list = indices.Begin();
    KxOglValueMap lastPosition;
    // Grown as values come, so that a list of few values keeps its map in the caches.
    lastPosition.Reset(length < 4096 ? length : 4096, false);
    bool hasPrevious = false;
    int32_t previous = 0;
    int32_t next = 0;
    Run run = Run::kNone;
    int32_t runLength = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t v = list[i];
        Run decision = Run::kNone;
        int32_t distance = 0;
        if (v >= 0) {
            const uint32_t key[4] = {uint32_t(v), 0, 0, 0};
            bool added = false;
            int32_t* slot = lastPosition.Slot(key, &added);
            const int32_t seen = added ? -1 : *slot;
            *slot = i;
            if (hasPrevious && v == previous) {
                decision = Run::kRepeat;
            } else if (v == next) {
                decision = Run::kNew;
                ++next;
            } else if (seen >= 0 && i - seen <= kKxOglLongestReference) {
                distance = i - seen;
            }
        }
        if (run != Run::kNone && decision != run) {
            WriteRun(stream, run, runLength);
            run = Run::kNone;
        }
        if (decision != Run::kNone) {
            if (run == decision) {
                ++runLength;
            } else {
                run = decision;
                runLength = 1;
            }
        } else if (v < 0) {
            stream->WriteUInt8(uint8_t(kKxOglTokenAxis + ((-1 - v) & 15)));
        } else if (distance > 0 && distance <= 63) {
            stream->WriteUInt8(uint8_t(kKxOglTokenBackReference + distance));
        } else if (distance > 0) {
            stream->WriteUInt8(uint8_t(kKxOglTokenLongReference + (distance >> 8)));
            stream->WriteUInt8(uint8_t(distance & 255));
        } else if (v <= 65535) {
            stream->WriteUInt8(kKxOglTokenExplicit16);
            stream->WriteUInt8(uint8_t(v >> 8));
            stream->WriteUInt8(uint8_t(v & 255));
        } else {
            stream->WriteUInt8(kKxOglTokenExplicit32);
            for (int32_t shift = 24; shift >= 0; shift -= 8)
                stream->WriteUInt8(uint8_t(uint32_t(v) >> shift));
        }
        hasPrevious = true;
        previous = v;
    }
    if (run != Run::kNone) WriteRun(stream, run, runLength);
}

namespace {

using TokenKind = KxOglCompressAlg::TokenKind;

// The token at p, of which at least five bytes are there; *size receives its length.
[[gnu::always_inline]] inline TokenKind DecodeToken(const uint8_t* p, int32_t* value, int32_t* size) {
    const uint8_t first = p[0];
    *size = 1;
    if (first < 0x40) {
        *value = first;
        return KxOglCompressAlg::kNewRun;
    }
    if (first < 0x80) {
        *value = first - 0x40;
        return KxOglCompressAlg::kBackReference;
    }
    if (first < 0xC0) {
        *value = first - 0x80;
        return KxOglCompressAlg::kRepeatRun;
    }
    if (first >= 0xD0 && first < 0xE0) {
        *value = first - 0xD0;
        return KxOglCompressAlg::kAxis;
    }
    if (first >= 0xE0 && first < 0xF0) {
        *size = 2;
        *value = (first - 0xE0) * 256 + p[1];
        return KxOglCompressAlg::kBackReference;
    }
    if (first == kKxOglTokenExplicit16) {
        *size = 3;
        *value = p[1] * 256 + p[2];
        return KxOglCompressAlg::kExplicit;
    }
    if (first == kKxOglTokenExplicit32) {
        *size = 5;
        const uint32_t v = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
        // No encoder writes a value beyond the signed range.
        if (v > uint32_t(INT32_MAX)) return KxOglCompressAlg::kInvalid;
        *value = int32_t(v);
        return KxOglCompressAlg::kExplicit;
    }
    return KxOglCompressAlg::kInvalid;
}

// The decoded list, written in place: grown by doubling up to the count it must reach.
class IndexList {
public:
    IndexList(KxUIntVector* list, int32_t count) : m_list(list), m_count(count), m_length(list->GetLength()) {
        m_capacity = m_length;
        m_data = list->Begin();
    }
    ~IndexList() { m_list->Resize(m_length); }

    int32_t Length() const { return m_length; }
    int32_t Room() const { return m_count - m_length; }
    int32_t At(int32_t position) const { return m_data[position]; }
    // Space for n more (n within Room()); null when the list cannot grow that far.
    int32_t* Append(int32_t n) {
        if (m_length + n > m_capacity && !Grow(m_length + n)) return nullptr;
        int32_t* slot = m_data + m_length;
        m_length += n;
        return slot;
    }
    // The whole list's storage with room for at least n more (as far as the count and memory
    // allow: writers stay within Capacity()), for writers that report their new length with SetLength.
    int32_t* Reserve(int32_t n) {
        if (m_capacity - m_length < n && m_capacity < m_count) Grow(m_length + n);
        return m_data;
    }
    int32_t Capacity() const { return m_capacity; }
    void SetLength(int32_t length) { m_length = length; }

private:
    // False, with the list as it was, when memory runs out.
    bool Grow(int32_t least) {
        // What the vector already holds costs nothing; beyond it, doubling.
        int32_t capacity = m_capacity < 1024 ? 1024 : m_capacity * 2;
        if (capacity < m_list->GetCapacity()) capacity = m_list->GetCapacity();
        if (capacity < least) capacity = least;
        if (capacity > m_count) capacity = m_count;
        m_list->Resize(capacity);
        if (m_list->GetLength() != capacity) return false;
        m_capacity = capacity;
        m_data = m_list->Begin();
        return true;
    }

    KxUIntVector* m_list;
    int32_t m_count;
    int32_t m_length;
    int32_t m_capacity;
    int32_t* m_data = nullptr;
};

// The longest run one token stands for.
constexpr int32_t kLongestRun = 64;

// What decoding carries from token to token: the next new index, and the highest index decoded
// so far as unsigned (axis entries count as the highest values).
struct Progress {
    int32_t next = 0;
    uint32_t highest = 0;
};

inline uint32_t Highest(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}

// Decodes whole tokens of bytes[0, available) into out from *length on, as long as five bytes (the
// longest token) are left and a longest run fits below limit, so that no token needs a check of
// its own. Answers the bytes used up to the first invalid token or reference before the list
// (*bad is then set); *length and *progress follow.
int32_t DecodeTokens(const uint8_t* bytes, int32_t available, int32_t* out, int32_t* length, int32_t limit,
                     Progress* progress, bool* bad) {
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + available - 4;
    int32_t n = *length;
    const int32_t firstNew = progress->next;
    int32_t nextIndex = firstNew;
    uint32_t highest = progress->highest;
    const int32_t last = limit - kLongestRun;
    while (p < end && n <= last) {
        const uint32_t first = p[0];
        int32_t* o = out + n;
        // The kinds in the order strips and meshes use them most; every check that fails ends the
        // loop at the token.
        if (first < kKxOglTokenBackReference) {
            // Runs are mostly short: four slots always, the rest when there are more.
            const int32_t run = int32_t(first) + 1;
            for (int32_t k = 0; k < 4; ++k) o[k] = nextIndex + k;
            for (int32_t k = 4; k < run; ++k) o[k] = nextIndex + k;
            n += run;
            nextIndex += run;
            ++p;
        } else if (first == kKxOglTokenExplicit16) {
            *o = p[1] * 256 + p[2];
            highest = Highest(highest, uint32_t(*o));
            ++n;
            p += 3;
        } else if (first < kKxOglTokenRepeatRun) {
            const int32_t distance = int32_t(first & 63);
            if (distance < 1 || distance > n) break;
            *o = o[-distance];
            ++n;
            ++p;
        } else if (first >= kKxOglTokenLongReference && first < kKxOglTokenExplicit16) {
            const int32_t distance = int32_t(first & 15) * 256 + p[1];
            if (distance < 1 || distance > n) break;
            *o = o[-distance];
            ++n;
            p += 2;
        } else if (first < 0xC0) {
            if (n == 0) break;
            const int32_t run = int32_t(first & 63) + 1;
            const int32_t value = o[-1];
            for (int32_t k = 0; k < 4; ++k) o[k] = value;
            for (int32_t k = 4; k < run; ++k) o[k] = value;
            n += run;
            ++p;
        } else if (first >= kKxOglTokenAxis && first < kKxOglTokenLongReference) {
            *o = -1 - int32_t(first & 15);
            highest = Highest(highest, uint32_t(*o));
            ++n;
            ++p;
        } else if (first == kKxOglTokenExplicit32) {
            const uint32_t v = uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
            if (v > uint32_t(INT32_MAX)) break;
            *o = int32_t(v);
            highest = Highest(highest, v);
            ++n;
            p += 5;
        } else {
            break;
        }
    }
    *bad = p < end && n <= last;
    *length = n;
    // Runs here are never cut: the last new index is the highest of them.
    if (nextIndex > firstNew) highest = Highest(highest, uint32_t(nextIndex - 1));
    progress->next = nextIndex;
    progress->highest = highest;
    return int32_t(p - bytes);
}

inline bool AppendOne(IndexList& list, int32_t value) {
    int32_t* slot = list.Append(1);
    if (slot) *slot = value;
    return slot != nullptr;
}

// Appends what a token stands for; false for an invalid token, one that refers before the list,
// or a list that cannot grow.
[[gnu::always_inline]] inline bool Apply(IndexList& list, TokenKind kind, int32_t value, Progress* progress) {
    const int32_t length = list.Length();
    switch (kind) {
        case KxOglCompressAlg::kNewRun: {
            const int32_t take = value + 1 < list.Room() ? value + 1 : list.Room();
            int32_t* out = list.Append(take);
            if (!out) return false;
            for (int32_t k = 0; k < take; ++k) out[k] = progress->next + k;
            if (take > 0) progress->highest = Highest(progress->highest, uint32_t(progress->next + take - 1));
            progress->next += value + 1;
            return true;
        }
        case KxOglCompressAlg::kBackReference:
            if (value < 1 || value > length) return false;
            return AppendOne(list, list.At(length - value));
        case KxOglCompressAlg::kRepeatRun: {
            if (length == 0) return false;
            const int32_t last = list.At(length - 1);
            const int32_t take = value + 1 < list.Room() ? value + 1 : list.Room();
            int32_t* out = list.Append(take);
            if (!out) return false;
            for (int32_t k = 0; k < take; ++k) out[k] = last;
            return true;
        }
        case KxOglCompressAlg::kAxis:
            progress->highest = Highest(progress->highest, uint32_t(-1 - value));
            return AppendOne(list, -1 - value);
        case KxOglCompressAlg::kExplicit:
            progress->highest = Highest(progress->highest, uint32_t(value));
            return AppendOne(list, value);
        default:
            return false;
    }
}

}  // namespace

KxOglCompressAlg::TokenKind KxOglCompressAlg::ReadIndexToken(int32_t* value) {
    KxUReadStream* stream = readStream;
    const uint8_t first = stream->ReadUInt8();
    uint8_t bytes[5] = {first, 0, 0, 0, 0};
    int32_t size = 1;
    if (first >= 0xE0 && first < 0xF0) size = 2;
    if (first == kKxOglTokenExplicit16) size = 3;
    if (first == kKxOglTokenExplicit32) size = 5;
    for (int32_t i = 1; i < size; ++i) bytes[i] = stream->ReadUInt8();
    return DecodeToken(bytes, value, &size);
}

int32_t KxOglCompressAlg::ReadIndexStream() {
    KxUReadStream* stream = readStream;
    IndexList list(&indices, count);
    Progress progress;
    highestIndex = 0;
    while (list.Room() > 0) {
        // Tokens straight from the stream's window while a whole one is surely there.
        const uint8_t* window = nullptr;
        const int32_t available = stream->PeekBytes(&window);
        if (available >= 5) {
            int32_t* out = list.Reserve(kLongestRun);
            int32_t length = list.Length();
            bool bad = false;
            const int32_t used =
                DecodeTokens(window, available, out, &length, list.Capacity(), &progress, &bad);
            list.SetLength(length);
            stream->TakeBytes(used);
            if (bad) {
                stream->SetError(16);
                return 0;
            }
            if (used > 0) continue;
            if (list.Room() == 0) break;
            // Near the count: token by token, runs cut at the count.
            int32_t taken = 0;
            while (list.Room() > 0 && available - taken >= 5) {
                int32_t value = 0;
                int32_t size = 1;
                const TokenKind kind = DecodeToken(window + taken, &value, &size);
                if (!Apply(list, kind, value, &progress)) {
                    stream->TakeBytes(taken);
                    stream->SetError(16);
                    return 0;
                }
                taken += size;
            }
            stream->TakeBytes(taken);
            continue;
        }
        if (list.Room() == 0) break;
        // Near the window's end: one token at a time, across windows.
        int32_t value = 0;
        const TokenKind kind = ReadIndexToken(&value);
        if (stream->error) return 0;
        if (!Apply(list, kind, value, &progress)) {
            stream->SetError(16);
            return 0;
        }
    }
    highestIndex = progress.highest;
    return 1;
}
