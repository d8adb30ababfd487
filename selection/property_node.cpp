/*
 * Presents one occurrence in the scene as a numbered row of property categories: 0 is the item
 * itself, then come its node's attributes, then plug-ins with a single category, then the
 * categories of plug-ins that have several. SetItem chooses the occurrence and forgets what was
 * derived from the last one; the plug-in categories, the partition's units and the root test are
 * worked out on first use and kept until the next SetItem. Names and values are reached by index
 * through SourceOf, and lengths are converted from the partition's units to the document's on the
 * way out. With tracking on, observers on the enclosing partitions clear the item when its links
 * are freed.
 */
#include "selection/property_node.h"

#include "formats/plugins/plugin_registry.h"
#include "kernel/state.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/binary_attribute.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_attribute.h"
#include "scene/nat64_attribute.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/partition_link_handle.h"
#include "scene/property_attribute.h"
#include "scene/schema_property_attribute.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "scene/unit.h"
#include "selection/property_plugin.h"
#include "selection/property_profile.h"
#include "selection/selection_tree.h"
#include "storage/checksum.h"
#include "storage/json_stream.h"

namespace {

// The type's user text, its resource else its class text, made again only when the type differs
// from the one the text was made for.
template <typename Object>
const char16_t* TypeUserText(const Object& object, int32_t* type, KxUString* text) {
    // The type is the cache key. The returned pointer leads into the caller's buffer, so it holds
    // only until an object of another type refills that buffer.
    if (object.GetType() == *type) return text->GetData();
    text->SetEmpty();
    if (const char16_t* resource = KxUName::LookUpUserName(object.GetTypeName()))
        text->Assign(resource);
    else
        object.GetClassUserName(text);
    *type = object.GetType();
    return text->GetData();
}

// Well-known name ids of the item category and its properties, by item-property index.
constexpr int32_t kItemCategoryId = 3;
constexpr int32_t kTextPropertyId = 8;
// What an item property needs besides the node: a partition node, or internals shown.
constexpr uint32_t kAnyNode = 0;
constexpr uint32_t kPartitionNode = 0x1;
constexpr uint32_t kInternals = 0x2;
struct ItemName {
    int32_t index;
    int32_t wellKnownId;  // -1: the internal name below
    const char* internalName;
    uint32_t needs;
};
// The order of the rows is the order in which FillItemProperties lists them; the index field picks
// the slot in m_itemNames and the case in GetItemProperty. A row that needs nothing may still give
// no value, as with a node that has no GUID or lies below no layer.
constexpr ItemName kItemNames[] = {
    {KxOpPropertyNode::eItemUserName, 0, nullptr, kAnyNode},
    {KxOpPropertyNode::eItemClassUserName, 1, nullptr, kAnyNode},
    {KxOpPropertyNode::eItemClassName, 2, nullptr, kInternals},
    {KxOpPropertyNode::eItemGuid, 22, nullptr, kAnyNode},
    {KxOpPropertyNode::eItemIcon, 20, nullptr, kAnyNode},
    {KxOpPropertyNode::eItemSourceFilename, 16, nullptr, kPartitionNode},
    {KxOpPropertyNode::eItemLayer, 17, nullptr, kAnyNode},
    {KxOpPropertyNode::eItemCreator, -1, "KxOpItemPropCreator", kPartitionNode | kInternals},
    {KxOpPropertyNode::eItemUnit, -1, "KxOaUnit", kPartitionNode},
};
constexpr const char* kIconBase = "KxOaNodeIcon";
constexpr const char* kTransformNames[KxOpPropertyNode::eTransformPropertyCount] = {
    "KxOaTransformTranslation0",  "KxOaTransformTranslation1",  "KxOaTransformTranslation2",
    "KxOaTransformRotationAngle", "KxOaTransformRotationAxis0", "KxOaTransformRotationAxis1",
    "KxOaTransformRotationAxis2", "KxOaTransformScale0",        "KxOaTransformScale1",
    "KxOaTransformScale2",        "KxOaTransformReverses"};
// Positions in kTransformNames, which must stay in step with it: 4 to 6 are the axis, 7 to 9 the
// scale, 10 the reversal flag.
enum : int32_t { kTranslation = 0, kAngle = 3, kAxis = 4, kScale = 7, kReverses = 10 };
// Group kind of a layer, in the collapse-code bits of the flag word.
constexpr uint32_t kLayerKind = 2;
// Unit codes from 0 up to eMicroInches count as known, which relies on that being the highest
// code. NeedsConversion refuses to convert from or to anything outside this range.
constexpr int32_t kLinearUnitCount = KxOaUnit::eMicroInches + 1;

// Only these kinds depend on the length unit. Angles, plain floats and integers pass through a
// conversion unchanged.
bool IsMeasureKind(int32_t kind) {
    return kind == KxUData::eLinear || kind == KxUData::eArea || kind == KxUData::eVolume;
}

// Lets AttributeProperties hand out an attribute's own list, without a copy, when nothing in it
// would be converted.
bool HasMeasureValues(const KxOaPropertyVector& list) {
    for (int32_t i = 0; i < list.GetLength(); ++i)
        if (IsMeasureKind(list.GetAt(i)->Value().GetType())) return true;
    return false;
}

// Accepts null, so callers can pass the result of AttributeAt for an index that is no attribute.
bool IsKindOf(const KxOaAttribute* attribute, int32_t classType) {
    return attribute && KxOaTypeIsKindOf(attribute->GetType(), classType);
}

// UTF-8 for JSON: pairs joined, an unpaired surrogate as U+FFFD, null as the empty text.
void ToJsonText(const char16_t* text, KxUString8* out) {
    if (!text || !KxUString8::FromWide(text, out) || !out->GetData()) out->Assign("");
}

// Fills a list from a start, reusing the records it already holds there; Finish drops the rest.
class RecordWriter {
public:
    // With start at the list's length the writer appends; with start 0 it overwrites from the
    // front and reuses the records.
    RecordWriter(KxOaPropertyVector* list, int32_t start) : m_list(list), m_used(start) {}
    KxOaProperty* Next() {
        // A new record is made only past the end. If a list still holds 9 records and the next
        // item fills 4, none is allocated and Finish erases records 4 to 8.
        if (m_used == m_list->GetLength()) m_list->PushBack(new KxOaProperty);
        return m_list->GetAt(m_used++);
    }
    void Drop() { --m_used; }  // the record last given stays for the next value
    void Finish() { m_list->EraseRange(m_used, m_list->GetLength()); }

private:
    KxOaPropertyVector* m_list;
    int32_t m_used;
};

// Reused records keep their names while items follow one another.
void NameRecord(KxOaProperty* record, KxUName* name) {
    // Compared by pointer, which is enough for the names the node holds from its constructor on:
    // the same property brings the same name object each time.
    if (record->GetName() != name) record->SetName(name);
}

// A text value set only when it changes: consecutive items share most texts.
void SetText(KxUData* value, const char16_t* text) {
    if (!text) text = u"";
    if (value->GetType() != KxUData::eWString || !KxUWcsEqual(value->GetWString(), text))
        value->SetWString(text);
}

void UserTextOf(const KxUName* name, KxUString* out) {
    out->SetEmpty();
    if (name && name->GetUserName()) out->Assign(name->GetUserName());
}

}  // namespace

// Gives back the reference MakeSelectorByName took; selectors made from a text leave the name
// null.
KxOpPropertyCategorySelector::~KxOpPropertyCategorySelector() {
    if (name) KxUName::Release(name);
}

// Hears from one partition on the way up from the node's occurrence that links are freed.
class KxOpPropertyNodePathLinkObserver : public KxOaPathLinkObserver {
public:
    // Starts without a target; WatchPath assigns the partition and later reassigns it when the
    // item changes.
    explicit KxOpPropertyNodePathLinkObserver(KxOpPropertyNode* node)
        : KxOaPathLinkObserver(nullptr), m_node(node) {}
    void OnLinksDestroyed(KxOaInstanceLink* root) override {
        // Links freed elsewhere under the same partition are ignored: only a tree that contains
        // the node's occurrence clears it. When several watched partitions report, the first match
        // sets m_path to null and the rest do nothing.
        if (m_node->m_path && KxOaLinkIsAncestorOrSelf(root, m_node->m_path)) m_node->ClearItem();
    }

private:
    KxOpPropertyNode* m_node;
};

KxOpPropertyNode::KxOpPropertyNode(KxOpState* state, KxOaInstanceLink* path, int32_t internalFlag)
    : m_state(state), m_internalFlag(internalFlag) {
    // Has to come before the first name is made: without a state that has a name table, Names()
    // would otherwise return null to the calls below.
    if (!Names()) m_ownNames = new KxUNameTable;
    // Each name kept in a member gets a reference here, and the destructor releases it.
    auto hold = [](KxUName* name) {
        name->AddRef();
        return name;
    };
    // Slot 0 holds the name of the item category, and the item properties use the slots from 1 on.
    // That is why FindItemProperty can return 0 for "not found".
    m_itemNames[0] = hold(KxUName::CreateWellKnown(kItemCategoryId, Names()));
    for (const ItemName& item : kItemNames)
        m_itemNames[item.index] =
            hold(item.wellKnownId >= 0 ? KxUName::CreateWellKnown(item.wellKnownId, Names())
                                       : Intern(nullptr, item.internalName));
    // Names the single property that AttributeProperties makes when a plug-in answers with plain
    // text.
    m_textName = hold(KxUName::CreateWellKnown(kTextPropertyId, Names()));
    KxUString8 numbered;
    for (int32_t i = 0; i < eIconCount; ++i) {
        KxUNameFormatNumbered(kIconBase, i, &numbered);
        m_iconNames[i] = hold(Intern(nullptr, numbered.GetData()));
    }
    for (int32_t i = 0; i < eTransformPropertyCount; ++i)
        m_transformNames[i] = hold(Intern(nullptr, kTransformNames[i]));
    SortPlugins();
    // An internal node starts with the full mask, any other with the profile's mask at this
    // moment. A mask kept here does not follow later changes of the profile; a caller passes a new
    // one through SetItem.
    SetItem(path, internalFlag ? eFullDisplayMask : KxOpProfileProps::GetProfileMask());
}

// Plug-in acquires that are still outstanding are given back first, as many times as m_useCount
// says. The selector set last and the observers belong to the node and go with it.
KxOpPropertyNode::~KxOpPropertyNode() {
    while (m_useCount > 0) ReleasePlugins();
    // A slot can be null, since the constructor fills only the indices that occur in kItemNames.
    for (KxUName*& name : m_itemNames)
        if (name) KxUName::Release(name);
    KxUName::Release(m_textName);
    for (KxUName* name : m_iconNames) KxUName::Release(name);
    for (KxUName* name : m_transformNames) KxUName::Release(name);
    delete m_selector;
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) delete m_observers.GetAt(i);
    // Deleted after the releases above, because the names may have been interned in this table.
    delete m_ownNames;
}

// The caller owns the result, and gets null without a holder. The occurrence is read from the
// holder once; from then on the observers, not the holder, tell the node that its links are gone.
KxOpPropertyNode* KxOpPropertyNode::CreatePropertyNode(KxOpState* state, KxOaLinkHandle* holder) {
    if (!holder) return nullptr;
    auto* node = new KxOpPropertyNode(state, holder->link, 0);
    node->SetTracking(true);
    return node;
}

// Like CreatePropertyNode, but with the internal flag set: the node starts with the full mask and
// shows attributes and item properties that are otherwise held back, whatever mask SetItem is
// given later.
KxOpPropertyNode* KxOpPropertyNode::CreateInternalPropertyNode(KxOpState* state, KxOaLinkHandle* holder) {
    if (!holder) return nullptr;
    auto* node = new KxOpPropertyNode(state, holder->link, 1);
    node->SetTracking(true);
    return node;
}

// The state's table is preferred, so that names made here are the same objects as those interned
// elsewhere for the document and can be compared by pointer.
KxUNameTable* KxOpPropertyNode::Names() const {
    if (m_state && m_state->GetNameTable()) return m_state->GetNameTable();
    return m_ownNames;
}

KxUName* KxOpPropertyNode::Intern(const char16_t* userName, const char* internalName) {
    return Names()->Intern(userName, internalName);
}

// Runs once, from the constructor, so a plug-in registered afterwards is not known to this node.
// Within each list the order of the registry is kept, and where several plug-ins would fit, the
// first one in its list wins.
void KxOpPropertyNode::SortPlugins() {
    const int32_t count = KxOpPluginRegistry::GetPluginCount();
    for (int32_t i = 0; i < count; ++i) {
        KxOpPlugin* plugin = KxOpPluginRegistry::GetPlugin(i);
        if (!plugin) continue;
        const uint32_t bits = plugin->GetCapabilities();
        if (auto* named = dynamic_cast<KxOpPropertyPlugin*>(plugin)) {
            m_allPlugins.PushBack(plugin);
            // The two capabilities are independent: a plug-in with both bits stands in both lists,
            // yet only once in m_allPlugins, so Acquire and Release reach it once per round.
            if (bits & KxOpPropertyPlugin::eNamesCategories) m_namingPlugins.PushBack(named);
            if (bits & KxOpPropertyPlugin::eSuppliesAttributes) m_attributePlugins.PushBack(named);
        } else if (auto* category = dynamic_cast<KxOpPropertyPlugin2*>(plugin)) {
            m_allPlugins.PushBack(plugin);
            // A plug-in with a category of its own is not put in the display-name list even if it
            // has that bit too; GetCategoryDisplayName asks it through HasCapability instead.
            // Extending an attribute's category is decided apart from both.
            if (bits & KxOpPropertyPlugin2::eOwnCategory)
                m_categoryPlugins.PushBack(category);
            else if (bits & KxOpPropertyPlugin2::eDisplayNames)
                m_displayNamePlugins.PushBack(category);
            if (category->ExtendsAttributeCategories()) m_extendingPlugins.PushBack(category);
        } else if (auto* multi = dynamic_cast<KxOpMultiPropertyPlugin*>(plugin)) {
            m_allPlugins.PushBack(plugin);
            m_multiPlugins.PushBack(multi);
        }
    }
}

// Turning tracking on watches the current path at once; turning it off deletes the observers,
// while SetItem merely retargets them.
void KxOpPropertyNode::SetTracking(bool on) {
    m_tracking = on;
    if (on) {
        WatchPath();
        return;
    }
    for (int32_t i = 0; i < m_observers.GetLength(); ++i) delete m_observers.GetAt(i);
    m_observers.Resize(0);
}

void KxOpPropertyNode::WatchPath() {
    // A container frees the links of a child partition it lets go of, so every partition from the
    // occurrence up is watched, not only the top one.
    int32_t used = 0;
    for (KxOaInstanceLink* at = m_path; at; at = at->parent) {
        if (!at->node || !at->node->IsPartition()) continue;
        if (used == m_observers.GetLength()) m_observers.PushBack(new KxOpPropertyNodePathLinkObserver(this));
        // Observers are reused from item to item. If the last path ran through three partitions
        // and this one through one, observer 0 gets the new partition and the loop below detaches
        // 1 and 2, so they no longer report for the old path.
        m_observers.GetAt(used++)->SetTarget(static_cast<KxOaPartition*>(at->node));
    }
    for (int32_t i = used; i < m_observers.GetLength(); ++i) m_observers.GetAt(i)->SetTarget(nullptr);
}

void KxOpPropertyNode::SetItem(KxOaInstanceLink* path, int32_t displayMask) {
    m_displayMask = displayMask;
    // The internal flag can't be masked away: a mask without the internals bit falls back to the
    // flag given at construction.
    m_showInternals = (displayMask & eKxDisplayMaskInternals) ? 1 : m_internalFlag;
    m_path = path;
    ClearCategoryLists();
    // The answers kept for the last item are only marked as unknown here. EnsurePartition,
    // IsPartitionRoot and BuildCategories work them out again when first asked, which keeps
    // stepping through many items cheap. Setting the same item again is therefore the way to pick
    // up changed units.
    m_partition = nullptr;
    m_partitionKnown = 0;
    m_isPartitionRoot = 0;
    m_rootKnown = 0;
    m_categoriesBuilt = 0;
    m_node = path ? path->node : nullptr;
    // A snapshot: category indices are laid out by this count, so an attribute added to the node
    // later gets a category only after the next SetItem.
    m_attributeCount = m_node ? m_node->GetAttributeCount() : 0;
    if (m_tracking) WatchPath();
}

void KxOpPropertyNode::ClearItem() {
    // Called from the partition's walk over its observers: they stay where they are.
    const bool tracking = m_tracking;
    // With the flag down SetItem leaves out WatchPath, so no observer is retargeted during that
    // walk. They keep their old targets until the next SetItem, and with m_path null their reports
    // have no effect.
    m_tracking = false;
    SetItem(nullptr, m_internalFlag ? eFullDisplayMask : KxOpProfileProps::GetProfileMask());
    m_tracking = tracking;
}

// Acquires the plug-ins as a group and counts the rounds. Rounds that ReleasePlugins has not
// undone are released by the destructor.
void KxOpPropertyNode::AcquirePlugins() {
    for (int32_t i = 0; i < m_allPlugins.GetLength(); ++i) m_allPlugins.GetAt(i)->Acquire();
    ++m_useCount;
}

void KxOpPropertyNode::ReleasePlugins() {
    // A release without an earlier acquire is ignored, so the plug-ins' own counts can't be taken
    // below what this node added.
    if (m_useCount == 0) return;
    for (int32_t i = 0; i < m_allPlugins.GetLength(); ++i) m_allPlugins.GetAt(i)->Release();
    --m_useCount;
}

bool KxOpPropertyNode::HasAttributeOfType(const char* typeName) {
    for (int32_t i = 1; i <= m_attributeCount; ++i)
        if (KxUStrEqual(AttributeAt(i)->GetTypeName(), typeName)) return true;
    return false;
}

// Fills the plug-in part of the category row on first use after SetItem. Entries that the finders
// append later stay until the item changes, because the flag set at the end prevents a second
// build.
void KxOpPropertyNode::BuildCategories() {
    if (m_categoriesBuilt) return;
    ClearCategoryLists();
    if (m_path) {
        for (int32_t i = 0; i < m_categoryPlugins.GetLength(); ++i) {
            KxOpPropertyPlugin2* plugin = m_categoryPlugins.GetAt(i);
            // A plug-in of an attribute's type name extends that category instead.
            if (!plugin->AppliesTo(m_path, m_state, m_displayMask) ||
                HasAttributeOfType(plugin->GetCachedInternalName()))
                continue;
            m_pluginCategories.PushBack(plugin);
        }
        for (int32_t i = 0; i < m_multiPlugins.GetLength(); ++i) {
            KxOpMultiPropertyPlugin* plugin = m_multiPlugins.GetAt(i);
            const int32_t count = plugin->GetCategoryCount(m_path, m_state, m_displayMask);
            for (int32_t j = 0; j < count; ++j) {
                // One entry per category, in two lists that run in parallel. If the first plug-in
                // reports 2 categories and the next 1, m_multiCategories holds first, first,
                // second and m_multiIndices holds 0, 1, 0.
                m_multiCategories.PushBack(plugin);
                m_multiIndices.PushBack(j);
            }
        }
    }
    m_categoriesBuilt = 1;
}

void KxOpPropertyNode::ClearCategoryLists() {
    // Most items have no plug-in categories: nothing to empty.
    if (m_pluginCategories.GetLength() > 0) m_pluginCategories.Resize(0);
    // Both lists have the same length by construction, so one test covers them, and they must be
    // emptied together.
    if (m_multiCategories.GetLength() > 0) {
        m_multiCategories.Resize(0);
        m_multiIndices.Resize(0);
    }
}

int32_t KxOpPropertyNode::GetCategoryCount() {
    if (!m_path) return 0;
    BuildCategories();
    // The 1 is the item category. With 3 attributes, 1 plug-in category and 2 multi categories the
    // count is 7 and the indices run from 0 to 6.
    return m_attributeCount + m_pluginCategories.GetLength() + m_multiCategories.GetLength() + 1;
}

// Maps an index to the part of the row it falls in. The item and the attributes are recognised at
// any time, but the plug-in parts need BuildCategories to have run, so callers that care about
// them build first.
KxOpPropertyNode::Source KxOpPropertyNode::SourceOf(int32_t index) const {
    if (!m_path || index < 0) return Source::eNone;
    if (index == 0) return Source::eItem;
    if (index <= m_attributeCount) return Source::eAttribute;
    // Now relative to the first plug-in category. With 3 attributes, 1 plug-in and 2 multi
    // categories, index 4 becomes 0 and is the plug-in, 5 and 6 become 1 and 2 and are multi, and
    // 7 becomes 3 and is nothing.
    index -= m_attributeCount + 1;
    if (index < m_pluginCategories.GetLength()) return Source::ePlugin;
    return index - m_pluginCategories.GetLength() < m_multiCategories.GetLength() ? Source::eMulti
                                                                                  : Source::eNone;
}

// Takes a category index, which starts at 1 for attributes, and returns null for the item, for
// plug-in categories and for indices out of range. The node's own slots start at 0.
KxOaAttribute* KxOpPropertyNode::AttributeAt(int32_t index) {
    if (!m_node || index < 1 || index > m_attributeCount) return nullptr;
    return m_node->GetAttribute(index - 1);
}

// Hidden attributes keep their place in the row so that indices stay the same with and without
// internals; the accessors leave them unnamed or without values instead. The attribute must not be
// null.
bool KxOpPropertyNode::IsHiddenAttribute(const KxOaAttribute* attribute) const {
    return !m_showInternals && attribute->HasClassBit();
}

// The first plug-in that does not refuse the attribute names it. The question depends on the
// occurrence as well, so the answer is not kept and each call asks again.
KxOpPropertyPlugin* KxOpPropertyNode::NamingPluginOf(KxOaAttribute* attribute) {
    for (int32_t i = 0; i < m_namingPlugins.GetLength(); ++i) {
        KxOpPropertyPlugin* plugin = m_namingPlugins.GetAt(i);
        if (plugin->AcceptsAttribute(attribute, m_path, m_state) != KxOpPropertyPlugin::eRefused)
            return plugin;
    }
    return nullptr;
}

// In the lists passed here a plug-in's internal name is the type name of the attributes it serves.
// The first match wins.
KxOpPropertyPlugin2* KxOpPropertyNode::PluginForType(const KxUPtrVector<KxOpPropertyPlugin2>& plugins,
                                                     const char* typeName) {
    for (int32_t i = 0; i < plugins.GetLength(); ++i)
        if (KxUStrEqual(plugins.GetAt(i)->GetCachedInternalName(), typeName)) return plugins.GetAt(i);
    return nullptr;
}

// Returns null for an unknown index and for a hidden attribute that no plug-in names. No reference
// is added for the caller here.
KxUName* KxOpPropertyNode::GetCategoryName(int32_t index) {
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            return m_itemNames[0];
        case Source::eAttribute: {
            KxOaAttribute* attribute = AttributeAt(index);
            // Asked before the hidden test, so a plug-in can name an attribute that would have no
            // name otherwise. The user text comes from the plug-in, but the internal name stays
            // the attribute's type name, which FindCategoryByName depends on. m_scratch is shared
            // with GetItemProperty, so its text is interned at once.
            if (KxOpPropertyPlugin* plugin = NamingPluginOf(attribute)) {
                plugin->GetCategoryUserName(&m_scratch, attribute, m_path, m_state);
                return Intern(m_scratch.GetData(), attribute->GetTypeName());
            }
            if (IsHiddenAttribute(attribute)) return nullptr;
            if (KxUName* own = attribute->GetClassName()) return own;
            // The type's text, kept while attributes of one type follow.
            if (attribute->GetType() != m_attributeClassTextType) {
                // This cache is separate from the one PlainAttributeUserText uses: that one
                // prefers the translated resource, this one holds the class text alone, and
                // sharing a buffer would mix the two.
                m_attributeClassText.SetEmpty();
                attribute->GetClassUserName(&m_attributeClassText);
                m_attributeClassTextType = attribute->GetType();
            }
            return Intern(m_attributeClassText.GetData(), attribute->GetTypeName());
        }
        case Source::ePlugin:
            return Intern(nullptr, m_pluginCategories.GetAt(PluginPosition(index))->GetCachedInternalName());
        case Source::eMulti: {
            const int32_t m = MultiPosition(index);
            return m_multiCategories.GetAt(m)->GetCategoryName(m_multiIndices.GetAt(m), m_path, m_state);
        }
        case Source::eNone:
            break;
    }
    return nullptr;
}

// Answers for attributes from the type name, without making a name, which suits searches over many
// items. Hidden attributes give null and so are not found by internal name.
const char* KxOpPropertyNode::GetCategoryInternalName(int32_t index) {
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            return m_itemNames[0]->GetInternalName();
        case Source::eAttribute: {
            KxOaAttribute* attribute = AttributeAt(index);
            return IsHiddenAttribute(attribute) ? nullptr : attribute->GetTypeName();
        }
        case Source::ePlugin:
            return m_pluginCategories.GetAt(PluginPosition(index))->GetCachedInternalName();
        case Source::eMulti: {
            // The internal name of such a category is known only to its plug-in, so it is taken
            // from the full name.
            const KxUName* name = GetCategoryName(index);
            return name ? name->GetInternalName() : nullptr;
        }
        case Source::eNone:
            break;
    }
    return nullptr;
}

void KxOpPropertyNode::PluginUserName(KxOpPropertyPlugin2* plugin, KxUString* out) {
    // An interned name without a user text takes its translation, else its internal name decoded.
    UserTextOf(Intern(nullptr, plugin->GetCachedInternalName()), out);
}

// Null means that the text has to be found another way, because the index is no attribute or a
// naming plug-in decides; empty text means a hidden attribute. Otherwise the pointer leads to text
// that is kept elsewhere, possibly in m_attributeText, which the next attribute of another type
// overwrites.
const char16_t* KxOpPropertyNode::PlainAttributeUserText(int32_t index) {
    if (SourceOf(index) != Source::eAttribute) return nullptr;
    KxOaAttribute* attribute = AttributeAt(index);
    if (NamingPluginOf(attribute)) return nullptr;
    if (IsHiddenAttribute(attribute)) return u"";
    const KxUName* own = attribute->GetClassName();
    if (own && own->GetUserName()) return own->GetUserName();
    // Without a class name the text is the type's: kept while attributes of one type follow.
    const char16_t* text = TypeUserText(*attribute, &m_attributeTextType, &m_attributeText);
    return text ? text : u"";
}

void KxOpPropertyNode::GetCategoryUserName(int32_t index, KxUString* out) {
    out->SetEmpty();
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            UserTextOf(m_itemNames[0], out);
            return;
        case Source::eAttribute: {
            // A result that is not null settles the matter, and an empty one leaves the output
            // empty. What remains below is an attribute with a naming plug-in.
            if (const char16_t* text = PlainAttributeUserText(index)) {
                if (*text) out->Assign(text);
                return;
            }
            KxOaAttribute* attribute = AttributeAt(index);
            // A translation of the type name takes precedence over the plug-in's text. The plug-in
            // is looked up a second time here and has to accept the attribute again.
            if (const char16_t* resource = KxUName::LookUpUserName(attribute->GetTypeName()))
                out->Assign(resource);
            else
                NamingPluginOf(attribute)->GetCategoryUserName(out, attribute, m_path, m_state);
            return;
        }
        case Source::ePlugin:
            PluginUserName(m_pluginCategories.GetAt(PluginPosition(index)), out);
            return;
        case Source::eMulti:
            UserTextOf(GetCategoryName(index), out);
            return;
        case Source::eNone:
            return;
    }
}

// The display name belongs to this one item or attribute, such as a user-given name, while
// GetCategoryUserName gives the title of the category. The output stays empty when there is none.
void KxOpPropertyNode::GetCategoryDisplayName(int32_t index, KxUString* out) {
    out->SetEmpty();
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            m_node->GetUserName(out);
            return;
        case Source::eAttribute: {
            KxOaAttribute* attribute = AttributeAt(index);
            // The plug-in for the type comes before the hidden test, so it can still give a
            // display name for an attribute that is hidden.
            if (KxOpPropertyPlugin2* plugin = PluginForType(m_displayNamePlugins, attribute->GetTypeName()))
                plugin->GetDisplayName(out, attribute, m_path, m_state);
            else if (!IsHiddenAttribute(attribute))
                attribute->GetUserName(out);
            return;
        }
        case Source::ePlugin: {
            KxOpPropertyPlugin2* plugin = m_pluginCategories.GetAt(PluginPosition(index));
            if (plugin->HasCapability(KxOpPropertyPlugin2::eDisplayNames))
                plugin->GetDisplayName(out, nullptr, m_path, m_state);
            return;
        }
        case Source::eMulti: {
            const int32_t m = MultiPosition(index);
            KxOpMultiPropertyPlugin* plugin = m_multiCategories.GetAt(m);
            if (plugin->HasCapability(KxOpMultiPropertyPlugin::eDisplayNames))
                plugin->GetDisplayName(out, m_multiIndices.GetAt(m), m_path, m_state);
            return;
        }
        case Source::eNone:
            return;
    }
}

// Works without BuildCategories because the attributes lie before the plug-in categories. Only
// attributes are ever hidden; plug-ins see the display mask and decide for themselves what they
// offer.
bool KxOpPropertyNode::IsCategoryHidden(int32_t index) {
    if (m_showInternals || SourceOf(index) != Source::eAttribute) return false;
    return AttributeAt(index)->HasClassBit();
}

// The item category answers 1 and attributes 0; plug-in categories leave the answer to their
// plug-in.
int32_t KxOpPropertyNode::GetCategoryFlag(int32_t index, int32_t argument) {
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            return 1;
        case Source::ePlugin:
            return m_pluginCategories.GetAt(PluginPosition(index))
                ->GetCategoryFlag(m_path, m_state, argument);
        case Source::eMulti: {
            const int32_t m = MultiPosition(index);
            return m_multiCategories.GetAt(m)->GetCategoryFlag(m_multiIndices.GetAt(m), m_path, m_state);
        }
        default:
            return 0;
    }
}

int32_t KxOpPropertyNode::GetCategoryValue(int32_t index, int32_t argument) {
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::ePlugin: {
            const int32_t p = PluginPosition(index);
            return m_pluginCategories.GetAt(p)->GetCategoryValue(p, this, argument);
        }
        case Source::eMulti: {
            const int32_t m = MultiPosition(index);
            return m_multiCategories.GetAt(m)->GetCategoryValue(m, this, argument);
        }
        default:
            return 0;
    }
}

// Returns the category's index or -1. The acceptItem flag governs category 0 alone, which the loop
// skips.
int32_t KxOpPropertyNode::FindCategoryByName(const KxUName* name, bool acceptItem) {
    if (!name || !m_path) return -1;
    if (acceptItem && KxUName::Equals(name, m_itemNames[0])) return 0;
    const int32_t count = GetCategoryCount();
    for (int32_t i = 1; i < count; ++i) {
        // Every attribute category's name has the type name as its internal name: the name is
        // made only for an attribute whose type name already matches.
        if (i <= m_attributeCount && !KxUStrEqual(name->GetInternalName(), AttributeAt(i)->GetTypeName()))
            continue;
        if (KxUName::Equals(GetCategoryName(i), name)) return i;
    }
    return -1;
}

// When several attributes share a type, the lowest index is returned.
int32_t KxOpPropertyNode::FindCategoryByInternalName(const char* text, bool acceptItem) {
    if (!text || !m_path) return -1;
    if (acceptItem && KxUStrEqual(text, m_itemNames[0]->GetInternalName())) return 0;
    const int32_t count = GetCategoryCount();
    for (int32_t i = 1; i < count; ++i)
        if (const char* internal = GetCategoryInternalName(i); internal && KxUStrEqual(internal, text))
            return i;
    return -1;
}

int32_t KxOpPropertyNode::FindCategoryByUserName(const char16_t* text, bool acceptItem) {
    if (!text || !m_path) return -1;
    if (acceptItem && KxUWcsEqual(text, m_itemNames[0]->GetUserName())) return 0;
    const int32_t count = GetCategoryCount();
    // Searches test every occurrence this way: attribute texts are compared where they are, the
    // others in one buffer kept from call to call.
    for (int32_t i = 1; i < count; ++i) {
        // Null sends the search to the buffered path. A hidden attribute gives empty text instead,
        // and the test below lets no empty text match, not even for an empty search text.
        const char16_t* user = PlainAttributeUserText(i);
        if (!user) {
            GetCategoryUserName(i, &m_userText);
            user = m_userText.GetData();
        }
        if (user && *user && KxUWcsEqual(user, text)) return i;
    }
    return -1;
}

int32_t KxOpPropertyNode::AppendPluginCategory(KxOpPropertyPlugin2* plugin) {
    // Looking for the plug-in first keeps it from appearing twice when the same category is asked
    // for again.
    const int32_t at = m_pluginCategories.IndexOf(plugin);
    if (at >= 0) return m_attributeCount + 1 + at;
    // Multi categories follow the plug-in categories: the new one goes before them.
    m_pluginCategories.PushBack(plugin);
    // With 3 attributes and 1 plug-in category the new one becomes index 3 + 2 = 5. A multi
    // category that was at 5 moves to 6, so indices of multi categories obtained before this call
    // have to be looked up again.
    return m_attributeCount + m_pluginCategories.GetLength();
}

int32_t KxOpPropertyNode::AppendMultiCategory(KxOpMultiPropertyPlugin* plugin, int32_t j) {
    // The plug-in and its own category number together identify an entry, as one plug-in can stand
    // in the list several times. New entries go at the very end and move no other index.
    for (int32_t m = 0; m < m_multiCategories.GetLength(); ++m)
        if (m_multiCategories.GetAt(m) == plugin && m_multiIndices.GetAt(m) == j)
            return m_attributeCount + 1 + m_pluginCategories.GetLength() + m;
    m_multiCategories.PushBack(plugin);
    m_multiIndices.PushBack(j);
    return m_attributeCount + m_pluginCategories.GetLength() + m_multiCategories.GetLength();
}

// Callers pass one of the three keys and null for the others. A category found this way is
// appended even though the normal build did not list it, and the result is its new index or -1.
int32_t KxOpPropertyNode::AddPluginCategoryOf(const char* internalName, const KxUName* name,
                                              const char16_t* userName) {
    KxUString user;
    for (int32_t i = 0; i < m_categoryPlugins.GetLength(); ++i) {
        KxOpPropertyPlugin2* plugin = m_categoryPlugins.GetAt(i);
        bool matches;
        if (internalName) {
            matches = KxUStrEqual(plugin->GetCachedInternalName(), internalName);
        } else if (name) {
            // Compared by pointer: the interned name of the plug-in has to be the very object
            // passed in.
            matches = Intern(nullptr, plugin->GetCachedInternalName()) == name;
        } else {
            PluginUserName(plugin, &user);
            matches = KxUWcsEqual(user.GetData(), userName);
        }
        // A matching name is not enough, as the plug-in may have nothing for this item under the
        // current mask; the search then goes on.
        if (matches && plugin->AppliesTo(m_path, m_state, m_displayMask)) return AppendPluginCategory(plugin);
    }
    const char* internal = internalName ? internalName : name ? name->GetInternalName() : nullptr;
    const char16_t* user16 = userName ? userName : name ? name->GetUserName() : nullptr;
    for (int32_t i = 0; i < m_multiPlugins.GetLength(); ++i) {
        KxOpMultiPropertyPlugin* plugin = m_multiPlugins.GetAt(i);
        // These plug-ins match names themselves and get whichever of the two texts is known, null
        // for the other. The first one with a category number of 0 or more wins.
        const int32_t j = plugin->FindCategory(internal, user16, m_path, m_state, m_displayMask);
        if (j >= 0) return AppendMultiCategory(plugin, j);
    }
    return -1;
}

int32_t KxOpPropertyNode::FindCategoryOrPluginByName(const KxUName* name, bool acceptItem) {
    // The plain search also has to come first because it builds the category lists. An entry
    // appended before the build would be thrown away when BuildCategories clears them.
    const int32_t found = FindCategoryByName(name, acceptItem);
    return found >= 0 || !name || !m_path ? found : AddPluginCategoryOf(nullptr, name, nullptr);
}

int32_t KxOpPropertyNode::FindCategoryOrPluginByInternalName(const char* text, bool acceptItem) {
    const int32_t found = FindCategoryByInternalName(text, acceptItem);
    return found >= 0 || !text || !m_path ? found : AddPluginCategoryOf(text, nullptr, nullptr);
}

int32_t KxOpPropertyNode::FindCategoryOrPluginByUserName(const char16_t* text, bool acceptItem) {
    const int32_t found = FindCategoryByUserName(text, acceptItem);
    return found >= 0 || !text || !m_path ? found : AddPluginCategoryOf(nullptr, nullptr, text);
}

// Notes in the selector which plug-ins have to do with the wanted category. Texts stored in the
// selector take precedence, and the name only fills in what is missing.
void KxOpPropertyNode::AskMultiPlugins(KxOpPropertyCategorySelector* selector) {
    const char* internal = selector->internalName.GetData();
    const char16_t* user = selector->userName.GetData();
    if (selector->name) {
        if (!internal) internal = selector->name->GetInternalName();
        if (!user) user = selector->name->GetUserName();
    }
    for (int32_t i = 0; i < m_multiPlugins.GetLength(); ++i) {
        KxOpMultiPropertyPlugin* plugin = m_multiPlugins.GetAt(i);
        const int32_t answer = plugin->ClaimsCategory(internal, user, m_state, m_displayMask);
        if (answer == KxOpMultiPropertyPlugin::eNotInvolved) continue;
        selector->multiPlugins.PushBack(plugin);
        // A plug-in that claims the category alone ends the round: later plug-ins are not asked,
        // and the exclusive mark makes FindCategoryBySelector leave out the ordinary search.
        // Plug-ins already noted stay in the selector.
        if (answer == KxOpMultiPropertyPlugin::eClaimsAlone) {
            selector->exclusive = 1;
            return;
        }
    }
}

// Prepares a search to be repeated over many items: the plug-ins whose name fits are picked once,
// without reference to an item, and FindCategoryBySelector then asks only those. The caller owns
// the selector unless it passes it to SetCategorySelector.
KxOpPropertyCategorySelector* KxOpPropertyNode::MakeSelectorByInternalName(const char* text) {
    auto* selector = new KxOpPropertyCategorySelector;
    selector->internalName.Assign(text);
    for (int32_t i = 0; i < m_categoryPlugins.GetLength(); ++i)
        if (KxUStrEqual(m_categoryPlugins.GetAt(i)->GetCachedInternalName(), text))
            selector->plugins.PushBack(m_categoryPlugins.GetAt(i));
    AskMultiPlugins(selector);
    return selector;
}

KxOpPropertyCategorySelector* KxOpPropertyNode::MakeSelectorByName(const KxUName* name) {
    // A translated name is found by its internal name, whatever user text it carries here.
    if (name && name->GetInternalName() && KxUName::LookUpUserName(name->GetInternalName()))
        return MakeSelectorByInternalName(name->GetInternalName());
    auto* selector = new KxOpPropertyCategorySelector;
    // Without a name the selector has no key and no plug-ins, so a search with it finds nothing.
    if (!name) return selector;
    selector->name = const_cast<KxUName*>(name);
    // The selector may outlive the caller's use of the name, so it holds a reference, which its
    // destructor releases.
    selector->name->AddRef();
    for (int32_t i = 0; i < m_categoryPlugins.GetLength(); ++i)
        if (Intern(nullptr, m_categoryPlugins.GetAt(i)->GetCachedInternalName()) == name)
            selector->plugins.PushBack(m_categoryPlugins.GetAt(i));
    AskMultiPlugins(selector);
    return selector;
}

KxOpPropertyCategorySelector* KxOpPropertyNode::MakeSelectorByUserName(const char16_t* text) {
    auto* selector = new KxOpPropertyCategorySelector;
    selector->userName.Assign(text);
    KxUString user;
    for (int32_t i = 0; i < m_categoryPlugins.GetLength(); ++i) {
        // A user text is derived anew for every plug-in, into one buffer; this cost is paid here
        // once instead of per item.
        PluginUserName(m_categoryPlugins.GetAt(i), &user);
        if (KxUWcsEqual(user.GetData(), text)) selector->plugins.PushBack(m_categoryPlugins.GetAt(i));
    }
    AskMultiPlugins(selector);
    return selector;
}

// Looks for the category among those the item already has, by the key the selector was made from,
// then lets the noted plug-ins add it. Returns -1 without a selector or an item, or when none of
// them applies.
int32_t KxOpPropertyNode::FindCategoryBySelector(const KxOpPropertyCategorySelector* selector,
                                                 bool acceptItem) {
    if (!selector || !m_path) return -1;
    if (!selector->exclusive) {
        int32_t found = -1;
        if (selector->internalName.GetData())
            found = FindCategoryByInternalName(selector->internalName.GetData(), acceptItem);
        else if (selector->userName.GetData())
            found = FindCategoryByUserName(selector->userName.GetData(), acceptItem);
        else if (selector->name)
            found = FindCategoryByName(selector->name, acceptItem);
        if (found >= 0) return found;
    }
    // An exclusive selector arrives here without any search having run, so the lists must be built
    // before something is appended to them.
    BuildCategories();
    for (int32_t i = 0; i < selector->plugins.GetLength(); ++i) {
        KxOpPropertyPlugin2* plugin = selector->plugins.GetAt(i);
        if (plugin->AppliesTo(m_path, m_state, m_displayMask)) return AppendPluginCategory(plugin);
    }
    // The item's multi categories are dropped, so an entry added below is the first one after the
    // plug-in categories. Indices of multi categories obtained before this point no longer hold.
    m_multiCategories.Resize(0);
    m_multiIndices.Resize(0);
    const char* internal = selector->internalName.GetData();
    const char16_t* user = selector->userName.GetData();
    if (selector->name) {
        if (!internal) internal = selector->name->GetInternalName();
        if (!user) user = selector->name->GetUserName();
    }
    for (int32_t i = 0; i < selector->multiPlugins.GetLength(); ++i) {
        KxOpMultiPropertyPlugin* plugin = selector->multiPlugins.GetAt(i);
        const int32_t j = plugin->FindCategory(internal, user, m_path, m_state, m_displayMask);
        if (j >= 0) return AppendMultiCategory(plugin, j);
    }
    return -1;
}

void KxOpPropertyNode::SetCategorySelector(KxOpPropertyCategorySelector* selector) {
    // The node owns its selector and deletes the old one. Setting the same selector again has to
    // be ignored, or it would be deleted while still stored.
    if (selector == m_selector) return;
    delete m_selector;
    m_selector = selector;
}

// The typed accessors from here on take a category index and answer null or false when it is no
// attribute of the wanted kind. They don't test for hidden attributes.
KxOaBinaryAttribute* KxOpPropertyNode::GetBinaryAttribute(int32_t index) {
    KxOaAttribute* attribute = AttributeAt(index);
    return IsKindOf(attribute, KxOaBinaryAttribute::GetClassType())
               ? static_cast<KxOaBinaryAttribute*>(attribute)
               : nullptr;
}

const uint8_t* KxOpPropertyNode::GetSchemaData(int32_t index) {
    KxOaAttribute* attribute = AttributeAt(index);
    return IsKindOf(attribute, KxOaSchemaPropertyAttribute::GetClassType())
               ? static_cast<KxOaSchemaPropertyAttribute*>(attribute)->GetRecord()
               : nullptr;
}

bool KxOpPropertyNode::GetNat64Value(int32_t index, uint64_t* out) {
    KxOaAttribute* attribute = AttributeAt(index);
    if (!IsKindOf(attribute, KxOaNat64Attribute::GetClassType())) return false;
    // A null output only asks whether the attribute is of this kind, as FindIdCategory does.
    if (out) *out = static_cast<KxOaNat64Attribute*>(attribute)->GetValue();
    return true;
}

bool KxOpPropertyNode::GetNameAttributeText(int32_t index, KxUString* out) {
    KxOaAttribute* attribute = AttributeAt(index);
    // A name attribute is set when it carries a user name: that is its text.
    if (!IsKindOf(attribute, KxOaNameAttribute::GetClassType()) || attribute->UserName().GetLength() == 0)
        return false;
    if (out) out->Assign(attribute->UserName().GetData());
    return true;
}

bool KxOpPropertyNode::IsMaterialCategory(int32_t index) {
    return IsKindOf(AttributeAt(index), KxOaMaterial::GetClassType());
}

// Takes the first attribute of either kind in attribute order; neither kind is preferred over the
// other.
int32_t KxOpPropertyNode::FindIdCategory() {
    for (int32_t i = 1; i <= m_attributeCount; ++i)
        if (GetNat64Value(i, nullptr) || GetNameAttributeText(i, nullptr)) return i;
    return -1;
}

// Returns the item property's index, or 0 when none fits. The same name object matches at once;
// otherwise each comparison switched on must agree, and one switched off is left out.
int32_t KxOpPropertyNode::FindItemProperty(const KxUName* name, bool compareInternal,
                                           bool compareUser) const {
    if (!name) return 0;
    for (int32_t index = 1; index < eItemIndexEnd; ++index) {
        const KxUName* own = m_itemNames[index];
        if (!own) continue;
        if (own == name) return index;
        if ((!compareInternal || KxUStrEqual(own->GetInternalName(), name->GetInternalName())) &&
            (!compareUser || KxUWcsEqual(own->GetUserName(), name->GetUserName())))
            return index;
    }
    return 0;
}

// Writes one property of the item into the given record, or returns false when this item has no
// such value. Callers reuse the record after a refusal, so its content means nothing then.
bool KxOpPropertyNode::GetItemProperty(int32_t index, KxOaProperty* out) {
    if (!m_node || index < 1 || index >= eItemIndexEnd || !m_itemNames[index]) return false;
    auto* partition = m_node->IsPartition() ? static_cast<KxOaPartition*>(m_node) : nullptr;
    KxUData& value = out->Value();
    // The texts that are appended to start empty; the others are replaced.
    KxUString& text = m_scratch;
    switch (index) {
        case eItemUserName:
            text.SetEmpty();
            m_node->GetUserName(&text);
            if (text.GetLength() == 0) return false;
            break;
        case eItemClassUserName: {
            const KxUName* className = m_node->GetClassName();
            // Set here and not at the end, because two of the ways out of this case return before
            // the common code below. SetText then leaves a reused record alone when the text is
            // the same as before.
            NameRecord(out, m_itemNames[index]);
            if (className && className->GetUserName()) {
                SetText(&value, className->GetUserName());
                return true;
            }
            // A class name without a user text takes the type's translation or else the class
            // text. It is built in the scratch buffer each time and not kept like the text for a
            // type without a class name.
            if (className) {
                const char16_t* resource = KxUName::LookUpUserName(m_node->GetTypeName());
                text.SetEmpty();
                if (resource)
                    text.Append(resource);
                else
                    m_node->GetClassUserName(&text);
                break;
            }
            // Without a class name the text is the type's: kept while items of one type follow.
            SetText(&value, TypeUserText(*m_node, &m_classTextType, &m_classText));
            return true;
        }
        case eItemClassName:
            if (!m_showInternals) return false;
            KxUString::FromUtf8(m_node->GetTypeName(), -1, &text);
            break;
        case eItemGuid: {
            const KxUGuid* guid = m_node->GetGuid();
            if (!guid) return false;
            text.Format(u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(guid->Data1),
                        unsigned(guid->Data2), unsigned(guid->Data3), unsigned(guid->Data4[0]),
                        unsigned(guid->Data4[1]), unsigned(guid->Data4[2]), unsigned(guid->Data4[3]),
                        unsigned(guid->Data4[4]), unsigned(guid->Data4[5]), unsigned(guid->Data4[6]),
                        unsigned(guid->Data4[7]));
            break;
        }
        case eItemIcon: {
            const int32_t icon = KxOpSelectionTreeInterface::GetKindIcon(m_node);
            NameRecord(out, m_itemNames[index]);
            // The value is itself a name, one of those prepared in the constructor. An icon number
            // of eIconCount or more falls back to entry 0.
            KxUName* iconName = m_iconNames[icon < eIconCount ? icon : 0];
            if (value.GetName() != iconName) value.SetName(iconName);
            return true;
        }
        case eItemSourceFilename:
            if (!partition || partition->GetSourceFilename().GetLength() == 0) return false;
            text.Assign(partition->GetSourceFilename().GetData());
            break;
        case eItemLayer: {
            // The climb starts at the item itself, so a layer group shows its own name, and the
            // nearest layer wins when they are nested.
            KxOaInstanceLink* at = m_path;
            while (at && !(at->node && at->node->IsGroup() && at->node->GetCollapseCode() == kLayerKind))
                at = at->parent;
            if (!at) return false;
            text.SetEmpty();
            at->node->GetUserName(&text);
            break;
        }
        case eItemCreator:
            // The internals test is repeated here, though the table has it too, because callers
            // can ask for a single property by index without going through the table.
            if (!partition || !m_showInternals || partition->GetCreatorText().GetLength() == 0) return false;
            KxUString::FromUtf8(partition->GetCreatorText().GetData(), -1, &text);
            break;
        case eItemUnit:
            // A partition shows its unit only where its path is one of the document's partition
            // roots, and a unit code without a name gives no property at all.
            if (!partition || !IsPartitionRoot() ||
                !KxOaUnit::GetLinearUnitName(int32_t(partition->GetLinearUnit()), &text))
                return false;
            break;
        default:
            return false;
    }
    NameRecord(out, m_itemNames[index]);
    SetText(&value, text.GetData());
    return true;
}

bool KxOpPropertyNode::GetItemPropertyByName(const KxUName* name, bool compareInternal, bool compareUser,
                                             KxOaProperty* out) {
    // A name that fits an item property is settled here, even if this item has no value for it;
    // the placement is searched only for names the table does not contain.
    if (const int32_t index = FindItemProperty(name, compareInternal, compareUser))
        return GetItemProperty(index, out);
    if (!name || !m_node || !m_node->IsPartition() || !IsPartitionRoot()) return false;
    // The placement is computed into a temporary list, so the match is copied out before the list
    // goes. For a partition moved by 10 ft in a document in metres, the first translation comes
    // back as 3.048.
    KxOaPropertyVector transform;
    AddTransformProperties(&transform);
    for (int32_t i = 0; i < transform.GetLength(); ++i) {
        const KxOaProperty* property = transform.GetAt(i);
        const KxUName* own = property->GetName();
        if (own == name ||
            ((!compareInternal || KxUStrEqual(own->GetInternalName(), name->GetInternalName())) &&
             (!compareUser || KxUWcsEqual(own->GetUserName(), name->GetUserName())))) {
            out->CopyFrom(*property);
            return true;
        }
    }
    return false;
}

void KxOpPropertyNode::GetItemProperties(KxOaPropertyVector* out, bool withName) {
    // Starts at the current length, so records already in the list are kept and the item's are
    // added after them.
    FillItemProperties(out, out->GetLength(), withName);
}

void KxOpPropertyNode::FillItemProperties(KxOaPropertyVector* out, int32_t start, bool withName) {
    RecordWriter writer(out, start);
    if (m_node) {
        const uint32_t have =
            (m_node->IsPartition() ? kPartitionNode : 0) | (m_showInternals ? kInternals : 0);
        for (const ItemName& item : kItemNames) {
            // Every bit needed must be present. The creator needs 1 and 2, together 3; a partition
            // without internals has 1, and 3 & 1 is not 3, so the row is skipped.
            if ((item.needs & have) != item.needs || (!withName && item.index == eItemUserName)) continue;
            if (!GetItemProperty(item.index, writer.Next())) writer.Drop();
        }
    }
    // Must run before the placement is added: it cuts off records left from an earlier item, and
    // would cut off the new ones too if it came later.
    writer.Finish();
    if (m_node && m_node->IsPartition() && IsPartitionRoot()) AddTransformProperties(out);
}

void KxOpPropertyNode::AddTransformProperties(KxOaPropertyVector* out) {
    KxOaTransform* transform = nullptr;
    // The first transform attribute counts. Without one nothing is added, not even zeros.
    for (int32_t i = 0; i < m_attributeCount && !transform; ++i) {
        KxOaAttribute* attribute = m_node->GetAttribute(i);
        if (IsKindOf(attribute, KxOaTransform::GetClassType()))
            transform = static_cast<KxOaTransform*>(attribute);
    }
    if (!transform) return;
    KxLTransform3f evaluated;
    const int32_t reverses = KxOaTransform::GetTransform3f(transform, &evaluated);
    KxLVec3f scale, translation;
    KxLRotation scaleOrientation, rotation;
    KxLTransform3f::DecomposeToRotations(&evaluated, &scale, &scaleOrientation, &rotation, &translation);
    // The placement is in the partition's units; it is shown in the document's.
    EnsurePartition();
    const int32_t from = static_cast<KxOaPartition*>(m_node)->GetLinearUnit();
    const double factor = KxOaUnit::GetLinearConversion(from, m_documentUnits);
    const double move[3] = {translation.x * factor, translation.y * factor, translation.z * factor};
    // All three parts or none: with 10, 0, 0 ft the list gets 3.048, 0 and 0 in metres. Exact
    // comparisons suffice, as the aim is just to leave out a part of the placement that does
    // nothing.
    if (move[0] != 0 || move[1] != 0 || move[2] != 0)
        for (int32_t k = 0; k < 3; ++k) out->AddLinear(m_transformNames[kTranslation + k], move[k]);
    const bool identity = rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 1;
    if (!identity) {
        KxLVec3f axis;
        const double angle = KxLRotationGetAxisAngle(&rotation, &axis);
        // The angle is left out when it is zero, while the axis is still listed for a rotation
        // that is not exactly the identity. Neither depends on units, so no factor is applied.
        if (angle != 0) out->AddAngle(m_transformNames[kAngle], angle);
        out->AddFloat(m_transformNames[kAxis], axis.x);
        out->AddFloat(m_transformNames[kAxis + 1], axis.y);
        out->AddFloat(m_transformNames[kAxis + 2], axis.z);
    }
    if (scale.x != 1 || scale.y != 1 || scale.z != 1) {
        out->AddFloat(m_transformNames[kScale], scale.x);
        out->AddFloat(m_transformNames[kScale + 1], scale.y);
        out->AddFloat(m_transformNames[kScale + 2], scale.z);
        // Whether the transform reverses is told only along with a scale that differs from 1.
        out->AddBool(m_transformNames[kReverses], reverses ? 1 : 0);
    }
}

// Asks in a fixed order: a plug-in that extends this type, then the first attribute plug-in that
// does not refuse, then the attribute itself. The result is either the scratch list or the
// attribute's own, so a caller must use the returned pointer and must not assume that scratch was
// filled.
const KxOaPropertyVector* KxOpPropertyNode::AttributeProperties(KxOaAttribute* attribute,
                                                                KxOaPropertyVector* scratch,
                                                                KxUString* displayName) {
    const char* typeName = attribute->GetTypeName();
    if (displayName) {
        displayName->SetEmpty();
        if (KxOpPropertyPlugin2* plugin = PluginForType(m_displayNamePlugins, typeName))
            plugin->GetDisplayName(displayName, attribute, m_path, m_state);
        else
            attribute->GetUserName(displayName);
    }
    if (KxOpPropertyPlugin2* plugin = PluginForType(m_extendingPlugins, typeName)) {
        scratch->Clear();
        plugin->GetProperties(scratch, m_displayMask, attribute, m_path, m_state);
        ConvertUnits(scratch);
        return scratch;
    }
    for (int32_t i = 0; i < m_attributePlugins.GetLength(); ++i) {
        KxOpPropertyPlugin* plugin = m_attributePlugins.GetAt(i);
        const int32_t answer = plugin->AcceptsAttribute(attribute, m_path, m_state);
        if (answer == KxOpPropertyPlugin::eRefused) continue;
        scratch->Clear();
        int32_t flag = 0;
        // Such a plug-in gives one text instead of a list. It becomes a single property under
        // m_textName, and there is nothing in it to convert.
        if (answer == KxOpPropertyPlugin::eSuppliesText) {
            KxUString text;
            plugin->GetAttributeText(&text, attribute, m_path, m_state, &flag);
            scratch->AddWString(m_textName, text.GetData() ? text.GetData() : u"");
        } else {
            plugin->GetAttributeProperties(scratch, attribute, m_path, m_state, &flag);
            ConvertUnits(scratch);
        }
        return scratch;
    }
    if (IsKindOf(attribute, KxOaPropertyAttribute::GetClassType())) {
        KxOaPropertyVector& own = static_cast<KxOaPropertyAttribute*>(attribute)->Properties();
        // Without lengths to convert the attribute's own list is handed out, which saves a copy.
        // Otherwise the code below fills scratch, because conversion works in place and would
        // change the scene: a stored 2 ft has to stay 2.0 while the caller sees 0.6096 m.
        if (!NeedsConversion() || !HasMeasureValues(own)) return &own;
    }
    scratch->Clear();
    attribute->GetProperties(scratch, Names(), m_displayMask);
    ConvertUnits(scratch);
    return scratch;
}

// The central way to a category's values. Null means no such category or a hidden attribute, which
// is different from an empty list. A result in scratch lasts until the caller's next use of it;
// any other belongs to its attribute or plug-in.
const KxOaPropertyVector* KxOpPropertyNode::GetCategoryPropertyList(int32_t index,
                                                                    KxOaPropertyVector* scratch,
                                                                    KxUString* displayName) {
    if (displayName) displayName->SetEmpty();
    BuildCategories();
    switch (SourceOf(index)) {
        case Source::eItem:
            // Starts at 0, so the records of the last item are reused in place. The item's user
            // name is left out of the list and returned as the display name instead.
            FillItemProperties(scratch, 0, false);
            if (displayName) m_node->GetUserName(displayName);
            return scratch;
        case Source::eAttribute: {
            KxOaAttribute* attribute = AttributeAt(index);
            if (IsHiddenAttribute(attribute)) return nullptr;
            // A slot that could not be paged in holds the stand-in: its category has no properties.
            if (m_node->IsPlaceholderAt(index - 1)) {
                scratch->Clear();
                return scratch;
            }
            return AttributeProperties(attribute, scratch, displayName);
        }
        case Source::ePlugin: {
            KxOpPropertyPlugin2* plugin = m_pluginCategories.GetAt(PluginPosition(index));
            scratch->Clear();
            // The plug-in is held just for this call, apart from any round of AcquirePlugins.
            plugin->Acquire();
            plugin->GetProperties(scratch, m_displayMask, nullptr, m_path, m_state);
            plugin->Release();
            ConvertUnits(scratch);
            if (displayName && plugin->HasCapability(KxOpPropertyPlugin2::eDisplayNames))
                plugin->GetDisplayName(displayName, nullptr, m_path, m_state);
            return scratch;
        }
        case Source::eMulti: {
            const int32_t m = MultiPosition(index);
            KxOpMultiPropertyPlugin* plugin = m_multiCategories.GetAt(m);
            const int32_t j = m_multiIndices.GetAt(m);
            scratch->Clear();
            const KxOaPropertyVector* list =
                plugin->GetProperties(scratch, m_displayMask, j, m_path, m_state);
            // Only a list filled here is converted. A plug-in may return a list of its own, which
            // must not be changed and is passed on as it is.
            if (list == scratch) ConvertUnits(scratch);
            if (displayName && plugin->HasCapability(KxOpMultiPropertyPlugin::eDisplayNames))
                plugin->GetDisplayName(displayName, j, m_path, m_state);
            return list;
        }
        case Source::eNone:
            break;
    }
    return nullptr;
}

// Gives the caller copies that don't depend on the attribute or the plug-in. When the result is
// null the output list has been emptied all the same.
const KxOaPropertyVector* KxOpPropertyNode::GetCategoryProperties(int32_t index, KxOaPropertyVector* out,
                                                                  bool withDisplayName) {
    out->Clear();
    if (SourceOf(index) == Source::eItem) {
        GetItemProperties(out, withDisplayName);
        return out;
    }
    KxOaPropertyVector scratch;
    KxUString display;
    const KxOaPropertyVector* list =
        GetCategoryPropertyList(index, &scratch, withDisplayName ? &display : nullptr);
    if (!list) return nullptr;
    // A display name that exists becomes the first record, under the name of the item's user-name
    // property.
    if (display.GetLength() > 0) out->AddWString(m_itemNames[eItemUserName], display.GetData());
    out->AppendCopies(*list, 0, list->GetLength());
    return out;
}

bool KxOpPropertyNode::EnsurePartition() {
    // The flag is set before the question is asked, so that "no partition" is remembered as well.
    // The units are kept with it until the next SetItem; a change of the document's units in
    // between is not seen.
    if (!m_partitionKnown) {
        m_partitionKnown = 1;
        m_partition = m_state && m_path ? m_state->GetPartitionOfPath(m_path, &m_partitionUnits) : nullptr;
        m_documentUnits = m_state ? m_state->GetDocumentLinearUnits() : 0;
    }
    return m_partition != nullptr;
}

bool KxOpPropertyNode::NeedsConversion() {
    // EnsurePartition stands before the comparison of the units because it fills in both. For a
    // partition in feet in a document in metres the codes differ and conversion goes ahead; with
    // equal codes the values are left untouched.
    if (!m_convertUnits || !EnsurePartition() || m_partitionUnits == m_documentUnits) return false;
    // An unknown unit code converts nothing.
    return m_partitionUnits >= 0 && m_partitionUnits < kLinearUnitCount && m_documentUnits >= 0 &&
           m_documentUnits < kLinearUnitCount;
}

// Changes the values in place, so it must be given a list that was made for the caller, never an
// attribute's own. True means that conversion was in force, even when no value in the list was a
// length, area or volume.
bool KxOpPropertyNode::ConvertUnits(KxOaPropertyVector* list) {
    if (!list || !NeedsConversion()) return false;
    for (int32_t i = 0; i < list->GetLength(); ++i) {
        KxUData& value = list->GetAt(i)->Value();
        if (IsMeasureKind(value.GetType()))
            KxOaUnit::ConvertLengthValue(&value, value, m_partitionUnits, m_documentUnits);
    }
    return true;
}

bool KxOpPropertyNode::IsPartitionRoot() {
    if (!m_rootKnown) {
        m_rootKnown = 1;
        const int32_t index = m_state && m_path ? m_state->GetPartitionIndexOfPath(m_path) : -1;
        // Compares occurrences, not nodes: the item must be the very root link the state has for
        // the partition it belongs to. A partition reached by any other link, or a node without a
        // state, is no root.
        m_isPartitionRoot = index >= 0 && m_state->GetPartitionRootPath(index) == m_path ? 1 : 0;
    }
    return m_isPartitionRoot != 0;
}

// Writes an array with one object per category, its user name as the key. The value is an array of
// objects, one per property, each mapping the property's user name to a pair of value text and
// numeric type. The model's group in the tests would give an entry "Sizes" holding one object for
// "Width" and one for "Count".
void KxOpPropertyNode::ToJson(KxUString* out) {
    out->SetEmpty();
    KxUJsonStream* json = KxUJsonStream::CreateWriter();
    json->ResetForWrite();
    json->BeginArray();
    const int32_t count = GetCategoryCount();
    KxOaPropertyVector scratch;
    KxUString user, text;
    KxUString8 utf8;
    for (int32_t i = 0; i < count; ++i) {
        // Skipped by index, so the numbers of the other categories stay as they are. A category
        // without a list is still written, with an empty array.
        if (IsCategoryHidden(i)) continue;
        GetCategoryUserName(i, &user);
        const KxOaPropertyVector* list = GetCategoryPropertyList(i, &scratch);
        json->BeginObject();
        ToJsonText(user.GetData(), &utf8);
        json->SetName(utf8.GetData());
        json->BeginArray();
        for (int32_t k = 0; list && k < list->GetLength(); ++k) {
            const KxOaProperty* property = list->GetAt(k);
            json->BeginObject();
            ToJsonText(property->GetUserName(), &utf8);
            json->SetName(utf8.GetData());
            json->BeginArray();
            text.SetEmpty();
            KxOaData::ToString(property->Value(), &text, true);
            ToJsonText(text.GetData(), &utf8);
            json->WriteString8(utf8.GetData());
            json->WriteInt32(property->Value().GetType());
            json->EndArray();
            json->EndObject();
        }
        json->EndArray();
        json->EndObject();
    }
    json->EndArray();
    KxUString8 printed;
    // The text is copied out before the stream is deleted. If printing fails, the output stays
    // empty from the start of the function.
    const bool ok = json->Print(false, &printed);
    json->Delete();
    if (ok && printed.GetData()) KxUString::FromUtf8(printed.GetData(), printed.GetLength(), out);
}

// Feeds the categories in index order, each with its user text, its internal name and its
// properties. The lists are the ones shown to the user, so the display mask, the language of the
// names and the document's units all enter into the sum. Unlike ToJson it does not skip hidden
// categories; their values are absent because their list is null.
void KxOpPropertyNode::AddToChecksum(KxUChecksum* checksum) {
    if (!checksum) return;
    const int32_t count = GetCategoryCount();
    KxOaPropertyVector scratch;
    KxUString user;
    for (int32_t i = 0; i < count; ++i) {
        GetCategoryUserName(i, &user);
        checksum->UpdateWideString(user.GetData() ? user.GetData() : u"");
        checksum->UpdateString8(GetCategoryInternalName(i));
        if (const KxOaPropertyVector* list = GetCategoryPropertyList(i, &scratch))
            list->AddToChecksum(checksum);
    }
}
