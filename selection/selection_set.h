#pragma once
#include <cstdint>

#include "runtime/string.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "tools/zone_spec.h"
#include "views/saved_item.h"

class KxOaInstanceLink;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxOpFolderItem;
class KxOpKernel;
class KxOpState;

// What a selection set holds. The kind follows from the content: a search set has at least one
// condition, a zone set has none and valid zone references, an explicit set is neither. Search
// and zone sets keep their last result in the selection while evaluated is 1.
class KX_API KxOpSelectionSetSource {
public:
    // The kind word of the stream form.
    enum : uint32_t { eWordExplicit = 0, eWordSearch = 1, eWordZone = 2 };

    KxOpSelectionSetSource() = default;
    KxOpSelectionSetSource(const KxOpSelectionSetSource& other);
    KxOpSelectionSetSource& operator=(const KxOpSelectionSetSource&) = delete;

    void Assign(const KxOpSelectionSetSource& other);
    bool IsSearch() const { return specification.GetConditionCount() > 0; }
    bool IsZone() const { return !IsSearch() && zones.IsValid(); }
    bool IsComputed() const { return IsSearch() || IsZone(); }
    // The same group (computed or explicit), then equal specifications, zone references or
    // selections (order counts).
    bool IsEqual(const KxOpSelectionSetSource& other) const;

    // The kind word, then the selection (indexed), the specification or the zone references. A
    // kind word other than 0, 1 and 2 is error 16.
    void Write(KxUWriteStream& stream, const KxOaPathIndexTable& table) const;
    void Read(KxUReadStream& stream, const KxOaPathIndexTable& table);

    KxOpSelection selection;
    KxOpFindSpec specification;
    KxOpZoneSpec zones;
    int32_t evaluated = 0;
};

// A named, saved group of model objects: explicit (a selection), a search (its result computed
// on first use) or a zone set (what the referenced zones hold, computed on first use). Saved item
// type 5, "selectionset"; saved-item kinds 6, 7 and 8. Streams that break off leave the fields read
// so far, with the stream's error set.
class KX_API KxOpSelectionSet : public KxOpSavedItem {
public:
    enum : int32_t { eKindExplicit = 6, eKindSearch = 7, eKindZone = 8 };
    // Stream versions: the saved-item form from 82; the value as an int32 below 5 in the old set
    // form, which carries only a selection there.
    enum : int32_t { eItemFormVersion = 82, eKindWordVersion = 5 };

    // The component "KxOpSelectionSet": "KxOpSelection", "KxOpSavedItem" and the prototype.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpSelectionSet();
    KxOpSelectionSet(const KxOpSelectionSet& other);
    explicit KxOpSelectionSet(const KxOpFindSpec& specification);
    explicit KxOpSelectionSet(const KxOpSelection& selection);
    explicit KxOpSelectionSet(const KxOpZoneSpec& zones);
    ~KxOpSelectionSet() override;

    KxOpSavedItem* Clone() const override { return new KxOpSelectionSet(*this); }
    int32_t GetKind() const override;
    bool Reconcile(KxOpSavedItem& other, const KxOpSavedItemIndex& otherIndex,
                   KxOpMergeListener* listener) override;
    void OnItemPathRenamed(const KxOpElementItemPath& oldPath, const KxOpElementItemPath& newPath) override;
    void WriteBinary(KxUWriteStream& stream) const override;
    void ReadBinary(KxUReadStream& stream, void* context) override;
    void OnModelAction(KxOpModelAction& action) override;
    void SerialiseContent(KxUXMLStream& archive) override;
    bool IsPersistent() const override;

    using KxOpSavedItem::GetBox;
    using KxOpSavedItem::GetLocation;
    // The box's centre; false when GetBox fails.
    bool GetLocation(KxOpState* kernel, KxLVec3f* out);
    // The selection's box after evaluation; false without a kernel.
    bool GetBox(KxOpState* kernel, KxLBox3f* out);

    void SetFindSpec(const KxOpFindSpec& specification);
    void SetSearchResult(const KxOpFindSpec& specification, const KxOpSelection& selection);
    void SetZoneReferences(const KxOpZoneSpec& zones);
    void SetZoneResult(const KxOpZoneSpec& zones, const KxOpSelection& selection);
    // The explicit selection, or the computed one (evaluated first when needed, under a progress
    // level on the kernel; a cancel leaves the set unevaluated with what was found so far).
    const KxOpSelection& GetSelection(KxOpState* kernel);
    // Name, comments, text, value, source and GUID.
    void Assign(const KxOpSelectionSet& other);
    // Names, comments (records in order), texts, values and sources.
    bool IsEqual(const KxOpSelectionSet& other) const;
    // In one undo step named undoName: the set's objects and what lies below them become visible;
    // siblings along the way up to a hidden ancestor become hidden, so nothing else shows.
    void Unhide(KxOpKernel* kernel, const char16_t* undoName);
    // The paths the old set form will write: below version 5 the (evaluated) selection, from 5 the
    // specification's scope or the explicit selection.
    void InsertIntoPathDict(KxOaPathDict* dict, const KxUWriteStream& stream, KxOpState* kernel);
    // The link or one of its ancestors is hidden as the kernel sees it.
    static bool IsLinkHidden(KxOpState* kernel, const KxOaInstanceLink* link);
    // The element "selectionsets" around the folder's content.
    static void SerialiseSets(KxOpFolderItem* folder, KxUXMLStream& archive);

    // The form of the selection-sets element below version 36: text, comments, value, name and
    // the source through the path dictionary. A search or zone set written below version 5 is
    // evaluated first when a kernel is given.
    void WriteOld(KxUWriteStream& stream, const KxOaPathDict* dict, KxOpState* kernel);
    void ReadOld(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict);

    KxOpSelectionSetSource& GetSource() { return m_source; }
    const KxOpSelectionSetSource& GetSource() const { return m_source; }
    const char16_t* GetText() const { return m_text.GetData(); }
    void SetText(const char16_t* text) { m_text.Assign(text); }
    uint64_t GetValue() const { return m_value; }
    void SetValue(uint64_t value) { m_value = value; }

private:
    KxOpSelectionSetSource m_source;
    KxUString m_text;
    uint64_t m_value = 0;
};
