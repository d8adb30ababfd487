// File optimisation: repeated redlines and dead override records of saved views go, a node keeps
// only its first material, and leaves with equal appearances share the first one met.
#include <cstring>
#include <unordered_set>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/auto_lock.h"
#include "kernel/element_record.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/view.h"

namespace {

constexpr double kPassStep = 0.25;

// A pass's progress step with its text; reports count / total and answers whether to go on.
class PassProgress {
public:
    PassProgress(KxOpProgress* progress, const char16_t* text) : m_progress(progress) {
        if (progress) progress->BeginStep(kPassStep, text);
    }
    ~PassProgress() {
        if (m_progress) m_progress->EndStep(1);
    }
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;

    bool Report(int64_t count, int64_t total) {
        if (!m_progress || total <= 0) return true;
        return m_progress->SetFraction(double(count) / double(total), 0);
    }

private:
    KxOpProgress* m_progress;
};

// Every view of the tree, depth first in child order.
template <typename Visit>
bool ForEachView(KxOpSavedItem* item, const Visit& visit) {
    if (auto* view = dynamic_cast<KxOpView*>(item)) return visit(view);
    auto* folder = dynamic_cast<KxOpGroupItem*>(item);
    for (int32_t i = 0; folder && i < folder->GetChildCount(); ++i)
        if (!ForEachView(folder->GetChild(i), visit)) return false;
    return true;
}

KxOpElementClass* SavedViewsClass() {
    const int32_t index = KxOpElementClass::FindIndex("KxOpSavedViewsElement");
    return index >= 0 ? KxOpElementClass::Get(index) : nullptr;
}

// Every saved view compacted under one lock of the saved-views element: size gives a view's
// entries for the progress total, compact(view, &count, total) answers whether to go on.
template <typename Size, typename Compact>
void CompactViews(KxOpKernel* kernel, const Size& size, const Compact& compact) {
    KxOpElementClass* record = SavedViewsClass();
    auto* element =
        record ? dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(record->index)) : nullptr;
    if (!element) return;
    int64_t total = 0;
    ForEachView(element->GetRoot(), [&](KxOpView* view) {
        total += size(view);
        return true;
    });
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, kernel, 4096, nullptr);
    if (!lock.GetRegistration()) return;
    element = dynamic_cast<KxOpSavedItemsElement*>(
        kernel->GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return;
    int64_t count = 0;
    ForEachView(element->GetRoot(), [&](KxOpView* view) { return compact(view, &count, total); });
}

// The redlines of the view without repetitions, in their order; false when the progress stopped
// the pass (the entries not yet taken stay as they were).
bool CompactRedlines(KxOpView* view, PassProgress* progress, int64_t* count, int64_t total) {
    KxOpRedlineList& list = view->GetRedlines();
    KxUPtrVector<KxOpRedline> all;
    list.TakeAll(&all);
    const int32_t entries = all.GetLength();
    KxOpRedlineList kept;
    kept.world3d = list.world3d;
    bool going = true;
    for (int32_t i = 0; i < entries; ++i) {
        KxOpRedline* entry = all[i];
        if (!going) {
            kept.Append(entry);
            continue;
        }
        bool repeated = false;
        for (int32_t k = 0; k < kept.GetCount() && !repeated; ++k) repeated = kept.GetAt(k)->IsEqual(*entry);
        if (repeated)
            delete entry;
        else
            kept.Append(entry);
        going = progress->Report(++*count, total);
    }
    list.Swap(kept);
    return going;
}

bool CompactOverrides(KxOpView* view, PassProgress* progress, int64_t* count, int64_t total) {
    KxUPtrVector<KxOpOverrideHandle>& handles = view->GetOverrides();
    int32_t to = 0;
    for (int32_t i = 0; i < handles.GetLength(); ++i) {
        if (handles[i]->record)
            handles[to++] = handles[i];
        else
            handles[i]->Release();
    }
    handles.Resize(to);
    for (int32_t i = 0; i < handles.GetLength(); ++i) {
        handles[i]->record->Optimise();
        if (!progress->Report(++*count, total)) return false;
    }
    return true;
}

// The value an appearance compares by: equal appearances give equal hashes.
uint64_t HashFloat(uint64_t hash, float value) {
    if (value == 0.0f) value = 0.0f;  // -0 equals +0
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (hash ^ bits) * 0x100000001b3ull;
}

uint64_t HashAppearance(const KxOglAppearance& appearance) {
    const uint32_t flags = appearance.flags & ~uint32_t(KxOglAppearance::kAssetTransparencyKnown);
    uint64_t hash = (0xcbf29ce484222325ull ^ flags) * 0x100000001b3ull;
    if ((flags & KxOglAppearance::kHasMaterial) && appearance.material) {
        const KxOglMaterial& m = *appearance.material;
        for (const float* colour : {m.ambient, m.diffuse, m.specular, m.emissive})
            for (int32_t i = 0; i < 3; ++i) hash = HashFloat(hash, colour[i]);
        hash = HashFloat(hash, m.shininess);
        hash = HashFloat(hash, m.transparency);
    }
    if (flags & KxOglAppearance::kHasLighting)
        hash = (hash ^ uint32_t(appearance.lighting)) * 0x100000001b3ull;
    if (flags & KxOglAppearance::kHasShadeModel) hash = (hash ^ appearance.shadeModel) * 0x100000001b3ull;
    if (flags & KxOglAppearance::kHasPolygonMode) hash = (hash ^ appearance.polygonMode) * 0x100000001b3ull;
    // The multiplications leave the low bits depending on low bits only: mix the high ones down.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return hash;
}

// The distinct appearances met, by value, in one open-addressed table of their hashes: the first
// appearance met of each value is the one kept.
class AppearanceTable {
public:
    AppearanceTable() : m_slots(1024) {}

    // The kept appearance equal to the given one; the given one becomes the kept one when none is.
    KxOglAppearance* FindOrAdd(KxOglAppearance* appearance, uint64_t hash) {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (!slot.appearance) {
                slot = Slot{hash, appearance};
                if (++m_used * 2 > m_slots.size()) Grow();
                return appearance;
            }
            if (slot.hash == hash && (slot.appearance == appearance || slot.appearance->IsEqual(*appearance)))
                return slot.appearance;
        }
    }

    void Prefetch(uint64_t hash) const { __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]); }

    // The appearance kept in the first slot of the hash, for its comparison.
    void PrefetchKept(uint64_t hash) const {
        if (const KxOglAppearance* kept = m_slots[size_t(hash) & (m_slots.size() - 1)].appearance)
            __builtin_prefetch(kept);
    }

private:
    struct Slot {
        uint64_t hash = 0;
        KxOglAppearance* appearance = nullptr;
    };

    void Grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.appearance) continue;
            size_t at = size_t(slot.hash) & mask;
            while (m_slots[at].appearance) at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

}  // namespace

void KxOpKernel::OptimiseFile(KxOpProgress* progress) {
    if (progress) progress->BeginStep(1.0, u"Optimising file...");
    OptimiseRedlines(progress);
    OptimiseOverrides(progress);
    OptimiseAttributes(progress);
    OptimiseAppearances(progress);
    if (progress) progress->EndStep(1);
}

void KxOpKernel::OptimiseRedlines(KxOpProgress* progress) {
    PassProgress pass(progress, u"Optimising redlines...");
    CompactViews(
        this, [](KxOpView* view) { return int64_t(view->GetRedlines().GetCount()); },
        [&](KxOpView* view, int64_t* count, int64_t total) {
            return CompactRedlines(view, &pass, count, total);
        });
}

void KxOpKernel::OptimiseOverrides(KxOpProgress* progress) {
    PassProgress pass(progress, u"Optimising overrides...");
    CompactViews(
        this, [](KxOpView* view) { return int64_t(view->GetOverrides().GetLength()); },
        [&](KxOpView* view, int64_t* count, int64_t total) {
            return CompactOverrides(view, &pass, count, total);
        });
}

void KxOpKernel::OptimiseAttributes(KxOpProgress* progress) {
    PassProgress pass(progress, u"Optimising attributes...");
    if (!m_currentScene) return;
    // Each node once, depth first through groups.
    std::vector<KxOaNode*> nodes;
    std::unordered_set<KxOaNode*> seen;
    std::vector<KxOaNode*> stack{m_currentScene};
    while (!stack.empty()) {
        KxOaNode* node = stack.back();
        stack.pop_back();
        if (!node || !seen.insert(node).second) continue;
        nodes.push_back(node);
        if (auto* group = dynamic_cast<KxOaGroup*>(node))
            for (int32_t i = group->Children().GetLength() - 1; i >= 0; --i)
                stack.push_back(group->Children()[i]);
    }
    const int32_t material = KxOaExMaterial::GetClassType();
    int64_t count = 0;
    for (KxOaNode* node : nodes) {
        int32_t first = -1;
        for (int32_t i = 0; i < node->GetAttributeCount() && first < 0; ++i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (attribute && attribute->GetType() == material) first = i;
        }
        for (int32_t i = node->GetAttributeCount() - 1; first >= 0 && i > first; --i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (attribute && attribute->GetType() == material) node->RemoveAttributeAt(i);
        }
        if (!pass.Report(++count, int64_t(nodes.size()))) return;
    }
}

void KxOpKernel::OptimiseAppearances(KxOpProgress* progress) {
    PassProgress pass(progress, u"Optimising appearances...");
    if (!m_currentScene) return;
    // The leaf count is only needed for the progress fraction.
    int64_t total = 0;
    if (progress)
        for (KxOaInstanceLink* own = m_currentScene->GetFirstLink(); own; own = own->nextInstance)
            for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next())
                if (const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(leaves.current))
                    total += leaf->shapes.GetLength();
    // Leaves go in batches: the table slots of a batch's hashes are fetched before any is probed,
    // so their cache misses overlap.
    constexpr int32_t kBatch = 16;
    struct Pending {
        const KxOaGeometryLink* leaf;
        KxOglAppearance* appearance;
        uint64_t hash;
    };
    Pending batch[kBatch];
    int32_t pending = 0;
    AppearanceTable met;
    int64_t count = 0;
    auto settle = [&]() {
        for (int32_t k = 0; k < pending; ++k) met.PrefetchKept(batch[k].hash);
        for (int32_t k = 0; k < pending; ++k) {
            KxOglAppearance* found = met.FindOrAdd(batch[k].appearance, batch[k].hash);
            if (found == batch[k].appearance) continue;
            const KxOaGeometryLink* leaf = batch[k].leaf;
            for (int32_t i = 0; i < leaf->shapes.GetLength(); ++i)
                leaf->shapes.GetAt(i)->SetAppearance(found);
        }
        pending = 0;
    };
    for (KxOaInstanceLink* own = m_currentScene->GetFirstLink(); own; own = own->nextInstance) {
        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next()) {
            const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(leaves.current);
            if (!leaf || leaf->shapes.GetLength() == 0) continue;
            if (KxOglAppearance* appearance = leaf->shapes.GetAt(0)->appearance) {
                const uint64_t hash = HashAppearance(*appearance);
                met.Prefetch(hash);
                batch[pending++] = Pending{leaf, appearance, hash};
                if (pending == kBatch) settle();
            }
            count += leaf->shapes.GetLength();
            if (progress && !pass.Report(count, total)) {
                settle();
                return;
            }
        }
    }
    settle();
}
