/*
 * Writes and reads references to scene objects and converts objects between the forms that
 * different stream versions know. Either way the object passes through the converters of its type
 * until none applies, and the stream context remembers the result, so later references to the same
 * object get the same substitute. Objects that a failed read leaves behind go to KxOaDropUnclaimed
 * with the number they were read under. Objects read in are returned without a count, so whoever
 * keeps one has to add its own, as KxOaReadObjectVector does.
 */
#include "scene/object_io.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "graphics/geometry/node.h"
#include "runtime/error.h"
#include "scene/base.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

namespace {

// A crafted file must not nest definitions deep enough to exhaust the stack.
constexpr int32_t kMaxReservedObjects = 100000;

// One depth for each thread, as each has its own stack. It rises around the read in
// KxOaReadObject, which is entered again for objects defined inside others.
thread_local int32_t t_openDefinitions = 0;

// The objects a conversion went through; the intermediate ones are dropped once it ends.
using Chain = std::vector<KxOaBase*>;

void DropIntermediates(const Chain& chain, KxOaBase* final, KxOaStreamContext* context) {
    if (chain.empty()) return;
    // With a chain of A, B and a final C, A is recorded as replaced by C and just B is dropped; A
    // belongs to the caller.
    context->AddSubstitute(chain.front(), final);
    for (size_t i = 1; i < chain.size(); ++i) KxOaBase::DropFloating(chain[i]);
}

void DropChain(const Chain& chain, KxOaBase* current) {
    // The source belongs to the caller; everything made from it is dropped.
    for (size_t i = 1; i < chain.size(); ++i) KxOaBase::DropFloating(chain[i]);
    // An empty chain means that current is still the caller's source, so it must stay.
    if (!chain.empty()) KxOaBase::DropFloating(current);
}

// Applies the converters of one direction until none applies; false when one failed. The record
// applies when version is below its own.
template <typename Stream, typename Converter>
bool Convert(Stream* stream, int32_t version, KxOaBase** object, Chain* chain,
             Converter KxOaConverterRecord::*pick) {
    for (;;) {
        KxOaBase* substitute = nullptr;
        int32_t count = 0;
        // Looked up afresh each round, since the last substitute may be of another class with
        // converters of its own.
        const KxOaConverterRecord* records = KxOaGetConverters((*object)->GetType(), &count);
        for (int32_t i = 0; i < count; ++i) {
            Converter converter = records[i].*pick;
            if (!converter || version >= records[i].version) continue;
            const int32_t result = converter(stream, *object, &substitute);
            if (result == 0) {
                chain->push_back(*object);
                *object = substitute;
                break;
            }
            // Only a write converter stops the others with 1; for a read converter 1 is "not
            // mine", so that several can share a class (text attributes standing for older forms).
            if (result == 1 && std::is_same_v<Stream, KxUWriteStream>) {
                substitute = nullptr;
                break;
            }
            if (result == 2) {
                DropChain(*chain, *object);
                chain->clear();
                return false;
            }
            // A converter that declined may have set this, and a value left here would be taken
            // below for a finished conversion.
            substitute = nullptr;
        }
        if (!substitute) return true;
    }
}

bool HasConverters(const KxOaBase* object) {
    int32_t count = 0;
    KxOaGetConverters(object->GetType(), &count);
    return count > 0;
}

}  // namespace

void KxOaDropUnclaimed(KxUReadStream* stream, int32_t number, void* object, int32_t streamType) {
    // Callers take the number before they read, so it fits an object defined by that read. If 8
    // was next and a reference back to object 3 came, number 8 does not give that object and it is
    // left alone.
    if (!object || stream->ObjectByNumber(number) != object) return;
    if (KxOaStreamTypeToType(streamType) != 0) {
        auto* base = static_cast<KxOaBase*>(object);
        if (base->GetRefCount() > 0) return;
        // A later reference to the number must read as null, not as the freed object.
        stream->DropObject(number);
        KxOaBase::DropFloating(base);
    } else if (KxOglNode::GetTypeForStreamId(streamType) != 0) {
        KxOglNode::DisposeRefused(stream, number, static_cast<KxOglNode*>(object));
    } else if (const auto* disposer =
                   static_cast<const KxOaStreamTypeDisposer*>(KxOaGetStreamTypeData(streamType))) {
        disposer->dispose(object);
    }
}

bool KxOaWriteObject(KxUWriteStream* stream, KxOaBase* object) {
    if (!object) {
        stream->WriteObjectRef(nullptr, 0, nullptr);
        return true;
    }
    if (!KxOaIsRegisteredType(object->GetType())) {
        KxUError::RaiseF(1, KxOaBase::GetComponent(), "Cannot write a scene object of unregistered type %d",
                         object->GetType());
        stream->SetError(19);
        return false;
    }
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (context && stream->schemaVersion < kKxOaStreamVersion && HasConverters(object)) {
        // An object written twice must go out as the same substitute, or the second reference
        // would define a new object.
        if (KxOaBase* known = context->FindSubstitute(object)) {
            object = known;
        } else {
            Chain chain;
            KxOaBase* current = object;
            if (!Convert(stream, stream->schemaVersion, &current, &chain, &KxOaConverterRecord::write)) {
                stream->SetError(23);
                return false;
            }
            DropIntermediates(chain, current, context);
            object = current;
        }
    }
    // Taken after conversion, as the substitute may be of another class than the object passed in.
    const int32_t id = KxOaGetStreamTypeOf(object->GetType());
    if (id == 0) {
        stream->SetError(19);
        return false;
    }
    stream->WriteObjectRef(object, id, object->GetPreservedData());
    return true;
}

KxOaBase* KxOaReadObject(KxUReadStream* stream) {
    if (t_openDefinitions >= kKxOaMaxNestedDefinitions) {
        stream->SetError(16);
        return nullptr;
    }
    int32_t id = -1;
    KxUStreamRemainder* record = nullptr;
    bool unknown = false;
    void* failed = nullptr;
    const int32_t number = stream->NextObjectNumber();
    ++t_openDefinitions;
    void* read = stream->ReadObjectRefReporting(&id, &record, &unknown, &failed);
    --t_openDefinitions;
    if (failed) KxOaDropUnclaimed(stream, number, failed, id);
    if (unknown) {
        stream->SetError(24);
        return nullptr;
    }
    auto* object = static_cast<KxOaBase*>(read);
    if (!object) {
        if (record) record->Release();
        return nullptr;
    }
    // Until this check passes, the pointer may not be a scene object at all, so none of its
    // methods is called above.
    if (KxOaStreamTypeToType(id) == 0) {
        stream->SetError(24);
        if (record) record->Release();
        KxOaDropUnclaimed(stream, number, object, id);
        return nullptr;
    }
    if (stream->error) {
        if (record) record->Release();
        KxOaDropUnclaimed(stream, number, object, id);
        return nullptr;
    }
    // The record is the object's once accepted; otherwise its count is given up here.
    if (record && !object->AcceptPreservedData(record)) record->Release();
    KxOaStreamContext* context = KxOaStreamContext::Get(*stream);
    if (stream->dataVersion != kKxOaStreamVersion && context && HasConverters(object)) {
        // A reference back to a converted object yields the old form again, so the substitute has
        // to be looked up.
        if (KxOaBase* known = context->FindSubstitute(object)) return known;
        Chain chain;
        KxOaBase* current = object;
        if (!Convert(stream, stream->dataVersion, &current, &chain, &KxOaConverterRecord::read))
            return nullptr;
        DropIntermediates(chain, current, context);
        object = current;
    }
    return object;
}

KxOaBase* KxOaReadObjectOfKind(KxUReadStream* stream, int32_t typeIndex) {
    const int32_t number = stream->NextObjectNumber();
    KxOaBase* object = KxOaReadObject(stream);
    if (!object || KxOaTypeIsKindOf(object->GetType(), typeIndex)) return object;
    stream->SetError(24);
    // A back reference may name an object still being read, or one its holders have yet to claim.
    KxOaDropUnclaimed(stream, number, object, KxOaGetStreamTypeOf(object->GetType()));
    return nullptr;
}

void KxOaReleaseObjectVector(KxUPtrVector<KxOaBase>* vector) {
    for (int32_t i = 0; i < vector->GetLength(); ++i) KxOaBase::Release((*vector)[i]);
    vector->Resize(0);
}

bool KxOaReadObjectVector(KxUPtrVector<KxOaBase>* vector, KxUReadStream* stream) {
    KxOaReleaseObjectVector(vector);
    const int32_t count = stream->ReadCount();
    // The count comes from the data, so a claimed 2000000 reserves 100000 and the rest grows as
    // objects really arrive.
    vector->Reserve(std::min(count, kMaxReservedObjects));
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOaBase* object = KxOaReadObject(stream);
        if (!object) {
            stream->SetError(16);
            KxOaReleaseObjectVector(vector);
            return false;
        }
        // Claimed before the next read, so each entry holds a count that KxOaReleaseObjectVector
        // can give back if a later one fails.
        object->AddRef();
        vector->PushBack(object);
    }
    if (!stream->error) return true;
    KxOaReleaseObjectVector(vector);
    return false;
}
