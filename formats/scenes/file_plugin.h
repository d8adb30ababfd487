#pragma once
#include "formats/plugins/plugin.h"

class KxOpPluginConfig;
class KxUString;

// A plug-in that reads or writes files of one type: its name, extension and filter, and whether it
// takes a path. The description may set the four texts; what it leaves empty the class answers.
class KX_API KxOpFilePlugin : public KxOpPlugin {
public:
    static void Init();  // starts "KxOpPlugin" first
    static void Term();
    static int32_t IsInitialised();

    using KxOpPlugin::KxOpPlugin;
    ~KxOpFilePlugin() override;

    void ApplyConfig(const KxOpPluginConfig& config) override;

    // which 0 or 1 picks one of the plug-in's two name texts.
    virtual void GetFormatName(KxUString* out, int32_t which) = 0;
    virtual void GetExtension(KxUString* out) = 0;  // with its dot
    // The filter text when described, else "*" + extension; patterns are separated by ";".
    virtual void GetFilter(KxUString* out);
    // The description when described, else format name + " (" + filter + ")".
    virtual void GetFileTypeDescription(KxUString* out, int32_t which);
    // Non-zero when the path has the extension (case folded) or matches a pattern of the filter.
    virtual int32_t IsFileAccepted(const char16_t* path);

    // The entry the registry and the kernel call.
    int32_t AcceptsFile(const char16_t* path) { return IsFileAccepted(path); }

    const char16_t* GetFormatField() const { return m_format; }
    const char16_t* GetExtensionField() const { return m_extension; }
    const char16_t* GetFilterField() const { return m_filter; }
    const char16_t* GetDescriptionField() const { return m_description; }

private:
    char16_t* m_format = nullptr;
    char16_t* m_extension = nullptr;
    char16_t* m_filter = nullptr;
    char16_t* m_description = nullptr;
};
