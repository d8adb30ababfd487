#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"
#include "selection/selection.h"

class KxOaNode;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxOaPathSet;
class KxOpFindSpec;
class KxOpSavedItem;
class KxOpModelAction;
class KxOpState;
class KxUReadStream;
class KxUWriteStream;

// A change of an item of the selection-set tree, as the locators that name it hear of it: the
// item's child-index path from the root group (where it was, for a move), the kind and, for a new
// name, the name it had.
struct KX_API KxOpSelectionSetChange {
    // Kind 2, and any kind not listed, leaves the paths alone.
    enum Kind : int32_t { eRemoved = 1, eRenamed = 3, eMoved = 4, eNameChanged = 5 };

    KxUIntVector indexPath;
    int32_t kind = 0;
    KxOpSavedItem* item = nullptr;  // not owned
    std::u16string oldName;         // kinds 3 and 5
};

// One tree path of a search scope: the key of the model-tree interface it runs through (none: the
// whole model) and the item names from a root of that tree down to the item.
struct KX_API KxOpFindLocatorPath {
    std::optional<std::string> key;
    std::vector<std::u16string> names;

    // The key followed by "\" and each name, for people to read.
    void ToDisplayText(KxUString* out) const;
    bool operator==(const KxOpFindLocatorPath& other) const = default;
};

// Where a search looks: tree paths, from which the selection is derived before each search, or,
// without paths, the occurrences of the selection itself.
class KX_API KxOpFindLocator : public KxUWeakReferenceTarget {
public:
    KxOpFindLocator() = default;
    KxOpFindLocator(const KxOpFindLocator&) = delete;
    KxOpFindLocator& operator=(const KxOpFindLocator&) = delete;

    // The paths copied, the selection assigned.
    void Assign(const KxOpFindLocator& other);
    // No selection, and the single whole-model path.
    void Reset();
    // The single whole-model path in place of the paths; the selection stays.
    void SetWholeModel();
    bool IsWholeModel() const { return m_paths.size() == 1 && !m_paths.front().key; }
    bool HasKey(const char* key) const;

    int32_t GetPathCount() const { return int32_t(m_paths.size()); }
    bool HasPaths() const { return !m_paths.empty(); }
    const KxOpFindLocatorPath& GetPathAt(int32_t index) const { return m_paths[size_t(index)]; }
    KxOpFindLocatorPath& GetPathAt(int32_t index) { return m_paths[size_t(index)]; }
    void AddPath(KxOpFindLocatorPath path) { m_paths.push_back(std::move(path)); }
    void RemovePathAt(int32_t index) { m_paths.erase(m_paths.begin() + index); }
    void ClearPaths() { m_paths.clear(); }
    void CopyPathsFrom(const KxOpFindLocator& other) { m_paths = other.m_paths; }

    // The stored text: paths joined by ";", each its key and "/" before each name, with "?", ";"
    // and "/" inside a key or name written as "?3", "?2" and "?1"; the whole model alone is "/".
    void ToText(KxUString* out) const;
    // Any text parses, in one pass; a "?" before anything but 1 to 3 is kept as it is.
    void FromText(const char16_t* text);

    // The locator alone: the selection's indexed form, then the text.
    void WriteBinary(KxUWriteStream& stream, const KxOaPathIndexTable& table) const;
    void ReadBinary(KxUReadStream& stream, const KxOaPathIndexTable& table);
    // The locator alone where no path table is numbered (undo records): the selection as child-index
    // paths below root (the stream's element context's scene root when writing), then the text.
    void WriteByPaths(KxUWriteStream& stream) const;
    void ReadByPaths(KxUReadStream& stream, KxOaNode* root);
    // The locator alone in streams below version 36: the selection through the document's path
    // dictionary, written empty for a locator with paths; a read empties the paths first.
    enum : int32_t { eLegacyBelowVersion = 36 };
    void WriteLegacy(KxUWriteStream& stream, const KxOaPathDict* dict) const;
    void ReadLegacy(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict);

    // The paths as a byte block, for paths that share the first one's key: words 0, the key, 0,
    // the path count, then per path 0, the name count and the names. Reading replaces the paths;
    // false for a block that is cut, has a non-zero leading word or an empty key.
    std::vector<uint8_t> WritePathBlock() const;
    bool ReadPathBlock(const uint8_t* data, size_t size);

    // Out gets the occurrences the paths name: every model's root for the whole model, else each
    // path's tree item through the kernel's tree interface of its key. False when some path has no
    // interface or does not resolve; the others still land in out.
    bool Resolve(KxOpState* kernel, KxOpSelection* out) const;
    static bool ResolvePathSelection(const KxOpFindLocatorPath& path, KxOpState* kernel, KxOpSelection* out);
    static bool CanResolvePath(const KxOpFindLocatorPath& path, KxOpState* kernel);
    // Out's conditions, paths and selection emptied, then the record of the path's tree item (which
    // may fill out); false when the path does not resolve or the interface gives no record.
    static bool ResolvePathSpec(const KxOpFindLocatorPath& path, KxOpState* kernel, KxOpFindSpec* out);
    // Keeps the paths through the selection-set tree naming the same items after the change: a
    // removed item's paths go, a renamed one's take the new name, a moved one's its new place. True
    // when a path changed; the selection is then emptied, for the next search to resolve it again.
    // A document without selection sets loses every path (true).
    bool UpdateForSetChange(KxOpState* kernel, const KxOpSelectionSetChange& change);
    // With paths, the selection becomes what they resolve to; true without paths.
    bool ResolveScope(KxOpState* kernel);

    // Paths resolved when there are any, then every path of the selection added to the set.
    void CollectPaths(KxOpState* kernel, KxOaPathSet* set);
    // With paths, a filtering action empties the selection, which the next search resolves again;
    // otherwise the selection goes through the action.
    void OnModelAction(KxOpModelAction& action);

    // Both with paths: equal path lists; neither: equal selections.
    bool operator==(const KxOpFindLocator& other) const;

    KxOpSelection& GetSelection() { return m_selection; }
    const KxOpSelection& GetSelection() const { return m_selection; }

private:
    void WriteText(KxUWriteStream& stream) const;
    void ReadText(KxUReadStream& stream);

    std::vector<KxOpFindLocatorPath> m_paths;
    KxOpSelection m_selection;
};
