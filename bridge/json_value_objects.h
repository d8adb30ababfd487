#pragma once
#include <cstdint>

#include "bridge/bridge_records.h"
#include "bridge/json_object.h"

class KxUData;
class KxUName;

// "Appearance", version 1: an override of colour, transparency, polygon mode and hidden state,
// each only when the text holds it.
class KX_API KxOpJsonAppearance : public KxOpJsonObject {
public:
    KxOpJsonAppearance();
    ~KxOpJsonAppearance() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    // Only present values and their flags reach the caller's record.
    void CopyTo(KxOpBridgeAppearance* out) const;
    const KxOpBridgeAppearance& GetRecord() const { return m_record; }

private:
    KxOpBridgeAppearance m_record;
};

// "NamedConstant", version 1: an interned name by its internal and display texts.
class KX_API KxOpJsonName : public KxOpJsonObject {
public:
    KxOpJsonName();
    ~KxOpJsonName() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void Set(const KxUName& name);
    // The internal name, then the display name unless a translation holds one.
    void CopyTo(KxUName* out) const;
    KxUName& GetName() { return *m_name; }

private:
    KxUName* m_name;  // one reference held
};

// "Data", version 1: one typed value. A failed read leaves the value empty.
class KX_API KxOpJsonData : public KxOpJsonObject {
public:
    KxOpJsonData();
    ~KxOpJsonData() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void Set(const KxUData& value);
    void CopyTo(KxUData* out) const;
    const KxUData& GetValue() const { return *m_value; }

    // Seconds since 1970 of a "YYYY-MM-DDTHH:MM:SS" universal time; 0 for any other text.
    static int64_t ParseTime(const char16_t* text);

private:
    void ReadValue(KxUJsonStream* stream, int32_t kind);
    void WriteValue(KxUJsonStream* stream);
    KxUData* m_value;
};
