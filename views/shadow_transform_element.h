#pragma once
#include <cstdint>
#include <memory>

#include "kernel/element.h"
#include "math/transform.h"
#include "runtime/vector.h"
#include "views/shadow_transform_ops.h"

class KxOaFragment;
class KxOaInstanceLink;
class KxOpKernel;
class KxOpShadFragTransformElementCopy;
struct KxOpTempTransformBackup;

using KxOpLinkList = KxUPtrVector<KxOaInstanceLink>;

// The document's moves of fragments: the permanent overrides live in the fragments' displayed
// transforms, the temporary moves (animations, interactive drags) per leaf occurrence in the
// element's store, so that the permanent part can change, reset and be saved without them.
class KX_API KxOpShadFragTransformElement : public KxOpElement {
public:
    enum : int32_t { eClassFlags = 0x17313 };
    enum : uint32_t { eNotifyBit = 0x4000000 };
    // The per-fragment record's flags word.
    enum : uint32_t { eFragmentMirrored = 0x1, eFragmentDynamic = 0x2, eFragmentOverridden = 0x4 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();
    static KxOpShadFragTransformElement* Of(KxOpKernel* kernel);

    KxOpShadFragTransformElement();
    ~KxOpShadFragTransformElement() override;

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpShadFragTransformElement; }
    void CopyFrom(const KxOpElement& other) override;
    // With a fragment as the lock object, that fragment's record alone; otherwise the captured
    // overrides of the scene.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    // A document's overrides go onto the fragments once the whole scene is read.
    bool EndRead(KxOpElementReadContext& context) override;
    void ApplyModelAction(KxOpModelAction& action) override;
    KxOpElementCopy* CreateCopy() override;
    int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) override;
    int32_t ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t flags) override;

    // Element-level operations; nothing without a kernel.
    static void ApplyTransform(KxOpKernel* kernel, KxOaInstanceLink* link, const KxLTransform3f& transform);
    static void ApplyTempTransform(KxOpKernel* kernel, KxOaInstanceLink* link,
                                   const KxLTransform3f& transform);
    static void ApplyTempTransforms(KxOpKernel* kernel, const KxOpTempTransformBackup& saved);
    static void ResetTransforms(KxOpKernel* kernel, const KxOpLinkList& links);
    // Every leaf back to its permanent position, last to first; the store is emptied. With a
    // backup, what was taken off goes into it in the store's order.
    static void RemoveTempTransforms(KxOpKernel* kernel, KxOpTempTransformBackup* saved);
    // 1 and the leaf's temporary transform when it has a record, else 0.
    static int32_t GetTempTransform(KxOpKernel* kernel, KxOaInstanceLink* leaf, KxLTransform3f* out);

    // Runners: one edit around everything, with lock a nested one per link and a lock per
    // fragment with the operation's flags (a refused fragment is left alone).
    static void RunOnLinks(KxOpKernel* kernel, bool lock, const KxOpLinkList& links,
                           KxOpShadFragOperation& op);
    static void RunOnLink(KxOpKernel* kernel, bool lock, KxOaInstanceLink* link, KxOpShadFragOperation& op);

    // The fragment's transform from stage 2 to its permanent position, the temporary move of its
    // leaf taken out; false for a fragment neither overridden nor recorded.
    static bool GetPermanentTransform(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                                      KxLTransform3f* out);
    static void SetPermanentTransform(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                                      const KxLTransform3f& transform);
    // The per-fragment record: the flags word (kind 12), the permanent transform after bit 2.
    static void WriteFragment(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                              KxUWriteStream* stream);
    static void ReadFragment(KxOpShadFragTransformStore* store, KxOaFragment* fragment,
                             KxUReadStream* stream);

    KxOpShadFragTransformStore* GetStore() { return &m_store; }

private:
    static void RunLink(KxOpKernel* kernel, bool lock, KxOpShadFragTransformStore* store,
                        KxOaInstanceLink* link, KxOpShadFragOperation& op);

    KxOpShadFragTransformStore m_store;
    std::unique_ptr<KxOpShadFragTransformElementCopy> m_read;  // read, not yet applied
};
