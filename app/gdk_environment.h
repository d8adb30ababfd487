#pragma once

// Before wx starts: GDK on X11 (GLX windows and the X event peeks need it) with core device events,
// so that simulated and real input arrive alike. A value the user has set is kept.
void QuarloSetGdkEnvironment();
