#pragma once
#include <cstdint>
#include <memory>

#include "kernel/element.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOaFragment;
class KxOaGeometryLink;
class KxOaInstanceLink;
class KxOglAppearance;
class KxOglJsonLustreAsset;
class KxOpKernel;
class KxOpShadFragMaterialClearTempOperation;
class KxOpShadFragMaterialElementCopy;
class KxOpShadFragMaterialOperation;

using KxOpLinkList = KxUPtrVector<KxOaInstanceLink>;

// The document's appearance overrides of fragments: the permanent layer lives in the fragments'
// two appearance slots, the temporary colours, transparencies and polygon modes per leaf
// occurrence in the element's dictionary.
class KX_API KxOpShadFragMaterialElement : public KxOpElement {
public:
    enum : int32_t { eClassFlags = 0x17313, eBaseAppearanceVersion = 438 };
    enum : uint32_t { eNotifyBit = 0x1000000 };

    static void Init();
    static void Term();
    static KxOpElementClass* GetClass() { return s_class; }
    static KxOpShadFragMaterialElement* Of(KxOpKernel* kernel);

    KxOpShadFragMaterialElement();
    ~KxOpShadFragMaterialElement() override;

    KxOpElementClass* GetElementClass() override { return s_class; }
    KxOpElement* CreateNew() override { return new KxOpShadFragMaterialElement; }
    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    // A document's overrides go onto the fragments once the whole scene is read.
    bool EndRead(KxOpElementReadContext& context) override;
    void ApplyModelAction(KxOpModelAction& action) override;
    KxOpElementCopy* CreateCopy() override;
    int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot) override;
    int32_t ApplyCopy(KxOpElementCopy& copy, KxOaNode* sceneRoot, int32_t flags) override;

    // Element-level operations: nothing without a kernel; null links are skipped.
    static void OverrideColour(KxOpKernel* kernel, const KxOpLinkList& links, double r, double g, double b);
    static void OverrideTransparency(KxOpKernel* kernel, const KxOpLinkList& links, double transparency);
    static void OverrideLustreMaterial(KxOpKernel* kernel, const KxOpLinkList& links,
                                       KxOglJsonLustreAsset* asset);
    static void OverrideTempColour(KxOpKernel* kernel, const KxOpLinkList& links, double r, double g,
                                   double b);
    static void OverrideTempTransparency(KxOpKernel* kernel, const KxOpLinkList& links, double transparency);
    static void OverrideTempPolygonMode(KxOpKernel* kernel, const KxOpLinkList& links, int32_t mode);
    static void ResetAppearance(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetColour(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetTransparency(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetColourAndTransparency(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetLustreMaterial(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetModelAppearance(KxOpKernel* kernel);  // the whole current scene
    static void ResetModelColourAndTransparency(KxOpKernel* kernel);
    static void ResetPermAndTempAppearance(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetTempColour(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetTempTransparency(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetTempPolygonMode(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ResetTempAppearance(KxOpKernel* kernel, const KxOpLinkList& links);
    static void ClearAllTemp(KxOpKernel* kernel);
    static void ClearAllTempColour(KxOpKernel* kernel);
    static void ClearAllTempTransparency(KxOpKernel* kernel);
    static void ClearAllTempPolygonMode(KxOpKernel* kernel);

    // Appliers.
    // Above eBatchFragments fragments one document lock with the operation's flags (one record of
    // the whole element); up to it one edit with a lock per changed fragment. Nothing when the
    // operation can change no leaf.
    enum : int32_t { eBatchFragments = 100000 };
    static void ApplyOperation(KxOpKernel* kernel, const KxOpLinkList& links,
                               KxOpShadFragMaterialOperation& op);
    // One edit; each fragment not yet showing the result is set under a lock of its own.
    static void ApplyToLinkLocked(KxOpKernel* kernel, KxOaInstanceLink* link,
                                  KxOpShadFragMaterialOperation& op);
    static void ApplyToLinks(KxOpShadFragMaterialElement* element, const KxOpLinkList& links,
                             KxOpShadFragMaterialOperation& op);
    static void ApplyToLink(KxOpShadFragMaterialElement* element, KxOaInstanceLink* link,
                            KxOpShadFragMaterialOperation& op);
    static void ClearTemp(KxOpKernel* kernel, KxOpShadFragMaterialClearTempOperation& op);

    // Queries of one leaf occurrence.
    static KxOglAppearance* GetAppearance(KxOpKernel* kernel, KxOaInstanceLink* leaf);
    static void GetColour(KxOpKernel* kernel, KxOaInstanceLink* leaf, double colour[3]);
    static double GetTransparency(KxOpKernel* kernel, KxOaInstanceLink* leaf);
    static bool GetTempColour(KxOpKernel* kernel, KxOaInstanceLink* leaf, double colour[3]);
    static bool GetTempTransparency(KxOpKernel* kernel, KxOaInstanceLink* leaf, double* transparency);
    static bool GetTempPolygonMode(KxOpKernel* kernel, KxOaInstanceLink* leaf, int32_t* mode);

    KxUDict* GetTempDict() { return &m_temp; }

private:
    // The appearance the leaf shows after the operation: Effective of N; null leaves it alone.
    KxOglAppearance* ResultFor(KxOaGeometryLink* leaf, KxOpShadFragMaterialOperation& op);
    // N from the operation, then what the leaf shows, set on each fragment not already showing it.
    void ApplyToLeaf(KxOaGeometryLink* leaf, KxOpShadFragMaterialOperation& op);
    // A fragment's record in an undo step: the index of its leaf's permanent appearance in the
    // context's object table, 0xFFFFFFFF for none.
    void WriteFragment(KxOpElementWriteContext& context, KxOaFragment* fragment);
    void ReadFragment(KxOpElementReadContext& context, KxOaFragment* fragment);

    KxUDict m_temp;  // leaf occurrence -> owned KxOpShadFragTempValues
    // While a leaf with temporary values changes under fragment locks: its permanent appearance
    // before the change, which its fragments' undo records carry (held by the applier).
    KxOaGeometryLink* m_changingLeaf = nullptr;
    KxOglAppearance* m_permanentBefore = nullptr;
    std::unique_ptr<KxOpShadFragMaterialElementCopy> m_read;  // read, not yet applied

    static KxOpElementClass* s_class;
    static int32_t s_initCount;
};
