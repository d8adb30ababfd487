#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/progress.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "selection/selection_set.h"
#include "selection/selection_sets_element.h"
#include "testing/temp_dir.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "views/group_item.h"

// Documents for the selection-set and property-override tests, written by the engine's document
// writer and opened by a complete kernel (with its watchers): either 10^3 nodes "Node <i>" under
// the group "Model", the even ones with the property group "Pump", or the two coloured boxes (a
// unit cube "Red" at the origin, "Blue" from (0.5, -1, -10.5) to (2.5, 1, -8.5), each a geometry
// node under a group of its name).
namespace selection_set_testing {

using zor_plugin_testing::Wide;

// Progress levels the kernel opens refuse every report while refusing is set.
class SetsKernel : public KxOpKernelEx {
public:
    class Refusing : public KxOpDummyProgress {
    public:
        explicit Refusing(SetsKernel* owner) : m_owner(owner) {}
        bool SetFraction(double, int32_t) override { return !m_owner->refusing; }
        bool IsCancelled() override { return m_owner->refusing; }

    private:
        SetsKernel* m_owner;
    };

    SetsKernel() : KxOpKernelEx(nullptr, false) {}
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override { return new Refusing(this); }

    bool refusing = false;
};

// Counts the firings of an event object of the kernel.
class EventCounter : public KxOpStateWatcher {
public:
    EventCounter(KxOpState* kernel, void* event) : KxOpStateWatcher(kernel, 0), m_event(event) {
        AddObjectWatch(event);
    }
    void Notify(uint32_t, int32_t) override {}
    void NotifyObject(void* object, int32_t channel) override {
        if (object == m_event && channel == eChannelChange) ++count;
    }
    int32_t count = 0;

private:
    void* m_event;
};

inline std::u16string NameOf(const KxOaInstanceLink* link) {
    KxUString name;
    if (link && link->node) link->node->GetUserName(&name);
    return name.GetData() ? name.GetData() : u"";
}

inline std::vector<std::u16string> NamesOf(const KxOpSelection& selection) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < selection.GetCount(); ++i) names.push_back(NameOf(selection.GetPath(i)));
    return names;
}

class SetsDocument : public ::testing::Test {
protected:
    SetsDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
        pump = Held(u"Pump", "Pump");
        kernel = std::make_unique<SetsKernel>();
    }
    ~SetsDocument() override {
        kernel.reset();
        for (KxUName* name : m_held) KxUName::Release(name);
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    KxUName* Held(const char16_t* user, const char* internal) {
        auto* name = new KxUName(user, internal);
        name->AddRef();
        m_held.push_back(name);
        return name;
    }
    std::string File(const char* name) const { return m_dir.File(name); }
    void OpenNodes() {
        zor_testing::Model model;
        model.nodes = 1000;
        model.propertyEvery = 2;
        model.propertyCategory = pump;
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(File("nodes.zor"), model, {}));
        ASSERT_NO_FATAL_FAILURE(OpenFile(File("nodes.zor")));
        for (KxOaInstanceLink* link = group->firstChild; link; link = link->nextSibling)
            nodes.push_back(link);
        ASSERT_EQ(nodes.size(), 1000u);
    }
    void OpenBoxes() {
        zor_testing::Model model;
        model.colouredBoxes = true;
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(File("boxes.zor"), model, {}));
        ASSERT_NO_FATAL_FAILURE(OpenFile(File("boxes.zor")));
        red = group->firstChild;
        ASSERT_NE(red, nullptr);
        blue = red->nextSibling;
        ASSERT_NE(blue, nullptr);
    }
    void OpenFile(const std::string& path) {
        nodes.clear();
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        root = kernel->GetModelRootLink(0);
        ASSERT_NE(root, nullptr);
        group = root->firstChild;
        ASSERT_NE(group, nullptr);
    }

    // The whole model, under one condition on the category by user name (internal with flag 1).
    KxOpFindSpec Search(KxUName* category, int32_t flags = eCategoryByUserName) const {
        KxOpFindSpec spec;
        spec.GetLocator().SetWholeModel();
        auto* condition = new KxOpFindCondition;
        condition->Construct(category, nullptr, flags, eFindAttrib, KxUData());
        spec.AddCondition(condition);
        return spec;
    }
    static int32_t SetsClass() { return KxOpSelectionSetsElement::GetClass()->index; }
    KxOpFolderItem* Sets() const {
        KxOpSelectionSetsElement* element = KxOpSelectionSetsElement::Find(kernel.get());
        return element ? element->GetRoot() : nullptr;
    }
    // Undoable, at the end of parent (null: the root).
    void AddItem(KxOpSavedItem* item, KxOpGroupItem* parent = nullptr) {
        KxOpGroupItem* at = parent ? parent : Sets();
        ASSERT_EQ(KxOpSavedItemsElement::InsertItem(kernel.get(), nullptr, SetsClass(), parent,
                                                    at ? at->GetChildCount() : 0, item),
                  KxOpSavedItemsElement::eDone);
    }
    // A zone item of the box, named, at the root of the zone element; its item path out.
    KxOpElementItemPath AddZone(const char16_t* name, const KxLBox3f& box) {
        KxOpZoneItem* item = KxOpZoneItem::CreateForZone(new KxOpZoneCuboid(box));
        item->SetName(name);
        EXPECT_TRUE(KxOpZoneElement::InsertZoneItem(kernel.get(), nullptr, 0, item));
        KxOpElementItemPath path;
        KxOpSavedItemsElement::GetItemPath(KxOpZoneElement::Find(kernel.get()), item, &path);
        return path;
    }
    static KxOpZoneSpec Zones(const std::vector<KxOpElementItemPath>& paths, int32_t mode) {
        KxOpZoneSpec zones;
        for (const KxOpElementItemPath& path : paths) zones.AddReference(path);
        zones.SetMode(mode);
        return zones;
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<SetsKernel> kernel;
    KxOaInstanceLink* root = nullptr;
    KxOaInstanceLink* group = nullptr;
    KxOaInstanceLink* red = nullptr;
    KxOaInstanceLink* blue = nullptr;
    std::vector<KxOaInstanceLink*> nodes;
    KxUName* pump = nullptr;
    std::vector<KxUName*> m_held;
};

}  // namespace selection_set_testing
