/*
 * Keeps a search scope as tree paths plus a selection, turns the paths into occurrences and stores
 * both as text, streams or a byte block. An empty m_paths makes m_selection the scope itself;
 * otherwise the selection is a result derived from the paths, and ResolveScope has to run again
 * once it was cleared or the paths changed. Resolving goes from a path's key to a tree interface
 * of the kernel, from its names to an item and from that item to occurrences. The stream forms
 * that carry paths put the selection first and the path text after it, so readers must keep that
 * order.
 */
#include "selection/find_locator.h"

#include <algorithm>

#include "kernel/model_action.h"
#include "kernel/state.h"
#include "scene/path_set.h"
#include "selection/find.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_watcher.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

// AppendEscaped replaces all three characters inside keys and names, so a bare separator in
// written text is structure and the parsers can split first and undo escapes afterwards.
constexpr char16_t kPathSeparator = u';';
constexpr char16_t kNameSeparator = u'/';
constexpr char16_t kEscape = u'?';
// Names reserved per path of a byte block before they are read.
constexpr size_t kReservedNames = 100;

// The name "a/b?" goes out as "a?1b?3". The escape character needs its own code, or a name that
// really contains "?1" would come back with "/" in it.
void AppendEscaped(const char16_t* text, size_t length, KxUString* out) {
    for (size_t i = 0; i < length; ++i) {
        switch (text[i]) {
            case kEscape:
                out->Append(u"?3");
                break;
            case kPathSeparator:
                out->Append(u"?2");
                break;
            case kNameSeparator:
                out->Append(u"?1");
                break;
            default:
                out->AppendChar(text[i]);
        }
    }
}

// The component [begin, end) with its escapes undone.
std::u16string Unescaped(const char16_t* begin, const char16_t* end) {
    std::u16string out;
    out.reserve(size_t(end - begin));
    for (const char16_t* c = begin; c < end; ++c) {
        // The look-ahead stops at the component's end, so a final "?" stays as it is. Decoded
        // characters are not scanned again: "?31" gives "?1", not "/".
        if (*c == kEscape && c + 1 < end && c[1] >= u'1' && c[1] <= u'3') {
            ++c;
            out.push_back(*c == u'1' ? kNameSeparator : *c == u'2' ? kPathSeparator : kEscape);
        } else {
            out.push_back(*c);
        }
    }
    return out;
}

std::string KeyOf(const std::u16string& text) {
    KxUString8 key;
    KxUString8::FromWideAscii(text.c_str(), &key);
    // A std::string cannot be built from a null pointer, so a conversion that leaves no buffer
    // gives an empty key.
    return key.GetData() ? std::string(key.GetData(), size_t(key.GetLength())) : std::string();
}

// Splits at "/" into the key and then the names: "k/Sets/A" gives key "k" and names "Sets" and
// "A". Empty components are kept, so "k//A" has an empty first name.
KxOpFindLocatorPath ParsePath(const char16_t* begin, const char16_t* end) {
    KxOpFindLocatorPath path;
    const char16_t* start = begin;
    bool first = true;
    // The loop also runs at end itself to close the last component. An empty range therefore still
    // sets an empty key, which differs from the whole model's missing key.
    for (const char16_t* c = begin;; ++c) {
        if (c < end && *c != kNameSeparator) continue;
        std::u16string component = Unescaped(start, c);
        if (first)
            path.key = KeyOf(component);
        else
            path.names.push_back(std::move(component));
        first = false;
        if (c == end) break;
        start = c + 1;
    }
    return path;
}

// Null for a missing kernel or watcher, a path without a key or a key that no interface answers
// to. Callers take each of these as a path that does not resolve.
KxOpSelectionTreeInterface* TreeOf(const KxOpFindLocatorPath& path, KxOpState* kernel) {
    KxOpSelectionTreeInterfaceWatcher* trees = kernel ? kernel->GetSelectionTreeWatcher() : nullptr;
    return trees && path.key ? trees->FindInterface(path.key->c_str()) : nullptr;
}

// The path's item handed to use, then given back; false when the path names none.
template <typename Use>
bool WithItem(const KxOpFindLocatorPath& path, KxOpState* kernel, Use use) {
    KxOpSelectionTreeInterface* tree = TreeOf(path, kernel);
    if (!tree) return false;
    KxOpTreeIndexPath index;
    void* item = nullptr;
    if (!tree->ResolveNamePath(path.names, &index, &item)) return false;
    // The item is on loan for this call, so use has to copy what it needs before ReleaseItem runs.
    use(*tree, index, item);
    tree->ReleaseItem(index, item);
    return true;
}

}  // namespace

// Nothing is escaped here, so a name containing "\" cannot be told from two names; ToText is the
// form to store.
void KxOpFindLocatorPath::ToDisplayText(KxUString* out) const {
    out->SetEmpty();
    if (key) out->AssignAscii(key->c_str());
    for (const std::u16string& name : names) {
        out->AppendChar(u'\\');
        out->AppendN(name.data(), int32_t(name.size()));
    }
}

void KxOpFindLocator::Assign(const KxOpFindLocator& other) {
    if (this == &other) return;
    m_paths = other.m_paths;
    m_selection.Assign(other.m_selection);
}

void KxOpFindLocator::Reset() {
    m_selection.Clear();
    SetWholeModel();
}

void KxOpFindLocator::SetWholeModel() {
    m_paths.clear();
    // A default path has no key, which is what IsWholeModel tests for. An empty list would instead
    // make the selection the scope.
    m_paths.emplace_back();
}

// A null key matches nothing, not even the whole-model path, which has no key.
bool KxOpFindLocator::HasKey(const char* key) const {
    for (const KxOpFindLocatorPath& path : m_paths)
        if (path.key && key && *path.key == key) return true;
    return false;
}

void KxOpFindLocator::ToText(KxUString* out) const {
    out->SetEmpty();
    if (m_paths.empty()) return;
    // Without its own mark the keyless path would come out as empty text, which FromText reads as
    // no paths.
    if (IsWholeModel()) {
        out->AppendChar(kNameSeparator);
        return;
    }
    KxUString key;
    for (size_t i = 0; i < m_paths.size(); ++i) {
        const KxOpFindLocatorPath& path = m_paths[i];
        if (i) out->AppendChar(kPathSeparator);
        // The buffer serves all paths in turn; if it were not emptied, a path without a key would
        // repeat the previous one.
        key.SetEmpty();
        if (path.key) key.AssignAscii(path.key->c_str());
        AppendEscaped(key.GetData(), size_t(key.GetLength()), out);
        for (const std::u16string& name : path.names) {
            out->AppendChar(kNameSeparator);
            AppendEscaped(name.data(), name.size(), out);
        }
    }
}

void KxOpFindLocator::FromText(const char16_t* text) {
    m_paths.clear();
    if (!text || !*text) return;
    // Just "/" alone means the whole model. "/Model" goes through the parser and becomes an empty
    // key with the name "Model".
    if (text[0] == kNameSeparator && !text[1]) {
        m_paths.emplace_back();
        return;
    }
    const char16_t* start = text;
    for (const char16_t* c = text;; ++c) {
        // The terminator closes the last path as ";" closes the others, so "k/A;" gives a second
        // path with an empty key and no names.
        if (*c && *c != kPathSeparator) continue;
        m_paths.push_back(ParsePath(start, c));
        if (!*c) break;
        start = c + 1;
    }
}

// Path order counts. A locator with paths never equals one without, even if the paths would
// resolve to the other's selection.
bool KxOpFindLocator::operator==(const KxOpFindLocator& other) const {
    if (m_paths.empty() != other.m_paths.empty()) return false;
    return m_paths.empty() ? m_selection == other.m_selection : m_paths == other.m_paths;
}

void KxOpFindLocator::WriteText(KxUWriteStream& stream) const {
    KxUString text;
    ToText(&text);
    stream.WriteWideString(text.GetData());
}

void KxOpFindLocator::ReadText(KxUReadStream& stream) {
    KxUString text;
    stream.ReadWideString(text);
    FromText(text.GetData());
}

void KxOpFindLocator::WriteBinary(KxUWriteStream& stream, const KxOaPathIndexTable& table) const {
    m_selection.WriteIndexed(stream, table);
    WriteText(stream);
}

void KxOpFindLocator::ReadBinary(KxUReadStream& stream, const KxOaPathIndexTable& table) {
    m_selection.ReadIndexed(stream, table);
    ReadText(stream);
}

void KxOpFindLocator::WriteByPaths(KxUWriteStream& stream) const {
    m_selection.Write(stream, false, nullptr);
    WriteText(stream);
}

void KxOpFindLocator::ReadByPaths(KxUReadStream& stream, KxOaNode* root) {
    m_selection.Read(stream, root, nullptr);
    ReadText(stream);
}

void KxOpFindLocator::WriteLegacy(KxUWriteStream& stream, const KxOaPathDict* dict) const {
    if (HasPaths())
        KxOpSelection().Write(stream, false, dict);
    else
        m_selection.Write(stream, false, dict);
}

void KxOpFindLocator::ReadLegacy(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict) {
    m_paths.clear();
    m_selection.Read(stream, root, dict);
}

bool KxOpFindLocator::Resolve(KxOpState* kernel, KxOpSelection* out) const {
    out->Clear();
    // With no kernel nothing can be looked up, so the result is true just for a locator that has
    // no paths to resolve.
    if (!kernel) return m_paths.empty();
    if (IsWholeModel()) {
        kernel->SelectAllRoots(out);
        return true;
    }
    bool all = true;
    KxOpSelection item;
    for (const KxOpFindLocatorPath& path : m_paths) {
        if (!ResolvePathSelection(path, kernel, &item)) {
            all = false;
            // A failed path does not stop the rest; out ends up with what the others gave, and the
            // result alone tells that it is partial.
            continue;
        }
        out->AddPaths(item, true);
    }
    return all;
}

bool KxOpFindLocator::ResolvePathSelection(const KxOpFindLocatorPath& path, KxOpState* kernel,
                                           KxOpSelection* out) {
    out->Clear();
    return WithItem(path, kernel,
                    [&](KxOpSelectionTreeInterface& tree, const KxOpTreeIndexPath& index, void* item) {
                        tree.GetItemSelection(index, item, out);
                    });
}

bool KxOpFindLocator::ResolvePathSpec(const KxOpFindLocatorPath& path, KxOpState* kernel, KxOpFindSpec* out) {
    out->Clear();
    bool recorded = false;
    const bool resolved = WithItem(
        path, kernel, [&](KxOpSelectionTreeInterface& tree, const KxOpTreeIndexPath& index, void* item) {
            recorded = tree.GetItemRecord(index, item, out);
        });
    // WithItem reports only that the names led to an item; the interface may still have no record
    // for it, hence the second flag.
    return resolved && recorded;
}

bool KxOpFindLocator::CanResolvePath(const KxOpFindLocatorPath& path, KxOpState* kernel) {
    return WithItem(path, kernel, [](KxOpSelectionTreeInterface&, const KxOpTreeIndexPath&, void*) {});
}

bool KxOpFindLocator::ResolveScope(KxOpState* kernel) {
    // Resolve would give an empty selection here, and assigning that would wipe the scope the user
    // of a pathless locator relies on.
    if (m_paths.empty()) return true;
    KxOpSelection resolved;
    const bool all = Resolve(kernel, &resolved);
    // Assigned even after a partial failure, so occurrences from an earlier resolve do not linger.
    m_selection.Assign(resolved);
    return all;
}

void KxOpFindLocator::CollectPaths(KxOpState* kernel, KxOaPathSet* set) {
    ResolveScope(kernel);
    set->AddPaths(m_selection.GetPaths());
}

void KxOpFindLocator::OnModelAction(KxOpModelAction& action) {
    // With paths, actions of other kinds still go through FilterByAction; clearing is just for the
    // filtering kind.
    if (HasPaths() && action.kind == KxOpModelAction::eFilter)
        m_selection.Clear();
    else
        m_selection.FilterByAction(action);
}

// Paths "k/A/B" and "k/C" are written as 0, "k", 0, 2, then 0, 2, "A", "B", then 0, 1, "C". Keys
// after the first are not stored.
std::vector<uint8_t> KxOpFindLocator::WritePathBlock() const {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream stream(&buffer);
        if (!stream.Begin(false, false)) return {};
        stream.WriteInt32Value(0);
        stream.WriteString(m_paths.empty() || !m_paths.front().key ? nullptr : m_paths.front().key->c_str());
        stream.WriteInt32Value(0);
        stream.WriteInt32Value(int32_t(m_paths.size()));
        for (const KxOpFindLocatorPath& path : m_paths) {
            stream.WriteInt32Value(0);
            stream.WriteInt32Value(int32_t(path.names.size()));
            for (const std::u16string& name : path.names) stream.WriteWideString(name.c_str());
        }
        if (!stream.End()) return {};
    }
    return std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetLength());
}

bool KxOpFindLocator::ReadPathBlock(const uint8_t* data, size_t size) {
    m_paths.clear();
    KxUStreamBuffer buffer;
    buffer.SetBuffer(data, size, 1);
    KxUReadStream stream(&buffer);
    if (!stream.Begin(false, false)) return false;
    bool good = stream.ReadInt32() == 0;
    KxUString8 key;
    stream.ReadString(key);
    // The order matters: the second zero word is read only after a non-empty key, and count stays
    // 0 once a check fails, so the loop is skipped.
    good = good && key.GetLength() > 0 && stream.ReadInt32() == 0 && !stream.error;
    const int32_t count = good ? stream.ReadCount() : 0;
    KxUString name;
    for (int32_t i = 0; i < count && good && !stream.error; ++i) {
        if (stream.ReadInt32() != 0) {
            good = false;
            break;
        }
        KxOpFindLocatorPath path;
        path.key = std::string(key.GetData(), size_t(key.GetLength()));
        const int32_t names = stream.ReadCount();
        // The count comes from the data, so it does not decide the allocation alone: a count of
        // 1000000 reserves 100 names, and the vector grows past that as names are read.
        path.names.reserve(std::min(size_t(names), kReservedNames));
        for (int32_t n = 0; n < names && !stream.error; ++n) {
            stream.ReadWideString(name);
            path.names.emplace_back(name.GetData() ? name.GetData() : u"", size_t(name.GetLength()));
        }
        // The path being read is dropped, but those before it stay in m_paths, so callers must go
        // by the result.
        if (stream.error) break;
        m_paths.push_back(std::move(path));
    }
    good = good && !stream.error;
    stream.End(true);
    return good;
}
