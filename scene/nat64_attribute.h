#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

class KxUString;

// An identifier of the application that produced the model: the class user name says which one
// ("KxDgnElementId", a drawing handle, ...), the value is the number. Component
// "KxOaNat64Attribute".
class KX_API KxOaNat64Attribute : public KxOaPassiveAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaNat64Attribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    // A new KxOaExNat64Attribute with the names, flag word and value, once per copy context.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    // Decimal (the bits read as signed) for the element ids of the design applications, upper-case
    // hexadecimal for every other identifier; replaces out.
    void GetValueText(KxUString* out) const;
    uint64_t GetValue() const { return m_value; }
    void SetValue(uint64_t value) { m_value = value; }

    static int32_t s_type;

protected:
    uint64_t m_value = 0;
};

class KX_API KxOaExNat64Attribute : public KxOaNat64Attribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExNat64Attribute); }
    void Write(KxUWriteStream* stream) override;
    // Streams of version 2 or older name drawing handles only by their user text.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};

// The form older streams give an id without a user name; readers receive a KxOaExNat64Attribute
// in its place.
class KX_API KxOaExAnonNat64Attribute : public KxOaNat64Attribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExAnonNat64Attribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};

// Read converter of anonymous ids from streams before version 22 (1 without a scene context).
KX_API int32_t KxOaAnonNat64ReadConverter(KxUReadStream* stream, KxOaBase* object, KxOaBase** substitute);
