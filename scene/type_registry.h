#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "storage/stream_schema.h"

class KxOaBase;
class KxUIntVector;
class KxUReadStream;
class KxUString8;
class KxUWriteStream;

// The scene format version this engine writes.
inline constexpr int32_t kKxOaStreamVersion = 449;

// Converters translate an object between the current form of its class and an older version. 0:
// converted, *substitute stands in for the object; 2: failed; a write converter's 1: write the
// object as it now is; anything else: not applicable, try the next one.
using KxOaWriteConverter = int32_t (*)(KxUWriteStream* stream, KxOaBase* object, KxOaBase** substitute);
using KxOaReadConverter = int32_t (*)(KxUReadStream* stream, KxOaBase* object, KxOaBase** substitute);
// Makes an empty object of a registered class.
using KxOaCreateFunction = KxOaBase* (*)();

struct KxOaConverterRecord {
    int32_t version;  // the first version in which the class's current form exists
    KxOaWriteConverter write;
    KxOaReadConverter read;
};

struct KxOaTypeRecord;

// The process-wide registry of scene classes, alive from the first KxOaBase::Initialise to the last
// KxOaBase::Terminate. Not locked: registration happens during component start and end only.
//
// A class registering with a create function becomes a stream type of the scene stream format.
// Names of the fixed table keep their ids forever; other names get ids from 200 on.
KX_API void KxOaRegisterClass(int32_t* typeSlot, const char* name, int32_t parentIndex,
                              KxOaCreateFunction create);
// Counts the registration down; at zero the record and its stream type go. The type index stays in
// typeSlot, so a class registered again keeps it.
KX_API void KxOaUnregisterClass(int32_t* typeSlot);
KX_API int32_t KxOaRegisterStreamTypeWithData(const char* name, KxUStreamWriteFunction write,
                                              KxUStreamCreateFunction create, KxUStreamReadFunction read,
                                              void* data, int32_t typeIndex);
KX_API int32_t KxOaRegisterStreamType(const char* name, KxUStreamWriteFunction write,
                                      KxUStreamCreateFunction create, KxUStreamReadFunction read,
                                      int32_t typeIndex);
KX_API void KxOaUnregisterStreamType(int32_t id);
// The user data a stream type was registered with; null for an unknown id.
KX_API void* KxOaGetStreamTypeData(int32_t id);

// True while the object's own data is being read from a stream on this thread: a reference to it
// from within that data is a cycle.
KX_API bool KxOaIsBeingRead(const KxOaBase* object);

KX_API void KxOaAddReadConverter(int32_t typeIndex, KxOaReadConverter converter, int32_t version);
// For a module that adds a read converter to another module's class and ends before it.
KX_API void KxOaRemoveReadConverter(int32_t typeIndex, KxOaReadConverter converter);
// The position plus one of an existing write converter of that version, else 0 (added).
KX_API int32_t KxOaAddWriteConverter(int32_t typeIndex, KxOaWriteConverter converter, int32_t version);
// Sorted by version, ascending; null count for a type without converters or an invalid index.
KX_API const KxOaConverterRecord* KxOaGetConverters(int32_t typeIndex, int32_t* count);

KX_API bool KxOaTypeIsKindOf(int32_t typeIndex, int32_t kindIndex);
KX_API bool KxOaIsRegisteredType(int32_t index);
KX_API bool KxOaIsAbstractType(int32_t index);
KX_API int32_t KxOaGetStreamTypeOf(int32_t index);
KX_API int32_t KxOaStreamTypeToType(int32_t id);
KX_API const char* KxOaGetTypeName(int32_t index);
KX_API int32_t KxOaGetParentType(int32_t index);
KX_API int32_t KxOaGetRegistrationCount(int32_t index);  // 0 for an invalid index
// Appends every registered type below typeIndex; with onlyStored, only those with a stream type id.
KX_API void KxOaListDerivedTypes(int32_t typeIndex, bool onlyStored, KxUIntVector* out);

KX_API KxUStreamSchema* KxOaGetStreamFormat();
// The format tag of a version; empty for a version no engine wrote.
KX_API void KxOaGetStreamFormatName(int32_t version, KxUString8* out);
// Accepts the tags of the older versions this engine reads and stores their version.
KX_API bool KxOaParseStreamTag(KxUStreamSchema* schema, const char* tag, int32_t* version);

// Made and freed by the component "KxOaBase".
void KxOaCreateTypeRegistry();
void KxOaDestroyTypeRegistry();
