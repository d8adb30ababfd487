#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/property.h"

class KxOaAttribute;
class KxOaBinaryAttribute;
class KxOaInstanceLink;
class KxOaLinkHandle;
class KxOaNode;
class KxOaPartition;
class KxOpMultiPropertyPlugin;
class KxOpPlugin;
class KxOpPropertyNodePathLinkObserver;
class KxOpPropertyPlugin;
class KxOpPropertyPlugin2;
class KxOpState;
class KxUChecksum;
class KxUName;
class KxUNameTable;

// How a category is looked up by name across nodes: the name (or its texts), the category
// plug-ins whose category it is and the multi plug-ins that claim it; exclusive when one of them
// claims it alone.
class KX_API KxOpPropertyCategorySelector {
public:
    KxOpPropertyCategorySelector() = default;
    ~KxOpPropertyCategorySelector();
    KxOpPropertyCategorySelector(const KxOpPropertyCategorySelector&) = delete;
    KxOpPropertyCategorySelector& operator=(const KxOpPropertyCategorySelector&) = delete;

    KxUName* name = nullptr;  // counted
    KxUString8 internalName;  // no buffer when absent
    KxUString userName;       // no buffer when absent
    KxUPtrVector<KxOpPropertyPlugin2> plugins;
    KxUPtrVector<KxOpMultiPropertyPlugin> multiPlugins;
    int32_t exclusive = 0;
};

// One occurrence of a node presented as property categories: index 0 is the item category
// "KxOaNode", 1 to N the node's attributes in attribute order, then the categories of kind-11
// plug-ins and those of kind-15 plug-ins, found once per item. Names are held counted. The
// property plug-ins are those registered when the node was made. A tracking node points at no
// item once the links of its occurrence are freed.
class KX_API KxOpPropertyNode {
public:
    // Item-property indices; 6, 7, 9, 10 and 12 name nothing.
    enum : int32_t {
        eItemUserName = 1,
        eItemClassUserName = 2,
        eItemClassName = 3,
        eItemGuid = 4,
        eItemIcon = 5,
        eItemSourceFilename = 8,
        eItemLayer = 11,
        eItemCreator = 13,
        eItemUnit = 14,
        eItemIndexEnd = 15,
    };
    enum : int32_t { eFullDisplayMask = 15 };
    enum : int32_t { eIconCount = 9, eTransformPropertyCount = 11 };

    // The internal flag shows internal properties and hidden categories whatever the display
    // mask says; the node starts with mask 15 then, else with the profile mask.
    KxOpPropertyNode(KxOpState* state, KxOaInstanceLink* path, int32_t internalFlag);
    ~KxOpPropertyNode();
    KxOpPropertyNode(const KxOpPropertyNode&) = delete;
    KxOpPropertyNode& operator=(const KxOpPropertyNode&) = delete;

    // Tracking nodes for the occurrence the handle names; null without a handle.
    static KxOpPropertyNode* CreatePropertyNode(KxOpState* state, KxOaLinkHandle* holder);
    static KxOpPropertyNode* CreateInternalPropertyNode(KxOpState* state, KxOaLinkHandle* holder);

    // On: the node hears when any partition from its occurrence up frees the occurrence's links.
    void SetTracking(bool on);
    bool IsTracking() const { return m_tracking; }
    void SetItem(KxOaInstanceLink* path, int32_t displayMask);
    KxOaInstanceLink* GetItem() const { return m_path; }
    KxOpState* GetState() const { return m_state; }
    int32_t GetDisplayMask() const { return m_displayMask; }
    bool ShowsInternals() const { return m_showInternals != 0; }
    void SetConvertUnits(bool on) { m_convertUnits = on ? 1 : 0; }

    // Every property plug-in of the node acquired (released) once; a batch of reads is bracketed.
    void AcquirePlugins();
    void ReleasePlugins();
    int32_t GetPluginUseCount() const { return m_useCount; }
    int32_t GetPluginCount() const { return m_allPlugins.GetLength(); }

    KxUName* GetItemCategoryName() const { return m_itemNames[0]; }              // "KxOaNode"
    KxUName* GetNamePropertyName() const { return m_itemNames[eItemUserName]; }  // "KxOaSceneBaseUserName"

    // Categories. Out-of-range indices give no name, no list and an empty display name. Names are
    // not counted for the caller.
    int32_t GetCategoryCount();  // 0 without an item
    KxUName* GetCategoryName(int32_t index);
    const char* GetCategoryInternalName(int32_t index);
    void GetCategoryUserName(int32_t index, KxUString* out);
    void GetCategoryDisplayName(int32_t index, KxUString* out);
    bool IsCategoryHidden(int32_t index);
    int32_t GetCategoryFlag(int32_t index, int32_t argument);
    int32_t GetCategoryValue(int32_t index, int32_t argument);
    // The first category from 1 on that matches, -1 when none does; with acceptItem, 0 when the
    // item category matches.
    int32_t FindCategoryByName(const KxUName* name, bool acceptItem);
    int32_t FindCategoryByInternalName(const char* text, bool acceptItem);
    int32_t FindCategoryByUserName(const char16_t* text, bool acceptItem);
    // As the Find forms; when no category matches, a category plug-in of that name that applies,
    // else a multi plug-in that finds the category, is added as a category of the item.
    int32_t FindCategoryOrPluginByName(const KxUName* name, bool acceptItem);
    int32_t FindCategoryOrPluginByInternalName(const char* text, bool acceptItem);
    int32_t FindCategoryOrPluginByUserName(const char16_t* text, bool acceptItem);
    // New selectors, owned by the caller.
    KxOpPropertyCategorySelector* MakeSelectorByInternalName(const char* text);
    KxOpPropertyCategorySelector* MakeSelectorByName(const KxUName* name);
    KxOpPropertyCategorySelector* MakeSelectorByUserName(const char16_t* text);
    int32_t FindCategoryBySelector(const KxOpPropertyCategorySelector* selector, bool acceptItem);
    // The node's own selector, owned from now on (the previous one deleted).
    void SetCategorySelector(KxOpPropertyCategorySelector* selector);
    KxOpPropertyCategorySelector* GetCategorySelector() const { return m_selector; }

    // Of attribute categories; none for other indices.
    KxOaBinaryAttribute* GetBinaryAttribute(int32_t index);
    const uint8_t* GetSchemaData(int32_t index);
    bool GetNat64Value(int32_t index, uint64_t* out);
    bool GetNameAttributeText(int32_t index, KxUString* out);
    bool IsMaterialCategory(int32_t index);
    int32_t FindIdCategory();  // -1 when none

    // Properties. The item-property index of a name, 0 when it names none: names match when they
    // are the same object or their compared texts are equal.
    int32_t FindItemProperty(const KxUName* name, bool compareInternal, bool compareUser) const;
    // False when the occurrence lacks the property.
    bool GetItemProperty(int32_t index, KxOaProperty* out);
    // An item property, else a transform property of a partition root.
    bool GetItemPropertyByName(const KxUName* name, bool compareInternal, bool compareUser,
                               KxOaProperty* out);
    // The item category's list (appended to out): the name first when asked for and present.
    void GetItemProperties(KxOaPropertyVector* out, bool withName);
    // A category's properties: scratch filled, or a property attribute's own list (not to be kept);
    // null for an index out of range or a hidden category while internals are not shown. The
    // display name, when asked for, goes to displayName.
    const KxOaPropertyVector* GetCategoryPropertyList(int32_t index, KxOaPropertyVector* scratch,
                                                      KxUString* displayName = nullptr);
    // The same, always as a copy in out, the display name first as the name property when asked.
    const KxOaPropertyVector* GetCategoryProperties(int32_t index, KxOaPropertyVector* out,
                                                    bool withDisplayName);
    // Linear, area and volume values from the partition's units into the document's; false when
    // no conversion applies.
    bool ConvertUnits(KxOaPropertyVector* list);

    // Every category that is shown: [{"category": [{"property": [text, kind]}, ...]}, ...], compact.
    void ToJson(KxUString* out);
    // Every category's user and internal name, then each property's names and value.
    void AddToChecksum(KxUChecksum* checksum);

private:
    friend class KxOpPropertyNodePathLinkObserver;

    enum class Source { eNone, eItem, eAttribute, ePlugin, eMulti };
    Source SourceOf(int32_t index) const;
    // The position of a category in the plug-in or multi category list.
    int32_t PluginPosition(int32_t index) const { return index - m_attributeCount - 1; }
    int32_t MultiPosition(int32_t index) const {
        return PluginPosition(index) - m_pluginCategories.GetLength();
    }
    KxOaAttribute* AttributeAt(int32_t index);  // 1 to N, else null
    bool IsHiddenAttribute(const KxOaAttribute* attribute) const;
    KxUName* Intern(const char16_t* userName, const char* internalName);
    KxUNameTable* Names() const;
    void SortPlugins();
    void BuildCategories();
    void ClearCategoryLists();
    bool HasAttributeOfType(const char* typeName);
    KxOpPropertyPlugin* NamingPluginOf(KxOaAttribute* attribute);
    // The user text of an attribute category no naming plug-in names (empty for a hidden one);
    // null for every other category.
    const char16_t* PlainAttributeUserText(int32_t index);
    KxOpPropertyPlugin2* PluginForType(const KxUPtrVector<KxOpPropertyPlugin2>& plugins,
                                       const char* typeName);
    int32_t AppendPluginCategory(KxOpPropertyPlugin2* plugin);
    int32_t AppendMultiCategory(KxOpMultiPropertyPlugin* plugin, int32_t j);
    void AskMultiPlugins(KxOpPropertyCategorySelector* selector);
    int32_t AddPluginCategoryOf(const char* internalName, const KxUName* name, const char16_t* userName);
    void PluginUserName(KxOpPropertyPlugin2* plugin, KxUString* out);
    const KxOaPropertyVector* AttributeProperties(KxOaAttribute* attribute, KxOaPropertyVector* scratch,
                                                  KxUString* displayName);
    bool EnsurePartition();
    bool NeedsConversion();
    bool IsPartitionRoot();
    // The item category's list from start on, the records there reused.
    void FillItemProperties(KxOaPropertyVector* out, int32_t start, bool withName);
    void AddTransformProperties(KxOaPropertyVector* out);
    void ClearItem();
    void WatchPath();

    KxOpState* m_state;
    KxUNameTable* m_ownNames = nullptr;  // when the state has no table
    KxOaInstanceLink* m_path = nullptr;
    int32_t m_internalFlag;
    int32_t m_showInternals = 0;
    int32_t m_displayMask = 0;
    int32_t m_useCount = 0;
    int32_t m_convertUnits = 1;
    bool m_tracking = false;
    KxUPtrVector<KxOpPropertyNodePathLinkObserver> m_observers;  // owned
    KxUPtrVector<KxOpPlugin> m_allPlugins;
    KxUPtrVector<KxOpPropertyPlugin> m_namingPlugins;
    KxUPtrVector<KxOpPropertyPlugin> m_attributePlugins;
    KxUPtrVector<KxOpPropertyPlugin2> m_categoryPlugins;
    KxUPtrVector<KxOpPropertyPlugin2> m_displayNamePlugins;
    KxUPtrVector<KxOpPropertyPlugin2> m_extendingPlugins;
    KxUPtrVector<KxOpMultiPropertyPlugin> m_multiPlugins;
    KxUName* m_itemNames[eItemIndexEnd] = {};  // [0] the item category
    KxUName* m_textName;                       // "KxOaTextAttributeText"
    KxUName* m_iconNames[eIconCount] = {};
    KxUName* m_transformNames[eTransformPropertyCount] = {};
    KxOpPropertyCategorySelector* m_selector = nullptr;
    KxOaNode* m_node = nullptr;
    int32_t m_attributeCount = 0;
    KxOaPartition* m_partition = nullptr;
    int32_t m_partitionKnown = 0;
    int32_t m_documentUnits = 0;
    int32_t m_partitionUnits = 0;
    int32_t m_isPartitionRoot = 0;
    int32_t m_rootKnown = 0;
    int32_t m_categoriesBuilt = 0;
    KxUPtrVector<KxOpPropertyPlugin2> m_pluginCategories;
    KxUPtrVector<KxOpMultiPropertyPlugin> m_multiCategories;
    KxUIntVector m_multiIndices;
    KxUString m_scratch;
    KxUString m_userText;  // a category's user name while categories are looked up by it
    // The attribute types whose category user text (resources first) and class text these are.
    int32_t m_attributeTextType = -1;
    KxUString m_attributeText;
    int32_t m_attributeClassTextType = -1;
    KxUString m_attributeClassText;
    int32_t m_classTextType = -1;  // the node type whose class text m_classText is
    KxUString m_classText;
};
