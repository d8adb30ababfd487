#pragma once
#include <vector>

// Collation of user texts in the order of the user's locale: LC_COLLATE as the environment gives
// it, "C" when it names none or one this machine does not know, decided at the first use. Texts
// are compared as UTF-32, so they are widened once and then compared many times.
void KxOaAppendCollationText(const char16_t* text, std::vector<wchar_t>* out);  // with a terminator
int KxOaCollate(const wchar_t* a, const wchar_t* b);
// The name of that locale as sorted trees store it: language and territory joined by "-" ("zh-CN"),
// codeset and modifier left out; "" for the "C" order. Decided together with the collation.
const char* KxOaGetCollationLocaleName();
