#pragma once
#include "runtime/option_set.h"

// The XML form of option sets: an element "optionset" ("optionarray" for arrays) named by the
// "name" attribute, holding per option an "option" element ("name" when not empty, "flags" with
// the tag when not 0, "class" read only, the value as "data") or the nested set's element. Levels,
// option flags, validators and set flags other than the array bit do not travel.
//
// KxUExOptionSet::ReadXml gives the first "optionset" or "optionarray" among the archive's current
// children as a new set with reference count 0, or null when there is none.
// KxUExOptionSet::ReadXmlContent appends the current element's options to the set; every option
// read has flags 0x4, so that its URL is "dazuro:" and its name.
// KxUOptionSet::WriteXml writes the set as one element; a transient set (flags 0x8) writes nothing.
