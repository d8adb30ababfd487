#pragma once
#include <cstdint>

#include "runtime/api.h"

// The user's language and number formatting.
class KX_API KxUSysLocale {
public:
    // The user locale's thousands separator (at most 4 units) with its terminator, cut to size
    // units; "" when the locale has none.
    static void GetThousandsSeparator(char16_t* buffer, int32_t size);

private:
    static void QueryThousandsSeparator(char16_t (&separator)[5]);
};
