#pragma once
// The hyperlink override element's record read from outside bytes, as a document's element chunk
// holds it in the scene format over a small model whose every link the stream's path table
// numbers, and the records its writer makes for seeds. An input is one byte choosing the version
// from kKxFuzzHyperlinkVersions, then the stream.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kernel/node_overrides_testing.h"
#include "scene/type_registry.h"
#include "tools/hyperlinks_override_element.h"

inline constexpr int32_t kKxFuzzHyperlinkVersions[] = {33, 34, 449};

// The model, made once with the element's class: two levels of two shared groups, 8 leaves.
inline node_overrides_testing::SharedTree& KxFuzzHyperlinksTree() {
    static node_overrides_testing::Components components;
    static const bool started = [] {
        KxOpHyperlinksOverrideElement::Init();
        return true;
    }();
    (void)started;
    static node_overrides_testing::SharedTree tree(2, 2, true);
    return tree;
}

inline int32_t KxFuzzHyperlinksVersion(uint8_t index) {
    return kKxFuzzHyperlinkVersions[index % std::size(kKxFuzzHyperlinkVersions)];
}

// Our writer's record at the version: leaf 0 with two links carrying points, leaf 1 hiding its
// links, leaf 2 with `many` links; the version byte first.
inline std::vector<uint8_t> KxFuzzHyperlinksStream(uint8_t versionIndex, int32_t many) {
    node_overrides_testing::SharedTree& tree = KxFuzzHyperlinksTree();
    KxOpHyperlinksOverrideElement element;
    const auto list = [](int32_t count, bool points) {
        auto* value = new KxOpHyperlinkList;
        for (int32_t i = 0; i < count; ++i) {
            auto* entry = new KxOaURLEntry;
            entry->SetName(i % 2 ? u"Data sheet" : u"Manual");
            entry->SetURL(i % 2 ? u"" : u"https://example.com/manual");
            entry->SetDefaultCategory(nullptr);
            if (points) entry->AddPoint({double(i), 2.5, -1});
            value->entries.PushBack(entry);
        }
        return value;
    };
    element.GetDict().Set(tree.leaves[0], list(2, true));
    element.GetDict().Set(tree.leaves[1], list(0, false));
    element.GetDict().Set(tree.leaves[2], list(many, false));
    int32_t error = 0;
    std::vector<uint8_t> bytes = node_overrides_testing::WriteWithTable(
        tree.partition, KxFuzzHyperlinksVersion(versionIndex), KxOpElementRWContext::ePurposeDocument,
        [&](KxOpElementWriteContext& context) { element.Write(context, 0); }, &error, KxOaGetStreamFormat());
    bytes.insert(bytes.begin(), versionIndex);
    return bytes;
}

// Reads one input and checks what it gave: every value is a list whose entries are all there;
// the element written again and read back holds as many lists with as many entries.
inline void KxFuzzReadHyperlinks(const uint8_t* data, size_t size) {
    if (size < 1) return;
    node_overrides_testing::SharedTree& tree = KxFuzzHyperlinksTree();
    const int32_t version = KxFuzzHyperlinksVersion(data[0]);
    const auto read = [&](KxOpHyperlinksOverrideElement& element, const uint8_t* bytes, size_t length) {
        return node_overrides_testing::ReadWithTable(
            tree.partition, version, KxOpElementRWContext::ePurposeDocument, bytes, length,
            [&](KxOpElementReadContext& context) { element.Read(context, 0); }, KxOaGetStreamFormat());
    };
    const auto entries = [&](const KxOpHyperlinksOverrideElement& element) {
        int64_t total = 0;
        for (KxOaInstanceLink* link = tree.Root(); link;
             link = node_overrides_testing::SharedTree::NextPreOrder(link))
            if (const KxOpHyperlinkList* list = element.FindList(link)) {
                for (int32_t i = 0; i < list->entries.GetLength(); ++i)
                    if (!list->entries.GetAt(i)) std::abort();
                total += 1 + list->entries.GetLength();
            }
        return total;
    };
    KxOpHyperlinksOverrideElement element;
    if (read(element, data + 1, size - 1) != 0) return;
    int32_t error = 0;
    const std::vector<uint8_t> again = node_overrides_testing::WriteWithTable(
        tree.partition, version, KxOpElementRWContext::ePurposeDocument,
        [&](KxOpElementWriteContext& context) { element.Write(context, 0); }, &error, KxOaGetStreamFormat());
    if (error != 0) return;
    KxOpHyperlinksOverrideElement back;
    if (read(back, again.data(), again.size()) != 0 || entries(back) != entries(element)) std::abort();
}
