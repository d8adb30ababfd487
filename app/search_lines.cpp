/*
 * Builds the text of found objects by reading names and values through one property node, which
 * SetItem points at a link before each lookup. GetLine and GetPathText both go through
 * AppendPathText, which joins the kept text of the ancestors to the object's own name. m_scratch
 * and m_text are shared work buffers that NameOf and GetLine overwrite, so a text in them has to
 * be copied out before the next lookup.
 */
#include "app/search_lines.h"

#include <vector>

#include "runtime/name.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "selection/property_node.h"

namespace {

constexpr const char* kNameProperty = "KxOaSceneBaseUserName";
constexpr bool kByInternalName = true;
constexpr bool kByUserName = false;

// The model's root is the last link on the way up: above it lies only the document's container.
bool IsAboveModels(const KxOaInstanceLink* link) {
    // A link without a node does not count as the container, so the walk up goes on past it.
    const KxOaNode* node = link->node;
    return node && node->IsPartition() && static_cast<const KxOaPartition*>(node)->IsContainer();
}

}  // namespace

SearchLines::SearchLines(KxOpState* state, const KxUName* property, int32_t linearUnit, int32_t unitWord)
    : m_node(std::make_unique<KxOpPropertyNode>(state, nullptr, 0)),
      m_nameProperty(new KxUName(u"Name", kNameProperty)),
      m_property(property),
      m_linearUnit(linearUnit),
      m_unitWord(unitWord) {
    // This reference is the one the destructor gives back through Release.
    m_nameProperty->AddRef();
    m_node->AcquirePlugins();
}

SearchLines::~SearchLines() {
    // Has to come before the members are destroyed, since it pairs with AcquirePlugins on the same
    // node.
    m_node->ReleasePlugins();
    KxUName::Release(m_nameProperty);
}

void SearchLines::Format(const KxUData& value, KxUString* out) {
    out->SetEmpty();
    KxOaFormatDataWithUnits(value, m_linearUnit, m_unitWord, out, true);
}

bool SearchLines::NameOf(KxOaInstanceLink* link, KxUString* out) {
    m_node->SetItem(link, KxOpPropertyNode::eFullDisplayMask);
    if (!m_node->GetItemPropertyByName(m_nameProperty, kByInternalName, kByUserName, &m_scratch))
        return false;
    Format(m_scratch.Value(), out);
    return true;
}

const KxUString& SearchLines::PrefixOf(KxOaInstanceLink* link) {
    if (!link || IsAboveModels(link)) return m_empty;
    if (auto found = m_prefixes.find(link); found != m_prefixes.end()) return found->second;
    // The ancestors not met before, nearest first; then their texts from the outermost down.
    std::vector<KxOaInstanceLink*> missing;
    // Points at the text the next entry extends. With "A\" kept for A and a link C below B below
    // A, missing becomes C, B and known is "A\"; the second loop then stores "A\B\" for B and
    // "A\B\C\" for C.
    const KxUString* known = &m_empty;
    for (KxOaInstanceLink* at = link; at && !IsAboveModels(at); at = at->parent) {
        if (auto found = m_prefixes.find(at); found != m_prefixes.end()) {
            known = &found->second;
            break;
        }
        missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // The map's nodes stay where they are when it grows.
        KxUString& text = m_prefixes[*it];
        text.AssignN(known->GetData(), known->GetLength());
        // An ancestor without a name keeps just its parent's text, so no empty step or doubled
        // separator appears in the path.
        if (NameOf(*it, &m_text)) {
            text.AppendN(m_text.GetData(), m_text.GetLength());
            text.AppendChar(u'\\');
        }
        known = &text;
    }
    return *known;
}

void SearchLines::AppendPathText(KxOaInstanceLink* path, KxUString* out) {
    // GetLine passes a text that already holds its indent. Comparing with this length keeps the
    // indent whole when no name was added, while an unnamed object below "A\B\" still gives "A\B".
    const int32_t start = out->GetLength();
    const KxUString& prefix = PrefixOf(path ? path->parent : nullptr);
    out->AppendN(prefix.GetData(), prefix.GetLength());
    if (path && NameOf(path, &m_text))
        out->AppendN(m_text.GetData(), m_text.GetLength());
    else if (out->GetLength() > start)
        out->ReleaseBuffer(out->GetLength() - 1);  // the trailing "\"
}

void SearchLines::GetPathText(KxOaInstanceLink* path, KxUString* out) {
    out->SetEmpty();
    AppendPathText(path, out);
}

const KxUString& SearchLines::GetLine(KxOaInstanceLink* path) {
    m_line.SetEmpty();
    m_line.Append(u"  ");
    AppendPathText(path, &m_line);
    m_line.Append(u"的属性\"");
    m_node->SetItem(path, KxOpPropertyNode::eFullDisplayMask);
    const bool found =
        path && m_node->GetItemPropertyByName(m_property, kByInternalName, kByUserName, &m_scratch);
    // The display name comes from the property that was found, as m_property only serves the
    // lookup.
    if (found) m_line.Append(m_scratch.GetUserName());
    m_line.Append(u"\"=\"");
    if (found) {
        // m_text can be reused here because the object's name has already been copied into m_line.
        Format(m_scratch.Value(), &m_text);
        m_line.AppendN(m_text.GetData(), m_text.GetLength());
    }
    m_line.AppendChar(u'"');
    return m_line;
}
