#pragma once
#include "runtime/api.h"

class KxUString;

// The process-wide table of translated user texts, keyed by 7-bit internal names. Texts are owned
// copies; a text returned by LookUp stays valid until its name is defined again.
class KX_API KxUResource {
public:
    static void Init();
    static void Term();  // the last one frees every text
    static int32_t IsInitialised();

    static const char16_t* LookUp(const char* internalName, const char16_t* defaultText);
    // False when no text exists: the string then holds the internal name decoded from UTF-8.
    static bool LookUpString(const char* internalName, KxUString* out);
    static bool HasText(const char* internalName);
    // Defines or replaces a text; false for a name with a byte of 128 or more.
    static bool SetText(const char* internalName, const char16_t* text);
};
