#pragma once
#include <cstdint>

#include "graphics/geometry/array.h"
#include "graphics/geometry/value_map.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxUOptionSet;
class KxUReadStream;
class KxUWriteStream;

// Kinds of geometry arrays the settings compress.
enum : uint32_t {
    kKxOglCompressCoords = 0x01,
    kKxOglCompressNormals = 0x02,
    kKxOglCompressColours = 0x04,
    kKxOglCompressTexCoords = 0x08,
    kKxOglCompressStripLengths = 0x10,
    kKxOglCompressIndices = 0x20,
};

// Which geometry arrays a stream stores compressed, and how finely. All zero: every array in its
// plain form. The settings are the document's, never stored with an array, so a reader must use
// those of the document it reads. Each entry point sets 16 when a stored array cannot be decoded.
struct KX_API KxOglCompressSettings {
    // From a document's option group ("enable", "flags", "reduce.*"); missing keys take the
    // defaults, whose reductions of normals, colours and texture coordinates are on for documents
    // (reductionsOn) and off for caches.
    static void FromOptions(const KxUOptionSet* group, bool reductionsOn, KxOglCompressSettings* out);

    // The precision and bit counts from version 26 on; an older stream stores only flags.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    void WriteCoords(KxUWriteStream* stream, const KxOglArray& points) const;
    void ReadCoords(KxUReadStream* stream, KxOglArray* points) const;
    void WriteNormals(KxUWriteStream* stream, const KxOglArray& normals) const;
    void ReadNormals(KxUReadStream* stream, KxOglArray* normals) const;
    void WriteShortNormals(KxUWriteStream* stream, const KxOglArray& normals) const;
    void ReadShortNormals(KxUReadStream* stream, KxOglArray* normals) const;
    void WriteColours(KxUWriteStream* stream, const KxOglArray& colours) const;
    void ReadColours(KxUReadStream* stream, KxOglArray* colours) const;
    void WriteByteColours(KxUWriteStream* stream, const KxOglArray& colours) const;
    void ReadByteColours(KxUReadStream* stream, KxOglArray* colours) const;
    void WriteTexCoords(KxUWriteStream* stream, const KxOglArray& coords) const;
    void ReadTexCoords(KxUReadStream* stream, KxOglArray* coords) const;
    void WriteStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) const;
    void ReadStripLengths(KxUReadStream* stream, KxOglArray* lengths) const;
    void WriteShortStripLengths(KxUWriteStream* stream, const KxOglArray& lengths) const;
    void ReadShortStripLengths(KxUReadStream* stream, KxOglArray* lengths) const;
    void WriteIndices(KxUWriteStream* stream, const KxOglArray& indices) const;
    void ReadIndices(KxUReadStream* stream, KxOglArray* indices) const;
    void WriteShortIndices(KxUWriteStream* stream, const KxOglArray& indices) const;
    void ReadShortIndices(KxUReadStream* stream, KxOglArray* indices) const;

    uint32_t flags = 0;
    uint8_t normalBits = 0;
    uint8_t colourBits = 0;
    uint8_t texCoordBits = 0;
    uint8_t reserved = 0;
    float coordPrecision = 0;       // stored
    float coordPrecisionInUse = 0;  // what the coordinate encoder uses; never stored
};

// The coder of one array: deduplication into a table of unique values, quantisation, bit packing
// and the index stream of table positions. Lives for one call; its table, dictionary and index
// list are freed when it goes. Decoders answer 0 on bad data and leave the output as it was.
class KX_API KxOglCompressAlg {
public:
    // Component "KxOglCompress".
    static void Init();
    static void Term();

    KxOglCompressAlg() = default;
    virtual ~KxOglCompressAlg() = default;
    KxOglCompressAlg(const KxOglCompressAlg&) = delete;
    KxOglCompressAlg& operator=(const KxOglCompressAlg&) = delete;

    int32_t EncodeCoords(KxUWriteStream* stream, const KxOglArray& points, float precision);
    int32_t DecodeCoords(KxUReadStream* stream, KxOglArray* points);
    int32_t EncodeNormals(KxUWriteStream* stream, const KxOglArray& normals, int32_t bits);
    int32_t DecodeNormals(KxUReadStream* stream, KxOglArray* normals, int32_t bits);
    int32_t EncodeShortNormals(KxUWriteStream* stream, const KxOglArray& normals, int32_t bits);
    int32_t DecodeShortNormals(KxUReadStream* stream, KxOglArray* normals, int32_t bits);
    int32_t EncodeColours(KxUWriteStream* stream, const KxOglArray& colours, int32_t bits);
    int32_t DecodeColours(KxUReadStream* stream, KxOglArray* colours, int32_t bits);
    int32_t EncodeByteColours(KxUWriteStream* stream, const KxOglArray& colours, int32_t bits);
    int32_t DecodeByteColours(KxUReadStream* stream, KxOglArray* colours, int32_t bits);
    int32_t EncodeTexCoords(KxUWriteStream* stream, const KxOglArray& coords, int32_t bits);
    int32_t DecodeTexCoords(KxUReadStream* stream, KxOglArray* coords);
    int32_t EncodeStripLengths(KxUWriteStream* stream, const KxOglArray& lengths);
    int32_t DecodeStripLengths(KxUReadStream* stream, KxOglArray* lengths);
    int32_t EncodeShortStripLengths(KxUWriteStream* stream, const KxOglArray& lengths);
    int32_t DecodeShortStripLengths(KxUReadStream* stream, KxOglArray* lengths);
    int32_t EncodeIndices(KxUWriteStream* stream, const KxOglArray& indices);
    int32_t DecodeIndices(KxUReadStream* stream, KxOglArray* indices);
    int32_t EncodeShortIndices(KxUWriteStream* stream, const KxOglArray& indices);
    int32_t DecodeShortIndices(KxUReadStream* stream, KxOglArray* indices);

    // Resets the coder for an array of count elements, to be written into writeTo (or read); the
    // dictionary is made afresh at the first value added.
    void Begin(int32_t count, int32_t components, KxUWriteStream* writeTo);
    // The table index of a value, added when new; unused components are 0.
    int32_t AddFloatValue(float a, float b, float c, float d);
    int32_t AddSignedValue(int32_t a, int32_t b, int32_t c, int32_t d);
    int32_t AddUnsignedValue(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void BuildAxisTables(int32_t bits);
    // The table in its single-width form, then the index stream when the table is shorter than
    // the array.
    void WriteTable(int32_t width, bool withWidthByte);
    void WriteComponentTable();
    // Reads the count header into count; true for a negative one. A count of INT_MIN or of
    // magnitude above 10,485,760 gives 16.
    bool ReadCountHeader();

    // The index list as tokens; nothing for an empty list.
    void WriteIndexStream();
    // Appends decoded indices until the list holds count; 0 (and 16) for an invalid token or a
    // reference before the list's start, 0 at the stream's first error. On success highestIndex
    // is the highest decoded index as unsigned, so that axis entries are above every other.
    int32_t ReadIndexStream();
    enum TokenKind { kNewRun, kBackReference, kRepeatRun, kAxis, kExplicit, kInvalid };
    // One token: its kind and value (run length - 1, distance, axis number or explicit index).
    TokenKind ReadIndexToken(int32_t* value);

    int32_t components = 0;
    int32_t count = 0;
    KxUIntVector indices;  // table index per element; -1 - j names axis entry j
    uint32_t highestIndex = 0;
    uint8_t componentBits[4] = {};
    int32_t tableKind = 0;  // 0 none, 1 float, 2 signed, 3 unsigned
    KxOglArray floatTable;
    KxOglArray signedTable;
    KxOglArray unsignedTable;
    int32_t uniqueCount = 0;
    KxOglValueMap dictionary;
    float floatAxes[6][3] = {};
    int32_t intAxes[6][3] = {};
    KxUWriteStream* writeStream = nullptr;
    KxUReadStream* readStream = nullptr;

private:
    int32_t AddValue(const uint32_t key[4], int32_t kind);
    void TrimTable();
    bool ReadFloatTable();
    bool ReadSingleWidthTable(int32_t width, bool withWidthByte, bool isSigned);
    bool ReadComponentTable();
    bool ReadIndices(bool withAxes);
    bool Fail();
};
