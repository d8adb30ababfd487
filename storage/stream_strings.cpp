// String operators over object streams: the heap-string and vector forms go through a scratch
// string object, so that the stream's length checks and text decoding apply to every form alike.
#include "storage/stream_strings.h"

namespace {

// Larger counts are malformed, as longer strings are.
constexpr int32_t kMaxCount = 16777216;
// At most this many holder slots are reserved ahead: a count is only trusted as far as strings
// actually arrive, so a hostile count cannot allocate more than the data it comes with.
constexpr int32_t kReserveAhead = 4096;

void ReadInto(KxUReadStream& stream, char*& text) {
    KxUString8 scratch;
    stream.ReadString(scratch);
    if (stream.error) scratch.Assign(nullptr);
    KxUStrAssignN(&text, scratch.GetData(), scratch.GetLength());
}

void ReadInto(KxUReadStream& stream, char16_t*& text) {
    KxUString scratch;
    stream.ReadWideString(scratch);
    if (stream.error) scratch.Assign(nullptr);
    KxUWcsAssignN(&text, scratch.GetData(), scratch.GetLength());
}

void WriteOne(KxUWriteStream& stream, const char* text) {
    stream.WriteString(text);
}

void WriteOne(KxUWriteStream& stream, const char16_t* text) {
    stream.WriteWideString(text);
}

template <typename Holder>
KxUReadStream& ReadVector(KxUReadStream& stream, KxUHolderVector<Holder>& vector) {
    vector.DeleteAll();
    const int32_t count = stream.ReadCountMax(kMaxCount);
    if (stream.error) return stream;
    vector.Reserve(count < kReserveAhead ? count : kReserveAhead);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        Holder* holder = Holder::Create(nullptr);
        if (!holder) {
            stream.SetError(16);
            break;
        }
        ReadInto(stream, holder->Text());
        vector.PushBack(holder);
    }
    if (stream.error) vector.DeleteAll();
    return stream;
}

template <typename Holder>
KxUWriteStream& WriteVector(KxUWriteStream& stream, const KxUHolderVector<Holder>& vector) {
    stream.WriteInt32Value(vector.GetLength());
    for (int32_t i = 0; i < vector.GetLength(); ++i) {
        const Holder* holder = vector.GetAt(i);
        WriteOne(stream, holder ? holder->Get() : nullptr);
    }
    return stream;
}

}  // namespace

KxUReadStream& KxUStreamReadString8(KxUReadStream& stream, KxUString8& text) {
    stream.ReadString(text);
    return stream;
}

KxUReadStream& KxUStreamReadString(KxUReadStream& stream, KxUString& text) {
    stream.ReadWideString(text);
    return stream;
}

KxUReadStream& KxUStreamReadCStr(KxUReadStream& stream, char*& text) {
    ReadInto(stream, text);
    return stream;
}

KxUReadStream& KxUStreamReadWStr(KxUReadStream& stream, char16_t*& text) {
    ReadInto(stream, text);
    return stream;
}

KxUWriteStream& KxUStreamWriteCStr(KxUWriteStream& stream, const char* text) {
    stream.WriteString(text);
    return stream;
}

KxUWriteStream& KxUStreamWriteWStr(KxUWriteStream& stream, const char16_t* text) {
    stream.WriteWideString(text);
    return stream;
}

KxUReadStream& KxUStreamReadStrVector(KxUReadStream& stream, KxUStringPtrVector& vector) {
    return ReadVector(stream, vector);
}

KxUReadStream& KxUStreamReadWStrVector(KxUReadStream& stream, KxUWStringPtrVector& vector) {
    return ReadVector(stream, vector);
}

KxUWriteStream& KxUStreamWriteStrVector(KxUWriteStream& stream, const KxUStringPtrVector& vector) {
    return WriteVector(stream, vector);
}

KxUWriteStream& KxUStreamWriteWStrVector(KxUWriteStream& stream, const KxUWStringPtrVector& vector) {
    return WriteVector(stream, vector);
}
