// The usage-event facade. It only forwards: the reporters decide what is kept or sent. The module
// remembers which paths were reported open, with the id each reporter answer gave, so that closing
// and renaming reach the same file id.
#include "runtime/cip.h"

#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"

namespace {

KxUComponent g_cip_component;
// Both reporters are borrowed: the module calls them but does not delete them, so a reporter must
// outlive its registration.
KxUCIPEventReporter* g_eventReporter = nullptr;
KxUCIPDataReporter* g_dataReporter = nullptr;
KxUDict* g_openFiles = nullptr;  // wide path (owned copy) -> owned int32 file id

// Product details that arrived before a data reporter was set. They are held as copies until
// SetDataReporter can hand them over.
struct ProductInfo {
    KxUWcsHolder* texts[4];
    int32_t ints[3];
};
ProductInfo* g_productInfo = nullptr;

void FreeProductInfo() {
    if (!g_productInfo) return;
    for (KxUWcsHolder* text : g_productInfo->texts) text->Delete();
    delete g_productInfo;
    g_productInfo = nullptr;
}

// Builds the text that reporters see, the kind letter, a dot and the name: kind A with the name
// "Save" gives "A.Save". Earlier contents of out are dropped.
void EventText(char16_t kind, const char* name, KxUString* out) {
    KxUString wide;
    KxUString::FromUtf8(name, -1, &wide);
    out->SetEmpty();
    out->AppendChar(kind);
    out->AppendChar(u'.');
    out->Append(wide.GetData());
}

void PostEvent(char16_t kind, const char* name, int32_t value) {
    // With nobody listening, the text conversion is skipped.
    if (!g_eventReporter && !g_dataReporter) return;
    KxUString text;
    EventText(kind, name, &text);
    // The event reporter gets only the text; the value goes to the data reporter alone.
    if (g_eventReporter) g_eventReporter->Post(text.GetData());
    if (g_dataReporter) g_dataReporter->BeginEvent(text.GetData(), value);
}

// Only the data reporter hears about ends. The text is built the same way as in PostEvent, so
// begin and end carry the same name.
void EndEvent(char16_t kind, const char* name) {
    if (!g_dataReporter) return;
    KxUString text;
    EventText(kind, name, &text);
    g_dataReporter->EndEvent(text.GetData());
}

void ExtensionOf(const char16_t* path, KxUString* out) {
    KxUSysFile::GetExtension(path, out);
    // A path without an extension gives an empty text and not null, so callers can compare it or
    // pass it on directly.
    if (!out->GetData()) out->Assign(u"");
}

// Each id lives in its own KxUMemory block because the dictionary stores pointers. FreeId must use
// the same size and alignment. Null when the allocation fails.
int32_t* NewId(int32_t id) {
    int32_t* slot = static_cast<int32_t*>(KxUMemory::Alloc(sizeof(int32_t), 4, 0));
    if (slot) *slot = id;
    return slot;
}

void FreeId(void* id) {
    KxUMemory::Free(id, sizeof(int32_t), 4);
}

// Records the id for a path, replacing an earlier one. The old block is freed here, since its
// pointer is lost once the new one is stored. If no block can be allocated, the existing entry
// stays untouched. Callers make sure that g_openFiles exists.
void StoreId(const char16_t* path, int32_t id) {
    int32_t* slot = NewId(id);
    if (!slot) return;
    void* previous = nullptr;
    if (g_openFiles->FindWString(path, &previous)) FreeId(previous);
    g_openFiles->AddWString(path, slot);
}

// The text as wide text, each byte one unit (the texts are ASCII).
void FromAscii(const char* text, KxUString* out) {
    out->SetEmpty();
    // The step through uint8_t stops sign extension: where char is signed, byte 0xE9 would
    // otherwise become 0xFFE9 and not 0x00E9. A null text gives an empty result.
    for (; text && *text; ++text) out->AppendChar(char16_t(uint8_t(*text)));
}

// The holder's text doubles as the "already posted" mark: once it is set, later calls return at
// once, so a call inside a loop posts a single event per holder. The holder then owns the copied
// name, and its destructor sends the matching end.
template <typename Holder>
void PostOnce(Holder* holder, char16_t kind, const char* name, int32_t value) {
    if (!holder || holder->Text()) return;
    holder->Text() = KxUStrDup(name);
    if (holder->Text() && holder->Text()[0]) PostEvent(kind, holder->Text(), value);
}

}  // namespace

KxUCIPEventReporter::~KxUCIPEventReporter() = default;

// The name is copied so that the destructor can end the event under the same name even if the
// caller's buffer is gone by then. A null or empty name posts nothing and ends nothing.
KxUCIPScopedAEvent::KxUCIPScopedAEvent(const char* name, int32_t value) : m_name(KxUStrDup(name)) {
    if (m_name && m_name[0]) KxUCIP::PostAEvent(m_name, value);
}

KxUCIPScopedAEvent::~KxUCIPScopedAEvent() {
    // The end must go out before the name is freed.
    if (m_name && m_name[0]) KxUCIP::EndAEvent(m_name);
    KxUStrFree(m_name);
}

KxUCIPScopedPEvent::KxUCIPScopedPEvent(const char* name, int32_t value) : m_name(KxUStrDup(name)) {
    if (m_name && m_name[0]) KxUCIP::PostPEvent(m_name, value);
}

KxUCIPScopedPEvent::~KxUCIPScopedPEvent() {
    if (m_name && m_name[0]) KxUCIP::EndPEvent(m_name);
    KxUStrFree(m_name);
}

void KxUCIP::Init() {
    if (!KxUComponent::Init(&g_cip_component, "KxUCIP")) return;
    KxUString::Init();
    KxUDict::Init();
    g_openFiles = new KxUDict;
    KxUDict::NewWStringDict(g_openFiles);
}

void KxUCIP::Term() {
    if (!KxUComponent::Term(&g_cip_component)) return;
    FreeProductInfo();
    // The ids are freed before the dictionary is torn down, because that step frees the path keys
    // and afterwards the id blocks could no longer be reached.
    for (KxUDictIter* it = KxUDictIter::Begin(*g_openFiles); it; KxUDictIter::Next(it)) FreeId(it->Value());
    KxUDict::DestroyWStringDictFreeingKeys(g_openFiles);
    delete g_openFiles;
    g_openFiles = nullptr;
    KxUDict::Term();
    KxUString::Term();
}

int32_t KxUCIP::IsInitialised() {
    return g_cip_component.initCount;
}

void KxUCIP::SetEventReporter(KxUCIPEventReporter* reporter) {
    g_eventReporter = reporter;
}

// Product details kept by SetProductInfo are delivered when a reporter arrives where none was set,
// and are then freed. Replacing one reporter directly with another does not send them again, and
// passing null leaves any kept details waiting.
void KxUCIP::SetDataReporter(KxUCIPDataReporter* reporter) {
    const bool first = !g_dataReporter;
    g_dataReporter = reporter;
    if (!first || !reporter || !g_productInfo) return;
    const ProductInfo& p = *g_productInfo;
    reporter->SetProductInfo(p.texts[0]->Get(), p.texts[1]->Get(), p.texts[2]->Get(), p.texts[3]->Get(),
                             p.ints[0], p.ints[1], p.ints[2]);
    FreeProductInfo();
}

bool KxUCIP::HasEventReporter() {
    return g_eventReporter != nullptr;
}

bool KxUCIP::HasDataReporter() {
    return g_dataReporter != nullptr;
}

void KxUCIP::PostAEvent(const char* name, int32_t value) {
    PostEvent(u'A', name, value);
}

void KxUCIP::PostCEvent(const char* name, int32_t value) {
    PostEvent(u'C', name, value);
}

void KxUCIP::PostPEvent(const char* name, int32_t value) {
    PostEvent(u'P', name, value);
}

void KxUCIP::EndAEvent(const char* name) {
    EndEvent(u'A', name);
}

void KxUCIP::EndCEvent(const char* name) {
    EndEvent(u'C', name);
}

void KxUCIP::EndPEvent(const char* name) {
    EndEvent(u'P', name);
}

void KxUCIP::PostAEventOnce(KxUCIPScopedAEvent* holder, const char* name, int32_t value) {
    PostOnce(holder, u'A', name, value);
}

void KxUCIP::PostPEventOnce(KxUCIPScopedPEvent* holder, const char* name, int32_t value) {
    PostOnce(holder, u'P', name, value);
}

// Asks the event reporter a yes or no question; without one the answer is false and the data
// reporter hears nothing. The event reporter receives the bare name, while the data reporter sees
// the "D." text as a begin and end pair around the query, with 0 in place of the value.
bool KxUCIP::QueryDEvent(const char* name, int32_t value) {
    if (!g_eventReporter) return false;
    KxUString text, bare;
    EventText(u'D', name, &text);
    KxUString::FromUtf8(name, -1, &bare);
    if (g_dataReporter) g_dataReporter->BeginEvent(text.GetData(), 0);
    const bool answer = g_eventReporter->Query(bare.GetData() ? bare.GetData() : u"", value);
    if (g_dataReporter) g_dataReporter->EndEvent(text.GetData());
    return answer;
}

// Sends one record with one group inside it: the option's name, then its value under a field
// chosen by the value's type. The group must be closed before the record. Without a data reporter
// the change is dropped and not kept for later.
void KxUCIP::PostOptionChange(const char16_t* optionName, const KxUData& value) {
    KxUCIPDataReporter* r = g_dataReporter;
    if (!r) return;
    r->BeginRecord(u"VUVAZOVUDI.LOAD_OPTION");
    r->BeginGroup(u"VUVAZOVUDI.OPTION");
    r->AddString(u"VUVAZOVUDI.OPTION.NAME", optionName);
    KxUString text;
    switch (value.GetType()) {
        case KxUData::eInt32:
            r->AddInt32(u"VUVAZOVUDI.DATA.INT32", value.GetInt32());
            break;
        case KxUData::eBool:
            // A bool is read through its int32 form, and anything but 0 counts as true.
            r->AddBool(u"VUVAZOVUDI.DATA.BOOL", value.GetInt32() != 0);
            break;
        case KxUData::eWString:
            r->AddString(u"VUVAZOVUDI.DATA.STRING", value.GetWString());
            break;
        case KxUData::eString:
            KxUString::FromUtf8(value.GetString(), -1, &text);  // 8-bit values are UTF-8
            r->AddString(u"VUVAZOVUDI.DATA.STRING", text.GetData());
            break;
        case KxUData::eName:
            // A null name leaves the text without data, so the next line sends an empty string in
            // its place.
            if (value.GetName()) KxUString::FromUtf8(value.GetName()->GetInternalName(), -1, &text);
            r->AddString(u"VUVAZOVUDI.DATA.STRING", text.GetData() ? text.GetData() : u"");
            break;
        case KxUData::eReal:
        case KxUData::eLinear:
        case KxUData::eAngle:
            r->AddDouble(u"VUVAZOVUDI.DATA.FLOAT", value.GetDouble());
            break;
        case KxUData::eArea:
        case KxUData::eVolume:
        case KxUData::ePoint3:
        case KxUData::ePoint2:
            r->AddBool(u"VUVAZOVUDI.DATA.STRING", true);
            break;
        default:  // none and time by their display text
            value.ToString(&text);
            r->AddString(u"VUVAZOVUDI.DATA.STRING", text.GetData());
            break;
    }
    r->EndGroup();
    r->EndRecord();
}

void KxUCIP::PostUserInfo(const char16_t* userId) {
    KxUCIPDataReporter* r = g_dataReporter;
    if (!r) return;
    r->BeginRecord(u"COMMON.DAZEZU_INFO");
    r->BeginGroup(u"COMMON.DAZEZU_INFO_STATE");
    r->AddString(u"COMMON.DAZEZU_USER_ID", userId);
    r->EndGroup();
    r->EndRecord();
}

void KxUCIP::RecordFileOpened(const char16_t* path, int64_t size, uint8_t flag, const int32_t* values11) {
    if (!g_dataReporter || !g_openFiles || !path) return;
    // A path that is already open is not reported again, and its first id stays valid for the
    // later close.
    if (g_openFiles->FindWStringSlot(path)) return;
    KxUString extension;
    ExtensionOf(path, &extension);
    // A size of -1 asks for the size to be read from the file itself.
    if (size == -1) size = int64_t(KxUSysFile::GetSize64(path));
    // The reporter sees only the extension, not the path. The id it answers is kept under the full
    // path for RecordFileClosed and RecordFileRenamed.
    StoreId(path, g_dataReporter->FileOpened(extension.GetData(), size, flag, values11));
}

void KxUCIP::RecordFileOpened(const char16_t* path) {
    // The shorter overloads lead to the one with a size. The int64_t cast marks the -1 as the
    // unknown size, and the last -1 is the default fifth value.
    RecordFileOpened(path, int64_t(-1), -1);
}

void KxUCIP::RecordFileOpened(const char16_t* path, int32_t fifthValue) {
    RecordFileOpened(path, int64_t(-1), fifthValue);
}

void KxUCIP::RecordFileOpened(const char16_t* path, int64_t size, int32_t fifthValue) {
    // The caller's value goes to index 4, the fifth of the eleven; the others are fixed.
    const int32_t values[11] = {0, 0, -1, 0, fifthValue, 0, 0, 0, 0, 0, 0};
    RecordFileOpened(path, size, 0, values);
}

void KxUCIP::RecordFileClosed(const char16_t* path) {
    if (!g_dataReporter || !g_openFiles || !path) return;
    // Removing the entry hands its id block over to this function. A path that was never recorded
    // as open, or was already closed, gives null and nothing is reported.
    void* id = g_openFiles->RemoveWString(path);
    if (!id) return;
    // The id is copied out because its block is freed before the reporter is called.
    const int32_t fileId = *static_cast<int32_t*>(id);
    FreeId(id);
    g_dataReporter->FileClosed(fileId);
}

// A rename that keeps the extension, ignoring case, only moves the id to the new path, and the
// reporter is not told: "a.txt" to "b.TXT" keeps its id. A changed extension closes the old id and
// reports a save under the new extension, which brings a new id.
void KxUCIP::RecordFileRenamed(const char16_t* oldPath, const char16_t* newPath) {
    if (!g_dataReporter || !g_openFiles || !oldPath || !newPath || KxUWcsEqual(oldPath, newPath)) return;
    KxUString oldExtension, newExtension;
    ExtensionOf(oldPath, &oldExtension);
    ExtensionOf(newPath, &newExtension);
    if (KxUWcsCompareNoCase(oldExtension.GetData(), newExtension.GetData()) != 0) {
        RecordFileClosed(oldPath);
        // The size is read at the new path, so the file should already be there when this is
        // called. The save is reported even if the old path had not been recorded as open.
        const int64_t size = int64_t(KxUSysFile::GetSize64(newPath));
        StoreId(newPath, g_dataReporter->FileSavedAs(newExtension.GetData(), size, 0));
        return;
    }
    void* id = g_openFiles->RemoveWString(oldPath);
    if (!id) return;
    void* previous = nullptr;
    // An id already stored for the new path is freed first, since the moved id takes its place.
    if (g_openFiles->FindWString(newPath, &previous)) FreeId(previous);
    g_openFiles->AddWString(newPath, id);
}

// The path serves only to find the extension, which is sent together with the text. A null text is
// sent as an empty string.
void KxUCIP::PostKeyValue(const char16_t* path, const char* asciiText) {
    if (!g_dataReporter) return;
    KxUString extension, text;
    ExtensionOf(path, &extension);
    FromAscii(asciiText, &text);
    g_dataReporter->PostValue(extension.GetData(), text.GetData() ? text.GetData() : u"");
}

// With a data reporter set, the values go straight through. Otherwise they are copied for the
// first reporter to come, and a later call replaces what an earlier one kept.
void KxUCIP::SetProductInfo(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d,
                            int32_t e, int32_t f, int32_t g) {
    if (g_dataReporter) {
        g_dataReporter->SetProductInfo(a, b, c, d, e, f, g);
        return;
    }
    FreeProductInfo();
    g_productInfo = new ProductInfo{
        {KxUWcsHolder::Create(a), KxUWcsHolder::Create(b), KxUWcsHolder::Create(c), KxUWcsHolder::Create(d)},
        {e, f, g}};
}

// From here on, calls pass straight to the data reporter and are dropped when there is none.
// Nothing here checks nesting, so callers keep the order that PostOptionChange uses: record,
// group, values, end of group, end of record.
void KxUCIP::BeginRecord(const char16_t* name) {
    if (g_dataReporter) g_dataReporter->BeginRecord(name);
}

void KxUCIP::BeginGroup(const char16_t* name) {
    if (g_dataReporter) g_dataReporter->BeginGroup(name);
}

void KxUCIP::AddDouble(const char16_t* name, double value) {
    if (g_dataReporter) g_dataReporter->AddDouble(name, value);
}

void KxUCIP::AddBool(const char16_t* name, bool value) {
    if (g_dataReporter) g_dataReporter->AddBool(name, value);
}

void KxUCIP::AddInt64(const char16_t* name, int64_t value) {
    if (g_dataReporter) g_dataReporter->AddInt64(name, value);
}

void KxUCIP::AddInt32(const char16_t* name, int32_t value) {
    if (g_dataReporter) g_dataReporter->AddInt32(name, value);
}

void KxUCIP::AddString(const char16_t* name, const char16_t* value) {
    if (g_dataReporter) g_dataReporter->AddString(name, value);
}

void KxUCIP::EndGroup() {
    if (g_dataReporter) g_dataReporter->EndGroup();
}

void KxUCIP::EndRecord() {
    if (g_dataReporter) g_dataReporter->EndRecord();
}

void KxUCIP::Notify(const char16_t* name) {
    if (g_dataReporter) g_dataReporter->Notify(name);
}
