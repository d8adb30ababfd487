// zlib behind the sink protocol. Writing: the caller fills the filter's buffer, Commit hands it to
// deflate as input and each deflate call writes into a fresh window of the next sink, so a block
// sink below receives large pieces. Reading: inflate fills the buffer from the next sink's
// windows until it is full, the input ends or a zlib stream ends.
#include "storage/z_filter.h"

#include <zlib.h>

#include <new>

namespace {

constexpr int32_t kWindowBits = 15;
constexpr int32_t kDetectWrapper = 15 + 32;  // zlib or gzip, told apart by the data

}  // namespace

KxUZFilter::KxUZFilter(int32_t bufferSize)
    : m_bufferSize(bufferSize), m_zlib(new (std::nothrow) z_stream{}) {}

KxUZFilter::~KxUZFilter() {
    EndZlib();
    if (m_buffer) FreeBuffer(m_buffer, size_t(m_bufferSize));
    delete m_zlib;
}

const char* KxUZFilter::GetId() {
    return "kxz";
}

void KxUZFilter::EndZlib() {
    if (m_open == 1) deflateEnd(m_zlib);
    if (m_open == 2) inflateEnd(m_zlib);
    m_open = 0;
    m_output = nullptr;
    m_pending = m_decoded = nullptr;
}

bool KxUZFilter::TakeBuffer() {
    if (!m_buffer && m_bufferSize > 0) m_buffer = static_cast<uint8_t*>(AllocBuffer(size_t(m_bufferSize)));
    return m_buffer != nullptr;
}

void KxUZFilter::SetDictionary(const uint8_t* bytes, int32_t length) {
    m_dictionary = length > 0 ? bytes : nullptr;
    m_dictionaryLength = bytes && length > 0 ? length : 0;
}

bool KxUZFilter::SetDeflateDictionary() {
    return m_dictionaryLength == 0 ||
           deflateSetDictionary(m_zlib, m_dictionary, uInt(m_dictionaryLength)) == Z_OK;
}

// ---- Writing ----

// Setting a deflate state up costs more than compressing a small stream, so one state serves every
// stream written with the same strategy: a reset state deflates exactly as a new one.
bool KxUZFilter::BeginWrite(KxUWriteStream*) {
    m_state = 0;
    if (!m_zlib) return false;
    if (m_open == 1 && m_openStrategy == m_strategy) {
        m_output = nullptr;
        if (deflateReset(m_zlib) != Z_OK) {
            EndZlib();
            return false;
        }
    } else {
        EndZlib();
        *m_zlib = z_stream{};
        if (deflateInit2(m_zlib, m_level, Z_DEFLATED, kWindowBits, m_memoryLevel, m_strategy) != Z_OK)
            return false;
        m_open = 1;
        m_openStrategy = m_strategy;
    }
    if (!SetDeflateDictionary()) return false;
    if (!TakeBuffer()) return false;
    m_state = -1;
    return true;
}

bool KxUZFilter::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    if (!m_buffer || !m_next || (m_state != -1 && m_state != -2)) return false;
    if (m_state == -2) {
        if (deflateReset(m_zlib) != Z_OK || !SetDeflateDictionary()) return false;
        m_state = -1;
    }
    if (!m_output) {
        int32_t room = 0;
        if (!m_next->GetWriteBuffer(&m_output, &room) || !m_output || room <= 0) {
            m_output = nullptr;
            return false;
        }
        m_zlib->next_out = m_output;
        m_zlib->avail_out = uInt(room);
    }
    *buffer = m_buffer;
    *length = m_bufferSize;
    return true;
}

bool KxUZFilter::Commit(int32_t count) {
    if (!m_buffer || !m_next || (m_state != -1 && m_state != -2)) return false;
    if (count < 0 || count > m_bufferSize) return false;
    m_zlib->next_in = m_buffer;
    m_zlib->avail_in = uInt(count);
    return Compress(Z_NO_FLUSH);
}

// Runs deflate until the input is used up and, with Z_FINISH, the zlib stream is complete. Every
// call gets its own window of the next sink, committed right after it (possibly with 0 bytes).
bool KxUZFilter::Compress(int32_t mode) {
    bool filled = false;
    for (;;) {
        if (m_zlib->avail_in == 0 && !filled && mode != Z_FINISH) return true;
        if (!m_output) {
            int32_t room = 0;
            if (!m_next->GetWriteBuffer(&m_output, &room) || !m_output || room <= 0) {
                m_output = nullptr;
                return false;
            }
            m_zlib->next_out = m_output;
            m_zlib->avail_out = uInt(room);
        }
        const uInt room = m_zlib->avail_out;
        const int result = deflate(m_zlib, mode);
        // Z_BUF_ERROR only says that this call could make no progress: a window filled to the
        // last byte by the previous call left nothing more to write.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
        const uInt produced = room - m_zlib->avail_out;
        filled = m_zlib->avail_out == 0;
        m_output = nullptr;
        if (!m_next->Commit(int32_t(produced))) return false;
        if (result == Z_STREAM_END) return true;
        if (produced == 0 && m_zlib->avail_in != 0) return false;
        if (produced == 0 && mode == Z_FINISH && result == Z_BUF_ERROR) return false;
    }
}

bool KxUZFilter::Flush() {
    if (!m_buffer || !m_next || (m_state != -1 && m_state != -2)) return false;
    m_zlib->next_in = m_buffer;
    m_zlib->avail_in = 0;
    m_state = -2;
    if (!Compress(Z_FINISH)) return false;
    return m_next->Flush();
}

// Does not complete the zlib stream: the object stream flushes its chain before it ends it. The
// deflate state stays for the next write.
bool KxUZFilter::EndWrite() {
    if (!m_buffer || (m_state != -1 && m_state != -2)) return false;
    m_output = nullptr;
    m_state = 0;
    return true;
}

// ---- Reading ----

// As for writing, one inflate state serves every stream read.
bool KxUZFilter::BeginRead(KxUReadStream*) {
    m_state = 0;
    if (!m_zlib) return false;
    if (m_open == 2) {
        m_pending = m_decoded = nullptr;
        if (inflateReset(m_zlib) != Z_OK) {
            EndZlib();
            return false;
        }
    } else {
        EndZlib();
        *m_zlib = z_stream{};
        if (inflateInit2(m_zlib, kDetectWrapper) != Z_OK) return false;
        m_open = 2;
    }
    m_ended = false;
    m_asked = false;
    if (!TakeBuffer()) return false;
    m_state = 1;
    return true;
}

// Fills the buffer from the next sink: 0, or the read result that stopped it.
int32_t KxUZFilter::Decompress() {
    m_zlib->next_out = m_buffer;
    m_zlib->avail_out = uInt(m_bufferSize);
    while (m_zlib->avail_out > 0) {
        uint8_t* input = nullptr;
        int32_t length = 0;
        const int32_t read = m_next->GetReadBuffer(&input, &length);
        if (read != 0) return read;
        if (!input || length <= 0) {
            m_state = 3;
            break;
        }
        if (m_state == 2) {
            if (inflateReset(m_zlib) != Z_OK) return 2;
            m_state = 1;
            m_ended = false;
        }
        m_zlib->next_in = input;
        m_zlib->avail_in = uInt(length);
        const uInt room = m_zlib->avail_out;
        int result = inflate(m_zlib, Z_SYNC_FLUSH);
        // Without a preset dictionary a stream that asks for one is damage.
        if (result == Z_NEED_DICT && m_dictionaryLength > 0) {
            if (inflateSetDictionary(m_zlib, m_dictionary, uInt(m_dictionaryLength)) != Z_OK) return 2;
            result = inflate(m_zlib, Z_SYNC_FLUSH);
        }
        if (result != Z_OK && result != Z_STREAM_END) return 2;
        const int32_t taken = length - int32_t(m_zlib->avail_in);
        if (!m_next->Consume(taken)) return 2;
        if (result == Z_STREAM_END) {
            m_state = 2;
            m_ended = true;
            break;
        }
        if (taken == 0 && room == m_zlib->avail_out) return 2;
    }
    return 0;
}

int32_t KxUZFilter::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    if (!m_buffer || !m_next || m_state < 1 || m_state > 3) return 2;
    m_asked = true;
    // A zlib stream may end without a byte of its own; another may still follow it.
    while (!m_pending) {
        if (m_state == 3) return 0;
        const int32_t result = Decompress();
        if (result != 0) return result;
        m_decoded = m_zlib->next_out;
        if (m_decoded != m_buffer) m_pending = m_buffer;
    }
    *buffer = m_pending;
    *length = int32_t(m_decoded - m_pending);
    return 0;
}

bool KxUZFilter::Consume(int32_t count) {
    if (!m_pending) return count == 0 && m_state >= 1 && m_state <= 3;
    if (count < 0 || count > m_decoded - m_pending) return false;
    m_pending += count;
    if (m_pending == m_decoded) m_pending = nullptr;
    return true;
}

// What is still pending is dropped: the reader is done with it. Input that ends inside a zlib
// stream is damage here, though a reader that needs no more takes it for the end of the data;
// a read that had no compressed input at all ends cleanly, and one that never read through the
// filter (a stream of nothing but its header) leaves what follows alone.
int32_t KxUZFilter::FinishRead() {
    if (!m_asked || m_open != 2 || m_state < 1 || m_state > 3 || !m_buffer || !m_next) return 0;
    m_pending = m_decoded = nullptr;
    while (m_state == 1) {
        const int32_t result = Decompress();
        if (result != 0) return result;
    }
    return m_ended || m_zlib->total_in == 0 ? 0 : 2;
}

// The inflate state stays for the next read.
bool KxUZFilter::EndRead() {
    if (!m_buffer && m_open != 2) return false;
    m_pending = m_decoded = nullptr;
    m_state = 0;
    return true;
}
