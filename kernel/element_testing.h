/*
 * Provides the element class, its copy, the registration holder and the small scene model that the
 * element tests share. One C++ class serves three registrations: each factory passes the address
 * of its own global record, and the element reads its class through that address. Its data sits in
 * a plain struct that the element and its copy both use for assigning, filtering, writing and
 * reading. A Classes object has to exist before elements are made, since it starts the components
 * and sets the globals, and elements should be gone before it is destroyed.
 */
#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/element_copy.h"
#include "kernel/element_record.h"
#include "kernel/model_action.h"
#include "runtime/string.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "storage/object_stream.h"

// Element classes of the element tests, the record harness and its seeds: one C++ class
// registered three times. "KxTestCopyElement" makes copies (a copy holds the same fields),
// "KxTestMergeElement" is created for merges, "KxTestReplaceElement" keeps its object in merge
// mode 3. The fields: a number, a value, a label and a node written as a path (a path table
// reference in duplicates).
namespace element_testing {

// The three records are set by the Classes constructor. Being inline, each is one variable shared
// by all sources that include this header.
inline KxOpElementClass* g_copyClass;
inline KxOpElementClass* g_mergeClass;
inline KxOpElementClass* g_replaceClass;

// The content shared by element and copy. Write and Read must handle the members in the same
// order.
struct Fields {
    int32_t number = 0;
    double value = 0;
    KxUString label;
    KxOaNode* node = nullptr;  // not counted

    // The label's text is copied, but the node pointer is taken over without adding a reference,
    // so both sides name the same node.
    void Assign(const Fields& other) {
        number = other.number;
        value = other.value;
        label.Assign(other.label.GetData());
        node = other.node;
    }
    // Nodes are equal only if they are the same object; two nodes with equal names differ.
    bool Equals(const Fields& other) const {
        return number == other.number && value == other.value &&
               KxUWcsEqual(label.GetData(), other.label.GetData()) && node == other.node;
    }
    // The node is kept while the action accepts its first occurrence.
    void Filter(KxOpModelAction& action) {
        // While filtering, a refused node is dropped from the fields and the rest is kept. Without
        // a node the action is not asked.
        if (action.kind == KxOpModelAction::eFilter && node && !action.Accept(node->GetFirstLink()))
            node = nullptr;
        // Collecting only reports the link and changes nothing.
        if (action.kind == KxOpModelAction::eCollect && node) action.AddLink(node->GetFirstLink());
    }
    void Write(KxOpElementWriteContext& context) const {
        KxUWriteStream* stream = context.GetStream();
        stream->WriteInt32Value(number);
        stream->WriteDoubleValue(value);
        stream->WriteWideString(label.GetData());
        // A marker of 1 or 0 tells Read whether a node reference follows.
        stream->WriteInt32Value(node ? 1 : 0);
        if (!node) return;
        // A duplicate refers to the node by its link in the path table, other purposes by its
        // path. Read branches on the same purpose, so a record has to be read with the purpose it
        // was written for.
        if (context.purpose == KxOpElementRWContext::ePurposeDuplicate) {
            context.WriteNodeRef(node->GetFirstLink());
        } else {
            context.WriteNodePath(node);
        }
    }
    void Read(KxOpElementReadContext& context) {
        KxUReadStream* stream = context.GetStream();
        number = stream->ReadInt32();
        value = stream->ReadDoubleValue();
        stream->ReadWideString(label);
        // Cleared before the marker is read, so a record without a node, or one cut short, does
        // not leave the previous node in place.
        node = nullptr;
        // The marker is read first and the error tested after it, so a failure in any of the reads
        // so far ends here. A marker other than 1 counts as no node.
        if (stream->ReadInt32() != 1 || stream->error) return;
        if (context.purpose == KxOpElementRWContext::ePurposeDuplicate) {
            // The reference may not resolve, in which case the node stays null.
            KxOaInstanceLink* link = context.ReadNodeRef();
            node = link ? link->node : nullptr;
        } else {
            node = context.ReadNodePath();
        }
    }
};

// Holds the same fields as the element and also counts the model actions it receives.
class TestCopy : public KxOpElementCopy {
public:
    explicit TestCopy(KxOpElementClass* elementClass) : KxOpElementCopy(elementClass) {}
    void Write(KxOpElementWriteContext& context) override { fields.Write(context); }
    void Read(KxOpElementReadContext& context) override { fields.Read(context); }
    void ApplyModelAction(KxOpModelAction& action) override {
        ++actions;
        fields.Filter(action);
    }

    Fields fields;
    int32_t actions = 0;
};

// Besides carrying the fields, it records the merge calls made on it, so that tests can tell which
// side was prepared and which was finished.
class TestElement : public KxOpElement {
public:
    // Keeps the address of the record variable, not the record, so that variable must outlive the
    // element and be set when the class is asked for.
    explicit TestElement(KxOpElementClass** record) : m_record(record) {}
    KxOpElementClass* GetElementClass() override { return *m_record; }
    KxOpElement* CreateNew() override { return new TestElement(m_record); }
    // The cast is unchecked: the other element must be a TestElement. The call counters are not
    // copied.
    void CopyFrom(const KxOpElement& other) override {
        fields.Assign(static_cast<const TestElement&>(other).fields);
    }
    // Called on the source element with the target as argument, while FinishMerge is called on the
    // target with the source. Neither moves any fields.
    void PrepareMerge(KxOpElement* target, KxOpElementTableContext* context) override {
        ++prepares;
        preparedTarget = target;
        preparedClass = context->classIndex;
    }
    void FinishMerge(KxOpElement* source, void*, int32_t mode) override {
        ++finishes;
        finishedSource = source;
        finishMode = mode;
    }
    void Write(KxOpElementWriteContext& context, int32_t) override { fields.Write(context); }
    void Read(KxOpElementReadContext& context, int32_t) override { fields.Read(context); }
    void ApplyModelAction(KxOpModelAction& action) override { fields.Filter(action); }
    // Depends on the registered flags: 0x10111 contains 0x10000 and yields a copy, the other two
    // registrations yield null.
    KxOpElementCopy* CreateCopy() override {
        return (*m_record)->flags & KxOpElementClass::eMakesCopies ? new TestCopy(*m_record) : nullptr;
    }
    int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode*) override {
        static_cast<TestCopy&>(copy).fields.Assign(fields);
        return 1;
    }
    int32_t ApplyCopy(KxOpElementCopy& copy, KxOaNode*, int32_t) override {
        fields.Assign(static_cast<TestCopy&>(copy).fields);
        return 1;
    }

    Fields fields;
    int32_t prepares = 0;
    int32_t finishes = 0;
    // Starts at -1 because 0 and 3 are both real finish modes.
    int32_t finishMode = -1;
    int32_t preparedClass = -1;
    KxOpElement* preparedTarget = nullptr;
    KxOpElement* finishedSource = nullptr;

private:
    KxOpElementClass** m_record;
};

// A factory takes no argument, so each registration needs its own function to name its record.
inline KxOpElement* CreateCopyElement() {
    return new TestElement(&g_copyClass);
}
inline KxOpElement* CreateMergeElement() {
    return new TestElement(&g_mergeClass);
}
inline KxOpElement* CreateReplaceElement() {
    return new TestElement(&g_replaceClass);
}

// The components and the three classes, registered for the holder's lifetime.
class Classes {
public:
    // The scene components come up before the element registry, and the classes are registered
    // last; the destructor undoes this in reverse.
    Classes() {
        KxOaArchive::Initialise();
        KxOaPartition::Initialise();
        KxOaGroup::Initialise();
        KxOpElementRecord::Init();
        g_copyClass =
            KxOpElementClass::Register("KxTestCopyElement", u"Copy", 0x10111, CreateCopyElement, 0, 3);
        g_mergeClass =
            KxOpElementClass::Register("KxTestMergeElement", nullptr, 0x40111, CreateMergeElement, 0, 3);
        g_replaceClass =
            KxOpElementClass::Register("KxTestReplaceElement", nullptr, 0x20111, CreateReplaceElement, 0, 3);
    }
    ~Classes() {
        KxOpElementClass::Unregister(g_replaceClass);
        KxOpElementClass::Unregister(g_mergeClass);
        KxOpElementClass::Unregister(g_copyClass);
        KxOpElementRecord::Term();
        KxOaGroup::Terminate();
        KxOaPartition::Terminate();
        KxOaArchive::Terminate();
    }
    // A copy would unregister the classes and shut the components down a second time.
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;
};

// A placed model: partition R over groups A and B, each holding a leaf group (A1, B1).
class Model {
public:
    // The root holds a reference of its own, and the groups hang below it. The instance links are
    // built last, when the tree is complete, because the fields refer to nodes through their first
    // link.
    Model() {
        root = new KxOaPartition(1);
        root->AddRef();
        root->SetUserName(u"R");
        auto* a = new KxOaExGroup;
        a->SetUserName(u"A");
        auto* b = new KxOaExGroup;
        b->SetUserName(u"B");
        a1 = new KxOaExGroup;
        a1->SetUserName(u"A1");
        b1 = new KxOaExGroup;
        b1->SetUserName(u"B1");
        a->AddChild(a1);
        b->AddChild(b1);
        root->AddChild(a);
        root->AddChild(b);
        root->BuildInstanceLinks(nullptr, root, false);
    }
    // The links are cleared while the nodes still exist; then the root's reference is given back.
    ~Model() {
        root->ClearInstanceLinks(true);
        KxOaBase::Release(root);
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    KxOaPartition* root;
    // Plain pointers into the tree, good as long as the model exists.
    KxOaExGroup* a1;
    KxOaExGroup* b1;
};

}  // namespace element_testing
