#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"

class KxUComponent;
class KxUName;
class KxUNameTable;
class KxUReadStream;
class KxUWriteStream;
struct KxUStreamRemainder;
class KxOaCopyContext;

// The root of every scene object: an intrusive count that decides when the object is deleted,
// the operations every object answers, and a place in the scene type registry. Objects live in
// KxUMemory and are freed with the size of their own class through the virtual destructor.
// Counts are plain: an object is used by one thread at a time.
class KX_API KxOaBase {
public:
    // Component "KxOaBase": the type registry and the scene stream format.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static KxUComponent* GetComponent();  // the one scene warnings are raised for
    static int32_t GetClassType() { return s_type; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaBase() = default;
    KxOaBase(const KxOaBase&) = delete;
    KxOaBase& operator=(const KxOaBase&) = delete;

    virtual int32_t GetType() const { return s_type; }
    virtual ~KxOaBase() = default;
    virtual size_t GetSize() const { return sizeof(KxOaBase); }
    // Memory held beyond the object's own size; objects reached through it are counted once per
    // visited dictionary (KxOaAccumulateMemoryUsage).
    virtual uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const;
    virtual void Write(KxUWriteStream* stream);
    virtual void Read(KxUReadStream* stream);
    // Offered the trailing data the stream kept for this object; true when the object keeps it.
    virtual bool AcceptPreservedData(KxUStreamRemainder* record);
    virtual KxUStreamRemainder* GetPreservedData() const;

    void AddRef() { ++m_refCount; }
    uint32_t GetRefCount() const { return m_refCount; }
    // Deletes the object at count 0 or 1 (answering 0), else counts down and answers the count left.
    static uint32_t Release(KxOaBase* object);
    // Deletes an object nobody holds; one with holders keeps its count.
    static void DropFloating(KxOaBase* object);
    // Gives up a reference without deleting, for a holder that only shields the object for a while
    // and leaves it as it found it.
    void ReleaseWithoutDelete() { --m_refCount; }

    static int32_t s_type;

protected:
    uint32_t m_refCount = 0;
};

// Memory of object beyond what visited already holds: its usage, and its size when typeFilter is 0
// or the object is of that kind.
KX_API uint64_t KxOaAccumulateMemoryUsage(const KxOaBase* object, KxUDict* visited, int32_t typeFilter,
                                          uint32_t flags);
KX_API uint64_t KxOaGetMemoryUsage(const KxOaBase* object, int32_t typeFilter, uint32_t flags);
// The 8-byte slots of a list of length entries held by holder, counted when typeFilter is 0 or the
// holder is of that kind.
KX_API uint64_t KxOaListSlotBytes(const KxOaBase* holder, int32_t length, int32_t typeFilter);

// Memory of a counted list of objects: its slots, and each object once per visited dictionary.
template <typename List>
uint64_t KxOaListMemoryUsage(const KxOaBase* holder, const List& list, KxUDict* visited, int32_t typeFilter,
                             uint32_t flags) {
    uint64_t usage = KxOaListSlotBytes(holder, list.GetLength(), typeFilter);
    for (int32_t i = 0; i < list.GetLength(); ++i)
        usage += KxOaAccumulateMemoryUsage(list.GetAt(i), visited, typeFilter, flags);
    return usage;
}

// Releases every object of a counted list and empties it.
template <typename List>
void KxOaReleaseAll(List* list) {
    for (int32_t i = 0; i < list->GetLength(); ++i) KxOaBase::Release(list->GetAt(i));
    list->Resize(0);
}

// The base of objects that exist only while a model is displayed.
class KX_API KxOaRunBase : public KxOaBase {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRunBase); }

    static int32_t s_type;
};

// The base of persistent scene objects: a user name and a shared class user name.
class KX_API KxOaSceneBase : public KxOaBase {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOaSceneBase() = default;
    ~KxOaSceneBase() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaSceneBase); }

    virtual void GetUserName(KxUString* out) const;  // appends
    // Appends the class user text, or the registered type name without a class user name.
    virtual void GetClassUserName(KxUString* out) const;
    virtual void SetFlags(uint32_t flags);
    virtual void ClearFlags() = 0;
    // The object that stands for this one in a copy; without an own Clone, this object, shared.
    virtual KxOaSceneBase* Clone(KxOaCopyContext* context);

    // The class user name's internal name, else the registered type name (null for a bad index).
    const char* GetTypeName() const;
    void SetUserName(const char16_t* name) { m_userName.Assign(name); }
    const KxUString& UserName() const { return m_userName; }
    KxUName* GetClassName() const { return m_classUserName; }
    void SetClassUserName(KxUName* name);
    // Copies the user name and interns the class user name in the context's table for target.
    void CopyNamesTo(KxOaCopyContext* context, KxOaSceneBase* target) const;

    // From version 22 the names come first in every scene object's data.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // Older versions: each class stores the names at its own place.
    void WriteNamesBefore22(KxUWriteStream* stream);
    void ReadNamesBefore22(KxUReadStream* stream);
    void WriteClassNameBefore22(KxUWriteStream* stream);
    void ReadClassNameBefore22(KxUReadStream* stream);

    static int32_t s_type;

protected:
    void ReadClassName(KxUReadStream* stream);

    KxUString m_userName;
    KxUName* m_classUserName = nullptr;
};

// What a copy of scene objects shares: source object -> its copy (both counted), and the table the
// copies' class user names are interned in.
class KX_API KxOaCopyContext {
public:
    KxOaCopyContext();
    ~KxOaCopyContext();
    KxOaCopyContext(const KxOaCopyContext&) = delete;
    KxOaCopyContext& operator=(const KxOaCopyContext&) = delete;

    KxOaBase* FindCopy(const KxOaBase* source) const;  // null when not copied yet
    void AddCopy(KxOaBase* source, KxOaBase* copy);    // replacing an earlier pair releases it
    KxUNameTable* GetNameTable() const { return m_names; }

private:
    KxUDict m_copies;
    KxUNameTable* m_names;
};
