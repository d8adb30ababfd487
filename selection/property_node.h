#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "scene/property.h"

class KxOaAttribute;
class KxOaInstanceLink;
class KxOaNode;
class KxOaPropertyVector;
class KxOpState;
class KxUName;

// One occurrence of a node presented as property categories: index 0 is the node's own (item)
// category, 1 to N the node's attributes in attribute order. Names are held counted. The
// occurrence is not tracked: its holder points the node elsewhere before the link goes.
class KX_API KxOpPropertyNode {
public:
    // Item-property indices.
    enum : int32_t { eItemUserName = 1, eItemClassUserName = 2 };
    enum : int32_t { eFullDisplayMask = 15 };

    // The internal flag shows internal properties whatever the display mask says.
    KxOpPropertyNode(KxOpState* state, KxOaInstanceLink* path, int32_t internalFlag);
    ~KxOpPropertyNode();
    KxOpPropertyNode(const KxOpPropertyNode&) = delete;
    KxOpPropertyNode& operator=(const KxOpPropertyNode&) = delete;

    void SetItem(KxOaInstanceLink* path, int32_t displayMask);
    KxOaInstanceLink* GetItem() const { return m_path; }

    KxUName* GetItemCategoryName() const { return m_itemCategory; }  // "KxOaNode"
    KxUName* GetNamePropertyName() const { return m_nameProperty; }  // "KxOaSceneBaseUserName"

    int32_t GetCategoryCount() const { return m_attributeCount + 1; }
    // Attribute categories only: the category name object (the attribute's class name, or null
    // when it has none), its internal name (the attribute's type name) and its user text.
    KxUName* GetCategoryName(int32_t index) const;
    const char* GetCategoryInternalName(int32_t index) const;
    void GetCategoryUserName(int32_t index, KxUString* out) const;
    // The first category from 1 on that matches; -1 when none does. With acceptItem, 0 when the
    // item category matches.
    int32_t FindCategoryByName(const KxUName* name, bool acceptItem) const;
    int32_t FindCategoryByInternalName(const char* text, bool acceptItem) const;
    int32_t FindCategoryByUserName(const char16_t* text, bool acceptItem) const;
    // Of an attribute category: its attribute's user text; empty otherwise.
    void GetCategoryDisplayName(int32_t index, KxUString* out) const;

    // The item-property index of a name, 0 when it names none. Names match when they are the
    // same object or their compared texts are equal.
    int32_t FindItemProperty(const KxUName* name, bool compareInternal, bool compareUser) const;
    // False when the occurrence lacks the property.
    bool GetItemProperty(int32_t index, KxOaProperty* out) const;
    // The properties of an attribute category: the property attribute's own list (not to be
    // kept), or the attribute's copies in scratch; null for any other index.
    const KxOaPropertyVector* GetCategoryPropertyList(int32_t index, KxOaPropertyVector* scratch) const;

private:
    KxOaAttribute* AttributeOf(int32_t index) const;

    KxOpState* m_state;
    KxOaInstanceLink* m_path = nullptr;
    KxOaNode* m_node = nullptr;
    int32_t m_attributeCount = 0;
    int32_t m_internalFlag;
    int32_t m_showInternals = 0;
    int32_t m_displayMask = 0;
    KxUName* m_itemCategory;
    KxUName* m_nameProperty;
    KxUName* m_classNameProperty;
};
