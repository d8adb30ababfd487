#include "win32/cursor_table.h"

#include <wx/cursor.h>
#include <wx/imagbmp.h>
#include <wx/image.h>
#include <wx/log.h>

#include "runtime/component.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "win32/window_x11.h"
#include "win32/wx_text.h"

namespace {

KxUComponent g_cursor_component;
KxOmWin32CursorTable* g_table = nullptr;

constexpr int32_t kArrowId = 11;

struct Entry {
    const char* name;  // null for the entries without a cursor of their own
    int32_t resource;  // 0 for none
};

constexpr Entry kEntries[KxOmWin32CursorTable::kCount] = {
    {nullptr, 0},
    {nullptr, 0},
    {"Core_eCURSOR_WALK", 20181},
    {"Core_eCURSOR_FLY", 20187},
    {"Core_eCURSOR_ORBIT", 20182},
    {"Core_eCURSOR_SWIVEL", 20184},
    {"Core_eCURSOR_EXAMINE", 20185},
    {"Core_eCURSOR_PAN", 20186},
    {"Core_eCURSOR_ZOOM", 20183},
    {"Core_eCURSOR_TURNTABLE", 20193},
    {"Core_eCURSOR_FOCUS", 20192},
    {nullptr, 0},
    {"Core_eCURSOR_ZOOM_BOX", 20194},
    {"Core_eCURSOR_MEASURE", 20195},
    {"Core_eCURSOR_HYPERHAND", 33137},
    {"Core_eCURSOR_PAN_WORLD", 33138},
    {"Core_eCURSOR_ROLL", 33140},
    {"Core_eCURSOR_STOP", 33139},
    {"Core_eCURSOR_MEASURE_EDGE", 33134},
    {"Core_eCURSOR_MEASURE_VERTEX", 33133},
    {"Core_eCURSOR_REDLINE", 33127},
    {"Core_eCURSOR_ERASE", 33073},
    {"Core_eCURSOR_MINI_WHEEL", 33095},
    {"Core_eCURSOR_MARKUP_SELECTION", 20196},
    {"Core_eCURSOR_MARKUP_SNAPPING", 20197},
    {"Core_eCURSOR_MARKUP_ERASER", 20198},
    {"Core_eCURSOR_MARKUP_QUICK_PICK", 20304},
    {"Core_eCURSOR_MARKUP_BUCKET", 20305},
    {"Core_eCURSOR_MARKUP_AUTO_POLY", 20306},
    {"Core_eCURSOR_ZONE_DRAG_LINE", 20307},
};

std::unique_ptr<wxCursor> FromFile(const char16_t* folder, int32_t resource, int32_t* x, int32_t* y) {
    KxUString name;
    name.Format(u"cursors/%d.cur", resource);
    KxUString path;
    KxUSysFile::JoinPath(folder, name.GetData(), &path, true);
    if (!KxUSysFile::Exists(path.GetData())) return nullptr;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_CUR)) wxImage::AddHandler(new wxCURHandler);
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(KxOwToWx(path.GetData()), wxBITMAP_TYPE_CUR) || !image.IsOk()) return nullptr;
    auto cursor = std::make_unique<wxCursor>(image);
    if (!cursor->IsOk()) return nullptr;
    *x = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X);
    *y = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y);
    return cursor;
}

}  // namespace

KxOmWin32CursorTable::KxOmWin32CursorTable() = default;
KxOmWin32CursorTable::~KxOmWin32CursorTable() = default;

KxOmWin32CursorTable* KxOmWin32CursorTable::Get() {
    return g_table;
}

int32_t KxOmWin32CursorTable::GetResourceId(int32_t id) {
    return id >= 0 && id < kCount ? kEntries[id].resource : 0;
}

const char* KxOmWin32CursorTable::GetName(int32_t id) {
    const char* name = id >= 0 && id < kCount ? kEntries[id].name : nullptr;
    return name ? name : "default";
}

void KxOmWin32CursorTable::Load(const char16_t* instanceFolder) {
    for (int32_t id = 0; id < kCount; ++id) {
        m_fromFile[id] = false;
        m_hotSpots[id] = HotSpot();
        m_cursors[id].reset();
        m_pending[id] = false;
    }
    if (!KxOwHasDisplay()) return;
    m_folder.Assign(instanceFolder);
    for (int32_t id = 2; id < kCount; ++id) m_pending[id] = true;
}

// Each cursor is read from its file and made with the X server on its first use: a start shows few
// of them, and reading all costs a file and a server round trip each before the first frame.
void KxOmWin32CursorTable::Make(int32_t id) const {
    m_pending[id] = false;
    if (id != kArrowId)
        m_cursors[id] =
            FromFile(m_folder.GetData(), kEntries[id].resource, &m_hotSpots[id].x, &m_hotSpots[id].y);
    if (m_cursors[id]) {
        m_fromFile[id] = true;
    } else {
        m_hotSpots[id] = HotSpot();
        m_cursors[id] = std::make_unique<wxCursor>(wxCURSOR_ARROW);
    }
}

const wxCursor* KxOmWin32CursorTable::GetCursor(int32_t id) const {
    if (id < 0 || id >= kCount) return nullptr;
    if (m_pending[id]) Make(id);
    return m_cursors[id].get();
}

bool KxOmWin32CursorTable::IsFromFile(int32_t id) const {
    if (id < 0 || id >= kCount) return false;
    if (m_pending[id]) Make(id);
    return m_fromFile[id];
}

void KxOmWin32CursorTable::GetHotSpot(int32_t id, int32_t* x, int32_t* y) const {
    const bool known = id >= 0 && id < kCount;
    if (known && m_pending[id]) Make(id);
    *x = known ? m_hotSpots[id].x : -1;
    *y = known ? m_hotSpots[id].y : -1;
}

void KxOmWin32Cursor::Init() {
    if (!KxUComponent::Init(&g_cursor_component, "KxOmWin32Cursor")) return;
    g_table = new KxOmWin32CursorTable;
}

void KxOmWin32Cursor::Term() {
    if (!KxUComponent::Term(&g_cursor_component)) return;
    delete g_table;
    g_table = nullptr;
}

int32_t KxOmWin32Cursor::IsInitialised() {
    return g_cursor_component.initCount;
}
