// Reading and writing single keys of JSON objects.
#include "bridge/json_keys.h"

#include <cstring>
#include <numbers>

#include "math/rotation.h"
#include "math/vector.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "storage/json_stream.h"

namespace {

// Moves single members between a JSON stream and plain variables. A reader calls HasMember, which
// also selects the member, and then reads without naming the key; a writer calls SetName and then
// writes the value. Failures stay in the stream's error, so a caller can read a whole object and
// test once at the end. Angles are degrees in JSON and radians in the engine, and this factor,
// about 57.2958 degrees per radian, converts both ways.
constexpr double kDegrees = 180.0 / std::numbers::pi;
// The length of the 8-4-4-4-12 form; the parser would take longer texts by their start.
constexpr int32_t kGuidTextLength = 36;

}  // namespace

// The result of HasMember is not used: when the key is absent, the read that follows sets the
// error. The other required readers work the same way.
double KxOpJsonKeys::ReadDouble(KxUJsonStream* stream, const char* key) {
    stream->HasMember(key);
    return stream->ReadDouble();
}

int32_t KxOpJsonKeys::ReadInt32(KxUJsonStream* stream, const char* key) {
    stream->HasMember(key);
    return stream->ReadInt32();
}

bool KxOpJsonKeys::ReadBool(KxUJsonStream* stream, const char* key) {
    stream->HasMember(key);
    return stream->ReadBool();
}

void KxOpJsonKeys::ReadVector(KxUJsonStream* stream, const char* key, KxLVec3f* out) {
    stream->HasMember(key);
    stream->ReadVec3(out);
}

// The presence flag is only ever set to true, so the caller must start it at false. It is also set
// when the value is of the wrong kind; only the stream's error tells that case apart.
void KxOpJsonKeys::ReadOptionalDouble(KxUJsonStream* stream, const char* key, double* out, bool* present) {
    if (!stream->HasMember(key)) return;
    *out = stream->ReadDouble();
    *present = true;
}

void KxOpJsonKeys::ReadOptionalInt32(KxUJsonStream* stream, const char* key, int32_t* out, bool* present) {
    if (!stream->HasMember(key)) return;
    *out = stream->ReadInt32();
    *present = true;
}

void KxOpJsonKeys::ReadOptionalVector(KxUJsonStream* stream, const char* key, KxLVec3f* out, bool* present) {
    if (!stream->HasMember(key)) return;
    stream->ReadVec3(out);
    *present = true;
}

// The fallback covers an absent key only. A present value that is not a boolean sets the error
// instead.
bool KxOpJsonKeys::ReadOptionalBool(KxUJsonStream* stream, const char* key, bool fallback) {
    return stream->HasMember(key) ? stream->ReadBool() : fallback;
}

// Position 0 is also a valid answer, so a caller must look at the stream's error to tell the first
// name from a failure.
int32_t KxOpJsonKeys::ReadName(KxUJsonStream* stream, const char* const* names, int32_t count) {
    KxUString8 text;
    stream->ReadString8(&text);
    if (stream->HasError()) return 0;
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(text.GetData() ? text.GetData() : "", names[i]) == 0) return i;
    stream->SetError();
    return 0;
}

void KxOpJsonKeys::ReadOptionalName(KxUJsonStream* stream, const char* key, const char* const* names,
                                    int32_t count, int32_t* out, bool* present) {
    if (!stream->HasMember(key)) return;
    *out = ReadName(stream, names, count);
    *present = true;
}

void KxOpJsonKeys::ReadOptionalAngles(KxUJsonStream* stream, const char* key, KxLRotation* out) {
    if (!stream->HasMember(key)) return;
    KxLVec3f angles{0, 0, 0};
    // The rotation is set only when all three angles were read. An angle of 90 becomes 90 /
    // 57.2958, about 1.5708 radians.
    if (stream->ReadVec3(&angles))
        KxLRotationSetEuler(out, angles.x / kDegrees, angles.y / kDegrees, angles.z / kDegrees);
}

void KxOpJsonKeys::ReadOptionalGuid(KxUJsonStream* stream, const char* key, KxUGuid* out, bool* present) {
    if (!stream->HasMember(key)) return;
    KxUString text;
    stream->ReadWideString(&text);
    if (stream->HasError()) return;
    KxUGuid guid;
    // The length is tested first, so an empty text never reaches the parser. Parsing into a local
    // keeps the caller's GUID unchanged on failure.
    if (text.GetLength() != kGuidTextLength || !guid.FromString(text.GetData()) || guid.IsNull()) {
        stream->SetError();
        return;
    }
    *out = guid;
    *present = true;
}

void KxOpJsonKeys::WriteDouble(KxUJsonStream* stream, const char* key, double value) {
    stream->SetName(key);
    stream->WriteDouble(value);
}

void KxOpJsonKeys::WriteInt32(KxUJsonStream* stream, const char* key, int32_t value) {
    stream->SetName(key);
    stream->WriteInt32(value);
}

void KxOpJsonKeys::WriteBool(KxUJsonStream* stream, const char* key, bool value) {
    stream->SetName(key);
    stream->WriteBool(value);
}

void KxOpJsonKeys::WriteVector(KxUJsonStream* stream, const char* key, const KxLVec3f& value) {
    stream->SetName(key);
    stream->WriteVec3(value);
}

// Different angle triples can describe one rotation, so the numbers written may differ from those
// once read.
void KxOpJsonKeys::WriteAngles(KxUJsonStream* stream, const char* key, const KxLRotation& value) {
    KxLVec3f angles{0, 0, 0};
    KxLRotationGetEuler(&value, &angles.x, &angles.y, &angles.z);
    WriteVector(stream, key, KxLVec3f{angles.x * kDegrees, angles.y * kDegrees, angles.z * kDegrees});
}

void KxOpJsonKeys::WriteGuid(KxUJsonStream* stream, const char* key, const KxUGuid& value) {
    KxUString text;
    value.ToString(&text);
    stream->SetName(key);
    stream->WriteWideString(text.GetData());
}

void KxOpJsonKeys::WriteName(KxUJsonStream* stream, const char* key, int32_t value, const char* const* names,
                             int32_t count) {
    // The range is checked before SetName, so a refused value leaves no key without a value. With
    // a count of 3, values 0 to 2 pass.
    if (value < 0 || value >= count) {
        stream->SetError();
        return;
    }
    stream->SetName(key);
    stream->WriteString8(names[value]);
}
