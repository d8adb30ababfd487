// Structured assets into the JSON material-asset text.
#include "graphics/appearance/asset_json_writer.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/appearance/asset_json_common.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material_asset.h"
#include "runtime/c_locale.h"
#include "runtime/dict.h"
#include "runtime/embedded_file.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "storage/json_tree.h"

namespace {

using Node = KxUJsonNode;

// Numbers this close to zero are written as zero.
constexpr double kZeroMagnitude = 1e-38;

// Owns the converted text, so a pointer from Get lives only as long as this object. A temporary
// lasts to the end of the full expression: Utf8(x).Get() may be passed straight to a call but not
// kept.
struct Utf8 {
    explicit Utf8(const char16_t* wide) { KxUString8::FromWideUtf8(wide, &text, true); }
    const char* Get() const { return text.GetData() ? text.GetData() : ""; }
    KxUString8 text;
};

Node* NewString(const char16_t* wide) {
    return KxUJsonNewString(Utf8(wide).Get());
}

// Infinitesimal values of either sign become a plain 0: -5e-39 is written as 0, while 1e-37 is
// kept as it is. A NaN fails the comparison and is passed on.
Node* NewNumber(double value) {
    return KxUJsonNewNumber(std::fabs(value) <= kZeroMagnitude ? 0 : value);
}

// The caller gives up value in both outcomes: it becomes part of object, or it is deleted here
// when the member cannot be added.
void Add(Node* object, const char* key, Node* value) {
    if (!KxUJsonAddMember(object, key, value)) KxUJsonDelete(value);
}

// Texts of "strings" leave out empty ones; the array may stay empty.
void AppendStringValue(Node* values, const char16_t* text) {
    if (text && *text) KxUJsonAppend(values, NewString(text));
}

// The getter is a parameter so that keywords and categories share one loop. Unlike
// AppendStringValue this keeps empty texts, so positions in the array match the asset's own
// numbering.
Node* StringsOf(const KxOglLustreAsset& asset, const char16_t* (KxOglLustreAsset::*item)(int32_t) const,
                int32_t count) {
    Node* array = KxUJsonNewArray();
    for (int32_t i = 0; i < count; ++i) KxUJsonAppend(array, NewString((asset.*item)(i)));
    return array;
}

// The text the "definition" member takes from a schema name.
void DefinitionOfSchema(const char16_t* schemaName, KxUString* out) {
    // The full name is tested first, because the cut below would give "Hemispherical" instead.
    if (KxUWcsEqual(schemaName, u"HemisphericalSchema")) {
        out->Assign(u"Clouds");
        return;
    }
    const char16_t* found = KxUWcsStr(schemaName, u"Schema");
    // A name without "Schema" gives an empty definition, not the name itself.
    if (!found) {
        out->Assign(u"");
        return;
    }
    // Keeps what stands before the match: "CeramicSchema" has it at offset 7, which leaves
    // "Ceramic".
    out->AssignN(schemaName, int32_t(found - schemaName));
    if (!out->GetData()) out->Assign(u"");
}

// Converts one root asset and serves a single conversion. Index gives each asset a number and has
// Fill build its JSON object; Fill goes through Properties to NewProperty, which calls Index again
// for connected assets, so the graph is walked depth first. Write then joins the finished objects
// into one tree and prints it. The texture list and its name dictionary are shared by all
// materials, which is why a file used by several of them gets one record.
class Writer {
public:
    Writer() { KxUDict::NewStringDict(&m_textureNames); }
    ~Writer() {
        // Write nulls each object pointer it hands to the tree, so a material is never freed
        // twice.
        for (Material& material : m_materials) KxUJsonDelete(material.object);
        for (int32_t i = 0; i < m_textures.GetLength(); ++i) delete m_textures[i];
        KxUDict::DestroyStringDictFreeingKeys(&m_textureNames);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    KxOglJsonLustreAsset* Write(KxOglLustreAsset* root) {
        // Must come first: it fills m_materials with the root and everything reachable from it.
        // The root gets number 0.
        Index(root);
        Node* tree = KxUJsonNewObject();
        Add(tree, "version", KxUJsonNewNumber(2));
        Node* users = KxUJsonNewArray();
        // Names the root by its key in "materials", which is "0" because the root is indexed
        // before its connections.
        KxUJsonAppend(users, KxUJsonNewString("0"));
        Add(tree, "userassets", users);
        Node* materials = KxUJsonNewObject();
        KxUString8 key;
        for (size_t i = 0; i < m_materials.size(); ++i) {
            // These keys have to match the numbers NewProperty writes into "connections", since
            // both are the decimal position in m_materials.
            key.Format("%d", int32_t(i));
            Add(materials, key.GetData(), m_materials[i].object);
            // The tree owns the object from here on; clearing the pointer keeps the destructor
            // away from it.
            m_materials[i].object = nullptr;
        }
        Add(tree, "materials", materials);
        char* text = KxUJsonPrintCompact(tree);
        KxUJsonDelete(tree);
        // If printing yields no text, the result is built from an empty string instead of null.
        KxOglJsonLustreAsset* result = new KxOglJsonLustreAsset(text ? text : "", m_textures);
        std::free(text);
        return result;
    }

private:
    struct Material {
        KxOglLustreAsset* asset;
        Node* object;
    };

    int32_t Index(KxOglLustreAsset* asset) {
        void* known = nullptr;
        // The number itself is stored in the pointer, so the root's 0 reads back as null. Only the
        // return value of FindInt tells whether the asset is known.
        if (m_indexOf.FindInt(reinterpret_cast<uintptr_t>(asset), &known))
            return int32_t(reinterpret_cast<intptr_t>(known));
        const int32_t index = int32_t(m_materials.size());
        m_indexOf.AddInt(reinterpret_cast<uintptr_t>(asset), reinterpret_cast<void*>(intptr_t(index)));
        // The number and the slot are taken before Fill runs, which ends cycles. If A connects to
        // B and B back to A, A is 0 and B is 1; B's connection then finds A in the dictionary and
        // writes "0" instead of recursing again.
        m_materials.push_back({asset, nullptr});
        Node* object = Fill(*asset);
        // The slot is addressed by index afresh, because nested calls may have grown the vector
        // and moved its elements.
        m_materials[size_t(index)].object = object;
        return index;
    }

    Node* Fill(KxOglLustreAsset& asset) {
        Node* material = KxUJsonNewObject();
        Add(material, "tag", NewString(asset.GetDefinitionId()));
        KxUString definition;
        if (const KxOglLustreAssetSchema* schema = asset.GetSchema()) {
            DefinitionOfSchema(schema->GetName(), &definition);
        } else {
            // Without a schema the definition id serves as both "tag" and "definition".
            definition.Assign(asset.GetDefinitionId());
        }
        Add(material, "definition", NewString(definition.GetData()));
        // Changes the asset itself, which is why it is taken by non-const reference. A later write
        // of the same asset finds this GUID and repeats it.
        if (asset.versionGuid.IsNull()) asset.versionGuid.Create();
        KxUString guid;
        asset.versionGuid.ToString(&guid);
        Add(material, "InstanceIdentifier", NewString(guid.GetData()));
        Add(material, "keywords", StringsOf(asset, &KxOglLustreAsset::GetKeyword, asset.GetKeywordCount()));
        Add(material, "categories",
            StringsOf(asset, &KxOglLustreAsset::GetCategory, asset.GetCategoryCount()));
        // The GUID text goes along so that the "VersionGUID" entry equals "InstanceIdentifier".
        Add(material, "properties", Properties(asset, guid));
        return material;
    }

    // The property object with its connections, when they are enabled and there are any.
    Node* NewProperty(const KxOglLustreAssetProperty& property) {
        Node* object = KxUJsonNewObject();
        // Both members are left out together; "IsConnectionEnabled" is never written as false.
        if (property.IsConnectionEnabled() && property.GetConnectionCount()) {
            Add(object, "IsConnectionEnabled", KxUJsonNewTrue());
            Node* connections = KxUJsonNewArray();
            KxUString8 index;
            for (int32_t i = 0; i < property.GetConnectionCount(); ++i) {
                // May build the whole connected material, and those behind it, before returning.
                // The third asset visited is written here as "2", the same text as its key in
                // "materials".
                index.Format("%d", Index(property.GetConnection(i)));
                KxUJsonAppend(connections, KxUJsonNewString(index.GetData()));
            }
            Add(object, "connections", connections);
        }
        return object;
    }

    void AddProperty(Node* category, const KxOglLustreAssetProperty& property, Node* object) {
        Add(category, Utf8(property.GetName()).Get(), object);
    }

    // The properties of one type, in the asset's order, into a category.
    template <typename Values>
    void WriteType(Node* category, const KxOglLustreAsset& asset, KxOglAssetPropertyType type,
                   Values values) {
        // Scans all properties once per call and takes those of one type, so a category fed by
        // several calls is grouped by type first and follows the asset's order only within a type.
        for (int32_t i = 0; i < asset.GetPropertyCount(); ++i) {
            const KxOglLustreAssetProperty& property = *asset.GetProperty(i);
            if (property.GetType() != type) continue;
            // The connections are in place before the callback adds its own members, so a callback
            // only has to deal with values and units.
            Node* object = NewProperty(property);
            values(property, object);
            AddProperty(category, property, object);
        }
    }

    // The array already belongs to object when it is returned. Callers append to it but must not
    // add it elsewhere or delete it.
    static Node* NewValues(Node* object) {
        Node* values = KxUJsonNewArray();
        Add(object, "values", values);
        return values;
    }

    // A special key of "strings": its values replace those of a member of that name, else it is
    // added.
    static void SetSpecial(Node* strings, const char* key, Node* values) {
        Node* member = KxUJsonFindMember(strings, key);
        // Only the values are exchanged: a string property of the asset named "UIName", say, keeps
        // its connections while its text gives way to the asset's UI name.
        if (member && member->type == Node::eObject) {
            if (KxUJsonFindMember(member, "values")) {
                KxUJsonReplaceMember(member, "values", values);
            } else {
                Add(member, "values", values);
            }
            return;
        }
        Node* object = KxUJsonNewObject();
        Add(object, "values", values);
        Add(strings, key, object);
    }

    // A null or empty text gives an empty array, not an array holding an empty string.
    static Node* Single(const char16_t* text) {
        Node* values = KxUJsonNewArray();
        AppendStringValue(values, text);
        return values;
    }

    // The asset's own string properties have to be written first, since SetSpecial looks for them
    // by name. The special keys then override their values, except for "BaseSchema", where a
    // property of the asset wins.
    void WriteStrings(Node* strings, const KxOglLustreAsset& asset) {
        bool hasBaseSchema = false;
        WriteType(strings, asset, KxOglAssetPropertyType::kString,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      AppendStringValue(NewValues(object), p.GetString());
                      // The comparison ignores case, so a property called "baseschema" also keeps
                      // the schema name from being added.
                      if (KxUWcsCompareNoCase(p.GetName(), u"BaseSchema") == 0) hasBaseSchema = true;
                  });
        SetSpecial(strings, "AssetLibID", Single(asset.GetLibraryId()));
        if (!hasBaseSchema) {
            Node* object = KxUJsonNewObject();
            const KxOglLustreAssetSchema* schema = asset.GetSchema();
            // An asset without a schema still gets the member, with an empty values array.
            Add(object, "values", Single(schema ? schema->GetName() : nullptr));
            Add(strings, "BaseSchema", object);
        }
        SetSpecial(strings, "UIName", Single(asset.GetUiName()));
        // Empty categories are dropped here, and empty keywords below, whereas the "categories"
        // and "keywords" arrays made in Fill keep them.
        Node* categories = KxUJsonNewArray();
        for (int32_t i = 0; i < asset.GetCategoryCount(); ++i)
            AppendStringValue(categories, asset.GetCategory(i));
        SetSpecial(strings, "category", categories);
        SetSpecial(strings, "description", Single(asset.GetDescription()));
        Node* keywords = KxUJsonNewArray();
        for (int32_t i = 0; i < asset.GetKeywordCount(); ++i)
            AppendStringValue(keywords, asset.GetKeyword(i));
        SetSpecial(strings, "keyword", keywords);
        SetSpecial(strings, "swatch", Single(asset.GetPreviewId()));
    }

    // A file name of "uris": written, and entered once in the texture list.
    void AddUri(Node* values, const char16_t* text, KxUEmbeddedFile* file) {
        // An embedded file takes precedence: its local path is written and text is ignored, so
        // text may be null then.
        const char16_t* written = file ? file->GetLocalPath() : text;
        Utf8 name(written);
        KxUJsonAppend(values, KxUJsonNewString(name.Get()));
        void* seen = nullptr;
        // Only the texture record is skipped for a known name; the value has already been
        // appended. Two materials using "a.png" give two values and one record, and the first use
        // decides that record's path and file.
        if (m_textureNames.FindString(name.Get(), &seen)) return;
        m_textureNames.AddString(name.Get(), nullptr);
        // The path is filled only for a name without an embedded file that exists on disk at this
        // moment; otherwise it is empty.
        const char* path = !file && written && *written && KxUSysFile::Exists(written) ? name.Get() : "";
        m_textures.PushBack(new KxOglAssetTexture(name.Get(), path, file));
    }

    void WriteUris(Node* uris, const KxOglLustreAsset& asset) {
        if (asset.GetThumbnailCount()) {
            Node* object = KxUJsonNewObject();
            Node* values = NewValues(object);
            for (int32_t i = 0; i < asset.GetThumbnailCount(); ++i)
                AddUri(values, asset.GetThumbnail(i), nullptr);
            Add(uris, "thumbnail", object);
        }
        WriteType(uris, asset, KxOglAssetPropertyType::kUri,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      AddUri(NewValues(object), p.GetString(), nullptr);
                  });
        WriteType(uris, asset, KxOglAssetPropertyType::kUriArray,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      Node* values = NewValues(object);
                      for (uint64_t i = 0; i < p.GetCount(); ++i)
                          AddUri(values, p.GetUris()[i].path, p.GetUris()[i].file);
                  });
        WriteType(uris, asset, KxOglAssetPropertyType::kEmbeddedFile,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      Node* values = NewValues(object);
                      // A property without a file keeps its empty values array.
                      if (p.GetEmbeddedFile()) AddUri(values, nullptr, p.GetEmbeddedFile());
                  });
    }

    static void WriteColours(Node* values, const double* components, uint64_t count, int32_t stride) {
        for (uint64_t i = 0; i < count; ++i) {
            // The components lie in one flat run. With a stride of 3, colour 2 starts at component
            // 6 and takes 6, 7 and 8; with a stride of 4 it starts at 8 and has its own alpha at
            // 11. A count of 0 reads nothing.
            const double* c = components + i * uint64_t(stride);
            Node* colour = KxUJsonNewObject();
            Add(colour, "r", NewNumber(c[0]));
            Add(colour, "g", NewNumber(c[1]));
            Add(colour, "b", NewNumber(c[2]));
            Add(colour, "a", NewNumber(stride == 4 ? c[3] : 1));
            KxUJsonAppend(values, colour);
        }
    }

    // The interpolation of a gradient gets one value per colour, its first repeated.
    static void ApplyGradientRule(Node* colors, Node* choices) {
        Node* colour = KxOglJsonMember(colors, "gradient_Color", Node::eObject);
        Node* interpolation = KxOglJsonMember(choices, "gradient_interpolation", Node::eObject);
        if (!colour || !interpolation) return;
        // Once either side is connected, the lists are left as they stand.
        if (KxUJsonFindMember(colour, "connections") || KxUJsonFindMember(interpolation, "connections"))
            return;
        Node* colourValues = KxOglJsonMember(colour, "values", Node::eArray);
        Node* values = KxOglJsonMember(interpolation, "values", Node::eArray);
        // Without a first interpolation value there is nothing to repeat.
        if (!colourValues || !values || !values->child) return;
        const int32_t first = values->child->intValue;
        // Four colours and the values [2] run n from 1 to 3 and end as [2,2,2,2]. A list that is
        // already as long or longer is not cut.
        for (int32_t n = KxUJsonGetSize(values); n < KxUJsonGetSize(colourValues); ++n)
            KxUJsonAppend(values, KxUJsonNewNumber(first));
    }

    // Connected assets are indexed while the properties are written, so the order of the calls
    // below also decides the material numbers: an asset reached through a colour is numbered
    // before one first reached through a texture. Reordering the calls renumbers the output.
    Node* Properties(const KxOglLustreAsset& asset, const KxUString& guid) {
        Node* categories[kKxOglJsonCategoryCount];
        for (Node*& category : categories) category = KxUJsonNewObject();
        WriteStrings(categories[kKxOglJsonStrings], asset);
        WriteUris(categories[kKxOglJsonUris], asset);
        WriteType(categories[kKxOglJsonBooleans], asset, KxOglAssetPropertyType::kBoolean,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      KxUJsonAppend(NewValues(object), KxUJsonNewBool(p.GetBoolean()));
                  });
        WriteType(categories[kKxOglJsonIntegers], asset, KxOglAssetPropertyType::kInteger,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      KxUJsonAppend(NewValues(object), KxUJsonNewNumber(p.GetInteger()));
                  });
        WriteType(categories[kKxOglJsonIntegers], asset, KxOglAssetPropertyType::kIntegerArray,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      Node* values = NewValues(object);
                      for (uint64_t i = 0; i < p.GetCount(); ++i)
                          KxUJsonAppend(values, KxUJsonNewNumber(p.GetIntegers()[i]));
                  });
        // Adds "units" and returns the new values array, so the scalar callbacks only append
        // numbers.
        auto units = [](const KxOglLustreAssetProperty& p, Node* object) {
            Add(object, "units", KxUJsonNewString(KxOglAssetUnitName(p.GetUnits())));
            return NewValues(object);
        };
        WriteType(categories[kKxOglJsonScalars], asset, KxOglAssetPropertyType::kScalar,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      KxUJsonAppend(units(p, object), NewNumber(p.GetScalar()));
                  });
        WriteType(categories[kKxOglJsonScalars], asset, KxOglAssetPropertyType::kScalarArray,
                  [&](const KxOglLustreAssetProperty& p, Node* object) {
                      Node* values = units(p, object);
                      for (uint64_t i = 0; i < p.GetCount(); ++i)
                          KxUJsonAppend(values, NewNumber(p.GetScalars()[i]));
                  });
        WriteType(categories[kKxOglJsonColors], asset, KxOglAssetPropertyType::kColorRGBArray,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      WriteColours(NewValues(object), p.GetColorRGB(0), p.GetCount(), 3);
                  });
        WriteType(categories[kKxOglJsonColors], asset, KxOglAssetPropertyType::kColorRGBAArray,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      WriteColours(NewValues(object), p.GetColorRGBA(0), p.GetCount(), 4);
                  });
        // A texture property has no values of its own; its object carries just the connections, or
        // is empty.
        WriteType(categories[kKxOglJsonTextures], asset, KxOglAssetPropertyType::kTexture,
                  [](const KxOglLustreAssetProperty&, Node*) {});
        WriteType(categories[kKxOglJsonChoiceLists], asset, KxOglAssetPropertyType::kChoiceList,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      Node* values = NewValues(object);
                      // Only the selected number is written, not the list it selects from.
                      if (p.GetChoices()) KxUJsonAppend(values, KxUJsonNewNumber(p.GetChoices()->selected));
                  });
        // Needs both categories complete, so it has to follow the colour and choice list calls.
        ApplyGradientRule(categories[kKxOglJsonColors], categories[kKxOglJsonChoiceLists]);
        WriteType(categories[kKxOglJsonUuids], asset, KxOglAssetPropertyType::kUuid,
                  [](const KxOglLustreAssetProperty& p, Node* object) {
                      // An empty text is kept here, unlike in "strings".
                      KxUJsonAppend(NewValues(object), NewString(p.GetString()));
                  });
        Node* version = KxUJsonNewObject();
        Node* versionValues = NewValues(version);
        KxUJsonAppend(versionValues, NewString(guid.GetData()));
        Add(categories[kKxOglJsonUuids], "VersionGUID", version);
        WriteType(categories[kKxOglJsonReferences], asset, KxOglAssetPropertyType::kReference,
                  [](const KxOglLustreAssetProperty&, Node*) {});
        Node* properties = KxUJsonNewObject();
        // Every category is written, even an empty one, in the order of the category numbers and
        // not in the order of filling.
        for (int32_t c = 0; c < kKxOglJsonCategoryCount; ++c)
            Add(properties, KxOglAssetJsonCategoryName(c), categories[c]);
        return properties;
    }

    // An element's position is the material's number and its key in the output, so elements are
    // never removed or reordered.
    std::vector<Material> m_materials;
    KxUDict m_indexOf;  // asset -> index
    KxUPtrVector<KxOglAssetTexture> m_textures;
    // Used as a set: the keys are the file names already listed, and the stored values are null.
    KxUDict m_textureNames;
};

}  // namespace

KxOglJsonLustreAsset* KxOglAssetJsonWriter::Write(KxOglLustreAsset* asset) {
    if (!asset) return nullptr;
    // Held for the whole conversion, since numbers are turned into text on the way and a decimal
    // comma from the user's locale would break the JSON. Declared before the writer, it also
    // outlives it.
    const KxUSysCLocaleScope locale;
    Writer writer;
    return writer.Write(asset);
}
