// The binary object stream over a sink chain. Values go straight into the chain head's window:
// the fast path is one bounds check and a store, and everything unusual (padding, a window used
// up, a value across two windows, the end of the data, an earlier error) takes the slow path.
// Alignment is reckoned from addresses, which equal stream offsets modulo 8 because every
// window starts 8-aligned and is a multiple of 8 long. With the text flag every value goes to the
// text writers and readers (object_stream_text.cpp) instead.
#include "storage/object_stream.h"

#include <cstring>
#include <type_traits>

#include "runtime/component.h"
#include "runtime/error.h"
#include "storage/stream_sink.h"

namespace {

// Init and Term both work on this record, and its initCount is what IsInitialised returns.
KxUComponent g_object_stream_component;

// The writers cut a longer binary string to this many bytes and ReadStringBytes refuses a longer
// one with error 16, so both directions depend on the same limit.
constexpr int32_t kMaxBinaryString = 16777216;
// The longest header word, without its terminator; ReadHeader sizes its buffer one larger.
constexpr int32_t kMaxWord = 127;
// Eight bytes are enough, since PaddingFor gives at most 7 for a size of 8.
const uint8_t kZeros[8] = {};
// Runs at least this long skip the window copy when the chain allows it.
constexpr size_t kThroughMin = 32768;

// These numbers are stored as 32-bit words in typed binary streams, so changing one changes the
// format of data already written.
enum : int32_t {
    eEndMarker = 1,
    eUInt8 = 2,
    eInt16 = 3,
    eUInt16 = 4,
    eInt32 = 5,
    eUInt32 = 6,
    eFloat = 7,
    eDouble = 8,
    eReal = 9,
    eBool = 10,
    eKind11 = 11,
    eKind12 = 12,
    eString = 13,
    eBytes = 14,
    eInt16Array = 15,
    eUInt16Array = 16,
    eInt32Array = 17,
    eUInt32Array = 18,
    eFloatArray = 19,
    eDoubleArray = 20,
    eRealArray = 21,
    eUInt64 = 24,
    eUInt64Array = 25,
};

bool IsAligned8(const uint8_t* p) {
    return (reinterpret_cast<uintptr_t>(p) & 7) == 0;
}

// Zero bytes needed before a value of size bytes (a power of two up to 8) at p.
size_t PaddingFor(const uint8_t* p, size_t size) {
    // The negated address modulo size is the distance to the next multiple. An address ending in 6
    // with size 4 gives 2, which leads to 8; one that is already aligned gives 0.
    return size_t(0 - reinterpret_cast<uintptr_t>(p)) & (size - 1);
}

// The alignment that p is known to have, up to 8.
int32_t AlignmentOf(const uint8_t* p) {
    const uintptr_t low = reinterpret_cast<uintptr_t>(p) & 7;
    // This isolates the lowest set bit. An address with low bits 6 (binary 110) gives 2, one with
    // 4 gives 4, and an odd one gives 1.
    return low == 0 ? 8 : int32_t(low & (0 - low));
}

// A lone block sink without the pad flag produces the same bytes however they arrive, so long
// binary runs can go straight between the caller's memory and the sink's destination.
KxUStreamBlockSink* ThroughSinkOf(KxUStreamSink* sink, const KxUStreamSettings& settings) {
    // The text form and the filters need to see the bytes in windows, so either of them rules out
    // the direct path.
    if (settings.text || settings.filters.GetLength() > 0) return nullptr;
    KxUStreamBlockSink* block = dynamic_cast<KxUStreamBlockSink*>(sink);
    return block && block->PassesThrough() ? block : nullptr;
}

// The type code of the C++ type that values are held in, for the text form.
template <typename T>
constexpr int32_t StorageOf() {
    // Whatever is not listed falls through to eUInt64, so a new value type needs a line of its own
    // here.
    if constexpr (std::is_same_v<T, uint8_t>) return eUInt8;
    if constexpr (std::is_same_v<T, int16_t>) return eInt16;
    if constexpr (std::is_same_v<T, uint16_t>) return eUInt16;
    if constexpr (std::is_same_v<T, int32_t>) return eInt32;
    if constexpr (std::is_same_v<T, uint32_t>) return eUInt32;
    if constexpr (std::is_same_v<T, float>) return eFloat;
    if constexpr (std::is_same_v<T, double>) return eDouble;
    return eUInt64;
}

// The compression filter also answers to the words that older writers used for it.
bool FilterAccepts(const char* id, const char* word) {
    if (KxUStrEqual(id, word)) return true;
    return KxUStrEqual(id, "kxz") && KxUStrStartsWith(word, "liz") && KxUStrEndsWith(word, "lib");
}

}  // namespace

void KxUStream::Init() {
    // When the component reports that there is nothing to start, the ones below are left alone
    // too. Term stops them in the reverse order.
    if (!KxUComponent::Init(&g_object_stream_component, "KxUStream")) return;
    KxUError::Init();
    KxUString::Init();
    KxUDict::Init();
    KxUStreamSink::Init();
}

void KxUStream::Term() {
    if (!KxUComponent::Term(&g_object_stream_component)) return;
    KxUStreamSink::Term();
    KxUDict::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxUStream::IsInitialised() {
    return g_object_stream_component.initCount;
}

void KxUStreamSettings::SetSchema(KxUStreamSchema* value) {
    // The name and version are taken from the schema at this moment, and a null schema clears
    // both. A reader that begins without a header takes schemaVersion as its dataVersion.
    schema = value;
    schemaName = value ? value->name : nullptr;
    schemaVersion = value ? value->version : 0;
}

void KxUStreamSettings::SetError(int32_t code) {
    // The first error is kept, so a failure during clean-up does not hide its cause. Pulling m_end
    // back to the cursor makes the bounds check of Put and Get fail, which sends later calls to
    // the slow path, where NextWindow gives up because of the error. m_start and m_cursor stay, so
    // the count of bytes used can still be worked out.
    if (!error) error = code;
    m_end = m_cursor;
}

void KxUStreamSettings::DropWindow() {
    // Zero means that no window is held. It fails the alignment test of the fast path for any
    // size, and the equal cursor and end make the slow path borrow a window.
    m_align = 0;
    m_start = m_end = m_cursor = nullptr;
}

// This copies how the stream is to be coded, not its state: the error, the window and the cursor
// of the target stay as they are.
void KxUStreamSettings::CopyCommonSettings(const KxUStreamSettings& other) {
    schema = other.schema;
    schemaName = other.schemaName;
    schemaVersion = other.schemaVersion;
    filters = other.filters;
    text = other.text;
    doubles = other.doubles;
    typed = other.typed;
    encoding = other.encoding;
    std::memcpy(userWords, other.userWords, sizeof userWords);
}

// With filters A and B, A is linked to B and B to the sink, and A is returned as the head. Without
// filters the sink is the head itself.
KxUStreamSink* KxUStreamSettings::LinkChain(KxUStreamSink* sink) {
    const int32_t count = filters.GetLength();
    for (int32_t i = 0; i < count; ++i) filters[i]->SetNext(i + 1 < count ? filters[i + 1] : sink);
    return count ? filters[0] : sink;
}

// After this no filter points at the sink or at another filter, so the filters can be linked
// afresh by the next Begin.
void KxUStreamSettings::UnlinkChain() {
    for (int32_t i = 0; i < filters.GetLength(); ++i) filters[i]->SetNext(nullptr);
}

// ---- Writing ----

bool KxUWriteStream::Begin(bool withHeader, [[maybe_unused]] bool withSchema) {
    error = 0;
    m_indent = 2;
    DropWindow();
    m_begun = false;
    ResetBits();
    const int32_t count = filters.GetLength();
    // The index runs up to count itself: the last round starts the sink, after the filters. If a
    // stage refuses, the ones started before it are ended again, and the refusing stage is not.
    for (int32_t i = 0; i <= count; ++i) {
        KxUStreamSink* stage = i < count ? filters[i] : m_sink;
        if (!stage->BeginWrite(this)) {
            for (int32_t j = 0; j < i; ++j) filters[j]->EndWrite();
            error = 3;
            return false;
        }
    }
    // The chain is linked only now that each stage has begun; the header still goes around the
    // filters because WriteHeader changes the head for its own duration.
    m_head = LinkChain(m_sink);
    m_through = ThroughSinkOf(m_sink, *this);
    if (withHeader) WriteHeader();
    // Unlike the header line, the class table goes through the filters, as WriteHeader has put the
    // chain head back.
    if (withHeader && !error && schema && schema->classTable) WriteClassTable(withSchema);
    // Here every stage has begun, so every one must be ended, even after a failure. Error 7 is
    // recorded only if no earlier error is, because SetError keeps the first.
    if (error) {
        UnlinkChain();
        for (int32_t i = 0; i < count; ++i) {
            if (!filters[i]->EndWrite()) SetError(7);
        }
        if (!m_sink->EndWrite()) SetError(7);
        m_head = nullptr;
        m_through = nullptr;
        return false;
    }
    m_objects.Clear();
    m_nextObject = 100;
    // End returns at once unless this is set, which is why a failing Begin has to end its stages
    // itself.
    m_begun = true;
    return true;
}

// The header line, the typed end marker and the padding go to the sink itself, before any byte
// passes through the filters.
void KxUWriteStream::WriteHeader() {
    // NextWindow and Commit work on m_head, so exchanging it for the sink makes the usual put
    // calls write past the filters. It is restored at the end, also after an error.
    KxUStreamSink* head = m_head;
    m_head = m_sink;
    KxUString8& line = m_scratch;
    // The letters hold the settings by position, and ReadHeader takes them back in the same order.
    // A binary stream with single reals, no type codes and encoding 0 starts with "bsru ". Any
    // encoding other than 1 is written as u, which is read back as 0.
    const char letters[] = {
        text ? 'a' : 'b', doubles ? 'd' : 's', typed ? 'd' : 'r', encoding == 1 ? 'c' : 'u', ' ', 0};
    line.Assign(letters);
    // ChooseSchema knows the word null as the absence of a schema. The schema's place must be
    // filled because the reader takes the first word after the letters as the schema and the later
    // ones as filters.
    line.Append(schema && schemaName ? schemaName : "null");
    for (int32_t i = 0; i < filters.GetLength(); ++i) {
        line.AppendChar(' ');
        line.Append(filters[i]->GetId());
    }
    line.AppendChar('\n');
    PutRaw(line.GetData(), size_t(line.GetLength()));
    PutCode(eEndMarker);
    // The data after the header must start on an 8-byte boundary, since it goes into a new aligned
    // window. The untyped line "bsru null" with its newline is 10 bytes and gets 6 zeros. The
    // typed "bsdu null" is also 10: the end marker is padded to 12 and ends at 16, so no more
    // zeros are needed.
    if (!text) PutRaw(kZeros, PaddingFor(m_cursor, 8));
    if (!error && m_align) {
        if (!m_sink->Commit(int32_t(m_cursor - m_start))) {
            SetError(5);
        } else if (!m_sink->Flush()) {
            SetError(6);
        }
    }
    // The window belonged to the sink. Dropping it makes the next value borrow one from the real
    // chain head.
    DropWindow();
    m_head = head;
}

bool KxUWriteStream::End() {
    if (!m_begun) return false;
    m_begun = false;
    // The marker and the padding are written only while a window is held. A stream that got no
    // data after its header therefore ends without them, and the reader's End looks for them under
    // the same condition.
    if (m_align && !error) {
        PutCode(eEndMarker);
        if (!text) PutRaw(kZeros, PaddingFor(m_cursor, 8));
        if (!error) {
            if (!m_head->Commit(int32_t(m_cursor - m_start))) {
                SetError(5);
            } else if (!m_head->Flush()) {
                SetError(6);
            }
        }
    }
    DropWindow();
    UnlinkChain();
    for (int32_t i = 0; i < filters.GetLength(); ++i) {
        // The stages are ended whatever happened before, from the first filter down to the sink.
        if (!filters[i]->EndWrite()) SetError(7);
    }
    if (!m_sink->EndWrite()) SetError(7);
    m_head = nullptr;
    m_through = nullptr;
    m_objects.Clear();
    return error == 0;
}

void KxUWriteStream::CopySettings(const KxUWriteStream& other) {
    CopyCommonSettings(other);
    CopyTextSettings(other);
}

// Commits the window it replaces, which is used up (or the first), and borrows the next.
bool KxUWriteStream::NextWindow() {
    if (error) return false;
    // A nonzero m_align tells that a window is held whose bytes still have to be committed. The
    // window is dropped before Commit, so a failure leaves no pointer into it.
    if (m_align) {
        const int32_t used = int32_t(m_cursor - m_start);
        DropWindow();
        if (!m_head->Commit(used)) {
            SetError(5);
            return false;
        }
    }
    uint8_t* window = nullptr;
    int32_t length = 0;
    if (!m_head->GetWriteBuffer(&window, &length) || !window || length <= 0) {
        SetError(4);
        return false;
    }
    // Padding is worked out from addresses, so a window that is not 8-aligned would shift it
    // against the stream offsets. The text form has no padding and takes any window.
    if (!text && !IsAligned8(window)) {
        SetError(12);
        return false;
    }
    m_start = m_cursor = window;
    m_end = window + length;
    m_align = text ? 1 : 8;
    return true;
}

// Sends a long run past the window once what the window holds is committed, up to the last
// 8-byte boundary of the stream before its end: the next window starts where an aligned one
// would, and the run's last bytes leave a window held, as End and the padding expect.
void KxUWriteStream::PutThrough(const uint8_t** data, size_t* count) {
    if (!m_through || error || *count < kThroughMin) return;
    // The phase is the cursor's offset within its 8-byte group. At phase 5 with 40000 bytes, 40004
    // is rounded down to 40000 and less the phase gives 39995: the direct part ends on a boundary
    // and 5 bytes remain. Between 1 and 8 bytes are left over for the next window.
    const size_t phase = size_t(reinterpret_cast<uintptr_t>(m_cursor) & 7);
    const size_t n = ((phase + *count - 1) & ~size_t(7)) - phase;
    // The bytes in the window come before the run in the stream, so they must be committed before
    // the sink gets the run directly.
    if (m_align) {
        const int32_t used = int32_t(m_cursor - m_start);
        DropWindow();
        if (!m_head->Commit(used)) {
            SetError(5);
            return;
        }
    }
    if (!m_through->WriteThrough(*data, n)) {
        SetError(5);
        return;
    }
    *data += n;
    *count -= n;
}

void KxUWriteStream::PutRaw(const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // This may take most of a long run and move both variables on; the loop then copies what is
    // left.
    PutThrough(&bytes, &count);
    while (count) {
        // After an error the cursor equals the end and NextWindow returns false, so the rest of
        // the data is dropped without touching memory.
        if (m_cursor == m_end && !NextWindow()) return;
        const size_t room = size_t(m_end - m_cursor);
        const size_t n = count < room ? count : room;
        std::memcpy(m_cursor, bytes, n);
        m_cursor += n;
        bytes += n;
        count -= n;
    }
    // The count can be any number of bytes, so the known alignment is worked out anew. Without
    // this the fast path of Put could store a value at an unaligned offset.
    if (m_align) m_align = AlignmentOf(m_cursor);
}

void KxUWriteStream::PutAligned(const void* data, int32_t size) {
    // The window has to be there before the padding is measured. If the zeros just fill it, as
    // when a double follows with 4 bytes left, PutRaw places the value at the start of the next
    // one.
    if (m_cursor == m_end && !NextWindow()) return;
    PutRaw(kZeros, PaddingFor(m_cursor, size_t(size)));
    PutRaw(data, size_t(size));
}

template <typename T>
inline void KxUWriteStream::Put(T value) {
    constexpr int32_t size = int32_t(sizeof(T));
    // m_align is a lower bound for the cursor's alignment, so one test replaces a look at the
    // address. Two 32-bit values in a row leave it at 4 although the cursor may be on a multiple
    // of 8; a double then takes the slow path, finds that no padding is needed, and PutRaw sets
    // m_align to its true value.
    if (m_align >= size && m_end - m_cursor >= size) {
        std::memcpy(m_cursor, &value, sizeof(T));
        m_cursor += size;
        m_align = size;
        return;
    }
    PutAligned(&value, size);
}

void KxUWriteStream::PutCode(int32_t code) {
    // An untyped stream holds no codes, so its reader must ask for the same types in the same
    // order.
    if (!typed) return;
    if (text) {
        PutTextKeyword(code, -1);
    } else {
        Put<int32_t>(code);
    }
}

template <typename T>
inline void KxUWriteStream::PutValue(int32_t code, T value) {
    // The text writer gets two types: the code that the value is declared as and the C++ type it
    // is held in. They differ for reals, booleans and the like.
    if (text) {
        PutTextValues(code, &value, StorageOf<T>(), 1);
        return;
    }
    PutCode(code);
    Put(value);
}

template <typename Element, typename Source>
void KxUWriteStream::PutArray(int32_t code, const Source* values, int32_t count) {
    constexpr size_t size = sizeof(Element);
    // A negative count is written as an empty array, and GetArray compares the stored count in the
    // same way.
    if (count < 0) count = 0;
    if (text) {
        PutTextValues(code, values, StorageOf<Source>(), count);
        return;
    }
    if (typed) {
        Put<int32_t>(code);
        Put<int32_t>(count);
    }
    // An empty array ends after its count, without padding, and GetArray stops at the same place.
    // If only one side padded here, the values that follow would be read from the wrong offset.
    if (count == 0) return;
    if (m_cursor == m_end && !NextWindow()) return;
    // The elements are aligned to their stored size once, at the start of the array. A typed array
    // of doubles starting at offset 4 has its code and count up to 12, so 4 zeros take it to 16.
    PutRaw(kZeros, PaddingFor(m_cursor, size));
    // Elements that need no conversion go as one block, which also lets a long run bypass the
    // window. Others are converted one by one into the window below.
    if constexpr (std::is_same_v<Element, Source>) {
        PutRaw(values, size_t(count) * size);
        return;
    }
    size_t left = size_t(count);
    while (left) {
        // The room is counted in whole elements, so the inner loop can store without further
        // checks. An element that did not fit would go through PutRaw, which can split it over two
        // windows.
        const size_t room = size_t(m_end - m_cursor) / size;
        if (room == 0) {
            if (m_cursor == m_end) {
                if (!NextWindow()) return;
                continue;
            }
            const Element element = Element(*values++);
            PutRaw(&element, size);
            --left;
            continue;
        }
        const size_t n = left < room ? left : room;
        for (size_t i = 0; i < n; ++i) {
            const Element element = Element(values[i]);
            std::memcpy(m_cursor + i * size, &element, size);
        }
        m_cursor += n * size;
        values += n;
        left -= n;
    }
    // The loop moved the cursor without PutRaw, so the known alignment has to be brought up to
    // date here.
    if (m_align) m_align = AlignmentOf(m_cursor);
}

void KxUWriteStream::WriteUInt8(uint8_t value) {
    PutValue(eUInt8, value);
}

// The pointer forms read through value, which must not be null, and return the stream so that
// calls can be chained.
KxUWriteStream& KxUWriteStream::WriteUInt8(const uint8_t* value) {
    WriteUInt8(*value);
    return *this;
}

void KxUWriteStream::WriteInt16(int16_t value) {
    PutValue(eInt16, value);
}

void KxUWriteStream::WriteUInt16(uint16_t value) {
    PutValue(eUInt16, value);
}

KxUWriteStream& KxUWriteStream::WriteUInt16(const uint16_t* value) {
    WriteUInt16(*value);
    return *this;
}

void KxUWriteStream::WriteInt32Value(int32_t value) {
    PutValue(eInt32, value);
}

KxUWriteStream& KxUWriteStream::WriteInt32(const int32_t* value) {
    WriteInt32Value(*value);
    return *this;
}

void KxUWriteStream::WriteUInt32(uint32_t value) {
    PutValue(eUInt32, value);
}

KxUWriteStream& KxUWriteStream::WriteUInt32(const uint32_t* value) {
    WriteUInt32(*value);
    return *this;
}

void KxUWriteStream::WriteFloat(float value) {
    PutValue(eFloat, value);
}

void KxUWriteStream::WriteDoubleValue(double value) {
    PutValue(eDouble, value);
}

KxUWriteStream& KxUWriteStream::WriteDouble(const double* value) {
    WriteDoubleValue(*value);
    return *this;
}

void KxUWriteStream::WriteReal(double value) {
    // The type code is eReal in both cases; the width follows from the doubles setting alone. The
    // reader gets that setting from the header, or must be given the same one when there is no
    // header.
    if (doubles) {
        PutValue(eReal, value);
    } else {
        PutValue(eReal, float(value));
    }
}

void KxUWriteStream::WriteBoolWord(uint32_t word) {
    PutValue(eBool, word);
}

KxUWriteStream& KxUWriteStream::WriteBool(const bool* value) {
    // Booleans take a full 32-bit word, 1 or 0, and ReadBool accepts just 1 as true.
    WriteBoolWord(*value ? 1 : 0);
    return *this;
}

void KxUWriteStream::WriteKind11Word(uint32_t value) {
    PutValue(eKind11, value);
}

void KxUWriteStream::WriteKind12Word(uint32_t value) {
    PutValue(eKind12, value);
}

void KxUWriteStream::WriteUInt64(uint64_t value) {
    PutValue(eUInt64, value);
}

KxUWriteStream& KxUWriteStream::WriteUInt64(const uint64_t* value) {
    WriteUInt64(*value);
    return *this;
}

void KxUWriteStream::PutStringBytes(const char* bytes, int32_t length) {
    if (text) {
        PutTextString(bytes, length);
        return;
    }
    PutCode(eString);
    // A null string is stored as length -1 and so stays distinct from an empty one, whose length
    // is 0. The bytes follow the length without terminator or padding; the next wider value brings
    // its own padding.
    if (!bytes) {
        Put<int32_t>(-1);
        return;
    }
    Put<int32_t>(length);
    PutRaw(bytes, size_t(length));
}

void KxUWriteStream::WriteString(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    // Comparing before the cast keeps a length beyond the int32_t range from turning into a wrong
    // number.
    PutStringBytes(text, length > size_t(kMaxBinaryString) ? kMaxBinaryString : int32_t(length));
}

void KxUWriteStream::WriteOwnedString(char* text) {
    WriteString(text);
    // The text is freed whether or not the write succeeded, so the caller must not use it after
    // the call.
    KxUStrFree(text);
}

void KxUWriteStream::WriteString8(const KxUString8& text) {
    const int32_t length = text.GetLength();
    PutStringBytes(text.GetData(), length > kMaxBinaryString ? kMaxBinaryString : length);
}

void KxUWriteStream::WriteWideString(const char16_t* text) {
    if (!text) {
        PutStringBytes(nullptr, 0);
        return;
    }
    // The reader's ReadWideString makes the same choice by encoding: 1 is the narrow form,
    // anything else is UTF-8. The scratch string is overwritten by each call.
    if (encoding == 1) {
        KxUString8::FromWide(text, &m_scratch);
    } else {
        KxUString8::FromWideUtf8(text, &m_scratch, encoding != 2);
    }
    // The text is not null here, so a conversion without data must be written as an empty string
    // and not as an absent one.
    const char* bytes = m_scratch.GetData() ? m_scratch.GetData() : "";
    int32_t length = m_scratch.GetLength();
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte beyond the limit is
    // one, the length steps back to the byte that starts the character, and the whole character is
    // left out.
    if (length > kMaxBinaryString) {
        // A character cut in two would make the whole string undecodable for the reader.
        length = kMaxBinaryString;
        while (length > 0 && (uint8_t(bytes[length]) & 0xC0) == 0x80) --length;
    }
    PutStringBytes(bytes, length);
}

void KxUWriteStream::WriteOwnedWideString(char16_t* text) {
    WriteWideString(text);
    KxUWcsFree(text);
}

void KxUWriteStream::WriteKxUString(const KxUString& text) {
    WriteWideString(text.GetData());
}

void KxUWriteStream::WriteBytes(const void* data, int32_t count) {
    if (count < 0) count = 0;
    if (text) {
        PutTextValues(eBytes, data, eUInt8, count);
        return;
    }
    // Bytes need no alignment, so they follow the count directly, or the previous value when the
    // stream is untyped.
    if (typed) {
        Put<int32_t>(eBytes);
        Put<int32_t>(count);
    }
    PutRaw(data, size_t(count));
}

void KxUWriteStream::WriteInt16Array(const int16_t* values, int32_t count) {
    PutArray<int16_t>(eInt16Array, values, count);
}

void KxUWriteStream::WriteUInt16Array(const uint16_t* values, int32_t count) {
    PutArray<uint16_t>(eUInt16Array, values, count);
}

void KxUWriteStream::WriteInt32Array(const int32_t* values, int32_t count) {
    PutArray<int32_t>(eInt32Array, values, count);
}

void KxUWriteStream::WriteUInt32Array(const uint32_t* values, int32_t count) {
    PutArray<uint32_t>(eUInt32Array, values, count);
}

void KxUWriteStream::WriteFloatArray(const float* values, int32_t count) {
    PutArray<float>(eFloatArray, values, count);
}

void KxUWriteStream::WriteDoubleArray(const double* values, int32_t count) {
    PutArray<double>(eDoubleArray, values, count);
}

void KxUWriteStream::WriteRealArray(const double* values, int32_t count) {
    // Stored as floats, the values are narrowed one by one in PutArray's conversion loop and lose
    // precision.
    if (doubles) {
        PutArray<double>(eRealArray, values, count);
    } else {
        PutArray<float>(eRealArray, values, count);
    }
}

void KxUWriteStream::WriteUInt64Array(const uint64_t* values, int32_t count) {
    PutArray<uint64_t>(eUInt64Array, values, count);
}

void KxUWriteStream::ResetBits() {
    m_bits = 0;
    // 32 free bits mean an empty word, which FlushBits does not write.
    m_bitsFree = 32;
    m_bitsWords = 0;
}

void KxUWriteStream::WriteBits(uint32_t value, int32_t count) {
    if (count <= 0) return;
    if (count > 32) count = 32;
    // The mask removes bits above count, which would otherwise spill into bits already packed. A
    // count of 32 needs no mask, and shifting by 32 would be undefined.
    if (count < 32) value &= (1u << count) - 1;
    if (count <= m_bitsFree) {
        m_bitsFree = uint8_t(m_bitsFree - count);
        // Bits fill the word from the top. Three bits 101 in an empty word leave 29 free and are
        // shifted up by 29, which makes the word 0xA0000000. Until the word is full it is held
        // here and not in the stream, so other values written meanwhile come before it.
        m_bits |= value << m_bitsFree;
        if (m_bitsFree > 0) return;
        WriteUInt32(m_bits);
        ++m_bitsWords;
        m_bits = 0;
        m_bitsFree = 32;
        return;
    }
    // The value straddles two words. With 4 bits free and 10 to write, rest is 6: the upper 4 bits
    // complete this word, and the lower 6 become the top of the next, leaving 26 free. As at least
    // one bit was free, rest lies between 1 and 31 and the shifts are defined.
    const int32_t rest = count - m_bitsFree;
    WriteUInt32(m_bits | (value >> rest));
    ++m_bitsWords;
    m_bitsFree = uint8_t(32 - rest);
    m_bits = (value & ((1u << rest) - 1)) << m_bitsFree;
}

int32_t KxUWriteStream::FlushBits() {
    // The unused low bits of the last word go out as zeros. End does not do this, so a caller must
    // flush before ending the stream. The result counts the words written since ResetBits, and
    // flushing does not restart the count.
    if (m_bitsFree < 32) {
        WriteUInt32(m_bits);
        ++m_bitsWords;
        m_bits = 0;
        m_bitsFree = 32;
    }
    return m_bitsWords;
}

// ---- Reading ----

bool KxUReadStream::Begin(bool withHeader, bool withSchema) {
    error = 0;
    dataVersion = 0;
    DropWindow();
    m_endOfData = 0;
    m_lineNumber = 1;
    m_begun = false;
    ResetBits();
    // With a header the sink has to start alone, because only the header tells which filters take
    // part. Without one the caller must have set the filters and the format beforehand.
    if (withHeader) {
        if (!m_sink->BeginRead(this)) return false;
        m_head = m_sink;
        ReadHeader(withSchema);
        // Just the bytes of the header are given back as used, so the first filter starts reading
        // directly after them. The window is then dropped because it was borrowed from the sink
        // and not from the chain.
        if (m_align && !error && !m_sink->Consume(int32_t(m_cursor - m_start))) SetError(10);
        DropWindow();
        for (int32_t i = 0; !error && i < filters.GetLength(); ++i) {
            if (!filters[i]->BeginRead(this)) {
                for (int32_t j = 0; j < i; ++j) filters[j]->EndRead();
                SetError(8);
            }
        }
        if (error) {
            m_sink->EndRead();
            m_head = nullptr;
            return false;
        }
    } else {
        // No header names a version, so the data is taken to have the version of the schema that
        // was set.
        dataVersion = schemaVersion;
        const int32_t count = filters.GetLength();
        for (int32_t i = 0; i <= count; ++i) {
            KxUStreamSink* stage = i < count ? filters[i] : m_sink;
            if (!stage->BeginRead(this)) {
                for (int32_t j = 0; j < i; ++j) filters[j]->EndRead();
                error = 8;
                return false;
            }
        }
    }
    // From here on reads go through the filters, the class table included, just as the writer sent
    // it.
    m_head = LinkChain(m_sink);
    m_through = ThroughSinkOf(m_sink, *this);
    m_begun = true;
    PrepareObjects();
    if (withHeader && withSchema && schema && schema->classTable) ReadClassTable();
    return true;
}

bool KxUReadStream::End(bool skipRest) {
    if (!m_begun) return false;
    m_begun = false;
    // This takes up what the writer's End appended: the marker in a typed stream, the zeros in an
    // untyped binary one. In text the rest of the window is given up as well.
    if (skipRest && m_align && !error) {
        if (text) {
            if (typed) GetTextEndMarker(false);
            m_cursor = m_end;
        } else if (typed) {
            Get<int32_t>();
        } else {
            SkipPadding(8);
        }
    }
    // Bytes taken are reported even after an error, since SetError leaves the start and the cursor
    // in place.
    if (m_align && !m_head->Consume(int32_t(m_cursor - m_start))) SetError(10);
    DropWindow();
    // Only a read that took what the writer wrote checks how the filters' data ends; one that
    // stops early on purpose leaves the rest unread.
    for (int32_t i = 0; skipRest && i < filters.GetLength() && !error; ++i) {
        if (filters[i]->FinishRead() != 0) SetError(9);
    }
    UnlinkChain();
    for (int32_t i = 0; i < filters.GetLength(); ++i) {
        if (!filters[i]->EndRead()) SetError(11);
    }
    if (!m_sink->EndRead()) SetError(11);
    m_head = nullptr;
    m_through = nullptr;
    FinishObjects();
    ClearObjects();
    return error == 0;
}

void KxUReadStream::CopySettings(const KxUReadStream& other) {
    CopyCommonSettings(other);
    availableFilters = other.availableFilters;
    knownSchemas = other.knownSchemas;
}

// Consumes the window it replaces and borrows the next: 0 with a window, 1 at the end of the
// data (the caller names the error), -1 on an error.
int32_t KxUReadStream::NextWindow() {
    if (error) return -1;
    if (m_align) {
        const int32_t used = int32_t(m_cursor - m_start);
        DropWindow();
        if (!m_head->Consume(used)) {
            SetError(10);
            return -1;
        }
    }
    uint8_t* window = nullptr;
    int32_t length = 0;
    if (m_head->GetReadBuffer(&window, &length) != 0) {
        SetError(9);
        return -1;
    }
    // A successful call without a window means the end of the data. It is not an error in itself:
    // PeekBytes just returns 0, while callers that still need bytes set their own error.
    if (!window || length <= 0) {
        m_endOfData = 1;
        return 1;
    }
    if (!text && !IsAligned8(window)) {
        SetError(12);
        return -1;
    }
    m_start = m_cursor = window;
    m_end = window + length;
    m_align = text ? 1 : 8;
    return 0;
}

// Reads the start of a long run straight into data once the window is used up, up to the last
// 8-byte boundary of the stream before its end, so that a window is held after the run: the
// count read, 0 when the run is read through windows. A block sink reads short only at the end
// of its data, which the next window then reports.
size_t KxUReadStream::GetThrough(uint8_t* data, size_t count) {
    // The window must be used up, since its unread bytes come before those the sink would deliver.
    // A window held at this point is consumed first for the same reason.
    if (!m_through || error || count < kThroughMin || m_cursor != m_end) return 0;
    if (m_align) {
        if (!IsAligned8(m_cursor)) return 0;
        const int32_t used = int32_t(m_cursor - m_start);
        DropWindow();
        if (!m_head->Consume(used)) {
            SetError(10);
            return 0;
        }
    }
    size_t got = 0;
    // Rounding count - 1 down to a multiple of 8 leaves 1 to 8 bytes for the next window: 32768
    // bytes give 32760 directly and 8 through the window. After a failure the error stops the
    // caller's NextWindow.
    if (m_through->ReadThrough(data, (count - 1) & ~size_t(7), &got) != 0) SetError(9);
    return got;
}

bool KxUReadStream::GetRaw(void* data, size_t count) {
    uint8_t* out = static_cast<uint8_t*>(data);
    while (count) {
        if (m_cursor == m_end) {
            const size_t through = GetThrough(out, count);
            out += through;
            count -= through;
            // GetThrough leaves at least one byte of the run, so a new window is needed in either
            // case. If there is none, the part of data not filled is zeroed, so the caller does
            // not see uninitialised memory.
            const int32_t result = NextWindow();
            if (result != 0) {
                if (result == 1) SetError(18);
                std::memset(out, 0, count);
                return false;
            }
        }
        const size_t left = size_t(m_end - m_cursor);
        const size_t n = count < left ? count : left;
        std::memcpy(out, m_cursor, n);
        m_cursor += n;
        out += n;
        count -= n;
    }
    if (m_align) m_align = AlignmentOf(m_cursor);
    return true;
}

// Steps over the zero bytes before a value of size bytes; each must be there and be zero.
bool KxUReadStream::SkipPadding(int32_t size) {
    if (error) return false;
    // The count of zeros is fixed before the loop, as the cursor moves in it. m_align is not
    // updated here, but it can only be too low afterwards, which costs a slow path and no wrong
    // offset.
    for (size_t pad = PaddingFor(m_cursor, size_t(size)); pad > 0; --pad) {
        if (m_cursor == m_end) {
            const int32_t result = NextWindow();
            if (result != 0) {
                if (result == 1) SetError(15);
                return false;
            }
        }
        if (*m_cursor != 0) {
            SetError(15);
            return false;
        }
        ++m_cursor;
    }
    return true;
}

bool KxUReadStream::GetAligned(void* value, int32_t size) {
    // After an error, or with padding that is not zero, the value is zeroed, so that a failed Get
    // yields 0.
    if (error || (!text && !SkipPadding(size))) {
        std::memset(value, 0, size_t(size));
        return false;
    }
    return GetRaw(value, size_t(size));
}

template <typename T>
inline T KxUReadStream::Get() {
    constexpr int32_t size = int32_t(sizeof(T));
    T value;
    // This mirrors Put with the same lower bound in m_align. A call after an error fails the test
    // of the bytes left and ends in GetAligned, which zeroes the value.
    if (m_align >= size && m_end - m_cursor >= size) {
        std::memcpy(&value, m_cursor, sizeof(T));
        m_cursor += size;
        m_align = size;
        return value;
    }
    GetAligned(&value, size);
    return value;
}

void KxUReadStream::SkipCode(int32_t codes) {
    if (!typed) return;
    // The codes are read as ordinary values, so their own padding is taken along. An untyped
    // stream has none to step over.
    for (int32_t i = 0; i < codes; ++i) Get<int32_t>();
}

template <typename T>
inline T KxUReadStream::GetValue(int32_t code) {
    if (text) {
        T value{};
        GetTextValues(code, &value, StorageOf<T>(), 1);
        return value;
    }
    SkipCode(1);
    return Get<T>();
}

template <typename Element, typename Target>
void KxUReadStream::GetArray(int32_t code, Target* values, int32_t count) {
    constexpr size_t size = sizeof(Element);
    if (text) {
        GetTextValues(code, values, StorageOf<Target>(), count);
        return;
    }
    if (typed) {
        // The count a typed array announces must be the one read: any other desynchronises what
        // follows.
        SkipCode(1);
        const int32_t stored = Get<int32_t>();
        // The writer stores 0 for a negative count, so a negative request is compared as 0.
        if (!error && stored != (count < 0 ? 0 : count)) SetError(16);
    }
    if (count <= 0) return;
    size_t left = size_t(count);
    // The padding is checked once, before the first element, and a failure zeroes the whole
    // target.
    if (error || (!text && !SkipPadding(int32_t(size)))) {
        std::memset(values, 0, left * sizeof(Target));
        return;
    }
    while (left) {
        const size_t available = size_t(m_end - m_cursor) / size;
        if (available == 0) {
            Element element;
            if (m_cursor == m_end) {
                if constexpr (std::is_same_v<Element, Target>) {
                    // For 10000 floats the direct read asks for 39992 of 40000 bytes, which is
                    // 9998 elements. At least one element is left, so the window borrowed next is
                    // needed.
                    const size_t through = GetThrough(reinterpret_cast<uint8_t*>(values), left * size) / size;
                    values += through;
                    left -= through;
                }
                const int32_t result = NextWindow();
                if (result == 0) continue;
                if (result == 1) SetError(18);
            } else if (GetRaw(&element, size)) {
                *values++ = Target(element);
                --left;
                continue;
            }
            // Both failures end here: the elements read so far are kept and the remaining ones are
            // zeroed.
            std::memset(values, 0, left * sizeof(Target));
            return;
        }
        const size_t n = left < available ? left : available;
        if constexpr (std::is_same_v<Element, Target>) {
            // Values of the stored type are copied as a block; reals stored as floats are widened
            // one at a time in the other branch.
            std::memcpy(values, m_cursor, n * size);
        } else {
            for (size_t i = 0; i < n; ++i) {
                Element element;
                std::memcpy(&element, m_cursor + i * size, size);
                values[i] = Target(element);
            }
        }
        m_cursor += n * size;
        values += n;
        left -= n;
    }
    if (m_align) m_align = AlignmentOf(m_cursor);
}

uint8_t KxUReadStream::ReadUInt8() {
    return GetValue<uint8_t>(eUInt8);
}

KxUReadStream& KxUReadStream::ReadUInt8(uint8_t& value) {
    value = ReadUInt8();
    return *this;
}

int16_t KxUReadStream::ReadInt16() {
    return GetValue<int16_t>(eInt16);
}

uint16_t KxUReadStream::ReadUInt16() {
    return GetValue<uint16_t>(eUInt16);
}

KxUReadStream& KxUReadStream::ReadUInt16(uint16_t& value) {
    value = ReadUInt16();
    return *this;
}

int32_t KxUReadStream::ReadInt32() {
    return GetValue<int32_t>(eInt32);
}

KxUReadStream& KxUReadStream::ReadInt32(int32_t& value) {
    value = ReadInt32();
    return *this;
}

int32_t KxUReadStream::ReadCount() {
    // A negative count becomes 0 together with error 16, so a caller can loop over the result
    // before it looks at the error.
    const int32_t count = ReadInt32();
    if (count >= 0) return count;
    SetError(16);
    return 0;
}

int32_t KxUReadStream::ReadCountMax(int32_t max) {
    const int32_t count = ReadInt32();
    // The limit is inclusive, and a count above it is not clamped but refused.
    if (count >= 0 && count <= max) return count;
    SetError(16);
    return 0;
}

uint32_t KxUReadStream::ReadUInt32() {
    return GetValue<uint32_t>(eUInt32);
}

KxUReadStream& KxUReadStream::ReadUInt32(uint32_t& value) {
    value = ReadUInt32();
    return *this;
}

float KxUReadStream::ReadFloat() {
    return GetValue<float>(eFloat);
}

double KxUReadStream::ReadDoubleValue() {
    return GetValue<double>(eDouble);
}

KxUReadStream& KxUReadStream::ReadDouble(double& value) {
    value = ReadDoubleValue();
    return *this;
}

double KxUReadStream::ReadReal() {
    // The width follows doubles, as in WriteReal. Choosing the other width would put all later
    // values out of step.
    return doubles ? GetValue<double>(eReal) : double(GetValue<float>(eReal));
}

uint32_t KxUReadStream::ReadBoolWord() {
    return GetValue<uint32_t>(eBool);
}

KxUReadStream& KxUReadStream::ReadBool(bool& value) {
    // Words other than 1, nonzero ones included, read as false.
    value = ReadBoolWord() == 1;
    return *this;
}

uint32_t KxUReadStream::ReadKind11Word() {
    return GetValue<uint32_t>(eKind11);
}

uint32_t KxUReadStream::ReadKind12Word() {
    return GetValue<uint32_t>(eKind12);
}

uint64_t KxUReadStream::ReadUInt64() {
    return GetValue<uint64_t>(eUInt64);
}

KxUReadStream& KxUReadStream::ReadUInt64(uint64_t& value) {
    value = ReadUInt64();
    return *this;
}

void KxUReadStream::ReadString(KxUString8& target) {
    // An absent string and a failed read both leave target null; error tells them apart.
    if (!ReadStringBytes(target)) target.Assign(nullptr);
}

// The string grows with the bytes that arrive, so a false length in damaged data costs no more
// memory than the data itself. False for none and after a failure, with what target holds left
// undefined but its buffer kept: a reused target is not freed and made anew for every absent text.
bool KxUReadStream::ReadStringBytes(KxUString8& target) {
    if (text) {
        GetTextString(target);
        return target.GetData() != nullptr;
    }
    SkipCode(1);
    const int32_t length = Get<int32_t>();
    if (error || length == -1) return false;
    // The length is checked before the target is touched, so a negative or oversized one cannot
    // reach Reserve.
    if (length < -1 || length > kMaxBinaryString) {
        SetError(16);
        return false;
    }
    if (!target.SetEmpty()) {
        SetError(16);
        return false;
    }
    int32_t got = 0;
    while (got < length) {
        if (m_cursor == m_end) {
            const int32_t result = NextWindow();
            if (result != 0) {
                if (result == 1) SetError(18);
                return false;
            }
        }
        // At most the bytes in the current window are taken in one round, so a string may span any
        // number of windows.
        const int32_t left =
            int32_t(m_end - m_cursor) < length - got ? int32_t(m_end - m_cursor) : length - got;
        if (got + left >= target.GetCapacity()) {
            // The capacity doubles until it has reached half the length and then goes straight to
            // the length. For 1000 bytes and a capacity of 256 it becomes 512 and then 1000,
            // unless a single window brings more than that.
            const int32_t doubled = target.GetCapacity() < length / 2 ? target.GetCapacity() * 2 : length;
            target.Reserve(doubled > got + left ? doubled : got + left);
            if (!target.GetBuffer()) {
                SetError(16);
                return false;
            }
        }
        std::memcpy(target.GetBuffer() + got, m_cursor, size_t(left));
        m_cursor += left;
        got += left;
    }
    target.ReleaseBuffer(length);
    if (m_align) m_align = AlignmentOf(m_cursor);
    return true;
}

void KxUReadStream::ReadWideString(KxUString& target) {
    // Bytes may have arrived although an error is set, so the error is tested as well before
    // anything is decoded.
    if (!ReadStringBytes(m_scratch) || error) {
        target.Assign(nullptr);
        return;
    }
    if (encoding == 1) {
        target.Assign8(m_scratch.GetData());
    } else if (!KxUString::FromUtf8(m_scratch.GetData(), m_scratch.GetLength(), &target)) {
        SetError(16);
        target.Assign(nullptr);
    }
}

void KxUReadStream::ReadBytes(void* buffer, int32_t count) {
    if (text) {
        GetTextValues(eBytes, buffer, eUInt8, count);
        return;
    }
    // In a typed stream the type code and the count come before the bytes; both are stepped over.
    SkipCode(2);
    if (count <= 0) return;
    if (error) {
        std::memset(buffer, 0, size_t(count));
        return;
    }
    GetRaw(buffer, size_t(count));
}

void KxUReadStream::ReadInt16Array(int16_t* values, int32_t count) {
    GetArray<int16_t>(eInt16Array, values, count);
}

void KxUReadStream::ReadUInt16Array(uint16_t* values, int32_t count) {
    GetArray<uint16_t>(eUInt16Array, values, count);
}

void KxUReadStream::ReadInt32Array(int32_t* values, int32_t count) {
    GetArray<int32_t>(eInt32Array, values, count);
}

void KxUReadStream::ReadUInt32Array(uint32_t* values, int32_t count) {
    GetArray<uint32_t>(eUInt32Array, values, count);
}

void KxUReadStream::ReadFloatArray(float* values, int32_t count) {
    GetArray<float>(eFloatArray, values, count);
}

void KxUReadStream::ReadRealArray(double* values, int32_t count) {
    // This must match the writer's setting, as the elements are stored 8 or 4 bytes wide under one
    // code.
    if (doubles) {
        GetArray<double>(eRealArray, values, count);
    } else {
        GetArray<float>(eRealArray, values, count);
    }
}

void KxUReadStream::ResetBits() {
    m_bits = 0;
    // With no bits left, the next ReadBits fetches a new word.
    m_bitsLeft = 0;
    m_bitsWords = 0;
}

int32_t KxUReadStream::PeekBytes(const uint8_t** bytes) {
    *bytes = nullptr;
    // Typed and text streams give 0, as their values are not plain bytes in the window. The result
    // is just what the current window still holds and not the length of the remaining data. The
    // pointer lasts until a later read replaces the window, and nothing is used up until TakeBytes
    // is called.
    if (error || typed || text) return 0;
    if (m_cursor == m_end && NextWindow() != 0) return 0;
    *bytes = m_cursor;
    return int32_t(m_end - m_cursor);
}

void KxUReadStream::TakeBytes(int32_t count) {
    // The count must not exceed what PeekBytes returned, because the cursor moves without a bounds
    // check.
    m_cursor += count;
    if (m_align) m_align = AlignmentOf(m_cursor);
}

uint32_t KxUReadStream::ReadBits(int32_t count) {
    if (count <= 0) return 0;
    if (count > 32) count = 32;
    uint64_t result = 0;
    while (count > 0) {
        // A word is fetched only when bits are needed from it. Where the writer called FlushBits
        // in the middle of a stream, the reader has to call ResetBits to drop the rest of its word
        // and start with the next.
        if (m_bitsLeft == 0) {
            m_bits = ReadUInt32();
            m_bitsLeft = 32;
            ++m_bitsWords;
        }
        const int32_t take = count < m_bitsLeft ? count : m_bitsLeft;
        m_bitsLeft -= take;
        // Bits come from the top of the word, and earlier ones end up higher in the result. To
        // read 10 bits with 4 left, the first round takes 4; the second shifts them up by 6 and
        // adds the top 6 of the next word. The 64-bit arithmetic keeps a shift by 32 defined.
        result = (result << take) | ((uint64_t(m_bits) >> m_bitsLeft) & ((uint64_t(1) << take) - 1));
        count -= take;
    }
    return uint32_t(result);
}

// ---- The header ----

// The next byte of the chain head, -1 at the end of the data (error 18) or on an error.
int32_t KxUReadStream::GetByte() {
    if (m_cursor == m_end) {
        const int32_t result = NextWindow();
        if (result != 0) {
            if (result == 1) SetError(18);
            return -1;
        }
    }
    // The cursor stays where it is, so ReadWord can look at a character and leave it unread.
    return *m_cursor;
}

// One space-separated word of the header line into word (at most 127 characters). A newline ends
// the line; so does a longer word, whose rest is left unread.
bool KxUReadStream::ReadWord(char* word, bool* lineEnded) {
    int32_t length = 0;
    word[0] = 0;
    while (!*lineEnded) {
        const int32_t c = GetByte();
        if (c < 0) return false;
        // A word of exactly 127 characters is still accepted if a separator follows. The test
        // comes before the store, so there is room for the terminator.
        if (length == kMaxWord && c != ' ' && c != '\n' && c != '\r') {
            *lineEnded = true;
            break;
        }
        ++m_cursor;
        // Carriage returns are dropped, so lines ending in CR and LF read like those ending in LF.
        if (c == '\r') continue;
        if (c == '\n') {
            ++m_lineNumber;
            *lineEnded = true;
        } else if (c != ' ') {
            word[length++] = char(c);
        } else if (length > 0) {
            // A space ends the word only once it has begun; leading and repeated spaces are
            // skipped. A line that ends after a space therefore yields one empty word, which
            // ReadHeader passes over.
            break;
        }
    }
    word[length] = 0;
    if (m_align) m_align = AlignmentOf(m_cursor);
    return true;
}

void KxUReadStream::ChooseSchema(const char* name, bool withSchema) {
    if (std::strcmp(name, "null") == 0) {
        SetSchema(nullptr);
        return;
    }
    // Exact names are tried over the whole list first, so a match function earlier in the list
    // cannot claim a name that belongs to another schema.
    for (int32_t i = 0; i < knownSchemas.GetLength(); ++i) {
        if (KxUStrEqual(knownSchemas[i]->name, name)) {
            SetSchema(knownSchemas[i]);
            dataVersion = knownSchemas[i]->version;
            return;
        }
    }
    for (int32_t i = 0; i < knownSchemas.GetLength(); ++i) {
        KxUStreamSchema* candidate = knownSchemas[i];
        // The match function is given dataVersion to fill in; after an exact name the schema's own
        // version is used instead.
        if (candidate->match && candidate->match(candidate, name, &dataVersion)) {
            SetSchema(candidate);
            return;
        }
    }
    // An unknown name is an error only for a caller that wants the schema. Otherwise the stream
    // keeps the schema it had.
    if (withSchema) SetError(14);
}

// A filter joins the chain once at most: a header naming one twice must not link it to itself.
bool KxUReadStream::ChooseFilter(const char* word) {
    for (int32_t i = 0; i < availableFilters.GetLength(); ++i) {
        KxUStreamFilter* filter = availableFilters[i];
        if (FilterAccepts(filter->GetId(), word) && filters.IndexOf(filter) < 0) {
            // The filters are added in the order of the header, which is the writer's own, so the
            // chain is linked in the same order on both sides.
            filters.PushBack(filter);
            return true;
        }
    }
    return false;
}

bool KxUReadStream::ReadHeader(bool withSchema) {
    // The header decides on the filters, and any that were set before are removed.
    filters.Resize(0);
    char word[kMaxWord + 1];
    bool lineEnded = false;
    if (!ReadWord(word, &lineEnded)) return false;
    char letters[4] = {};
    // The letters come in two forms: as one word, such as asru, or spread over four words after
    // one that starts with a #, of which the first character counts.
    if (word[0] == '#') {
        for (char& letter : letters) {
            if (!ReadWord(word, &lineEnded)) return false;
            letter = word[0];
        }
    } else {
        // Positions missing from a short word stay zero, which reads as binary, single, untyped
        // and encoding 1.
        for (int32_t i = 0; i < 4 && word[i]; ++i) letters[i] = word[i];
    }
    text = letters[0] == 'a';
    doubles = letters[1] == 'd';
    typed = letters[2] == 'd';
    encoding = letters[3] == 'u' ? 0 : 1;
    bool first = true;
    while (!lineEnded && !error) {
        if (!ReadWord(word, &lineEnded)) return false;
        if (!word[0]) continue;
        // The first word after the letters is the schema's place and each later one must name an
        // available filter, or the header fails with error 14.
        if (first) {
            ChooseSchema(word, withSchema);
            first = false;
        } else if (!ChooseFilter(word)) {
            SetError(14);
        }
    }
    if (text) {
        if (typed) GetTextEndMarker(true);
        return !error;
    }
    if (error) return false;
    // This follows what WriteHeader appended: Get steps over the padding before the end marker and
    // takes the marker, and then the zeros up to the 8-byte boundary are checked.
    if (typed) Get<int32_t>();
    SkipPadding(8);
    return !error;
}
