// The portable side of the locale: the language table, the candidate list and the cached
// number formatting.
#include "runtime/sys_locale.h"

#include <locale.h>

#include <cstring>

#include "runtime/component.h"
#include "runtime/registry.h"
#include "runtime/string.h"
#include "runtime/sys_locale_internal.h"

namespace {

// One supported language. The low 10 bits of the id hold the primary language and the bits above
// them the sublanguage, so 0x0409 and 0x0809 are both English.
struct Language {
    uint16_t id;
    const char16_t* language;  // ISO 639
    const char16_t* country;   // ISO 3166
    const char16_t* abbreviation;
};

// In ascending id order.
constexpr Language kLanguages[] = {
    {0x0404, u"zh", u"TW", u"CHT"}, {0x0407, u"de", u"DE", u"DEU"}, {0x0409, u"en", u"US", u"ENU"},
    {0x040A, u"es", u"ES", u"ESP"}, {0x040C, u"fr", u"FR", u"FRA"}, {0x0410, u"it", u"IT", u"ITA"},
    {0x0411, u"ja", u"JP", u"JPN"}, {0x0412, u"ko", u"KR", u"KOR"}, {0x0416, u"pt", u"BR", u"PTB"},
    {0x0419, u"ru", u"RU", u"RUS"}, {0x0804, u"zh", u"CN", u"CHS"}, {0x0809, u"en", u"GB", u"ENG"},
    {0x0C0A, u"es", u"ES", u"ESN"},
};

KxUComponent g_sys_locale_component;
// The language chosen through SetLanguage; 0 means none is chosen.
uint16_t g_override;
// Read in Init. Below 2 the user's locale decides the language, otherwise the interface language
// does.
int32_t g_uiLanguageCount;
KxUString* g_candidates;  // four strings once built

int32_t g_digits = -1;  // -1: the number formatting has not been read
// Room for four units and the terminator.
char16_t g_decimal[5];
char16_t g_thousands[5];
char16_t g_list[5];

const Language* Find(uint32_t id) {
    for (const Language& language : kLanguages)
        if (language.id == id) return &language;
    return nullptr;
}

// Copies at most size - 1 units and terminates the result, so a size of 5 keeps four units and a
// size of 1 gives an empty text. A null buffer or a size of 0 or less writes nothing.
void CopyCut(const char16_t* text, char16_t* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    int32_t i = 0;
    for (; i < size - 1 && text[i]; ++i) buffer[i] = text[i];
    buffer[i] = 0;
}

// Pointers that GetLanguage returned earlier become invalid here. The null makes the next
// GetLanguage call build the list afresh.
void DropCandidates() {
    delete[] g_candidates;
    g_candidates = nullptr;
}

// Takes the InstalledLanguages value or, if that is empty, the name of the first entry enumerated
// under the key of that name. Without a usable registry the text stays empty, and GetLanguage then
// puts en-US in its place.
void InstalledLanguage(KxUString* out) {
    out->SetEmpty();
    if (!KxURegistry::IsInitialised() || !KxURegistry::HasLocationProvider()) return;
    KxURegistry::ReadWString(u"", u"InstalledLanguages", out, u"", KxURegistry::eQuiet);
    if (out->GetLength() > 0) return;
    KxURegistryEnumerator* e = KxURegistry::Enumerate(u"InstalledLanguages", 0, 0x2 | 0x4);
    if (KxURegistry::EnumeratorValid(e)) out->Assign(KxURegistry::EnumeratorName(e));
    // The name was assigned to out above, before the enumerator it comes from is freed.
    KxURegistry::FreeEnumerator(e);
}

void ReadNumberFormat() {
    if (g_digits >= 0) return;
    kx_sys_locale::QueryNumberFormat(g_decimal, g_thousands);
    // Where the comma is the decimal separator a list needs another sign, or "1,5" could be one
    // number or two.
    CopyCut(g_decimal[0] == u',' && g_decimal[1] == 0 ? u";" : u",", g_list, 5);
    // Set last, as this also marks the separators as read.
    g_digits = 2;
}

// The override wins over both system queries.
uint32_t CurrentId() {
    if (g_override) return g_override;
    return g_uiLanguageCount < 2 ? kx_sys_locale::QueryUserLocaleId() : kx_sys_locale::QueryUiLanguageId();
}

// Keeps the primary language and sets the sublanguage to 1: 0x0809 (en-GB) becomes 0x0409 (en-US),
// and 0x0804 (zh-CN) becomes 0x0404 (zh-TW).
uint32_t DefaultSublanguage(uint32_t id) {
    return (id & 0x3FF) | 0x400;
}

}  // namespace

// Turns a POSIX-style locale name into an id, ignoring case and whatever follows a "." or "@".
// "de_DE.UTF-8" gives 0x0407; a language or country that is not in the table gives 0.
uint32_t kx_sys_locale::ParseLocaleName(const char* text) {
    if (!text) return 0;
    // Eight characters at most; the zeroed ninth terminates the text. Longer parts are refused,
    // not cut.
    char language[9] = {};
    char country[9] = {};
    size_t i = 0;
    for (; text[i] && text[i] != '_' && text[i] != '-' && text[i] != '.' && text[i] != '@'; ++i) {
        if (i >= 8) return 0;
        language[i] = text[i];
    }
    if (text[i] == '_' || text[i] == '-') {
        size_t k = 0;
        for (++i; text[i] && text[i] != '.' && text[i] != '@'; ++i, ++k) {
            if (k >= 8) return 0;
            country[k] = text[i];
        }
    }
    KxUString wideLanguage, wideCountry;
    wideLanguage.AssignAscii(language);
    wideCountry.AssignAscii(country);
    for (const Language& entry : kLanguages) {
        // One language can have several entries, so a country that does not match moves on to the
        // next: "en_GB" passes over en-US and ends at 0x0809. A bare "en" takes the default
        // sublanguage, 0x0409.
        if (KxUWcsCompareNoCase(entry.language, wideLanguage.GetData()) != 0) continue;
        if (!country[0]) return DefaultSublanguage(entry.id);
        if (KxUWcsCompareNoCase(entry.country, wideCountry.GetData()) == 0) return entry.id;
    }
    return 0;
}

void KxUSysLocale::Init() {
    if (!KxUComponent::Init(&g_sys_locale_component, "KxUSysLocale")) return;
    KxUString::Init();
    KxURegistry::Init();
    // A fresh start forgets the override and the list built from it.
    g_override = 0;
    DropCandidates();
    g_uiLanguageCount = kx_sys_locale::QueryUiLanguageCount();
}

void KxUSysLocale::Term() {
    if (!KxUComponent::Term(&g_sys_locale_component)) return;
    // The candidates are KxUString objects, so they go before the string component is shut down.
    DropCandidates();
    KxURegistry::Term();
    KxUString::Term();
}

int32_t KxUSysLocale::IsInitialised() {
    return g_sys_locale_component.initCount;
}

const char16_t* KxUSysLocale::GetLanguage(int32_t position) {
    // The valid positions are 0 to 3.
    if (position < 0 || position >= 4) return nullptr;
    if (!g_candidates) {
        g_candidates = new KxUString[4];
        // The order is the current culture, its default sublanguage, en-US, and the installed
        // language. For 0x0809 the list starts en-GB, en-US, en-US; duplicates stay in. An id
        // outside the table leaves its slots empty.
        const uint32_t id = CurrentId();
        GetCultureName(id, &g_candidates[0]);
        GetCultureName(DefaultSublanguage(id), &g_candidates[1]);
        g_candidates[2].Assign(u"en-US");
        InstalledLanguage(&g_candidates[3]);
        if (g_candidates[3].GetLength() == 0) g_candidates[3].Assign(u"en-US");
    }
    // The pointer leads into the cached list and is valid until the list is dropped, for example
    // by SetLanguage or Term.
    return g_candidates[position].GetData() ? g_candidates[position].GetData() : u"";
}

void KxUSysLocale::SetLanguage(const char16_t* cultureName) {
    // Accepts a culture name or an abbreviation. An unknown name gives 0, which clears the
    // override just as null does.
    g_override = cultureName ? uint16_t(FindLanguageId(cultureName)) : 0;
    DropCandidates();
}

// Asks the system and leaves the override out, unlike CurrentId.
uint16_t KxUSysLocale::GetCurrentLanguageId() {
    return uint16_t(g_uiLanguageCount < 2 ? kx_sys_locale::QueryUserLocaleId()
                                          : kx_sys_locale::QueryUiLanguageId());
}

bool KxUSysLocale::GetLanguageNames(KxUString* name, KxUString* defaultSublanguage, int32_t form) {
    const uint32_t id = CurrentId();
    // Forms 0 and 1 give culture names such as "de-DE", form 2 gives abbreviations such as "deu".
    // Another form leaves both outputs untouched, and the result is still true.
    if (form == 0 || form == 1) {
        if (name) GetCultureName(id, name);
        if (defaultSublanguage) GetCultureName(DefaultSublanguage(id), defaultSublanguage);
    } else if (form == 2) {
        if (name) GetAbbreviation(id, name);
        if (defaultSublanguage) GetAbbreviation(DefaultSublanguage(id), defaultSublanguage);
    }
    return true;
}

bool KxUSysLocale::GetCultureName(uint32_t id, KxUString* out) {
    if (!out) return false;
    const Language* entry = Find(id);
    if (!entry) {
        out->SetEmpty();
        return false;
    }
    out->Format(u"%ls-%ls", entry->language, entry->country);
    return true;
}

bool KxUSysLocale::GetAbbreviation(uint32_t id, KxUString* out) {
    if (!out) return false;
    const Language* entry = Find(id);
    out->SetEmpty();
    if (!entry) return false;
    out->Assign(entry->abbreviation);
    // Lowers the string's own text in place, so "DEU" comes out as "deu" while the table keeps its
    // capitals.
    KxUWcsLower(out->GetBuffer());
    return true;
}

// Compares against the full "language-COUNTRY" form without regard to case. "de-de" gives 0x0407,
// but "de" or "de_DE" gives 0, as does null.
uint32_t KxUSysLocale::FindLanguageIdByCulture(const char16_t* name) {
    KxUString culture;
    for (const Language& entry : kLanguages) {
        GetCultureName(entry.id, &culture);
        if (name && KxUWcsCompareNoCase(culture.GetData(), name) == 0) return entry.id;
    }
    return 0;
}

uint32_t KxUSysLocale::FindLanguageIdByAbbreviation(const char16_t* name) {
    for (const Language& entry : kLanguages)
        if (name && KxUWcsCompareNoCase(entry.abbreviation, name) == 0) return entry.id;
    return 0;
}

uint32_t KxUSysLocale::FindLanguageId(const char16_t* name) {
    // The order cannot change the answer: culture names contain a hyphen and abbreviations do not.
    const uint32_t id = FindLanguageIdByCulture(name);
    return id ? id : FindLanguageIdByAbbreviation(name);
}

// Reports the user's own locale, whatever SetLanguage has chosen.
bool KxUSysLocale::GetUserLocaleName(KxUString* out) {
    return GetCultureName(kx_sys_locale::QueryUserLocaleId(), out);
}

uint32_t KxUSysLocale::GetUserLocaleId() {
    return kx_sys_locale::QueryUserLocaleId();
}

bool KxUSysLocale::IdToLocaleName(uint32_t id, KxUString* out) {
    return GetCultureName(id, out);
}

uint32_t KxUSysLocale::LocaleNameToId(const char16_t* name) {
    return FindLanguageIdByCulture(name);
}

const char* KxUSysLocale::SetCRuntimeLocale(int32_t category, const char* locale) {
    return setlocale(category, locale);
}

const char* KxUSysLocale::UseUserLocale() {
    // A null locale queries the current setting without changing it.
    const char* ctype = setlocale(LC_CTYPE, nullptr);
    // "C" is what a program starts with. Anything else means a locale has already been chosen,
    // which is then kept, and null reports that nothing was changed.
    if (!ctype || std::strcmp(ctype, "C") != 0) return nullptr;
    return setlocale(LC_ALL, "");
}

void KxUSysLocale::GetDecimalSeparator(char16_t* buffer, int32_t size) {
    ReadNumberFormat();
    CopyCut(g_decimal, buffer, size);
}

void KxUSysLocale::GetThousandsSeparator(char16_t* buffer, int32_t size) {
    ReadNumberFormat();
    CopyCut(g_thousands, buffer, size);
}

void KxUSysLocale::GetListSeparator(char16_t* buffer, int32_t size) {
    ReadNumberFormat();
    CopyCut(g_list, buffer, size);
}

int32_t KxUSysLocale::GetFractionalDigits() {
    // The read sets the count to 2, so the -1 mark is never returned.
    ReadNumberFormat();
    return g_digits;
}

// Just marks the formatting as unread; the next getter queries the separators again.
void KxUSysLocale::ResetNumberFormat() {
    g_digits = -1;
}
