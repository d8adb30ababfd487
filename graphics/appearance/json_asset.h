#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/guid.h"

class KxUEmbeddedFile;

// One file name of a JSON asset's text and where the file is: a file embedded in the document
// (counted; it wins) or a local path, possibly empty.
class KX_API KxOglAssetTexture {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOglAssetTexture() = default;
    KxOglAssetTexture(const char* textureName, const char* texturePath, KxUEmbeddedFile* embedded);
    ~KxOglAssetTexture();  // releases the file
    KxOglAssetTexture(const KxOglAssetTexture&) = delete;
    KxOglAssetTexture& operator=(const KxOglAssetTexture&) = delete;

    void Assign(const KxOglAssetTexture& other);  // the file shared, counted
    KxOglAssetTexture* Copy() const;
    void SetFile(KxUEmbeddedFile* embedded);

    KxUString8 name;  // exactly as written in the text
    KxUString8 path;
    KxUEmbeddedFile* file = nullptr;
};

// A material asset in its JSON form: the asset library text, a text carried along, and the
// texture records that map the text's file names to files. Equality compares the two texts only.
class KX_API KxOglJsonLustreAsset : public KxOglNode {
public:
    // Component "KxOglJsonLustreAsset": the node type.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOglJsonLustreAsset() = default;
    // Copies of the text and the records; files counted.
    KxOglJsonLustreAsset(const char* jsonText, const KxUPtrVector<KxOglAssetTexture>& textureList);
    ~KxOglJsonLustreAsset() override;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglJsonLustreAsset); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    // The text, from version 447 the carried text, then the texture records. Reading stops at the
    // first stream error and keeps the records read before it.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // A copy of both texts and every record (count 0, cache GUID zero).
    KxOglJsonLustreAsset* Clone() const;

    const KxOglAssetTexture* FindTexture(const char* textureName) const;  // the first of that name
    KxOglAssetTexture* FindTexture(const char* textureName);
    // The embedded file's local path (UTF-8) or the record's path; false when no record has the name.
    bool GetTexturePath(const char* textureName, KxUString8* out) const;
    void SetText(const char* jsonText);                // zeroes the cache GUID
    void AddTexture(const KxOglAssetTexture& record);  // a copy
    // Overwrites target, one of this asset's records, with a copy of record.
    void ReplaceTexture(KxOglAssetTexture* target, const KxOglAssetTexture& record);
    int32_t GetTextureCount() const { return textures.GetLength(); }
    const KxOglAssetTexture* GetTexture(int32_t index) const { return textures[index]; }

    KxUString8 text;                           // UTF-8 JSON
    KxUString8 auxText;                        // copied, compared and streamed, never set here
    KxUPtrVector<KxOglAssetTexture> textures;  // owned
    KxUGuid cacheGuid;

    static int32_t s_type;

private:
    void ClearTextures();
};

// How every holder of a JSON asset stores it: from version 443 a typed reference, in older
// streams the structured asset it converts to, through the stream's graphics database (without
// one, writing gives error 23 and reading answers none). The answer is not counted for the caller.
KX_API KxOglJsonLustreAsset* KxOglReadAssetReference(KxUReadStream* stream);
KX_API void KxOglWriteAssetReference(KxUWriteStream* stream, KxOglJsonLustreAsset* asset);
