#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglJsonLustreAsset;
class KxUString8;
struct KxUJsonNode;

// Reads and changes single property values of a JSON asset's first material, by property name
// (the first category, in the text's order, that holds the name), and writes the text back on
// Commit. Every operation answers false when the text did not parse, has no material or no
// "properties", or no category holds the name. The asset must outlive the editor.
class KX_API KxOglJsonAssetEditor {
public:
    explicit KxOglJsonAssetEditor(KxOglJsonLustreAsset* asset);
    ~KxOglJsonAssetEditor();
    KxOglJsonAssetEditor(const KxOglJsonAssetEditor&) = delete;
    KxOglJsonAssetEditor& operator=(const KxOglJsonAssetEditor&) = delete;

    // The first value; false also when there is none. A missing colour component reads 0.
    bool GetBool(const char* name, bool* value) const;
    bool GetColor(const char* name, double* rgb, double* alpha) const;
    bool GetInt(const char* name, int32_t* value) const;
    bool GetDouble(const char* name, double* value) const;
    // True with empty text for an empty "values".
    bool GetString(const char* name, KxUString8* value) const;

    // Replace the first value, or append to an empty "values", which is made when missing.
    bool SetBool(const char* name, bool value);
    bool SetColor(const char* name, const double* rgb, double alpha);
    bool SetInt(const char* name, int32_t value);
    bool SetDouble(const char* name, double value);
    bool SetString(const char* name, const char* value);
    // SetString, and the texture record of the old file name (or a new one) now names the new
    // text as name and path, without a file.
    bool SetUri(const char* name, const char* value);

    // The tree printed compactly into the asset's text; nothing when the text did not parse.
    void Commit();

private:
    KxUJsonNode* Find(const char* name) const;  // the property object, or none
    const KxUJsonNode* FirstValue(const char* name) const;
    bool SetFirstValue(const char* name, KxUJsonNode* value);

    KxOglJsonLustreAsset* m_asset;
    KxUJsonNode* m_tree = nullptr;
    KxUJsonNode* m_material = nullptr;
    KxUJsonNode* m_properties = nullptr;
};
