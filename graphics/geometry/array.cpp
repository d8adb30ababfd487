// Typed arrays: exact single blocks, their plain stored form, and the small float box operations
// that geometry keeps with them.
#include "graphics/geometry/array.h"

#include <cstring>
#include <new>
#include <utility>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_array_component;

// Limits derived from this by division round down: 10485760 / 12 gives 873813 three-float
// elements, a little under 10 MiB.
constexpr int32_t kMaxBytes = 10485760;

// Rows stand in the order of the KxOglElement enumerators, because KxOglGetElementInfo uses the
// kind itself as the index. A new kind needs its row at the matching place, or the kinds after it
// take the wrong sizes.
constexpr KxOglElementInfo kInfo[] = {
    {8, 2, kMaxBytes / 8, 2},   {12, 3, kMaxBytes / 12, 3}, {6, 3, kMaxBytes / 6, 3},
    {16, 4, kMaxBytes / 16, 4}, {4, 4, kMaxBytes / 4, 4},   {4, 1, kMaxBytes / 4, 0},
    {4, 1, kMaxBytes / 4, 0},   {2, 1, kMaxBytes / 2, 0},
};

// Equal minimum and maximum do not count as empty: {2, -3, 2, -3} is a box around one point and
// goes on growing from there.
bool IsEmpty2(const float* box) {
    return box[0] > box[2];
}

bool IsEmpty3(const float* box) {
    return box[0] > box[3];
}

}  // namespace

// The kind is not range checked, so it must be one of the eight enumerators.
const KxOglElementInfo& KxOglGetElementInfo(KxOglElement kind) {
    return kInfo[static_cast<int32_t>(kind)];
}

void KxOglArray::Init() {
    // The error component is started only when KxUComponent::Init returns true, and Term releases
    // it under the matching condition, so the two calls have to stay paired.
    if (!KxUComponent::Init(&g_array_component, "KxOglArray")) return;
    KxUError::Init();
}

void KxOglArray::Term() {
    if (!KxUComponent::Term(&g_array_component)) return;
    KxUError::Term();
}

void KxOglArray::FreeData() {
    // The allocator is given the size and alignment back, so m_byteSize must match the block
    // exactly. Clearing both fields makes a second call, such as the one from the destructor, do
    // nothing.
    if (m_data) KxUMemory::Free(m_data, size_t(m_byteSize), 4);
    m_data = nullptr;
    m_byteSize = 0;
}

bool KxOglArray::Resize(KxOglElement kind, int32_t count) {
    const int32_t bytes = KxOglGetElementInfo(kind).bytes;
    // Dividing avoids the overflow that count * bytes could hit: for 16-byte elements the largest
    // count accepted is 134217727.
    if (count < 0 || count > INT32_MAX / bytes) return false;
    const int32_t size = count * bytes;
    // Only the byte size matters here, not the kind: 24 bytes serve as three kFloat2 or two
    // kFloat3 elements, and the block stays where it is.
    if (size == m_byteSize) return true;
    if (size == 0) {
        FreeData();
        return true;
    }
    void* block = m_data ? KxUMemory::Realloc(m_data, size_t(m_byteSize), size_t(size), 4)
                         : KxUMemory::Alloc(size_t(size), 4, 0);
    // The result is held in a local until it is known to be good, so a failed request leaves
    // m_data and m_byteSize as they were.
    if (!block) return false;
    m_data = block;
    m_byteSize = size;
    return true;
}

bool KxOglArray::Append(KxOglElement kind, const KxOglArray& other) {
    const int32_t bytes = KxOglGetElementInfo(kind).bytes;
    const int32_t mine = GetCount(kind);
    // Both counts are taken before any resize. When other is this array, its count would otherwise
    // grow along with the block.
    const int32_t theirs = other.GetCount(kind);
    if (theirs == 0) return true;
    // Rearranged from mine + theirs > INT32_MAX / bytes so that the sum itself cannot overflow.
    if (mine > INT32_MAX / bytes - theirs) return false;
    // Appending an array to itself reads from the block being moved.
    const bool self = &other == this;
    const int32_t keep = mine * bytes;
    // Cuts off a partial element first, so that the new ones start on an element boundary. With
    // kFloat3, 28 bytes hold two elements and are cut to 24.
    if (keep != m_byteSize && !Resize(kind, mine)) return false;
    if (!Resize(kind, mine + theirs)) return false;
    // Bytes() is asked again after Resize because the block may have moved. In a self-append the
    // source is the first half of the grown block.
    std::memmove(Bytes() + keep, self ? Bytes() : other.Bytes(), size_t(theirs) * size_t(bytes));
    return true;
}

bool KxOglArray::IsEqual(const KxOglArray& other) const {
    // Also settles two empty arrays, whose pointers are both null, so memcmp is not reached with
    // null: one empty array against a filled one already differs in size.
    if (m_data == other.m_data) return m_byteSize == other.m_byteSize;
    return m_byteSize == other.m_byteSize && std::memcmp(m_data, other.m_data, size_t(m_byteSize)) == 0;
}

void KxOglArray::Swap(KxOglArray& other) {
    std::swap(m_byteSize, other.m_byteSize);
    std::swap(m_data, other.m_data);
}

// The setters check neither index nor kind; the array must already be long enough. The index
// counts whole elements, so index 3 here writes floats 6 and 7.
void KxOglArray::SetFloat2(int32_t index, float u, float v) {
    float* p = Floats() + size_t(index) * 2;
    p[0] = u;
    p[1] = v;
}

void KxOglArray::SetFloat3(int32_t index, float x, float y, float z) {
    float* p = Floats() + size_t(index) * 3;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void KxOglArray::SetShort3(int32_t index, int16_t x, int16_t y, int16_t z) {
    int16_t* p = Shorts() + size_t(index) * 3;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

void KxOglArray::SetFloat4(int32_t index, float r, float g, float b, float a) {
    float* p = Floats() + size_t(index) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void KxOglArray::SetUByte4(int32_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint8_t* p = Bytes() + size_t(index) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void KxOglArray::SetFloat(int32_t index, float value) {
    Floats()[index] = value;
}

void KxOglArray::SetInt32(int32_t index, int32_t value) {
    Ints()[index] = value;
}

void KxOglArray::SetUInt16(int32_t index, uint16_t value) {
    UShorts()[index] = value;
}

void KxOglArray::Read(KxUReadStream* stream, KxOglElement kind) {
    const KxOglElementInfo& info = KxOglGetElementInfo(kind);
    const int32_t count = stream->ReadCount();
    if (stream->error) return;
    // Checked before Resize, so a damaged count cannot cause a huge allocation. It also keeps
    // count * components well inside 32 bits.
    if (count > info.maxCount) {
        stream->SetError(16);
        return;
    }
    // A negative count passes the test against maxCount and is refused here instead.
    if (!Resize(kind, count)) {
        stream->SetError(16);
        return;
    }
    const int32_t values = count * info.components;
    switch (kind) {
        case KxOglElement::kShort3:
            stream->ReadInt16Array(Shorts(), values);
            break;
        case KxOglElement::kUByte4:
            stream->ReadBytes(Bytes(), values);
            break;
        case KxOglElement::kInt32:
            stream->ReadInt32Array(Ints(), values);
            break;
        case KxOglElement::kUInt16:
            stream->ReadUInt16Array(UShorts(), values);
            break;
        default:
            stream->ReadFloatArray(Floats(), values);
            break;
    }
}

void KxOglArray::Write(KxUWriteStream* stream, KxOglElement kind) const {
    const KxOglElementInfo& info = KxOglGetElementInfo(kind);
    const int32_t count = GetCount(kind);
    const int32_t values = count * info.components;
    // The stream's own line grouping is saved and put back at the end, since later values on the
    // same stream use it. Kinds with group 0 write with whatever grouping is set.
    const int32_t group = stream->valuesPerLine;
    if (info.group) stream->valuesPerLine = info.group;
    stream->WriteInt32Value(count);
    switch (kind) {
        case KxOglElement::kShort3:
            stream->WriteInt16Array(Shorts(), values);
            break;
        case KxOglElement::kUByte4:
            stream->WriteBytes(Bytes(), values);
            break;
        case KxOglElement::kInt32:
            stream->WriteInt32Array(Ints(), values);
            break;
        case KxOglElement::kUInt16:
            stream->WriteUInt16Array(UShorts(), values);
            break;
        default:
            stream->WriteFloatArray(Floats(), values);
            break;
    }
    stream->valuesPerLine = group;
}

// The two arrays must be different objects, because the target is resized before the source is
// read. Values stay unsigned: 65535 becomes 65535, not -1.
bool KxOglArray::CopyUInt16ToInt32(const KxOglArray& from, KxOglArray* to) {
    const int32_t count = from.GetCount(KxOglElement::kUInt16);
    if (!to->Resize(KxOglElement::kInt32, count)) return false;
    const uint16_t* source = from.UShorts();
    int32_t* target = to->Ints();
    for (int32_t i = 0; i < count; ++i) target[i] = source[i];
    return true;
}

bool KxOglArray::CopyInt32ToUInt16(const KxOglArray& from, KxOglArray* to) {
    const int32_t count = from.GetCount(KxOglElement::kInt32);
    if (!to->Resize(KxOglElement::kUInt16, count)) return false;
    const int32_t* source = from.Ints();
    uint16_t* target = to->UShorts();
    // Higher bits are dropped without an error: 70000 becomes 4464 and -1 becomes 65535.
    for (int32_t i = 0; i < count; ++i) target[i] = uint16_t(uint32_t(source[i]) & 0xFFFFu);
    return true;
}

void KxOglWriteVector(KxUWriteStream* stream, const float* vector, int32_t length) {
    stream->WriteFloatArray(vector, length);
}

void KxOglReadVector(KxUReadStream* stream, float* vector, int32_t length) {
    stream->ReadFloatArray(vector, length);
}

void KxOglCross3f(const float a[3], const float b[3], float out[3]) {
    // All three results are computed before out is written, so out may be the same array as a or
    // b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void KxOglBox2fExtend(float box[4], const float point[2]) {
    if (IsEmpty2(box)) {
        box[0] = box[2] = point[0];
        box[1] = box[3] = point[1];
        return;
    }
    for (int32_t axis = 0; axis < 2; ++axis) {
        if (point[axis] < box[axis]) box[axis] = point[axis];
        if (point[axis] > box[axis + 2]) box[axis + 2] = point[axis];
    }
}

void KxOglBox3fExtend(float box[6], const float point[3]) {
    if (IsEmpty3(box)) {
        for (int32_t axis = 0; axis < 3; ++axis) box[axis] = box[axis + 3] = point[axis];
        return;
    }
    for (int32_t axis = 0; axis < 3; ++axis) {
        if (point[axis] < box[axis]) box[axis] = point[axis];
        if (point[axis] > box[axis + 3]) box[axis + 3] = point[axis];
    }
}

void KxOglBox3fUnion(float box[6], const float other[6]) {
    // Without this the corners of an empty box, such as {1, 1, 1, 0, 0, 0}, would be added as if
    // they were real points.
    if (IsEmpty3(other)) return;
    if (IsEmpty3(box)) {
        std::memcpy(box, other, 6 * sizeof(float));
        return;
    }
    // Adding the two opposite corners is enough, as each axis is handled on its own. {-1, 0, 0, 1,
    // 5, 3} joined with {4, -4, 0, 6, -2, 1} gives {-1, -4, 0, 6, 5, 3}.
    KxOglBox3fExtend(box, other);
    KxOglBox3fExtend(box, other + 3);
}
