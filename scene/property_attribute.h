#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/attribute.h"
#include "scene/property.h"

class KxUNameTable;
class KxUString;
class KxUString8;

// A named group of user-visible properties on a node, as model files bring them: the user name
// names the group, the class user name says what kind of group it is. The plain class holds the
// list; the concrete class is the one stored and copied.
class KX_API KxOaPropertyAttribute : public KxOaPassiveAttribute {
public:
    // Component "KxOaPropertyAttribute": both classes and the converters of the text form that
    // streams before version 4 hold.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOaPropertyAttribute() = default;
    // The source's user name and a copy of every record.
    explicit KxOaPropertyAttribute(const KxOaPropertyAttribute* source);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPropertyAttribute); }
    // Flag 4 counts records only; otherwise wide-string values add their characters.
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    // A negative count is error 16 and leaves an empty list.
    void Read(KxUReadStream* stream) override;
    // Empties out, then appends a copy of every own record.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    // Equal user names and equal lists, in order.
    static bool Equals(const KxOaPropertyAttribute& a, const KxOaPropertyAttribute& b);
    // Names and flags onto target, then the two lists change places.
    void MoveInto(KxOaCopyContext* context, KxOaPropertyAttribute* target);
    // The concrete copy, made once per context; the list moves into it and this one keeps none.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);

    KxOaPropertyVector& Properties() { return m_properties; }
    const KxOaPropertyVector& Properties() const { return m_properties; }

    // The text form: one line "user text:value text" per record into text, and into nameList the
    // type name and per record its kind digit and internal name, each ended by CR LF. Appends.
    static void EncodeProxy(const KxOaPropertyAttribute& attribute, KxUString* text, KxUString8* nameList);
    // Appends the records the two texts describe, names interned in names when given; the type
    // name goes to typeName. Reads nothing beyond either text.
    static void DecodeProxy(KxOaPropertyAttribute* attribute, const char16_t* text, const char* nameList,
                            KxUNameTable* names, KxUString8* typeName);

    static int32_t s_type;

protected:
    void WriteList(KxUWriteStream* stream);
    void ReadList(KxUReadStream* stream);

    KxOaPropertyVector m_properties;
};

// The stored class of property groups.
class KX_API KxOaExPropertyAttribute : public KxOaPropertyAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    explicit KxOaExPropertyAttribute(const char16_t* userName = nullptr);

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExPropertyAttribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};

// A stored list of property groups; every entry is counted, other objects become null entries.
class KX_API KxOaPropertyAttributeVector : public KxUPtrVector<KxOaExPropertyAttribute> {
public:
    KxOaPropertyAttributeVector() = default;
    ~KxOaPropertyAttributeVector();
    KxOaPropertyAttributeVector(const KxOaPropertyAttributeVector&) = delete;
    KxOaPropertyAttributeVector& operator=(const KxOaPropertyAttributeVector&) = delete;

    void ReleaseAll();
    // Replaces the entries by the stored list; at a stream error it keeps those read before.
    void Read(KxUReadStream* stream);
};

// One entry of a proxy name list from position: the kind digit (0 for an empty entry) and the
// internal name up to the CR LF. The position after it; the end of the text when it has no CR LF.
KX_API const char* KxOaProxyNextName(const char* position, KxUString8* internalName, char* kindDigit);
// One line of a proxy text from position: the user text up to the first ':' of the line, and,
// unless kindDigit is '0', the value text after it. The position after the line's CR LF.
KX_API const char16_t* KxOaProxyNextLine(const char16_t* position, char kindDigit, KxUString* userText,
                                         KxUString* valueText);
