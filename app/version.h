#pragma once
#include "kx_product_version.h"

// The program's version text, the first three parts of the project's version: the application id,
// analytics and the About box all show it.
inline constexpr char kQuarloVersion[] = KX_PRODUCT_VERSION_TEXT;
inline constexpr char16_t kQuarloVersionWide[] = u"" KX_PRODUCT_VERSION_TEXT;
