#pragma once
#include <cstdint>
#include <vector>

#include "kernel/element_copy.h"
#include "math/transform.h"
#include "runtime/vector.h"

class KxOaFragment;
class KxOaInstanceLink;
class KxOaNode;

// A snapshot of the displayed transform overrides: per leaf occurrence whose first fragment is
// overridden, that fragment's T(4,5). A copy read from an old file set holds its transforms in the
// legacy frame, which applying converts back.
class KX_API KxOpShadFragTransformElementCopy : public KxOpElementCopy {
public:
    enum : int32_t { eLegacyFrameVersion = 240 };

    explicit KxOpShadFragTransformElementCopy(KxOpElementClass* elementClass)
        : KxOpElementCopy(elementClass) {}

    void Write(KxOpElementWriteContext& context) override;
    // A bad count is error 16; entries naming no geometry occurrence are dropped; a stream error
    // keeps the entries read before it.
    void Read(KxOpElementReadContext& context) override;
    uint32_t GetSize() override;
    void ApplyModelAction(KxOpModelAction& action) override;

    void Clear();
    // Every leaf below every occurrence of the root; 0 without a root or for a copy of another class.
    int32_t Capture(KxOaNode* sceneRoot);
    // The override to apply to the entry's leaf, converted back from the legacy frame when the
    // copy holds it so.
    KxLTransform3f GetOverride(int32_t i) const;

    // Old file sets store an override T of a fragment with placement levels as A⁻¹·B·A·T, with
    // A = T(3,4) and B = T(1,3); other fragments store it as it is.
    static bool UsesLegacyFrame(int32_t purpose, int32_t version);
    static KxLTransform3f ToLegacyFrame(KxOaFragment* first, const KxLTransform3f& transform);
    static KxLTransform3f FromLegacyFrame(KxOaFragment* first, const KxLTransform3f& stored);

    KxUPtrVector<KxOaInstanceLink> leaves;
    std::vector<KxLTransform3f> transforms;  // entry i for leaf i
    bool legacyFrame = false;
};
