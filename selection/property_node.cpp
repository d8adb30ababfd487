// The property node's least form: the item category with the node's user name and class text,
// and one category per attribute with the attribute's own properties, as stored (no unit
// conversion, no plug-in categories).
#include "selection/property_node.h"

#include "kernel/state.h"
#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/property_attribute.h"

namespace {

// Well-known name ids.
constexpr int32_t kUserNameId = 0;
constexpr int32_t kClassUserNameId = 1;
constexpr int32_t kItemCategoryId = 3;
constexpr int32_t kShowInternalsBit = 2;

KxUName* WellKnown(int32_t id, KxOpState* state) {
    KxUName* name = KxUName::CreateWellKnown(id, state ? state->GetNameTable() : nullptr);
    name->AddRef();
    return name;
}

}  // namespace

KxOpPropertyNode::KxOpPropertyNode(KxOpState* state, KxOaInstanceLink* path, int32_t internalFlag)
    : m_state(state),
      m_internalFlag(internalFlag),
      m_itemCategory(WellKnown(kItemCategoryId, state)),
      m_nameProperty(WellKnown(kUserNameId, state)),
      m_classNameProperty(WellKnown(kClassUserNameId, state)) {
    SetItem(path, eFullDisplayMask);
}

KxOpPropertyNode::~KxOpPropertyNode() {
    KxUName::Release(m_classNameProperty);
    KxUName::Release(m_nameProperty);
    KxUName::Release(m_itemCategory);
}

void KxOpPropertyNode::SetItem(KxOaInstanceLink* path, int32_t displayMask) {
    m_displayMask = displayMask;
    m_showInternals = (displayMask & kShowInternalsBit) ? 1 : m_internalFlag;
    m_path = path;
    m_node = path ? path->node : nullptr;
    m_attributeCount = m_node ? m_node->GetAttributeCount() : 0;
}

KxOaAttribute* KxOpPropertyNode::AttributeOf(int32_t index) const {
    if (index < 1 || index > m_attributeCount) return nullptr;
    KxOaAttribute* attribute = m_node->GetAttribute(index - 1);
    // A hidden attribute is no category of its own until internals are shown.
    return attribute && (m_showInternals || !attribute->HasClassBit()) ? attribute : nullptr;
}

KxUName* KxOpPropertyNode::GetCategoryName(int32_t index) const {
    KxOaAttribute* attribute = AttributeOf(index);
    return attribute ? attribute->GetClassName() : nullptr;
}

const char* KxOpPropertyNode::GetCategoryInternalName(int32_t index) const {
    KxOaAttribute* attribute = AttributeOf(index);
    return attribute ? attribute->GetTypeName() : nullptr;
}

void KxOpPropertyNode::GetCategoryUserName(int32_t index, KxUString* out) const {
    out->SetEmpty();
    KxOaAttribute* attribute = AttributeOf(index);
    if (!attribute) return;
    const KxUName* name = attribute->GetClassName();
    if (name && name->GetUserName()) {
        out->Assign(name->GetUserName());
    } else if (const char16_t* text = KxUName::LookUpUserName(attribute->GetTypeName())) {
        out->Assign(text);
    } else {
        attribute->GetClassUserName(out);
    }
}

int32_t KxOpPropertyNode::FindCategoryByName(const KxUName* name, bool acceptItem) const {
    if (!name) return -1;
    if (acceptItem && KxUName::Equals(name, m_itemCategory)) return 0;
    for (int32_t i = 1; i <= m_attributeCount; ++i) {
        KxOaAttribute* attribute = AttributeOf(i);
        if (!attribute) continue;
        if (const KxUName* own = attribute->GetClassName()) {
            if (KxUName::Equals(own, name)) return i;
            continue;
        }
        // Without a class name the category's name is made of its type name and user text; the
        // text is built only for an attribute whose type name already matches.
        if (!KxUStrEqual(name->GetInternalName(), attribute->GetTypeName())) continue;
        KxUString user;
        GetCategoryUserName(i, &user);
        if (KxUWcsEqual(name->GetUserName(), user.GetData())) return i;
    }
    return -1;
}

int32_t KxOpPropertyNode::FindCategoryByInternalName(const char* text, bool acceptItem) const {
    if (!text) return -1;
    if (acceptItem && KxUStrEqual(text, m_itemCategory->GetInternalName())) return 0;
    for (int32_t i = 1; i <= m_attributeCount; ++i) {
        if (const char* internal = GetCategoryInternalName(i); internal && KxUStrEqual(internal, text))
            return i;
    }
    return -1;
}

int32_t KxOpPropertyNode::FindCategoryByUserName(const char16_t* text, bool acceptItem) const {
    if (!text) return -1;
    if (acceptItem && KxUWcsEqual(text, m_itemCategory->GetUserName())) return 0;
    KxUString user;
    for (int32_t i = 1; i <= m_attributeCount; ++i) {
        if (!AttributeOf(i)) continue;
        GetCategoryUserName(i, &user);
        if (KxUWcsEqual(user.GetData(), text)) return i;
    }
    return -1;
}

void KxOpPropertyNode::GetCategoryDisplayName(int32_t index, KxUString* out) const {
    out->SetEmpty();
    if (KxOaAttribute* attribute = AttributeOf(index)) attribute->GetUserName(out);
}

int32_t KxOpPropertyNode::FindItemProperty(const KxUName* name, bool compareInternal,
                                           bool compareUser) const {
    if (!name) return 0;
    auto matches = [&](const KxUName* own) {
        if (own == name) return true;
        return (!compareInternal || KxUStrEqual(own->GetInternalName(), name->GetInternalName())) &&
               (!compareUser || KxUWcsEqual(own->GetUserName(), name->GetUserName()));
    };
    if (matches(m_nameProperty)) return eItemUserName;
    if (matches(m_classNameProperty)) return eItemClassUserName;
    return 0;
}

bool KxOpPropertyNode::GetItemProperty(int32_t index, KxOaProperty* out) const {
    if (!m_node) return false;
    KxUString text;
    switch (index) {
        case eItemUserName:
            m_node->GetUserName(&text);
            if (text.GetLength() == 0) return false;
            out->SetName(m_nameProperty);
            break;
        case eItemClassUserName: {
            const KxUName* className = m_node->GetClassName();
            const char16_t* resource = KxUName::LookUpUserName(m_node->GetTypeName());
            if (className && className->GetUserName())
                text.Assign(className->GetUserName());
            else if (resource)
                text.Assign(resource);
            else
                m_node->GetClassUserName(&text);
            out->SetName(m_classNameProperty);
            break;
        }
        default:
            return false;
    }
    out->Value().SetWString(text.GetData() ? text.GetData() : u"");
    return true;
}

const KxOaPropertyVector* KxOpPropertyNode::GetCategoryPropertyList(int32_t index,
                                                                    KxOaPropertyVector* scratch) const {
    KxOaAttribute* attribute = AttributeOf(index);
    if (!attribute) return nullptr;
    if (auto* group = dynamic_cast<KxOaPropertyAttribute*>(attribute)) return &group->Properties();
    scratch->Clear();
    attribute->GetProperties(scratch, m_state ? m_state->GetNameTable() : nullptr, m_displayMask);
    return scratch;
}
