#pragma once
#include <cstddef>

#include "runtime/api.h"

class KxUReadStream;
class KxUWriteStream;

// A whole file carried inside an object stream. While the document is open its bytes live in a
// local file; the record knows the file's type text ("zizur" by default), its extension without
// the dot and that local path. Records are shared by reference counting (0 after construction,
// each holder calls AddRef) and allocated through KxUMemory.
//
// A record removes or overwrites only a local file it created itself (or one handed over with
// AdoptFile); a file named by a caller's path is read, never changed. Files it creates are made in
// the default folder of unique files, under a name made safe from the type and extension.
class KX_API KxUEmbeddedFile {
public:
    // When a file exists at path: that file, type "zizur" and the path's extension; otherwise empty.
    explicit KxUEmbeddedFile(const char16_t* path);
    // Type and extension as given; when a file exists at path, a missing type becomes "zizur" and a
    // missing extension the path's.
    KxUEmbeddedFile(const char16_t* path, const char16_t* type, const char16_t* extension);
    // Type and extension as given, with a new empty local file of its own (no path when it could
    // not be created).
    KxUEmbeddedFile(const char16_t* type, const char16_t* extension);
    ~KxUEmbeddedFile();  // removes the local file the record owns
    KxUEmbeddedFile(const KxUEmbeddedFile&) = delete;
    KxUEmbeddedFile& operator=(const KxUEmbeddedFile&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    void AddRef() { ++m_refCount; }
    void Release();  // the last one deletes the record and the file it owns

    // Removes the file this record owns, takes the other's type and extension and a copy of the
    // other's file of its own; without the other's file the record is left without one.
    void Assign(const KxUEmbeddedFile& other);
    // Forgets the local path without removing the file: its holder has taken the file over.
    void Detach();
    // Makes an existing file the record's own local file: it is overwritten by Read and removed at
    // the end. The file the record owned until now is removed.
    void AdoptFile(const char16_t* path);

    // Type, extension, size and the bytes in arrays of 8192. A local file that cannot be read or is
    // shorter than its size is padded with zeros, one that has grown is cut at its size, and either
    // way the stream's error becomes 23.
    void Write(KxUWriteStream* stream) const;
    // Reads a record written by Write into the record's own local file (made when it has none).
    // The bytes are consumed even when no file could be made; a stream error ends the reading
    // and stays for the caller.
    void Read(KxUReadStream* stream);

    const char16_t* GetType() const { return m_type; }
    const char16_t* GetExtension() const { return m_extension; }
    const char16_t* GetLocalPath() const { return m_localPath; }
    int32_t GetRefCount() const { return m_refCount; }
    bool OwnsLocalFile() const { return m_owned; }

private:
    void AssignExtensionOf(const char16_t* path);
    bool CreateOwnFile();  // a new unique file for the type and extension; false leaves no path
    void RemoveOwnFile();

    char16_t* m_type = nullptr;
    char16_t* m_extension = nullptr;
    char16_t* m_localPath = nullptr;
    int32_t m_refCount = 0;
    bool m_owned = false;
};

static_assert(sizeof(KxUEmbeddedFile) == 32, "three texts, a count and the ownership flag");
