// Typed values: ownership, comparison, checksums, the text forms and the object-stream form.
// Heap strings and point blocks come from the engine allocator with their exact size, so Clear
// frees them with the size their text or kind implies.
#include "runtime/data.h"

#include <ctime>

#include "runtime/c_locale.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/number_text.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"
#include "runtime/sys_time.h"
#include "runtime/text_convert.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_data_component;
KxUWcsHolder* g_yesText = nullptr;

// Gives 24 bytes for ePoint3 and 16 otherwise. SetPoint allocates and Clear frees with this size,
// so both must see the same kind for one block.
size_t PointBytes(int32_t type) {
    return (type == KxUData::ePoint3 ? 3 : 2) * sizeof(double);
}

bool ValidKind(int32_t kind) {
    return kind >= KxUData::eNone && kind <= KxUData::ePoint2;
}

int32_t TextLength(const char16_t* text) {
    return KxUWcsLen(text);
}

// "%d" in the display and compact forms, "%.16g" of doubles in the display form.
void AppendDisplayDouble(KxUString* out, double value) {
    out->AppendFormat(u"%.16g", value);
}

void AppendFixed(KxUString* out, double value) {
    KxUString text;
    text.FormatFixed(value, 19, 17);
    out->Append(text.GetData());
}

// Reads the doubles of "x;y[;z]" in "C" conventions; every number must be read.
bool ScanPoint(const char16_t* text, double* values, int32_t count) {
    // Stays in force for the whole scan, so that the decimal separator does not follow the current
    // locale while the ';' between numbers is matched.
    const KxUSysCLocaleScope cLocale;
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (text[at] != u';') return false;
            ++at;
        }
        // Gives the count of units read, where 0 means no number. For "1.5;2" the first call uses
        // 3 units, at then points to ';', and the next number starts at 4. Text after the last
        // number is ignored.
        const int32_t used = KxUScanDoublePrefix(text + at, &values[i]);
        if (used == 0) return false;
        at += used;
    }
    return true;
}

}  // namespace

void KxUData::Init() {
    if (!KxUComponent::Init(&g_data_component, "KxUData")) return;
    KxUString::Init();
    KxUName::Init();
    g_yesText = KxUWcsHolder::Create(u"Yes");
}

void KxUData::Term() {
    if (!KxUComponent::Term(&g_data_component)) return;
    // The yes-text is deleted before the string component is terminated, since Init created it
    // after starting that component.
    if (g_yesText) g_yesText->Delete();
    g_yesText = nullptr;
    KxUString::Term();
    KxUName::Term();
}

int32_t KxUData::IsInitialised() {
    return g_data_component.initCount;
}

// Replaces the word ParsePrefix compares with when a bool's text does not start with a number.
void KxUData::SetYesText(const char16_t* text) {
    if (g_yesText)
        KxUWcsAssign(&g_yesText->Text(), text);
    else
        g_yesText = KxUWcsHolder::Create(text);
}

bool KxUData::IsDoubleKind(int32_t kind) {
    return kind == eReal || kind == eLinear || kind == eAngle || kind == eArea || kind == eVolume;
}

// Frees by the current kind, so m_type must still describe the payload here; the block size for
// points is derived from it. Resetting both fields afterwards makes a second Clear, or the
// destructor, free nothing.
void KxUData::Clear() {
    switch (m_type) {
        case ePoint3:
        case ePoint2:
            KxUMemory::Free(m_value.point, PointBytes(m_type), 8);
            break;
        case eWString:
            KxUWcsFree(m_value.wide);
            break;
        case eString:
            KxUStrFree(m_value.narrow);
            break;
        case eName:
            KxUName::Release(m_value.name);
            break;
        default:
            break;
    }
    m_type = eNone;
    m_value.bits = 0;
}

void KxUData::Assign(const KxUData& other) {
    // Without this, the default branch would clear the source before copying it: an int32 5
    // assigned to itself would end as kind 0.
    if (&other == this) return;
    switch (other.m_type) {
        case eWString:
            SetWString(other.m_value.wide);
            break;
        case eString:
            SetString(other.m_value.narrow);
            break;
        case eName:
            SetName(other.m_value.name);
            break;
        case ePoint3:
        case ePoint2:
            SetPoint(Type(other.m_type), other.m_value.point, other.m_type == ePoint3 ? 3 : 2);
            break;
        default:
            Clear();
            m_type = other.m_type;
            m_value.bits = other.m_value.bits;
    }
}

void KxUData::SetInt32(int32_t value) {
    Clear();
    m_type = eInt32;
    m_value.integer = value;
}

void KxUData::SetBool(int32_t value) {
    Clear();
    m_type = eBool;
    m_value.integer = value;
}

void KxUData::SetTime(int64_t seconds) {
    Clear();
    m_type = eTime;
    m_value.bits = seconds;
}

void KxUData::SetDouble(double value, int32_t kind) {
    Clear();
    m_type = IsDoubleKind(kind) && kind != eAngle ? kind : eAngle;
    m_value.real = value;
}

void KxUData::SetName(KxUName* name) {
    if (m_type == eName && m_value.name == name) return;
    if (name) name->AddRef();  // before Clear: the old name may be the only holder of this one
    Clear();
    m_type = eName;
    m_value.name = name;
}

void KxUData::SetString(const char* text) {
    if (m_type == eString && m_value.narrow == text) return;
    // Copied before Clear because text may point into the string this value owns, such as its own
    // tail. SetWString keeps the same order.
    char* copy = KxUStrDup(text);
    Clear();
    m_type = eString;
    m_value.narrow = copy;
}

void KxUData::SetWString(const char16_t* text) {
    if (m_type == eWString && m_value.wide == text) return;
    char16_t* copy = KxUWcsDup(text);
    Clear();
    m_type = eWString;
    m_value.wide = copy;
}

// Needs count to match the type, 3 for ePoint3 and 2 for ePoint2, as the block holds no more. The
// new block is filled before Clear, so values may point into the old one. When the allocation
// gives null, the old value is still cleared and the result is kind 0.
void KxUData::SetPoint(Type type, const double* values, int32_t count) {
    double* block = static_cast<double*>(KxUMemory::Alloc(PointBytes(type), 8, 0));
    if (block)
        for (int32_t i = 0; i < count; ++i) block[i] = values[i];
    Clear();
    if (!block) return;
    m_type = type;
    m_value.point = block;
}

void KxUData::SetPoint3(double x, double y, double z) {
    const double values[3] = {x, y, z};
    SetPoint(ePoint3, values, 3);
}

void KxUData::SetPoint2(double x, double y) {
    const double values[2] = {x, y};
    SetPoint(ePoint2, values, 2);
}

bool KxUData::Equals(const KxUData& other) const {
    // Kinds must match exactly, so an eReal 2.0 and an eLinear 2.0 differ here; EqualsNumeric
    // accepts that pair.
    if (m_type != other.m_type) return false;
    switch (m_type) {
        case eNone:
            return true;
        case eInt32:
        case eBool:
            return m_value.integer == other.m_value.integer;
        case eWString:
            return KxUWcsEqual(m_value.wide, other.m_value.wide);
        case eString:
            return KxUStrEqual(m_value.narrow, other.m_value.narrow);
        case eTime:
            return m_value.bits == other.m_value.bits;
        case eName:
            // The same pointer, including two nulls, settles it without comparing names; a null
            // and a name are unequal.
            return m_value.name == other.m_value.name ||
                   (m_value.name && other.m_value.name && KxUName::Equals(m_value.name, other.m_value.name));
        case ePoint3:
        case ePoint2:
            for (int32_t i = 0; i < (m_type == ePoint3 ? 3 : 2); ++i)
                if (!(m_value.point[i] == other.m_value.point[i])) return false;
            return true;
        default:
            return m_value.real == other.m_value.real;
    }
}

bool KxUData::SameKindFamily(const KxUData& other) const {
    return m_type == other.m_type || (IsDoubleKind(m_type) && IsDoubleKind(other.m_type));
}

bool KxUData::EqualsNumeric(const KxUData& other) const {
    if (Equals(other)) return true;
    return IsDoubleKind(m_type) && IsDoubleKind(other.m_type) && m_value.real == other.m_value.real;
}

void KxUData::AddToChecksum(KxUChecksum* checksum) const {
    // The kind goes in first, so an int32 1 and a bool 1, whose payloads are the same, still feed
    // different data.
    checksum->UpdateInt32s(&m_type, 1);
    switch (m_type) {
        case eNone:
            break;
        case eInt32:
        case eBool:
            checksum->UpdateInt32s(&m_value.integer, 1);
            break;
        case eWString:
            checksum->UpdateWideString(m_value.wide);
            break;
        case eString:
            checksum->UpdateString8(m_value.narrow);
            break;
        case eName:
            if (m_value.name) m_value.name->AddToChecksum(checksum);
            break;
        case ePoint3:
        case ePoint2:
            checksum->UpdateInt64s(m_value.point, m_type == ePoint3 ? 3 : 2);
            break;
        default:
            checksum->UpdateInt64s(&m_value.bits, 1);
    }
}

uint32_t KxUData::Checksum() const {
    KxUChecksum checksum;
    AddToChecksum(&checksum);
    return checksum.GetValue();
}

void KxUData::ToString(KxUString* out) const {
    out->Assign(u"");
    switch (m_type) {
        case eNone:
            out->Assign(u"<<none>>");
            break;
        case eInt32:
            out->Format(u"%d", m_value.integer);
            break;
        case eBool:
            out->Assign(m_value.integer ? u"True" : u"False");
            break;
        case eWString:
            out->Assign(m_value.wide ? m_value.wide : u"<<null>>");
            break;
        case eTime:
            out->Format(u"%I64u", uint64_t(m_value.bits));
            break;
        case eName:
            if (!m_value.name) {
                out->Assign(u"<<null>>");
                break;
            }
            // The internal name is UTF-8: "%hs" decodes it.
            out->Format(u"Name=%hs , UserName=%ls",
                        m_value.name->GetInternalName() ? m_value.name->GetInternalName() : "",
                        m_value.name->GetUserName() ? m_value.name->GetUserName() : u"");
            break;
        case eString:
            if (m_value.narrow)
                out->Format(u"%hs", m_value.narrow);
            else
                out->Assign(u"<<null>>");
            break;
        case ePoint3:
            out->Format(u"%.16g, %.16g, %.16g", m_value.point[0], m_value.point[1], m_value.point[2]);
            break;
        case ePoint2:
            out->Format(u"%.16g, %.16g", m_value.point[0], m_value.point[1]);
            break;
        default:
            if (IsDoubleKind(m_type))
                AppendDisplayDouble(out, m_value.real);
            else
                out->Assign(u"<<notimpl>>");
    }
}

// Writes the payload without its kind, in the form FromString reads for that same kind. Bools go
// out as their number and not as True or False, and points as numbers joined by ';' for ScanPoint.
void KxUData::AppendValueText(KxUString* out) const {
    switch (m_type) {
        case eNone:
            break;
        case eInt32:
        case eBool:
            out->AppendFormat(u"%d", m_value.integer);
            break;
        case eWString:
            out->Append(m_value.wide);
            break;
        case eTime: {
            KxUString text;
            FormatTime(m_value.bits, &text);
            out->Append(text.GetData());
            break;
        }
        case eName:
            AppendNameText(m_value.name, out);
            break;
        case eString: {
            KxUString text;
            KxUString::FromUtf8(m_value.narrow, -1, &text);
            out->Append(text.GetData());
            break;
        }
        case ePoint3:
        case ePoint2:
            for (int32_t i = 0; i < (m_type == ePoint3 ? 3 : 2); ++i) {
                if (i > 0) out->Append(u";");
                AppendFixed(out, m_value.point[i]);
            }
            break;
        default:
            AppendFixed(out, m_value.real);
    }
}

// The first unit is '0' plus the kind, so kinds 10 to 13 give ':', ';', '<' and '='. An int32 5
// becomes "2 5", while a wide string "abc" becomes "4abc": strings get no space because DecodeText
// would keep it as part of the text.
void KxUData::EncodeText(KxUString* out) const {
    out->Assign(u"");
    out->AppendChar(char16_t(u'0' + m_type));
    if (m_type != eNone && m_type != eWString && m_type != eString) out->AppendChar(u' ');
    AppendValueText(out);
}

// Uses the same lead unit, followed by ':' for strings and numbers alike: an int32 5 becomes "2:5"
// and a wide string "abc" becomes "4:abc". Kind 0 is the bare "0" without a colon.
void KxUData::EncodeColonText(KxUString* out) const {
    out->Assign(u"0");
    if (m_type == eNone) return;
    out->Assign(u"");
    out->AppendChar(char16_t(u'0' + m_type));
    out->AppendChar(u':');
    AppendValueText(out);
}

bool KxUData::DecodeText(const char16_t* text) {
    Clear();
    if (!text || !text[0]) return false;
    // Undoes the '0' + kind unit: '=' gives 13. A unit below '0' gives a negative kind, which
    // ValidKind rejects.
    const int32_t kind = int32_t(text[0]) - u'0';
    if (!ValidKind(kind)) return false;
    if (kind == eNone && !text[1]) return true;
    return FromString(kind, text + 1);
}

bool KxUData::DecodeColonText(const char16_t* text) {
    Clear();
    if (!text || !text[0]) return false;
    // Checked before the colon because the bare "0" has none.
    if (text[0] == u'0' && !text[1]) return true;
    if (text[1] != u':') return false;
    const int32_t kind = int32_t(text[0]) - u'0';
    if (!ValidKind(kind)) return false;
    return FromString(kind, text + 2);
}

// Parses first and stores after, so a failed parse leaves the old value in place. Kind 0 returns
// true without touching the value, so a caller that wants an empty result must clear beforehand,
// as both decoders do. The int32 and bool cases scan only a prefix, so other text may follow the
// number.
bool KxUData::FromString(int32_t kind, const char16_t* text) {
    if (!ValidKind(kind) || !text) return false;
    // Among the kinds, only the two strings accept an empty text as a value.
    if (!text[0] && kind != eWString && kind != eString) return false;
    switch (kind) {
        case eNone:
            return true;
        case eInt32:
        case eBool: {
            int32_t value;
            if (!KxUScanInt32Prefix(text, &value)) return false;
            kind == eInt32 ? SetInt32(value) : SetBool(value);
            return true;
        }
        case eWString:
            SetWString(text);
            return true;
        case eString: {
            KxUString8 utf8;
            KxUString8::FromWideUtf8(text, &utf8, true);
            SetString(utf8.GetData() ? utf8.GetData() : "");
            return true;
        }
        case eTime: {
            int64_t seconds;
            if (!ParseTime(text, &seconds)) return false;
            SetTime(seconds);
            return true;
        }
        case eName: {
            KxUName* name = nullptr;
            if (!ParseNameText(text, &name)) return false;
            // The name arrives uncounted; SetName adds the reference this value will hold.
            SetName(name);
            return true;
        }
        case ePoint3:
        case ePoint2: {
            double values[3];
            const int32_t count = kind == ePoint3 ? 3 : 2;
            if (!ScanPoint(text, values, count)) return false;
            SetPoint(Type(kind), values, count);
            return true;
        }
        default: {
            double value;
            if (!KxUWcsScanDouble(text, &value)) return false;
            Clear();
            m_type = kind;
            m_value.real = value;
            return true;
        }
    }
}

// Clears first, so a failure leaves kind 0. With strict, an int32 or double must use up the whole
// text; a bool ignores strict. end is written only when a number was read for a double, int32 or
// bool kind, so callers must not count on it otherwise. Names and points are refused.
bool KxUData::ParsePrefix(const char16_t* text, int32_t kind, bool strict, const char16_t** end) {
    Clear();
    if (!text || !ValidKind(kind)) return false;
    if (IsDoubleKind(kind)) {
        double value;
        // Follows the current locale, unlike the point scan in FromString, so a decimal separator
        // accepted here may not be accepted there.
        const int32_t used = KxUScanDoublePrefixInLocale(text, &value);
        if (used == 0 || (strict && used != TextLength(text))) return false;
        if (end) *end = text + used;
        m_type = kind;
        m_value.real = value;
        return true;
    }
    switch (kind) {
        case eInt32:
        case eBool: {
            int32_t value;
            const int32_t used = KxUScanInt32Prefix(text, &value);
            if (kind == eBool && used == 0) {
                // Text without a leading number is compared whole, ignoring case, with the
                // yes-text. With "Yes", the text "yes" gives 1 and "y" gives 0; neither is a
                // failure.
                const char16_t* yes = g_yesText ? g_yesText->Get() : u"Yes";
                SetBool(KxUWcsCompareNoCase(text, yes) == 0);
                return true;
            }
            if (used == 0 || (kind == eInt32 && strict && used != TextLength(text))) return false;
            if (end) *end = text + used;
            kind == eInt32 ? SetInt32(value) : SetBool(value);
            return true;
        }
        case eNone:
            return true;
        case eWString:
        case eString:
        case eTime:
            return FromString(kind, text);
        default:
            return false;
    }
}

void KxUData::FormatTime(int64_t seconds, KxUString* out) {
    tm utc = {};
    KxUSysTime::ToUtc(&utc, seconds);
    // tm counts years from 1900 and months from 0, so time 0 has tm_year 70 and tm_mon 0 and
    // becomes "1970/01/01 00:00:00 GMT".
    out->Format(u"%d/%02d/%02d %02d:%02d:%02d GMT", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
}

// Reads six numbers, each followed by its entry in separators; the gap between date and time may
// be any run of white space, and the final 0 asks for nothing. What follows the seconds is not
// looked at, so FormatTime's " GMT" may be there or not.
bool KxUData::ParseTime(const char16_t* text, int64_t* seconds) {
    if (!text) return false;
    int32_t fields[6];
    const char16_t separators[6] = {u'/', u'/', u' ', u':', u':', 0};
    const char16_t* p = text;
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t used = KxUScanInt32Prefix(p, &fields[i]);
        if (used == 0) return false;
        p += used;
        if (separators[i] == u' ') {
            while (KxUSysIsWSpace(*p)) ++p;
        } else if (separators[i]) {
            if (*p != separators[i]) return false;
            ++p;
        }
    }
    bool ok = true;
    const int64_t value = KxUSysTime::FromUtcFields(fields, &ok);
    // Times before 1970 are refused: "1969/12/31 23:59:59" would be -1.
    if (!ok || value < 0) return false;
    *seconds = value;
    return true;
}

// An internal name "Door" with user name "Front" becomes "4:DoorFront". The two run together
// without a separator, so the count is what lets ParseNameText split them. It is taken after the
// decoding to UTF-16, in the units the reader will count.
void KxUData::AppendNameText(const KxUName* name, KxUString* out) {
    if (!name) return;
    KxUString internal;
    KxUString::FromUtf8(name->GetInternalName(), -1, &internal);
    out->AppendFormat(u"%d:", internal.GetLength());
    out->Append(internal.GetData());
    out->Append(name->GetUserName());
}

bool KxUData::ParseNameText(const char16_t* text, KxUName** name) {
    *name = nullptr;
    if (!text || !text[0]) return true;
    int32_t count;
    const int32_t used = KxUScanInt32Prefix(text, &count);
    if (used == 0 || text[used] != u':') return false;
    const char16_t* rest = text + used + 1;
    // Keeps both the copy and rest + count inside the text. For "4:DoorFront" used is 1, rest is
    // "DoorFront" and count is 4, leaving "Front" as the user name; "20:Door" fails.
    if (count < 0 || count > TextLength(rest)) return false;
    KxUString internal;
    internal.AssignN(rest, count);
    // A count of 0, as in "0:Front", stands for an empty internal name.
    if (!internal.GetData()) internal.Assign(u"");
    KxUString8 utf8;
    KxUString8::FromWideUtf8(internal.GetData(), &utf8, true);
    *name = KxUName::ConstructInternalFirst(utf8.GetData() ? utf8.GetData() : "", rest + count);
    return true;
}

// For older schemas some kinds are replaced by another, and the tag written is that of the
// replacement. Each such branch returns before the general tag write below, so tag and payload
// stay in step. Read then yields the replacement kind: a name saved below schema 5 comes back as a
// wide string holding its user name.
void KxUData::Write(KxUWriteStream* stream) const {
    const int32_t v = stream->schemaVersion;
    if (v < 5 && m_type == eName) {
        stream->WriteInt32Value(eWString);
        stream->WriteWideString(m_value.name ? m_value.name->GetUserName() : nullptr);
        return;
    }
    if (v < 91 && m_type == eString) {
        KxUString text;
        KxUString::FromUtf8(m_value.narrow, -1, &text);
        stream->WriteInt32Value(eWString);
        stream->WriteWideString(text.GetData());
        return;
    }
    if (v < 209 && (m_type == eArea || m_type == eVolume)) {
        stream->WriteInt32Value(eReal);
        stream->WriteReal(m_value.real);
        return;
    }
    // The point is saved as text such as "(1, 2.5, 3)". %g keeps six significant digits, so
    // 1.23456789 goes out as 1.23457, and the result reads back as a wide string, not a point.
    if ((v < 209 && m_type == ePoint3) || (v < 447 && m_type == ePoint2)) {
        KxUString text;
        const double* p = m_value.point;
        if (m_type == ePoint3)
            text.Format(u"(%g, %g, %g)", p[0], p[1], p[2]);
        else
            text.Format(u"(%g, %g)", p[0], p[1]);
        stream->WriteInt32Value(eWString);
        stream->WriteWideString(text.GetData());
        return;
    }
    stream->WriteInt32Value(m_type);
    switch (m_type) {
        case eNone:
            break;
        case eInt32:
            stream->WriteInt32Value(m_value.integer);
            break;
        case eBool:
            stream->WriteBoolWord(uint32_t(m_value.integer));
            break;
        case eWString:
            stream->WriteWideString(m_value.wide);
            break;
        case eTime:
            // Here the tag stays eTime and only the payload differs, so Read has to choose by
            // version too.
            if (v < 5) {
                KxUString text;
                FormatTime(m_value.bits, &text);
                stream->WriteWideString(text.GetData());
            } else {
                stream->WriteUInt64(uint64_t(m_value.bits));
            }
            break;
        case eName:
            KxUStreamWriteName(stream, m_value.name);
            break;
        case eString:
            stream->WriteString(m_value.narrow);
            break;
        case ePoint3:
        case ePoint2:
            for (int32_t i = 0; i < (m_type == ePoint3 ? 3 : 2); ++i) stream->WriteReal(m_value.point[i]);
            break;
        default:
            stream->WriteReal(m_value.real);
    }
}

void KxUData::Read(KxUReadStream* stream) {
    const int32_t kind = stream->ReadInt32();
    Clear();
    // Without a known kind the payload's layout is unknown as well, so nothing more is read.
    if (!ValidKind(kind)) {
        stream->SetError(16);
        return;
    }
    // Only eTime looks at the version: the other replacements made by Write carry an ordinary tag
    // and need no special case.
    switch (kind) {
        case eNone:
            break;
        case eInt32:
            SetInt32(stream->ReadInt32());
            break;
        case eBool:
            SetBool(int32_t(stream->ReadBoolWord()));
            break;
        case eWString: {
            KxUString text;
            stream->ReadWideString(text);
            SetWString(text.GetData());
            break;
        }
        case eTime:
            if (stream->dataVersion < 5) {
                KxUString text;
                stream->ReadWideString(text);
                int64_t seconds;
                // The string has been consumed either way, so a time that does not parse leaves
                // kind 0 and later reads still start at the right place.
                if (ParseTime(text.GetData(), &seconds)) SetTime(seconds);
            } else {
                SetTime(int64_t(stream->ReadUInt64Value()));
            }
            break;
        case eName: {
            KxUName* name = KxUStreamReadName(stream);
            SetName(name);
            break;
        }
        case eString: {
            KxUString8 text;
            stream->ReadString(text);
            SetString(text.GetData());
            break;
        }
        case ePoint3:
        case ePoint2: {
            double values[3];
            const int32_t count = kind == ePoint3 ? 3 : 2;
            for (int32_t i = 0; i < count; ++i) values[i] = stream->ReadReal();
            SetPoint(Type(kind), values, count);
            break;
        }
        default:
            // Clear has run above and only double kinds get here, so tag and payload can be set
            // directly.
            m_type = kind;
            m_value.real = stream->ReadReal();
    }
}

KxUWriteStream& KxUStreamWriteData(KxUWriteStream& stream, const KxUData& value) {
    value.Write(&stream);
    return stream;
}

KxUReadStream& KxUStreamReadData(KxUReadStream& stream, KxUData& value) {
    value.Read(&stream);
    return stream;
}
