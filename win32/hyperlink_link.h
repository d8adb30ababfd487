#pragma once
#include <cstdint>

class KxUString;

// Whole-text match, case-sensitive, "*" the only wildcard; a pattern without "*" equals the text.
bool KxOmWin32WildcardMatch(const char16_t* text, const char16_t* pattern);

// The link-image index of a URL from the numbered texts "kxodmfc_hyperlinktool_res_N": text 0 the
// separator, texts 100 + n the patterns of type n, texts 200 + n its image; 0 when none matches.
int32_t KxOmWin32LinkImageType(const char16_t* url);

// The file the desktop opener is given for a link, the model file holding its object (may be
// null) giving the folder of a relative link. Quoted text alone is kept, never the words after it,
// so a model cannot pass arguments to a program. False for an empty target, or one that stays
// relative and begins with "-" (the opener would read it as an option).
bool KxOmWin32ResolveLinkTarget(const char16_t* link, const char16_t* modelFile, KxUString* out);
