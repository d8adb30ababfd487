#pragma once
#include <string>

#include "runtime/string.h"

// Texts of the plug-in tests: engine text to UTF-8 and back.
namespace plugin_testing {

inline std::string Narrow(const char16_t* text) {
    KxUString8 out;
    KxUString8::FromWide(text ? text : u"", &out);
    return out.GetData() ? out.GetData() : "";
}

inline std::u16string Wide(const std::string& text) {
    KxUString out;
    KxUString::FromUtf8(text.c_str(), -1, &out);
    return out.GetData() ? out.GetData() : u"";
}

}  // namespace plugin_testing
