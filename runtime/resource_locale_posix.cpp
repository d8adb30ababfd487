// The locale guards act through uselocale on the calling thread alone: setlocale would switch every
// thread of the process, and one thread's guard would change how another reads numbers. Only the
// keeping form touches the process locale, and only to put back what it found.
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/c_locale.h"
#include "runtime/resource.h"

namespace {

int MaskOf(int32_t category) {
    switch (category) {
        case LC_CTYPE:
            return LC_CTYPE_MASK;
        case LC_NUMERIC:
            return LC_NUMERIC_MASK;
        case LC_TIME:
            return LC_TIME_MASK;
        case LC_COLLATE:
            return LC_COLLATE_MASK;
        case LC_MONETARY:
            return LC_MONETARY_MASK;
        case LC_MESSAGES:
            return LC_MESSAGES_MASK;
        default:
            return LC_ALL_MASK;
    }
}

}  // namespace

KxUAutoLocaleOverride::KxUAutoLocaleOverride(int32_t category, const char* locale) {
    if (!locale) {
        if (category != LC_ALL) return;
        // The thread's locale is kept as the handle it is: it belongs to whoever installed it (or
        // is the global locale), and a copy put back in its place could never be freed.
        const char* process = setlocale(LC_ALL, nullptr);
        m_processLocale = strdup(process ? process : "C");
        m_previous = uselocale(locale_t(0));
        return;
    }
    const locale_t base = duplocale(uselocale(locale_t(0)));
    if (!base) return;
    const locale_t made = newlocale(MaskOf(category), locale, base);
    if (!made) {
        freelocale(base);
        return;
    }
    m_locale = made;
    m_previous = uselocale(made);
}

KxUAutoLocaleOverride::~KxUAutoLocaleOverride() {
    if (m_processLocale) {
        // setlocale touches every thread: only when something changed it.
        const char* now = setlocale(LC_ALL, nullptr);
        if (!now || strcmp(now, m_processLocale) != 0) setlocale(LC_ALL, m_processLocale);
        free(m_processLocale);
        uselocale(static_cast<locale_t>(m_previous));
        return;
    }
    if (!m_locale) return;
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_locale));
}

KxUAutoCLocaleOverride::KxUAutoCLocaleOverride(int32_t) {
    m_previous = uselocale(static_cast<locale_t>(KxUSysCLocaleHandle()));
}

KxUAutoCLocaleOverride::~KxUAutoCLocaleOverride() {
    uselocale(static_cast<locale_t>(m_previous));
}
