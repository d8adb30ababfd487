// Adler-32 as in RFC 1950. Short pieces (the usual 4- and 8-byte values) are summed here with the
// deferred reduction; long runs go to zlib's adler32_z, which continues from the reduced state.
#include "storage/checksum.h"

#include <zlib.h>

#include <bit>
#include <cstring>

#include "runtime/component.h"
#include "runtime/error.h"

static_assert(std::endian::native == std::endian::little, "values are summed as little-endian bytes");

namespace {

constexpr uint32_t kModulus = 65521;
// Starting from the largest reduced sums, 65520 each, 5552 bytes of 0xFF bring b to 4,294,690,200,
// just under 2^32. A countdown at this value also marks the sums as reduced, which GetValue relies
// on.
constexpr int64_t kRun = 5552;
// Below this many bytes the byte loop is cheaper than a call into zlib.
constexpr size_t kShortPiece = 32;

KxUComponent g_checksum_component;

}  // namespace

void KxUChecksum::Init() {
    if (!KxUComponent::Init(&g_checksum_component, "KxUChecksum")) return;
    KxUError::Init();
}

void KxUChecksum::Term() {
    if (!KxUComponent::Term(&g_checksum_component)) return;
    KxUError::Term();
}

int32_t KxUChecksum::IsInitialised() {
    return g_checksum_component.initCount;
}

void KxUChecksum::Reset() {
    m_a = 1;
    m_b = 0;
    m_bytesLeft = kRun;
}

void KxUChecksum::Reduce() {
    m_a %= kModulus;
    m_b %= kModulus;
    m_bytesLeft = kRun;
}

void KxUChecksum::Update(const void* data, size_t length) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // A zero length takes the byte loop and changes nothing, even with a null pointer, for which
    // adler32_z would return the initial value 1.
    if (length >= kShortPiece) {
        // Each sum must fit in 16 bits before the two are packed into one value. The countdown
        // that this restores stays right after the call, because zlib hands back both halves
        // reduced.
        Reduce();
        const uLong value = adler32_z((m_b << 16) | m_a, bytes, length);
        m_a = static_cast<uint32_t>(value & 0xFFFF);
        m_b = static_cast<uint32_t>(value >> 16);
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        m_a += bytes[i];
        m_b += m_a;
        if (--m_bytesLeft == 0) Reduce();
    }
}

void KxUChecksum::UpdateInt32s(const void* values, size_t count) {
    Update(values, count * 4);
}

void KxUChecksum::UpdateInt64s(const void* values, size_t count) {
    Update(values, count * 8);
}

void KxUChecksum::UpdateString8(const char* text) {
    static const char zero = 0;
    // The zero byte sets null apart from "": on a fresh sum it leaves a at 1 and raises b to 1,
    // giving 0x00010001 instead of 1.
    if (!text) {
        Update(&zero, 1);
        return;
    }
    Update(text, std::strlen(text));
}

void KxUChecksum::UpdateWideString(const char16_t* text) {
    static const char zero = 0;
    if (!text) {
        Update(&zero, 1);
        return;
    }
    size_t length = 0;
    while (text[length]) ++length;
    Update(text, length * 2);
}

uint32_t KxUChecksum::GetValue() {
    if (m_bytesLeft != kRun) Reduce();
    return (m_b << 16) | m_a;
}

bool KxUChecksumSink::BeginWrite(KxUWriteStream* stream) {
    m_checksum.Reset();
    return KxUStreamBlockSink::BeginWrite(stream);
}

bool KxUChecksumSink::RawWrite(const uint8_t* data, int32_t count) {
    m_checksum.Update(data, size_t(count));
    return true;
}

bool KxUChecksumSink::Flush() {
    int32_t count = 0;
    if (const uint8_t* bytes = TakeBuffered(&count)) m_checksum.Update(bytes, size_t(count));
    return true;
}

bool KxUChecksumSink::EndWrite() {
    if (!KxUStreamBlockSink::EndWrite()) return false;
    // Read only after the base class has ended the write, so that bytes it hands over while ending
    // are counted. If it fails, the value of the previous write stays.
    m_value = m_checksum.GetValue();
    return true;
}

bool KxUChecksumSink::BeginRead(KxUReadStream*) {
    return false;
}

bool KxUChecksumSink::EndRead() {
    return false;
}

int32_t KxUChecksumSink::RawRead(uint8_t*, int32_t* count) {
    *count = 0;
    return 2;
}
