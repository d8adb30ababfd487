/*
 * Gives scene objects their counted lifetime, their storage in KxUMemory, memory accounting, and
 * names with their streaming on both sides of version 22. KxOaBase::Initialise starts the runtime,
 * storage, registry, graphics and plot cache layers in dependency order; KxOaRunBase and
 * KxOaSceneBase call it first and then register themselves in the type registry it created.
 * KxOaBase::Release decides when an object is deleted, and KxOaCopyContext relies on the same
 * counts to keep sources and copies alive as long as the context lives.
 */
#include "scene/base.h"

#include <new>

#include "geometry/plot_cache.h"
#include "graphics/geometry/node.h"
#include "graphics/graphics_db.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/object_io.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/schema_stream_context.h"
#include "storage/xref_table.h"

int32_t KxOaBase::s_type = 0;
int32_t KxOaRunBase::s_type = 0;
int32_t KxOaSceneBase::s_type = 0;

namespace {

KxUComponent g_baseComponent;

// Graphics classes are stream types of the scene format without a scene type of their own.
int32_t RegisterGraphicsStreamType(const char* name, KxUStreamWriteFunction write,
                                   KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

}  // namespace

// Calls nest: g_baseComponent counts them, and the layers start on the first call and stop at the
// matching last Terminate, in reverse order.
void KxOaBase::Initialise() {
    if (!KxUComponent::Init(&g_baseComponent, "KxOaBase")) return;
    KxUMemory::Init();
    KxUString::Init();
    KxUStream::Init();
    KxUSchemaStreamContext::Init();
    KxUXRefTableStreamContext::Init();
    KxOaCreateTypeRegistry();
    // The root has type 1 in the new registry. Derived classes pass this value as their parent
    // type, so it must be set before they register.
    s_type = 1;
    // The database registers its classes through the callback, so the registry must exist by now;
    // for the same reason Terminate stops the database before destroying the registry.
    KxOglDB::Init(RegisterGraphicsStreamType, KxOaUnregisterStreamType);
    KxOglNode::SetForeignObjectDisposer(KxOaDropUnclaimed);
    KxPlCacheManager::Init();
}

void KxOaBase::Terminate() {
    if (!KxUComponent::Term(&g_baseComponent)) return;
    KxPlCacheManager::Term();
    KxOglNode::SetForeignObjectDisposer(nullptr);
    KxOglDB::Term();
    KxOaDestroyTypeRegistry();
    KxUXRefTableStreamContext::Term();
    KxUSchemaStreamContext::Term();
    KxUStream::Term();
    KxUString::Term();
    KxUMemory::Terminate();
}

int32_t KxOaBase::IsInitialised() {
    return g_baseComponent.initCount;
}

KxUComponent* KxOaBase::GetComponent() {
    return &g_baseComponent;
}

void* KxOaBase::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // KxUMemory reports failure with null, while a throwing operator new may not return null.
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaBase::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

uint64_t KxOaBase::GetMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return 0;
}

void KxOaBase::Write(KxUWriteStream*) {}

void KxOaBase::Read(KxUReadStream*) {}

bool KxOaBase::AcceptPreservedData(KxUStreamRemainder*) {
    return false;
}

KxUStreamRemainder* KxOaBase::GetPreservedData() const {
    return nullptr;
}

uint32_t KxOaBase::Release(KxOaBase* object) {
    // Tested before counting down: an object nobody held has count 0, and decrementing that would
    // wrap around to 4294967295.
    if (object->m_refCount <= 1) {
        delete object;
        return 0;
    }
    return --object->m_refCount;
}

void KxOaBase::DropFloating(KxOaBase* object) {
    if (!object) return;
    // Raising the count first lets Release decide: 0 becomes 1 and is deleted, while 1 becomes 2
    // and falls back to 1.
    object->AddRef();
    Release(object);
}

uint64_t KxOaAccumulateMemoryUsage(const KxOaBase* object, KxUDict* visited, int32_t typeFilter,
                                   uint32_t flags) {
    const auto key = reinterpret_cast<uintptr_t>(object);
    if (visited->FindIntSlot(key)) return 0;
    // Marked before descending, so a cycle back to this object ends at the lookup above instead of
    // recursing forever.
    visited->AddInt(key, nullptr);
    // The filter applies to the object's own size below; its contents are visited either way, so a
    // matching object inside a non-matching holder still counts.
    uint64_t usage = object->GetMemoryUsage(visited, typeFilter, flags);
    if (typeFilter == 0 || KxOaTypeIsKindOf(object->GetType(), typeFilter)) usage += object->GetSize();
    return usage;
}

uint64_t KxOaGetMemoryUsage(const KxOaBase* object, int32_t typeFilter, uint32_t flags) {
    KxUDict visited;
    return KxOaAccumulateMemoryUsage(object, &visited, typeFilter, flags);
}

uint64_t KxOaListSlotBytes(const KxOaBase* holder, int32_t length, int32_t typeFilter) {
    return typeFilter == 0 || KxOaTypeIsKindOf(holder->GetType(), typeFilter) ? 8u * uint64_t(length) : 0;
}

void KxOaRunBase::Initialise() {
    KxOaBase::Initialise();
    KxOaRegisterClass(&s_type, "KxOaRunBase", KxOaBase::s_type, nullptr);
}

void KxOaRunBase::Terminate() {
    KxOaUnregisterClass(&s_type);
    KxOaBase::Terminate();
}

int32_t KxOaRunBase::IsInitialised() {
    return KxOaIsRegisteredType(s_type);
}

void KxOaSceneBase::Initialise() {
    KxOaBase::Initialise();
    KxOaRegisterClass(&s_type, "KxOaSceneBase", KxOaBase::s_type, nullptr);
}

void KxOaSceneBase::Terminate() {
    KxOaUnregisterClass(&s_type);
    KxOaBase::Terminate();
}

int32_t KxOaSceneBase::IsInitialised() {
    return KxOaIsRegisteredType(s_type);
}

KxOaSceneBase::~KxOaSceneBase() {
    if (m_classUserName) KxUName::Release(m_classUserName);
}

void KxOaSceneBase::GetUserName(KxUString* out) const {
    out->Append(m_userName.GetData());
}

void KxOaSceneBase::GetClassUserName(KxUString* out) const {
    if (m_classUserName) {
        out->Append(m_classUserName->GetUserName());
        return;
    }
    if (const char* name = KxOaGetTypeName(GetType())) {
        KxUString text;
        text.AssignAscii(name);
        out->Append(text.GetData());
    }
}

void KxOaSceneBase::SetFlags(uint32_t) {}

KxOaSceneBase* KxOaSceneBase::Clone(KxOaCopyContext* context) {
    // The target is this object, so CopyNamesTo returns at once; the answer carries no extra
    // reference.
    CopyNamesTo(context, this);
    return this;
}

const char* KxOaSceneBase::GetTypeName() const {
    if (m_classUserName) return m_classUserName->GetInternalName();
    return KxOaGetTypeName(GetType());
}

void KxOaSceneBase::SetClassUserName(KxUName* name) {
    if (name == m_classUserName) return;
    if (name) name->AddRef();
    if (m_classUserName) KxUName::Release(m_classUserName);
    m_classUserName = name;
}

void KxOaSceneBase::CopyNamesTo(KxOaCopyContext* context, KxOaSceneBase* target) const {
    if (target == this) return;
    target->m_userName.Assign(m_userName.GetData());
    const char16_t* userText = m_classUserName ? m_classUserName->GetUserName() : nullptr;
    const char* typeName = GetTypeName();
    if (!userText || !typeName) return;
    // Interned instead of shared, so the copy's name comes from the context's table. A source
    // without a class user name returned above and left the target's as it was.
    target->SetClassUserName(context->GetNameTable()->Intern(userText, typeName));
}

KxOaCopyContext::KxOaCopyContext() : m_names(new KxUNameTable) {}

KxOaCopyContext::~KxOaCopyContext() {
    // Each pair owns one reference to the source, kept as the key, and one to the copy. Objects
    // deleted here release their class user names, so the name table goes last.
    for (KxUDictIter* it = KxUDictIter::Begin(m_copies); it; KxUDictIter::Next(it)) {
        KxOaBase::Release(reinterpret_cast<KxOaBase*>(it->Key()));
        KxOaBase::Release(static_cast<KxOaBase*>(it->Value()));
    }
    delete m_names;
}

KxOaBase* KxOaCopyContext::FindCopy(const KxOaBase* source) const {
    void* copy = nullptr;
    m_copies.FindInt(reinterpret_cast<uintptr_t>(source), &copy);
    return static_cast<KxOaBase*>(copy);
}

void KxOaCopyContext::AddCopy(KxOaBase* source, KxOaBase* copy) {
    // Counted before the earlier copy is released, so adding the same pair again does not delete
    // the copy: its count goes 1, 2, 1.
    copy->AddRef();
    void** slot = m_copies.FindIntSlot(reinterpret_cast<uintptr_t>(source));
    if (slot) {
        KxOaBase::Release(static_cast<KxOaBase*>(*slot));
        *slot = copy;
        return;
    }
    // The source is counted once, for a new pair; replacing a copy leaves that reference standing.
    source->AddRef();
    m_copies.AddInt(reinterpret_cast<uintptr_t>(source), copy);
}

namespace {

// Divides the two layouts so that names are stored once: at version 21 Write stores nothing and
// WriteNamesBefore22 stores them, at 22 it is the other way round.
constexpr int32_t kBaseNamesVersion = 22;

void WriteNames(KxUWriteStream* stream, const KxUString& userName, KxUName* className) {
    stream->WriteKxUString(userName);
    KxUStreamWriteName(stream, className);
}

}  // namespace

void KxOaSceneBase::Write(KxUWriteStream* stream) {
    if (stream->schemaVersion >= kBaseNamesVersion) WriteNames(stream, m_userName, m_classUserName);
}

void KxOaSceneBase::Read(KxUReadStream* stream) {
    if (stream->dataVersion < kBaseNamesVersion) return;
    stream->ReadWideString(m_userName);
    ReadClassName(stream);
}

void KxOaSceneBase::WriteNamesBefore22(KxUWriteStream* stream) {
    if (stream->schemaVersion < kBaseNamesVersion) WriteNames(stream, m_userName, m_classUserName);
}

void KxOaSceneBase::ReadNamesBefore22(KxUReadStream* stream) {
    if (stream->dataVersion >= kBaseNamesVersion) return;
    stream->ReadWideString(m_userName);
    ReadClassName(stream);
}

// Stores the class name without the user name; ReadClassNameBefore22 is the counterpart and leaves
// m_userName untouched.
void KxOaSceneBase::WriteClassNameBefore22(KxUWriteStream* stream) {
    if (stream->schemaVersion < kBaseNamesVersion) KxUStreamWriteName(stream, m_classUserName);
}

void KxOaSceneBase::ReadClassNameBefore22(KxUReadStream* stream) {
    if (stream->dataVersion < kBaseNamesVersion) ReadClassName(stream);
}

void KxOaSceneBase::ReadClassName(KxUReadStream* stream) {
    SetClassUserName(KxUStreamReadName(stream));
}
