/*
 * Provides "C" number conventions through one locale_t, created on first use and kept; the scope
 * saves what uselocale returns and puts it back on destruction, so scopes must end on the thread
 * that opened them.
 */
#include <locale.h>
#include <stdlib.h>

#include "runtime/c_locale.h"

namespace {

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

}  // namespace

KxUSysCLocaleScope::KxUSysCLocaleScope() : m_previous(uselocale(CLocale())) {}

KxUSysCLocaleScope::~KxUSysCLocaleScope() {
    uselocale(static_cast<locale_t>(m_previous));
}

double KxUSysStrToDoubleC(const char* text, char** end) {
    return strtod_l(text, end, CLocale());
}

void* KxUSysCLocaleHandle() {
    return CLocale();
}
