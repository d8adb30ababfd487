/*
 * Runs the kernel's optimise passes on small hand-made data and checks by pointer which objects
 * survive. The fixture sets up the static classes and one kernel. A test then gives the kernel
 * either a partition with appearances and attributes or saved views with redlines and overrides.
 * Redlines report their deletion through a counter in the fixture, which their clones share, so a
 * test zeroes it after the insert and before the pass it measures. A recording progress notes
 * steps and fractions, and can ask a pass to stop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/auto_lock.h"
#include "kernel/element_record.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/progress.h"
#include "kernel/state_watcher.h"
#include "runtime/resource.h"
#include "scene/core_stream_testing.h"
#include "scene/material_attribute.h"
#include "tools/redline.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace kernel_optimise_test {
namespace {

// A redline of one number; counts the ones deleted.
class NumberRedline : public KxOpRedline {
public:
    NumberRedline(int32_t value, int32_t* deleted) : value(value), m_deleted(deleted) {}
    // Clones count here as well as originals, so deletions made while a view is being inserted
    // also raise the counter.
    ~NumberRedline() override { ++*m_deleted; }
    // A redline of another class fails the cast and is unequal. The counter plays no part, so two
    // entries with value 1 are equal although they are separate objects.
    bool IsEqual(const KxOpRedline& other) const override {
        const auto* same = dynamic_cast<const NumberRedline*>(&other);
        return same && same->value == value;
    }
    // The clone gets the same counter, so redlines in a copied view still report to the fixture.
    KxOpRedline* Clone() const override { return new NumberRedline(value, m_deleted); }
    int32_t GetType() const override { return eLine; }
    void Draw(KxOglGraphics&, KxOpKernelViewer&) const override {}
    void WriteMarkup(KxOpRedlineMarkupWriter&, KxOpKernelViewer&, double) const override {}
    void WriteBinary(KxUWriteStream&) const override {}
    void ReadBinary(KxUReadStream&) override {}
    bool HitTest(double, const KxLVec2f&, const KxLVec2f*) const override { return false; }
    void Serialise(KxUXMLStream&) override {}

    int32_t value;

private:
    int32_t* m_deleted;
};

// The texts of the steps begun and the fractions reported; answers stop after stopAfter reports.
class RecordingProgress : public KxOpSimpleProgress {
public:
    void BeginStep(double fraction, const char16_t* text) override {
        // A null text is recorded as an empty string, because a string must not be built from a
        // null pointer.
        texts.emplace_back(text ? text : u"");
        KxOpSimpleProgress::BeginStep(fraction, text);
    }
    // The report is stored before the comparison, so the stopping report is itself recorded. With
    // stopAfter 2 the first call answers 1 < 2, go on, and the second 2 < 2, stop. The base
    // class's own answer is dropped.
    bool SetFraction(double fraction, int32_t arg) override {
        fractions.push_back(fraction);
        KxOpSimpleProgress::SetFraction(fraction, arg);
        return stopAfter < 0 || int32_t(fractions.size()) < stopAfter;
    }
    bool OnProgress(double, double) override { return true; }

    std::vector<std::u16string> texts;
    std::vector<double> fractions;
    // A negative value means no stop is ever asked for.
    int32_t stopAfter = -1;
};

class KxOpKernelOptimise : public ::testing::Test {
protected:
    KxOpKernelOptimise() {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpSavedViewsElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        // An unknown class leaves views null, so the tests that use it assert it first.
        const int32_t index = KxOpElementClass::FindIndex("KxOpSavedViewsElement");
        views = index >= 0 ? KxOpElementClass::Get(index) : nullptr;
    }
    ~KxOpKernelOptimise() override {
        // Members are destroyed only after this body, so without the explicit reset the kernel
        // would outlive the Term calls below.
        kernel.reset();
        KxOpSavedViewsElement::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    // Each call makes a new object with the same content, so a test can tell sharing by pointer
    // from mere equality.
    static KxOglAppearance* Red() {
        auto* appearance = new KxOglAppearance;
        auto* material = new KxOglMaterial;
        material->diffuse[0] = 1.0f;
        material->diffuse[1] = 0.0f;
        material->diffuse[2] = 0.0f;
        appearance->SetMaterial(material);
        return appearance;
    }

    // The view as the element's tree holds it after the insert (a copy of the one given).
    KxOpView* InsertView(KxOpView* view) {
        // An EXPECT is used because ASSERT macros need a function returning void; a failed insert
        // goes on to the search below.
        EXPECT_EQ(KxOpSavedItemsElement::InsertItem(kernel.get(), nullptr, views->index, nullptr, 0, view),
                  0);
        auto* element = dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(views->index));
        // A missing element ends the loop at once and gives null. Children that are not views,
        // such as a folder inserted earlier, are passed over.
        for (int32_t i = 0; element && i < element->GetRoot()->GetChildCount(); ++i)
            if (auto* held = dynamic_cast<KxOpView*>(element->GetRoot()->GetChild(i))) return held;
        return nullptr;
    }

    int32_t deleted = 0;  // outlives the kernel, whose views delete their redlines last
    std::unique_ptr<KxOpKernel> kernel;
    KxOpElementClass* views = nullptr;
};

TEST_F(KxOpKernelOptimise, EqualAppearancesShareTheFirstAndANodeKeepsItsFirstMaterial) {
    scene_test::CoreStreamGrid grid(2, 3);
    ASSERT_EQ(grid.shapes.size(), 3u);
    KxOglAppearance* first = Red();
    KxOglAppearance* second = Red();
    auto* blue = new KxOglAppearance;
    // The shade model makes this one differ from the two red appearances, so it must keep its own
    // object.
    blue->flags |= KxOglAppearance::kHasShadeModel;
    blue->shadeModel = 0x1D00;
    grid.shapes[0]->SetAppearance(first);
    grid.shapes[1]->SetAppearance(second);
    grid.shapes[2]->SetAppearance(blue);
    KxOaNode* node = grid.partition->Children()[0];
    std::vector<KxOaAttribute*> materials;
    for (int32_t i = 0; i < 3; ++i) {
        materials.push_back(new KxOaExMaterial);
        node->AddAttribute(materials.back());
    }
    kernel->SetCurrentPartition(grid.partition);
    RecordingProgress progress;
    kernel->OptimiseFile(&progress);
    // Shape 1 was given the second object and now refers to the first: equal content is merged
    // into the earliest one met.
    EXPECT_EQ(grid.shapes[0]->appearance, first);
    EXPECT_EQ(grid.shapes[1]->appearance, first);
    EXPECT_EQ(grid.shapes[2]->appearance, blue);
    int32_t left = 0;
    // The node may hold attributes of other types, so only those of the material type are counted.
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i)
        if (node->GetAttribute(i)->GetType() == KxOaExMaterial::GetClassType()) {
            ++left;
            EXPECT_EQ(node->GetAttribute(i), materials[0]);
        }
    EXPECT_EQ(left, 1);
    EXPECT_EQ(progress.texts,
              (std::vector<std::u16string>{u"Optimising file...", u"Optimising redlines...",
                                           u"Optimising overrides...", u"Optimising attributes...",
                                           u"Optimising appearances..."}));
    ASSERT_FALSE(progress.fractions.empty());
    EXPECT_EQ(progress.fractions.back(), 1.0);
    // The grid is local and is destroyed before the fixture's kernel, so the kernel must let go of
    // the partition first.
    kernel->SetCurrentPartition(nullptr);
}

TEST_F(KxOpKernelOptimise, ViewsLoseRepeatedRedlinesAndDeadOverrides) {
    ASSERT_NE(views, nullptr);
    // Without the element, and with one holding no view, nothing changes.
    kernel->OptimiseFile(nullptr);
    // Optimising does not create the element when it is absent.
    EXPECT_EQ(kernel->GetElement(views->index), nullptr);
    ASSERT_EQ(KxOpSavedItemsElement::InsertItem(kernel.get(), nullptr, views->index, nullptr, 0,
                                                new KxOpFolderItem),
              0);
    auto* element = dynamic_cast<KxOpSavedItemsElement*>(kernel->GetElement(views->index));
    ASSERT_NE(element, nullptr);
    // Counts notifications about locks on the element class, which shows that the pass took the
    // lock even though the element holds only a folder.
    struct Locks : KxOpStateWatcher {
        explicit Locks(KxOpKernel* k, KxOpElementClass* c) : KxOpStateWatcher(k, 0) {
            WatchElementClassLocks(c);
        }
        void Notify(uint32_t, int32_t) override { ++count; }
        int32_t count = 0;
    } locks(kernel.get(), views);
    kernel->OptimiseRedlines(nullptr);
    EXPECT_GE(locks.count, 1) << "taken for writing";
    EXPECT_EQ(element->GetRoot()->GetChildCount(), 1);

    auto* given = new KxOpView;
    // The values are 1, 2, 1, so the third entry repeats the first and is the only one to go.
    given->GetRedlines().Append(new NumberRedline(1, &deleted));
    given->GetRedlines().Append(new NumberRedline(2, &deleted));
    given->GetRedlines().Append(new NumberRedline(1, &deleted));
    // This handle is left without a record, which is what makes it dead; the live one gets a
    // record with a reference taken by hand.
    auto* dead = new KxOpOverrideHandle;
    auto* live = new KxOpOverrideHandle;
    live->record = new KxOpElementRecord;
    live->record->AddRef();
    given->GetOverrides().PushBack(dead);
    given->GetOverrides().PushBack(live);
    KxOpView* view = InsertView(given);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetRedlines().GetCount(), 3);
    // The pointers come from the view in the tree, not from the given one, because the insert
    // stores a copy.
    KxOpRedline* a = view->GetRedlines().GetAt(0);
    KxOpRedline* b = view->GetRedlines().GetAt(1);
    // Clears whatever was counted during the insert, so that only the pass is measured.
    deleted = 0;
    kernel->OptimiseFile(nullptr);
    ASSERT_EQ(view->GetRedlines().GetCount(), 2);
    EXPECT_EQ(view->GetRedlines().GetAt(0), a);
    EXPECT_EQ(view->GetRedlines().GetAt(1), b);
    EXPECT_EQ(deleted, 1) << "the repeated one";
    ASSERT_EQ(view->GetOverrides().GetLength(), 1);
    EXPECT_EQ(view->GetOverrides()[0], live);
}

TEST_F(KxOpKernelOptimise, AStopEndsAPassEarly) {
    ASSERT_NE(views, nullptr);
    auto* given = new KxOpView;
    for (int32_t value : {1, 1, 1, 1}) given->GetRedlines().Append(new NumberRedline(value, &deleted));
    KxOpView* view = InsertView(given);
    ASSERT_NE(view, nullptr);
    deleted = 0;
    RecordingProgress progress;
    progress.stopAfter = 2;
    // The pass is called directly here, so the test opens and closes the progress itself;
    // OptimiseFile is handed one that has not been begun.
    progress.Begin(u"optimise");
    kernel->OptimiseRedlines(&progress);
    progress.End();
    // Two taken (one deleted), the two not taken stay: no entry that stays is deleted.
    EXPECT_EQ(deleted, 1);
    // Four equal entries less the one deleted leave three, although a full pass would have kept
    // just one.
    EXPECT_EQ(view->GetRedlines().GetCount(), 3);
    // No further fraction is reported once the answer was to stop.
    EXPECT_EQ(progress.fractions.size(), 2u);
}

}  // namespace
}  // namespace kernel_optimise_test
