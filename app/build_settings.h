#pragma once
#include <string>

// What the build fixes of the program: the usage-analytics keys (40 hexadecimal digits) of normal
// and published mode and the server endpoint ("https://host[:port][/path]"), each empty unless the
// build sets it (then nothing is sent), and the product's web address of the About box.
struct QuarloBuildSettings {
    std::u16string analyticsKey;
    std::u16string publishedAnalyticsKey;
    std::u16string analyticsEndpoint;
    std::u16string webAddress;
};

// The settings in force: the build's, until a test replaces them.
const QuarloBuildSettings& QuarloGetBuildSettings();
void QuarloSetBuildSettings(const QuarloBuildSettings& settings);
// The build's own settings.
QuarloBuildSettings QuarloGetBuiltInSettings();
