// The grid element and its record. Counts in a record are never trusted for allocation: each
// item is read only while the stream still holds bytes and reports no error.
#include "tools/grid_element.h"

#include <cmath>
#include <limits>

#include "geometry/curve2d.h"
#include "kernel/element_context.h"
#include "kernel/model_action.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/dict.h"
#include "storage/object_stream.h"

namespace {

// These three live from the first Init that does its work to the last Term. The pointers are null
// outside that span, which is why GetClass and Of can answer null.
KxUComponent g_grid_element_component;
KxOpElementClass* g_gridClass;
KxOpGridElementData* g_gridEmpty;

constexpr double kGridInfinity = std::numeric_limits<double>::infinity();

// Passes the vector as an array starting at x, so the components must stay adjacent and in x, y, z
// order. ReadGridVec3 fills them the same way.
void WriteGridVec3(KxUWriteStream& stream, const KxLVec3f& v) {
    stream.WriteRealArray(&v.x, 3);
}

void WriteGridVec2(KxUWriteStream& stream, const KxLVec2f& v) {
    stream.WriteRealArray(&v.x, 2);
}

KxLVec3f ReadGridVec3(KxUReadStream& stream) {
    KxLVec3f v{0, 0, 0};
    stream.ReadRealArray(&v.x, 3);
    return v;
}

KxLVec2f ReadGridVec2(KxUReadStream& stream) {
    KxLVec2f v{0, 0};
    stream.ReadRealArray(&v.x, 2);
    return v;
}

// The kind word leads, so a reader knows what follows. Kind 2, an arc, is followed by centre,
// start and end, six reals; kind 5, a line, by start and end, four reals. Other kinds write the
// word alone, which lets ReadGridSegment step over them.
void WriteGridSegment(KxUWriteStream& stream, const KxOpGridSegment& segment) {
    const uint32_t kind = segment.GetKind();
    stream.WriteKind11Word(kind);
    if (!segment.GetCurve() || (kind != 2 && kind != 5)) return;
    if (kind == 2) WriteGridVec2(stream, segment.GetCentre());
    WriteGridVec2(stream, segment.GetStart());
    WriteGridVec2(stream, segment.GetEnd());
}

// Null for a kind that is skipped.
KxOpGridSegment* ReadGridSegment(KxUReadStream& stream) {
    const uint32_t kind = stream.ReadKind11Word();
    KxLVec2f centre{0, 0};
    if (kind == 2) centre = ReadGridVec2(stream);
    // Nothing more is read for another kind, since its record is the kind word alone. Reading
    // points here would consume the next segment and shift everything behind it.
    if (kind != 2 && kind != 5) return nullptr;
    const KxLVec2f start = ReadGridVec2(stream);
    const KxLVec2f end = ReadGridVec2(stream);
    // A failed read also gives null, just as a skipped kind does. The caller tells them apart by
    // the stream's error.
    if (stream.error) return nullptr;
    return kind == 5 ? KxOpGridSegment::MakeLine(start, end) : KxOpGridSegment::MakeArc(centre, start, end);
}

void WriteGridLine(KxUWriteStream& stream, const KxOpGridLine& line) {
    stream.WriteWideString(KxOpGridNameText(line.name));
    const KxLInterval& e = line.elevation;
    // Kind 2 marks an open end, so the number stored in the interval is ignored. An end with
    // lowerKind 2 and lower 0 is written as minus infinity, followed later by the kind byte 2.
    stream.WriteDoubleValue(e.lowerKind == 2 ? -kGridInfinity : e.lower);
    stream.WriteDoubleValue(e.upperKind == 2 ? kGridInfinity : e.upper);
    stream.WriteUInt8(e.lowerKind);
    stream.WriteUInt8(e.upperKind);
    stream.WriteInt32Value(int32_t(line.segments.size()));
    for (const auto& segment : line.segments) WriteGridSegment(stream, *segment);
}

// Null when the stream failed inside the line.
KxOpGridRef<KxOpGridLine> ReadGridLine(KxUReadStream& stream) {
    KxOpGridRef<KxOpGridLine> line(new KxOpGridLine);
    stream.ReadWideString(line->name);
    const double low = stream.ReadDoubleValue();
    const double high = stream.ReadDoubleValue();
    const uint8_t lowKind = stream.ReadUInt8();
    const uint8_t highKind = stream.ReadUInt8();
    // Kinds 0, 1 and 2 are accepted. A larger byte, such as 3, sets error 16, so the segment loop
    // does not run and the line is dropped.
    if (lowKind > 2 || highKind > 2) stream.SetError(16);
    line->elevation = {low, high, lowKind, highKind};
    const int32_t count = stream.ReadCount();
    for (int32_t i = 0; i < count && !stream.error; ++i)
        if (KxOpGridSegment* segment = ReadGridSegment(stream)) line->AppendSegment(segment);
    // A line that fails partway is given up whole, with the segments already read, so a system
    // receives complete lines only.
    if (stream.error) return {};
    return line;
}

// ReadGridSystem mirrors this order field by field, including the version test at the end. A
// change on one side needs the same change on the other.
void WriteGridSystem(KxUWriteStream& stream, const KxOpGridSystem& system, int32_t version) {
    stream.WriteWideString(KxOpGridNameText(system.name));
    const KxLFrame3f& frame = system.GetFrame();
    WriteGridVec3(stream, frame.origin);
    WriteGridVec3(stream, frame.xAxis);
    WriteGridVec3(stream, frame.yAxis);
    WriteGridVec3(stream, frame.zAxis);
    stream.WriteInt32Value(system.GetLineCount());
    for (int32_t i = 0; i < system.GetLineCount(); ++i) WriteGridLine(stream, *system.GetLine(i));
    stream.WriteInt32Value(system.GetLevelCount());
    for (int32_t i = 0; i < system.GetLevelCount(); ++i) {
        const KxOpGridLevel* level = system.GetLevel(i);
        stream.WriteWideString(KxOpGridNameText(level->name));
        stream.WriteDoubleValue(level->elevation);
    }
    // Records below version 401 have no such field. The reader must use the same threshold, or it
    // would take the next system's first bytes for a level index.
    if (version >= KxOpGridElement::eSelectionVersion) stream.WriteInt32Value(system.displayLevel);
}

// What was read before an error; null when the frame itself could not be read.
KxOpGridSystem* ReadGridSystem(KxUReadStream& stream, int32_t version) {
    auto* system = new KxOpGridSystem;
    // This reference belongs to the caller, which releases it once AppendSystem holds its own.
    system->AddRef();
    stream.ReadWideString(system->name);
    const KxLVec3f origin = ReadGridVec3(stream);
    const KxLVec3f x = ReadGridVec3(stream);
    const KxLVec3f y = ReadGridVec3(stream);
    const KxLVec3f normal = ReadGridVec3(stream);
    // Without a name and frame there is nothing worth keeping. Later errors, in the lines or
    // levels, still return the system with what it has.
    if (stream.error) {
        system->Release();
        return nullptr;
    }
    // The stored normal is passed along with the axes because they do not settle its direction:
    // with x (1,0,0) and y (0,1,0) it may be (0,0,1) or (0,0,-1).
    system->SetFrame(origin, x, y, normal);
    const int32_t lines = stream.ReadCount();
    for (int32_t i = 0; i < lines && !stream.error; ++i)
        if (KxOpGridRef<KxOpGridLine> line = ReadGridLine(stream)) system->AppendLine(line.get());
    const int32_t levels = stream.ReadCount();
    // A level with a NaN or infinite elevation is left out without ending the loop, so fewer
    // levels may be kept than the count announced.
    for (int32_t i = 0; i < levels && !stream.error; ++i) {
        KxUString name;
        stream.ReadWideString(name);
        const double elevation = stream.ReadDoubleValue();
        // The queries rely on ordered levels, which a non-finite elevation would break.
        if (!stream.error && std::isfinite(elevation)) system->AppendLevel(name.GetData(), elevation);
    }
    if (version >= KxOpGridElement::eSelectionVersion) {
        const int32_t display = stream.ReadInt32();
        // The index is checked against the levels kept, not the count in the record. With two
        // levels, 1 is taken, while 2, -5 or a failed read becomes -1, no display level.
        system->displayLevel =
            !stream.error && display >= 0 && display < system->GetLevelCount() ? display : -1;
    } else {
        // An older record names no display level, so the first level is shown, or none when the
        // system has no levels.
        system->displayLevel = system->GetLevelCount() > 0 ? 0 : -1;
    }
    system->InvalidateBounds();
    return system;
}

}  // namespace

// Returns at once when the component reports that no set-up is due. The modules that the element
// builds on come up before its class is registered.
void KxOpGridElement::Init() {
    if (!KxUComponent::Init(&g_grid_element_component, kClassName)) return;
    KxUWeakReferenceTarget::Init();
    KxOgCurve2d::Init();
    KxOpElement::Init();
    g_gridClass = KxOpElementClass::Register(kClassName, u"", eClassFlags, Create, 0, 3);
    KxOpElementClass::SetVersions(g_gridClass, eFirstVersion, KxOpElementClass::eCurrentFileVersion);
    g_gridEmpty = new KxOpGridElementData;
}

// Undoes Init in exact reverse order, so the class is unregistered while the element module is
// still up. Clearing the pointers makes Of return null afterwards.
void KxOpGridElement::Term() {
    if (!KxUComponent::Term(&g_grid_element_component)) return;
    delete g_gridEmpty;
    g_gridEmpty = nullptr;
    KxOpElementClass::Unregister(g_gridClass);
    g_gridClass = nullptr;
    KxOpElement::Term();
    KxOgCurve2d::Term();
    KxUWeakReferenceTarget::Term();
}

int32_t KxOpGridElement::IsInitialised() {
    return g_grid_element_component.initCount;
}

KxOpElementClass* KxOpGridElement::GetClass() {
    return g_gridClass;
}

KxOpElement* KxOpGridElement::Create() {
    return new KxOpGridElement;
}

// The class index picks the element's place in the document. An element of another type found
// there fails the cast and gives null.
KxOpGridElement* KxOpGridElement::Of(KxOpState* document) {
    if (!document || !g_gridClass) return nullptr;
    return dynamic_cast<KxOpGridElement*>(document->GetElement(g_gridClass->index));
}

const KxOpGridElementData& KxOpGridElement::GetEmptyData() {
    return *g_gridEmpty;
}

// The argument must be a grid element, as the cast is unchecked. Systems are cloned, so later
// edits on either side stay apart, unlike AppendFrom, which shares them.
void KxOpGridElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpGridElement&>(other);
    m_data.systems.clear();
    m_data.systems.reserve(source.m_data.systems.size());
    for (const auto& system : source.m_data.systems) m_data.systems.emplace_back(system->Clone());
    // The index can be taken over as it is because the clones stand in the same order as their
    // sources.
    m_data.activeSystem = source.m_data.activeSystem;
    m_data.renderMode = source.m_data.renderMode;
}

// A null source or one of another type fails the cast and leaves this element unchanged;
// FinishAppend behaves the same.
void KxOpGridElement::FinishMerge(KxOpElement* source, void*, int32_t) {
    if (auto* grid = dynamic_cast<KxOpGridElement*>(source)) AppendFrom(*grid);
}

void KxOpGridElement::FinishAppend(KxOpElement* source, void*, int32_t) {
    if (auto* grid = dynamic_cast<KxOpGridElement*>(source)) AppendFrom(*grid);
}

// Appending to an empty list makes the new system active, and later appends leave the choice
// alone. ReadRecord relies on this for records that store no active index.
void KxOpGridElement::AppendSystem(KxOpGridSystem* system) {
    m_data.systems.emplace_back(system);
    if (m_data.systems.size() == 1) m_data.activeSystem = 0;
}

void KxOpGridElement::AppendFrom(const KxOpGridElement& other) {
    // Appending an element to itself would list each system twice and rename it against its own
    // name.
    if (&other == this) return;
    // Holds the names in use, first those of this element's systems and then each appended one.
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    for (const auto& system : m_data.systems) names.AddWString(KxOpGridNameText(system->name), nullptr);
    // The other's list may be this one's after a shared append; walk a copy.
    const std::vector<KxOpGridRef<KxOpGridSystem>> appended = other.m_data.systems;
    // A taken name is replaced by a free one: if "Grid" exists here, the incoming "Grid" becomes
    // "Grid (1)". The system is shared, so the other element sees the new name too.
    for (const auto& system : appended) {
        KxUString unique;
        if (KxUDict::MakeUniqueWString(names, &unique, KxOpGridNameText(system->name), nullptr))
            system->name.Assign(unique.GetData());
        // Added after the renaming, so that two incoming systems of the same name also end up with
        // different names.
        names.AddWString(KxOpGridNameText(system->name), nullptr);
        AppendSystem(system.get());
    }
    KxUDict::DestroyWStringDictFreeingKeys(&names);
}

void KxOpGridElement::TakeSelection(const KxOpGridElement& other) {
    m_data.renderMode = other.m_data.renderMode;
    // Systems are matched by name because the same system may stand at another index here. Without
    // an active system there, or without a namesake here, the present choice stays.
    if (const KxOpGridSystem* active = other.GetActiveSystem()) {
        for (size_t i = 0; i < m_data.systems.size(); ++i)
            if (std::u16string_view(KxOpGridNameText(m_data.systems[i]->name)) ==
                KxOpGridNameText(active->name)) {
                m_data.activeSystem = int32_t(i);
                break;
            }
    }
    for (auto& own : m_data.systems) {
        for (const auto& theirs : other.m_data.systems) {
            if (std::u16string_view(KxOpGridNameText(own->name)) != KxOpGridNameText(theirs->name)) continue;
            // A namesake that shows no level is passed over, and the search goes on to a later
            // one. The first that shows a level settles the matter, even if this system has no
            // level of that name.
            const KxOpGridLevel* shown = theirs->GetDisplayLevel();
            if (!shown) continue;
            // The level is found by name and stored as this system's own index. A level "L2" at
            // index 1 there and at index 0 here gives a display level of 0.
            if (const KxOpGridLevel* mine = own->FindLevel(KxOpGridNameText(shown->name)))
                own->displayLevel = own->IndexOfLevel(mine);
            break;
        }
    }
}

void KxOpGridElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (KxUWriteStream* stream = context.GetStream()) WriteRecord(*stream);
}

void KxOpGridElement::Read(KxOpElementReadContext& context, int32_t) {
    if (KxUReadStream* stream = context.GetStream()) ReadRecord(*stream);
}

void KxOpGridElement::WriteRecord(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    stream.WriteInt32Value(GetSystemCount());
    for (const auto& system : m_data.systems) WriteGridSystem(stream, *system, version);
    if (version >= eSelectionVersion) {
        stream.WriteInt32Value(m_data.activeSystem);
        stream.WriteInt32Value(m_data.renderMode);
    }
}

// Systems are added to those already held, while the stored active index counts from the record's
// first system, so the element should be empty before the call.
void KxOpGridElement::ReadRecord(KxUReadStream& stream) {
    const int32_t version = stream.dataVersion;
    const int32_t count = stream.ReadCount();
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxOpGridSystem* system = ReadGridSystem(stream, version);
        if (!system) break;
        // AppendSystem shares the system, so the reference from ReadGridSystem is given back right
        // after.
        AppendSystem(system);
        system->Release();
    }
    // An old or damaged record leaves the selection as it stands: in a fresh element the first
    // system read is active and the render mode keeps its default.
    if (version < eSelectionVersion || stream.error) return;
    const int32_t active = stream.ReadInt32();
    const int32_t mode = stream.ReadInt32();
    // Both values are read before either is stored, so a record cut between them changes neither.
    if (stream.error) return;
    // Values out of range are replaced without raising an error. With two systems an active index
    // of 9 becomes -1, and a mode of 77 becomes eAboveAndBelow.
    m_data.activeSystem = active >= 0 && active < GetSystemCount() ? active : -1;
    m_data.renderMode = mode >= KxOpGridElementData::eAboveAndBelow && mode <= KxOpGridElementData::eLocked
                            ? mode
                            : KxOpGridElementData::eAboveAndBelow;
}

// Only transforms matter to grids; other actions leave them untouched. Each system is changed in
// place.
void KxOpGridElement::ApplyModelAction(KxOpModelAction& action) {
    if (action.kind != KxOpModelAction::eTransform) return;
    for (auto& system : m_data.systems) system->ApplyTransform(action.transform);
}

// Any index outside the list gives null, including -1, which is how GetActiveSystem reports that
// none is active.
KxOpGridSystem* KxOpGridElement::KxUPtrArrayGetAt(int32_t i) const {
    return i >= 0 && i < GetSystemCount() ? m_data.systems[size_t(i)].get() : nullptr;
}

KxOpGridSystem* KxOpGridElement::GetActiveSystem() const {
    return KxUPtrArrayGetAt(m_data.activeSystem);
}

// Compares pointers, not names. Null or a system not held here leaves -1, and of several equal
// entries the last one wins.
void KxOpGridElement::SetActiveSystem(const KxOpGridSystem* system) {
    m_data.activeSystem = -1;
    for (size_t i = 0; i < m_data.systems.size(); ++i)
        if (m_data.systems[i].get() == system) m_data.activeSystem = int32_t(i);
}

// Locked mode uses the display level whatever the height of p; the other modes take the level at
// or below p. With levels at 0 and 3000, a point at height 3100 uses the second, but the first
// when that one is locked. Null comes back when there is no active system, it is not usable or no
// level fits.
const KxOpGridIntersection* KxOpGridElement::FindNearestIntersection(const KxLVec3f& p) const {
    const KxOpGridSystem* system = GetActiveSystem();
    if (!system || !system->IsUsable()) return nullptr;
    const KxOpGridLevel* level = m_data.renderMode == KxOpGridElementData::eLocked
                                     ? system->GetDisplayLevel()
                                     : system->LevelAtOrBelow(p);
    return level ? level->NearestIntersection(p) : nullptr;
}

// On false, out is left as the caller passed it.
bool KxOpGridElement::GetLocationLabel(const KxLVec3f& p, double scale, KxUString* out) const {
    const KxOpGridIntersection* nearest = FindNearestIntersection(p);
    if (!nearest) return false;
    nearest->GetLocationLabel(p, scale, out);
    return true;
}
