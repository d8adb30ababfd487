#pragma once
#include <cstdint>

// What the platform tells the locale module.
namespace kx_sys_locale {

// "ll_CC[.set][@mod]" or "ll" into a language id of the table; 0 when the table lacks it.
uint32_t ParseLocaleName(const char* text);
uint32_t QueryUserLocaleId();  // 0x0409 when the environment names none the table knows
uint32_t QueryUiLanguageId();
int32_t QueryUiLanguageCount();
// The user locale's separators (at most 4 units each); "C" values when it is not installed.
void QueryNumberFormat(char16_t (&decimal)[5], char16_t (&thousands)[5]);

}  // namespace kx_sys_locale
