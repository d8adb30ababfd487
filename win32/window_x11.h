#pragma once
#include <cstdint>
#include <string>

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
// The window's X class hint (name and class both the given text), set on the X window of its own
// area (its drawing window; the realised one for a widget without);
// false without an X display or window. The reader answers the class, empty when none is set.
bool KxOwSetClassHint(wxWindow* window, const char* name);
std::string KxOwGetClassHint(wxWindow* window);
// The X screen's vertical pixels per inch as wx reports it; 0 without a display.
int32_t KxOwScreenPixelsPerInchY();
