#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/stream_schema.h"

class KxOpElementReadContext;
class KxOpElementWriteContext;
class KxUStreamBlockSink;
class KxUStreamSink;
class KxUStreamFilter;
class KxUXRefTableStreamContext;

// The component of the object streams.
class KX_API KxUStream {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// What a stream's owner sets before Begin (or a header sets while reading), and the sticky error
// code. The first error stays; after it writes do nothing and reads give zeros, false or null.
class KX_API KxUStreamSettings {
public:
    void SetSchema(KxUStreamSchema* schema);  // takes its name and version; null for none
    void SetError(int32_t code);              // keeps an earlier code

    int32_t error = 26;  // 26 until Begin
    KxUStreamSchema* schema = nullptr;
    const char* schemaName = nullptr;
    int32_t schemaVersion = 0;
    KxUPtrVector<KxUStreamFilter> filters;  // in chain order, from the stream outward; not owned
    int32_t text = 0;                       // 1: text form
    int32_t doubles = 1;                    // 0: reals travel as floats
    int32_t typed = 0;                      // 1: a type code before every value
    int32_t encoding = 0;  // wide strings: 0 UTF-8, 1 the ANSI code page, 2 UTF-8 unit by unit
    uint64_t userWords[6] = {};

protected:
    KxUStreamSettings() = default;
    ~KxUStreamSettings() = default;
    void CopyCommonSettings(const KxUStreamSettings& other);
    KxUStreamSink* LinkChain(KxUStreamSink* sink);  // the chain head
    void UnlinkChain();
    void DropWindow();

    // The window lent by the chain head: alignment 0 while none is held, else what the cursor is
    // known to be aligned to. On an error the window's end moves to the cursor, so that no
    // further value fits.
    int32_t m_align = 0;
    uint8_t* m_start = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_cursor = nullptr;
};

// Writes values into a sink chain: little-endian, each 2-, 4- and 8-byte value aligned to its size
// with zero bytes, straight into the chain head's window, which is committed only when used up
// and at End; with the text flag, as indented text lines. No virtual functions: owners embed it.
class KX_API KxUWriteStream : public KxUStreamSettings {
public:
    explicit KxUWriteStream(KxUStreamSink* sink) : m_sink(sink) {}
    KxUWriteStream(const KxUWriteStream&) = delete;
    KxUWriteStream& operator=(const KxUWriteStream&) = delete;

    bool Begin(bool withHeader, bool withSchema);
    bool End();
    void CopySettings(const KxUWriteStream& other);
    KxUStreamSink* GetSink() const { return m_sink; }
    void SetSink(KxUStreamSink* sink) { m_sink = sink; }  // while the stream is not begun

    // By-reference forms take the variable's address and return the stream for chaining.
    void WriteUInt8(uint8_t value);
    KxUWriteStream& WriteUInt8(const uint8_t* value);
    void WriteInt16(int16_t value);
    void WriteUInt16(uint16_t value);
    KxUWriteStream& WriteUInt16(const uint16_t* value);
    void WriteInt32Value(int32_t value);
    KxUWriteStream& WriteInt32(const int32_t* value);
    void WriteUInt32(uint32_t value);
    KxUWriteStream& WriteUInt32(const uint32_t* value);
    void WriteFloat(float value);
    void WriteDoubleValue(double value);
    KxUWriteStream& WriteDouble(const double* value);
    void WriteReal(double value);  // a float, rounded, when the double flag is 0
    void WriteBoolWord(uint32_t word);
    KxUWriteStream& WriteBool(const bool* value);  // 1 or 0
    void WriteKind11Word(uint32_t value);
    void WriteKind12Word(uint32_t value);
    void WriteUInt64(uint64_t value);
    KxUWriteStream& WriteUInt64(const uint64_t* value);

    // Null travels as length -1; at most 16,777,216 bytes are written.
    void WriteString(const char* text);
    void WriteOwnedString(char* text);  // frees the heap string after writing
    void WriteString8(const KxUString8& text);
    // Converted by the encoding; cut at the last whole character within the length limit.
    void WriteWideString(const char16_t* text);
    void WriteOwnedWideString(char16_t* text);
    void WriteKxUString(const KxUString& text);

    void WriteBytes(const void* data, int32_t count);
    void WriteInt16Array(const int16_t* values, int32_t count);
    void WriteUInt16Array(const uint16_t* values, int32_t count);
    void WriteInt32Array(const int32_t* values, int32_t count);
    void WriteUInt32Array(const uint32_t* values, int32_t count);
    void WriteFloatArray(const float* values, int32_t count);
    void WriteDoubleArray(const double* values, int32_t count);
    void WriteRealArray(const double* values, int32_t count);
    void WriteUInt64Array(const uint64_t* values, int32_t count);

    // Flag sets packed high bits first into unsigned 32-bit words.
    void ResetBits();
    void WriteBits(uint32_t value, int32_t count);  // the low count bits, 1 to 32
    int32_t FlushBits();                            // words written since the reset

    // The first reference to an object writes it in full (DEF) through its class's write
    // function, later ones only its number (USE); numbers count from 100. Objects of declared
    // classes, and objects written with a remainder (whose class then replaces classIndex), are
    // written typed so that readers without the class can keep their values. The number, 0 for
    // null or on an error.
    int32_t WriteObjectRef(void* object, int32_t classIndex, KxUStreamRemainder* remainder);
    int32_t AddObject(void* object, int32_t classIndex);  // numbered as written, not written
    int32_t FindObject(void* object) const;               // 0 when not written
    bool ForgetObject(void* object);                      // its next reference writes it in full

    // Paths to other files, collected in the cross-reference table carried in user word 4 (none:
    // written as they are). With a table an empty path is written as a null string.
    void WritePath(const char16_t* path, int32_t kind);
    // Adds a path stored elsewhere (remapped: none for itself) to the table; false without one.
    bool RegisterPath(const char16_t* path, int32_t kind, const char16_t* remapped);
    KxUXRefTableStreamContext* GetXRefTable() const;
    void SetXRefTable(KxUXRefTableStreamContext* table);
    // The element context the stream is attached to, for code that holds only the stream; not
    // owned and not copied with the settings.
    KxOpElementWriteContext* GetElementContext() const { return m_elementContext; }
    void SetElementContext(KxOpElementWriteContext* context) { m_elementContext = context; }

    // Text form: significant digits of floats (1 to 8) and doubles (1 to 17), clamped.
    void SetFloatDigits(int32_t digits);
    void SetDoubleDigits(int32_t digits);

    int32_t valuesPerLine = 0;       // text arrays; 0: the type's own
    double floatZeroThreshold = 0;   // text floats of a smaller magnitude are written as 0
    double doubleZeroThreshold = 0;  // and so are doubles

private:
    friend class KxUReadStream;  // the typed copy writes references and object ends as they come

    void PutReference(uint32_t first, uint32_t second, int32_t words);
    void PutObjectEnd();
    void WriteClassTable(bool withSchema);
    void ReplayRemainder(const KxUStreamRemainder* remainder);
    template <typename T>
    void Put(T value);
    template <typename T>
    void PutValue(int32_t code, T value);
    template <typename Element, typename Source>
    void PutArray(int32_t code, const Source* values, int32_t count);
    void PutCode(int32_t code);
    void PutAligned(const void* data, int32_t size);
    void PutRaw(const void* data, size_t count);
    void PutThrough(const uint8_t** data, size_t* count);
    bool NextWindow();
    void PutStringBytes(const char* bytes, int32_t length);
    void WriteHeader();

    // The text form. Values arrive with the type code of the C++ type they are held in (storage).
    void CopyTextSettings(const KxUWriteStream& other);
    void PutTextValues(int32_t code, const void* values, int32_t storage, int32_t count);
    void OpenTextArray(int32_t code, int32_t count);
    void PutTextElements(const void* values, int32_t storage, int32_t count);
    void CloseTextArray();
    void PutTextKeyword(int32_t code, int32_t count);  // count -1 for a single value
    void PutTextString(const char* bytes, int32_t length);
    void PutTextReference(uint32_t first, uint32_t second, int32_t words);
    void PutTextObjectEnd();
    void PutIndent();
    void PutText(const char* chars);
    // Binary: the typed code and count; text: the keyword line and the opening of the array.
    void OpenCopiedArray(int32_t code, int32_t count);
    void PutCopiedElements(int32_t code, const void* values, int32_t count);

    KxUStreamSink* m_sink;
    KxUStreamSink* m_head = nullptr;
    KxUStreamBlockSink* m_through = nullptr;  // the chain, when long runs may bypass its windows
    KxOpElementWriteContext* m_elementContext = nullptr;
    bool m_begun = false;
    uint32_t m_bits = 0;
    uint8_t m_bitsFree = 32;
    int32_t m_bitsWords = 0;
    KxUString8 m_scratch;
    KxUDict m_objects;  // address -> number
    int32_t m_nextObject = 100;
    int32_t m_indent = 2;
    int32_t m_floatDigits = 8;
    int32_t m_doubleDigits = 17;
    char m_floatFormat[16] = " %10.8g";
    char m_doubleFormat[16] = " %19.17g";
    // The text array being written: the format of its elements (a scalar type code), its
    // length, the elements written and the elements per line.
    int32_t m_arrayFormat = 0;
    int32_t m_arrayCount = 0;
    int32_t m_arrayIndex = 0;
    int32_t m_arrayPerLine = 1;
};

// Reads what a KxUWriteStream wrote, in the same order. Counts and lengths from the data are
// checked before they are used; arrays go into the caller's buffer with the caller's count.
class KX_API KxUReadStream : public KxUStreamSettings {
public:
    explicit KxUReadStream(KxUStreamSink* sink) : m_sink(sink) {}
    ~KxUReadStream();
    KxUReadStream(const KxUReadStream&) = delete;
    KxUReadStream& operator=(const KxUReadStream&) = delete;

    bool Begin(bool withHeader, bool withSchema);
    bool End(bool skipRest);
    void CopySettings(const KxUReadStream& other);
    KxUStreamSink* GetSink() const { return m_sink; }
    void SetSink(KxUStreamSink* sink) { m_sink = sink; }  // while the stream is not begun

    uint8_t ReadUInt8();
    KxUReadStream& ReadUInt8(uint8_t& value);
    int16_t ReadInt16();
    uint16_t ReadUInt16();
    KxUReadStream& ReadUInt16(uint16_t& value);
    int32_t ReadInt32();
    KxUReadStream& ReadInt32(int32_t& value);
    int32_t ReadCount();                // negative: error 16 and 0
    int32_t ReadCountMax(int32_t max);  // outside 0..max: error 16 and 0
    uint32_t ReadUInt32();
    KxUReadStream& ReadUInt32(uint32_t& value);
    float ReadFloat();
    double ReadDoubleValue();
    KxUReadStream& ReadDouble(double& value);
    double ReadReal();
    uint32_t ReadBoolWord();
    KxUReadStream& ReadBool(bool& value);  // true only for the word 1
    uint32_t ReadKind11Word();
    uint32_t ReadKind12Word();
    uint64_t ReadUInt64();
    uint64_t ReadUInt64Value() { return ReadUInt64(); }
    KxUReadStream& ReadUInt64(uint64_t& value);

    // Length -1 gives a null string; lengths outside -1..16,777,216 are error 16.
    void ReadString(KxUString8& target);
    void ReadWideString(KxUString& target);  // undecodable UTF-8 is error 16

    void ReadBytes(void* buffer, int32_t count);
    void ReadInt16Array(int16_t* values, int32_t count);
    void ReadUInt16Array(uint16_t* values, int32_t count);
    void ReadInt32Array(int32_t* values, int32_t count);
    void ReadUInt32Array(uint32_t* values, int32_t count);
    void ReadFloatArray(float* values, int32_t count);
    void ReadRealArray(double* values, int32_t count);

    void ResetBits();
    uint32_t ReadBits(int32_t count);  // 0 to 32 bits, high bits first
    int32_t BitsWordsRead() const { return m_bitsWords; }

    // Untyped binary data only, for readers of byte runs whose length the data decides: the bytes
    // from the cursor to the end of the current window (the next window when it is used up),
    // left unread; 0 for typed and text streams, at the end of the data and after an error.
    // TakeBytes moves the cursor past count of them.
    int32_t PeekBytes(const uint8_t** bytes);
    void TakeBytes(int32_t count);

    int32_t IsAtEndOfData() const { return m_endOfData; }   // the chain head ran out of data
    int32_t GetLineNumber() const { return m_lineNumber; }  // 1 + the newlines read

    // Reads a reference: null, an object read before (USE) or a new object (DEF), made by its
    // class's create function and filled by its read function. An object of a class that only
    // the data declares is read as its nearest known ancestor; the values that ancestor leaves are
    // kept in a remainder when the caller asks for one (it then holds it), else dropped. Unknown
    // classes and numbers give null without an error.
    void* ReadObjectRef(int32_t* classIndex, KxUStreamRemainder** remainder);
    // As ReadObjectRef, and tells what the null answers hide: unknown is set for a definition of a
    // class the working schema lacks (left unread), failed receives an object made whose reading
    // set the stream's error (the caller disposes of it).
    void* ReadObjectRefReporting(int32_t* classIndex, KxUStreamRemainder** remainder, bool* unknown,
                                 void** failed);
    void* ReadObjectOfType(int32_t classIndex);  // another class: error 24 and null
    void AddObject(void* object, int32_t classIndex, int32_t number);
    void* ObjectByNumber(int32_t number) const;
    // For a reader that disposed of the object read under number: later references to the number
    // read as null instead of naming freed memory.
    void DropObject(int32_t number);
    // The number the next definition read gets.
    int32_t NextObjectNumber() const { return m_nextObject; }
    // Also gives the class the object was read as (-1 when there is no object under the number).
    void* ObjectByNumber(int32_t number, int32_t* classIndex) const;
    // Whether object's own definition is still being read: a back reference to it from inside
    // its body must not be adopted, as a failed adopter would free what is still being read.
    bool IsBeingRead(const void* object) const;

    // A path through the cross-reference table of user word 4: what it is remapped to (a path not
    // in the table maps to itself; an empty or unreadable one to the empty path). stored, when
    // given, gets the path as it was written.
    void ReadPath(KxUString& path, KxUString* stored = nullptr);
    // The remapped form of a path read or listed before; false (path unchanged) for any other.
    bool RemapPath(KxUString& path) const;
    bool RemapPath(char16_t** path) const;  // a heap string
    KxUXRefTableStreamContext* GetXRefTable() const;
    void SetXRefTable(KxUXRefTableStreamContext* table);
    KxOpElementReadContext* GetElementContext() const { return m_elementContext; }
    void SetElementContext(KxOpElementReadContext* context) { m_elementContext = context; }
    // The schema the objects are read through: the stream's, or its own extended copy.
    KxUStreamSchema* GetWorkingSchema() const { return m_working; }

    // Copies typed values to target until the data ends, a code outside 0-25 comes or, with
    // stopAtObjectEnd, the end of an object the copy did not open.
    void CopyTyped(KxUWriteStream* target, bool stopAtObjectEnd);

    int32_t dataVersion = 0;  // the schema version of the data, from the header or the schema
    KxUPtrVector<KxUStreamSchema> knownSchemas;      // that a header may name; not owned
    KxUPtrVector<KxUStreamFilter> availableFilters;  // that a header may name; not owned

private:
    template <typename T>
    T Get();
    template <typename T>
    T GetValue(int32_t code);
    template <typename Element, typename Target>
    void GetArray(int32_t code, Target* values, int32_t count);
    void SkipCode(int32_t codes);
    bool GetAligned(void* value, int32_t size);
    bool GetRaw(void* data, size_t count);
    size_t GetThrough(uint8_t* data, size_t count);
    bool SkipPadding(int32_t size);
    int32_t NextWindow();
    int32_t GetByte();
    bool ReadHeader(bool withSchema);
    void PrepareObjects();
    void ReadClassTable();
    void MergeClass(int32_t index, const char* name, int32_t parent);
    bool OwnWorkingSchema();
    void FinishObjects();
    void ClearObjects();
    bool AtEndOfData();
    void* ReadDefinition(int32_t number, int32_t dataClass, int32_t* classIndex,
                         KxUStreamRemainder** remainder, void** failed);
    void CaptureRest(int32_t dataClass, KxUStreamRemainder** remainder);
    void CopyArray(KxUWriteStream* target, int32_t code);
    void GetCopiedElements(int32_t code, void* values, int32_t count);
    // 0 null, 1 USE (number), 2 DEF (number and class index), -1 on an error. A text DEF's class
    // is an index of the working schema, a binary one an index in the data.
    int32_t GetReference(int32_t* number, int32_t* dataClass);
    void SkipObjectEnd();

    // The text form: tokens of at most 127 characters between spaces, tabs and line ends.
    void GetTextValues(int32_t code, void* values, int32_t storage, int32_t count);
    void GetTextElements(int32_t code, void* values, int32_t storage, int32_t count);
    void GetTextString(KxUString8& target);
    bool ReadStringBytes(KxUString8& target);  // false for none; target keeps its buffer
    void GetTextEndMarker(bool lineMustEnd);
    int32_t GetTextReference(int32_t* number, int32_t* dataClass);
    int32_t GetTextCode();  // -1 for no keyword
    void ExpectTextKeyword(int32_t code);
    void ExpectText(const char* literal);
    int32_t GetTextToken(char* token);  // its length; -1 at the end of the data or on an error
    int32_t SkipTextSpace();            // the next character, -1 at the end or on an error
    int32_t PeekText();
    bool ReadWord(char* word, bool* lineEnded);
    void ChooseSchema(const char* name, bool withSchema);
    bool ChooseFilter(const char* word);

    KxUStreamSink* m_sink;
    KxUStreamSink* m_head = nullptr;
    KxUStreamBlockSink* m_through = nullptr;  // the chain, when long runs may bypass its windows
    KxOpElementReadContext* m_elementContext = nullptr;
    bool m_begun = false;
    int32_t m_endOfData = 0;
    int32_t m_lineNumber = 1;
    uint32_t m_bits = 0;
    int32_t m_bitsLeft = 0;
    int32_t m_bitsWords = 0;
    KxUString8 m_scratch;
    KxUVoidPtrVector m_objects;    // by number - 100; null for numbers reserved by a captured remainder
    KxUIntVector m_objectClasses;  // -2 for numbers reserved by a captured remainder
    KxUIntVector m_openSlots;      // slots of the definitions being read, outermost first
    KxUIntVector m_classMap;       // class index in the data -> index in the working schema
    KxUStreamSchema* m_working = nullptr;
    int32_t m_ownsSchema = 0;
    int32_t m_nextObject = 100;
};
