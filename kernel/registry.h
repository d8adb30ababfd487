#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/option_set.h"

class KxOaPropertyVector;
class KxUComponent;
class KxUString;
class KxUString8;

// The option set "general.locations": the project and site folders, kept in the registry under
// "Location" and never in option files (flags 1 and 8). A folder fixed in the machine hive wins
// over the user's and is tagged 0x10; writes go to the user hive.
class KX_API KxOpLocationSettings : public KxUOptionSet {
public:
    uint32_t GetFlags() override { return 9; }
    int32_t GetCount() override { return 2; }
    const char* GetOptionName(int32_t index) override;
    const char* GetOptionClass(int32_t index) override;
    uint32_t GetOptionFlags(int32_t) override { return 8; }
    uint32_t GetOptionTag(int32_t index) override;
    void SetOptionTag(int32_t index, uint32_t tag) override;
    int32_t GetOptionLevel(int32_t) override { return 0; }
    bool IsOptionDisabled(int32_t, void*) override { return false; }
    bool GetOptionLimits(int32_t, KxUData*, KxUData*) override { return false; }
    KxUOptionSet* GetValue(int32_t index, KxUData* value) override;
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;
    void Apply() override {}
    const char* GetText() override { return "option_GENERAL_LOCATIONS"; }

private:
    uint32_t m_tags[2] = {0, 0};
};

// Component "KxOpRegistry": the engine's settings at start-up (logging, trace and location
// options, the registry views, the kernel option groups, the install, project and site folders),
// the exchange of the whole option tree with the registry key "GlobalOptions" and option XML files
// (root "exchange"), the branding texts, and registry paths below the application's options key.
// The host installs the registry location provider before the first Initialise.
class KX_API KxOpRegistry {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static KxUComponent* GetComponent();

    // Logging, trace, memory and language settings to the runtime.
    static void ApplyGlobalOptions();
    // From now on loading and saving the global options do nothing.
    static void DisableGlobalOptions();
    // The registry's tree, the "global_options" folders' files as defaults, then the extra files
    // (null-terminated list, may be null), in order, over them; the result becomes the stored
    // global options.
    static void LoadGlobalOptions(const char16_t* const* extraFiles);
    static void LoadDefaultGlobalOptions();
    static void SaveGlobalOptions();
    // A new set (count 0) or null when the file cannot be read or holds no set.
    static KxUExOptionSet* ReadOptionsXml(const char16_t* path);
    // False, with a warning raised, when the file cannot be written.
    static bool WriteOptionsXml(KxUOptionSet* set, const char16_t* path);
    // Reports the options as first loaded once to the data reporter, then forgets them.
    static void ReportGlobalOptionsSnapshot();
    static void ReportOptionTree(KxUOptionSet* set);

    // Branding texts, then the translated tables of folder, then the boolean true text.
    static void InitialiseTexts(const char16_t* folder);
    static void RegisterBrandingTexts();

    // The options key "\" subKey.
    static void GetOptionsKeyPath(KxUString* out, const char16_t* subKey);
    static void GetOptionsKeyPath8(KxUString8* out, const char* subKey);
    static void SavePropertiesToRegistry(const char* subKey, const KxOaPropertyVector& properties,
                                         uint32_t scope);
    static void LoadPropertiesFromRegistry(const char* subKey, KxOaPropertyVector* properties,
                                           uint32_t scope);
};
