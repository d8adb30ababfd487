// The sink interface's defaults and the block sink's buffer protocol: one block, sent on when
// full, refilled when used up.
#include "storage/stream_sink.h"

#include <cstring>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace {

KxUComponent g_stream_sink_component;

// Rounds up to a multiple of the unit: with a unit of 4096, a size of 5000 gives 9095 / 4096 *
// 4096 = 8192, and 4096 stays 4096.
size_t RoundToUnits(size_t size) {
    const size_t unit = KxUMemory::GetAllocationUnit();
    return (size + unit - 1) / unit * unit;
}

}  // namespace

void KxUStreamSink::Init() {
    if (!KxUComponent::Init(&g_stream_sink_component, "KxUStreamSink")) return;
    KxUError::Init();
}

void KxUStreamSink::Term() {
    if (!KxUComponent::Term(&g_stream_sink_component)) return;
    KxUError::Term();
}

int32_t KxUStreamSink::IsInitialised() {
    return g_stream_sink_component.initCount;
}

KxUStreamSink::~KxUStreamSink() = default;

bool KxUStreamSink::BeginWrite(KxUWriteStream*) {
    return true;
}

bool KxUStreamSink::Flush() {
    return true;
}

bool KxUStreamSink::EndWrite() {
    return true;
}

bool KxUStreamSink::BeginRead(KxUReadStream*) {
    return true;
}

bool KxUStreamSink::EndRead() {
    return true;
}

int32_t KxUStreamFilter::FinishRead() {
    return 0;
}

void* KxUStreamSink::AllocBuffer(size_t size) {
    return KxUMemory::AllocAligned(RoundToUnits(size), 8, 0);
}

// The size must be the one passed to AllocBuffer, since the length to free is worked out from it
// again.
bool KxUStreamSink::FreeBuffer(void* buffer, size_t size) {
    KxUMemory::FreeAligned(buffer, RoundToUnits(size), 8);
    return true;
}

KxUStreamBlockSink::~KxUStreamBlockSink() {
    // The derived part is already gone here, so an override of FreeBuffer cannot be reached; a
    // subclass with its own AllocBuffer has to free the block and null m_buffer in its own
    // destructor.
    if (m_buffer) KxUStreamSink::FreeBuffer(m_buffer, size_t(m_blockSize));
}

bool KxUStreamBlockSink::TakeBuffer() {
    if (!m_buffer) m_buffer = static_cast<uint8_t*>(AllocBuffer(size_t(m_blockSize)));
    return m_buffer != nullptr;
}

bool KxUStreamBlockSink::BeginWrite(KxUWriteStream*) {
    if (!TakeBuffer()) return false;
    // Bytes left from a write that never ended are dropped here.
    m_cursor = m_buffer;
    return true;
}

bool KxUStreamBlockSink::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    // The cursor is null before BeginWrite and after a successful EndWrite, and no window is lent
    // then.
    if (!m_buffer || !m_cursor) return false;
    *buffer = m_cursor;
    *length = int32_t(m_buffer + m_blockSize - m_cursor);
    return true;
}

bool KxUStreamBlockSink::Commit(int32_t count) {
    if (!m_buffer || !m_cursor || count < 0 || count > m_buffer + m_blockSize - m_cursor) return false;
    m_cursor += count;
    if (m_cursor == m_buffer + m_blockSize) {
        // Sending at once when full keeps the next window from being empty.
        if (!RawWrite(m_buffer, m_blockSize)) {
            // Takes the count back so that the caller can commit the same bytes again; they are
            // still in the block.
            m_cursor -= count;
            return false;
        }
        m_cursor = m_buffer;
    }
    return true;
}

bool KxUStreamBlockSink::EndWrite() {
    if (!m_buffer) return true;
    const int32_t pending = m_cursor ? int32_t(m_cursor - m_buffer) : 0;
    // After an exactly full block nothing is pending, so a padded sink gets no extra block of
    // zeros.
    if (pending > 0) {
        int32_t count = pending;
        if (m_pad) {
            std::memset(m_cursor, 0, size_t(m_blockSize - pending));
            count = m_blockSize;
        }
        // Returns with the cursor still set, so EndWrite can be called again to retry.
        if (!RawWrite(m_buffer, count)) return false;
    }
    m_cursor = nullptr;
    return true;
}

bool KxUStreamBlockSink::WriteThrough(const uint8_t* data, size_t count) {
    if (!m_buffer || !m_cursor || m_pad) return false;
    const int32_t pending = int32_t(m_cursor - m_buffer);
    // Pending bytes were written earlier and must go first; the cursor is rewound only once they
    // are sent.
    if (pending > 0) {
        if (!RawWrite(m_buffer, pending)) return false;
        m_cursor = m_buffer;
    }
    while (count > 0) {
        const int32_t piece = count < size_t(m_blockSize) ? int32_t(count) : m_blockSize;
        if (!RawWrite(data, piece)) return false;
        data += piece;
        count -= size_t(piece);
    }
    return true;
}

// The count of -1 with result 0 makes ReadThrough stop without reporting an error.
int32_t KxUStreamBlockSink::RawReadPart(uint8_t*, int32_t, int32_t* got) {
    *got = -1;
    return 0;
}

int32_t KxUStreamBlockSink::ReadThrough(uint8_t* buffer, size_t count, size_t* got) {
    *got = 0;
    // A set cursor means the block still holds earlier bytes, which have to be consumed first.
    if (!m_buffer || m_cursor || m_pad) return 0;
    while (count > 0) {
        const int32_t wanted = count < size_t(m_blockSize) ? int32_t(count) : m_blockSize;
        int32_t n = 0;
        // RawRead may fill a whole block, so it gets the caller's buffer only while a whole block
        // fits. With 40 bytes asked and blocks of 16, two go through RawRead and the last 8
        // through RawReadPart.
        const int32_t result = wanted == m_blockSize ? RawRead(buffer, &n) : RawReadPart(buffer, wanted, &n);
        if (result != 0) return result;
        if (n <= 0) break;
        *got += size_t(n);
        buffer += n;
        count -= size_t(n);
        if (n < wanted) break;
    }
    return 0;
}

// The result points into the block itself, so the next bytes written overwrite it.
uint8_t* KxUStreamBlockSink::TakeBuffered(int32_t* count) {
    *count = m_buffer && m_cursor ? int32_t(m_cursor - m_buffer) : 0;
    if (*count == 0) return nullptr;
    m_cursor = m_buffer;
    return m_buffer;
}

bool KxUStreamBlockSink::BeginRead(KxUReadStream*) {
    if (!TakeBuffer()) return false;
    m_cursor = nullptr;
    m_filled = 0;
    return true;
}

int32_t KxUStreamBlockSink::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    if (!m_buffer) return 2;
    if (!m_cursor) {
        m_filled = 0;
        const int32_t result = RawRead(m_buffer, &m_filled);
        if (result != 0) return result;
        // The cursor stays null at the end, so a later call asks the source again.
        if (m_filled <= 0) return 0;
        m_cursor = m_buffer;
    }
    *buffer = m_cursor;
    *length = int32_t(m_buffer + m_filled - m_cursor);
    return 0;
}

bool KxUStreamBlockSink::Consume(int32_t count) {
    if (!m_buffer || count < 0) return false;
    // With no data held, only a count of 0 is accepted.
    if (!m_cursor) return count == 0;
    const int32_t left = int32_t(m_buffer + m_filled - m_cursor);
    if (count > left) return false;
    if (count == left) {
        // A null cursor makes the next GetReadBuffer refill the block and lets ReadThrough start.
        m_cursor = nullptr;
    } else {
        m_cursor += count;
    }
    return true;
}
