// The user locale is the one the environment names (LC_ALL, LC_NUMERIC, LANG); a name that is not
// installed reads as "C".
#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "runtime/sys_locale.h"
#include "runtime/utf8.h"

void KxUSysLocale::QueryThousandsSeparator(char16_t (&separator)[5]) {
    separator[0] = 0;
    const locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0));
    if (!user) return;
    const char* text = nl_langinfo_l(THOUSEP, user);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    const size_t n = std::strlen(reinterpret_cast<const char*>(p));
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        const KxUUtf8Step step = KxUUtf8Decode(p + i, n - i);
        i += step.consumed;
        if (step.value > 0xFFFF) {
            if (units + 2 > 4) break;
            separator[units++] = KxUHighSurrogateOf(step.value);
            separator[units++] = KxULowSurrogateOf(step.value);
        } else {
            if (units + 1 > 4) break;
            separator[units++] = char16_t(step.value);
        }
    }
    separator[units] = 0;
    freelocale(user);
}
