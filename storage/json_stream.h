#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUString;
class KxUString8;
struct KxLVec3f;
struct KxUJsonStreamImpl;

// A cursor that writes typed values into a JSON tree and prints it, or parses a text and reads
// the values back in the same order. Errors are sticky: after the first, every read and write
// does nothing and reads answer false, 0 or an emptied output; the caller tests once at the end.
// 64-bit integers travel as decimal strings, since the tree holds numbers as doubles. Numbers are
// printed and parsed in "C" conventions on the calling thread.
class KX_API KxUJsonStream {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static KxUJsonStream* CreateReader();
    static KxUJsonStream* CreateWriter();
    void Delete();

    // Reading. The next value is the root at the top level, the element at an open array's
    // cursor, or in an open object the member named by HasMember (names match without ASCII case).
    bool Parse(const char* text);  // false unless the root is an object or an array
    bool EnterObject();
    int32_t EnterArray();  // its element count, 0 on failure
    int32_t EnterArrayOfSize(int32_t expected);
    void LeaveObject();
    void LeaveArray();
    bool HasMember(const char* name);  // selects it; false without an error when absent
    // The next value's "Type" and "Version", without consuming it.
    bool ReadHeader(KxUString8* type, int32_t* version);
    void SkipElement();
    bool ReadBool();
    int32_t ReadInt32();
    double ReadDouble();
    int64_t ReadInt64Number();
    int64_t ReadInt64();
    uint64_t ReadUInt64();
    bool ReadVec3(KxLVec3f* out);  // an array of exactly three numbers; out untouched on failure
    void ReadString8(KxUString8* out);
    void ReadWideString(KxUString* out);
    bool EndRead();  // drops the tree; true when no error was met

    // Writing.
    void ResetForWrite();
    void BeginObject();
    void BeginArray();
    void EndObject();
    void EndArray();
    void SetName(const char* name);
    void WriteBool(bool value);
    void WriteInt32(int32_t value);
    void WriteDouble(double value);        // an error when not finite
    void WriteInt64Number(int64_t value);  // an error beyond plus or minus 2^53
    void WriteInt64(int64_t value);
    void WriteUInt64(uint64_t value);
    void WriteVec3(const KxLVec3f& value);  // an error when a component is not finite
    void WriteString8(const char* text);    // null writes ""
    void WriteWideString(const char16_t* text);
    bool Print(bool layout, KxUString8* out);  // drops the tree; false (output empty) after an error

    bool HasError() const;
    void SetError();

private:
    KxUJsonStream();
    ~KxUJsonStream();
    KxUJsonStream(const KxUJsonStream&) = delete;
    KxUJsonStream& operator=(const KxUJsonStream&) = delete;

    KxUJsonStreamImpl* m_impl;
};
