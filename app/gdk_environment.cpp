/*
 * Gives two GDK variables defaults before the toolkit reads them.
 */
#include "app/gdk_environment.h"

#include "runtime/sys_file.h"

void QuarloSetGdkEnvironment() {
    KxUSysSetEnvironmentDefault("GDK_BACKEND", "x11");
    KxUSysSetEnvironmentDefault("GDK_CORE_DEVICE_EVENTS", "1");
}
