#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "views/saved_item.h"

class KxOpLoadedSheet;
class KxUEmbeddedFile;

// One sheet of a file as its file information lists it: a 3D model or a 2D drawing, with its id
// in the file, the file (and the id inside it) it is loaded from, the file it was paged out to and,
// while open in the document, its loaded content. The display name is the item's name and the
// GUID the item's GUID. Copies share the paged-out file and never the loaded content.
class KX_API KxOpSheetInfo : public KxOpSavedItem {
public:
    enum : int32_t { eKind3D = 0, eKind2D = 1 };

    // The component "KxOpSheetInfo": the saved items and the prototype under "sheetinfo".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpSheetInfo();  // a 3D sheet with empty texts, a null GUID and no files
    KxOpSheetInfo(const KxOpSheetInfo& other);
    ~KxOpSheetInfo() override;  // deletes the loaded content, releases the paged-out file

    KxOpSavedItem* Clone() const override { return new KxOpSheetInfo(*this); }
    int32_t GetKind() const override { return 4; }

    int32_t GetSheetKind() const { return m_kind; }
    bool IsPlot() const { return m_kind == eKind2D; }
    void SetPlot(bool plot) { m_kind = plot ? eKind2D : eKind3D; }
    const char16_t* GetDisplayName() const { return GetName(); }
    void SetDisplayName(const char16_t* name) { SetName(name); }

    // The source file followed, when the inner id is not empty, by a line feed and the inner id:
    // the path form of a file inside a container.
    void GetFileKey(KxUString* out) const;

    KxUEmbeddedFile* GetPagedFile() const { return m_pagedFile; }
    // Counts the new file (null: none) and releases the old one.
    void SetPagedFile(KxUEmbeddedFile* file);

    KxOpLoadedSheet* GetLoadedData() const { return m_loaded; }
    // The old content is deleted; new content sets both state bytes, none clears the first.
    void AttachLoadedData(KxOpLoadedSheet* data);
    // The content for the caller to own; the sheet keeps none and both state bytes clear.
    KxOpLoadedSheet* DetachLoadedData();

    KxUString id;          // the sheet's id within the file that lists it
    KxUString sourcePath;  // the file the sheet is loaded from; empty once it lives in the document
    KxUString innerId;     // the sheet to ask for inside the source file; empty: its active sheet
    // The loaded mark and a second one; both set while loaded content is attached.
    uint8_t stateBytes[2] = {0, 0};

private:
    int32_t m_kind = eKind3D;
    KxUEmbeddedFile* m_pagedFile = nullptr;  // counted
    KxOpLoadedSheet* m_loaded = nullptr;     // owned
};
