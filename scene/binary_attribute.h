#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

class KxUString;

// A passive attribute holding a block of bytes (in KxUMemory, owned). Its property shows the bytes
// as hex text, cut at the length the option "general.properties.binary_attribute.max_binary_bytes"
// names.
class KX_API KxOaBinaryAttribute : public KxOaPassiveAttribute {
public:
    // Component "KxOaBinaryAttribute": the class and the display option.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    // The largest block a stream may hand over.
    static constexpr int32_t kMaxStoredBytes = 10485760;

    KxOaBinaryAttribute() = default;
    ~KxOaBinaryAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaBinaryAttribute); }
    void Write(KxUWriteStream* stream) override;
    // A size outside 0..kMaxStoredBytes is error 16 and leaves no block.
    void Read(KxUReadStream* stream) override;
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;

    // Copies count bytes; none for a count of 0 or below.
    void SetData(const void* bytes, int32_t count);
    const uint8_t* GetData() const { return m_data; }
    int32_t GetDataSize() const { return m_size; }

    static int32_t s_type;

private:
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
};

// Two upper-case hex digits per byte, high nibble first, a line feed before every eighth byte
// after the first; appended to out.
KX_API void KxOaAppendHexText(const uint8_t* bytes, int32_t count, KxUString* out);
