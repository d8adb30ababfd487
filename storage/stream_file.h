#pragma once
#include <cstdio>

#include "runtime/string.h"
#include "storage/stream_sink.h"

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
