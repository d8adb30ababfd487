#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "scene/property_attribute.h"
#include "storage/guid.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"

class KxOpElementClass;
class KxOpModel;
class KxOpSheetInfo;
class KxOpState;

// What a loaded file is: its properties, its identity and its sheets, the children that are
// KxOpSheetInfo items (other children are kept but are no sheets). One sheet is active, named by
// its id. A file's GUID is made from its file name, so the same file gets the same GUID wherever
// it lies and whatever the case of its name.
class KX_API KxOpFileInfo : public KxOpGroupItem {
public:
    // Stream version from which the two GUIDs travel.
    enum : int32_t { eGuidsVersion = 306 };

    // The component "KxOpFileInfo": the saved items, sheets, property groups and the prototype
    // under "fileinfo".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpFileInfo();
    // Clones of the children, counted references to the same property groups, every other field.
    KxOpFileInfo(const KxOpFileInfo& other);
    ~KxOpFileInfo() override;
    // Becomes such a copy of other; the item keeps its own parent.
    void Assign(const KxOpFileInfo& other);

    KxOpSavedItem* Clone() const override { return new KxOpFileInfo(*this); }
    int32_t GetKind() const override { return 4; }
    // The item's parts, the children, the active id, the property list and, from version 306,
    // the two GUIDs. A read drops what was held first; a property entry that is not a property
    // group reads as null.
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;
    // As the group's, and a count the data cannot hold (it ends before the next entry) is error 16.
    void ReadChildrenBinary(KxUReadStream& stream, void* context) override;

    // The sheet child whose id is the text (null and empty are equal); null when none.
    KxOpSheetInfo* FindSheet(const char16_t* id) const;
    // Null without an active id, as the index is -1 then.
    KxOpSheetInfo* GetActiveSheet() const;
    // The child index of that sheet, -1 when none.
    int32_t IndexOfSheet(const char16_t* id) const;
    // -1 without an active id too.
    int32_t GetActiveSheetIndex() const;
    KxOpSheetInfo* SheetAt(int32_t index) const;  // null out of range or for a child that is no sheet

    // fileGuid from the path's file name (either separator, upper-cased); the second GUID takes
    // the same value while it is null. False, fileGuid null, without the system's hash.
    bool SetGuidFromName(const char16_t* path);
    // A new active sheet for the file at path: its id and source path from the path, its display
    // name the one given (else the file name), its GUID made from the file GUID and the plot flag.
    KxOpSheetInfo* AddSheet(const char16_t* path, bool plot, const char16_t* displayName);
    // The same for a loaded model: a 2D sheet when its partition is one; the model's sheet GUID,
    // when set, is the sheet's.
    KxOpSheetInfo* AddModelSheet(const char16_t* path, const KxOpModel& model, const char16_t* displayName);
    // Every sheet's source path resolved again against base (the file that lists them, flags
    // 0xBFF): a resolved path replaces it, one not found stays; a resolver answer 1 or 3 (cancel)
    // stops and is returned, else 0.
    int32_t ResolveSheetPaths(const char16_t* base);

    KxOaPropertyAttributeVector properties;  // counted; null entries allowed
    KxUString activeSheetId;
    KxUGuid fileGuid;
    KxUGuid secondGuid;

private:
    void ShareProperties(const KxOpFileInfo& other);  // counted references appended
};

// The element of a loaded file's information: a saved-items tree whose root holds the one
// KxOpFileInfo. It travels with the file-info chunks, not among the document's element chunks.
class KX_API KxOpFileInfoElement : public KxOpSavedItemsElement {
public:
    enum : int32_t { eClassFlags = 0x89001 };

    // The component "KxOpFileInfoElement": "KxOpFileInfo", the saved-items elements, the class and
    // the prototype file information that new elements start from.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass() { return s_class; }

    KxOpFileInfoElement();  // the root holds a copy of the prototype

    KxOpElementClass* GetElementClass() override { return s_class; }
    KxOpElement* CreateNew() override { return new KxOpFileInfoElement; }

    // The root's first child; null when a read left something else there.
    KxOpFileInfo* GetFileInfo() const;

    // The saved-items insert on this class (its codes). A sheet entering a file information first
    // gets a fresh GUID when it has none or the document's file information knows its GUID, a
    // GUID's text as id when the parent has a sheet of its id, and a name no child of the parent
    // has.
    static int32_t InsertSheet(KxOpState* document, KxOpGroupItem* parent, int32_t position,
                               KxOpSavedItem* item);

private:
    static KxOpElementClass* s_class;
};
