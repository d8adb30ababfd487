#pragma once
#include <cstdint>

class wxWindow;

// True when wx runs on an X display (GDK's X11 backend); false in a process without one.
bool KxOwHasDisplay();
// The X Display of GDK's default display; null without an X display.
void* KxOwGetXDisplay();
// The default screen's size in pixels; false without an X display.
bool KxOwGetScreenSize(int32_t* width, int32_t* height);
// Realises the window's GTK widget, which for a top-level window not yet shown does not map it, and
// answers its X window (its GdkWindow made native); 0 without an X display or window.
unsigned long KxOwRealiseWindow(wxWindow* window);
// The X screen's vertical pixels per inch as wx reports it; 0 without a display.
int32_t KxOwScreenPixelsPerInchY();
