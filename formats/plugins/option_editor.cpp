// Editing a plug-in's options in the outside editor. The editor gets the options and their
// defaults as temporary option files, which exist only while it runs; afterwards the plug-in's
// description and the global option files are read again, so that what it saved takes effect.
#include "formats/plugins/option_editor.h"

#include <cstring>
#include <vector>

#include "formats/plugins/plugin.h"
#include "formats/plugins/plugin_config.h"
#include "formats/plugins/plugin_registry.h"
#include "kernel/registry.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/sys_process.h"

namespace {

// The install folder is the setting that places the editor.
constexpr int32_t kEditorLocation = 5;
const char16_t* const kEditorNames[] = {u"Brannock", u"Brannock.exe"};
constexpr const char* kGlobalOptionsKey = "GlobalOptions";
constexpr uint32_t kListNamesAndValues = 0x3;

// A temporary option file, deleted when the holder goes, whatever happened meanwhile.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_path.GetLength() > 0) KxUSysFile::DeleteFile(m_path.GetData(), true);
    }

    // Creates the file (this user's alone, under a name nobody can predict) and writes set to it.
    bool Write(const char16_t* stem, KxUOptionSet* set) {
        return KxUSysFile::CreateUniqueFile(nullptr, stem, u"xml", 0, &m_path) &&
               KxOpRegistry::WriteOptionsXml(set, m_path.GetData());
    }
    const char16_t* GetPath() const { return m_path.GetData() ? m_path.GetData() : u""; }

private:
    KxUString m_path;
};

// Holds one count of a set and gives it back.
class CountedSet {
public:
    CountedSet() = default;
    CountedSet(const CountedSet&) = delete;
    CountedSet& operator=(const CountedSet&) = delete;
    ~CountedSet() { Reset(nullptr); }
    void Reset(KxUOptionSet* set) {
        if (set) set->AddRef();
        if (m_set) m_set->Release();
        m_set = set;
    }
    KxUOptionSet* Get() const { return m_set; }

private:
    KxUOptionSet* m_set = nullptr;
};

// options inside sub-sets named by the path's segments, the last segment naming the option that
// holds them, so that the file shows where they live.
KxUExOptionSet* WrapInPath(KxUOptionSet* options, const char* path) {
    auto* root = new KxUExOptionSet;
    KxUExOptionSet* level = root;
    const char* segment = path;
    for (const char* dot; (dot = std::strchr(segment, '.')) != nullptr; segment = dot + 1) {
        auto* inner = new KxUExOptionSet;
        auto* holder = new KxUOption;
        holder->SetNameN(segment, int32_t(dot - segment));
        holder->SetSubSet(inner);
        level->AddOption(holder);
        level = inner;
    }
    auto* holder = new KxUOption;
    holder->SetName(segment);
    holder->SetSubSet(options);
    level->AddOption(holder);
    return root;
}

// The options the editor edits and the defaults it offers, taken under the options lock.
struct EditedOptions {
    KxUString8 path;
    CountedSet options;
    CountedSet defaults;
};

void TakeOptions(KxOpPlugin* plugin, EditedOptions* out) {
    KxUOptionGlobalLock lock;
    KxUOptionSet* set = nullptr;
    plugin->GetOptionSet(&set);
    if (!set) return;
    // Only registration writes the name's dots as "*": a set of the plug-in's own keeps them.
    if (set->GetParent())
        set->GetPath(&out->path);
    else
        out->path.Format("%s.%s", plugin->CategoryName(), plugin->GetName());
    out->options.Reset(KxOpCopyOptionSet(set));
    if (KxUOptionSet* defaults = KxUOptionSet::FindGlobalDefaultSubSet(out->path.GetData()))
        out->defaults.Reset(KxOpCopyOptionSet(defaults));
    set->Release();
}

// The editor may read the user's options from the registry: they are stored there once at least.
void EnsureStoredGlobalOptions() {
    KxURegistryEnumerator* stored =
        KxURegistry::Enumerate8(kGlobalOptionsKey, KxURegistry::eUser, kListNamesAndValues);
    const bool present = stored && KxURegistry::EnumeratorValid(stored);
    if (stored) KxURegistry::FreeEnumerator(stored);
    if (!present) KxOpRegistry::SaveGlobalOptions();
}

// The editor of the install folder that this process may run.
bool FindEditor(KxUString* program) {
    KxUString folder;
    if (!KxOpPluginRegistry::GetBrannockFolder(&folder)) return false;
    for (const char16_t* name : kEditorNames) {
        KxUSysFile::JoinPath(folder.GetData(), name, program, false);
        if (KxUSysProcess::IsExecutable(program->GetData())) return true;
    }
    return false;
}

}  // namespace

KxUExOptionSet* KxOpCopyOptionSet(KxUOptionSet* set) {
    auto* copy = new KxUExOptionSet;
    copy->SetFlags(set->GetFlags());
    for (int32_t i = 0; i < set->GetCount(); ++i) copy->AddOption(KxUExOptionSet::DeepCopyOption(set, i));
    return copy;
}

bool KxOpPluginRegistry::GetBrannockFolder(KxUString* out) {
    out->Assign(KxUResource::GetSearchLocation(kEditorLocation));
    return out->GetLength() > 0;
}

bool KxOpLaunchBrannock(const char16_t* optionsFile, const char16_t* defaultsFile, const char* optionPath,
                        const char16_t* language, bool flag) {
    KxUString program;
    if (!FindEditor(&program)) return false;
    KxUString path;
    KxUString::FromUtf8(optionPath, -1, &path);
    const char16_t* sessionFile = KxUSession::GetDefaultFileName();
    std::vector<const char16_t*> arguments;
    const auto add = [&arguments](const char16_t* option, const char16_t* value) {
        if (!value || !value[0]) return;
        arguments.push_back(option);
        arguments.push_back(value);
    };
    add(u"-f", optionsFile);
    add(u"-d", defaultsFile);
    add(u"-lang", language);
    add(u"-p", path.GetData());
    add(u"-s", sessionFile);
    if (flag) arguments.push_back(u"-a");
    return KxUSysProcess::Run(program.GetData(), arguments.data(), int32_t(arguments.size()), true, nullptr);
}

bool KxOpPluginRegistry::EditPluginOptions(KxOpPlugin* plugin, const char16_t* language, bool flag) {
    // Without an editor nothing is written, to the temporary folder or the registry.
    KxUString program;
    if (!plugin || !FindEditor(&program)) return false;
    EditedOptions edited;
    TakeOptions(plugin, &edited);
    CountedSet written;
    if (edited.options.Get() && edited.path.GetLength() > 0)
        written.Reset(WrapInPath(edited.options.Get(), edited.path.GetData()));
    else
        written.Reset(edited.options.Get());
    TemporaryFile optionsFile, defaultsFile;
    if (written.Get() && !optionsFile.Write(u"options", written.Get())) return false;
    if (edited.defaults.Get() && !defaultsFile.Write(u"default_options", edited.defaults.Get())) return false;
    EnsureStoredGlobalOptions();
    if (!KxOpLaunchBrannock(optionsFile.GetPath(), defaultsFile.GetPath(), edited.path.GetData(), language,
                            flag))
        return false;
    KxUString description;
    KxUString::FromUtf8(plugin->GetName(), -1, &description);
    description.Append(u".plugin");
    ReloadPluginConfig(description.GetData(), plugin);
    KxOpRegistry::LoadDefaultGlobalOptions();
    return true;
}

bool KxOpPluginRegistry::ReloadPluginConfig(const char16_t* fileName, KxOpPlugin* plugin) {
    const char16_t* folder = GetPluginFolder();
    if (!folder || !plugin) return false;
    KxUString path;
    KxUSysFile::JoinPath(folder, fileName, &path, false);
    KxOpPluginConfig config;
    if (!KxUSysFile::Exists(path.GetData()) || !ReadPluginConfig(path.GetData(), &config)) return false;
    plugin->ApplyConfig(config);
    return true;
}
