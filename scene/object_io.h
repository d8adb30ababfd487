#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaBase;
class KxUReadStream;
class KxUWriteStream;

// The only way scene objects are referenced in streams. Below the current version, objects are
// converted through their class's converters, once per source object and context.
//
// Null writes the null reference. False, with the stream's error, for an object of a class that
// has no record (19) or no stream type (19), or whose converter failed (23).
KX_API bool KxOaWriteObject(KxUWriteStream* stream, KxOaBase* object);
// Readers nest at most this many definitions; groups read hold at most this many levels of groups.
inline constexpr int32_t kKxOaMaxNestedDefinitions = 1000;

// The object without a reference of the caller's; null for the null reference and on errors (24
// for a stream type that maps to no scene class; 16 past 1,000 nested definitions).
KX_API KxOaBase* KxOaReadObject(KxUReadStream* stream);
// Null without an error for the null reference; 24 for an object of another kind.
KX_API KxOaBase* KxOaReadObjectOfKind(KxUReadStream* stream, int32_t typeIndex);
// Replaces the vector's entries (each counted) by a stored list; a null entry or a failed read
// ends with 16, an empty vector and false.
KX_API bool KxOaReadObjectVector(KxUPtrVector<KxOaBase>* vector, KxUReadStream* stream);
// Disposes of an object that a reader does not hand out, when the read that gave it defined it
// (number: the stream's NextObjectNumber before that read): scene objects and graphics nodes nobody
// holds are deleted and leave the stream's table, so that later references to the number read as
// null; other objects (names) the stream releases at its end. An object read before
// is left alone, as others may hold it or still be reading it. The stream's objects are of several
// families: only the stream type tells which one it is.
// The registration data of a stream type whose objects are neither scene objects nor graphics
// nodes of a stream id of their own (core shapes, the parts of legacy shapes): how
// KxOaDropUnclaimed frees one that nobody claimed.
struct KxOaStreamTypeDisposer {
    void (*dispose)(void* object);
};
KX_API void KxOaDropUnclaimed(KxUReadStream* stream, int32_t number, void* object, int32_t streamType);
// Releases and removes every entry.
KX_API void KxOaReleaseObjectVector(KxUPtrVector<KxOaBase>* vector);
