#pragma once
#include <cstdint>

#include "kernel/path_dict_element.h"
#include "scene/path_void_ptr_dict.h"

class KxOaInstanceLink;
class KxOpTextureSpace;

// How a texture-space dictionary owns its values: each is a KxOpTextureSpace, deleted, cloned,
// written and read through its form. A stored value is its kind (a type-11 word), then from
// version 428 the form's fields. A kind outside 0 to 4 reads as no value: from 428 the length of
// what follows is unknown, so the stream fails with error 16; before, the record is the kind alone
// and reading goes on. A value cut short is deleted and reads as none.
class KX_API KxOpTextureSpaceProtocol final : public KxOaPathVoidPtrDictOwner {
public:
    // The one protocol, made by the component's first Init; null while the component is down.
    static KxOpTextureSpaceProtocol* Get();

    void Release(void* value) override;
    void WriteValue(KxUWriteStream* stream, void* value) override;
    void* ReadValue(KxUReadStream* stream) override;
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return false; }
    void* Clone(void* value) override;
    virtual ~KxOpTextureSpaceProtocol() = default;
};

// The document's texture spaces, one per occurrence, kept and stored by the path-dictionary
// element with its undo deltas; created on demand.
//
// Component "KxOpTextureSpaceElement": starts the resources, the element module and
// "KxOpPathDictElement", registers the class for document versions 422 to 449 and makes the
// protocol.
class KX_API KxOpTextureSpaceElement : public KxOpPathDictElement {
public:
    static constexpr const char* kClassName = "KxOpTextureSpaceElement";
    enum : int32_t { eClassFlags = 0x9111, eMinVersion = 422, eMaxVersion = 449 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the class is down

    KxOpTextureSpaceElement() : KxOpPathDictElement(KxOpTextureSpaceProtocol::Get()) {}

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpTextureSpaceElement; }

    const KxOpTextureSpace* Find(const KxOaInstanceLink* link) const;  // null when none
};
