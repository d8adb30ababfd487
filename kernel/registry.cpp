// The start-up settings of the engine and the exchange of the global option tree. The registry
// key "GlobalOptions" holds what the user changed; files in the "global_options" folders and the
// host's extra files lay defaults over it, and the result becomes the store's loaded tree, from
// which every group defined later takes its values.
#include "kernel/registry.h"

#include <memory>

#include "formats/plugins/delay_plugin.h"
#include "kernel/global_props.h"
#include "kernel/option_access.h"
#include "runtime/cip.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_registry.h"
#include "runtime/page_out.h"
#include "runtime/registry.h"
#include "runtime/registry_option_set.h"
#include "runtime/resource.h"
#include "runtime/session.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"
#include "runtime/sys_registry.h"
#include "scene/option_groups.h"
#include "scene/property.h"
#include "storage/xml_stream.h"

namespace {

// Counts how often the registry was initialised, and names the source of the write warning raised
// below.
KxUComponent g_registry_component;
// Once set it stays set, even across Terminate; loading and saving then return at once.
bool g_global_options_disabled = false;
// A copy of the option tree as it was before the host's extra files were merged. It is taken by
// the first load, handed out once by ReportGlobalOptionsSnapshot, and touched only under the
// global option lock.
KxUExOptionSet* g_snapshot = nullptr;  // counted

constexpr const char* kLogging = "general.logging";
constexpr const char* kTrace = "general.trace";
constexpr const char* kTraceControl = "general.trace.control";
constexpr const char* kTraceOutput = "general.trace.output";
constexpr const char* kLocations = "general.locations";
constexpr const char* kCurrentUser = "registry.current_user";
constexpr const char* kLocalMachine = "registry.local_machine";
constexpr const char* kMemory = "model.performance.memory";
constexpr const char* kGlobalOptionsKey = "GlobalOptions";
constexpr const char16_t* kExchange = u"exchange";
constexpr const char16_t* kLocationKey = u"Location";

// Registry scopes of the folder values: bit 0 the user hive, 1 inherited roots, 3 write the
// default when missing, 4 quiet; bit 2 goes to the registry layer as it is.
constexpr uint32_t kMachineQuiet = 20;
// 19 is 16 + 2 + 1: quiet, inherited roots, user hive.
constexpr uint32_t kUserQuiet = 19;
// 11 is 8 + 2 + 1: like the quiet user scope, but a missing value is written and a failure is not
// silenced.
constexpr uint32_t kUserWriteDefault = 11;
// The quiet bit is clear, so a missing value is reported; ReadFolders therefore makes sure the
// value exists before it reads with this scope.
constexpr uint32_t kMachineReported = 4;

constexpr uint32_t kDefaultFilesMerge = 21;
constexpr uint32_t kExtraFilesMerge = 6;
constexpr uint32_t kFileReadersFlags = 0x41;
constexpr int32_t kHiveUser = 2;
constexpr int32_t kHiveMachine = 3;

// Does nothing when there is no snapshot. Initialise and Terminate both call it, so no snapshot
// carries over from one run to the next.
void ReleaseSnapshot() {
    KxUOptionGlobalLock lock;
    if (g_snapshot) g_snapshot->Release();
    g_snapshot = nullptr;
}

// The options come from three tables, one for each value type, so a new one needs only a row. The
// caller holds the global option lock.
void DefineLogging() {
    struct Text {
        const char* key;
        uint32_t flags;
    };
    struct Flag {
        const char* key;
        bool def;
        uint32_t flags;
    };
    struct Number {
        const char* key;
        int32_t def;
        const char* className;
    };
    static const Text texts[] = {{"log_dir", 8}, {"log_file", 8}, {"error_report_file", 0}};
    static const Flag flags[] = {{"enable_console", false, 8},      {"enable_file", false, 8},
                                 {"enable_bugslayer", false, 0},    {"error_report_log", true, 0},
                                 {"error_report_prompt", false, 0}, {"error_report_enable", true, 0},
                                 {"error_report_clr", true, 0},     {"winforms_throw", true, 8}};
    static const Number numbers[] = {{"logging_flags", 0, nullptr},
                                     {"error_report_hotkey1", 17, "key"},
                                     {"error_report_hotkey2", 18, "key"},
                                     {"error_report_hotkey3", 20, "key"}};
    KxUString8 path;
    // Every call overwrites the one shared buffer, so the returned pointer is good only until the
    // next call. Each loop uses it up within a single define call.
    auto at = [&path](const char* key) {
        path.Assign(kLogging);
        path.Append(".");
        path.Append(key);
        return path.GetData();
    };
    for (const Text& t : texts)
        KxUOptionSet::DefineGlobalWString(at(t.key), u"", 1, t.flags, nullptr, nullptr);
    for (const Flag& f : flags)
        KxUOptionSet::DefineGlobalBool(at(f.key), f.def, 1, f.flags, nullptr, nullptr);
    for (const Number& n : numbers)
        KxUOptionSet::DefineGlobalInt32(at(n.key), n.def, 1, 0, n.className, nullptr);
}

void DefineTrace() {
    KxUString text;
    // The five level names get texts one higher than their index, so index 0 reads "1" and index 4
    // reads "5". ApplyTrace adds the same 1 when it sets the level.
    for (int32_t level = 0; level < 5; ++level) {
        KxUString8 key;
        KxUNameFormatNumbered("TraceLevel", level, &key);
        if (KxUResource::HasText(key.GetData())) continue;  // a translation wins
        text.Format(u"%d", level + 1);
        KxUResource::SetText(key.GetData(), text.GetData());
    }
    // Both groups are filled before they are published, so nobody finds them in the tree without
    // their options. ApplyTrace looks them up later by the same two paths.
    KxUExOptionSet* control = KxOaNewGroup(0);
    control->DefineBool("enable_trace", false, 1, 8, nullptr, nullptr);
    KxOaDefineEnum(control, "trace_level", "TraceLevel", 3, 0, 0, nullptr);
    KxOaPublishGroup(kTraceControl, control, 1, 2, nullptr, nullptr);
    KxUExOptionSet* output = KxOaNewGroup(1);
    output->DefineBool("level", true, 0, 0, nullptr, nullptr);
    output->DefineBool("function_name", true, 0, 0, nullptr, nullptr);
    output->DefineBool("thread_id", false, 0, 0, nullptr, nullptr);
    output->DefineBool("time_stamp", true, 0, 0, nullptr, nullptr);
    KxOaPublishGroup(kTraceOutput, output, 1, 2, nullptr, nullptr);
}

// A set that is not a stored group (a registry view, the locations) placed in the current tree.
void PublishView(const char* path, KxUOptionSet* set, int32_t level, uint32_t flags) {
    KxUOptionGlobalLock lock;
    KxUString8 leaf;
    KxUExOptionSet* root = KxUOptionSet::GetGlobalSet();
    KxUExOptionSet* parent = root ? root->ResolveForDefine(path, &leaf) : nullptr;
    // This count holds a set that comes straight from new while it is being placed. If no parent
    // can be resolved, the Release at the end gives the set up unpublished.
    set->AddRef();
    if (parent) {
        auto* record = new KxUOption();
        record->SetName(leaf.GetData());
        record->SetSubSet(set);
        record->level = level;
        record->flags = flags;
        parent->AddOption(record);
    }
    set->Release();
}

// Joins Software, company, product and version with backslashes. The session values are read at
// the time of the call, so they must be set before Initialise for the two hive views to show the
// right key.
void MakeApplicationRoot(KxUString* out) {
    out->Assign(u"Software");
    for (const char16_t* part :
         {KxUSession::GetCompany(), KxUSession::GetProduct(), KxUSession::GetVersion()}) {
        out->Append(u"\\");
        out->Append(part);
    }
}

void SetTextFrom8(const char* key, const char* text) {
    KxUString wide;
    wide.Assign8(text);
    KxUResource::SetText(key, wide.GetData() ? wide.GetData() : u"");
}

// An installer writes the install folder; on an account that none set up, the first start writes the
// default (none) in its place, so that no start reports it missing. A value that is there is left
// alone, and one that cannot be read is still reported by the read.
void WriteMissingInstallFolder() {
    KxUString key;
    KxURegistry::JoinPath(&key, KxURegistry::GetPrimaryRoot(), kLocationKey);
    // The check needs the full path under the primary root, while the write takes the key relative
    // to it. Scope 0 leaves the user bit clear, in line with the machine hive that is checked.
    if (!KxUSysRegistry::ValueExists(kHiveMachine, key.GetData(), u"Path"))
        KxURegistry::WriteWString(kLocationKey, u"Path", u"", 0);
}

// Must run after the locations view is published, because the project and site folders are read
// through their option paths in the global tree.
void ReadFolders() {
    // Has to come before the read below, which would otherwise report the missing value on a first
    // start.
    WriteMissingInstallFolder();
    KxUString folder;
    KxURegistry::ReadWString(kLocationKey, u"Path", &folder, u"", kMachineReported);
    KxUResource::SetInstallDirectory(folder.GetData());
    SetTextFrom8("major_version", KxUSession::GetMajorVersion());
    SetTextFrom8("minor_version", KxUSession::GetMinorVersion());
    KxUData value;
    // Both stay empty when their option cannot be found, and the folders are then set from the
    // empty strings.
    KxUString project, site;
    if (KxUOptionSet::GetGlobalValue("general.locations.project_directory", &value))
        project.Assign(value.GetWString());
    if (KxUOptionSet::GetGlobalValue("general.locations.site_directory", &value))
        site.Assign(value.GetWString());
    KxUResource::SetProjectDirectory(project.GetData());
    KxUResource::SetSiteDirectory(site.GetData());
}

// The warning of an option file that could not be written.
struct ErrorInfo {
    int32_t severity;
    KxUComponent* component;
    int32_t id;
    void* data;
    const char16_t* message;
};

ErrorInfo MakeErrorInfo(int32_t severity, int32_t id, const char16_t* message) {
    return {severity, &g_registry_component, id, nullptr, message};
}

void RaiseWriteFailure() {
    const ErrorInfo info = MakeErrorInfo(1, -1, u"Failed to create an XML write stream.");
    KxUSysError::Raise(info.severity, info.component, info.id, info.data, info.message);
}

// Merges a file's options into the tree as defaults; unreadable files add nothing.
void MergeOptionsFile(KxUExOptionSet* tree, const char16_t* path, uint32_t mergeFlags) {
    KxUExOptionSet* file = KxOpRegistry::ReadOptionsXml(path);
    // A file that is absent or is no option document is skipped without a message, so one bad file
    // does not stop the load.
    if (!file) return;
    file->AddRef();
    // The mark has to be set before the merge, because that is when the options go into the tree.
    file->MarkDefaults(true);
    tree->ApplySetInserting(file, mergeFlags);
    file->Release();
}

// Packs the four switches into one bit each. Level, function name and time stamp on with thread id
// off give 1 + 2 + 8 = 11.
int32_t LogFlags(bool level, bool functionName, bool threadId, bool timeStamp) {
    return (functionName ? 2 : 0) | (level ? 1 : 0) | (threadId ? 4 : 0) | (timeStamp ? 8 : 0);
}

// Tunings are byte counts of int32 options; a negative one means the manager's default.
uint64_t Offset(const char* key) {
    KxUString8 path;
    path.Assign(kMemory);
    path.Append(".");
    path.Append(key);
    const int32_t value = KxUOptionSet::GetGlobalInt32(path.GetData());
    // The sign is tested before the conversion: -1 cast to uint64_t would become
    // 18446744073709551615 instead of the 0 that selects the default.
    return value > 0 ? uint64_t(value) : 0;
}

// Unlike the offsets, factors are passed on as stored, without a range check.
double Factor(const char* key) {
    KxUString8 path;
    path.Assign(kMemory);
    path.Append(".");
    path.Append(key);
    return KxUOptionSet::GetGlobalDouble(path.GetData());
}

// The directory and file name are set before file logging is switched on, so it starts with the
// configured place. An empty text leaves the current setting alone, and a false switch does not
// turn off what is already on.
void ApplyLogging() {
    KxUString text;
    if (KxUOptionSet::GetGlobalWString("general.logging.log_dir", &text) && text.GetLength() > 0)
        KxUSysError::SetLogDirectory(text.GetData());
    if (KxUOptionSet::GetGlobalWString("general.logging.log_file", &text) && text.GetLength() > 0)
        KxUSysError::SetLogFileName(text.GetData());
    if (KxUOptionSet::GetGlobalBool("general.logging.enable_console")) KxUSysError::EnableConsole(1);
    if (KxUOptionSet::GetGlobalBool("general.logging.enable_file")) KxUSysError::EnableLogFile(1);
}

void ApplyTrace() {
    bool control = false, output = false;
    {
        // The lock covers only the two lookups. Their results are kept as booleans rather than
        // pointers, so nothing found under the lock is used after it is released.
        KxUOptionGlobalLock lock;
        control = KxUOptionSet::FindGlobalSubSet(kTraceControl) != nullptr;
        output = KxUOptionSet::FindGlobalSubSet(kTraceOutput) != nullptr;
    }
    if (control) {
        if (KxOpGetBool(kTraceControl, "enable_trace")) KxUSysError::EnableTrace(1);
        // The stored value counts from 0 and the trace level from 1, so a stored 2 sets level 3.
        // The level is set even when tracing is not enabled.
        KxUSysError::SetTraceLevel(KxOpReadEnum("general.trace.control.trace_level") + 1);
    }
    if (output)
        KxUSysError::SetLogFlags(
            LogFlags(KxOpGetBool(kTraceOutput, "level"), KxOpGetBool(kTraceOutput, "function_name"),
                     KxOpGetBool(kTraceOutput, "thread_id"), KxOpGetBool(kTraceOutput, "time_stamp")));
}

// The hard limit comes from the global properties; the other tunings are read from the memory
// group, where an offset of zero or less is passed as 0.
void ApplyMemory() {
    KxUPageOut::SetHardLimit(KxOpGlobalProps::GetMemoryLimitBytes());
    KxUPageOut::SetZoneFactor(Factor("zone_factor"));
    KxUPageOut::SetZoneOffset(Offset("zone_offset"));
    KxUPageOut::SetTargetFactor(Factor("target_factor"));
    KxUPageOut::SetTargetOffset(Offset("target_offset"));
    KxUPageOut::SetAllocLimit(Offset("alloc_limit"));
    KxUPageOut::SetAllocZoneFactor(Factor("alloc_zone_factor"));
    KxUPageOut::SetAllocZoneOffset(Offset("alloc_zone_offset"));
    KxUPageOut::SetAllocTargetFactor(Factor("alloc_target_factor"));
    KxUPageOut::SetAllocTargetOffset(Offset("alloc_target_offset"));
}

// The option's path is UTF-8 and is widened here, because the change is posted with a wide name.
void ReportPath(KxUOptionSet* set, int32_t index, const KxUData& value) {
    KxUString8 path;
    set->GetOptionPath(index, &path);
    KxUString wide;
    KxUString::FromUtf8(path.GetData(), -1, &wide);
    KxUCIP::PostOptionChange(wide.GetData(), value);
}

const char16_t* OrEmpty(const char16_t* text) {
    return text ? text : u"";
}

}  // namespace

// ---- KxOpLocationSettings

namespace {

// Null for an index other than 0 or 1. GetValue and SetValue use that as their range check, so
// they touch a tag or the registry only for a known folder.
const char16_t* LocationValueName(int32_t index) {
    return index == 0 ? u"Project Path" : index == 1 ? u"Site Path" : nullptr;
}

}  // namespace

// The order must match LocationValueName: 0 is the project folder, 1 the site folder.
const char* KxOpLocationSettings::GetOptionName(int32_t index) {
    return index == 0 ? "project_directory" : index == 1 ? "site_directory" : nullptr;
}

const char* KxOpLocationSettings::GetOptionClass(int32_t index) {
    return index == 0 || index == 1 ? "dirname" : nullptr;
}

uint32_t KxOpLocationSettings::GetOptionTag(int32_t index) {
    return index == 0 || index == 1 ? m_tags[index] : 0;
}

void KxOpLocationSettings::SetOptionTag(int32_t index, uint32_t tag) {
    if (index == 0 || index == 1) m_tags[index] = tag;
}

// A non-empty machine value wins and marks the option; otherwise the user's value is read and the
// mark is cleared. The mark is thus a side effect of reading, and GetOptionTag shows the state of
// the last read. Without value the call only refreshes the mark. The result is null because a
// folder is a plain value and not a set.
KxUOptionSet* KxOpLocationSettings::GetValue(int32_t index, KxUData* value) {
    const char16_t* name = LocationValueName(index);
    KxUString text;
    if (name) {
        KxURegistry::ReadWString(kLocationKey, name, &text, u"", kMachineQuiet);
        if (text.GetLength() == 0) {
            KxURegistry::ReadWString(kLocationKey, name, &text, u"", kUserQuiet);
            m_tags[index] &= ~kKxUOptionMarked;
        } else {
            m_tags[index] |= kKxUOptionMarked;
        }
    }
    if (value) value->SetWString(text.GetData() ? text.GetData() : u"");
    return nullptr;
}

bool KxOpLocationSettings::SetValue(int32_t index, const KxUData& value, KxUString* errorText) {
    (void)errorText;
    const char16_t* name = LocationValueName(index);
    if (!name) return false;
    const char16_t* text = value.GetWString();
    // The text goes to the user hive, so while the machine hive holds a non-empty folder, GetValue
    // goes on returning that one.
    KxURegistry::WriteWString(kLocationKey, name, text ? text : u"", kUserWriteDefault);
    return true;
}

// ---- KxOpRegistry

void KxOpRegistry::Initialise() {
    // Init answers whether the set-up below has to run. The component keeps a count, so each
    // Initialise needs its own Terminate.
    if (!KxUComponent::Init(&g_registry_component, "KxOpRegistry")) return;
    KxUString::Init();
    KxURegistry::Init();
    KxUPageOut::Init();
    KxUResource::Init();
    KxUOption::Init();
    KxOpGlobalProps::Initialise();
    KxUXMLStream::Init();
    KxOpDelayScenePlugin::Init();
    KxUCIP::Init();
    {
        KxUOptionGlobalLock lock;
        KxUOptionSet::SetGlobalSetFlags("file_readers", kFileReadersFlags);
        DefineLogging();
        DefineTrace();
    }
    // Published before ReadFolders, which looks up general.locations, and outside the block above
    // because PublishView takes the lock itself.
    PublishView(kLocations, new KxOpLocationSettings(), 0, 0);
    ReadFolders();
    KxUString root;
    MakeApplicationRoot(&root);
    PublishView(kCurrentUser, new KxURegistryOptionSet(kHiveUser, root.GetData()), 1, 0);
    PublishView(kLocalMachine, new KxURegistryOptionSet(kHiveMachine, root.GetData()), 1, 0);
    {
        KxUOptionGlobalLock lock;
        // Runs last among the tree changes, so the synchronised tree already contains both hive
        // views.
        KxURegistryOptionSet::SyncTree(KxUOptionSet::GetGlobalSet());
    }
    // LoadGlobalOptions takes a snapshot only when there is none, so dropping an old one lets the
    // next load take its own.
    ReleaseSnapshot();
}

void KxOpRegistry::Terminate() {
    if (!KxUComponent::Term(&g_registry_component)) return;
    ReleaseSnapshot();
    // Removing general.trace takes the control and output groups below it along, so they are not
    // listed. The count passed below must match this list.
    const char* const groups[] = {kLogging, kLocations, kCurrentUser, kLocalMachine, kTrace};
    KxOpRemoveGroups(groups, 5);
    // The layers go down in exactly the reverse of the order in which Initialise brought them up,
    // so each one ends while those it was built on still run. The groups above are removed first,
    // while the option layer is alive.
    KxUCIP::Term();
    KxOpDelayScenePlugin::Term();
    KxUXMLStream::Term();
    KxOpGlobalProps::Terminate();
    KxUOption::Term();
    KxUResource::Term();
    KxUPageOut::Term();
    KxURegistry::Term();
    KxUString::Term();
}

// This is the count and not a plain yes or no: two open Initialise calls give 2.
int32_t KxOpRegistry::IsInitialised() {
    return g_registry_component.initCount;
}

KxUComponent* KxOpRegistry::GetComponent() {
    return &g_registry_component;
}

// Reads the current global options, so it belongs after LoadGlobalOptions if saved values are to
// take effect. Options changed later are not followed; they need another call.
void KxOpRegistry::ApplyGlobalOptions() {
    ApplyLogging();
    ApplyTrace();
    ApplyMemory();
    KxUString language;
    // The scope writes the empty default when the value is missing, so a first start creates it.
    // An empty value leaves the language as it is.
    KxURegistry::ReadWString(u"Lang", u"Value", &language, u"", kUserWriteDefault);
    if (language.GetLength() > 0) KxUSysLocale::SetLanguage(language.GetData());
}

// Takes effect only for later calls: options that are already loaded stay, but they are no longer
// saved.
void KxOpRegistry::DisableGlobalOptions() {
    g_global_options_disabled = true;
}

// The order of merging is the registry tree first, then the files found in the option folders,
// then the host's extra files. The finished tree is handed to the store in one step, so no other
// thread sees it half merged.
void KxOpRegistry::LoadGlobalOptions(const char16_t* const* extraFiles) {
    if (g_global_options_disabled) return;
    KxUExOptionSet* tree = KxUExOptionSet::ReadRegistry(kGlobalOptionsKey, kKxUOptionRegistrySkipDefaults);
    tree->AddRef();
    KxUResourceFileIterator* files = KxUResource::FindFiles(u"global_options", KxUResource::eDefaultMask);
    // The iterator may be null when there is nothing to search, hence the test here and before its
    // deletion.
    for (; files && files->IsValid(); files->Next())
        MergeOptionsFile(tree, files->GetPath(), kDefaultFilesMerge);
    if (files) KxUResource::DeleteIterator(files);
    {
        KxUOptionGlobalLock lock;
        // Only the first load fills the snapshot, and it does so before the extra files are
        // merged, so those files do not show up in the report. Later loads leave it alone until it
        // has been reported or released.
        if (!g_snapshot) {
            g_snapshot = tree->Copy(0);
            g_snapshot->AddRef();
        }
    }
    // The list ends with a null pointer, and a null list means no extra files.
    for (const char16_t* const* path = extraFiles; path && *path; ++path)
        MergeOptionsFile(tree, *path, kExtraFilesMerge);
    {
        KxUOptionGlobalLock lock;
        // The defining state is switched on just around the hand-over and off again under the same
        // lock, so other threads that take the lock do not meet it.
        KxUOptionSet::SetDefiningOptions(true);
        KxUOptionSet::SetGlobalLoaded(tree);
        KxUOptionSet::SetDefiningOptions(false);
    }
    tree->Release();
}

void KxOpRegistry::LoadDefaultGlobalOptions() {
    LoadGlobalOptions(nullptr);
}

// Writes the current global set, including changes made since the load, and not the tree that was
// loaded. With no set there is nothing to write, and the registry is left alone.
void KxOpRegistry::SaveGlobalOptions() {
    if (g_global_options_disabled) return;
    KxUOptionGlobalLock lock;
    KxUExOptionSet* tree = KxUOptionSet::GetGlobalSet();
    if (!tree) return;
    KxUOptionSet::SetDefiningOptions(true);
    tree->WriteRegistry(kGlobalOptionsKey, kKxUOptionRegistryDefaultMarkers);
    KxUOptionSet::SetDefiningOptions(false);
}

// Null when the file cannot be opened, does not start with the exchange element or holds no set.
// The reader is closed on every path by its owning pointer; the caller takes its own count on the
// result, as MergeOptionsFile does.
KxUExOptionSet* KxOpRegistry::ReadOptionsXml(const char16_t* path) {
    std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(path, 1));
    if (!reader || !reader->BeginDocument(kExchange, 1)) return nullptr;
    KxUExOptionSet* set = KxUExOptionSet::ReadXml(reader.get());
    if (set) reader->EndDocument(kExchange);
    return set;
}

// A stream that opens but cannot write its file at the end fails as well.
bool KxOpRegistry::WriteOptionsXml(KxUOptionSet* set, const char16_t* path) {
    std::unique_ptr<KxUXMLStream> writer(
        KxUXMLStream::CreateWriter(path, KxUXMLStream::GetCurrentVersion(), 0, 0));
    // An unopened writer, a refused start and a failed end all leave written false, so each leads
    // to the one warning below. The set itself must not be null.
    bool written = writer && writer->BeginDocument(kExchange, 1);
    if (written) {
        set->WriteXml(writer.get());
        written = writer->EndDocument(kExchange);
    }
    if (!written) RaiseWriteFailure();
    return written;
}

void KxOpRegistry::ReportGlobalOptionsSnapshot() {
    // Detaching the pointer under the lock makes this a one-time report: a second call finds null
    // and returns. The posting then runs without the lock, which is taken again only to release
    // the tree.
    KxUExOptionSet* snapshot = nullptr;
    {
        KxUOptionGlobalLock lock;
        snapshot = g_snapshot;
        g_snapshot = nullptr;
    }
    if (!snapshot) return;
    ReportOptionTree(snapshot);
    KxUOptionGlobalLock lock;
    snapshot->Release();
}

// Goes through the tree depth first and posts one change for each named leaf. Groups are not
// posted themselves, only what they contain.
void KxOpRegistry::ReportOptionTree(KxUOptionSet* set) {
    if (!set) return;
    KxUData value;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        const char* name = set->GetOptionName(i);
        if (!name || !name[0]) continue;
        // The same value is reused for every option, so it is emptied first; otherwise an option
        // without a value would be posted with its predecessor's.
        value.Clear();
        KxUOptionSet* sub = set->GetValue(i, &value);
        if (sub && !sub->IsArray()) {
            ReportOptionTree(sub);
            continue;
        }
        // An array is posted as a single true under its own path, and its elements are not
        // visited.
        if (sub) value.SetBool(1);
        ReportPath(set, i, value);
    }
}

void KxOpRegistry::InitialiseTexts(const char16_t* folder) {
    RegisterBrandingTexts();
    KxUResource::LoadNameTables(folder, nullptr);
    // Looked up after the name tables are loaded, so a translated word is found; otherwise the
    // fallback "Yes" is used.
    KxUData::SetYesText(KxUResource::LookUp("KxOaDataBooleanTrue", u"Yes"));
}

void KxOpRegistry::RegisterBrandingTexts() {
    // The entries below keep plain pointers into these three strings, so they must live,
    // unchanged, until the loop is done.
    KxUString major, minor, copyright;
    major.Assign8(KxUSession::GetMajorVersion());
    minor.Assign8(KxUSession::GetMinorVersion());
    copyright.Format(u"Copyright (C) %ls. All rights reserved.", OrEmpty(KxUSession::GetCompany()));
    struct Entry {
        const char* key;
        const char16_t* text;
        bool overridable;
    };
    const Entry entries[] = {
        {"company", KxUSession::GetCompany(), true},
        {"product", u"Quarlo", true},
        {"majorversion", major.GetData(), false},
        {"minorversion", minor.GetData(), false},
        {"productinstall", KxUSession::GetProductInstall(), true},
        {"productrelease", KxUSession::GetProductRelease(), true},
        {"producttitle", KxUSession::GetProductTitle(), true},
        {"productline", KxUSession::GetProductLine(), true},
        {"productfull", KxUSession::GetProductTitle(), true},
        {"copyright", copyright.GetData(), false},
        {"datafile", u"Quarlo", false},
        {"bond", u"", false},
        {"bondfull", u"", false},
    };
    KxUString8 replacement;
    for (const Entry& entry : entries) {
        const char16_t* text = OrEmpty(entry.text);
        if (entry.overridable) {
            // For the key "company" this looks up "branding_replace_company" and falls back to the
            // session's text when there is no such entry.
            replacement.Assign("branding_replace_");
            replacement.Append(entry.key);
            text = KxUResource::LookUp(replacement.GetData(), text);
        }
        KxUResource::SetText(entry.key, text);
    }
}

void KxOpRegistry::GetOptionsKeyPath(KxUString* out, const char16_t* subKey) {
    KxURegistry::JoinPath(out, KxUSession::GetOptionsKey(), subKey);
}

// The same path as GetOptionsKeyPath in 8-bit form: the session's key is converted to UTF-8 before
// the sub-key is joined.
void KxOpRegistry::GetOptionsKeyPath8(KxUString8* out, const char* subKey) {
    KxUString8 base;
    KxUString8::FromWideUtf8(KxUSession::GetOptionsKey(), &base, true);
    KxURegistry::JoinPath8(out, base.GetData(), subKey);
}

// Builds its key in the same way as LoadPropertiesFromRegistry, so properties are found again when
// both are given the same sub-key and scope.
void KxOpRegistry::SavePropertiesToRegistry(const char* subKey, const KxOaPropertyVector& properties,
                                            uint32_t scope) {
    KxUString8 key;
    GetOptionsKeyPath8(&key, subKey);
    properties.SaveToRegistry(key.GetData(), scope);
}

void KxOpRegistry::LoadPropertiesFromRegistry(const char* subKey, KxOaPropertyVector* properties,
                                              uint32_t scope) {
    KxUString8 key;
    GetOptionsKeyPath8(&key, subKey);
    properties->LoadFromRegistry(key.GetData(), scope);
}
