// The document options object: the background, speed, home-view, orientation and grid elements
// of an open document, each group edited under its own element-class lock.
#include "bridge/json_document_options.h"

#include "bridge/json_camera.h"
#include "bridge/json_enum.h"
#include "bridge/json_keys.h"
#include "kernel/auto_lock.h"
#include "kernel/background_element.h"
#include "kernel/kernel.h"
#include "kernel/view_settings.h"
#include "scene/partition.h"
#include "storage/json_stream.h"
#include "tools/grid_data.h"
#include "tools/grid_element.h"
#include "views/anon_view.h"
#include "views/shadow_scene_elements.h"

namespace {

using Key = KxOpJsonDocumentOptions::Key;
using Data = KxOpJsonDocumentOptions::Data;

// Moves a document's settings between kernel elements, a Data record and JSON. Gather fills the
// record from a document and Write puts it out as text; Read fills it from text and Apply stores
// it in a document. A presence flag for each key links these steps, so that only values that were
// found are written or applied. The names below follow the order of Key, because one index picks
// both the name and the flag, so a new key needs the same place in both lists.
constexpr const char* kKeys[KxOpJsonDocumentOptions::eKeyCount] = {
    kKxOpBackgroundStyleKey,
    kKxOpBackgroundColourKeys[0],
    kKxOpBackgroundColourKeys[1],
    kKxOpBackgroundColourKeys[2],
    kKxOpBackgroundColourKeys[3],
    kKxOpBackgroundColourKeys[4],
    kKxOpBackgroundColourKeys[5],
    kKxOpBackgroundColourKeys[6],
    "FrameRate",
    "HomeView",
    "FrontVector",
    "NorthVector",
    "UpVector",
    "GridRenderMode",
    "GridActiveSystem",
    "GridDisplayLevel",
};

// Both ends count, and the ranges rely on the order of Key: from eFrontVector (10) to eUpVector
// (12) takes in eNorthVector (11).
bool AnyPresent(const Data& data, int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i)
        if (data.present[i]) return true;
    return false;
}

// The document's element of the class under the lock, made when missing; null while the class is
// down or when the lock was refused.
KxOpElement* EditedElement(KxOpKernel* kernel, KxOpElementClass* record, const KxOpAutoLock& lock) {
    return kernel->GetElementForEdit(record->index, lock.GetRegistration());
}

// The document's element of the class; a missing one is made inside a lock of its own.
template <typename T>
T* ExistingOrNew(KxOpKernel* kernel, KxOpElementClass* record) {
    if (!record) return nullptr;
    // An element that exists is returned without a lock. If it is of another type the cast gives
    // null, which callers treat like a missing one.
    if (KxOpElement* element = kernel->GetElement(record->index)) return dynamic_cast<T*>(element);
    // The lock object is gone by the time the caller has the pointer, so Gather only reads through
    // it.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    return dynamic_cast<T*>(EditedElement(kernel, record, lock));
}

void WriteVector(KxUJsonStream* stream, const Data& data, int32_t key, const KxLVec3f& value) {
    if (data.present[key]) KxOpJsonKeys::WriteVector(stream, kKeys[key], value);
}

void WriteInt32(KxUJsonStream* stream, const Data& data, int32_t key, int32_t value) {
    if (data.present[key]) KxOpJsonKeys::WriteInt32(stream, kKeys[key], value);
}

// An optional integer that must be at least minimum.
void ReadBounded(KxUJsonStream* stream, Data* data, int32_t key, int32_t minimum, int32_t* out) {
    KxOpJsonKeys::ReadOptionalInt32(stream, kKeys[key], out, &data->present[key]);
    // The flag stays set when the value is too small; it is the stream's error that rejects it, so
    // check that before using the record. A FrameRate of 0 fails against its minimum of 1, while a
    // GridActiveSystem of 0 passes against 0.
    if (data->present[key] && !stream->HasError() && *out < minimum) stream->SetError();
}

void ApplyBackground(KxOpKernel* kernel, const Data& data) {
    KxOpElementClass* record = KxOpBackgroundElement::GetClass();
    if (!record) return;
    // Held until the function returns, so the style and all the colours change under one lock.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    auto* element = dynamic_cast<KxOpBackgroundElement*>(EditedElement(kernel, record, lock));
    if (!element) return;
    KxOpBackground& background = element->GetBackground();
    if (data.present[Key::eBackgroundStyle]) background.SetStyle(data.backgroundStyle);
    // Colour i has the key eFirstBackgroundColour + i, so colour 2 is tested with flag 3.
    for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i)
        if (data.present[Key::eFirstBackgroundColour + i]) background.SetColour(i, data.colours[i]);
}

void ApplyFrameRate(KxOpKernel* kernel, const Data& data) {
    KxOpElementClass* record = KxOpSpeedElement::GetClass();
    // The rate is checked again because Read is not the only source: Gather can give 0, and
    // GetData lets callers set the record directly. The check also keeps the division below from a
    // zero.
    if (!record || data.frameRate < 1) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    // The element keeps the reciprocal of the rate, so 25 is stored as 0.04.
    if (auto* element = dynamic_cast<KxOpSpeedElement*>(EditedElement(kernel, record, lock)))
        element->value = 1.0 / data.frameRate;
}

void ApplyHomeView(KxOpKernel* kernel, const Data& data) {
    KxOpElementClass* record = KxOpHomeViewElement::GetClass();
    if (!record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    auto* element = dynamic_cast<KxOpHomeViewElement*>(EditedElement(kernel, record, lock));
    if (!element) return;
    // The setter takes a whole view, so a temporary one carries the viewpoint to it.
    KxOpAnonView view;
    view.GetViewPoint() = data.homeView;
    KxOpSetHomeView(element, view);
}

void ApplyOrientation(KxOpKernel* kernel, const Data& data) {
    KxOaPartition* scene = kernel->GetScene();
    KxOpElementClass* record = KxOpShadOrientationElement::GetClass();
    // Tested before the lock is taken, so that without a scene no orientation element is made.
    if (!scene || !record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    // The element stands for the scene's vectors in saves and undo steps.
    if (!EditedElement(kernel, record, lock)) return;
    // The record keeps the vectors in the length they were given; they become unit vectors only
    // here, so (0, 0, 2) is stored as (0, 0, 1).
    if (data.present[Key::eFrontVector]) scene->frontDirection = KxLVec3fUnitOf(data.front);
    if (data.present[Key::eNorthVector]) scene->referenceDirection = KxLVec3fUnitOf(data.north);
    if (data.present[Key::eUpVector]) scene->upDirection = KxLVec3fUnitOf(data.up);
}

void ApplyGrid(KxOpKernel* kernel, const Data& data) {
    KxOpElementClass* record = KxOpGridElement::GetClass();
    // Unlike Gather, this makes no grid: EditedElement would create a missing one, so a document
    // without a grid is left before the lock.
    if (!record || !KxOpGridElement::Of(kernel)) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 0, nullptr);
    auto* grid = dynamic_cast<KxOpGridElement*>(EditedElement(kernel, record, lock));
    if (!grid) return;
    if (data.present[Key::eGridRenderMode]) grid->SetRenderMode(data.gridRenderMode);
    // Read can refuse a negative index but does not know how many systems the document has, so the
    // upper limit is tested here. With 3 systems, index 3 is ignored and the active system stays
    // as it is.
    if (data.present[Key::eGridActiveSystem] && data.gridActiveSystem >= 0 &&
        data.gridActiveSystem < grid->GetSystemCount())
        grid->SetActiveSystem(grid->KxUPtrArrayGetAt(data.gridActiveSystem));
    // Fetched after the switch above, so that the display level goes to the newly chosen system
    // and not to the one before.
    KxOpGridSystem* current = grid->GetActiveSystem();
    if (data.present[Key::eGridDisplayLevel] && current) current->displayLevel = data.gridDisplayLevel;
}

}  // namespace

KxOpJsonDocumentOptions::KxOpJsonDocumentOptions() : KxOpJsonObject("DocumentOptions", 1), m_data(new Data) {}

KxOpJsonDocumentOptions::~KxOpJsonDocumentOptions() {
    delete m_data;
}

const char* KxOpJsonDocumentOptions::GetKey(int32_t index) {
    return index >= 0 && index < eKeyCount ? kKeys[index] : nullptr;
}

void KxOpJsonDocumentOptions::Read(KxUJsonStream* stream) {
    Data& data = *m_data;
    // Only the flags are cleared. Values from an earlier read or gather stay in the record, so a
    // value means nothing unless its flag is set.
    for (bool& present : data.present) present = false;
    stream->EnterObject();
    ReadHeader(stream);
    KxOpJsonBackgroundStyleTypeConversion().ReadMember(stream, kKeys[eBackgroundStyle], &data.backgroundStyle,
                                                       &data.present[eBackgroundStyle]);
    for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i)
        KxOpJsonKeys::ReadOptionalVector(stream, kKeys[eFirstBackgroundColour + i], &data.colours[i],
                                         &data.present[eFirstBackgroundColour + i]);
    ReadBounded(stream, &data, eFrameRate, 1, &data.frameRate);
    // Without a kernel the key is passed over with no error and its flag stays false.
    if (m_kernel && !stream->HasError() && stream->HasMember(kKeys[eHomeView])) {
        KxOpJsonQuarloCommonCamera camera;
        camera.Read(stream);
        // The camera is applied only after it was read without error, and onto a new viewpoint, so
        // that nothing of an earlier home view remains in it.
        if (!stream->HasError()) {
            data.homeView = KxNvViewPoint();
            camera.Apply(m_kernel, &data.homeView);
            data.present[eHomeView] = true;
        }
    }
    KxOpJsonKeys::ReadOptionalVector(stream, kKeys[eFrontVector], &data.front, &data.present[eFrontVector]);
    KxOpJsonKeys::ReadOptionalVector(stream, kKeys[eNorthVector], &data.north, &data.present[eNorthVector]);
    KxOpJsonKeys::ReadOptionalVector(stream, kKeys[eUpVector], &data.up, &data.present[eUpVector]);
    KxOpJsonGridRenderModeTypeConversion().ReadMember(stream, kKeys[eGridRenderMode], &data.gridRenderMode,
                                                      &data.present[eGridRenderMode]);
    ReadBounded(stream, &data, eGridActiveSystem, 0, &data.gridActiveSystem);
    KxOpJsonKeys::ReadOptionalInt32(stream, kKeys[eGridDisplayLevel], &data.gridDisplayLevel,
                                    &data.present[eGridDisplayLevel]);
    stream->LeaveObject();
}

void KxOpJsonDocumentOptions::Write(KxUJsonStream* stream, int32_t version) {
    const Data& data = *m_data;
    stream->BeginObject();
    WriteHeader(stream, version);
    if (data.present[eBackgroundStyle])
        KxOpJsonBackgroundStyleTypeConversion().WriteMember(stream, kKeys[eBackgroundStyle],
                                                            data.backgroundStyle);
    for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i)
        WriteVector(stream, data, eFirstBackgroundColour + i, data.colours[i]);
    WriteInt32(stream, data, eFrameRate, data.frameRate);
    // This is the kernel from SetKernel; the one passed to Gather does not count. A gathered home
    // view is therefore left out of the text until SetKernel was called.
    if (m_kernel && data.present[eHomeView]) {
        KxOpJsonQuarloCommonCamera camera;
        camera.Gather(m_kernel, data.homeView);
        stream->SetName(kKeys[eHomeView]);
        camera.Write(stream, 1);
    }
    WriteVector(stream, data, eFrontVector, data.front);
    WriteVector(stream, data, eNorthVector, data.north);
    WriteVector(stream, data, eUpVector, data.up);
    if (data.present[eGridRenderMode])
        KxOpJsonGridRenderModeTypeConversion().WriteMember(stream, kKeys[eGridRenderMode],
                                                           data.gridRenderMode);
    WriteInt32(stream, data, eGridActiveSystem, data.gridActiveSystem);
    WriteInt32(stream, data, eGridDisplayLevel, data.gridDisplayLevel);
    stream->EndObject();
}

// Each group sets its flags only after its source was found, apart from the home view and the
// grid's render mode, which are flagged for every kernel.
void KxOpJsonDocumentOptions::Gather(KxOpKernel* kernel) {
    Data& data = *m_data;
    for (bool& present : data.present) present = false;
    if (!kernel) return;
    if (auto* element = ExistingOrNew<KxOpBackgroundElement>(kernel, KxOpBackgroundElement::GetClass())) {
        const KxOpBackground& background = element->GetBackground();
        data.backgroundStyle = background.GetStyle();
        data.present[eBackgroundStyle] = true;
        for (int32_t i = 0; i < KxOpBackground::eColourCount; ++i) {
            data.colours[i] = background.GetColour(i);
            data.present[eFirstBackgroundColour + i] = true;
        }
    }
    if (auto* speed = ExistingOrNew<KxOpSpeedElement>(kernel, KxOpSpeedElement::GetClass());
        speed && speed->value > 0) {
        // The cast cuts off the fraction, and the 0.1 makes up for a quotient that falls just
        // short: 29.9999 becomes 30.0999 and so 30, not 29. This is not rounding to the nearest
        // number, as a value of 0.035 gives 28.67 and so 28.
        data.frameRate = int32_t(1.0 / speed->value + 0.1);
        data.present[eFrameRate] = true;
    }
    KxOpAnonView home;
    KxOpGetHomeView(kernel, &home);
    data.homeView = home.GetViewPoint();
    data.present[eHomeView] = true;
    // Without a scene the three orientation flags stay cleared.
    if (const KxOaPartition* scene = kernel->GetScene()) {
        data.front = scene->frontDirection;
        data.north = scene->referenceDirection;
        data.up = scene->upDirection;
        data.present[eFrontVector] = data.present[eNorthVector] = data.present[eUpVector] = true;
    }
    // Stored before the grid is looked for, so the render mode has a value even when there is no
    // grid to ask.
    data.gridRenderMode = KxOpGridElementData::eAboveAndBelow;
    data.present[eGridRenderMode] = true;
    if (const auto* grid = ExistingOrNew<KxOpGridElement>(kernel, KxOpGridElement::GetClass())) {
        data.gridRenderMode = grid->GetRenderMode();
        data.gridActiveSystem = grid->GetActiveIndex();
        // A negative index is not flagged, since written out it would be refused by Read, whose
        // minimum is 0.
        data.present[eGridActiveSystem] = data.gridActiveSystem >= 0;
        if (const KxOpGridSystem* current = grid->GetActiveSystem()) {
            data.gridDisplayLevel = current->displayLevel;
            data.present[eGridDisplayLevel] = true;
        }
    }
}

// A group without a flag takes no lock at all. The record is not changed, so it can be applied
// again. A home view that was read is already in the units of the kernel given to SetKernel, so
// that should be the same kernel as this one.
void KxOpJsonDocumentOptions::Apply(KxOpKernel* kernel) const {
    const Data& data = *m_data;
    if (!kernel) return;
    // Adding 6 gives the last of the seven colours, so the range covers flags 0 to 7.
    if (AnyPresent(data, eBackgroundStyle, eFirstBackgroundColour + 6)) ApplyBackground(kernel, data);
    if (data.present[eFrameRate]) ApplyFrameRate(kernel, data);
    if (data.present[eHomeView]) ApplyHomeView(kernel, data);
    if (AnyPresent(data, eFrontVector, eUpVector)) ApplyOrientation(kernel, data);
    if (AnyPresent(data, eGridRenderMode, eGridDisplayLevel)) ApplyGrid(kernel, data);
}
