#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// What the trailer at the end of a published program file says: the carried document is the bytes
// documentOffset .. trailerOffset - 1 of the file; a password is required when the trailer stores
// one (of any length above 0); the title may be empty.
struct QuarloPublishedTrailer {
    uint64_t documentOffset = 0;
    uint64_t trailerOffset = 0;
    bool passwordRequired = false;
    std::u16string password;  // the stored 8-bit text read as the system code page (UTF-8)
    std::u16string title;
};

// Reads the trailer of an open program file of size bytes. All integers are little-endian: the
// trailer's offset T in the last 8 bytes, and at T the version (1), the document's offset D, the
// password's length and bytes, a reserved word W (followed by 8 reserved bytes when W is 1), the
// title's length in UTF-16 units and the title in UTF-16LE. False, with out left as it was, for
// anything but a whole trailer of version 1 whose document lies in 0 < D < T and whose fields all lie
// between T and the last 8 bytes: no length is trusted before it is held against the bytes that are
// left, so nothing larger than the file is read or allocated.
bool QuarloReadPublishedTrailer(FILE* file, uint64_t size, QuarloPublishedTrailer* out);

// Overwrites the text, then empties it: a password leaves nothing readable in the memory it frees.
void QuarloForgetText(std::u16string* text);
