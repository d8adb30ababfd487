#pragma once
// A tree control over a table of nodes for the tree tests: it inserts a node's children when an
// expansion is consented to, answers every question from the table and logs the selection virtuals
// in order.
#include <string>
#include <vector>

#include "win32/tree_ctrl.h"

namespace tree_ctrl_testing {

struct Node {
    std::u16string text;
    int parent = -1;
    std::vector<int> children;
    double colour[3] = {0, 0, 0};
    bool selected = false;
    bool answersNoText = false;
};

class TableTree : public KxOmWin32TreeCtrl {
public:
    TableTree() { SetInformationMask(0xD9); }

    int Add(int parent, const std::u16string& text) {
        nodes.push_back(Node{text, parent, {}, {0, 0, 0}, false, false});
        const int index = int(nodes.size()) - 1;
        if (parent >= 0) nodes[size_t(parent)].children.push_back(index);
        return index;
    }
    // Inserts the top-level nodes (those without a parent) as the root's items.
    void InsertTopLevel() {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].parent < 0) InsertItem(nullptr, nullptr)->itemData = int32_t(i);
    }
    Node& NodeOf(const KxOmWin32TreeItem* item) { return nodes[size_t(item->itemData)]; }
    // The shown item of a node's text, null when it is not shown.
    KxOmWin32TreeItem* Find(const std::u16string& text) {
        for (KxOmWin32TreeItem* x = GetFirstItem(); x; x = NextVisible(x))
            if (NodeOf(x).text == text) return x;
        return nullptr;
    }
    bool Contains(int node) const {
        for (int child : nodes[size_t(node)].children)
            if (nodes[size_t(child)].selected || Contains(child)) return true;
        return false;
    }

    void GetItemInfo(KxOmWin32TreeItem* item, KxOmWin32TreeItemInfo* info) override {
        const Node& node = nodes[size_t(item->itemData)];
        asked.push_back(info->mask);
        if (info->mask & KxOmWin32TreeItemInfo::eHasChildren) info->hasChildren = !node.children.empty();
        if (info->mask & KxOmWin32TreeItemInfo::eText)
            info->text = node.answersNoText ? nullptr : node.text.c_str();
        if (info->mask & KxOmWin32TreeItemInfo::eSelected) info->selected = node.selected;
        if (info->mask & KxOmWin32TreeItemInfo::eContainsSelection)
            info->containsSelection = Contains(item->itemData);
        if (info->mask & KxOmWin32TreeItemInfo::eColour)
            for (int i = 0; i < 3; ++i) info->colour[i] = node.colour[i];
    }
    int32_t CanExpand(KxOmWin32TreeItem* item, int32_t k) override {
        log.push_back("CanExpand(" + Name(item) + "," + std::to_string(k) + ")");
        if (refuse) return 0;
        if (k == eExpand && !item->firstChild)
            for (int child : NodeOf(item).children) InsertItem(item, nullptr)->itemData = child;
        return 1;
    }
    void OnSelectionBegin(int32_t replacing) override {
        log.push_back("Begin(" + std::to_string(replacing) + ")");
    }
    void OnSelectionCleared() override {
        for (Node& node : nodes) node.selected = false;
        log.push_back("Cleared");
    }
    void OnItemSelected(KxOmWin32TreeItem* item) override {
        NodeOf(item).selected = (item->state & KxOmWin32TreeItem::eSelected) != 0;
        log.push_back("Selected(" + Name(item) + ")");
    }
    void OnSelectionEnd(int32_t replaced) override { log.push_back("End(" + std::to_string(replaced) + ")"); }
    wxDataObject* CreateDragData(uintptr_t, intptr_t) override {
        ++dragDataAsked;
        return nullptr;
    }

    std::string Name(const KxOmWin32TreeItem* item) const {
        std::string name;
        for (char16_t c : nodes[size_t(item->itemData)].text) name += char(c);
        return name;
    }
    // The log since the last call.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }
    size_t CountAsked(uint32_t mask) const {
        size_t n = 0;
        for (uint32_t m : asked) n += m == mask;
        return n;
    }

    std::vector<Node> nodes;
    std::vector<std::string> log;
    std::vector<uint32_t> asked;
    bool refuse = false;
    int dragDataAsked = 0;
};

// Measures every character 6 pixels wide and 13 high, as a fixed-pitch font would.
class FixedPainter : public KxOmWin32TreePainter {
public:
    int32_t GetFontHeight(bool) override { return 13; }
    void MeasureText(const char16_t*, int32_t length, bool, int32_t* width, int32_t* height) override {
        *width = 6 * length;
        *height = length ? 13 : 0;
    }
};

}  // namespace tree_ctrl_testing
