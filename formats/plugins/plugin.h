#pragma once
#include <cstdint>
#include <vector>

#include "runtime/api.h"
#include "runtime/option_set.h"
#include "scene/property.h"

class KxOpKernelEx;
class KxOpPlugin;
class KxOpPluginConfig;
class KxUData;
class KxUNameTable;
class KxUString;
class KxUString8;

// Plug-in kinds; the names are the keywords of a description's "Type" line. No kind has the value 9,
// and kind 20 (host-lifetime plug-ins) has no keyword.
enum : int32_t {
    ePLUGIN_SCENE = 0,
    ePLUGIN_SET = 1,
    ePLUGIN_EXPORT = 2,
    ePLUGIN_POLICY = 3,
    ePLUGIN_PROPERTY = 4,
    ePLUGIN_CLASH = 5,
    ePLUGIN_CLASH_REPORT = 6,
    ePLUGIN_COMMENT = 7,
    ePLUGIN_GUI = 8,
    ePLUGIN_SELECTION_TREE = 10,
    ePLUGIN_PROPERTY2 = 11,
    ePLUGIN_SEQUENCER = 12,
    ePLUGIN_ANIM_SEQ_FACTORY = 13,
    ePLUGIN_VIEW_RENDERER_FACTORY = 14,
    ePLUGIN_MULTI_PROPERTY = 15,
    ePLUGIN_IMAGE_FORMAT = 16,
    ePLUGIN_ANIM_FORMAT = 17,
    ePLUGIN_INPUT = 18,
    ePLUGIN_RULE = 19,
    ePLUGIN_HOST = 20,
};

// Capability bits. Below 0x10000 the meaning depends on the kind, so one value has several names.
enum : uint32_t {
    eCAP_LOAD = 0x1,
    eCAP_EXPORT_PROGRESS = 0x1,
    eCAP_PROPERTY_NAME = 0x1,
    eCAP_CLASH_IGNORE = 0x1,
    eCAP_COMMENT_IMAGELIST = 0x1,
    eCAP_SAVE = 0x2,  // file plug-ins; not a description keyword
    eCAP_EXPORT_EXPLICIT = 0x2,
    eCAP_PROPERTY_TEXT = 0x2,
    eCAP_CLASH_IGNORE_SLOW = 0x2,
    eCAP_COMMENT_POSITION = 0x2,
    eCAP_LOAD_PROGRESS = 0x4,
    eCAP_EXPORT_CONTEXT_ITEM = 0x4,
    eCAP_COMMENT_BOUNDS = 0x4,
    eCAP_SAVE_PROGRESS = 0x8,  // file plug-ins; not a description keyword
    eCAP_EXPORT_IMPORT = 0x8,
    eCAP_RESOLVE_XREFS = 0x10,
    eCAP_HOST = 0x20,
    eCAP_REMOTE = 0x40,
    eCAP_EXPORT_TO_FILE = 0x80,
    eCAP_EXPORT_TOOL = 0x100,
    eCAP_DONT_CACHE = 0x200,
    eCAP_EXPORT_DIALOG = 0x200,
    eCAP_SCENE_XREFS = 0x400,
    eCAP_INITIAL_VIEW = 0x800,
    eCAP_LOAD_FILE_INFO = 0x1000,
    eCAP_OPTION_SET = 0x10000,
    eCAP_HAS_OPTIONS = 0x20000,
    eCAP_HAS_SUB_OPTIONS = 0x40000,
    eCAP_UI_INVISIBLE = 0x80000,
    eCAP_REQUIRED_PLUGIN = 0x1000000,
    eCAP_IGNORE_LOAD_ERROR = 0x2000000,
    eCAP_OPTIONAL_PLUGIN = 0x4000000,
    eCAP_DO_NOT_LOAD = 0x8000000,
    eCAP_NO_DELAY = 0x10000000,
    eCAP_CUSTOM_OPTION = 0x20000000,
    eCAP_NO_USER_PARAMS = 0x40000000,
};

// One keyword of a description and its value; the tables end with a null name.
struct KxOpPluginKeyword {
    const char* name;
    uint32_t value;
};
KX_API extern const KxOpPluginKeyword g_kxPluginKindNames[];
KX_API extern const KxOpPluginKeyword g_kxPluginCapabilityNames[];
// The value of a keyword of length n in the table; false when the table lacks it.
KX_API bool KxOpPluginLookUpKeyword(const KxOpPluginKeyword* table, const char* word, int32_t n,
                                    uint32_t* value);

// The translated text of stem + "_res_" + n; null when the text tables lack it.
extern "C" KX_API const char16_t* KxOpPluginGetResourceText(const char* stem, unsigned n);

// The base of every plug-in, built in or from an outside library: identity, reference count with
// activation, typed user parameters, help reference, display name and library path. The registry owns
// every registered plug-in and deletes it; failures show only in results, never as messages.
class KX_API KxOpPlugin {
public:
    using ActivationCallback = void (*)(int32_t active, void* data);
    using HelpCallback = int32_t (*)(const char16_t* helpFile, int32_t helpContext, void* data,
                                     int32_t context);
    using HostCallback = int32_t (*)(void* a, void* b, void* data, void* c);

    static void Init();  // also starts "KxOpState" and "KxOpAutoLock"
    static void Term();
    static int32_t IsInitialised();

    KxOpPlugin(int32_t kind, uint32_t capabilities, const char* name, int32_t version);
    KxOpPlugin(const KxOpPlugin&) = delete;
    KxOpPlugin& operator=(const KxOpPlugin&) = delete;

    virtual int32_t IsAvailable();
    virtual int32_t CanLoad();
    virtual ~KxOpPlugin();
    virtual void ApplyConfig(const KxOpPluginConfig& config);
    // A new set counted once for the caller, or null without parameters and custom options.
    virtual void GetOptionSet(KxUOptionSet** out);
    virtual void SetModulePath(const char16_t* path);
    virtual bool GetModulePath(KxUString* out);
    virtual void OnRegistered();
    virtual int32_t Activate();
    virtual int32_t Deactivate();
    virtual void OnBroadcastA();
    virtual void OnBroadcastB();
    virtual void AttachKernel(KxOpKernelEx* kernel);
    virtual void DetachKernel(KxOpKernelEx* kernel);
    virtual void EditCustomOptions();
    virtual int32_t ReservedQuery();
    // 0 without help context or help callback; else the callback gets (file, help context, data, context).
    virtual int32_t ShowHelp(void* a, void* b, int32_t context);
    virtual void GetDisplayName(KxUString* out);
    virtual void GetName(KxUString8* out);
    virtual int32_t GetParameterCount();
    // The user name of parameter index with its value copied; null and value untouched outside the list.
    virtual const char16_t* GetParameter(int32_t index, KxUData* value);
    virtual void GetParameterName(int32_t index, KxUString8* out);
    virtual int32_t IsParameterEnabled(int32_t index, KxUData* value);
    // 0 outside the list or for a value of another kind than the stored one.
    virtual int32_t SetParameterValue(int32_t index, const KxUData& value);

    // Same values on an existing object; also clears the count and the activation callback.
    void SetIdentity(int32_t kind, uint32_t capabilities, const char* name, int32_t version);
    // The first Acquire activates and posts the usage event "P." + name; a refused activation counts nothing.
    void Acquire();
    void Release();
    void GetParameterProperty(int32_t index, KxOaProperty* out, KxUNameTable* table);
    int32_t GetParameters(KxOaPropertyVector* out, KxUNameTable* table);
    int32_t SetParameterByName(const KxOaProperty& property);
    int32_t SetParameters(const KxOaPropertyVector& properties);  // 1 when every one was set
    // Case-insensitive by display name, null first.
    static void SortByDisplayName(KxUPtrVector<KxOpPlugin>* plugins);
    const char* CategoryName() const;
    const char16_t* GetResourceText(unsigned n) const;

    static void SetHelpCallback(HelpCallback fn, void* data);
    static void GetHelpCallback(HelpCallback* fn, void** data);
    static int32_t CallHelp(const char16_t* helpFile, int32_t helpContext, int32_t context);  // 0 without one
    static void SetHostCallback(HostCallback fn, void* data);
    static void GetHostCallback(HostCallback* fn, void** data);
    static int32_t CallHost(void* a, void* b, void* c);  // the callback's answer; 0 without one

    int32_t GetKind() const { return m_kind; }
    uint32_t GetCapabilities() const { return m_capabilities; }
    bool HasCapability(uint32_t bits) const { return (m_capabilities & bits) != 0; }
    const char* GetName() const { return m_name ? m_name : ""; }
    int32_t GetVersion() const { return m_version; }
    int32_t GetRefCount() const { return m_refCount; }
    bool IsActive() const { return m_refCount != 0; }
    const char16_t* GetHelpFile() const { return m_helpFile; }
    int32_t GetHelpContext() const { return m_helpContext; }
    void SetActivationCallback(ActivationCallback fn, void* data) {
        m_activationCallback = fn;
        m_callbackData = data;
    }

private:
    int32_t m_kind;
    uint32_t m_capabilities;
    char* m_name = nullptr;
    int32_t m_version;
    int32_t m_refCount = 0;
    char16_t* m_modulePath = nullptr;
    char16_t* m_displayName = nullptr;
    KxOaPropertyVector m_parameters;
    char16_t* m_helpFile = nullptr;
    int32_t m_helpContext = -1;
    ActivationCallback m_activationCallback = nullptr;
    void* m_callbackData = nullptr;
};

// Entry points by export for libraries that call into the engine by name; each goes through the virtuals.
extern "C" {
KX_API const char16_t* KxOpPluginGetParameter(KxOpPlugin* plugin, int32_t index, KxUData* value);
KX_API void KxOpPluginGetParameterName(KxOpPlugin* plugin, int32_t index, KxUString8* out);
KX_API int32_t KxOpPluginIsParameterEnabled(KxOpPlugin* plugin, int32_t index, KxUData* value);
KX_API int32_t KxOpPluginSetParameterValue(KxOpPlugin* plugin, int32_t index, const KxUData* value);
}

// The option set through which the option system shows and edits a plug-in's parameters: one record
// per parameter present at creation. The plug-in is not counted; the registry keeps it alive longer.
// Indexes are the option system's, below GetCount, and are not checked.
class KX_API KxOpPluginOptionSet : public KxUOptionSet {
public:
    explicit KxOpPluginOptionSet(KxOpPlugin* plugin);
    ~KxOpPluginOptionSet() override;

    const char16_t* GetOptionUserName(int32_t index) override;
    uint32_t GetFlags() override;
    int32_t GetCount() override;
    const char* GetOptionName(int32_t index) override;
    const char* GetOptionClass(int32_t index) override;
    uint32_t GetOptionFlags(int32_t index) override;
    uint32_t GetOptionTag(int32_t index) override;
    void SetOptionTag(int32_t index, uint32_t tag) override;
    int32_t GetOptionLevel(int32_t index) override;
    bool IsOptionDisabled(int32_t index, void* context) override;
    bool GetOptionLimits(int32_t index, KxUData* minimum, KxUData* maximum) override;
    KxUOptionSet* GetValue(int32_t index, KxUData* value) override;
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;
    void Apply() override;
    // The plug-in's help for id: null when it showed none, else this set as a non-null mark.
    void* GetExtension(int32_t id) override;
    const char* GetText() override;
    bool DuplicateElement(int32_t index) override;
    bool RemoveElement(int32_t index) override;

    KxOpPlugin* GetPlugin() const { return m_plugin; }

private:
    struct Record {
        char* name;
        uint32_t tag;
    };
    KxOpPlugin* m_plugin;
    std::vector<Record> m_records;
};
