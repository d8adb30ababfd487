/*
 * Keeps one copy of the settings, which starts with the build's values; the getter returns a
 * reference to it and the setter overwrites it in place.
 */
#include "app/build_settings.h"

#include "quarlo_build_settings.h"

namespace {

// The settings are ASCII (checked when CMake configures).
std::u16string Wide(const char* text) {
    std::u16string out;
    for (const char* c = text; *c; ++c) out += char16_t(static_cast<unsigned char>(*c));
    return out;
}

QuarloBuildSettings& Current() {
    // Filled on the first call, so it is ready even for callers running during static
    // initialisation.
    static QuarloBuildSettings settings = QuarloGetBuiltInSettings();
    return settings;
}

}  // namespace

QuarloBuildSettings QuarloGetBuiltInSettings() {
    // Values go to the fields by position, and since all share one type, a swapped pair would
    // still compile.
    return {Wide(KX_QUARLO_ANALYTICS_KEY),      Wide(KX_QUARLO_PUBLISHED_ANALYTICS_KEY),
            Wide(KX_QUARLO_ANALYTICS_ENDPOINT), Wide(KX_QUARLO_WEB_ADDRESS),
            Wide(KX_QUARLO_FEEDBACK_GROUP),     Wide(KX_QUARLO_FEEDBACK_PICTURE)};
}

const QuarloBuildSettings& QuarloGetBuildSettings() {
    return Current();
}

void QuarloSetBuildSettings(const QuarloBuildSettings& settings) {
    Current() = settings;
}
