// The enum codecs: one constant table per codec, searched in row order.
#include "bridge/json_enum.h"

#include "runtime/string.h"
#include "storage/json_stream.h"

namespace {

// A null first name counts as empty; the second must not be null. The loop stops at the first
// difference or at the end, so the names are equal only if both have ended there. Case counts.
bool SameName(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Takes the number of rows from the array's type, so a table can grow without a count to keep in
// step.
template <int32_t N>
constexpr int32_t Count(const KxOpJsonEnumEntry (&)[N]) {
    return N;
}

const KxOpJsonEnumEntry kUnits[] = {
    {u"Meter", 0},      {u"Kilometer", 6},  {u"Centimeter", 1}, {u"Millimeter", 2},
    {u"Micrometer", 8}, {u"Inch", 4},       {u"Feet", 3},       {u"Yard", 5},
    {u"Mile", 7},       {u"MicroInch", 10}, {u"Mil", 9},
};
const KxOpJsonEnumEntry kAngularUnits[] = {{u"Degree", 0}, {u"Radian", 1}};
const KxOpJsonEnumEntry kFractions[] = {
    {u"1/2", 2},   {u"1/4", 4},   {u"1/8", 8},     {u"1/16", 16},
    {u"1/32", 32}, {u"1/64", 64}, {u"1/128", 128}, {u"1/256", 256},
};
// The last row repeats the name of the third, so its value reads back as 2.
const KxOpJsonEnumEntry kLinearFormats[] = {
    {u"Decimal", 0},
    {u"FeetInches", 1},
    {u"FeetInchesFractions", 2},
    {u"InchesFractions", 3},
    {u"YardsFeetInchesFractions", 4},
    {u"MilesYardsFeetInchesFractions", 5},
    {u"FeetInchesFractions", 6},
};
const KxOpJsonEnumEntry kAngularFormats[] = {{u"Decimal", 0}, {u"DegreesMinutesSeconds", 1}};
// Values do not follow the order of the rows, here 1, 0, 2, 3, so a row's position cannot stand in
// for its value.
const KxOpJsonEnumEntry kHighlights[] = {{u"None", 1}, {u"Shaded", 0}, {u"WireFrame", 2}, {u"Tint", 3}};
const KxOpJsonEnumEntry kPolygonModes[] = {{u"Line", 6913}, {u"Fill", 6914}};
// Names are compared letter for letter, so a text must carry them exactly as they are spelt here.
const KxOpJsonEnumEntry kDataTypes[] = {
    {u"None", 0},          {u"Float", 1},
    {u"Int32", 2},         {u"Boolean", 3},
    {u"DisplayString", 4}, {u"Time", 5},
    {u"LinearFloat", 6},   {u"AngularFloat", 7},
    {u"NamedConstant", 8}, {u"IndentifierString", 9},
    {u"AreaFloat", 10},    {u"VolumeFloat", 11},
    {u"Position3D", 12},   {u"Position2D", 13},
};
const KxOpJsonEnumEntry kBackgroundStyles[] = {{u"Plain", 0}, {u"Graduated", 1}, {u"Horizon", 2}};
const KxOpJsonEnumEntry kGridRenderModes[] = {
    {u"AboveAndBelow", 0}, {u"Above", 1}, {u"Below", 2}, {u"All", 3}, {u"Locked", 4},
};
// Apart from None and All, each value is a single bit, so they can be joined. All also covers the
// bits 32, 64 and 128, which have no row.
const KxOpJsonEnumEntry kPrimitiveTypes[] = {
    {u"None", 0},       {u"Triangles", 1}, {u"Lines", 2}, {u"Points", 4},
    {u"SnapPoints", 8}, {u"Text", 16},     {u"All", 255},
};
const KxOpJsonEnumEntry kRenderStyles[] = {
    {u"FullRender", 0}, {u"Preview", 1}, {u"Shaded", 2}, {u"Wireframe", 3}, {u"HiddenLine", 4},
};
const KxOpJsonEnumEntry kLighting[] = {
    {u"None", 0}, {u"SceneLights", 1}, {u"HeadLights", 2}, {u"FullLights", 3}};
const KxOpJsonEnumEntry kCameraModes[] = {{u"FirstPerson", 0}, {u"ThirdPerson", 1}};

}  // namespace

KxOpJsonEnumTable::~KxOpJsonEnumTable() = default;

// Returns 0 on failure, which is also the value of a valid name such as "Meter", so callers must
// look at the stream's error state and not at the result.
int32_t KxOpJsonEnumTable::ReadValue(KxUJsonStream* stream) const {
    KxUString name;
    stream->ReadWideString(&name);
    if (stream->HasError()) return 0;
    for (int32_t i = 0; i < m_count; ++i)
        if (SameName(name.GetData(), m_rows[i].name)) return m_rows[i].value;
    stream->SetError();
    return 0;
}

// The first row with the value wins. A value without a row writes nothing and puts the stream in
// error.
void KxOpJsonEnumTable::WriteValue(KxUJsonStream* stream, int32_t value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_rows[i].value != value) continue;
        stream->WriteWideString(m_rows[i].name);
        return;
    }
    stream->SetError();
}

void KxOpJsonEnumTable::ReadMember(KxUJsonStream* stream, const char* key, int32_t* out,
                                   bool* present) const {
    // An absent key leaves both outputs alone, so whatever the caller put there before stays in
    // force.
    if (!stream->HasMember(key)) return;
    *out = ReadValue(stream);
    *present = true;
}

void KxOpJsonEnumTable::WriteMember(KxUJsonStream* stream, const char* key, int32_t value) const {
    stream->SetName(key);
    WriteValue(stream, value);
}

int32_t KxOpJsonEnumTable::ReadFlagValues(KxUJsonStream* stream) const {
    const int32_t items = stream->EnterArray();
    if (stream->HasError()) return 0;
    int32_t flags = 0;
    KxUString name;
    for (int32_t item = 0; item < items && !stream->HasError(); ++item) {
        stream->ReadWideString(&name);
        for (int32_t i = 0; i < m_count; ++i) {
            // A name without a row is passed over without an error, unlike in ReadValue.
            // "Triangles" and "Lines" give 1 | 2 = 3.
            if (!SameName(name.GetData(), m_rows[i].name)) continue;
            flags |= m_rows[i].value;
            break;
        }
    }
    stream->LeaveArray();
    // After an error the flags collected so far are dropped.
    return stream->HasError() ? 0 : flags;
}

void KxOpJsonEnumTable::WriteFlagValues(KxUJsonStream* stream, int32_t value) const {
    stream->BeginArray();
    bool exact = false;
    // A row equal to the whole value is written alone, so 255 becomes just "All" and 0 becomes
    // "None".
    for (int32_t i = 0; i < m_count && !exact; ++i) {
        if (m_rows[i].value != value) continue;
        stream->WriteWideString(m_rows[i].name);
        exact = true;
    }
    // Otherwise each row that shares a bit is written. For 5 these are Triangles (1) and Points
    // (4). All shares bits too, but 255 is not below 5, so it stays out. A value of 32 matches no
    // row and leaves an empty array.
    for (int32_t i = 0; i < m_count && !exact; ++i)
        if ((m_rows[i].value & value) != 0 && m_rows[i].value < value)
            stream->WriteWideString(m_rows[i].name);
    stream->EndArray();
}

// The second argument must be the array itself and not a pointer, because Count reads its size
// from the type.
#define KX_OP_JSON_CODEC_TABLE(Name, rows) \
    Name::Name() : KxOpJsonEnumBase(rows, Count(rows)) {}

// A new codec needs a table above and a line here. The tables are constants at namespace scope, so
// the codecs can share them without copies.
KX_OP_JSON_CODEC_TABLE(KxOpJsonUnitTypeConversion, kUnits)
KX_OP_JSON_CODEC_TABLE(KxOpJsonAngularUnitTypeConversion, kAngularUnits)
KX_OP_JSON_CODEC_TABLE(KxOpJsonFractionalPrecisionTypeConversion, kFractions)
KX_OP_JSON_CODEC_TABLE(KxOpJsonLinearFormatTypeConversion, kLinearFormats)
KX_OP_JSON_CODEC_TABLE(KxOpJsonAngularFormatTypeConversion, kAngularFormats)
KX_OP_JSON_CODEC_TABLE(KxOpJsonSelectionHighlightBehaviourTypeConversion, kHighlights)
KX_OP_JSON_CODEC_TABLE(KxOpJsonPolygonModeTypeConversion, kPolygonModes)
KX_OP_JSON_CODEC_TABLE(KxOpJsonDataTypeConversion, kDataTypes)
KX_OP_JSON_CODEC_TABLE(KxOpJsonBackgroundStyleTypeConversion, kBackgroundStyles)
KX_OP_JSON_CODEC_TABLE(KxOpJsonGridRenderModeTypeConversion, kGridRenderModes)
KX_OP_JSON_CODEC_TABLE(KxOpJsonPrimitiveTypesConversion, kPrimitiveTypes)
KX_OP_JSON_CODEC_TABLE(KxOpJsonRenderStyleTypeConversion, kRenderStyles)
KX_OP_JSON_CODEC_TABLE(KxOpJsonLightingTypeConversion, kLighting)
KX_OP_JSON_CODEC_TABLE(KxOpJsonCameraModeTypeConversion, kCameraModes)

#undef KX_OP_JSON_CODEC_TABLE
