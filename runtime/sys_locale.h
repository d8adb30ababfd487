#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUString;

// The user's language and number formatting. The candidate languages (culture names such as
// "en-US") decide where translated texts are searched; the number formatting is read once and
// kept until ResetNumberFormat. Used from one thread.
class KX_API KxUSysLocale {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // 0 the current language, 1 its default sublanguage, 2 "en-US", 3 the installed language.
    static int32_t GetLanguageCount() { return 4; }
    static const char16_t* GetLanguage(int32_t position);
    static void SetLanguage(const char16_t* cultureName);  // none or an unknown name clears the override
    static uint16_t GetCurrentLanguageId();                // the override aside
    // Form 0 or 1 culture names, 2 the lower-case three-letter abbreviations; others change nothing.
    static bool GetLanguageNames(KxUString* name, KxUString* defaultSublanguage, int32_t form);
    static bool GetCultureName(uint32_t id, KxUString* out);
    static bool GetAbbreviation(uint32_t id, KxUString* out);
    static uint32_t FindLanguageId(const char16_t* name);  // culture name, else abbreviation; 0 for none
    static uint32_t FindLanguageIdByCulture(const char16_t* name);
    static uint32_t FindLanguageIdByAbbreviation(const char16_t* name);
    static bool GetUserLocaleName(KxUString* out);
    static uint32_t GetUserLocaleId();
    static bool IdToLocaleName(uint32_t id, KxUString* out);
    static uint32_t LocaleNameToId(const char16_t* name);
    static uint32_t LanguageFromId(uint32_t id) { return id & 0xFFFF; }

    // Process-wide setlocale: every thread's C library conventions change.
    static const char* SetCRuntimeLocale(int32_t category, const char* locale);
    static const char* UseUserLocale();  // none when LC_CTYPE was no longer "C"

    // Each separator (at most 4 units) with its terminator, cut to size units.
    static void GetDecimalSeparator(char16_t* buffer, int32_t size);
    static void GetThousandsSeparator(char16_t* buffer, int32_t size);
    static void GetListSeparator(char16_t* buffer, int32_t size);
    static int32_t GetFractionalDigits();
    static void ResetNumberFormat();
};
