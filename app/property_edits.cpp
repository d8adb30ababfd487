// The properties pane's writes. A row is found again by category and position in a fresh list of
// the property node, and stands for the attribute's record of the same name: whether the node puts
// a name row first then does not matter, and the name row itself names no record.
#include "app/property_edits.h"

#include <cmath>
#include <cstring>

#include "kernel/kernel_ex.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/text_convert.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/unit.h"
#include "selection/property_node.h"

namespace {

// The property node pointed at the path for one write, and back at no item afterwards.
class NodeAccess {
public:
    // The item is set before the plugins are acquired, and the destructor undoes the two in
    // reverse order. The node's current display mask is handed back to it both times, so a write
    // leaves that mask as it was.
    NodeAccess(KxOpPropertyNode* node, KxOaInstanceLink* path) : m_node(node) {
        m_node->SetItem(path, m_node->GetDisplayMask());
        m_node->AcquirePlugins();
    }
    ~NodeAccess() {
        m_node->ReleasePlugins();
        m_node->SetItem(nullptr, m_node->GetDisplayMask());
    }
    NodeAccess(const NodeAccess&) = delete;
    NodeAccess& operator=(const NodeAccess&) = delete;

private:
    KxOpPropertyNode* m_node;
};

// The kernel command around one write.
class Command {
public:
    // Ending the edit in the destructor keeps begin and end paired on whichever return leaves the
    // scope.
    explicit Command(KxOpKernelEx* kernel) : m_kernel(kernel) { m_kernel->BeginEdit(nullptr); }
    ~Command() { m_kernel->EndEdit(); }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

private:
    KxOpKernelEx* m_kernel;
};

// The row's record of a fresh list: its name and, with out, its value.
KxUName* RowName(KxOpPropertyNode* node, int32_t category, int32_t row, KxOaPropertyVector* list) {
    // The list's length is read only after the node has filled it. Rows count from 0, so with five
    // properties row 4 is the last accepted and row 5 gives null.
    if (!node->GetCategoryProperties(category, list, true) || row < 0 || row >= list->GetLength())
        return nullptr;
    // The name row is recognised by comparing pointers, not text. Null therefore means either no
    // such row or the name row, and callers refuse both alike.
    KxUName* name = list->GetAt(row)->GetName();
    return name == node->GetNamePropertyName() ? nullptr : name;
}

// Categories count from 1 here and attributes from 0: with three attributes, category 1 is
// attribute 0, category 3 is attribute 2, and 0 and 4 give null.
KxOaAttribute* AttributeOf(KxOaInstanceLink* path, int32_t category) {
    KxOaNode* item = path ? path->node : nullptr;
    if (!item || category < 1 || category > item->GetAttributeCount()) return nullptr;
    return item->GetAttribute(category - 1);
}

// A null name, or a name without internal text, matches nothing, so the material lookups need no
// null check of their own.
bool NameIs(const KxUName* name, const char* internal) {
    const char* text = name ? name->GetInternalName() : nullptr;
    return text && std::strcmp(text, internal) == 0;
}

// The value a user typed for a property of that kind, in the model's units; false when the text
// does not read as one.
bool ReadTyped(KxOpState* state, const char16_t* text, int32_t kind, KxUData* out) {
    KxUData typed;
    // The text is parsed first, so one that does not read as the kind leaves out untouched.
    if (!KxOaData::Parse(text, kind, &typed)) return false;
    int32_t linear = 0;
    int32_t angular = 1;
    KxOwPropertyEdits::GetSceneUnits(state, &linear, &angular);
    switch (kind) {
        case KxUData::eLinear:
        case KxUData::eArea:
        case KxUData::eVolume:
        case KxUData::ePoint3:
            // Areas and volumes pass the same pair of linear units as lengths do; no squared or
            // cubed factor is worked out here.
            KxOaUnit::ConvertMeasureValue(out, typed, KxOaUnit::GetDisplayLinearUnit(), linear);
            return true;
        case KxUData::eAngle:
            KxOaUnit::ConvertAngleValue(out, typed, KxOaUnit::GetDisplayAngularUnit(), angular);
            return true;
        default:
            out->Assign(typed);
            return true;
    }
}

bool SetUserProperty(KxOpKernelEx* kernel, KxOpPropertyNode* node, KxOaInstanceLink* path, int32_t category,
                     KxOaPropertyAttribute* attribute, const KxUName* name, const char16_t* text) {
    // The row's name came from the node's list; the write must go to the attribute's own property,
    // found here by that name.
    KxOaProperty* target = attribute->Properties().FindByName(name);
    KxUData value;
    // The value already stored decides the kind the text is read as. Everything that can refuse
    // the write comes before the command is opened, so a refused text opens none.
    if (!target || !ReadTyped(kernel, text, target->Value().GetType(), &value)) return false;
    // The names as the find caches know the category and the property.
    KxUString categoryName, categoryUserName, propertyName;
    // These strings live to the end of the function, past PublishProfileState, so the text behind
    // the GetData pointers put into the change is still there during the call.
    KxUString::FromUtf8(node->GetCategoryInternalName(category), -1, &categoryName);
    node->GetCategoryUserName(category, &categoryUserName);
    KxUString::FromUtf8(target->GetInternalName(), -1, &propertyName);
    const Command command(kernel);
    // The value is stored before the change is published, so whoever reads the property in answer
    // to the event finds the new value.
    target->Value().Assign(value);
    KxOpUserPropertyChange change;
    change.object = path;
    change.categoryName = categoryName.GetData();
    change.categoryUserName = categoryUserName.GetData();
    change.propertyName = propertyName.GetData();
    change.propertyUserName = target->GetUserName();
    change.kind = 0;
    kernel->PublishProfileState(change);
    return true;
}

bool SetMaterialNumber(KxOpKernelEx* kernel, KxOaExMaterial* material, const KxUName* name,
                       const char16_t* text) {
    const bool shininess = NameIs(name, "KxOaMaterialShininess");
    // Other rows of a material, its colours among them, are refused here; colours go through
    // ApplyColour.
    if (!shininess && !NameIs(name, "KxOaMaterialTransparency")) return false;
    double number = 0;
    // The finite check must stand before the range check: NaN compares false with everything and
    // would pass both ranges, and infinity would pass as a shininess.
    if (!KxUWcsScanDouble(text, &number) || !std::isfinite(number)) return false;
    // Shininess has no upper bound while transparency stops at 1: 40 is accepted for the first,
    // 1.5 refused for the second.
    if (shininess ? number < 0 : number < 0 || number > 1) return false;
    const Command command(kernel);
    if (shininess) {
        material->Values().shininess = number;
    } else {
        material->Values().transparency = number;
        kernel->OverrideTransparency(&kernel->GetCurrentSelection(), number);
    }
    return true;
}

// The pointer leads into the material's own values, so writing its three components changes the
// material directly. Null means the row is no colour.
double* MaterialColour(KxOaExMaterial* material, const KxUName* name) {
    KxOaMaterialValues& values = material->Values();
    if (NameIs(name, "KxOaMaterialAmbient")) return values.ambient;
    if (NameIs(name, "KxOaMaterialDiffuse")) return values.diffuse;
    if (NameIs(name, "KxOaMaterialSpecular")) return values.specular;
    if (NameIs(name, "KxOaMaterialEmissive")) return values.emissive;
    return nullptr;
}

// Blanks at both ends of [begin, end) left out.
void Trim(const char16_t*& begin, const char16_t*& end) {
    while (begin < end && (*begin == u' ' || *begin == u'\t')) ++begin;
    while (end > begin && (end[-1] == u' ' || end[-1] == u'\t')) --end;
}

}  // namespace

namespace KxOwPropertyEdits {

void GetSceneUnits(KxOpState* state, int32_t* linear, int32_t* angular) {
    KxOaPartition* scene = state ? state->GetScene() : nullptr;
    *linear = scene ? int32_t(scene->GetLinearUnit()) : 0;
    *angular = scene ? int32_t(scene->GetUnitWord()) : 1;
}

// Each pass takes one field, trims it and stores its byte at once. A text refused late has already
// filled earlier components ("1,2,x" stores 1 and 2), so rgb counts only when the answer is true.
bool ParseRgbText(const char16_t* text, uint8_t rgb[3]) {
    if (!text) return false;
    const char16_t* at = text;
    for (int32_t k = 0; k < 3; ++k) {
        const char16_t* end = at;
        while (*end && *end != u',') ++end;
        // The first two fields must end at a comma and the third at the end of the text. "1,2"
        // fails at its second field, which meets the end; "1,2,3,4" fails at its third, which
        // meets a comma.
        if ((k < 2) != (*end == u',')) return false;
        const char16_t* begin = at;
        const char16_t* last = end;
        Trim(begin, last);
        // At most three characters keep the number at 999 or below, so the sum cannot overflow;
        // this also refuses "0001", although its value would fit.
        if (begin == last || last - begin > 3) return false;
        int32_t number = 0;
        for (const char16_t* c = begin; c < last; ++c) {
            if (*c < u'0' || *c > u'9') return false;
            number = number * 10 + (*c - u'0');
        }
        if (number > 255) return false;
        rgb[k] = uint8_t(number);
        at = *end ? end + 1 : end;
    }
    return true;
}

bool ApplyText(KxOpPropertyNode* node, KxOaInstanceLink* path, int32_t category, int32_t row,
               const char16_t* text) {
    // A null node or a state of another type both end as a null kernel, refused before the node is
    // touched.
    auto* kernel = dynamic_cast<KxOpKernelEx*>(node ? node->GetState() : nullptr);
    if (!kernel || !path || !text) return false;
    // The node must show the path before RowName asks it for the list. This object outlives the
    // command opened in the helpers, so the edit ends before the node loses its item.
    const NodeAccess access(node, path);
    KxOaPropertyVector list;
    const KxUName* name = RowName(node, category, row, &list);
    KxOaAttribute* attribute = name ? AttributeOf(path, category) : nullptr;
    // The attribute's type picks the writer. A null attribute fails both casts and falls through
    // to false.
    if (auto* properties = dynamic_cast<KxOaPropertyAttribute*>(attribute))
        return SetUserProperty(kernel, node, path, category, properties, name, text);
    if (auto* material = dynamic_cast<KxOaExMaterial*>(attribute))
        return SetMaterialNumber(kernel, material, name, text);
    return false;
}

bool ApplyColour(KxOpPropertyNode* node, KxOaInstanceLink* path, int32_t category, int32_t row,
                 const double rgb[3]) {
    auto* kernel = dynamic_cast<KxOpKernelEx*>(node ? node->GetState() : nullptr);
    if (!kernel || !path) return false;
    const NodeAccess access(node, path);
    KxOaPropertyVector list;
    const KxUName* name = RowName(node, category, row, &list);
    auto* material = dynamic_cast<KxOaExMaterial*>(name ? AttributeOf(path, category) : nullptr);
    double* colour = material ? MaterialColour(material, name) : nullptr;
    if (!colour) return false;
    // Declared after access and so destroyed before it: the edit closes while the node still shows
    // the path.
    const Command command(kernel);
    // The components are copied as they come, so the caller must pass three values already in the
    // range 0 to 1.
    for (int32_t k = 0; k < 3; ++k) colour[k] = rgb[k];
    // The override goes to the current selection, not to path, and inside the command so that it
    // undoes with it.
    kernel->OverrideColour(&kernel->GetCurrentSelection(), rgb);
    return true;
}

}  // namespace KxOwPropertyEdits
