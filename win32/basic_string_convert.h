#pragma once
#include <cstdint>

class KxUString;

// The search's loose text form, one UTF-16 unit for one, so the length never changes: 0x80 each
// unit by the first unit of its full canonical decomposition (surrogate units and Hangul syllables
// kept), then 0x100 half-width and ASCII forms by their full-width forms, then 0x10 upper case.
// Answers 1, or 0 without an out string.
int32_t KxOmWin32BasicStringConvert(const char16_t* text, int32_t* flags, KxUString* out);

// Component "KxOmWin32BasicString": installs the converter for the engine's search while it lives.
class KxOmWin32BasicString {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};
