// The JSON object base: the shared header of every object and the process-wide factory registry,
// which lives while the component "KxOpJsonObject" is initialised.
#include "bridge/json_object.h"

#include <cstring>
#include <vector>

#include "runtime/component.h"
#include "runtime/vector.h"
#include "storage/json_stream.h"

namespace {

// Links type names to the factories that make their objects, and checks the same name again in
// each object's header. Factories are appended on registration, and lookup and removal scan from
// the front, so the oldest of a name wins. The list pointer doubles as the registry's state: it is
// null before Init and after the final Term, and the registry calls test it. None of them takes a
// lock, so callers must keep them from overlapping across threads.
KxUComponent g_json_object_component;
// Owned entries in registration order; in the C heap, where leak checkers see what they hold.
std::vector<KxOpJsonObjectFactory*>* g_factories = nullptr;

// Null and empty text count as equal.
bool SameText(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

}  // namespace

KxOpJsonObject::KxOpJsonObject(const char* typeName, int32_t maxVersion) : m_maxVersion(maxVersion) {
    m_typeName.Assign(typeName);
}

KxOpJsonObject::~KxOpJsonObject() = default;

// A wrong type does not stop the reading, but it leaves the error set, so even a good version then
// comes back as 0. An error from before the header has the same effect.
int32_t KxOpJsonObject::ReadHeader(KxUJsonStream* stream) {
    KxUString8 type;
    stream->HasMember("Type");
    stream->ReadString8(&type);
    if (!SameText(type.GetData(), GetTypeName())) stream->SetError();
    stream->HasMember("Version");
    const int32_t version = stream->ReadInt32();
    if (version < 1 || version > m_maxVersion) {
        stream->SetError();
        return 0;
    }
    return stream->HasError() ? 0 : version;
}

void KxOpJsonObject::WriteHeader(KxUJsonStream* stream, int32_t version) {
    // The members are still written after a bad version; the error is what marks the output as
    // failed.
    if (version < 0 || version > m_maxVersion) stream->SetError();
    stream->SetName("Type");
    stream->WriteString8(GetTypeName());
    stream->SetName("Version");
    stream->WriteInt32(version);
}

void KxOpJsonObject::Init() {
    if (!KxUComponent::Init(&g_json_object_component, "KxOpJsonObject")) return;
    KxUJsonStream::Init();
    KxUVector::Init();
    g_factories = new std::vector<KxOpJsonObjectFactory*>;
}

void KxOpJsonObject::Term() {
    if (!KxUComponent::Term(&g_json_object_component)) return;
    // Factories whose components forgot to remove them go with the registry.
    for (KxOpJsonObjectFactory* factory : *g_factories) delete factory;
    delete g_factories;
    // Clearing the pointer makes later registry calls take their early exits instead of using the
    // deleted list.
    g_factories = nullptr;
    KxUVector::Term();
    KxUJsonStream::Term();
}

int32_t KxOpJsonObject::IsInitialised() {
    return g_json_object_component.initCount;
}

KxOpJsonObject* KxOpJsonObject::CreateByType(const char* type) {
    if (!g_factories || !type || !*type) return nullptr;
    for (KxOpJsonObjectFactory* factory : *g_factories)
        if (SameText(factory->GetTypeName(), type)) return factory->Create();
    return nullptr;
}

void KxOpJsonObject::RegisterFactory(KxOpJsonObjectFactory* factory) {
    if (!factory) return;
    if (!g_factories) {
        // The caller has already given the factory up, so it would leak if it were merely ignored.
        delete factory;
        return;
    }
    g_factories->push_back(factory);
}

void KxOpJsonObject::UnregisterFactory(const char* type) {
    if (!g_factories) return;
    for (auto it = g_factories->begin(); it != g_factories->end(); ++it) {
        if (!SameText((*it)->GetTypeName(), type)) continue;
        // The pointer is saved because erasing invalidates the iterator; for the same reason the
        // loop ends here. A later factory of the same name becomes the one found.
        KxOpJsonObjectFactory* factory = *it;
        g_factories->erase(it);
        delete factory;
        return;
    }
}

KxOpJsonObjectFactory::~KxOpJsonObjectFactory() = default;
