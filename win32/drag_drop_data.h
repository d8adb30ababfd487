#pragma once
#include <cstdint>

class wxDataFormat;

// Component "KxOmWin32DragDropData": the clipboard and drag-and-drop format
// "Quarlo.BuiltInData.1" of the program's own objects, registered while the component lives.
class KxOmWin32DragDropData {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static const wxDataFormat* GetFormat();  // null outside the component's life
};
