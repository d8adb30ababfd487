#pragma once
#include "runtime/api.h"

class KxNvNavDriver;

// Ends a dolly step begun with BeginEdit after the eye has moved: the focal distance becomes
// focal, the planes are fitted under autoClip, and a step after which the scene box covers less
// than 1e-4 of the window (or no measurable area) is undone; then the bracket closes.
void KxNvFinishDollyStep(KxNvNavDriver* nav, double focal);
