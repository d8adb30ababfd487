#pragma once
#include <functional>
#include <string>

#include "app/published_trailer.h"

class KxUString;

// What the start of a published program decides: no document carried (or none that could be copied
// out), the document copied out, or the user's cancel of the opening dialog.
enum class QuarloPublishedStart { eNormal, eExtracted, eCancelled };

// Where the carried document was copied to: the file, named after the program file with the
// extension "vqd", inside a folder of mode 0700 that this process made for it; both empty unless
// the document was extracted.
struct QuarloPublishedExtraction {
    std::u16string document;
    std::u16string folder;
};

// Asked with the trailer when it requires a password or carries a title: false cancels the start.
using QuarloPublishedQuestion = std::function<bool(const QuarloPublishedTrailer&)>;

// Reads the program file's trailer, asks the question when there is something to ask, and copies
// the document (the bytes from its offset up to the trailer, in blocks of at most 2048 bytes) into
// a new file of mode 0600, created exclusively without following links, in a new folder inside the
// default file folder. A bad trailer, a name that cannot be made, or a copy cut short (a short read
// or a failed write) leave nothing behind and answer eNormal; a cancel copies nothing.
QuarloPublishedStart QuarloExtractPublishedDocument(const char16_t* programPath,
                                                    const QuarloPublishedQuestion& ask,
                                                    QuarloPublishedExtraction* out);

// The extracted document's name: the program's file name with its extension replaced by "vqd"
// ("vqd" added when it has none); false when the path names no file.
bool QuarloPublishedDocumentName(const char16_t* programPath, KxUString* out);

// Removes the folder an extraction made once nothing is left in it; a folder still holding anything
// stays. False when the folder stays or there was none.
bool QuarloRemovePublishedFolder(const std::u16string& folder);

// The operating system's part: a new folder of mode 0700 inside parent, named unpredictably
// (false when none could be made), and a new file of mode 0600 opened for writing that fails when
// anything, a link included, has the name already.
bool QuarloMakePrivateFolder(const char16_t* parent, KxUString* out);
FILE* QuarloCreatePrivateFile(const char16_t* path);
