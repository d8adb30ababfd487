// Object references, the class table and the typed copy of the object stream. Writing keeps an
// address -> number table; reading keeps the objects by number, a map from the data's class
// indices to the working schema's, and a copy of the schema once the data declares classes that
// the schema lacks. Objects of declared classes are written typed, so a reader that only knows an
// ancestor can copy what the ancestor's read function leaves into a remainder and write it back.
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

// Numbers start well above 0 and 1, the first words PutReference uses for null and USE, so the
// first word of a definition cannot be mistaken for either. On reading, the table slot is the
// number minus 100: number 103 sits in slot 3.
constexpr int32_t kFirstNumber = 100;
constexpr int32_t kMaxClassIndex = 16384;
constexpr int32_t kCodeReference = 22;
constexpr int32_t kCodeObjectEnd = 23;
constexpr size_t kCopyChunk = 8192;  // bytes of room for the array elements of one copy step

// The write table stores pointers, so the number travels as a pointer value that is never
// dereferenced; FindObject casts it back.
void* NumberValue(int32_t number) {
    return reinterpret_cast<void*>(uintptr_t(number));
}

// Words without a type code of their own, whatever the stream's typed flag.
uint32_t RawWord(KxUReadStream* stream) {
    const int32_t typed = stream->typed;
    stream->typed = 0;
    const uint32_t value = stream->ReadUInt32();
    stream->typed = typed;
    return value;
}

// The counterpart of RawWord. Codes, counts and reference words go through it, because the typed
// flag would otherwise put a type code before each of them.
void PutRawWord(KxUWriteStream* stream, uint32_t value) {
    const int32_t typed = stream->typed;
    stream->typed = 0;
    stream->WriteUInt32(value);
    stream->typed = typed;
}

// The element storage of an array code: what its elements are read into and written from.
int32_t CopiedStorage(int32_t code) {
    // Each result equals the code CopyTyped uses for a single value of that width: 2 for bytes, 4
    // for 16 bits, 6 for 32 bits, 7 for floats, 8 for doubles and 24 for 64-bit words.
    switch (code) {
        case 14:
            return 2;
        case 15:
        case 16:
            return 4;
        case 17:
        case 18:
            return 6;
        case 19:
            return 7;
        case 20:
        case 21:
            return 8;
        default:
            return 24;
    }
}

}  // namespace

// ---- Writing ----

// Two or three unsigned words after the typed code: 0 (null), 1 and the number (USE), or the
// number and the class index (DEF).
void KxUWriteStream::PutReference(uint32_t first, uint32_t second, int32_t words) {
    if (text) {
        PutTextReference(first, second, words);
        return;
    }
    if (typed) PutRawWord(this, kCodeReference);
    // Null is the single word 0, a second use of object 103 is the words 1 and 103, and its
    // definition with class 4 is 103 and 4.
    PutRawWord(this, first);
    if (words > 1) PutRawWord(this, second);
}

// Untyped binary data carries no end mark, so there the read function has to consume exactly what
// the write function produced. SkipObjectEnd follows the same condition.
void KxUWriteStream::PutObjectEnd() {
    if (text) {
        PutTextObjectEnd();
    } else if (typed) {
        PutRawWord(this, kCodeObjectEnd);
    }
}

void KxUWriteStream::WriteClassTable(bool withSchema) {
    if (withSchema) {
        for (int32_t i = 0; i < schema->GetClassCount(); ++i) {
            const KxUStreamClass* entry = schema->GetClass(i);
            // Only classes with a parent index are declared. Those with a negative parent are left
            // out, and MergeClass would refuse such an entry.
            if (entry->parent < 0) continue;
            WriteInt32Value(i);
            WriteString(entry->name);
            WriteInt32Value(entry->parent);
        }
    }
    // The -1 is written even without a schema, because ReadClassTable reads entries until it meets
    // it.
    WriteInt32Value(-1);
}

// Returns 0 both for null and for an address that has no number yet, so callers can use the result
// as a truth value.
int32_t KxUWriteStream::FindObject(void* object) const {
    void* number = nullptr;
    if (!object || !m_objects.FindInt(uintptr_t(object), &number)) return 0;
    return int32_t(uintptr_t(number));
}

// Numbers an object without writing anything, so that a later WriteObjectRef emits only a USE. The
// reading side has to register its counterpart at the same point through its own AddObject, or all
// later numbers shift. A repeated call returns the number already given.
int32_t KxUWriteStream::AddObject(void* object, int32_t) {
    if (!object) return 0;
    const int32_t known = FindObject(object);
    if (known) return known;
    m_objects.AddInt(uintptr_t(object), NumberValue(m_nextObject));
    return m_nextObject++;
}

// Removes the address but does not give its number back. Without this, a new object placed at the
// same address would be taken for the old one and written as a USE; afterwards it gets a fresh
// number and a full definition.
bool KxUWriteStream::ForgetObject(void* object) {
    return object && m_objects.EraseInt(uintptr_t(object));
}

// The remainder's bytes are typed binary data; they are read in place and copied value by value,
// which renumbers the objects defined in them.
void KxUWriteStream::ReplayRemainder(const KxUStreamRemainder* remainder) {
    KxUStreamBuffer buffer;
    buffer.SetBuffer(remainder->bytes, size_t(remainder->length), 0);
    KxUReadStream reader(&buffer);
    // CaptureRest stored the bytes with type codes, and CopyTyped depends on those codes to know
    // what each value is.
    reader.typed = 1;
    reader.SetSchema(schema);
    if (!reader.Begin(false, false)) {
        SetError(reader.error);
        return;
    }
    // Copies to the end of the data instead of stopping at an end mark. The end mark of the owning
    // object was not captured, and WriteObjectRef writes it after this call.
    reader.CopyTyped(this, false);
    reader.End(false);
    if (reader.error) SetError(reader.error);
}

// Returns the object's number, or 0 for null and for failure, so a caller has to check the error
// field to tell those apart. Null is handled before the schema check and can therefore be written
// without a schema.
int32_t KxUWriteStream::WriteObjectRef(void* object, int32_t classIndex, KxUStreamRemainder* remainder) {
    if (error) return 0;
    if (!object) {
        PutReference(0, 0, 1);
        return 0;
    }
    if (!schema) {
        SetError(1);
        return 0;
    }
    const int32_t count = schema->GetClassCount();
    if (classIndex < 0 || classIndex >= count || !schema->GetClass(classIndex)->write) {
        SetError(2);
        return 0;
    }
    int32_t written = classIndex;
    if (remainder) {
        // With a remainder the definition names the class the data originally had, while the write
        // function of classIndex still produces the first part of the body.
        written = remainder->classIndex;
        if (written < 0 || written >= count || !schema->GetClass(written)->write ||
            schema->GetClass(written)->parent == -3) {
            SetError(2);
            return 0;
        }
    }
    const int32_t known = FindObject(object);
    if (known) {
        PutReference(1, uint32_t(known), 2);
        return known;
    }
    const int32_t number = m_nextObject++;
    // The object is registered before its write function runs, so a reference back to it from
    // inside its own body becomes a USE. Object 100 pointing at itself writes 1 and 100 instead of
    // recursing forever.
    m_objects.AddInt(uintptr_t(object), NumberValue(number));
    PutReference(uint32_t(number), uint32_t(written), 2);
    const KxUStreamClass* entry = schema->GetClass(classIndex);
    const int32_t ownTyped = typed;
    // Bodies of declared classes need type codes even in an untyped stream, since a reader that
    // lacks the class can only find the end of the body through them. ReadDefinition switches its
    // flag on for declared classes too.
    if (written != classIndex || entry->parent != -1) typed = 1;
    if (!entry->write(this, classIndex, object)) {
        SetError(23);
    } else if (remainder && typed) {
        // The order matters: the ancestor's values come first, then the rest, just as
        // ReadDefinition runs the ancestor's read function before CaptureRest.
        ReplayRemainder(remainder);
    }
    PutObjectEnd();
    // Restored so that the enclosing object's remaining values are written in its own mode.
    typed = ownTyped;
    return error ? 0 : number;
}

// ---- Reading ----

KxUReadStream::~KxUReadStream() {
    ClearObjects();
    // Only a private copy made by OwnWorkingSchema is deleted; otherwise m_working is the caller's
    // schema. The objects read are not freed here.
    if (m_ownsSchema) delete m_working;
}

void KxUReadStream::ClearObjects() {
    // m_objects and m_objectClasses are parallel and indexed by slot, and m_nextObject is reset
    // with them so that it stays at their length plus 100.
    m_objects.Resize(0);
    m_objectClasses.Resize(0);
    m_classMap.Resize(0);
    m_nextObject = kFirstNumber;
}

// A fresh table and the class map of the working schema: the schema's own classes keep their
// indices, declared ones wait for the data's class table.
void KxUReadStream::PrepareObjects() {
    ClearObjects();
    if (m_ownsSchema) delete m_working;
    m_ownsSchema = 0;
    m_working = schema;
    if (!m_working) return;
    const int32_t count = m_working->GetClassCount();
    m_classMap.Resize(count);
    // Parents of -1, -1 and 0 give the map 0, 1, -1: the third class stays unmapped until the
    // class table declares it.
    for (int32_t i = 0; i < count; ++i) m_classMap[i] = m_working->GetClass(i)->parent == -1 ? i : -1;
}

// Makes the copy at the first change and keeps it afterwards, so the caller's schema is never
// extended. Entry pointers taken before the call still refer to the old schema and have to be
// fetched again by index.
bool KxUReadStream::OwnWorkingSchema() {
    if (m_ownsSchema) return true;
    KxUStreamSchema* copy = new (std::nothrow) KxUStreamSchema(*m_working);
    // A copy with a different class count is treated like a failed allocation.
    if (!copy || copy->GetClassCount() != m_working->GetClassCount()) {
        delete copy;
        SetError(16);
        return false;
    }
    m_working = copy;
    m_ownsSchema = 1;
    return true;
}

void KxUReadStream::ReadClassTable() {
    KxUString8& name = m_scratch;
    while (!error) {
        const int32_t index = ReadInt32();
        if (error || index == -1) return;
        ReadString(name);
        const int32_t parent = ReadInt32();
        if (error) return;
        MergeClass(index, name.GetData(), parent);
    }
}

void KxUReadStream::MergeClass(int32_t index, const char* name, int32_t parent) {
    // Requiring the parent to be smaller than the index rules out cycles in the declarations, and
    // the upper limit keeps a damaged index from growing the map beyond 16385 entries.
    if (index < 0 || index > kMaxClassIndex || parent < 0 || parent >= index || !name || !name[0]) {
        SetError(17);
        return;
    }
    int32_t local = -1;
    // Tries the same index first, which fits when both sides share a schema, and searches by name
    // only when that fails.
    if (index < m_working->GetClassCount() && KxUStrEqual(m_working->GetClass(index)->name, name)) {
        local = index;
    } else {
        local = m_working->FindClass(name);
    }
    // Fills the gap with -1. With a map of length 3 and index 6, slots 3 to 6 are added as
    // unmapped, so the parent lookup below is always in range.
    if (m_classMap.GetLength() <= index) {
        const int32_t from = m_classMap.GetLength();
        m_classMap.Resize(index + 1);
        for (int32_t i = from; i <= index; ++i) m_classMap[i] = -1;
    }
    const int32_t parentLocal = m_classMap[parent];
    // Fails when the index is already mapped, through an earlier entry or as one of the schema's
    // own classes, and when the parent has not been declared yet. Parents therefore have to
    // precede their children in the table.
    if (m_classMap[index] != -1 || parentLocal == -1) {
        SetError(19);
        return;
    }
    if (local >= 0) {
        // A class known by name has to hang under the same parent on both sides; otherwise its
        // ancestor chain would mean different things in the data and in the schema.
        if (m_working->GetClass(local)->parent != parentLocal) {
            SetError(19);
            return;
        }
        m_classMap[index] = local;
        return;
    }
    // A class that only the data knows is read through its nearest ancestor that can be made
    // and read on its own.
    int32_t ancestor = parentLocal;
    while (ancestor >= 0) {
        const KxUStreamClass* entry = m_working->GetClass(ancestor);
        if (entry->alias == -1 && entry->create && entry->read) break;
        ancestor = entry->parent;
    }
    if (!OwnWorkingSchema()) return;
    local = m_working->GetClassCount();
    if (!m_working->Resize(local + 1)) {
        SetError(16);
        return;
    }
    KxUStreamClass* entry = m_working->GetClass(local);
    // The entry is fetched after Resize, and the ancestor's functions are copied by index from the
    // private schema, so no pointer from before the growth is used.
    if (ancestor >= 0) {
        const KxUStreamClass* source = m_working->GetClass(ancestor);
        entry->write = source->write;
        entry->create = source->create;
        entry->read = source->read;
    }
    entry->SetName(name);
    entry->parent = parentLocal;
    // An alias of 0 or more names the ancestor used for reading, and -2 means there is none. The
    // latter is no error yet: ReadDefinition raises error 20 only if an object of the class really
    // appears.
    entry->alias = ancestor >= 0 ? ancestor : -2;
    m_classMap[index] = local;
}

void KxUReadStream::FinishObjects() {
    for (int32_t i = 0; i < m_objects.GetLength(); ++i) {
        const int32_t classIndex = m_objectClasses[i];
        // Skips slots without an object, such as dropped ones and the placeholders CopyTyped adds
        // for definitions inside a remainder, whose class is -2.
        if (!m_objects[i] || classIndex < 0 || !m_working || classIndex >= m_working->GetClassCount())
            continue;
        KxUStreamClass* entry = m_working->GetClass(classIndex);
        if (entry->finish) entry->finish(this, classIndex, m_objects[i], entry);
    }
}

// Valid numbers run from 100 to m_nextObject - 1. Null is also returned for a number in range
// whose slot holds no object.
void* KxUReadStream::ObjectByNumber(int32_t number) const {
    if (number < kFirstNumber || number >= m_nextObject) return nullptr;
    return m_objects[number - kFirstNumber];
}

// The slot is emptied but not removed, because numbers are positions and removal would shift every
// later object. Later references to the number read as null, and FinishObjects passes over it.
void KxUReadStream::DropObject(int32_t number) {
    if (number >= kFirstNumber && number < m_nextObject) m_objects[number - kFirstNumber] = nullptr;
}

void* KxUReadStream::ObjectByNumber(int32_t number, int32_t* classIndex) const {
    *classIndex = -1;
    void* object = ObjectByNumber(number);
    if (object) *classIndex = m_objectClasses[number - kFirstNumber];
    return object;
}

void KxUReadStream::AddObject(void* object, int32_t classIndex, int32_t number) {
    // Only the next free number can be appended, as any other would put the object in a slot that
    // does not match its number. Such a call is ignored without an error.
    if (error || number != m_nextObject) return;
    if (!m_working) {
        SetError(1);
        return;
    }
    if (classIndex < 0 || classIndex >= m_working->GetClassCount()) {
        SetError(2);
        return;
    }
    m_objects.PushBack(object);
    m_objectClasses.PushBack(classIndex);
    ++m_nextObject;
}

// The class has to match exactly; an object of a derived class gives error 24. A null reference
// passes without error, and no remainder is kept.
void* KxUReadStream::ReadObjectOfType(int32_t classIndex) {
    int32_t found = -1;
    void* object = ReadObjectRef(&found, nullptr);
    if (!object || found == classIndex) return object;
    SetError(24);
    return nullptr;
}

void* KxUReadStream::ReadObjectRef(int32_t* classIndex, KxUStreamRemainder** remainder) {
    return ReadObjectRefReporting(classIndex, remainder, nullptr, nullptr);
}

void* KxUReadStream::ReadObjectRefReporting(int32_t* classIndex, KxUStreamRemainder** remainder,
                                            bool* unknown, void** failed) {
    // The outputs are reset before anything is read, since null is returned in several cases: a
    // null reference, an unresolved number, an unknown class or an error. The unknown flag and the
    // failed pointer tell the last two apart from the rest.
    if (unknown) *unknown = false;
    if (failed) *failed = nullptr;
    int32_t ignored = -1;
    if (!classIndex) classIndex = &ignored;
    *classIndex = -1;
    if (remainder) *remainder = nullptr;
    if (typed) {
        if (text) {
            ExpectTextKeyword(kCodeReference);
        } else {
            RawWord(this);
        }
    }
    int32_t number = 0;
    int32_t dataClass = -1;
    const int32_t kind = GetReference(&number, &dataClass);
    if (kind <= 0) return nullptr;
    if (kind == 1) {
        if (number < kFirstNumber || number >= m_nextObject) return nullptr;
        *classIndex = m_objectClasses[number - kFirstNumber];
        return m_objects[number - kFirstNumber];
    }
    // A schema is needed only for definitions; null and USE references have already been answered
    // above.
    if (!m_working) {
        SetError(1);
        return nullptr;
    }
    int32_t local = -1;
    // Text references carry an index used directly in the working schema, while binary ones go
    // through the map built by PrepareObjects and MergeClass.
    if (text) {
        if (dataClass >= 0 && dataClass < m_working->GetClassCount()) local = dataClass;
    } else if (dataClass >= 0 && dataClass < m_classMap.GetLength()) {
        local = m_classMap[dataClass];
    }
    if (local < 0 || m_working->GetClass(local)->parent == -3) {
        // No error is set, and the object's body is still unread at this point, with no number
        // used up for it. The caller has to decide how to go on.
        if (unknown) *unknown = true;
        return nullptr;
    }
    return ReadDefinition(number, local, classIndex, remainder, failed);
}

// Returns -1 on error, 0 for null, 1 for a USE with only the number set, and 2 for a definition
// with number and class set. Null has no second word, so reading one would take a word from the
// value that follows.
int32_t KxUReadStream::GetReference(int32_t* number, int32_t* dataClass) {
    if (text) return GetTextReference(number, dataClass);
    const uint32_t first = RawWord(this);
    if (error) return -1;
    if (first == 0) return 0;
    const uint32_t second = RawWord(this);
    if (error) return -1;
    if (first == 1) {
        *number = int32_t(second);
        return 1;
    }
    *number = int32_t(first);
    *dataClass = int32_t(second);
    return 2;
}

void KxUReadStream::SkipObjectEnd() {
    if (!typed) return;
    if (text) {
        ExpectTextKeyword(kCodeObjectEnd);
    } else {
        RawWord(this);
    }
}

// A new object of class c of the working schema: numbered in reading order (the number in the
// data is not checked), made, read, and ended or, for a class read as an ancestor, captured.
void* KxUReadStream::ReadDefinition(int32_t, int32_t c, int32_t* classIndex, KxUStreamRemainder** remainder,
                                    void** failed) {
    // The slot is taken before the body is read, matching WriteObjectRef, which numbers the outer
    // object first. An outer object gets 100 and one defined inside it 101, although the inner one
    // is finished earlier.
    const int32_t slot = m_nextObject++ - kFirstNumber;
    m_objects.PushBack(nullptr);
    m_objectClasses.PushBack(-2);
    const KxUStreamClass* entry = m_working->GetClass(c);
    const int32_t alias = entry->alias;
    if (alias == -2) {
        SetError(20);
        return nullptr;
    }
    const int32_t make = alias >= 0 ? alias : c;
    const KxUStreamClass* maker = m_working->GetClass(make);
    if (!maker->create || !maker->read) {
        SetError(2);
        return nullptr;
    }
    int32_t created = make;
    // The create function receives both the class it makes and the class in the data, and may
    // change the class recorded for the object through the last argument.
    void* object = maker->create(this, make, c, &created);
    if (error) return nullptr;
    if (!object) {
        SetError(21);
        return nullptr;
    }
    // Stored before the read function runs, so references from the body back to this object
    // resolve to it.
    m_objects[slot] = object;
    m_objectClasses[slot] = created;
    const int32_t ownTyped = typed;
    if (entry->parent != -1) typed = 1;
    // Marks the object as unfinished for IsBeingRead. Nested definitions push and pop their own
    // slots, so the list holds the chain of enclosing objects.
    m_openSlots.PushBack(slot);
    const bool read = entry->read(this, created, object);
    m_openSlots.Resize(m_openSlots.GetLength() - 1);
    if (!read) SetError(22);
    // Exactly one of the two branches consumes the end mark: SkipObjectEnd reads it directly,
    // while CaptureRest reads up to it and takes it without copying it.
    if (alias < 0) {
        SkipObjectEnd();
    } else {
        CaptureRest(c, remainder);
    }
    typed = ownTyped;
    if (text) ExpectText("}");
    *classIndex = created;
    if (!error) return object;
    // Hands the partly read object to the caller, who otherwise sees only null and could not
    // dispose of it.
    if (failed) *failed = object;
    return nullptr;
}

// Tells a caller that a reference it has just read leads back to an enclosing object whose read
// function has not returned, so its fields may not be filled yet.
bool KxUReadStream::IsBeingRead(const void* object) const {
    for (int32_t i = 0; i < m_openSlots.GetLength(); ++i)
        if (m_objects[m_openSlots[i]] == object) return true;
    return false;
}

void KxUReadStream::CaptureRest(int32_t dataClass, KxUStreamRemainder** remainder) {
    if (error) return;
    KxUStreamBuffer buffer;
    KxUWriteStream capture(&buffer);
    capture.typed = 1;
    if (!capture.Begin(false, false)) {
        SetError(capture.error);
        return;
    }
    // Runs even when the caller wants no remainder, because the input has to move past the values
    // the ancestor did not read and the objects defined there have to take their numbers.
    CopyTyped(&capture, true);
    capture.End();
    if (capture.error) SetError(capture.error);
    if (error || !remainder) return;
    const size_t length = buffer.GetLength();
    uint8_t* bytes = nullptr;
    // When the ancestor read everything, the remainder has null bytes and length 0 but still
    // records the data's class for writing back.
    if (length) {
        bytes = static_cast<uint8_t*>(KxUMemory::MallocTracked(length, 0));
        if (!bytes) {
            SetError(16);
            return;
        }
        // The buffer is local to this function, so the remainder needs bytes of its own.
        std::memcpy(bytes, buffer.GetData(), length);
    }
    *remainder = KxUStreamRemainder::Create(dataClass, bytes, int64_t(length));
}

// ---- Typed copy ----

// True when no byte is left; an earlier error counts as the end as well.
bool KxUReadStream::AtEndOfData() {
    if (error) return true;
    // Reaching m_end only finishes the current window; NextWindow decides whether more data
    // follows.
    if (m_cursor != m_end) return false;
    return NextWindow() != 0;
}

// Binary: the typed code and count; text: the keyword line (typed) and the array's opening.
void KxUWriteStream::OpenCopiedArray(int32_t code, int32_t count) {
    if (text) {
        if (typed) PutTextKeyword(code, count);
        OpenTextArray(code, count);
    } else if (typed) {
        PutRawWord(this, uint32_t(code));
        PutRawWord(this, uint32_t(count));
    }
}

// Elements of an array opened by OpenCopiedArray, held as CopiedStorage (code).
void KxUWriteStream::PutCopiedElements(int32_t code, const void* values, int32_t count) {
    if (text) {
        PutTextElements(values, CopiedStorage(code), count);
        return;
    }
    // The array's code was written once by OpenCopiedArray, so the elements go out with the flag
    // off.
    const int32_t ownTyped = typed;
    typed = 0;
    switch (code) {
        case 14:
            WriteBytes(values, count);
            break;
        case 15:
        case 16:
            WriteUInt16Array(static_cast<const uint16_t*>(values), count);
            break;
        case 17:
        case 18:
            WriteUInt32Array(static_cast<const uint32_t*>(values), count);
            break;
        case 19:
            WriteFloatArray(static_cast<const float*>(values), count);
            break;
        case 20:
            WriteDoubleArray(static_cast<const double*>(values), count);
            break;
        case 21:
            WriteRealArray(static_cast<const double*>(values), count);
            break;
        default:
            WriteUInt64Array(static_cast<const uint64_t*>(values), count);
            break;
    }
    typed = ownTyped;
}

// Elements of an array whose code and count were read, without brackets in text form.
void KxUReadStream::GetCopiedElements(int32_t code, void* values, int32_t count) {
    const int32_t ownDoubles = doubles;
    // Codes 20 and 21 share ReadRealArray. Code 20 is always read as doubles, while code 21
    // follows the stream's own setting, which is restored at the end.
    if (code == 20) doubles = 1;
    if (text) {
        GetTextElements(code, values, CopiedStorage(code), count);
    } else {
        switch (code) {
            case 14:
                ReadBytes(values, count);
                break;
            case 15:
            case 16:
                ReadUInt16Array(static_cast<uint16_t*>(values), count);
                break;
            case 17:
            case 18:
                ReadUInt32Array(static_cast<uint32_t*>(values), count);
                break;
            case 19:
                ReadFloatArray(static_cast<float*>(values), count);
                break;
            case 20:
            case 21:
                ReadRealArray(static_cast<double*>(values), count);
                break;
            default: {
                uint64_t* elements = static_cast<uint64_t*>(values);
                for (int32_t i = 0; i < count; ++i) elements[i] = ReadUInt64();
                break;
            }
        }
    }
    doubles = ownDoubles;
}

// The count follows the code; the elements go through a fixed buffer, so a count from damaged
// data costs no memory, only the end of the data (error 18). An empty array copies as its code
// and count 0.
void KxUReadStream::CopyArray(KxUWriteStream* target, int32_t code) {
    const int32_t count = ReadInt32();
    if (error) return;
    if (count < 0) {
        SetError(16);
        return;
    }
    target->OpenCopiedArray(code, count);
    // Text arrays have brackets only from two elements on; a single element stands alone.
    if (text && count > 1) ExpectText("[");
    alignas(8) uint8_t chunk[kCopyChunk];
    // 1024 elements of the widest size, 8 bytes, fill the buffer exactly, so one step suits every
    // code. A count of 2500 is copied as 1024, 1024 and 452.
    constexpr int32_t step = int32_t(kCopyChunk / 8);
    for (int32_t left = count; left > 0 && !error && !target->error;) {
        const int32_t n = left < step ? left : step;
        GetCopiedElements(code, chunk, n);
        target->PutCopiedElements(code, chunk, n);
        left -= n;
    }
    if (text && count > 1) ExpectText("]");
    if (target->text) target->CloseTextArray();
}

void KxUReadStream::CopyTyped(KxUWriteStream* target, bool stopAtObjectEnd) {
    const int32_t ownTyped = typed;
    typed = 0;  // the codes are read here, the values below without codes of their own
    // Counts definitions opened within the copy, to tell their end marks from that of the object
    // being captured. In the sequence definition, value, end, end, the count goes to 1 and back to
    // 0, and the second end stops the copy.
    int32_t open = 0;
    while (!error && !target->error && !AtEndOfData()) {
        const int32_t code = text ? GetTextCode() : ReadInt32();
        if (error || code < 0 || code > 25) break;
        if (code == kCodeObjectEnd && stopAtObjectEnd && open == 0) break;
        switch (code) {
            case 2:
                target->WriteUInt8(ReadUInt8());
                break;
            case 3:
                target->WriteInt16(ReadInt16());
                break;
            case 4:
                target->WriteUInt16(ReadUInt16());
                break;
            case 5:
                target->WriteInt32Value(ReadInt32());
                break;
            case 6:
                target->WriteUInt32(RawWord(this));
                break;
            case 7:
                target->WriteFloat(ReadFloat());
                break;
            case 8:
                target->WriteDoubleValue(ReadDoubleValue());
                break;
            case 9:
                target->WriteReal(ReadReal());
                break;
            // Codes 10 to 12 each carry one plain word, but are written through separate methods
            // so that each keeps its own kind in the target.
            case 10:
                target->WriteBoolWord(RawWord(this));
                break;
            case 11:
                target->WriteKind11Word(RawWord(this));
                break;
            case 12:
                target->WriteKind12Word(RawWord(this));
                break;
            case 13:
                ReadString(m_scratch);
                target->WriteString8(m_scratch);
                break;
            case kCodeReference: {
                int32_t number = 0;
                int32_t dataClass = -1;
                const int32_t kind = GetReference(&number, &dataClass);
                if (kind == 0) {
                    target->PutReference(0, 0, 1);
                } else if (kind == 1) {
                    target->PutReference(1, uint32_t(number), 2);
                } else if (kind == 2 && number != m_nextObject) {
                    SetError(25);
                } else if (kind == 2) {
                    ++m_nextObject;
                    // A placeholder takes the slot, since no object is made here but later numbers
                    // still have to match their positions.
                    m_objects.PushBack(nullptr);
                    m_objectClasses.PushBack(-2);
                    // The target assigns its own next number, because the definition may land at a
                    // different place in its numbering.
                    target->PutReference(uint32_t(target->m_nextObject++), uint32_t(dataClass), 2);
                    ++open;
                }
                break;
            }
            case kCodeObjectEnd:
                if (text) ExpectText("}");
                target->PutObjectEnd();
                if (open > 0) --open;
                break;
            case 24:
                target->WriteUInt64(ReadUInt64());
                break;
            case 0:
            case 1:
                break;
            default:
                CopyArray(target, code);
                break;
        }
    }
    typed = ownTyped;
}
