// The captured placement levels of moved core shapes.
#include "scene/internal_transform.h"

#include <new>

#include "math/vector.h"
#include "runtime/memory.h"
#include "storage/object_stream.h"

void* KxOaInternalTransform::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    // A throwing operator new must not return null, or the constructor would run on a null
    // address.
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaInternalTransform::operator delete(void* block, size_t size) {
    // The alignment has to repeat the 8 given to Alloc.
    KxUMemory::Free(block, size, 8);
}

KxOaInternalTransform::~KxOaInternalTransform() {
    // Each level owns the next, so deleting the first one frees the whole chain recursively.
    delete linked;
}

// Picks the smallest kind that can hold the transform; the caller owns the result. The identity
// gives null, so callers must be ready for that.
KxOaInternalTransform* KxOaInternalTransform::Create(const KxLTransform3f* t, bool mirrored) {
    KxLTransform3f copy;
    // Validation may change the transform, and t is const, so it works on a copy. The kind is
    // chosen from the traits left afterwards.
    KxLTransform3f::Copy(&copy, t);
    KxLTransform3f::Validate(&copy, KxLMathsLengthEpsilon());
    const uint32_t traits = copy.traits;
    if (traits == 0) return nullptr;
    // Any trait beyond rotation and translation needs the full matrix. Only this kind stores
    // mirrored, since a pure rotation or translation cannot mirror.
    if (traits & ~uint32_t(eKxLTraitsRotation | eKxLTraitsTranslation)) {
        auto* general = new KxOaDefaultInternalTransform;
        const KxLAffine3f* affine = KxLTransform3f::MakeGeneral(&copy);
        general->linear = affine->linear;
        general->translation = affine->translation;
        general->mirrored = mirrored ? 1 : 0;
        return general;
    }
    if (traits & eKxLTraitsRotation) {
        auto* rotated = new KxOaTransRotInternalTransform;
        KxLTransform3f::GetRotation(&copy, &rotated->rotation);
        if (traits & eKxLTraitsTranslation) rotated->translation = copy.affine.translation;
        return rotated;
    }
    auto* moved = new KxOaTransInternalTransform;
    moved->translation = copy.affine.translation;
    return moved;
}

// The result holds no transform yet, only what its constructor sets; Read can fill it. An unknown
// kind gives null.
KxOaInternalTransform* KxOaInternalTransform::CreateOfKind(int32_t kind) {
    switch (kind) {
        case kDefault:
            return new KxOaDefaultInternalTransform;
        case kTranslation:
            return new KxOaTransInternalTransform;
        case kTranslationRotation:
            return new KxOaTransRotInternalTransform;
        default:
            return nullptr;
    }
}

bool KxOaDefaultInternalTransform::GetTransform(KxLTransform3f* out) const {
    const KxLAffine3f affine = {linear, translation};
    KxLTransform3f::SetAffine(out, &affine);
    return mirrored != 0;
}

bool KxOaTransInternalTransform::GetTransform(KxLTransform3f* out) const {
    out->traits = eKxLTraitsTranslation;
    // The identity matrix is written out because out may still hold an earlier transform.
    out->affine.linear = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    out->affine.translation = translation;
    return false;
}

bool KxOaTransRotInternalTransform::GetTransform(KxLTransform3f* out) const {
    // Both traits are set even if the translation is zero.
    out->traits = eKxLTraitsRotation | eKxLTraitsTranslation;
    KxLMatrix3fSetRotation(&out->affine.linear, &rotation);
    out->affine.translation = translation;
    return false;
}

// Thirteen values in all: nine matrix elements, three of translation, one flag. Read must take
// them in the same order, as nothing in the stream marks the fields.
void KxOaDefaultInternalTransform::Write(KxUWriteStream* stream) const {
    stream->WriteRealArray(linear.m, 9);
    stream->WriteRealArray(&translation.x, 3);
    stream->WriteBoolWord(mirrored ? 1u : 0u);
}

void KxOaDefaultInternalTransform::Read(KxUReadStream* stream) {
    stream->ReadRealArray(linear.m, 9);
    stream->ReadRealArray(&translation.x, 3);
    // Any nonzero word becomes 1, so the field holds only 0 or 1 after reading.
    mirrored = stream->ReadBoolWord() != 0 ? 1 : 0;
}

void KxOaTransInternalTransform::Write(KxUWriteStream* stream) const {
    stream->WriteRealArray(&translation.x, 3);
}

void KxOaTransInternalTransform::Read(KxUReadStream* stream) {
    stream->ReadRealArray(&translation.x, 3);
}

// Translation comes before rotation, three reals and then four; changing the order here alone
// would make Read mix them up.
void KxOaTransRotInternalTransform::Write(KxUWriteStream* stream) const {
    stream->WriteRealArray(&translation.x, 3);
    stream->WriteRealArray(&rotation.x, 4);
}

void KxOaTransRotInternalTransform::Read(KxUReadStream* stream) {
    stream->ReadRealArray(&translation.x, 3);
    stream->ReadRealArray(&rotation.x, 4);
}
