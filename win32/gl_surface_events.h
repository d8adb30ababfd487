#pragma once

class wxWindow;

// The name of every GL surface child: a window whose format is set has one (its format is fixed).
constexpr const char* kKxOwGLSurfaceName = "KxOwGLSurface";
// True when window already has a GL surface child.
bool KxOwHasGLSurface(wxWindow* window);
// Keeps child at its parent's client size and hands the child's mouse, keyboard and focus events
// to the parent's event handler, so that the parent handles one window. The child's size events
// stay its own: the parent receives its own size event first. Paint is the surface's to bind.
void KxOwForwardSurfaceEvents(wxWindow* child);
// Hands one event of child to its parent's handler, with the parent as the event object.
void KxOwHandOnEvent(wxWindow* child, wxEvent& event);
