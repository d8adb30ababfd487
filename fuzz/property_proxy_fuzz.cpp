// The property proxy decoder over a name list (the 8-bit bytes before the first zero byte) and a
// proxy text (the UTF-16 units after it), as a text attribute of an old stream brings them.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_setup.h"
#include "runtime/name.h"
#include "scene/property_attribute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool started = [] {
        KxOaPropertyAttribute::Initialise();
        return true;
    }();
    (void)started;
    if (size > 8192) return 0;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t listSize = zero ? size_t(zero - data) : size;
    std::vector<char> list(data, data + listSize);
    list.push_back(0);
    const uint8_t* rest = zero ? zero + 1 : data + size;
    const size_t restSize = size_t(data + size - rest);
    std::vector<char16_t> text(restSize / 2 + 1);
    std::memcpy(text.data(), rest, restSize / 2 * 2);
    text.back() = 0;

    KxUNameTable names;
    auto* group = new KxOaExPropertyAttribute;
    group->AddRef();
    KxUString8 typeName;
    KxOaPropertyAttribute::DecodeProxy(group, text.data(), list.data(), &names, &typeName);
    // What decodes must encode again.
    KxUString encodedText;
    KxUString8 encodedList;
    KxOaPropertyAttribute::EncodeProxy(*group, &encodedText, &encodedList);
    KxOaBase::Release(group);
    return 0;
}
