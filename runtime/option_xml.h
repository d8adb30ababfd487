#pragma once
#include "runtime/api.h"

class KxUExOptionSet;
class KxUOptionSet;
class KxUXMLStream;

// The XML form of option sets: an element "optionset" ("optionarray" for arrays) named by the
// "name" attribute, holding per option an "option" element ("name" when not empty, "flags" with
// the tag when not 0, "class" read only, the value as "data") or the nested set's element. Levels,
// option flags, validators and set flags other than the array bit do not travel.

// The first "optionset" or "optionarray" among the archive's current children, as a new set with
// reference count 0; null when there is none.
KX_API KxUExOptionSet* KxUExOptionSetReadXml(KxUXMLStream* archive);
// Appends the current element's options to the set. Every option read has flags 0x4, so that its
// URL is "dazuro:" and its name.
KX_API bool KxUExOptionSetReadXmlContent(KxUExOptionSet* set, KxUXMLStream* archive);
// Writes the set as one element; a transient set (flags 0x8) writes nothing.
KX_API bool KxUOptionSetWriteXml(KxUOptionSet* set, KxUXMLStream* archive);
