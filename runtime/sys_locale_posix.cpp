// The user's language comes from the environment: LANGUAGE (a colon list) and LC_ALL, LC_MESSAGES,
// LANG for the interface; LC_ALL, LC_NUMERIC, LANG for the locale. Separators come from the
// locale the environment names; one that is not installed reads as "C".
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/sys_locale_internal.h"
#include "runtime/utf8.h"

namespace kx_sys_locale {

namespace {

constexpr uint32_t kEnglishUs = 0x0409;

const char* FirstSet(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return nullptr;
}

uint32_t IdOf(const char* value) {
    const uint32_t id = ParseLocaleName(value);
    return id ? id : kEnglishUs;
}

// Each LANGUAGE entry the table knows, in order; stops when visit answers false.
template <typename Visit>
void ForEachUiLanguage(Visit visit) {
    const char* list = std::getenv("LANGUAGE");
    if (!list) return;
    std::string entries(list);
    for (size_t start = 0; start <= entries.size();) {
        size_t end = entries.find(':', start);
        if (end == std::string::npos) end = entries.size();
        const uint32_t id = ParseLocaleName(entries.substr(start, end - start).c_str());
        if (id && !visit(id)) return;
        start = end + 1;
    }
}

void ToWide(const char* text, char16_t (&out)[5]) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    const size_t n = std::strlen(reinterpret_cast<const char*>(p));
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        const KxUUtf8Step step = KxUUtf8Decode(p + i, n - i);
        i += step.consumed;
        if (step.value > 0xFFFF) {
            if (units + 2 > 4) break;
            out[units++] = KxUHighSurrogateOf(step.value);
            out[units++] = KxULowSurrogateOf(step.value);
        } else {
            if (units + 1 > 4) break;
            out[units++] = char16_t(step.value);
        }
    }
    out[units] = 0;
}

}  // namespace

uint32_t QueryUserLocaleId() {
    return IdOf(FirstSet({"LC_ALL", "LC_NUMERIC", "LANG"}));
}

uint32_t QueryUiLanguageId() {
    uint32_t first = 0;
    ForEachUiLanguage([&first](uint32_t id) {
        first = id;
        return false;
    });
    return first ? first : IdOf(FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"}));
}

int32_t QueryUiLanguageCount() {
    int32_t count = 0;
    ForEachUiLanguage([&count](uint32_t) {
        ++count;
        return true;
    });
    return count;
}

void QueryNumberFormat(char16_t (&decimal)[5], char16_t (&thousands)[5]) {
    ToWide(".", decimal);
    ToWide("", thousands);
    const locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0));
    if (!user) return;
    ToWide(nl_langinfo_l(RADIXCHAR, user), decimal);
    ToWide(nl_langinfo_l(THOUSEP, user), thousands);
    freelocale(user);
}

}  // namespace kx_sys_locale
