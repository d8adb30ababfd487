// The JSON material-asset text into structured assets.
#include "graphics/appearance/asset_json_reader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/appearance/asset_json_common.h"
#include "graphics/appearance/asset_paths.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "runtime/c_locale.h"
#include "runtime/embedded_file.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/vector.h"
#include "storage/json_tree.h"

namespace {

using Node = KxUJsonNode;

// Owns a parsed tree for the length of one read.
class Tree {
public:
    // Null text leaves the root null, which the look-ups in Read turn into "no materials".
    explicit Tree(const char* text) : m_root(text ? KxUJsonParse(text) : nullptr) {}
    ~Tree() { KxUJsonDelete(m_root); }
    // A copy would delete the same tree twice.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    Node* Root() const { return m_root; }

private:
    Node* m_root;
};

// Used as a temporary inside a call: the converted text lives until the full expression ends, so
// the pointer from Get must not be stored beyond it. Get gives an empty string in place of null.
struct Wide {
    explicit Wide(const char* utf8) { KxUString::FromUtf8(utf8, -1, &text); }
    const char16_t* Get() const { return text.GetData() ? text.GetData() : u""; }
    KxUString text;
};

Node* Values(const Node* property) {
    return KxOglJsonMember(property, "values", Node::eArray);
}

// The text of the first value; null when there is none or it is no string.
const char* FirstText(const Node* property) {
    return KxOglJsonText(KxUJsonGetItem(Values(property), 0));
}

// A missing key or a value of another type counts as 0, so a colour with just "r": 1 becomes 1, 0,
// 0, 0, alpha included.
double Number(const Node* node, const char* key) {
    const Node* member = KxOglJsonMember(node, key, Node::eNumber);
    return member ? member->numberValue : 0;
}

// An entry that is no number becomes 0 and is not dropped, so the other entries of a list keep
// their positions.
int32_t Integer(const Node* node) {
    return node && node->type == Node::eNumber ? node->intValue : 0;
}

double Real(const Node* node) {
    return node && node->type == Node::eNumber ? node->numberValue : 0;
}

// A decimal index as the "connections" texts give it: leading digits count, text that is not a
// number is 0, and a number beyond the 32-bit range is an index no list has.
int64_t ParseIndex(const char* text) {
    // Null stands for an entry that is no string, which therefore means material 0.
    if (!text) return 0;
    while (*text == ' ' || (*text >= 9 && *text <= 13)) ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so the 64-bit value cannot overflow: it is at most ten times
        // INT32_MAX plus 9 here. "2147483648" gives INT64_MAX, with or without a minus sign, and
        // Connect rejects that as out of range.
        if (value > INT32_MAX) return INT64_MAX;
    }
    // "12ab" gives 12, "abc" gives 0 and "-3" gives -3, which Connect rejects.
    return negative ? -value : value;
}

class Reader {
public:
    explicit Reader(const KxOglJsonLustreAsset& source) : m_source(source) {}

    // Works in two passes because a connection names its target by position and may point forward:
    // material 0 can connect to material 2 only if all assets exist before the first is filled.
    // Both passes walk the children in the same order, which keeps index in step with the list.
    // The caller makes sure that there is at least one child.
    KxOglLustreAsset* Read(const Node* materials) {
        CreateMaterials(materials);
        int32_t index = 0;
        for (const Node* m = materials->child; m; m = m->next) FillMaterial(m, m_materials[index++]);
        return Finish();
    }

private:
    void CreateMaterials(const Node* materials) {
        // Declared outside the loop, so a material without its own library ID or definition takes
        // the last one given before it. If the first says "Wood" and the second has no definition,
        // both are created as "Wood".
        KxUString library;
        KxUString definition;
        library.Assign(u"");
        definition.Assign(u"");
        for (const Node* m = materials->child; m; m = m->next) {
            const Node* strings =
                KxOglJsonMember(KxOglJsonMember(m, "properties", Node::eObject), "strings", Node::eObject);
            if (const char* text = FirstText(KxOglJsonMember(strings, "AssetLibID", Node::eObject)))
                KxUString::FromUtf8(text, -1, &library);
            if (const char* text = KxOglJsonText(KxOglJsonMember(m, "definition", Node::eString)))
                KxUString::FromUtf8(text, -1, &definition);
            KxOglLustreAsset* asset = new KxOglLustreAsset(library.GetData(), definition.GetData());
            // The list's own reference, given back in Finish. Until then no target can vanish
            // while connections are being made.
            asset->AddRef();
            m_materials.PushBack(asset);
        }
    }

    void FillMaterial(const Node* material, KxOglLustreAsset* asset) {
        const Node* properties = KxOglJsonMember(material, "properties", Node::eObject);
        if (!properties) return;
        // Goes by the enum's order and not by the order in the text, so properties are appended
        // strings first and references last. Keys that are no known category are passed over.
        for (int32_t c = 0; c < kKxOglJsonCategoryCount; ++c) {
            const Node* category = KxOglJsonMember(properties, KxOglAssetJsonCategoryName(c), Node::eObject);
            if (!category) continue;
            for (const Node* p = category->child; p; p = p->next) ReadProperty(c, p, asset);
        }
    }

    // The special keys of "strings", "uris" and "uuids", compared exactly; true when p was one.
    bool ReadSpecial(int32_t category, const Node* p, KxOglLustreAsset* asset) {
        const char* key = p->name ? p->name : "";
        const Node* values = Values(p);
        if (category == kKxOglJsonStrings) {
            // The key selects a member function: set takes the first value, add is called for each
            // string among the values.
            void (KxOglLustreAsset::*set)(const char16_t*) = nullptr;
            void (KxOglLustreAsset::*add)(const char16_t*) = nullptr;
            if (std::strcmp(key, "AssetLibID") == 0) set = &KxOglLustreAsset::SetLibraryId;
            if (std::strcmp(key, "UIName") == 0) set = &KxOglLustreAsset::SetUiName;
            if (std::strcmp(key, "description") == 0) set = &KxOglLustreAsset::SetDescription;
            if (std::strcmp(key, "swatch") == 0) set = &KxOglLustreAsset::SetPreviewId;
            if (std::strcmp(key, "category") == 0) add = &KxOglLustreAsset::AddCategory;
            if (std::strcmp(key, "keyword") == 0) add = &KxOglLustreAsset::AddKeyword;
            if (set) {
                if (const char* text = FirstText(p)) (asset->*set)(Wide(text).Get());
                // The key counts as handled even when no text was found, so it does not turn into
                // an ordinary property.
                return true;
            }
            if (add) {
                for (const Node* v = values ? values->child : nullptr; v; v = v->next) {
                    if (const char* text = KxOglJsonText(v)) (asset->*add)(Wide(text).Get());
                }
                return true;
            }
            // Matching is case-sensitive, so "uiname" ends up as an ordinary string property.
            return false;
        }
        if (category == kKxOglJsonUris && std::strcmp(key, "thumbnail") == 0) {
            for (const Node* v = values ? values->child : nullptr; v; v = v->next) {
                if (const char* text = KxOglJsonText(v)) asset->AddThumbnail(Wide(text).Get());
            }
            return true;
        }
        if (category == kKxOglJsonUuids && std::strcmp(key, "VersionGUID") == 0) {
            // Without a text in the first value the asset's GUID is left untouched.
            if (const char* text = FirstText(p)) asset->versionGuid.FromString(Wide(text).Get());
            return true;
        }
        return false;
    }

    // Turns one JSON entry into one property of the asset. The special keys go first, since they
    // set fields of the asset and must not appear as properties too. Empty lists of URIs, integers
    // or scalars add nothing, not even their connection, while a string, boolean or UUID without a
    // usable value is still appended with an empty or false one.
    void ReadProperty(int32_t category, const Node* p, KxOglLustreAsset* asset) {
        if (ReadSpecial(category, p, asset)) return;
        const Node* values = Values(p);
        const int32_t count = KxUJsonGetSize(values);
        KxOglLustreAssetProperty property(Wide(p->name ? p->name : "").Get());
        switch (category) {
            case kKxOglJsonStrings: {
                const char* text = FirstText(p);
                property.SetString(Wide(text ? text : "").Get());
                break;
            }
            case kKxOglJsonUris:
                if (!count) return;
                ReadUris(values, count, &property);
                break;
            case kKxOglJsonBooleans: {
                const Node* first = KxUJsonGetItem(values, 0);
                property.SetBoolean(first && first->type == Node::eTrue);
                break;
            }
            case kKxOglJsonIntegers:
                if (!count) return;
                // A single value becomes a plain integer and two or more become a list; scalars
                // below follow the same rule.
                if (count == 1) {
                    property.SetInteger(Integer(values->child));
                } else {
                    KxUIntVector numbers;
                    numbers.Reserve(count);
                    for (const Node* v = values->child; v; v = v->next) numbers.PushBack(Integer(v));
                    // The count fits the vector because the loop pushes one number for each entry,
                    // whatever its type.
                    property.SetIntegers(numbers.Begin(), count);
                }
                break;
            case kKxOglJsonScalars:
                if (!count) return;
                if (count == 1) {
                    property.SetScalar(Real(values->child));
                } else {
                    KxUDoubleVector numbers;
                    numbers.Reserve(count);
                    for (const Node* v = values->child; v; v = v->next) numbers.PushBack(Real(v));
                    property.SetScalars(numbers.Begin(), count);
                }
                // Applies to a single scalar and to a list alike. A missing or unknown unit name
                // gives code 0.
                property.SetUnits(
                    KxOglAssetUnitFromName(KxOglJsonText(KxOglJsonMember(p, "units", Node::eString))));
                break;
            case kKxOglJsonColors: {
                KxUDoubleVector components;
                // Four numbers for each colour in one flat run, so two colours make eight
                // components. An entry that is no object still adds four zeros, which keeps the
                // run in step with count.
                components.Reserve(4 * count);
                for (const Node* v = values ? values->child : nullptr; v; v = v->next) {
                    for (const char* key : {"r", "g", "b", "a"}) components.PushBack(Number(v, key));
                }
                property.SetColorsRGBA(components.Begin(), count);
                break;
            }
            case kKxOglJsonTextures:
                property.SetTexture();
                break;
            case kKxOglJsonChoiceLists:
                property.AllocChoices(1);
                // The first value is the index of the selected choice; a value that is no number
                // selects 0.
                property.SetSelectedChoice(Integer(KxUJsonGetItem(values, 0)));
                break;
            case kKxOglJsonUuids: {
                const char* text = FirstText(p);
                property.SetUuid(Wide(text ? text : "").Get());
                break;
            }
            case kKxOglJsonReferences:
                property.SetReference();
                break;
            default:
                return;
        }
        // Connect changes the local property, so it has to run before the property is handed to
        // the asset.
        Connect(p, asset, &property);
        asset->AppendProperty(property);
    }

    // Each file name through the asset's texture records: an embedded file, a local path or
    // the name itself.
    void ReadUris(const Node* values, int32_t count, KxOglLustreAssetProperty* property) {
        // Runs parallel to files, one slot for each value. The strings sit behind pointers so that
        // path stays valid when the vector grows.
        std::vector<std::unique_ptr<KxUString>> paths;
        std::vector<KxUEmbeddedFile*> files;
        for (const Node* v = values->child; v; v = v->next) {
            const char* name = KxOglJsonText(v);
            // An entry that is no string is looked up as an empty name, so the slots still match
            // count.
            if (!name) name = "";
            const KxOglAssetTexture* record = m_source.FindTexture(name);
            paths.push_back(std::make_unique<KxUString>());
            KxUString* path = paths.back().get();
            KxUEmbeddedFile* file = record ? record->file : nullptr;
            // Without a record the name is used as it stands. With an embedded file the path stays
            // empty, since the file itself is passed on.
            if (!record) {
                KxUString::FromUtf8(name, -1, path);
            } else if (!file) {
                const char* chosen = record->name.GetData();
                // The recorded path is taken only when the name denotes a local file, the path is
                // not empty and the file exists on this machine; otherwise the record's name is
                // kept.
                if (KxOglAssetNamesLocalFile8(record->name.GetData()) && record->path.GetLength() &&
                    KxUSysFile::Exists8(record->path.GetData()))
                    chosen = record->path.GetData();
                KxUString::FromUtf8(chosen ? chosen : "", -1, path);
            }
            files.push_back(file);
        }
        if (count == 1) {
            if (files[0]) {
                property->SetEmbeddedFile(files[0]);
            } else {
                property->SetUri(paths[0]->GetData() ? paths[0]->GetData() : u"");
            }
        } else {
            // The entries borrow their text from paths, which therefore has to outlive the SetUris
            // call.
            std::vector<KxOglAssetUriEntry> entries;
            for (int32_t i = 0; i < count; ++i) {
                const char16_t* text = paths[size_t(i)]->GetData();
                entries.push_back({const_cast<char16_t*>(text ? text : u""), files[size_t(i)]});
            }
            property->SetUris(entries.data(), count);
        }
    }

    void Connect(const Node* p, KxOglLustreAsset* asset, KxOglLustreAssetProperty* property) {
        const Node* connections = KxOglJsonMember(p, "connections", Node::eArray);
        if (!connections) return;
        const Node* first = KxUJsonGetItem(connections, 0);
        // Only the first connection is read. An empty array gives -1 and so no connection.
        const int64_t index = first ? ParseIndex(KxOglJsonText(first)) : -1;
        // The index counts materials in text order: with three materials, 0 to 2 are accepted.
        if (index < 0 || index >= m_materials.GetLength()) return;
        // If materials 0 and 1 name each other, 0 is filled first and gets its connection. When 1
        // is filled, its target already leads back to it, so that second connection is dropped.
        KxOglLustreAsset* target = m_materials[int32_t(index)];
        // A connection back to the property's own asset would keep both alive for ever.
        if (target->Reaches(asset)) return;
        // Looked up without a type because true and false are different node types. A missing flag
        // means disabled, but the connection is still added.
        const Node* enabled = KxUJsonFindMember(p, "IsConnectionEnabled");
        property->SetConnectionEnabled(enabled && enabled->type == Node::eTrue);
        property->AddConnection(target);
    }

    // Lets go of the list's references: materials no connection holds go, the first stays.
    KxOglLustreAsset* Finish() {
        // The first material is the result. The others survive only through connections, so one
        // that nothing refers to is destroyed here.
        KxOglLustreAsset* first = m_materials.IsEmpty() ? nullptr : m_materials[0];
        for (int32_t i = 1; i < m_materials.GetLength(); ++i) KxOglNode::Release(m_materials[i]);
        // Gives up the list's reference without destroying the asset, so the caller receives it
        // uncounted and has to take a reference of its own.
        if (first) first->ReleaseKeeping();
        return first;
    }

    // Borrowed: the source must outlive the reader, which looks up its texture records while
    // filling URIs.
    const KxOglJsonLustreAsset& m_source;
    KxUPtrVector<KxOglLustreAsset> m_materials;  // counted while the read lasts
};

}  // namespace

KxOglLustreAsset* KxOglAssetJsonReader::Read(const KxOglJsonLustreAsset& asset) {
    // Declared before the tree, so it covers the parsing as well as the conversion and ends last.
    const KxUSysCLocaleScope locale;
    const Tree tree(asset.text.GetData());
    const Node* materials = KxOglJsonMember(tree.Root(), "materials", KxUJsonNode::eObject);
    // Covers null text, text that does not parse, and a "materials" member that is missing, of
    // another type or empty. The reader therefore always starts with at least one material.
    if (!materials || !materials->child) return nullptr;
    Reader reader(asset);
    return reader.Read(materials);
}
