#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/string.h"
#include "storage/stream_sink.h"

class KxUFileURL;

// A block sink over a C file stream that it never closes: 65,536-byte blocks, one fwrite or fread
// each. A read error is reported as 2, the end of the file as a count of 0.
class KX_API KxUStreamFileHandle : public KxUStreamBlockSink {
public:
    explicit KxUStreamFileHandle(FILE* file) : KxUStreamBlockSink(65536, 0), m_file(file) {}

    bool Flush() override;  // writes the pending bytes and flushes the C stream
    bool RawWrite(const uint8_t* data, int32_t count) override;
    int32_t RawRead(uint8_t* buffer, int32_t* count) override;

protected:
    FILE* m_file;
};

// A named file, opened at BeginWrite (created or truncated) or BeginRead (must exist) and closed
// at EndWrite, EndRead or destruction. Text-form streams open it in text mode, which writes LF
// line ends here; readers accept CRLF as well.
class KX_API KxUStreamFile : public KxUStreamFileHandle {
public:
    explicit KxUStreamFile(const char16_t* path);
    ~KxUStreamFile() override;

    bool BeginWrite(KxUWriteStream* stream) override;
    bool EndWrite() override;
    bool BeginRead(KxUReadStream* stream) override;
    bool EndRead() override;

private:
    bool Open(int32_t access, int32_t creation, int32_t text);
    bool Close();

    KxUString m_path;
};

// A block sink over a file URL handle that it does not own: 65,536-byte blocks at its own
// position, read and written through the handle's blocks (mode 0: waiting for the data). A
// failed read returns the block cache's result; the end of the URL, or of the window, reads as a
// count of 0.
class KX_API KxUStreamFileURLHandle : public KxUStreamBlockSink {
public:
    explicit KxUStreamFileURLHandle(KxUFileURL* handle) : KxUStreamBlockSink(65536, 0), m_handle(handle) {}

    bool Flush() override;
    bool RawWrite(const uint8_t* data, int32_t count) override;
    int32_t RawRead(uint8_t* buffer, int32_t* count) override;

    void SetHandle(KxUFileURL* handle) { m_handle = handle; }
    // The bytes [start, end) that the next transfer reads or writes from start on: reads end at
    // end, so that one record of a file is read without its neighbours.
    void SetWindow(uint64_t start, uint64_t end) {
        m_position = start;
        m_end = end;
    }
    uint64_t GetPosition() const { return m_position; }

private:
    KxUFileURL* m_handle;
    uint64_t m_position = 0;
    uint64_t m_end = UINT64_MAX;
};
