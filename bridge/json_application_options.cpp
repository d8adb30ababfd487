// The application options object: a fixed table of keys over the global option tree.
#include "bridge/json_application_options.h"

#include "bridge/json_enum.h"
#include "kernel/global_props.h"
#include "math/option_forms.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "scene/unit.h"
#include "storage/json_stream.h"

namespace {

// Moves a fixed set of options between JSON text, a record of values and the process-wide option
// tree. One table drives all of it: row i describes m_values[i], and its kind selects the member
// of Value in use and the branch taken in reading, writing, gathering and applying. Text reaches
// the tree through Read and then Apply; the tree reaches text through Gather and then Write. The
// present flag of each value links the two steps, as Write and Apply skip values without it. Both
// Gather and Apply define missing options before they touch the tree.
enum class Kind {
    eInt,
    eBool,
    eReal,
    eColour,
    eLinearUnits,
    eAngularUnits,
    eFraction,
    eLinearFormat,
    eAngularFormat,
    eMerge,
    eHighlight,
};

// Rows with a path go straight to the option tree. The others pass through KxOaUnit or
// KxOpGlobalProps, or stand for several paths at once, so their kind alone decides what is called.
struct Row {
    const char* key;
    const char* path;  // null where the value is not one plain option
    Kind kind;
};

constexpr const char* kMergeOnAppend = "model.performance.merge.on_append";
// One key sets all three options, while a gather reads the first of them only.
constexpr const char* kMergePaths[] = {kMergeOnAppend, "model.performance.merge.on_load_vav",
                                       "model.performance.merge.on_convert"};
constexpr const char* kHardwarePath = "interface.display.graphics.hw_accel";

// Order matters here: it is the order of the written keys and of the applied values, and GetKey
// exposes the index. The array has a fixed size, so a missing row would compile and leave a null
// key at the end; change eKeyCount together with the rows.
constexpr Row kRows[KxOpJsonApplicationOptions::eKeyCount] = {
    {"LinearDisplayUnits", nullptr, Kind::eLinearUnits},
    {"TextPointSize", "interface.redline.font_size", Kind::eInt},
    {"RedlineColor", "interface.redline.color", Kind::eColour},
    {"NavigationBarVisible", "interface.nav_bar.visible", Kind::eBool},
    {"NavCubeVisible", "interface.nav_cube.show", Kind::eBool},
    {"NavCubeShowCompass", "interface.nav_cube.show_compass", Kind::eBool},
    {"NavCubeKeepSceneUpright", "interface.nav_cube.keep_upright", Kind::eBool},
    {"SelectionHighlightColor", "interface.selection.highlight.colour", Kind::eColour},
    {"RedlineLineThickness", "interface.redline.line_width", Kind::eInt},
    {"DownloadCacheMaxSize", "general.localcache.max_size", Kind::eInt},
    {"AngularDisplayUnits", nullptr, Kind::eAngularUnits},
    {"DisplayFractionalPrecision", nullptr, Kind::eFraction},
    {"DisplayDecimalPlaces", "interface.disp_units.decimal_places", Kind::eInt},
    {"LinearDisplayFormat", nullptr, Kind::eLinearFormat},
    {"AngularDisplayFormat", nullptr, Kind::eAngularFormat},
    {"PreferHardwareAcceleration", kHardwarePath, Kind::eBool},
    {"MergeDuplicateGeometryOnAppend", nullptr, Kind::eMerge},
    {"SelectionHighlightBehaviour", nullptr, Kind::eHighlight},
    {"SelectionHighlightTintLevel", "interface.selection.highlight.tint_factor", Kind::eReal},
    {"ScreenSpaceAmbientOcclusion", "interface.display.Quarlo.effects.ssao", Kind::eBool},
    {"HudShowXYZAxes", "interface.display.hud.xyz_triad", Kind::eBool},
    {"HudShowXYZLocation", "interface.display.hud.show_position", Kind::eBool},
    {"GridEnabled", "interface.grids.enabled", Kind::eBool},
    {"GridXRayModeEnabled", "interface.grids.xray", Kind::eBool},
    {"GridLabelFontSize", "interface.grids.label_font_size", Kind::eInt},
    {"GridLevelAboveColor", "interface.grids.colour_group.above_colour", Kind::eColour},
    {"GridLevelBelowColor", "interface.grids.colour_group.below_colour", Kind::eColour},
    {"GridOtherLevelsColor", "interface.grids.colour_group.other_colour", Kind::eColour},
    {"MeasureShowXYZ", "interface.measure.show_xyz_in_scene", Kind::eBool},
};

// The codec of an enum kind; null for the kinds that are not enums.
const KxOpJsonEnumTable* CodecOf(Kind kind) {
    // The codecs are built on the first call and live until the program ends, so the returned
    // pointers stay valid.
    static const KxOpJsonUnitTypeConversion linearUnits;
    static const KxOpJsonAngularUnitTypeConversion angularUnits;
    static const KxOpJsonFractionalPrecisionTypeConversion fraction;
    static const KxOpJsonLinearFormatTypeConversion linearFormat;
    static const KxOpJsonAngularFormatTypeConversion angularFormat;
    static const KxOpJsonSelectionHighlightBehaviourTypeConversion highlight;
    switch (kind) {
        case Kind::eLinearUnits:
            return &linearUnits;
        case Kind::eAngularUnits:
            return &angularUnits;
        case Kind::eFraction:
            return &fraction;
        case Kind::eLinearFormat:
            return &linearFormat;
        case Kind::eAngularFormat:
            return &angularFormat;
        case Kind::eHighlight:
            return &highlight;
        default:
            return nullptr;
    }
}

// Reports nothing itself: a value of the wrong type shows up as the stream's error, which the
// caller's loop checks before the next row.
void ReadValue(KxUJsonStream* stream, Kind kind, KxOpJsonApplicationOptions::Value* value) {
    switch (kind) {
        case Kind::eInt:
            value->number = stream->ReadInt32();
            break;
        case Kind::eBool:
        case Kind::eMerge:
            value->flag = stream->ReadBool();
            break;
        case Kind::eReal:
            value->real = stream->ReadDouble();
            break;
        case Kind::eColour:
            stream->ReadVec3(&value->colour);
            break;
        default:
            // The six enum kinds end up here, and CodecOf has an entry for each. A new kind needs
            // either a case of its own above or a codec, or this would call through null.
            value->number = CodecOf(kind)->ReadValue(stream);
            break;
    }
}

void WriteValue(KxUJsonStream* stream, Kind kind, const KxOpJsonApplicationOptions::Value& value) {
    switch (kind) {
        case Kind::eInt:
            stream->WriteInt32(value.number);
            break;
        case Kind::eBool:
        case Kind::eMerge:
            stream->WriteBool(value.flag);
            break;
        case Kind::eReal:
            stream->WriteDouble(value.real);
            break;
        case Kind::eColour:
            stream->WriteVec3(value.colour);
            break;
        default:
            CodecOf(kind)->WriteValue(stream, value.number);
            break;
    }
}

// Turns the yes or no answer of KxOaUnit into the format value that the codec and
// SetDisplayAngularUnits work with.
int32_t CurrentAngularFormat() {
    return KxOaUnit::IsAngularDms() ? KxOaUnit::eDegreesMinutesSeconds : KxOaUnit::eAngularDecimal;
}

void GatherValue(const Row& row, KxOpJsonApplicationOptions::Value* value) {
    switch (row.kind) {
        case Kind::eInt:
            // Set before the lookup, whose result is ignored: if it stores nothing, the value is 0
            // and not what an earlier read left in the record. The boolean and real cases do the
            // same.
            value->number = 0;
            KxUOptionSet::TryGetGlobalInt32(row.path, &value->number);
            break;
        case Kind::eBool:
            value->flag = false;
            KxUOptionSet::TryGetGlobalBool(row.path, &value->flag);
            break;
        case Kind::eReal:
            value->real = 0;
            KxUOptionSet::TryGetGlobalDouble(row.path, &value->real);
            break;
        case Kind::eColour:
            KxLColor3fFromOptions(&value->colour, row.path);
            break;
        case Kind::eLinearUnits:
            value->number = KxOaUnit::GetDisplayLinearUnit();
            break;
        case Kind::eAngularUnits:
            value->number = KxOaUnit::GetDisplayAngularUnit();
            break;
        case Kind::eFraction:
            value->number = KxOaUnit::GetFractionDenominator();
            break;
        case Kind::eLinearFormat:
            value->number = KxOaUnit::GetDisplayLinearFormat();
            break;
        case Kind::eAngularFormat:
            value->number = CurrentAngularFormat();
            break;
        case Kind::eMerge:
            value->flag = false;
            // The first merge path speaks for all three; if the others were set apart from it, the
            // difference does not show.
            KxUOptionSet::TryGetGlobalBool(kMergeOnAppend, &value->flag);
            break;
        case Kind::eHighlight:
            value->number = KxOpGlobalProps::GetHighlightBehaviour();
            break;
    }
}

// Setters validate as their option definitions do; a refused value is not an error of the object.
void ApplyValue(const Row& row, const KxOpJsonApplicationOptions::Value& value) {
    switch (row.kind) {
        case Kind::eInt:
            KxUOptionSet::SetGlobalInt32(row.path, value.number);
            break;
        case Kind::eBool:
            KxUOptionSet::SetGlobalBool(row.path, value.flag);
            break;
        case Kind::eReal:
            KxUOptionSet::SetGlobalDouble(row.path, value.real);
            break;
        case Kind::eColour:
            KxLColor3fToOptions(row.path, value.colour);
            break;
        case Kind::eLinearUnits:
            // Unit and format are stored by one call, so the half that this row does not hold is
            // taken from the current state. For a text with Feet and FeetInches, this row stores
            // Feet with the old format, and the later format row stores FeetInches with Feet.
            KxOaUnit::SetDisplayLinearUnits(value.number, KxOaUnit::GetDisplayLinearFormat());
            break;
        case Kind::eAngularUnits:
            // The angular pair works in the same way, with the unit's row ahead of the format's. A
            // format that does not suit the new unit therefore meets that unit already in place.
            KxOaUnit::SetDisplayAngularUnits(value.number, CurrentAngularFormat());
            break;
        case Kind::eFraction:
            KxOaUnit::SetFractionDenominator(value.number);
            break;
        case Kind::eLinearFormat:
            KxOaUnit::SetDisplayLinearUnits(KxOaUnit::GetDisplayLinearUnit(), value.number);
            break;
        case Kind::eAngularFormat:
            KxOaUnit::SetDisplayAngularUnits(KxOaUnit::GetDisplayAngularUnit(), value.number);
            break;
        case Kind::eMerge:
            for (const char* path : kMergePaths) KxUOptionSet::SetGlobalBool(path, value.flag);
            break;
        case Kind::eHighlight:
            KxOpGlobalProps::SetHighlightBehaviour(value.number);
            break;
    }
}

}  // namespace

// All values start as not present, so an object that was neither read nor gathered writes a bare
// header and applies nothing.
KxOpJsonApplicationOptions::KxOpJsonApplicationOptions()
    : KxOpJsonObject("ApplicationOptions", 1), m_values(new Value[eKeyCount]) {}

KxOpJsonApplicationOptions::~KxOpJsonApplicationOptions() {
    delete[] m_values;
}

// Gives null outside 0 to 28, so a caller can also walk the keys until it gets null.
const char* KxOpJsonApplicationOptions::GetKey(int32_t index) {
    return index >= 0 && index < eKeyCount ? kRows[index].key : nullptr;
}

void KxOpJsonApplicationOptions::DefineMissingOptions() {
    // Held until the function returns, so the check for a path and its definition happen under the
    // same lock.
    KxUOptionGlobalLock lock;
    for (const char* path :
         {"interface.nav_bar.visible", "interface.nav_cube.show", "interface.nav_cube.show_compass",
          "interface.nav_cube.keep_upright", "interface.display.Quarlo.effects.ssao"}) {
        // Tested first so that an option defined elsewhere keeps its definition and its stored
        // value. This makes repeated calls harmless, and each Gather and Apply makes one.
        if (!KxUOptionSet::IsGlobalDefined(path))
            KxUOptionSet::DefineGlobalBool(path, false, 0, 0, nullptr, nullptr);
    }
    // The window layer's own default.
    if (!KxUOptionSet::IsGlobalDefined(kHardwarePath))
        KxUOptionSet::DefineGlobalBool(kHardwarePath, true, 0, 0, nullptr, nullptr);
}

void KxOpJsonApplicationOptions::Read(KxUJsonStream* stream) {
    // Without this, a key from an earlier read would still count as present and be applied again.
    for (int32_t i = 0; i < eKeyCount; ++i) m_values[i].present = false;
    stream->EnterObject();
    ReadHeader(stream);
    // Keys are looked up by name, so their order in the text does not matter. The loop ends at the
    // first error, but values read before it stay present: callers must check the stream before
    // they call Apply.
    for (int32_t i = 0; i < eKeyCount && !stream->HasError(); ++i) {
        if (!stream->HasMember(kRows[i].key)) continue;
        ReadValue(stream, kRows[i].kind, &m_values[i]);
        m_values[i].present = true;
    }
    stream->LeaveObject();
}

void KxOpJsonApplicationOptions::Write(KxUJsonStream* stream, int32_t version) {
    stream->BeginObject();
    WriteHeader(stream, version);
    for (int32_t i = 0; i < eKeyCount; ++i) {
        // Absent values are left out entirely rather than written as null, so the text reads back
        // with the same set of keys.
        if (!m_values[i].present) continue;
        stream->SetName(kRows[i].key);
        WriteValue(stream, kRows[i].kind, m_values[i]);
    }
    stream->EndObject();
}

void KxOpJsonApplicationOptions::Gather() {
    // Done first so that the lookups below find the options that no other module has defined, with
    // their defaults.
    DefineMissingOptions();
    // One lock spans all the rows, so the record is taken as a whole and not between two changes
    // made under the same lock.
    KxUOptionGlobalLock lock;
    for (int32_t i = 0; i < eKeyCount; ++i) {
        GatherValue(kRows[i], &m_values[i]);
        m_values[i].present = true;
    }
}

void KxOpJsonApplicationOptions::Apply() const {
    DefineMissingOptions();
    KxUOptionGlobalLock lock;
    for (int32_t i = 0; i < eKeyCount; ++i) {
        // Runs in table order, not in the order of the text; the unit and format pairs rely on
        // that.
        if (m_values[i].present) ApplyValue(kRows[i], m_values[i]);
    }
}
