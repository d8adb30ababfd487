// The portable side of the locale queries: copying the answers into the caller's buffers.
#include "runtime/sys_locale.h"

void KxUSysLocale::GetThousandsSeparator(char16_t* buffer, int32_t size) {
    if (!buffer || size <= 0) return;
    char16_t separator[5];
    QueryThousandsSeparator(separator);
    int32_t i = 0;
    for (; i < size - 1 && separator[i]; ++i) buffer[i] = separator[i];
    buffer[i] = 0;
}
