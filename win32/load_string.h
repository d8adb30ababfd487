#pragma once
#include <cstdint>

class KxUString;

// The numbered string table of the program's instance: the installed file "strings.txt" in the
// instance folder, one "<id><TAB><text>" line per string (UTF-8; CRLF accepted). The whole text
// of the id goes into out; answers its UTF-16 length, 0 (out emptied) when the id has none.
int32_t KxOmWin32LoadString(uint32_t id, KxUString* out);
// The same from the table of a given folder.
int32_t KxOmWin32LoadStringFrom(const char16_t* folder, uint32_t id, KxUString* out);
