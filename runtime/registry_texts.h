#pragma once
#include <cstdint>

class KxUString;

// The registry's message texts: the translated text when the text table has one, else the
// built-in English text.
namespace kx_registry_texts {

const char16_t* ReadFailure();
const char16_t* WriteFailure();
const char16_t* DefaultEntryName();  // the name of a key's unnamed value
// The text with each "%s" (or "%ls") replaced by the next argument and "%%" by "%"; anything else
// stays as it stands, so a translated text can never read arguments that are not there.
void Substitute(const char16_t* text, const char16_t* const* arguments, int32_t count, KxUString* out);

}  // namespace kx_registry_texts
