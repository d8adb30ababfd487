// Editing single values inside the JSON text of an asset.
#include "graphics/appearance/json_asset_editor.h"

#include <cstdlib>

#include "graphics/appearance/asset_json_common.h"
#include "graphics/appearance/json_asset.h"
#include "runtime/c_locale.h"
#include "runtime/string.h"
#include "storage/json_tree.h"

namespace {

using Node = KxUJsonNode;

// A member that is missing or not a number reads 0, so a colour written without "a" comes back
// with alpha 0, not 1.
double ComponentOf(const Node* colour, const char* key) {
    const Node* member = KxOglJsonMember(colour, key, Node::eNumber);
    return member ? member->numberValue : 0;
}

}  // namespace

// Parses the text once; each look-up accepts the null left by a failed one before it. Any gap
// therefore ends with m_properties null, which Find turns into "no such property".
KxOglJsonAssetEditor::KxOglJsonAssetEditor(KxOglJsonLustreAsset* asset) : m_asset(asset) {
    // Covers the parsing here as in Commit it covers the printing, so 1.5 keeps its decimal point
    // whatever locale the process uses.
    const KxUSysCLocaleScope locale;
    const char* text = asset->text.GetData();
    m_tree = text ? KxUJsonParse(text) : nullptr;
    const Node* materials = KxOglJsonMember(m_tree, "materials", Node::eObject);
    // Only the first child counts: if it is not an object there is no material, even when a later
    // child would do.
    if (materials && materials->child && materials->child->type == Node::eObject)
        m_material = materials->child;
    m_properties = KxOglJsonMember(m_material, "properties", Node::eObject);
}

// m_material and m_properties point into the tree, so deleting the root ends them too.
KxOglJsonAssetEditor::~KxOglJsonAssetEditor() {
    KxUJsonDelete(m_tree);
}

// Walks the categories in text order and skips those that are not objects.
Node* KxOglJsonAssetEditor::Find(const char* name) const {
    if (!m_properties || !name) return nullptr;
    for (const Node* category = m_properties->child; category; category = category->next) {
        if (category->type != Node::eObject) continue;
        Node* property = KxUJsonFindMember(category, name);
        // The first category holding the name decides. If its member is not an object the search
        // ends with none, and later categories are not tried.
        if (property) return property->type == Node::eObject ? property : nullptr;
    }
    return nullptr;
}

const Node* KxOglJsonAssetEditor::FirstValue(const char* name) const {
    return KxUJsonGetItem(KxOglJsonMember(Find(name), "values", Node::eArray), 0);
}

// A first value of another type still answers true, with *value set to false. On a false answer
// *value is not written.
bool KxOglJsonAssetEditor::GetBool(const char* name, bool* value) const {
    const Node* first = FirstValue(name);
    if (!first) return false;
    *value = first->type == Node::eTrue;
    return true;
}

bool KxOglJsonAssetEditor::GetColor(const char* name, double* rgb, double* alpha) const {
    const Node* first = FirstValue(name);
    if (!first) return false;
    rgb[0] = ComponentOf(first, "r");
    rgb[1] = ComponentOf(first, "g");
    rgb[2] = ComponentOf(first, "b");
    *alpha = ComponentOf(first, "a");
    return true;
}

// As in GetDouble, a first value that is not a number gives 0 and still answers true.
bool KxOglJsonAssetEditor::GetInt(const char* name, int32_t* value) const {
    const Node* first = FirstValue(name);
    if (!first) return false;
    *value = first->type == Node::eNumber ? first->intValue : 0;
    return true;
}

bool KxOglJsonAssetEditor::GetDouble(const char* name, double* value) const {
    const Node* first = FirstValue(name);
    if (!first) return false;
    *value = first->type == Node::eNumber ? first->numberValue : 0;
    return true;
}

// Starts from the array rather than FirstValue, because an empty array must answer true while a
// missing one answers false.
bool KxOglJsonAssetEditor::GetString(const char* name, KxUString8* value) const {
    const Node* values = KxOglJsonMember(Find(name), "values", Node::eArray);
    if (!values) return false;
    const char* text = KxOglJsonText(values->child);
    if (values->child && !text) return false;
    value->Assign(text ? text : "");
    return true;
}

// Takes over value on every path: it ends up in the tree or is deleted here, so callers never free
// it.
bool KxOglJsonAssetEditor::SetFirstValue(const char* name, Node* value) {
    Node* property = Find(name);
    if (!property || !value) {
        KxUJsonDelete(value);
        return false;
    }
    Node* values = KxUJsonFindMember(property, "values");
    if (values && values->type != Node::eArray) {
        KxUJsonReplaceMember(property, "values", KxUJsonNewArray());
        // The replaced node can no longer be used, so the new array is looked up again.
        values = KxUJsonFindMember(property, "values");
    } else if (!values) {
        values = KxUJsonNewArray();
        // When the add fails the tree has taken neither node, so both are deleted here.
        if (!KxUJsonAddMember(property, "values", values)) {
            KxUJsonDelete(values);
            KxUJsonDelete(value);
            return false;
        }
    }
    if (values->child) {
        // Only item 0 changes; further values in the array stay.
        KxUJsonReplaceItem(values, 0, value);
    } else {
        KxUJsonAppend(values, value);
    }
    return true;
}

bool KxOglJsonAssetEditor::SetBool(const char* name, bool value) {
    return SetFirstValue(name, KxUJsonNewBool(value));
}

bool KxOglJsonAssetEditor::SetColor(const char* name, const double* rgb, double alpha) {
    // Tested first so that no colour object is built for a name that is not there.
    if (!Find(name)) return false;
    Node* colour = KxUJsonNewObject();
    KxUJsonAddMember(colour, "r", KxUJsonNewNumber(rgb[0]));
    KxUJsonAddMember(colour, "g", KxUJsonNewNumber(rgb[1]));
    KxUJsonAddMember(colour, "b", KxUJsonNewNumber(rgb[2]));
    KxUJsonAddMember(colour, "a", KxUJsonNewNumber(alpha));
    return SetFirstValue(name, colour);
}

bool KxOglJsonAssetEditor::SetInt(const char* name, int32_t value) {
    return SetFirstValue(name, KxUJsonNewNumber(value));
}

bool KxOglJsonAssetEditor::SetDouble(const char* name, double value) {
    return SetFirstValue(name, KxUJsonNewNumber(value));
}

bool KxOglJsonAssetEditor::SetString(const char* name, const char* value) {
    return SetFirstValue(name, KxUJsonNewString(value ? value : ""));
}

// Reads the old name before SetString overwrites it, since that name is the key of the texture
// record. The record changes at once, while the new text reaches the asset only on Commit.
bool KxOglJsonAssetEditor::SetUri(const char* name, const char* value) {
    KxUString8 old;
    if (!GetString(name, &old)) return false;
    if (!SetString(name, value)) return false;
    const KxOglAssetTexture record(value, value, nullptr);
    if (KxOglAssetTexture* existing = m_asset->FindTexture(old.GetData() ? old.GetData() : "")) {
        m_asset->ReplaceTexture(existing, record);
    } else {
        m_asset->AddTexture(record);
    }
    return true;
}

// SetText zeroes the cache GUID, so committing an unchanged tree resets it as well.
void KxOglJsonAssetEditor::Commit() {
    if (!m_tree) return;
    const KxUSysCLocaleScope locale;
    char* text = KxUJsonPrintCompact(m_tree);
    if (!text) return;
    m_asset->SetText(text);
    std::free(text);
}
