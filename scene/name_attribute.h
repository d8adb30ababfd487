#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

// A named, classified label: the user name is the text shown, the class user name says what kind
// of label it is. Component "KxOaNameAttribute" registers the name and text families.
class KX_API KxOaNameAttribute : public KxOaPassiveAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaNameAttribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // A new KxOaExNameAttribute with the names and flag word, once per copy context.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    static int32_t s_type;
};

class KX_API KxOaExNameAttribute : public KxOaNameAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExNameAttribute); }
    void Write(KxUWriteStream* stream) override;
    // Streams of version 2 or older name two kinds of label only by their user text.
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};

// A label that also carries a wide text (owned; null when none).
class KX_API KxOaTextAttribute : public KxOaPassiveAttribute {
public:
    static int32_t GetClassType() { return s_type; }

    KxOaTextAttribute() = default;
    ~KxOaTextAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaTextAttribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    // A new KxOaExTextAttribute, once per copy context, which takes the text: the source keeps none.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    const char16_t* GetText() const { return m_text; }
    void SetText(const char16_t* text);  // copied; null for none
    void SwapText(KxOaTextAttribute* other);

    static int32_t s_type;

protected:
    void WriteText(KxUWriteStream* stream);
    void ReadText(KxUReadStream* stream);

private:
    char16_t* m_text = nullptr;
};

class KX_API KxOaExTextAttribute : public KxOaTextAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExTextAttribute() = default;
    KxOaExTextAttribute(const char16_t* userName, const char16_t* text);  // both copied; either may be null

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExTextAttribute); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;

    static int32_t s_type;
};
