#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "scene/type_registry.h"

class KxOaAttribute;
class KxOaBase;
class KxOaCopyContext;
class KxOaSceneBase;
class KxUName;
class KxUNameTable;
class KxUReadStream;
class KxUWriteStream;

// One class of an attribute module: where its index is kept, its name, where its parent's index
// is kept, and its create function (null for a plain class, which is never stored as itself).
struct KxOaClassEntry {
    int32_t* type;
    const char* name;
    const int32_t* parent;
    KxOaCreateFunction create;
};

// A module registers its classes in table order (plain classes before the classes derived from
// them) and unregisters them in reverse order, concrete classes first.
KX_API void KxOaRegisterClasses(const KxOaClassEntry* entries, int32_t count);
KX_API void KxOaUnregisterClasses(const KxOaClassEntry* entries, int32_t count);

// The copy of an attribute of a family class that is not the family's concrete class: the copy
// the context already holds, else a new object of the concrete class with the names and the whole
// flag word, to which copyData moves or copies the family's own data. The pair is entered in the
// context, which counts both. Null when make gives nothing.
using KxOaMakeAttribute = KxOaAttribute* (*)();
using KxOaCopyAttributeData = void (*)(KxOaAttribute* source, KxOaAttribute* copy);
KX_API KxOaAttribute* KxOaCloneAsEx(KxOaAttribute* source, KxOaCopyContext* context, KxOaMakeAttribute make,
                                    KxOaCopyAttributeData copyData);

// The name of a property under a fixed key: interned in names (with the key's translated user
// text) when a table is given, else a new name. Without a reference of the caller's.
KX_API KxUName* KxOaMakePropertyName(const char* key, KxUNameTable* names);

// Before version 22 some classes keep only the user name, right after the flag word.
KX_API void KxOaReadAttributeUserNameBefore22(KxOaAttribute* attribute, KxUReadStream* stream);
KX_API void KxOaWriteAttributeUserNameBefore22(KxOaAttribute* attribute, KxUWriteStream* stream);

// Write converter of attribute classes older streams store as a property attribute: a
// KxOaExPropertyAttribute with the source's user name, copies of its properties and its class user
// name. 1 (write unchanged) without a scene context. KxOaAttributeToPropertyConverterByClass names
// the stand-in by the source's registered class name instead, for classes whose class user name
// older readers do not know.
KX_API int32_t KxOaAttributeToPropertyConverter(KxUWriteStream* stream, KxOaBase* object,
                                                KxOaBase** substitute);
KX_API int32_t KxOaAttributeToPropertyConverterByClass(KxUWriteStream* stream, KxOaBase* object,
                                                       KxOaBase** substitute);

// Streams of version 2 or older leave a class user name's internal name empty, which the name reader
// fills from the user text: true for such a name.
KX_API bool KxOaHasLegacyInternalName(const KxUName* name);
// Gives object a class user name of the same user text under internalName (its translation, when
// the texts have one). The name read stays as it is: the stream and its name table share it.
KX_API void KxOaRenameLegacyClass(KxOaSceneBase* object, KxUReadStream* stream, const char* internalName);
