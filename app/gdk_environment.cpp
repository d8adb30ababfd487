#include "app/gdk_environment.h"

#include <cstdlib>

void QuarloSetGdkEnvironment() {
    // overwrite 0: only where the user has set nothing.
    setenv("GDK_BACKEND", "x11", 0);
    setenv("GDK_CORE_DEVICE_EVENTS", "1", 0);
}
