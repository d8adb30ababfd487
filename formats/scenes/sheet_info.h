#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/property_attribute.h"
#include "storage/guid.h"
#include "views/saved_item.h"

class KxOaPartitionPropsReadChunkImpl;
class KxOpKernelSheetData;
class KxUEmbeddedFile;

// One sheet of a file as its file information lists it: a 3D model or a 2D drawing, with its id
// in the file, the file (and the id inside it) its model is loaded from, its properties, its
// preview image, the file it was paged out to and, while open in the document, the kernel's state
// for it. The item's name is the sheet's display name; the item's GUID is the one loads hand to
// the sheet's model, the sheet GUID its own identity. Weak references reach it through the saved
// item. Copies share the thumbnail, copy the paged-out file and never take the sheet data.
class KX_API KxOpSheetInfo : public KxOpSavedItem {
public:
    enum : int32_t { eKind3D = 0, eKind2D = 1 };
    // Stream versions from which the parts of the record travel: the source path and the sheet id
    // inside it (in one string "path?id" until the split version), the sheet GUID and the display
    // file name.
    enum : int32_t {
        eSourceVersion = 222,
        eSheetGuidVersion = 246,
        eDisplayFileVersion = 251,
        eSplitSourceVersion = 431,
    };

    // The component "KxOpSheetInfo": the saved items, the property groups its record reads and
    // the prototype under "sheetinfo".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOpSheetInfo();  // a 3D sheet with empty texts, null GUIDs, no files and no sheet data
    KxOpSheetInfo(const KxOpSheetInfo& other);
    // Destroys the sheet data, releases the thumbnail, the paged-out file and the properties.
    ~KxOpSheetInfo() override;

    KxOpSavedItem* Clone() const override { return new KxOpSheetInfo(*this); }
    int32_t GetKind() const override { return 4; }
    // After the item's parts: id, type, properties, then by version the source path and sheet id,
    // the display file name and the sheet GUID; the thumbnail and the paged-out file travel only
    // in undo, replay and duplicate streams (documents carry thumbnails as chunks of their own).
    // A read that fails leaves each file it had not completely read unset, never half read.
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;

    void SetSheetId(const char16_t* text) { id.Assign(text); }
    int32_t GetSheetType() const { return m_type; }
    void SetSheetType(int32_t type) { m_type = type; }
    bool IsPlot() const { return m_type == eKind2D; }
    const char16_t* GetDisplayName() const { return GetName(); }
    void SetDisplayName(const char16_t* name) { SetName(name); }

    // The source path followed, when the source sheet id is not empty, by a line feed and that id:
    // what a file plug-in is asked to load.
    void GetRequestPath(KxUString* out) const;

    // A non-empty path becomes a new thumbnail record of type "thumbnail" over that file; the
    // previous thumbnail is released either way.
    void SetThumbnailFile(const char16_t* path);
    const char16_t* GetThumbnailPath() const;  // its local file; null without one
    KxUEmbeddedFile* GetThumbnail() const { return m_thumbnail; }

    KxUEmbeddedFile* GetPagedFile() const { return m_pagedFile; }
    // Counts the new file (null: none) and releases the old one.
    void SetPagedFile(KxUEmbeddedFile* file);

    KxOpKernelSheetData* GetSheetData() const { return m_sheetData; }
    // The old data is destroyed; dropped for none, it first hands the page stores it still needs
    // into the kept objects. New data sets both state bytes and empties the kept objects; none
    // clears the first byte.
    void SetSheetData(KxOpKernelSheetData* data);
    // The data for the caller to own; the sheet keeps none and both state bytes clear.
    KxOpKernelSheetData* TakeSheetData();

private:
    int32_t m_type = eKind3D;

public:
    KxUString id;  // the sheet's id within the file that lists it

private:
    KxUEmbeddedFile* m_thumbnail = nullptr;  // counted

public:
    KxOaPropertyAttributeVector properties;  // counted; null entries allowed
    KxUString sourcePath;       // the file the sheet is loaded from; empty: the file that lists it
    KxUString innerId;          // the sheet to ask for inside the source file; empty: its active one
    KxUString displayFileName;  // the file name shown for the sheet

private:
    KxUEmbeddedFile* m_pagedFile = nullptr;      // counted
    KxOpKernelSheetData* m_sheetData = nullptr;  // owned

public:
    // The loaded mark and a second one; both set while sheet data is attached.
    uint8_t stateBytes[2] = {0, 0};
    // The page stores (not counted: they live as long as the chunk stream that reads them) that
    // dropped sheet data still had models reading their properties from.
    KxUPtrVector<KxOaPartitionPropsReadChunkImpl> keptObjects;
    KxUGuid sheetGuid;  // the sheet's own identity, stored in its record
};
