#pragma once
#include <cstdint>
#include <memory>

#include "runtime/string.h"

class wxCursor;

// The cursors shown for the engine's cursor ids 0-29: 0 and 1 none (1 leaves the cursor as it is),
// 11 the arrow, every other id the installed file "cursors/<resource id>.cur" of the instance
// folder with the file's hotspot, or the arrow when that file is missing or unreadable.
class KxOmWin32CursorTable {
public:
    static constexpr int32_t kCount = 30;

    KxOmWin32CursorTable();
    ~KxOmWin32CursorTable();
    KxOmWin32CursorTable(const KxOmWin32CursorTable&) = delete;
    KxOmWin32CursorTable& operator=(const KxOmWin32CursorTable&) = delete;

    static KxOmWin32CursorTable* Get();        // null outside component "KxOmWin32Cursor"
    static int32_t GetResourceId(int32_t id);  // 0 for the entries without a resource
    // The engine's name of the cursor; "default" for an id without one (0, 1, 11 and outside).
    static const char* GetName(int32_t id);

    // Without a display every entry stays empty. Each entry is made on its first use.
    void Load(const char16_t* instanceFolder);
    const wxCursor* GetCursor(int32_t id) const;  // null for none or an id outside the table
    bool IsFromFile(int32_t id) const;
    // The hotspot of an entry read from its file (x, y from the image's top left); -1, -1 otherwise.
    void GetHotSpot(int32_t id, int32_t* x, int32_t* y) const;

private:
    struct HotSpot {
        int32_t x = -1;
        int32_t y = -1;
    };
    void Make(int32_t id) const;

    KxUString m_folder;
    mutable std::unique_ptr<wxCursor> m_cursors[kCount];
    mutable bool m_fromFile[kCount] = {};
    mutable HotSpot m_hotSpots[kCount];
    mutable bool m_pending[kCount] = {};
};

// Component "KxOmWin32Cursor": owns the cursor table while it lives.
class KxOmWin32Cursor {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
