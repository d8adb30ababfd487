#pragma once
#include <cstdint>
#include <vector>

#include "math/transform.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOaFragment;
class KxOaInstanceLink;
class KxOpKernel;

// What a leaf with a temporary move carries: its transform from stage 2 to the permanent position
// and the temporary moves on top. The leaf shows stage 2 followed by permanent·temporary.
struct KxOpShadFragTransformRecord {
    KxLTransform3f permanent;
    bool permanentlyOverridden = false;
    KxLTransform3f temporary;
};

// The leaves with a temporary move, in the order their records were made, with a hash index from
// leaf to position so that an animation frame over many leaves costs the same per leaf.
class KX_API KxOpShadFragTransformStore {
public:
    KxOpShadFragTransformRecord* Find(const KxOaInstanceLink* leaf);
    // A new record takes the first fragment's T(2,5) and its overridden flag.
    KxOpShadFragTransformRecord* FindOrCreate(KxOaInstanceLink* leaf);
    // Keeps the entries keep accepts, in their order.
    template <typename Keep>
    void Filter(Keep keep) {
        int32_t kept = 0;
        for (int32_t i = 0; i < m_leaves.GetLength(); ++i) {
            if (!keep(m_leaves[i])) continue;
            m_leaves[kept] = m_leaves[i];
            m_records[size_t(kept)] = m_records[size_t(i)];
            ++kept;
        }
        m_leaves.Resize(kept);
        m_records.resize(size_t(kept));
        Reindex();
    }
    void Clear();
    int32_t GetCount() const { return m_leaves.GetLength(); }
    KxOaInstanceLink* GetLeaf(int32_t i) const { return m_leaves[i]; }
    KxOpShadFragTransformRecord& GetRecord(int32_t i) { return m_records[size_t(i)]; }

private:
    void Reindex();

    KxUPtrVector<KxOaInstanceLink> m_leaves;
    std::vector<KxOpShadFragTransformRecord> m_records;
    KxUDict m_index;  // leaf -> 1 + position
};

// A command run over the leaves below links, optionally with a lock per fragment. No destructor
// slot: operations live on their caller's stack.
class KX_API KxOpShadFragOperation {
public:
    explicit KxOpShadFragOperation(uint32_t flags) : flags(flags) {}

    virtual void BeginLink(KxOpKernel*, KxOaInstanceLink*) {}
    virtual bool ApplyToLeaf(KxOpKernel*, KxOaInstanceLink*, KxOpShadFragTransformStore*) { return false; }
    virtual void EndLeaf(KxOpKernel*, KxOaInstanceLink*, KxOpShadFragTransformStore*) {}
    virtual void EndLink(KxOpKernel*, KxOaInstanceLink*) {}
    virtual bool ApplyToFragment(KxOpKernel*, KxOaFragment*) { return false; }

    uint32_t flags;  // the change flags of the per-fragment locks

protected:
    ~KxOpShadFragOperation() = default;
};

enum : uint32_t {
    kKxOpShadFragPermanentFlags = 0x4000000,  // the element class's bit
    kKxOpShadFragTemporaryFlags = 0x1008,     // with the kernel's transient bit 0x1000
};

// The permanent move: a leaf with a record moves its permanent part and shows permanent·temporary.
class KX_API KxOpApplyTransform final : public KxOpShadFragOperation {
public:
    explicit KxOpApplyTransform(const KxLTransform3f& transform)
        : KxOpShadFragOperation(kKxOpShadFragPermanentFlags), transform(transform) {}
    bool ApplyToLeaf(KxOpKernel* kernel, KxOaInstanceLink* leaf, KxOpShadFragTransformStore* store) override;
    bool ApplyToFragment(KxOpKernel* kernel, KxOaFragment* fragment) override;

    KxLTransform3f transform;
    bool hasRecord = false;
    KxLTransform3f combined;
};

// The temporary move: the leaf's record (made when absent) takes it on top.
class KX_API KxOpApplyTempTransform final : public KxOpShadFragOperation {
public:
    explicit KxOpApplyTempTransform(const KxLTransform3f& transform)
        : KxOpShadFragOperation(kKxOpShadFragTemporaryFlags), transform(transform) {}
    bool ApplyToLeaf(KxOpKernel* kernel, KxOaInstanceLink* leaf, KxOpShadFragTransformStore* store) override;
    bool ApplyToFragment(KxOpKernel* kernel, KxOaFragment* fragment) override;

    KxLTransform3f transform;
};

// Back to the model position, the temporary move of a leaf with a record applied again.
class KX_API KxOpResetTransform final : public KxOpShadFragOperation {
public:
    KxOpResetTransform() : KxOpShadFragOperation(kKxOpShadFragPermanentFlags) {}
    bool ApplyToLeaf(KxOpKernel* kernel, KxOaInstanceLink* leaf, KxOpShadFragTransformStore* store) override;
    bool ApplyToFragment(KxOpKernel* kernel, KxOaFragment* fragment) override;

    bool hasRecord = false;
    KxLTransform3f temporary;
};

// A fragment shown at its permanent position: above stage 2 by the transform, or with reset at
// T(0,4)·permanent (the model position when the permanent transform is the identity).
class KX_API KxOpSetTransform final : public KxOpShadFragOperation {
public:
    KxOpSetTransform(const KxLTransform3f& permanent, bool reset)
        : KxOpShadFragOperation(kKxOpShadFragTemporaryFlags), permanent(permanent), reset(reset) {}
    bool ApplyToFragment(KxOpKernel* kernel, KxOaFragment* fragment) override;

    KxLTransform3f permanent;
    bool reset;
};

// The fragment's transform between two stages, the identity when it has none.
KX_API KxLTransform3f KxOpFragmentStageTransform(KxOaFragment* fragment, int32_t from, int32_t to);
// A fragment's mirrored flag and dynamic run transform, as the placement setters take them.
KX_API bool KxOpFragmentIsMirrored(KxOaFragment* fragment);
KX_API bool KxOpFragmentIsOverridden(KxOaFragment* fragment);
// The first fragment of a geometry occurrence; null for a group's link or a leaf without fragments.
KX_API KxOaFragment* KxOpFirstFragmentOf(KxOaInstanceLink* link);
