// The registry form of typed values: the encoded text ('0' + kind, then the compact value text) as
// a string value. The default goes to the registry in that same form when a read writes it back.
#include "runtime/data.h"
#include "runtime/registry.h"
#include "runtime/string.h"

bool KxUData::WriteRegistry(const char* key, const char* name, uint32_t flags) const {
    KxUString text;
    EncodeText(&text);
    return KxURegistry::WriteWString8(key, name, text.GetData(), flags);
}

bool KxUData::ReadRegistry(const char* key, const char* name, const KxUData& def, uint32_t flags) {
    KxUString defText;
    def.EncodeText(&defText);
    KxUString text;
    KxURegistry::ReadWString8(key, name, &text, defText.GetData(), flags);
    return DecodeRegistryText(text, def);
}

bool KxUData::ReadRegistry(const char16_t* key, const char16_t* name, const KxUData& def, uint32_t flags) {
    KxUString defText;
    def.EncodeText(&defText);
    KxUString text;
    KxURegistry::ReadWString(key, name, &text, defText.GetData(), flags);
    return DecodeRegistryText(text, def);
}

bool KxUData::DecodeRegistryText(const KxUString& text, const KxUData& def) {
    if (text.GetData() && text.GetData()[0]) return DecodeText(text.GetData());
    Assign(def);
    return true;
}
