#pragma once
#include <cstdint>

#include "runtime/option_set.h"

// The registry form of option trees, below the primary root in the user hive (UTF-8 key paths):
// a key per set whose unnamed number value is 1 for an array and 0 otherwise, a string value per
// plain option holding the value's registry text, a sub-key per nested set. Array elements are
// named by their decimal index. A default marker (a value of kind none) stands for an option that
// still holds its default, so that a later change of the default takes effect.

// Mode bits of the reader: skip default markers (and arrays that hold only one).
enum : uint32_t { kKxUOptionRegistrySkipDefaults = 0x1 };
// Modes of the writer: 0 every value; these for options tagged default and default arrays.
enum : uint32_t { kKxUOptionRegistryDefaultMarkers = 0x1, kKxUOptionRegistryLeaveOut = 0x2 };

// Array elements are read from the names "0" to this.
constexpr int32_t kKxUOptionRegistryMaxIndex = 99999;

// KxUExOptionSet::ReadRegistry gives a new set with reference count 0; a missing key gives an
// empty set.
// KxUOptionSet::WriteRegistry writes the set (and its non-transient sub-sets) at the key; false
// when a value write failed. Arrays are cleared first; other keys keep what the set does not name.
// KxUOptionSet::WriteRegistryAt does the same at base "\" the set's dotted path with "\" for ".",
// at base itself for a root.
