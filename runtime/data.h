#pragma once
#include "runtime/api.h"

class KxUChecksum;
class KxUName;
class KxUReadStream;
class KxUString;
class KxUWriteStream;
class KxUXMLStream;

// The engine's variant: a kind tag and an 8-byte payload. A value owns its heap string or point
// block and holds one reference on its name; Clear frees or releases them and leaves kind 0 with a
// zero payload. A kind outside 0-13 is never stored. 8-bit strings (kind 9) are UTF-8; their wide
// forms are their UTF-16 decoding.
class KX_API KxUData {
public:
    enum Type : int32_t {
        eNone = 0,
        eReal = 1,
        eInt32 = 2,
        eBool = 3,
        eWString = 4,
        eTime = 5,
        eLinear = 6,
        eAngle = 7,
        eName = 8,
        eString = 9,
        eArea = 10,
        eVolume = 11,
        ePoint3 = 12,
        ePoint2 = 13,
    };

    static void Init();  // the first one creates the yes-text "Yes"
    static void Term();
    static int32_t IsInitialised();

    KxUData() = default;
    ~KxUData() { Clear(); }
    KxUData(const KxUData&) = delete;
    KxUData& operator=(const KxUData&) = delete;

    void Clear();
    void Assign(const KxUData& other);  // a deep copy; names are shared with a new reference
    void SetInt32(int32_t value);
    void SetBool(int32_t value);
    void SetTime(int64_t seconds);               // since 1970-01-01 00:00 UTC
    void SetDouble(double value, int32_t kind);  // kinds 1, 6, 10 and 11 stay, any other becomes 7
    void SetName(KxUName* name);                 // counted up; null gives kind 8 without a name
    void SetString(const char* text);            // copies
    void SetWString(const char16_t* text);       // copies
    void SetPoint3(double x, double y, double z);
    void SetPoint2(double x, double y);

    int32_t GetType() const { return m_type; }
    int32_t GetInt32() const { return m_value.integer; }  // also the bool's word
    int64_t GetTime() const { return m_value.bits; }
    double GetDouble() const { return IsDoubleKind(m_type) ? m_value.real : 0; }
    KxUName* GetName() const { return m_type == eName ? m_value.name : nullptr; }
    const char* GetString() const { return m_type == eString ? m_value.narrow : nullptr; }
    const char16_t* GetWString() const { return m_type == eWString ? m_value.wide : nullptr; }
    // The doubles of a point value (kinds 12 and 13), else null.
    const double* GetPoint() const { return IsPoint() ? m_value.point : nullptr; }
    static bool IsDoubleKind(int32_t kind);

    bool Equals(const KxUData& other) const;  // doubles by ordered equality: NaN equals nothing
    bool SameKindFamily(const KxUData& other) const;
    bool EqualsNumeric(const KxUData& other) const;  // also any two double kinds of equal value
    // The kind as a little-endian int32, then the payload's bytes.
    void AddToChecksum(KxUChecksum* checksum) const;
    uint32_t Checksum() const;

    // Text forms. ToString is the display text; the compact text carries doubles as "%17.19f"
    // in "C" conventions and is prefixed by the kind's unit '0' + kind in the encoded forms.
    void ToString(KxUString* out) const;
    void AppendValueText(KxUString* out) const;
    void EncodeText(KxUString* out) const;
    void EncodeColonText(KxUString* out) const;
    bool DecodeText(const char16_t* text);
    bool DecodeColonText(const char16_t* text);
    bool FromString(int32_t kind, const char16_t* text);  // does not clear first
    // A value from the start of text in the current locale; end receives where it stopped.
    bool ParsePrefix(const char16_t* text, int32_t kind, bool strict, const char16_t** end);
    static void SetYesText(const char16_t* text);

    // "YYYY/MM/DD hh:mm:ss GMT" of the UTC calendar time.
    static void FormatTime(int64_t seconds, KxUString* out);
    static bool ParseTime(const char16_t* text, int64_t* seconds);
    // The count of the internal name's units, ':', the internal name, then the user name.
    static void AppendNameText(const KxUName* name, KxUString* out);
    // A new, uncounted name (null for an empty text, which succeeds).
    static bool ParseNameText(const char16_t* text, KxUName** name);

    // The object-stream form; the layout follows the write stream's schemaVersion and the read
    // stream's dataVersion. A kind outside 0-13 read sets error 16 and leaves kind 0.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

    // The registry form: the encoded text as a string value (8-bit key and name as UTF-8). A
    // read decodes a non-empty text (false when it does not decode, leaving kind 0) and else
    // copies the default in; with flag 0x8 a missing value is written back as the default's text.
    bool WriteRegistry(const char* key, const char* name, uint32_t flags) const;
    bool ReadRegistry(const char* key, const char* name, const KxUData& def, uint32_t flags);
    bool ReadRegistry(const char16_t* key, const char16_t* name, const KxUData& def, uint32_t flags);

    // The element "data" of an XML archive, in the archive's direction.
    bool Serialise(KxUXMLStream* archive);
    static const char16_t* XmlElementName() { return u"data"; }

private:
    bool IsPoint() const { return m_type == ePoint3 || m_type == ePoint2; }
    void SetPoint(Type type, const double* values, int32_t count);
    bool DecodeRegistryText(const KxUString& text, const KxUData& def);

    int32_t m_type = eNone;
    union {
        double real;
        int64_t bits;
        int32_t integer;
        double* point;
        char16_t* wide;
        char* narrow;
        KxUName* name;
    } m_value = {0};
};

static_assert(sizeof(KxUData) == 16, "a kind and an 8-byte payload");

KX_API KxUWriteStream& KxUStreamWriteData(KxUWriteStream& stream, const KxUData& value);
KX_API KxUReadStream& KxUStreamReadData(KxUReadStream& stream, KxUData& value);
