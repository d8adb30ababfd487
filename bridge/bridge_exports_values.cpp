// The value functions: vectors, boxes and matrices as bare JSON arrays.
#include "bridge/bridge_exports_internal.h"
#include "bridge/quenlith_bridge.h"
#include "math/box.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/string.h"

namespace {

// The next number, or 0 once the stream has failed.
double NextNumber(KxUJsonStream* stream) {
    // Once a read has failed the stream is not asked again, so later good numbers are not picked
    // up: \"[1, true, 3]\" gives 1, 0, 0.
    return stream->HasError() ? 0.0 : stream->ReadDouble();
}

// Writes the numbers as one array at the writer's current place.
void WriteNumbers(KxUJsonStream* writer, const double* values, int32_t count) {
    writer->BeginArray();
    for (int32_t i = 0; i < count; ++i) writer->WriteDouble(values[i]);
    writer->EndArray();
}

// The values lie row after row, so row r starts at r * columns: for a box, 2 rows of 3, the second
// row starts at values[3], which is max.x.
bool PrintRows(const double* values, int32_t rows, int32_t columns, KxUString8* out) {
    KxOpBridgeStream writer;
    writer->ResetForWrite();
    writer->BeginArray();
    for (int32_t r = 0; r < rows; ++r) WriteNumbers(writer.Get(), values + r * columns, columns);
    writer->EndArray();
    return kx_bridge::Print(writer.Get(), out);
}

}  // namespace

int32_t KxOpBridgeWriteVector3(void*, const KxLVec3f* vector, KxUString8* out) {
    if (!vector || !out) return 0;
    KxOpBridgeStream writer;
    writer->ResetForWrite();
    // Reads x, y and z as an array of three, so the vector's members must stay adjacent doubles in
    // this order.
    WriteNumbers(writer.Get(), &vector->x, 3);
    return kx_bridge::Print(writer.Get(), out) ? 1 : 0;
}

int32_t KxOpBridgeWriteBox(void*, const KxLBox3f* box, KxUString8* out) {
    if (!box || !out) return 0;
    // Copied out in the order of the text, min corner first, so nothing here depends on how the
    // box is laid out.
    const double values[6] = {box->min.x, box->min.y, box->min.z, box->max.x, box->max.y, box->max.z};
    return PrintRows(values, 2, 3, out) ? 1 : 0;
}

int32_t KxOpBridgeWriteMatrix4(void*, const KxLMatrix4f* matrix, KxUString8* out) {
    if (!matrix || !out) return 0;
    return PrintRows(matrix->m, 4, 4, out) ? 1 : 0;
}

// Unlike the box and matrix reads, this one writes to the caller's vector even when it fails; only
// a null argument leaves it untouched.
int32_t KxOpBridgeReadVector3(void*, const char* json, KxLVec3f* vector) {
    if (!json || !vector) return 0;
    KxOpBridgeStream stream;
    if (!stream->Parse(json)) {
        *vector = {0, 0, 0};
        return 0;
    }
    // A wrong size is not tested here: the error stays on the stream, the three reads below give
    // zeros, and EndRead turns it into the answer 0.
    stream->EnterArrayOfSize(3);
    // Stored as read: on failure the values before it, zeros after.
    vector->x = NextNumber(stream.Get());
    vector->y = NextNumber(stream.Get());
    vector->z = NextNumber(stream.Get());
    stream->LeaveArray();
    return stream->EndRead() ? 1 : 0;
}

int32_t KxOpBridgeReadBox(void*, const char* json, KxLBox3f* box) {
    if (!json || !box) return 0;
    KxOpBridgeStream stream;
    if (!stream->Parse(json)) return 0;
    // Read into a local first and copied only after EndRead has agreed, so a failure halfway
    // leaves the caller's box as it was.
    KxLBox3f read;
    stream->EnterArrayOfSize(2);
    for (KxLVec3f* corner : {&read.min, &read.max}) {
        if (stream->HasError()) break;
        stream->ReadVec3(corner);
    }
    stream->LeaveArray();
    if (!stream->EndRead()) return 0;
    *box = read;
    return 1;
}

int32_t KxOpBridgeReadMatrix4(void*, const char* json, KxLMatrix4f* matrix) {
    if (!json || !matrix) return 0;
    KxOpBridgeStream stream;
    if (!stream->Parse(json)) return 0;
    KxLMatrix4f read;
    stream->EnterArrayOfSize(4);
    // A text with other than four rows has already failed by now, so the loop is skipped.
    for (int32_t r = 0; r < 4 && !stream->HasError(); ++r) {
        // Longer rows are accepted, their further numbers ignored.
        if (stream->EnterArray() < 4) stream->SetError();
        // Row r, column c goes to r * 4 + c, so row 1, column 1 lands in m[5]. For a short row the
        // error is already set and these reads only give zeros.
        for (int32_t c = 0; c < 4; ++c) read.m[r * 4 + c] = NextNumber(stream.Get());
        stream->LeaveArray();
    }
    stream->LeaveArray();
    if (!stream->EndRead()) return 0;
    *matrix = read;
    return 1;
}
