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
    lastPosition.Reset(uniqueCount > 0 && uniqueCount < length ? uniqueCount : length, false);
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

KxOglCompressAlg::TokenKind KxOglCompressAlg::ReadIndexToken(int32_t* value) {
    KxUReadStream* stream = readStream;
    const uint8_t first = stream->ReadUInt8();
    if (first < 0x40) {
        *value = first;
        return kNewRun;
    }
    if (first < 0x80) {
        *value = first - 0x40;
        return kBackReference;
    }
    if (first < 0xC0) {
        *value = first - 0x80;
        return kRepeatRun;
    }
    if (first >= 0xD0 && first < 0xE0) {
        *value = first - 0xD0;
        return kAxis;
    }
    if (first >= 0xE0 && first < 0xF0) {
        *value = (first - 0xE0) * 256 + stream->ReadUInt8();
        return kBackReference;
    }
    if (first == kKxOglTokenExplicit16) {
        const int32_t high = stream->ReadUInt8();
        *value = high * 256 + stream->ReadUInt8();
        return kExplicit;
    }
    if (first == kKxOglTokenExplicit32) {
        uint32_t v = 0;
        for (int32_t i = 0; i < 4; ++i) v = (v << 8) | stream->ReadUInt8();
        // No encoder writes a value beyond the signed range.
        if (v > uint32_t(INT32_MAX)) return kInvalid;
        *value = int32_t(v);
        return kExplicit;
    }
    return kInvalid;
}

int32_t KxOglCompressAlg::ReadIndexStream() {
    KxUReadStream* stream = readStream;
    int32_t next = 0;
    while (indices.GetLength() < count) {
        int32_t value = 0;
        const TokenKind kind = ReadIndexToken(&value);
        if (stream->error) return 0;
        const int32_t length = indices.GetLength();
        const int32_t room = count - length;
        switch (kind) {
            case kNewRun: {
                const int32_t take = value + 1 < room ? value + 1 : room;
                for (int32_t k = 0; k < take; ++k) indices.PushBack(next + k);
                next += value + 1;
                break;
            }
            case kBackReference:
                if (value < 1 || value > length) {
                    stream->SetError(16);
                    return 0;
                }
                indices.PushBack(indices[length - value]);
                break;
            case kRepeatRun: {
                if (length == 0) {
                    stream->SetError(16);
                    return 0;
                }
                const int32_t last = indices[length - 1];
                const int32_t take = value + 1 < room ? value + 1 : room;
                for (int32_t k = 0; k < take; ++k) indices.PushBack(last);
                break;
            }
            case kAxis:
                indices.PushBack(-1 - value);
                break;
            case kExplicit:
                indices.PushBack(value);
                break;
            case kInvalid:
                stream->SetError(16);
                return 0;
        }
    }
    return 1;
}
