/*
 * Implements the common base of plug-ins and the option set that presents a plug-in's parameters
 * as editable options. ApplyConfig fills in the display name, help data and parameters from a
 * description; GetOptionSet then wraps the plug-in in a KxOpPluginOptionSet, which sends reads and
 * writes back to the plug-in's parameter methods. That set holds a plain pointer, so the plug-in
 * must outlive it. Acquire and Release count the users and activate or deactivate the plug-in at
 * the first and the last. The help and host callbacks are shared by the whole process.
 */
#include "formats/plugins/plugin.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/native/file_resolver.h"
#include "formats/plugins/plugin_config.h"
#include "kernel/auto_lock.h"
#include "kernel/state.h"
#include "runtime/cip.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"

// The null name ends the table; KxOpPluginLookUpKeyword stops there, so new entries go before it.
// The value 9 has no name here.
const KxOpPluginKeyword g_kxPluginKindNames[] = {
    {"ePLUGIN_SCENE", 0},
    {"ePLUGIN_SET", 1},
    {"ePLUGIN_EXPORT", 2},
    {"ePLUGIN_POLICY", 3},
    {"ePLUGIN_PROPERTY", 4},
    {"ePLUGIN_CLASH", 5},
    {"ePLUGIN_CLASH_REPORT", 6},
    {"ePLUGIN_COMMENT", 7},
    {"ePLUGIN_GUI", 8},
    {"ePLUGIN_SELECTION_TREE", 10},
    {"ePLUGIN_PROPERTY2", 11},
    {"ePLUGIN_SEQUENCER", 12},
    {"ePLUGIN_ANIM_SEQ_FACTORY", 13},
    {"ePLUGIN_VIEW_RENDERER_FACTORY", 14},
    {"ePLUGIN_MULTI_PROPERTY", 15},
    {"ePLUGIN_IMAGE_FORMAT", 16},
    {"ePLUGIN_ANIM_FORMAT", 17},
    {"ePLUGIN_INPUT", 18},
    {"ePLUGIN_RULE", 19},
    {nullptr, 0},
};

// eCAP_SAVE and eCAP_SAVE_PROGRESS are constants of file plug-ins only: descriptions cannot name them.
const KxOpPluginKeyword g_kxPluginCapabilityNames[] = {
    {"eCAP_LOAD", 0x1},
    {"eCAP_EXPORT_PROGRESS", 0x1},
    {"eCAP_PROPERTY_NAME", 0x1},
    {"eCAP_CLASH_IGNORE", 0x1},
    {"eCAP_COMMENT_IMAGELIST", 0x1},
    {"eCAP_EXPORT_EXPLICIT", 0x2},
    {"eCAP_PROPERTY_TEXT", 0x2},
    {"eCAP_CLASH_IGNORE_SLOW", 0x2},
    {"eCAP_COMMENT_POSITION", 0x2},
    {"eCAP_LOAD_PROGRESS", 0x4},
    {"eCAP_EXPORT_CONTEXT_ITEM", 0x4},
    {"eCAP_COMMENT_BOUNDS", 0x4},
    {"eCAP_EXPORT_IMPORT", 0x8},
    {"eCAP_RESOLVE_XREFS", 0x10},
    {"eCAP_HOST", 0x20},
    {"eCAP_REMOTE", 0x40},
    {"eCAP_EXPORT_TO_FILE", 0x80},
    {"eCAP_EXPORT_TOOL", 0x100},
    {"eCAP_DONT_CACHE", 0x200},
    {"eCAP_EXPORT_DIALOG", 0x200},
    {"eCAP_SCENE_XREFS", 0x400},
    {"eCAP_INITIAL_VIEW", 0x800},
    {"eCAP_LOAD_FILE_INFO", 0x1000},
    {"eCAP_OPTION_SET", 0x10000},
    {"eCAP_HAS_OPTIONS", 0x20000},
    {"eCAP_HAS_SUB_OPTIONS", 0x40000},
    {"eCAP_UI_INVISIBLE", 0x80000},
    {"eCAP_REQUIRED_PLUGIN", 0x1000000},
    {"eCAP_IGNORE_LOAD_ERROR", 0x2000000},
    {"eCAP_OPTIONAL_PLUGIN", 0x4000000},
    {"eCAP_DO_NOT_LOAD", 0x8000000},
    {"eCAP_NO_DELAY", 0x10000000},
    {"eCAP_CUSTOM_OPTION", 0x20000000},
    {"eCAP_NO_USER_PARAMS", 0x40000000},
    {nullptr, 0},
};

namespace {

KxUComponent g_plugin_component;

KxOpPlugin::HelpCallback g_helpFn = nullptr;
void* g_helpData = nullptr;
KxOpPlugin::HostCallback g_hostFn = nullptr;
void* g_hostData = nullptr;

}  // namespace

// word need not end in a null, since n gives its length. Length and bytes must both match, so
// eCAP_LOAD with n 9 does not match eCAP_LOAD_PROGRESS. value is untouched when nothing is found.
// Several capability names share a bit, 0x1 for instance, so a value cannot be turned back into a
// single name.
bool KxOpPluginLookUpKeyword(const KxOpPluginKeyword* table, const char* word, int32_t n, uint32_t* value) {
    for (; table->name; ++table) {
        if (int32_t(std::strlen(table->name)) == n && std::memcmp(table->name, word, size_t(n)) == 0) {
            *value = table->value;
            return true;
        }
    }
    return false;
}

// Stem obj and number 3 look up the key obj_res_3; a null stem counts as empty and gives _res_3.
const char16_t* KxOpPluginGetResourceText(const char* stem, unsigned n) {
    KxUString8 key;
    key.Format("%s_res_%d", stem ? stem : "", int32_t(n));
    return KxUName::LookUpUserName(key.GetData());
}

// The three parts start in this order and Term stops them in reverse. Both methods touch them only
// when KxUComponent answers true for the call.
void KxOpPlugin::Init() {
    if (!KxUComponent::Init(&g_plugin_component, "KxOpPlugin")) return;
    KxOpState::Init();
    KxOpAutoLock::Init();
    KxOpFileResolver::Init();
}

void KxOpPlugin::Term() {
    if (!KxUComponent::Term(&g_plugin_component)) return;
    KxOpFileResolver::Term();
    KxOpAutoLock::Term();
    KxOpState::Term();
}

int32_t KxOpPlugin::IsInitialised() {
    // Compares addresses and not just names, so a component registered under the same name from
    // another object does not count.
    return KxUComponent::Find("KxOpPlugin") == &g_plugin_component;
}

KxOpPlugin::KxOpPlugin(int32_t kind, uint32_t capabilities, const char* name, int32_t version)
    : m_kind(kind), m_capabilities(capabilities), m_name(KxUStrDup(name)), m_version(version) {}

// These strings are the plug-in's own copies, so it frees them itself.
KxOpPlugin::~KxOpPlugin() {
    KxUStrFree(m_name);
    KxUWcsFree(m_modulePath);
    KxUWcsFree(m_displayName);
    KxUWcsFree(m_helpFile);
}

// Replaces the identity and resets the count, the activation callback and the help context, while
// display name, parameters, module path and help file stay. Deactivate is not called, so this
// belongs where nobody holds the plug-in.
void KxOpPlugin::SetIdentity(int32_t kind, uint32_t capabilities, const char* name, int32_t version) {
    m_kind = kind;
    m_capabilities = capabilities;
    KxUStrAssign(&m_name, name);
    m_version = version;
    m_refCount = 0;
    m_activationCallback = nullptr;
    m_helpContext = -1;
}

int32_t KxOpPlugin::IsAvailable() {
    return 0;
}

int32_t KxOpPlugin::CanLoad() {
    return 0;
}

// Replaces the earlier description and does not merge with it: old parameters are gone. An option
// set made before this call keeps its old names and count, so a fresh one is needed afterwards.
void KxOpPlugin::ApplyConfig(const KxOpPluginConfig& config) {
    KxUWcsAssign(&m_displayName, config.name);
    m_parameters.Clear();
    m_parameters.AppendCopies(config.parameters, 0, config.parameters.GetLength());
    KxUWcsAssign(&m_helpFile, config.helpFile);
    m_helpContext = config.helpContext;
}

// Hands the caller a set with one count to release, or null when there is nothing to edit. A
// plug-in without parameters still gets a set if it has eCAP_CUSTOM_OPTION, because Apply then
// opens its own editing.
void KxOpPlugin::GetOptionSet(KxUOptionSet** out) {
    *out = nullptr;
    if (m_parameters.GetLength() == 0 && !HasCapability(eCAP_CUSTOM_OPTION)) return;
    auto* set = new KxOpPluginOptionSet(this);
    set->AddRef();
    *out = set;
}

void KxOpPlugin::SetModulePath(const char16_t* path) {
    KxUWcsAssign(&m_modulePath, path);
}

// The result is true even if no path was ever set, so callers have to look at out.
bool KxOpPlugin::GetModulePath(KxUString* out) {
    out->Assign(m_modulePath);
    return true;
}

void KxOpPlugin::OnRegistered() {}

// Acquire calls this for the first user only, and a result of 0 makes it give up. The callback is
// told 1 here and 0 in Deactivate.
int32_t KxOpPlugin::Activate() {
    if (m_activationCallback) m_activationCallback(1, m_callbackData);
    return 1;
}

int32_t KxOpPlugin::Deactivate() {
    if (m_activationCallback) m_activationCallback(0, m_callbackData);
    return 1;
}

void KxOpPlugin::OnBroadcastA() {}

void KxOpPlugin::OnBroadcastB() {}

void KxOpPlugin::AttachKernel(KxOpKernelEx*) {}

void KxOpPlugin::DetachKernel(KxOpKernelEx*) {}

void KxOpPlugin::EditCustomOptions() {}

int32_t KxOpPlugin::ReservedQuery() {
    return 0;
}

// Calls nothing and returns 0 unless a help callback is installed and the plug-in has a help
// context other than -1. The callback gets the plug-in's own context second and the caller's last.
int32_t KxOpPlugin::ShowHelp(void*, void*, int32_t context) {
    if (m_helpContext == -1 || !g_helpFn) return 0;
    g_helpFn(m_helpFile, m_helpContext, g_helpData, context);
    return 1;
}

void KxOpPlugin::GetDisplayName(KxUString* out) {
    // An empty display name counts as none, so the internal name is shown in its place.
    if (m_displayName && m_displayName[0]) {
        out->Assign(m_displayName);
        return;
    }
    // Widened byte by byte: internal names are ASCII.
    out->Assign(u"");
    // The cast keeps bytes above 127 from being sign-extended where char is signed: 0xE9 becomes
    // 0x00E9, not 0xFFE9.
    for (const char* c = GetName(); *c; ++c) out->AppendChar(char16_t(static_cast<unsigned char>(*c)));
}

void KxOpPlugin::GetName(KxUString8* out) {
    out->Assign(GetName());
}

int32_t KxOpPlugin::GetParameterCount() {
    return m_parameters.GetLength();
}

// Copies the value out and returns the user name. A bad index returns null and leaves value alone;
// a record without a name also returns null but does fill value, so null alone does not prove a
// bad index.
const char16_t* KxOpPlugin::GetParameter(int32_t index, KxUData* value) {
    if (index < 0 || index >= m_parameters.GetLength()) return nullptr;
    const KxOaProperty* record = m_parameters.GetAt(index);
    value->Assign(record->Value());
    KxUName* name = record->GetName();
    return name ? name->GetUserName() : nullptr;
}

void KxOpPlugin::GetParameterName(int32_t index, KxUString8* out) {
    out->Assign("");
    if (index < 0) return;
    if (index < m_parameters.GetLength()) {
        out->Assign(m_parameters.GetAt(index)->GetInternalName());
        return;
    }
    // An index past the stored records is put to GetParameter, and a user name it returns is
    // converted. As written above, GetParameter returns null for such an index, which leaves out
    // empty.
    KxUData scratch;
    const char16_t* userName = GetParameter(index, &scratch);
    if (userName) KxUString8::FromWide(userName, out);
}

// The answer is 1 for whatever index is asked; value, if given, is filled along the way.
int32_t KxOpPlugin::IsParameterEnabled(int32_t index, KxUData* value) {
    if (value) GetParameter(index, value);
    return 1;
}

int32_t KxOpPlugin::SetParameterValue(int32_t index, const KxUData& value) {
    if (index < 0 || index >= m_parameters.GetLength()) return 0;
    KxUData& stored = m_parameters.GetAt(index)->Value();
    // Nothing is converted: a text offered to an Int32 parameter is refused with 0, and the stored
    // value stays.
    if (stored.GetType() != value.GetType()) return 0;
    stored.Assign(value);
    return 1;
}

// Only the step from 0 to 1 activates the plug-in and posts the event. If Activate refuses, the
// count stays 0 and the next Acquire tries again.
void KxOpPlugin::Acquire() {
    if (m_refCount == 0) {
        if (!Activate()) return;
        KxUCIP::PostPEvent(GetName(), 1);
    }
    ++m_refCount;
}

void KxOpPlugin::Release() {
    // Compares the count before lowering it: from 2 it drops to 1 and returns, from 1 it drops to
    // 0 and goes on to deactivate. Calls must pair with successful Acquires, or the count falls
    // below 0.
    if (m_refCount-- != 1) return;
    Deactivate();
    KxUCIP::EndPEvent(GetName());
}

void KxOpPlugin::GetParameterProperty(int32_t index, KxOaProperty* out, KxUNameTable* table) {
    KxUString8 internalName;
    GetParameterName(index, &internalName);
    const char16_t* userName = GetParameter(index, &out->Value());
    // A name without data is passed as an empty string, so Create gets a valid pointer for the
    // internal name.
    KxUName* name = KxUName::Create(userName, internalName.GetData() ? internalName.GetData() : "", table);
    out->SetName(name);
}

// Empties out and fills it with a new property for each parameter. Edited values are stored back
// through SetParameters, which matches them by internal name and not by position.
int32_t KxOpPlugin::GetParameters(KxOaPropertyVector* out, KxUNameTable* table) {
    out->Clear();
    const int32_t count = GetParameterCount();
    out->Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        auto* property = new KxOaProperty;
        GetParameterProperty(i, property, table);
        out->PushBack(property);
    }
    return out->GetLength();
}

// The first parameter with exactly this internal name decides the result: if its type differs the
// answer is 0, and later ones of the same name are not tried.
int32_t KxOpPlugin::SetParameterByName(const KxOaProperty& property) {
    const char* wanted = property.GetInternalName();
    for (int32_t i = 0; i < m_parameters.GetLength(); ++i) {
        if (std::strcmp(m_parameters.GetAt(i)->GetInternalName(), wanted) == 0)
            return SetParameterValue(i, property.Value());
    }
    return 0;
}

// Carries on after a failure. If the second of three properties is unknown, the first and third
// are still stored and the result is 0. An empty vector gives 1.
int32_t KxOpPlugin::SetParameters(const KxOaPropertyVector& properties) {
    int32_t all = 1;
    for (int32_t i = 0; i < properties.GetLength(); ++i)
        if (!SetParameterByName(*properties.GetAt(i))) all = 0;
    return all;
}

// Sorts in place by display name without regard to case. Null entries are allowed and come first;
// entries with equal names may end up in either order.
void KxOpPlugin::SortByDisplayName(KxUPtrVector<KxOpPlugin>* plugins) {
    // Names are fetched once: the comparison would otherwise fetch two per step.
    struct Entry {
        KxOpPlugin* plugin;
        std::u16string name;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(plugins->GetLength()));
    for (int32_t i = 0; i < plugins->GetLength(); ++i) {
        KxOpPlugin* plugin = plugins->GetAt(i);
        KxUString name;
        if (plugin) plugin->GetDisplayName(&name);
        entries.push_back(Entry{plugin, name.GetData() ? name.GetData() : u""});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Two nulls compare as equal and a null precedes a plug-in, which keeps the strict weak
        // ordering std::sort requires.
        if (!a.plugin || !b.plugin) return !a.plugin && b.plugin;
        return KxUWcsCompareNoCase(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (size_t i = 0; i < entries.size(); ++i) (*plugins)[int32_t(i)] = entries[i].plugin;
}

// The text is the first segment of the plug-in's option path, as in tools.solo for a policy
// plug-in named solo, so changing one moves those options to another path. Kinds not listed fall
// under tools.
const char* KxOpPlugin::CategoryName() const {
    switch (m_kind) {
        case ePLUGIN_SCENE:
        case ePLUGIN_SET:
            return "file_readers";
        case ePLUGIN_EXPORT:
        case ePLUGIN_ANIM_SEQ_FACTORY:
        case ePLUGIN_VIEW_RENDERER_FACTORY:
        case ePLUGIN_IMAGE_FORMAT:
        case ePLUGIN_ANIM_FORMAT:
            return "export";
        case ePLUGIN_INPUT:
            return "interface";
        default:
            return "tools";
    }
}

const char16_t* KxOpPlugin::GetResourceText(unsigned n) const {
    return KxOpPluginGetResourceText(GetName(), n);
}

void KxOpPlugin::SetHelpCallback(HelpCallback fn, void* data) {
    g_helpFn = fn;
    g_helpData = data;
}

void KxOpPlugin::GetHelpCallback(HelpCallback* fn, void** data) {
    *fn = g_helpFn;
    *data = g_helpData;
}

// Unlike ShowHelp, this passes on a helpContext of -1 as well.
int32_t KxOpPlugin::CallHelp(const char16_t* helpFile, int32_t helpContext, int32_t context) {
    if (!g_helpFn) return 0;
    g_helpFn(helpFile, helpContext, g_helpData, context);
    return 1;
}

void KxOpPlugin::SetHostCallback(HostCallback fn, void* data) {
    g_hostFn = fn;
    g_hostData = data;
}

void KxOpPlugin::GetHostCallback(HostCallback* fn, void** data) {
    *fn = g_hostFn;
    *data = g_hostData;
}

// Answers 0 without a host callback. The registered data goes in as the third argument, ahead of
// c.
int32_t KxOpPlugin::CallHost(void* a, void* b, void* c) {
    return g_hostFn ? g_hostFn(a, b, g_hostData, c) : 0;
}

const char16_t* KxOpPluginGetParameter(KxOpPlugin* plugin, int32_t index, KxUData* value) {
    return plugin->GetParameter(index, value);
}

void KxOpPluginGetParameterName(KxOpPlugin* plugin, int32_t index, KxUString8* out) {
    plugin->GetParameterName(index, out);
}

int32_t KxOpPluginIsParameterEnabled(KxOpPlugin* plugin, int32_t index, KxUData* value) {
    return plugin->IsParameterEnabled(index, value);
}

// value is dereferenced, so it must not be null, unlike in KxOpPluginIsParameterEnabled.
int32_t KxOpPluginSetParameterValue(KxOpPlugin* plugin, int32_t index, const KxUData* value) {
    return plugin->SetParameterValue(index, *value);
}

// Copies the names once, so the pointers GetOptionName returns stay valid as long as the set does.
// The number of options is fixed from here on, and no count is taken on the plug-in.
KxOpPluginOptionSet::KxOpPluginOptionSet(KxOpPlugin* plugin) : m_plugin(plugin) {
    const int32_t count = plugin->GetParameterCount();
    if (count <= 0) return;
    m_records.resize(size_t(count));
    KxUString8 name;
    for (int32_t i = 0; i < count; ++i) {
        plugin->GetParameterName(i, &name);
        m_records[size_t(i)] = Record{KxUStrDup(name.GetData() ? name.GetData() : ""), 0};
    }
}

KxOpPluginOptionSet::~KxOpPluginOptionSet() {
    for (Record& record : m_records) KxUStrFree(record.name);
}

const char16_t* KxOpPluginOptionSet::GetOptionUserName(int32_t index) {
    // GetParameter delivers name and value together; the value is dropped here.
    KxUData scratch;
    return m_plugin->GetParameter(index, &scratch);
}

// The value 1 is present in both cases, and eCAP_CUSTOM_OPTION adds 4 to make 5.
uint32_t KxOpPluginOptionSet::GetFlags() {
    return m_plugin->HasCapability(eCAP_CUSTOM_OPTION) ? 5 : 1;
}

int32_t KxOpPluginOptionSet::GetCount() {
    return int32_t(m_records.size());
}

// The index is not checked here or in the tag methods, so it must lie between 0 and GetCount() -
// 1.
const char* KxOpPluginOptionSet::GetOptionName(int32_t index) {
    return m_records[size_t(index)].name;
}

const char* KxOpPluginOptionSet::GetOptionClass(int32_t) {
    return nullptr;
}

uint32_t KxOpPluginOptionSet::GetOptionFlags(int32_t) {
    return 0;
}

uint32_t KxOpPluginOptionSet::GetOptionTag(int32_t index) {
    return m_records[size_t(index)].tag;
}

// Tags live in this set alone: another set made from the same plug-in starts with 0 again.
void KxOpPluginOptionSet::SetOptionTag(int32_t index, uint32_t tag) {
    m_records[size_t(index)].tag = tag;
}

int32_t KxOpPluginOptionSet::GetOptionLevel(int32_t) {
    return 0;
}

bool KxOpPluginOptionSet::IsOptionDisabled(int32_t index, void*) {
    return !m_plugin->IsParameterEnabled(index, nullptr);
}

bool KxOpPluginOptionSet::GetOptionLimits(int32_t, KxUData*, KxUData*) {
    return false;
}

// The result would be a sub-set, which parameters do not have, so null is the normal answer and no
// sign of failure.
KxUOptionSet* KxOpPluginOptionSet::GetValue(int32_t index, KxUData* value) {
    if (value) m_plugin->GetParameter(index, value);
    return nullptr;
}

// Writes to the plug-in at once, without waiting for Apply. It gives false when the plug-in
// refuses the index or the type, and the text argument is not filled.
bool KxOpPluginOptionSet::SetValue(int32_t index, const KxUData& value, KxUString*) {
    return m_plugin->SetParameterValue(index, value) != 0;
}

// SetValue has already stored the values, so only a plug-in with its own editing has something
// left to do.
void KxOpPluginOptionSet::Apply() {
    if (m_plugin->HasCapability(eCAP_CUSTOM_OPTION)) m_plugin->EditCustomOptions();
}

// Serves as the way to help: id goes to ShowHelp as the context, and a non-null result means that
// the help callback was called.
void* KxOpPluginOptionSet::GetExtension(int32_t id) {
    return m_plugin->ShowHelp(nullptr, nullptr, id) ? this : nullptr;
}

const char* KxOpPluginOptionSet::GetText() {
    return nullptr;
}

// The list follows the plug-in's parameters, so single elements can be neither duplicated here nor
// removed below.
bool KxOpPluginOptionSet::DuplicateElement(int32_t) {
    return false;
}

bool KxOpPluginOptionSet::RemoveElement(int32_t) {
    return false;
}
