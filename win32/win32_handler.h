#pragma once
#include <cstdint>

class KxOmWin32KernelViewer;
class wxMouseEvent;
class wxWindow;

// A window message as the Win32 faces of the tools see it, whatever toolkit made it: the window,
// the kind in the Win32 numbering, and the two words. A pointer message carries the button and
// modifier flags in wParam and the client point (two signed 16-bit halves, y from the top) in
// lParam; a command carries its id in the low word of wParam.
struct KxOmWin32Message {
    enum : uint32_t {
        eMouseMove = 0x0200,
        eLeftButtonDown = 0x0201,
        eLeftButtonUp = 0x0202,
        eLeftButtonDoubleClick = 0x0203,
        eRightButtonDown = 0x0204,
        eRightButtonUp = 0x0205,
        eRightButtonDoubleClick = 0x0206,
        eMiddleButtonDown = 0x0207,
        eMiddleButtonUp = 0x0208,
        eMiddleButtonDoubleClick = 0x0209,
        eMouseWheel = 0x020a,
        eMouseLeave = 0x02a3,
        eCommand = 0x0111,
    };
    enum : uint32_t {
        eLeftButton = 0x1,
        eRightButton = 0x2,
        eShift = 0x4,
        eControl = 0x8,
        eMiddleButton = 0x10
    };

    static intptr_t MakePoint(int32_t x, int32_t y) {
        return intptr_t((uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
    }
    int32_t GetX() const { return int16_t(uint16_t(uintptr_t(lParam) & 0xffff)); }
    int32_t GetY() const { return int16_t(uint16_t((uintptr_t(lParam) >> 16) & 0xffff)); }
    bool IsButton() const { return kind >= eLeftButtonDown && kind <= eMiddleButtonDoubleClick; }

    wxWindow* window = nullptr;
    uint32_t kind = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// wx takes no menu id above 0x7fff: a menu item of the program carries its command id less this.
inline constexpr int32_t kKxOmWin32MenuIdOffset = 0x8000;

// The message of a wx pointer event of the window (kind 0 for an event with no Win32 kind; a
// wheel's rotation in the high word of wParam), and of a command of that id.
KxOmWin32Message KxOmWin32MakeMouseMessage(wxWindow* window, const wxMouseEvent& event);
KxOmWin32Message KxOmWin32MakeCommandMessage(wxWindow* window, int32_t id);

// The Win32 face of a tool: it joins the Win32 kernel's handler list when the tool is made and
// leaves it when the tool goes. Coordinates are client pixels as the message gave them (y from
// the top). The answers that consume are non-zero; every base answer is 0 and does nothing.
class KxOmWin32Handler {
public:
    // The component "KxOmWin32Handler"; it brings up the error component.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    virtual ~KxOmWin32Handler() = default;
    virtual int32_t OnRightButtonDown(KxOmWin32KernelViewer*, uint32_t /*keyState*/, int32_t /*x*/,
                                      int32_t /*y*/, int32_t /*doubleClick*/) {
        return 0;
    }
    virtual int32_t OnContextMenu(KxOmWin32KernelViewer*, uintptr_t /*wParam*/, int32_t /*x*/,
                                  int32_t /*y*/) {
        return 0;
    }
    virtual void OnSize(KxOmWin32KernelViewer*, uint32_t /*sizeType*/, int32_t /*width*/,
                        int32_t /*height*/) {}
    virtual int32_t OnWindowMessage(KxOmWin32KernelViewer*, const KxOmWin32Message&) { return 0; }
    virtual int32_t OnRightButtonUp(KxOmWin32KernelViewer*, uint32_t /*keyState*/, int32_t /*x*/,
                                    int32_t /*y*/) {
        return 0;
    }
};
