// The object stream reader, binary and text: a program of read calls from the input's head runs
// over the rest, or the rest is copied as typed values. Objects come from the two classes of a
// reader that knows only the parent, so that the child's values become remainders.
#include <cstring>
#include <deque>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "storage/stream_buffer.h"
#include "storage/stream_schema.h"
#include "storage/stream_strings.h"
#include "storage/z_filter.h"

namespace {

// Drives a KxUReadStream over arbitrary bytes in one of two ways: a short program of read calls,
// or a typed copy into a second stream. Objects met on the way are built by the Create and Read
// callbacks of a one-class schema, which find their storage through the stream's first user word.
// That word must therefore be set before Begin, and the pool behind it must outlive the reader.
// Nothing read is compared; the input fails only by crashing.
struct Node {
    int32_t value = 0;
    void* child = nullptr;
};

std::deque<Node>* Pool(KxUReadStream* stream) {
    return reinterpret_cast<std::deque<Node>*>(stream->userWords[0]);
}

// Reports back the class index it was asked for and hands out a node that the pool owns. A deque
// keeps earlier elements in place when it grows at the end, so pointers already given to the
// stream stay valid; a vector would move them.
void* Create(KxUReadStream* stream, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    Pool(stream)->emplace_back();
    return &Pool(stream)->back();
}

// The child reference can lead to another object being created and read while this node is still
// half filled, which is why the node must not move. Returning false passes on an error raised by
// either read.
bool Read(KxUReadStream* stream, int32_t, void* object) {
    Node* node = static_cast<Node*>(object);
    node->value = stream->ReadInt32();
    node->child = stream->ReadObjectRef(nullptr, nullptr);
    return stream->error == 0;
}

// Built once and kept for the life of the process, so every input's reader and writer can share
// the same pointer. A parent of -1 marks the single class as having none.
KxUStreamSchema* Schema() {
    static KxUStreamSchema* schema = [] {
        auto* s = new KxUStreamSchema("nodes", 1);
        s->Resize(1);
        KxUStreamClass* p = s->GetClass(0);
        p->SetName("P");
        p->create = Create;
        p->read = Read;
        p->parent = -1;
        return s;
    }();
    return schema;
}

// One read call; the operation's high bits give array lengths and bit counts.
void Step(KxUReadStream& r, uint8_t op) {
    // The top three bits give 0 to 7, so n runs from 1 to 64 in steps of 9: op 0xF5 is case 21
    // with 7 * 9 + 1 = 64 doubles, exactly the 512 bytes of the buffer. A larger factor or a wider
    // element needs a larger buffer.
    const int32_t n = int32_t(op >> 5) * 9 + 1;
    union {
        uint64_t align;
        uint8_t bytes[64 * 8];
    } buffer;
    KxUString8 text8;
    KxUString text;
    switch (op & 31) {
        case 0:
            r.ReadUInt8();
            break;
        case 1:
            r.ReadInt16();
            break;
        case 2:
            r.ReadUInt16();
            break;
        case 3:
            r.ReadInt32();
            break;
        case 4:
            r.ReadCount();
            break;
        case 5:
            r.ReadUInt32();
            break;
        case 6:
            r.ReadFloat();
            break;
        case 7:
            r.ReadDoubleValue();
            break;
        case 8:
            r.ReadReal();
            break;
        case 9:
            r.ReadBoolWord();
            break;
        case 10:
            r.ReadKind11Word();
            break;
        case 11:
            r.ReadKind12Word();
            break;
        case 12:
            r.ReadUInt64();
            break;
        case 13:
            r.ReadString(text8);
            break;
        case 14:
            r.ReadWideString(text);
            break;
        case 15:
            r.ReadBytes(buffer.bytes, n);
            break;
        case 16:
            r.ReadInt16Array(reinterpret_cast<int16_t*>(buffer.bytes), n);
            break;
        case 17:
            r.ReadUInt16Array(reinterpret_cast<uint16_t*>(buffer.bytes), n);
            break;
        case 18:
            r.ReadInt32Array(reinterpret_cast<int32_t*>(buffer.bytes), n);
            break;
        case 19:
            r.ReadUInt32Array(reinterpret_cast<uint32_t*>(buffer.bytes), n);
            break;
        case 20:
            r.ReadFloatArray(reinterpret_cast<float*>(buffer.bytes), n);
            break;
        case 21:
            r.ReadRealArray(reinterpret_cast<double*>(buffer.bytes), n);
            break;
        case 22:
            r.ResetBits();
            break;
        case 23:
            // With the low five bits fixed at 23, op >> 3 yields only 2, 6, 10 and so on up to 30:
            // op 0x17 gives 2 and op 0xF7 gives 30.
            r.ReadBits(int32_t(op >> 3));
            break;
        case 24: {
            int32_t classIndex = 0;
            KxUStreamRemainder* remainder = nullptr;
            r.ReadObjectRef(&classIndex, &remainder);
            if (remainder) {
                remainder->AddRef();
                remainder->Release();
            }
            break;
        }
        case 25:
            r.ReadObjectRef(nullptr, nullptr);
            break;
        case 26:
            r.ReadObjectOfType(0);
            break;
        case 27: {
            KxUStringPtrVector vector;
            KxUStreamReadStrVector(r, vector);
            break;
        }
        case 28: {
            KxUWStringPtrVector vector;
            KxUStreamReadWStrVector(r, vector);
            break;
        }
        case 29: {
            char* heap = nullptr;
            KxUStreamReadCStr(r, heap);
            KxUStrFree(heap);
            break;
        }
        // Both 30 and 31 land here, so no operation byte is without a call.
        default: {
            char16_t* heap = nullptr;
            KxUStreamReadWStr(r, heap);
            KxUWcsFree(heap);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    // The remainder is 0 to 64, which program can just hold.
    const int32_t steps = input.Byte() % 65;
    uint8_t program[64];
    for (int32_t i = 0; i < steps; ++i) program[i] = input.Byte();
    // Binary windows must be 8-byte aligned, as a sink's own buffers are.
    std::vector<uint64_t> stream((input.RestSize() + 7) / 8);
    // The copy is rounded up to whole words, but the sink is told the true length: 13 bytes take
    // two words and the last 3 bytes stay zero, outside the window.
    if (input.RestSize()) std::memcpy(stream.data(), input.Rest(), input.RestSize());

    KxUStreamBuffer sink;
    sink.SetBuffer(stream.data(), input.RestSize(), 1);
    KxUZFilter zip(4096);
    std::deque<Node> pool;
    KxUReadStream r(&sink);
    r.text = flags & 1;
    r.typed = (flags >> 1) & 1;
    r.doubles = (flags >> 2) & 1;
    r.availableFilters.PushBack(&zip);
    r.knownSchemas.PushBack(Schema());
    r.SetSchema(Schema());
    r.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    if (!r.Begin(flags & 8, flags & 16)) return 0;
    // Bit 5 picks the typed copy; the program bytes have been taken from the input by then but are
    // not run. Bit 6 goes to both CopyTyped and End, and bit 7 matters only here, as the writer's
    // text mode.
    if (flags & 32) {
        KxUStreamBuffer copied;
        KxUWriteStream w(&copied);
        w.typed = 1;
        w.text = (flags >> 7) & 1;
        w.SetSchema(r.GetWorkingSchema() ? r.GetWorkingSchema() : Schema());
        if (w.Begin(false, false)) {
            r.CopyTyped(&w, flags & 64);
            w.End();
        }
    } else {
        // Stops at the first error, so later operations do not run on a failed stream; End is
        // still called below.
        for (int32_t i = 0; i < steps && !r.error; ++i) Step(r, program[i]);
    }
    r.End(flags & 64);
    return 0;
}
