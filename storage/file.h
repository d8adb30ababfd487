#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/api.h"

class KxUString8;

// The owner of one stdio stream opened through KxUSysFile::Open (none when nothing is open);
// destroying or reopening it closes the stream. On an empty holder every operation does nothing
// and answers 0, false or null, except IsEof, which is true. Stream errors are read by GetError.
class KX_API KxUFile {
public:
    KxUFile() = default;
    // Starts empty, then Reopen; access, creation, translation, sharing and flags as for
    // KxUSysFile::Open.
    KxUFile(const char16_t* path, int32_t access, int32_t creation, int32_t translation, int32_t sharing,
            int32_t flags);
    ~KxUFile();
    KxUFile(const KxUFile&) = delete;
    KxUFile& operator=(const KxUFile&) = delete;

    // Closes the current stream; with a path, opens it with owner read and write permission.
    bool Reopen(const char16_t* path, int32_t access, int32_t creation, int32_t translation, int32_t sharing,
                int32_t flags);
    void Close();
    FILE* Detach();  // the caller now owns the stream
    bool IsOpen() const { return m_stream != nullptr; }
    FILE* GetStream() const { return m_stream; }

    // Whole elements only, never more than fit in bufferSize bytes.
    size_t Read(void* buffer, size_t bufferSize, size_t elementSize, size_t count);
    size_t Write(const void* data, size_t elementSize, size_t count);
    void Seek(uint64_t offset);  // from the start; failures are ignored
    void Skip(int32_t offset);   // from the current position
    int64_t Tell() const;
    bool IsEof() const;
    uint32_t GetError() const;  // errno while the stream's error indicator is set, else 0

private:
    FILE* m_stream = nullptr;
};

// Writes 8-bit texts to a stream it does not own; for hosts.
class KX_API KxUFileTextWriter {
public:
    explicit KxUFileTextWriter(FILE* stream) : m_stream(stream) {}

    bool Write(const char* text);  // false for no stream, no text, or a failing fputs
    bool Write(const KxUString8& text);
    bool WriteLine(const char* text);  // the text's result; the "\n" after it is not checked
    bool WriteLine(const KxUString8& text);

private:
    FILE* m_stream;
};
