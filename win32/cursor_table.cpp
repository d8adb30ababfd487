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

constexpr int32_t kResourceIds[KxOmWin32CursorTable::kCount] = {
    0,     0,     20181, 20187, 20182, 20184, 20185, 20186, 20183, 20193, 20192, 0,     20194, 20195, 33137,
    33138, 33140, 33139, 33134, 33133, 33127, 33073, 33095, 20196, 20197, 20198, 20304, 20305, 20306, 20307};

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
    return id >= 0 && id < kCount ? kResourceIds[id] : 0;
}

void KxOmWin32CursorTable::Load(const char16_t* instanceFolder) {
    if (!KxOwHasDisplay()) return;
    for (int32_t id = 2; id < kCount; ++id) {
        m_fromFile[id] = false;
        m_hotSpots[id] = HotSpot();
        m_cursors[id].reset();
        if (id != kArrowId)
            m_cursors[id] = FromFile(instanceFolder, kResourceIds[id], &m_hotSpots[id].x, &m_hotSpots[id].y);
        if (m_cursors[id]) {
            m_fromFile[id] = true;
        } else {
            m_hotSpots[id] = HotSpot();
            m_cursors[id] = std::make_unique<wxCursor>(wxCURSOR_ARROW);
        }
    }
}

const wxCursor* KxOmWin32CursorTable::GetCursor(int32_t id) const {
    return id >= 0 && id < kCount ? m_cursors[id].get() : nullptr;
}

bool KxOmWin32CursorTable::IsFromFile(int32_t id) const {
    return id >= 0 && id < kCount && m_fromFile[id];
}

void KxOmWin32CursorTable::GetHotSpot(int32_t id, int32_t* x, int32_t* y) const {
    const bool known = id >= 0 && id < kCount;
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
