#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUJsonStream;
struct KxLRotation;
struct KxLVec3f;
struct KxUGuid;

// The key-by-key steps every JSON object repeats inside its entered or begun object. A required
// key that is absent, or a value of another kind, sets the stream's error; an optional key is read
// only when present, and then sets its presence flag.
class KX_API KxOpJsonKeys {
public:
    static double ReadDouble(KxUJsonStream* stream, const char* key);
    static int32_t ReadInt32(KxUJsonStream* stream, const char* key);
    static bool ReadBool(KxUJsonStream* stream, const char* key);
    static void ReadVector(KxUJsonStream* stream, const char* key, KxLVec3f* out);  // out kept on failure
    static void ReadOptionalDouble(KxUJsonStream* stream, const char* key, double* out, bool* present);
    static void ReadOptionalInt32(KxUJsonStream* stream, const char* key, int32_t* out, bool* present);
    static void ReadOptionalVector(KxUJsonStream* stream, const char* key, KxLVec3f* out, bool* present);
    // The value, or fallback when the key is absent.
    static bool ReadOptionalBool(KxUJsonStream* stream, const char* key, bool fallback);
    // The position of the text in a fixed list of names, matched exactly; another text sets the
    // error and gives 0.
    static int32_t ReadName(KxUJsonStream* stream, const char* const* names, int32_t count);
    static void ReadOptionalName(KxUJsonStream* stream, const char* key, const char* const* names,
                                 int32_t count, int32_t* out, bool* present);

    // Three angles in degrees about X, Y and Z, turning about Z first; out kept on failure.
    static void ReadOptionalAngles(KxUJsonStream* stream, const char* key, KxLRotation* out);
    // A GUID in its 8-4-4-4-12 text form and nothing else; another text, or the null GUID, sets
    // the error. Nothing is stored then.
    static void ReadOptionalGuid(KxUJsonStream* stream, const char* key, KxUGuid* out, bool* present);

    static void WriteDouble(KxUJsonStream* stream, const char* key, double value);
    static void WriteInt32(KxUJsonStream* stream, const char* key, int32_t value);
    static void WriteBool(KxUJsonStream* stream, const char* key, bool value);
    static void WriteVector(KxUJsonStream* stream, const char* key, const KxLVec3f& value);
    static void WriteAngles(KxUJsonStream* stream, const char* key, const KxLRotation& value);
    static void WriteGuid(KxUJsonStream* stream, const char* key, const KxUGuid& value);
    // A value outside the list sets the error and writes nothing.
    static void WriteName(KxUJsonStream* stream, const char* key, int32_t value, const char* const* names,
                          int32_t count);
};
