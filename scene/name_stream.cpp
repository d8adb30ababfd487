/*
 * Carries KxUName objects through scene streams as shared, reference-counted stream objects.
 * Initialise registers a stream type with the callbacks here and installs the two hooks, through
 * which names are then written and read. WriteHook leads to WriteName; ReadHook has the stream
 * create and fill a record, checks its type, and passes it to Intern to be matched with the names
 * the scene context already knows.
 */
#include "scene/name_stream.h"

#include "runtime/component.h"
#include "runtime/name.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

int32_t KxOaName::s_streamType = 0;

namespace {

KxUComponent g_name_stream_component;

// Streams before version 3 hold the user text alone, and their readers read nothing more.
constexpr int32_t kInternalNameVersion = 3;

bool WriteName(KxUWriteStream* stream, int32_t, void* object) {
    auto* name = static_cast<KxUName*>(object);
    // From version 3 on the full record is written. At version 2 a name with texts "Pipe" and
    // "TestStored" leaves only "Pipe" in the stream.
    if (stream->schemaVersion >= kInternalNameVersion) return KxUName::WriteRecord(stream, name);
    stream->WriteWideString(name->GetUserName());
    return true;
}

void* CreateName(KxUReadStream*, int32_t classIndex, int32_t, int32_t* created) {
    *created = classIndex;
    return KxUName::NewRecord();
}

// The table's name equal to this one; a name it does not know yet joins it. Only a name the table
// holds is remembered: the stream may free its other records at its end.
KxUName* Intern(KxOaStreamContext* context, KxUName* name) {
    if (name == context->lastInternedName) return name;
    void* interned = nullptr;
    if (!context->names.Find(name, &interned)) {
        // The name is both key and value, so a later equal name finds this object.
        context->names.Add(name, name);
        interned = name;
    }
    if (interned == name) context->lastInternedName = name;
    return static_cast<KxUName*>(interned);
}

bool ReadName(KxUReadStream* stream, int32_t, void* object) {
    return KxUName::ReadRecord(stream, static_cast<KxUName*>(object));
}

// Drops the stream's own reference at its end.
void FinishName(KxUReadStream*, int32_t, void* object, KxUStreamClass*) {
    KxUName::ReleaseRecord(object);
}

}  // namespace

void KxOaName::Initialise() {
    if (!KxUComponent::Init(&g_name_stream_component, "KxOaName")) return;
    KxOaBase::Initialise();
    KxUName::Init();
    s_streamType = KxOaRegisterStreamType("KxOaRefMultiString", WriteName, CreateName, ReadName, 0);
    KxOaGetStreamFormat()->GetClass(s_streamType)->finish = FinishName;
    // The hooks go in last because they depend on s_streamType; Terminate removes them before that
    // type is unregistered.
    KxUName::SetStreamHooks(WriteHook, ReadHook);
}

void KxOaName::Terminate() {
    if (!KxUComponent::Term(&g_name_stream_component)) return;
    KxUName::SetStreamHooks(nullptr, nullptr);
    KxOaUnregisterStreamType(s_streamType);
    KxUName::Term();
    KxOaBase::Terminate();
}

int32_t KxOaName::IsInitialised() {
    return g_name_stream_component.initCount;
}

void KxOaName::WriteHook(KxUWriteStream* stream, KxUName* name) {
    stream->WriteObjectRef(name, s_streamType, nullptr);
}

KxUName* KxOaName::ReadHook(KxUReadStream* stream) {
    int32_t id = -1;
    bool unknown = false;
    void* failed = nullptr;
    // Taken before the read, which may itself use up object numbers; the clean-up calls need the
    // number this read began with.
    const int32_t number = stream->NextObjectNumber();
    void* name = stream->ReadObjectRefReporting(&id, nullptr, &unknown, &failed);
    if (failed) KxOaDropUnclaimed(stream, number, failed, id);
    if (unknown) stream->SetError(24);
    if (!name) return nullptr;
    // The cast to KxUName holds only for this stream type, so an object of another type is dropped
    // and reported as error 24.
    if (id != s_streamType) {
        stream->SetError(24);
        KxOaDropUnclaimed(stream, number, name, id);
        return nullptr;
    }
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (!context) return static_cast<KxUName*>(name);
    return Intern(context, static_cast<KxUName*>(name));
}
