#pragma once
#include <string>

// What the build fixes of the program: the usage-analytics keys (40 hexadecimal digits) of normal
// and published mode and the server endpoint ("https://host[:port][/path]"), each empty unless the
// build sets it (then nothing is sent), the product's web address of the About box, and the
// feedback dialog's user-group number and picture (a PNG file name in the resource folders).
struct QuarloBuildSettings {
    std::u16string analyticsKey;
    std::u16string publishedAnalyticsKey;
    std::u16string analyticsEndpoint;
    std::u16string webAddress;
    std::u16string feedbackGroup;
    std::u16string feedbackPicture;
};

// The settings in force: the build's, until a test replaces them.
const QuarloBuildSettings& QuarloGetBuildSettings();
void QuarloSetBuildSettings(const QuarloBuildSettings& settings);
// The build's own settings.
QuarloBuildSettings QuarloGetBuiltInSettings();
