#pragma once
#include <cstddef>
#include <cstdint>

#include "math/matrix.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/api.h"

class KxUReadStream;
class KxUWriteStream;

// A level of a core shape's placement captured when the application first moves the shape, so
// that the decomposition the nodes gave can be restored. Owned by its shape (not counted); when
// both levels are captured the first object holds level 1 and owns the linked one, level 2.
class KX_API KxOaInternalTransform {
public:
    enum Kind : int32_t { kDefault = 0, kTranslation = 1, kTranslationRotation = 2 };

    // A copy of t validated with the maths length tolerance, in the smallest class that holds it:
    // any part besides a rotation and a translation gives the default class, a rotation the
    // rotation class, a translation alone the translation class; the identity gives none.
    static KxOaInternalTransform* Create(const KxLTransform3f* t, bool mirrored);
    // An empty one of kind 0 (identity 3x3), 1 or 2; none for any other kind.
    static KxOaInternalTransform* CreateOfKind(int32_t kind);

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaInternalTransform() = default;
    KxOaInternalTransform(const KxOaInternalTransform&) = delete;
    KxOaInternalTransform& operator=(const KxOaInternalTransform&) = delete;
    virtual ~KxOaInternalTransform();  // the linked one goes too
    virtual int32_t GetKind() const = 0;
    // Fills out; answers the mirrored flag.
    virtual bool GetTransform(KxLTransform3f* out) const = 0;
    // The stored body (reals in the stream's precision); the kind travels before it.
    virtual void Write(KxUWriteStream* stream) const = 0;
    virtual void Read(KxUReadStream* stream) = 0;

    KxOaInternalTransform* linked = nullptr;  // owned
};

class KX_API KxOaDefaultInternalTransform : public KxOaInternalTransform {
public:
    int32_t GetKind() const override { return kDefault; }
    bool GetTransform(KxLTransform3f* out) const override;  // traits 23
    void Write(KxUWriteStream* stream) const override;      // 9 reals, 3 reals, bool word
    void Read(KxUReadStream* stream) override;

    KxLMatrix3f linear = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    KxLVec3f translation = {0, 0, 0};
    int32_t mirrored = 0;
};

class KX_API KxOaTransInternalTransform : public KxOaInternalTransform {
public:
    int32_t GetKind() const override { return kTranslation; }
    bool GetTransform(KxLTransform3f* out) const override;  // traits 16, never mirrored
    void Write(KxUWriteStream* stream) const override;      // 3 reals
    void Read(KxUReadStream* stream) override;

    KxLVec3f translation = {0, 0, 0};
};

class KX_API KxOaTransRotInternalTransform : public KxOaInternalTransform {
public:
    int32_t GetKind() const override { return kTranslationRotation; }
    bool GetTransform(KxLTransform3f* out) const override;  // traits 17, never mirrored
    void Write(KxUWriteStream* stream) const override;      // 3 reals, then 4 reals
    void Read(KxUReadStream* stream) override;

    KxLVec3f translation = {0, 0, 0};
    KxLRotation rotation = {0, 0, 0, 1};
};
