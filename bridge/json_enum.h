#pragma once
#include <cstdint>

#include "graphics/appearance/appearance.h"
#include "kernel/background_element.h"
#include "runtime/api.h"
#include "runtime/data.h"
#include "scene/unit.h"
#include "viewer/viewpoint.h"

class KxUJsonStream;

// One row of an enum codec: the JSON name and the engine value.
struct KxOpJsonEnumEntry {
    const char16_t* name;
    int32_t value;
};

// The table-driven part of every codec; rows are searched in order. Failures set the stream's
// error: a name without a row reads as 0, a value without a row writes nothing.
class KX_API KxOpJsonEnumTable {
public:
    KxOpJsonEnumTable(const KxOpJsonEnumEntry* rows, int32_t count) : m_rows(rows), m_count(count) {}
    virtual ~KxOpJsonEnumTable();

    int32_t ReadValue(KxUJsonStream* stream) const;
    void WriteValue(KxUJsonStream* stream, int32_t value) const;
    // An array of names or-ed together; names without a row add nothing.
    int32_t ReadFlagValues(KxUJsonStream* stream) const;
    // The row equal to the set, else every row that shares a bit with the set and is below it.
    void WriteFlagValues(KxUJsonStream* stream, int32_t value) const;
    // The optional member key inside the entered object: read and flagged only when present.
    void ReadMember(KxUJsonStream* stream, const char* key, int32_t* out, bool* present) const;
    // The member key inside the begun object.
    void WriteMember(KxUJsonStream* stream, const char* key, int32_t value) const;

    int32_t GetCount() const { return m_count; }
    const KxOpJsonEnumEntry& GetRow(int32_t index) const { return m_rows[index]; }

private:
    const KxOpJsonEnumEntry* m_rows;  // a constant table of the codec's module
    int32_t m_count;
};

// A codec between JSON names (A stands for the JSON side's enum) and engine values of type B.
// Made on the stack for each conversion.
template <typename A, typename B>
class KxOpJsonEnumBase : public KxOpJsonEnumTable {
public:
    using KxOpJsonEnumTable::KxOpJsonEnumTable;

    B Read(KxUJsonStream* stream) const { return B(ReadValue(stream)); }
    void Write(KxUJsonStream* stream, B value) const { WriteValue(stream, int32_t(value)); }
    B ReadFlags(KxUJsonStream* stream) const { return B(ReadFlagValues(stream)); }
    void WriteFlags(KxUJsonStream* stream, B value) const { WriteFlagValues(stream, int32_t(value)); }
};

#define KX_OP_JSON_CODEC(Name, Engine)                             \
    class KX_API Name : public KxOpJsonEnumBase<int32_t, Engine> { \
    public:                                                        \
        Name();                                                    \
    }

KX_OP_JSON_CODEC(KxOpJsonUnitTypeConversion, KxOaUnit::Linear);
KX_OP_JSON_CODEC(KxOpJsonAngularUnitTypeConversion, KxOaUnit::Angular);
KX_OP_JSON_CODEC(KxOpJsonFractionalPrecisionTypeConversion, int32_t);
KX_OP_JSON_CODEC(KxOpJsonLinearFormatTypeConversion, KxOaUnit::LinearDisplayFormat);
KX_OP_JSON_CODEC(KxOpJsonAngularFormatTypeConversion, KxOaUnit::AngularDisplayFormat);
KX_OP_JSON_CODEC(KxOpJsonSelectionHighlightBehaviourTypeConversion, int32_t);
KX_OP_JSON_CODEC(KxOpJsonPolygonModeTypeConversion, KxOglAppearance::PolygonMode);
KX_OP_JSON_CODEC(KxOpJsonDataTypeConversion, KxUData::Type);
KX_OP_JSON_CODEC(KxOpJsonBackgroundStyleTypeConversion, KxOpBackground::BackgroundStyle);
KX_OP_JSON_CODEC(KxOpJsonGridRenderModeTypeConversion, int32_t);
KX_OP_JSON_CODEC(KxOpJsonPrimitiveTypesConversion, int32_t);  // a bit set
KX_OP_JSON_CODEC(KxOpJsonRenderStyleTypeConversion, KxNvViewPoint::RenderStyle);
KX_OP_JSON_CODEC(KxOpJsonLightingTypeConversion, KxNvViewPoint::Lighting);
KX_OP_JSON_CODEC(KxOpJsonCameraModeTypeConversion, KxNvViewerSettings::CameraMode);

#undef KX_OP_JSON_CODEC
