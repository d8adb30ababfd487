// Appearance overrides, typed values and interned names as JSON objects.
#include "bridge/json_value_objects.h"

#include "bridge/json_enum.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/sys_time.h"
#include "storage/json_stream.h"

namespace {

// Ten characters of date, the T and eight of time. It is also the index at which the terminator
// must stand.
constexpr int32_t kTimeLength = 19;

// Digits where "YYYY-MM-DDTHH:MM:SS" has digits and its separators elsewhere; the ranges are the
// time parser's.
bool HasTimePattern(const char16_t* text) {
    // A 0 stands for any digit; every other character must match exactly.
    constexpr char kPattern[] = "0000-00-00T00:00:00";
    for (int32_t i = 0; i < kTimeLength; ++i) {
        const char16_t c = text[i];
        // A short text ends the check here, so nothing beyond its terminator is read.
        if (c == 0) return false;
        // In "2024-1-05T00:00:00" index 6 holds a dash where the pattern wants a digit, so the
        // text is refused.
        if (kPattern[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(kPattern[i])) return false;
    }
    // Anything after the seconds, such as a zone letter or a fraction, makes the text fail.
    return text[kTimeLength] == 0;
}

// An array of exactly count numbers.
void ReadNumbers(KxUJsonStream* stream, double* out, int32_t count) {
    // With any other size the output keeps what the caller put there, and the array is not left
    // since its numbers are not read.
    if (stream->EnterArrayOfSize(count) != count) return;
    for (int32_t i = 0; i < count; ++i) out[i] = stream->ReadDouble();
    stream->LeaveArray();
}

void WriteNumbers(KxUJsonStream* stream, const double* values, int32_t count) {
    stream->BeginArray();
    for (int32_t i = 0; i < count; ++i) stream->WriteDouble(values[i]);
    stream->EndArray();
}

}  // namespace

KxOpJsonAppearance::KxOpJsonAppearance() : KxOpJsonObject("Appearance", 1) {}

KxOpJsonAppearance::~KxOpJsonAppearance() = default;

// Fills a fresh record and then replaces the old one whole, so a key missing from this text ends
// up unset even if an earlier read had set it. The replacement does not depend on the stream's
// state, so callers check the stream before they use the record.
void KxOpJsonAppearance::Read(KxUJsonStream* stream) {
    KxOpBridgeAppearance read;
    stream->EnterObject();
    ReadHeader(stream);
    if (stream->HasMember("Color")) {
        KxLVec3f colour{0, 0, 0};
        stream->ReadVec3(&colour);
        read.hasColour = 1;
        read.colour[0] = colour.x;
        read.colour[1] = colour.y;
        read.colour[2] = colour.z;
    }
    if (stream->HasMember("Transparency")) {
        read.hasTransparency = 1;
        read.transparency = stream->ReadDouble();
    }
    if (stream->HasMember("RenderStyle")) {
        read.hasPolygonMode = 1;
        read.polygonMode = int32_t(KxOpJsonPolygonModeTypeConversion().Read(stream));
    }
    // The has flag records that the key was there, the value what it said. "Hidden": false gives 1
    // and 0, which overrides differently from a missing key.
    if (stream->HasMember("Hidden")) {
        read.hasHidden = 1;
        read.hidden = stream->ReadBool() ? 1 : 0;
    }
    stream->LeaveObject();
    m_record = read;
}

// Writes only the overrides that are set, so a record without any gives just the header.
void KxOpJsonAppearance::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    if (m_record.hasColour) {
        stream->SetName("Color");
        stream->WriteVec3({m_record.colour[0], m_record.colour[1], m_record.colour[2]});
    }
    if (m_record.hasTransparency) {
        stream->SetName("Transparency");
        stream->WriteDouble(m_record.transparency);
    }
    if (m_record.hasPolygonMode) {
        stream->SetName("RenderStyle");
        KxOpJsonPolygonModeTypeConversion().WriteValue(stream, m_record.polygonMode);
    }
    if (m_record.hasHidden) {
        stream->SetName("Hidden");
        stream->WriteBool(m_record.hidden != 0);
    }
    stream->EndObject();
}

// Lays the set overrides over the target and leaves its other fields alone. If only the
// transparency is set here, a colour already in the target stays.
void KxOpJsonAppearance::CopyTo(KxOpBridgeAppearance* out) const {
    if (m_record.hasColour) {
        out->hasColour = 1;
        for (int32_t i = 0; i < 3; ++i) out->colour[i] = m_record.colour[i];
    }
    if (m_record.hasTransparency) {
        out->hasTransparency = 1;
        out->transparency = m_record.transparency;
    }
    if (m_record.hasPolygonMode) {
        out->hasPolygonMode = 1;
        out->polygonMode = m_record.polygonMode;
    }
    if (m_record.hasHidden) {
        out->hasHidden = 1;
        out->hidden = m_record.hidden;
    }
}

// The record comes from NewRecord and is given back with Release in the destructor, never with
// delete.
KxOpJsonName::KxOpJsonName() : KxOpJsonObject("NamedConstant", 1), m_name(KxUName::NewRecord()) {}

KxOpJsonName::~KxOpJsonName() {
    KxUName::Release(m_name);
}

// Copies the two strings into this object's own record and keeps no pointer to the argument.
// CopyTo does the same the other way.
void KxOpJsonName::Set(const KxUName& name) {
    m_name->SetInternal(name.GetInternalName());
    m_name->SetUserNameIfNoResource(name.GetUserName());
}

void KxOpJsonName::CopyTo(KxUName* out) const {
    out->SetInternal(m_name->GetInternalName());
    out->SetUserNameIfNoResource(m_name->GetUserName());
}

void KxOpJsonName::Read(KxUJsonStream* stream) {
    stream->EnterObject();
    ReadHeader(stream);
    KxUString8 internal;
    KxUString display;
    // Both keys are required. A missing one marks the error, and the check after LeaveObject then
    // stops the strings from being used.
    if (!stream->HasMember("InternalName")) stream->SetError();
    stream->ReadString8(&internal);
    if (!stream->HasMember("DisplayName")) stream->SetError();
    stream->ReadWideString(&display);
    stream->LeaveObject();
    // Both strings wait in locals until the whole object has been read, so an error leaves the
    // name as it was and never half changed.
    if (stream->HasError()) return;
    m_name->SetInternal(internal.GetData() ? internal.GetData() : "");
    m_name->SetUserNameIfNoResource(display.GetData() ? display.GetData() : u"");
}

void KxOpJsonName::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("InternalName");
    stream->WriteString8(m_name->GetInternalName());
    stream->SetName("DisplayName");
    stream->WriteWideString(m_name->GetUserName() ? m_name->GetUserName() : u"");
    stream->EndObject();
}

KxOpJsonData::KxOpJsonData() : KxOpJsonObject("Data", 1), m_value(new KxUData) {}

KxOpJsonData::~KxOpJsonData() {
    delete m_value;
}

void KxOpJsonData::Set(const KxUData& value) {
    m_value->Assign(value);
}

void KxOpJsonData::CopyTo(KxUData* out) const {
    out->Assign(*m_value);
}

// The pattern check fixes the form and ParseIso the ranges: "2024-13-01T00:00:00" passes the first
// and is left to the second. Null, empty or refused text gives 0 and no stream error, so a reader
// carries on with the time 0.
int64_t KxOpJsonData::ParseTime(const char16_t* text) {
    int64_t time = 0;
    if (!text || !HasTimePattern(text) || !KxUSysTime::ParseIso(text, &time)) return 0;
    return time;
}

void KxOpJsonData::Read(KxUJsonStream* stream) {
    // Cleared here and again after an error, so the object ends up with either a complete value or
    // none, whatever it held before.
    m_value->Clear();
    stream->EnterObject();
    ReadHeader(stream);
    if (!stream->HasMember("ValueType")) stream->SetError();
    // The kind must be known first, because it decides how "Value" is read.
    const int32_t kind = int32_t(KxOpJsonDataTypeConversion().Read(stream));
    if (!stream->HasMember("Value")) stream->SetError();
    // Skipped after an error, since neither the kind nor the selected member can then be relied
    // on.
    if (!stream->HasError()) ReadValue(stream, kind);
    stream->LeaveObject();
    if (stream->HasError()) m_value->Clear();
}

void KxOpJsonData::ReadValue(KxUJsonStream* stream, int32_t kind) {
    // Several kinds share the double representation, so they are caught before the switch and the
    // kind is stored with the number.
    if (KxUData::IsDoubleKind(kind)) {
        m_value->SetDouble(stream->ReadDouble(), kind);
        return;
    }
    switch (kind) {
        case KxUData::eNone:
            // The writer puts a 0 here because "Value" is a required key. The number is read and
            // dropped, and the value stays cleared.
            stream->ReadDouble();
            break;
        case KxUData::eInt32:
            m_value->SetInt32(stream->ReadInt32());
            break;
        case KxUData::eBool:
            m_value->SetBool(stream->ReadBool() ? 1 : 0);
            break;
        case KxUData::eWString:
        case KxUData::eTime: {
            KxUString text;
            stream->ReadWideString(&text);
            if (kind == KxUData::eTime)
                m_value->SetTime(ParseTime(text.GetData()));
            else
                m_value->SetWString(text.GetData() ? text.GetData() : u"");
            break;
        }
        case KxUData::eName: {
            // A name is a complete object inside "Value", with its own type and version, so its
            // own class reads it.
            KxOpJsonName nested;
            nested.Read(stream);
            KxUName* name = KxUName::NewRecord();
            nested.CopyTo(name);
            m_value->SetName(name);
            // Gives up the reference obtained from NewRecord once the value has been handed the
            // name.
            KxUName::Release(name);
            break;
        }
        case KxUData::eString: {
            KxUString8 text;
            stream->ReadString8(&text);
            m_value->SetString(text.GetData() ? text.GetData() : "");
            break;
        }
        case KxUData::ePoint3:
        case KxUData::ePoint2: {
            // Both point kinds share this array. If the text has the wrong size the zeros remain,
            // and Read clears the value again when the stream is in error.
            double point[3] = {0, 0, 0};
            ReadNumbers(stream, point, kind == KxUData::ePoint3 ? 3 : 2);
            if (kind == KxUData::ePoint3)
                m_value->SetPoint3(point[0], point[1], point[2]);
            else
                m_value->SetPoint2(point[0], point[1]);
            break;
        }
        default:
            // A kind without a case here cannot be stored, so the error makes Read clear the
            // value.
            stream->SetError();
            break;
    }
}

void KxOpJsonData::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    stream->SetName("ValueType");
    KxOpJsonDataTypeConversion().WriteValue(stream, m_value->GetType());
    stream->SetName("Value");
    WriteValue(stream);
    stream->EndObject();
}

// The counterpart of ReadValue: the form chosen for each kind must stay the one that function
// expects, or written data will not read back.
void KxOpJsonData::WriteValue(KxUJsonStream* stream) {
    if (KxUData::IsDoubleKind(m_value->GetType())) {
        stream->WriteDouble(m_value->GetDouble());
        return;
    }
    switch (m_value->GetType()) {
        case KxUData::eNone:
            // A placeholder number, as the reader requires the key and reads a number for this
            // kind.
            stream->WriteInt32(0);
            break;
        case KxUData::eInt32:
            stream->WriteInt32(m_value->GetInt32());
            break;
        case KxUData::eBool:
            // A bool is kept in the integer slot, so any value other than 0 is written as true.
            stream->WriteBool(m_value->GetInt32() != 0);
            break;
        case KxUData::eWString:
            stream->WriteWideString(m_value->GetWString() ? m_value->GetWString() : u"");
            break;
        case KxUData::eTime: {
            KxUString text;
            // A time before 1970 has no text of the pattern.
            if (m_value->GetTime() < 0 || !KxUSysTime::FormatIso(m_value->GetTime(), &text)) text.Assign(u"");
            // A time without a text form is written as an empty string. ParseTime refuses that, so
            // it reads back as 0.
            stream->WriteWideString(text.GetData() ? text.GetData() : u"");
            break;
        }
        case KxUData::eName: {
            KxOpJsonName name;
            // A value without a name still writes a full object, from the new record the JSON name
            // starts with.
            if (m_value->GetName()) name.Set(*m_value->GetName());
            name.Write(stream, 1);
            break;
        }
        case KxUData::eString:
            stream->WriteString8(m_value->GetString());
            break;
        case KxUData::ePoint3:
        case KxUData::ePoint2:
            // The count must match what ReadNumbers asks for, three or two, since it accepts no
            // other size.
            WriteNumbers(stream, m_value->GetPoint(), m_value->GetType() == KxUData::ePoint3 ? 3 : 2);
            break;
        default:
            stream->SetError();
            break;
    }
}
