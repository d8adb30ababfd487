#pragma once
#include "kernel/element.h"
#include "runtime/api.h"
#include "storage/guid.h"

class KxOaBase;
class KxOaFragment;
class KxOaInstanceLink;
class KxOaNode;
class KxOaPathIndexTable;
class KxOglNode;
class KxOpKernel;
class KxUReadStream;
class KxUStreamSettings;
class KxUWriteStream;

// What an element is written into or read from: the stream, why (the purpose tells the element
// which form to use), the document, the node that node paths start from and the document's
// elements. Attached, the stream points back at its context, so that code holding only the stream
// (element records, item paths) finds it; detaching clears that pointer and the path table.
class KX_API KxOpElementRWContext {
public:
    enum : int32_t {
        ePurposeUndo = 1,        // undo record of a normal edit
        ePurposeUndoReplay = 2,  // replaying an undo step
        ePurposeRedoReplay = 3,  // replaying a redo step
        ePurposeDocument = 4,    // documents and caches
        ePurposeFileSet = 5,     // file sets, plug-in scenes, element records, serialized copies
        ePurposeDuplicate = 6,   // in-memory duplicates, temporary scene transfer files
    };

    KxOpElementRWContext(const KxOpElementRWContext&) = delete;
    KxOpElementRWContext& operator=(const KxOpElementRWContext&) = delete;

    int32_t purpose;
    KxOpKernel* document;
    KxOaNode* sceneRoot;
    KxOpElementVector* elements;
    // The path index table of the attached stream's scene context; null without one.
    KxOaPathIndexTable* pathTable = nullptr;
    // What the record being written or read was locked on (a node, or a fragment for the classes
    // whose records name fragments); null for documents and whole-element records.
    void* lockObject = nullptr;

    // The attached stream's settings, whichever way it runs; null while none is attached.
    KxUStreamSettings* GetStreamSettings() const { return m_settings; }

protected:
    KxOpElementRWContext(int32_t purpose, KxOpKernel* document, KxOaNode* sceneRoot,
                         KxOpElementVector* elements)
        : purpose(purpose), document(document), sceneRoot(sceneRoot), elements(elements) {}
    ~KxOpElementRWContext() = default;
    // Binds the settings and their path table; null unbinds.
    void Bind(KxUStreamSettings* settings);

private:
    KxUStreamSettings* m_settings = nullptr;
};

class KX_API KxOpElementWriteContext : public KxOpElementRWContext {
public:
    KxOpElementWriteContext(KxUWriteStream* stream, int32_t purpose, KxOpKernel* document,
                            KxOaNode* sceneRoot, KxOpElementVector* elements);
    virtual ~KxOpElementWriteContext();

    // The base writes the object inline and answers id 0; contexts that keep objects in a table
    // of their own write only ids.
    virtual uint32_t WriteObject(KxOaBase* object);
    virtual uint32_t WriteTypedNode(KxOglNode* node);

    // Replaces the stream, detaching the one before; null only detaches.
    void AttachStream(KxUWriteStream* stream);
    KxUWriteStream* GetStream() const { return m_stream; }
    static KxOpElementWriteContext* Of(const KxUWriteStream* stream);  // null when none is attached

    // An occurrence as its number in the path table; without a table error 16.
    void WriteNodeRef(KxOaInstanceLink* link);
    // The path from the node's first occurrence up to the scene root, in the identity form with
    // child indices; a node without one is error 16 and writes nothing. False on an error.
    bool WriteNodePath(KxOaNode* node);
    // The path of the node's owner group, then int32 the node's index among its children (-1 when
    // it is not one of them).
    void WriteChildRef(KxOaNode* node);
    // The fragment's occurrence as a path in the identity form with child indices, then uint32
    // its index in the occurrence's fragment list; a fragment without an occurrence is error 16.
    bool WriteFragmentRef(KxOaFragment* fragment);

private:
    KxUWriteStream* m_stream = nullptr;
};

class KX_API KxOpElementReadContext : public KxOpElementRWContext {
public:
    KxOpElementReadContext(KxUReadStream* stream, int32_t purpose, KxOpKernel* document, KxOaNode* sceneRoot,
                           KxOpElementVector* elements);
    virtual ~KxOpElementReadContext();

    // The base reads one object inline, whatever the id; an object of another kind is error 24.
    virtual KxOaBase* ReadObject(int32_t id);
    virtual KxOglNode* ReadTypedNode(int32_t id);

    void AttachStream(KxUReadStream* stream);
    KxUReadStream* GetStream() const { return m_stream; }
    static KxOpElementReadContext* Of(const KxUReadStream* stream);

    // Null for none, on an error and without a table (error 16).
    KxOaInstanceLink* ReadNodeRef();
    // A path fitted against the document's current scene (the scene root without a document);
    // its last node, null when it was not found.
    KxOaNode* ReadNodePath();
    // Null when the owner is not found or the index is outside its children.
    KxOaNode* ReadChildRef();
    // Null when the path does not name one occurrence exactly or the index is outside its list.
    KxOaFragment* ReadFragmentRef();

    // The identity of the document being read (null when it has none), from which elements
    // derive what the document left unnamed.
    KxUGuid documentGuid;

private:
    KxUReadStream* m_stream = nullptr;
};
