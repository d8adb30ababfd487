// File information: the loaded file's properties, identity and sheets, and the element that keeps
// it among a file's per-file elements.
#include "kernel/file_info.h"

#include "formats/native/file_resolver.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/element.h"
#include "kernel/scene_record.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// Null outside Init and Term; InsertSheet tests it before using its index.
KxOpElementClass* KxOpFileInfoElement::s_class = nullptr;

namespace {

KxUComponent g_file_info_component;
KxUComponent g_file_info_element_component;
// Owned here: made by the element's Init, deleted by its Term, and cloned into each new element in
// between.
KxOpFileInfo* g_prototype;

// File information read inside file information nests its readers on the stack; documents nest
// none, so a deep chain is damaged or hostile data.
constexpr int32_t kMaxReadDepth = 64;
// Counted per thread, so reads running on different threads do not use up each other's depth.
thread_local int32_t t_fileInfoDepth = 0;

// The namespace of the name-based file GUIDs.
KxUGuid FileNameSpace() {
    // These values feed every GUID made from a file name. Changing one would give the same file a
    // different GUID from the one already stored in streams.
    const uint8_t tail[8] = {0x81, 0xdd, 0xcc, 0x77, 0x0d, 0xc8, 0xf9, 0x7c};
    KxUGuid space;
    space.FromFields(0x5d399802, 0xf169, 0x49c7, tail);
    return space;
}

// Stored paths come from either platform: both separators end a folder.
const char16_t* FileNamePart(const char16_t* path) {
    const char16_t* name = path ? path : u"";
    // The name restarts after each separator, so "C:\p\b.zor" ends at "b.zor" and a path ending in
    // a separator gives an empty name. The result points into the caller's path, not to a copy.
    for (const char16_t* p = name; *p; ++p)
        if (*p == u'/' || *p == u'\\') name = p + 1;
    return name;
}

// Empty text is turned into null on both sides before comparing, which makes null and empty equal.
bool SameText(const char16_t* a, const char16_t* b) {
    return KxUWcsEqual(a && *a ? a : nullptr, b && *b ? b : nullptr);
}

// Whether the data ended where a list's next entry should begin, which makes its count one the
// data cannot hold: error 16. Only untyped binary streams can tell before the entry is read.
bool ListRanOut(KxUReadStream& stream) {
    if (stream.error) return true;
    const uint8_t* bytes = nullptr;
    // With bytes to peek at, or when the end cannot be told, reading goes on unless the peek
    // itself set an error.
    if (stream.PeekBytes(&bytes) > 0 || !stream.IsAtEndOfData()) return stream.error != 0;
    stream.SetError(16);
    return true;
}

// The count includes null entries, and the loop writes those too, so that the reader finds as many
// objects as the count says.
void WriteProperties(KxUWriteStream& stream, const KxOaPropertyAttributeVector& properties) {
    stream.WriteInt32Value(properties.GetLength());
    for (int32_t i = 0; i < properties.GetLength() && !stream.error; ++i)
        KxOaWriteObject(&stream, properties.GetAt(i));
}

// Every entry kept is counted; objects of other kinds become null entries.
void ReadProperties(KxUReadStream& stream, KxOaPropertyAttributeVector& properties) {
    properties.ReleaseAll();
    const int32_t count = stream.ReadCount();
    for (int32_t i = 0; i < count && !ListRanOut(stream); ++i) {
        // The number has to be taken before the read, as the read moves the stream on to the next
        // object; it is needed below to drop an object of the wrong kind.
        const int32_t number = stream.NextObjectNumber();
        KxOaBase* object = KxOaReadObject(&stream);
        KxOaExPropertyAttribute* group = nullptr;
        if (object && KxOaTypeIsKindOf(object->GetType(), KxOaExPropertyAttribute::GetClassType())) {
            group = static_cast<KxOaExPropertyAttribute*>(object);
            // The vector holds counted references, so the group gets one of its own before it is
            // stored.
            group->AddRef();
        } else if (object) {
            // A later entry may name it again: it must then read as null, not as freed memory.
            KxOaDropUnclaimed(&stream, number, object, KxOaGetStreamTypeOf(object->GetType()));
        }
        properties.PushBack(group);
    }
}

KxOpElement* CreateFileInfoElement() {
    return new KxOpFileInfoElement;
}

}  // namespace

void KxOpFileInfo::Init() {
    // When the component call answers false, nothing below runs, so the setup is not repeated.
    // Term undoes the steps in reverse order.
    if (!KxUComponent::Init(&g_file_info_component, "KxOpFileInfo")) return;
    KxOpSavedItem::Init();
    KxOpSheetInfo::Init();
    KxOaPropertyAttribute::Initialise();
    RegisterPrototype(new KxOpFileInfo, u"fileinfo");
}

void KxOpFileInfo::Term() {
    if (!KxUComponent::Term(&g_file_info_component)) return;
    UnregisterPrototype(eTypeFileInfo);
    KxOaPropertyAttribute::Terminate();
    KxOpSheetInfo::Term();
    KxOpSavedItem::Term();
}

int32_t KxOpFileInfo::IsInitialised() {
    return g_file_info_component.initCount;
}

KxOpFileInfo::KxOpFileInfo() : KxOpGroupItem(eTypeFileInfo) {}

KxOpFileInfo::KxOpFileInfo(const KxOpFileInfo& other)
    : KxOpGroupItem(other), fileGuid(other.fileGuid), secondGuid(other.secondGuid) {
    ShareProperties(other);
    activeSheetId.Assign(other.activeSheetId.GetData());
}

void KxOpFileInfo::Assign(const KxOpFileInfo& other) {
    // Without this test a self-assignment would release the property groups before copying them,
    // and the list would end up empty.
    if (&other == this) return;
    KxOpGroupItem::Assign(other);
    properties.ReleaseAll();
    ShareProperties(other);
    activeSheetId.Assign(other.activeSheetId.GetData());
    fileGuid = other.fileGuid;
    secondGuid = other.secondGuid;
}

// Appends without clearing, which is why Assign releases the old groups first. Null entries are
// copied as null to keep the positions.
void KxOpFileInfo::ShareProperties(const KxOpFileInfo& other) {
    properties.Reserve(other.properties.GetLength());
    for (int32_t i = 0; i < other.properties.GetLength(); ++i) {
        KxOaExPropertyAttribute* group = other.properties.GetAt(i);
        if (group) group->AddRef();
        properties.PushBack(group);
    }
}

KxOpFileInfo::~KxOpFileInfo() = default;

void KxOpFileInfo::WriteBinary(KxUWriteStream& stream) const {
    // The base item's part and the children are written by separate calls; ReadBinary must keep
    // exactly this order. At version 305 the stream ends with the property list, at 306 both GUIDs
    // follow it.
    KxOpSavedItem::WriteBinary(stream);
    WriteChildrenBinary(stream);
    stream.WriteWideString(activeSheetId.GetData());
    WriteProperties(stream, properties);
    if (stream.schemaVersion >= eGuidsVersion) {
        fileGuid.Write(stream);
        secondGuid.Write(stream);
    }
}

void KxOpFileInfo::ReadBinary(KxUReadStream& stream, void* context) {
    KxOpSavedItem::ReadBinary(stream, context);
    ReadChildrenBinary(stream, context);
    stream.ReadWideString(activeSheetId);
    ReadProperties(stream, properties);
    if (stream.schemaVersion >= eGuidsVersion) {
        fileGuid.Read(stream);
        secondGuid.Read(stream);
    } else {
        // An older stream carries no GUIDs, so values held from before the read are cleared
        // instead of surviving it.
        fileGuid.Clear();
        secondGuid.Clear();
    }
}

void KxOpFileInfo::ReadChildrenBinary(KxUReadStream& stream, void* context) {
    // The old children go before the depth check, so a refused read also leaves the item without
    // children.
    DeleteChildren();
    // With 64 levels open on this thread, the 65th is refused. The check comes before the
    // increment, so this return leaves the counter balanced.
    if (t_fileInfoDepth >= kMaxReadDepth) {
        stream.SetError(16);
        return;
    }
    ++t_fileInfoDepth;
    const int32_t count = stream.ReadCount();
    for (int32_t i = 0; i < count && !ListRanOut(stream); ++i) {
        KxOpSavedItem* child = ReadItem(stream, context);
        // A failed item ends the list, but the children read before it stay. Leaving by break
        // rather than return matters, because the counter must still be lowered below.
        if (!child) break;
        AppendChild(child);
    }
    --t_fileInfoDepth;
}

KxOpSheetInfo* KxOpFileInfo::FindSheet(const char16_t* id) const {
    return SheetAt(IndexOfSheet(id));
}

// The index counts all children, not only sheets: with a folder first and a sheet second, the
// sheet is at 1. The first match wins.
int32_t KxOpFileInfo::IndexOfSheet(const char16_t* id) const {
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        const KxOpSheetInfo* sheet = SheetAt(i);
        if (sheet && SameText(sheet->id.GetData(), id)) return i;
    }
    return -1;
}

KxOpSheetInfo* KxOpFileInfo::GetActiveSheet() const {
    return SheetAt(GetActiveSheetIndex());
}

int32_t KxOpFileInfo::GetActiveSheetIndex() const {
    // An empty active id must not reach IndexOfSheet, where it would match a sheet whose own id is
    // empty.
    return activeSheetId.GetLength() ? IndexOfSheet(activeSheetId.GetData()) : -1;
}

KxOpSheetInfo* KxOpFileInfo::SheetAt(int32_t index) const {
    if (index < 0 || index >= GetChildCount()) return nullptr;
    return dynamic_cast<KxOpSheetInfo*>(GetChild(index));
}

bool KxOpFileInfo::SetGuidFromName(const char16_t* path) {
    const bool made = fileGuid.FromFileName(FileNameSpace(), path);
    // Only a null second GUID is filled, so it keeps the value of the first file while fileGuid
    // follows later calls.
    if (secondGuid.IsNull()) secondGuid = fileGuid;
    return made;
}

KxOpSheetInfo* KxOpFileInfo::AddSheet(const char16_t* path, bool plot, const char16_t* displayName) {
    const char16_t* fileName = FileNamePart(path);
    auto* sheet = new KxOpSheetInfo;
    sheet->id.Assign(fileName);
    sheet->sourcePath.Assign(path);
    sheet->SetDisplayName(displayName && *displayName ? displayName : fileName);
    sheet->SetSheetType(plot ? KxOpSheetInfo::eKind2D : KxOpSheetInfo::eKind3D);
    AppendChild(sheet);
    // The active id names the sheet by its id, so that the new sheet is the one found.
    activeSheetId.Assign(sheet->id.GetData());
    // Each added sheet remakes fileGuid from its own path, so after two files it belongs to the
    // last one. The sheet's GUID below depends on it and must come after.
    SetGuidFromName(path);
    KxUGuid guid;
    // The plot flag goes in as 0 or 1, which gives the 3D and the 2D sheet of one file different
    // GUIDs.
    guid.FromName(fileGuid, int32_t(plot ? 1 : 0));
    sheet->SetGuid(guid);
    return sheet;
}

KxOpSheetInfo* KxOpFileInfo::AddModelSheet(const char16_t* path, const KxOpModel& model,
                                           const char16_t* displayName) {
    const KxOaPartition* partition = model.GetPartition();
    KxOpSheetInfo* sheet = AddSheet(path, partition && partition->GetPlotMode() == 1, displayName);
    // A GUID stored in the model replaces the name-based one that AddSheet has just set; a null
    // one leaves it alone.
    if (!model.modelGuid.IsNull()) sheet->SetGuid(model.modelGuid);
    return sheet;
}

int32_t KxOpFileInfo::ResolveSheetPaths(const char16_t* base) {
    KxOpFileResolveRequest request;
    request.referenceFile.Assign(base);
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        KxOpSheetInfo* sheet = SheetAt(i);
        if (!sheet || sheet->sourcePath.GetLength() == 0) continue;
        KxUString resolved;
        const int32_t result =
            KxOpFileResolver::Resolve(&request, sheet->sourcePath.GetData(), &resolved, nullptr);
        // Stops at once; sheets handled before this one keep their newly resolved paths.
        if (result == 1 || result == 3) return result;
        if (result == 0) sheet->sourcePath.Swap(resolved);
    }
    return 0;
}

void KxOpFileInfoElement::Init() {
    if (!KxUComponent::Init(&g_file_info_element_component, "KxOpFileInfoElement")) return;
    KxOpFileInfo::Init();
    KxOpSavedItemsElement::Init();
    // The prototype is made once KxOpFileInfo is initialised and before the class is registered,
    // so elements made through the class find it.
    g_prototype = new KxOpFileInfo;
    s_class =
        KxOpElementClass::Register("KxOpFileInfoElement", u"", eClassFlags, CreateFileInfoElement, 0, 3);
}

void KxOpFileInfoElement::Term() {
    if (!KxUComponent::Term(&g_file_info_element_component)) return;
    KxOpElementClass::Unregister(s_class);
    s_class = nullptr;
    delete g_prototype;
    g_prototype = nullptr;
    KxOpSavedItemsElement::Term();
    KxOpFileInfo::Term();
}

int32_t KxOpFileInfoElement::IsInitialised() {
    return g_file_info_element_component.initCount;
}

KxOpFileInfoElement::KxOpFileInfoElement() : KxOpSavedItemsElement(false) {
    // Without a prototype, outside Init and Term, the root still gets a plain file information.
    GetRoot()->AppendChild(g_prototype ? g_prototype->Clone() : new KxOpFileInfo);
}

KxOpFileInfo* KxOpFileInfoElement::GetFileInfo() const {
    return GetRoot()->GetChildCount() ? dynamic_cast<KxOpFileInfo*>(GetRoot()->GetChild(0)) : nullptr;
}

int32_t KxOpFileInfoElement::InsertSheet(KxOpState* document, KxOpGroupItem* parent, int32_t position,
                                         KxOpSavedItem* item) {
    auto* info = dynamic_cast<KxOpFileInfo*>(parent);
    auto* sheet = dynamic_cast<KxOpSheetInfo*>(item);
    // Only a sheet that has no parent yet is adjusted; any other item goes to InsertItem as it is.
    if (info && sheet && !sheet->GetParent()) {
        const KxOpFileInfoElement* element =
            document && s_class ? dynamic_cast<KxOpFileInfoElement*>(document->GetElement(s_class->index))
                                : nullptr;
        // The lookup covers the whole element's index, while the id and name checks below look
        // only at the children of this parent.
        if (sheet->GetGuid().IsNull() || (element && element->GetIndex().Find(sheet->GetGuid())))
            sheet->SetGuid(KxUGuid::NewGuid());
        if (info->IndexOfSheet(sheet->id.GetData()) >= 0) KxUGuid::NewGuid().ToString(&sheet->id);
        KxUString name;
        if (sheet->GetName() && info->UniqueChildName(&name, sheet->GetName(), nullptr))
            sheet->SetName(name.GetData());
    }
    // The saved-items insert still decides on position and parent, and its code is returned
    // unchanged.
    return InsertItem(document, nullptr, s_class ? s_class->index : -1, parent, position, item);
}
