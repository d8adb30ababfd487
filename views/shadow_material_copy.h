#pragma once
#include <cstdint>

#include <vector>
#include "kernel/element_copy.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/vector.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOglAppearance;

// Accepts the fragments that are overridden; they show their current appearance.
class KX_API KxOpFragmentLogicalProxy : public KxOpFragmentProxy {
public:
    bool HasAppearance(KxOaFragment* fragment) override;
    KxOglAppearance* GetAppearance(KxOaFragment* fragment) override;
};

// One colour or transparency a saved group gives a geometry occurrence, where it differs from the
// occurrence's model appearance; -1.0 for a value the group leaves alone.
struct KxOpColourOverride {
    KxOaInstanceLink* link;
    double colour[3];
    double transparency;
};

// A value snapshot of the permanent overrides: groups of occurrences showing one appearance each,
// and the appearance of everything outside the groups.
class KX_API KxOpShadFragMaterialElementCopy : public KxOpElementCopy {
public:
    enum : int32_t { eBaseAppearanceVersion = 438, eNodeRefVersion = 34 };

    struct Group {
        KxOglAppearance* appearance;  // counted
        KxUPtrVector<KxOaInstanceLink> links;
    };

    explicit KxOpShadFragMaterialElementCopy(KxOpElementClass* elementClass)
        : KxOpElementCopy(elementClass) {}
    KxOpShadFragMaterialElementCopy(const KxOpShadFragMaterialElementCopy& other);
    ~KxOpShadFragMaterialElementCopy() override;

    void Write(KxOpElementWriteContext& context) override;
    // Bad counts and objects that are no appearance end the reading with error 16; the groups
    // read before stay.
    void Read(KxOpElementReadContext& context) override;
    uint32_t GetSize() override;
    void ApplyModelAction(KxOpModelAction& action) override;
    // Groups of equal appearances become one, links appended in order.
    void MergeEqualGroups();

    // A clone of appearance (null for none) becomes the base appearance, which is answered.
    KxOglAppearance* SetModelAppearance(KxOglAppearance* appearance);
    // Takes a clone of appearance; the copy holds the links.
    void AddGroup(KxOglAppearance* appearance, KxUPtrVector<KxOaInstanceLink>&& links);
    void Clear();

    // 0 without a scene root or for a copy of another class.
    static int32_t CaptureCopyWith(KxOpShadFragMaterialElementCopy& copy, KxOaNode* sceneRoot,
                                   KxOpFragmentProxy& proxy, KxOglAppearance* baseAppearance);
    // The copy without a base appearance: that goes into one last group of every leaf with
    // fragments not at or below a group's link. The caller owns the result.
    static KxOpShadFragMaterialElementCopy* MakeLegacyCopy(const KxOpShadFragMaterialElementCopy& copy,
                                                           KxOaNode* sceneRoot);
    static void ListColourOverrides(const KxOpShadFragMaterialElementCopy& copy, KxOaNode* sceneRoot,
                                    std::vector<KxOpColourOverride>* out);

    KxUPtrVector<Group> groups;                 // owned
    KxOglAppearance* baseAppearance = nullptr;  // counted

private:
    void WriteGroups(KxOpElementWriteContext& context) const;
};
