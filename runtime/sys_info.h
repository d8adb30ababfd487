#pragma once
#include "runtime/api.h"

class KxUString;
class KxUString8;

// What the engine asks about the machine and its user. Queries that fail give empty texts or 0
// and never raise; the cached answers may be computed twice by racing threads, harmlessly.
class KX_API KxUSysInfo {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static int32_t GetProcessorCount();
    // "name (identifier)", or the name alone, as ASCII; false when there is no such processor.
    static bool GetProcessorName(int32_t index, KxUString8* out8);
    static uint32_t GetProcessorSpeed(int32_t index);  // MHz, 0 when unknown
    static bool HasSSE2();
    static bool HasSSE41();
    static bool GetComputerName(KxUString* out);  // empty unless shorter than 16 characters
    static bool GetUserName(KxUString* out);      // the login name, at most 128 characters
    static bool GetOSDescription(KxUString* out);
    // A new random GUID in its 16-byte big-endian field order; false leaves out16 alone.
    static bool CreateGuidBytes(uint8_t* out16);
};
