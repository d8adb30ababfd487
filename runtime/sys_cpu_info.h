#pragma once
#include "runtime/string.h"

// One processor's values in the form the machine's processor keys give them: the model name,
// the identifier "Intel64 Family 6 Model 158 Stepping 10" (AMD64 for AMD processors) and the
// speed in MHz. Fields the source lacks stay empty or 0.
struct KxUSysProcessorValues {
    KxUString8 name;
    KxUString8 identifier;
    uint32_t mhz = 0;
};

// Values of the index-th processor block of a /proc/cpuinfo text; false when there is none.
KX_API bool KxUSysParseCpuInfo(const char* text, size_t length, int32_t index, KxUSysProcessorValues* out);
// The same read from a file (normally "/proc/cpuinfo"); false when it cannot be read.
KX_API bool KxUSysReadCpuInfo(const char* path, int32_t index, KxUSysProcessorValues* out);
