/*
 * Installs a locale for the calling thread only, so the object must be destroyed on the thread
 * that made it.
 */
#include "testing/thread_locale.h"

#include <locale.h>

KxTestThreadLocale::KxTestThreadLocale(const char* name)
    : m_locale(newlocale(LC_ALL_MASK, name, locale_t(0))) {
    if (m_locale) m_previous = uselocale(static_cast<locale_t>(m_locale));
}

KxTestThreadLocale::~KxTestThreadLocale() {
    if (!m_locale) return;
    // The earlier locale goes back first, because a locale still in use must not be freed.
    uselocale(static_cast<locale_t>(m_previous));
    freelocale(static_cast<locale_t>(m_locale));
}
