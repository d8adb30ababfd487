#pragma once
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaNode;
class KxOpElement;
class KxOpElementCopy;
class KxOpKernel;
class KxOpModelAction;
class KxUReadStream;
class KxUWriteStream;
struct KxOpStateRegistration;

// A reference-counted snapshot of one element class's state in a document, as saved views and
// animations keep it: the class index and the element's copy, or no copy for the absence of the
// element. Streams share records by reference (stream type "KxOpElementRecord"): a read stream
// holds a reference of its own on every record it defines until it ends, so that a later
// reference to a record nobody kept still finds it.
class KX_API KxOpElementRecord {
public:
    // The component "KxOpElementRecord": brings up "KxOpElement" and the scene base, and registers
    // the stream type.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetStreamType();  // 0 while the component is not running

    KxOpElementRecord() = default;
    ~KxOpElementRecord();
    KxOpElementRecord(const KxOpElementRecord&) = delete;
    KxOpElementRecord& operator=(const KxOpElementRecord&) = delete;

    void Empty();  // no copy, class index -1
    void AddRef() { ++refs; }
    // Below two references the record goes with its copy; otherwise one reference goes.
    void Release();

    // The element's copy, filled by its SaveToCopy; without an element only the class index.
    void Capture(KxOaNode* sceneRoot, KxOpElement* element, int32_t classIndex);
    // 0 without a class. Without a copy the document's element is deleted under the lock (1);
    // with one the element for edit takes it (the element's ApplyCopy answer, 0 without one).
    int32_t Apply(KxOpKernel* document, KxOpStateRegistration* lock, int32_t flags);
    int32_t ApplyToTable(KxOaNode* sceneRoot, KxUPtrVector<KxOpElement>* table, int32_t flags);
    int32_t ApplyToElement(KxOaNode* sceneRoot, KxOpElement* element, int32_t flags);
    // Once per record and action (the action's visited set), and only with a copy.
    void ApplyModelAction(KxOpModelAction& action);
    // Compacts what the record holds; no class's copy has anything to compact yet.
    void Optimise() {}
    static void ApplyModelAction(const KxUPtrVector<KxOpElementRecord>& records, KxOpModelAction& action);

    // The class name, then the copy: inline from stream version 33, else in a separate
    // compressed stream of blocks that only a record naming a partition reads back.
    void Write(KxUWriteStream* stream) const;
    // False on a stream error, and without one for an old-form record that could not be read
    // back (it keeps only its class index).
    bool Read(KxUReadStream* stream);

    // Inline below version 5, else by reference. *record receives the record without a reference
    // of the caller's (null for the null reference and on a failure that leaves none); false when
    // it failed.
    static bool ReadShared(KxUReadStream* stream, KxOpElementRecord** record);
    static void WriteShared(KxUWriteStream* stream, KxOpElementRecord* record);
    // Replaces the vector's records (releasing those held) by a count and that many shared
    // records, each kept with a reference; a failed one is left out and makes the answer false, a
    // null one is left out.
    static bool ReadAll(KxUReadStream* stream, KxUPtrVector<KxOpElementRecord>* records);
    static void WriteAll(KxUWriteStream* stream, const KxUPtrVector<KxOpElementRecord>& records);
    static void ReleaseAll(KxUPtrVector<KxOpElementRecord>* records);

    int32_t refs = 0;
    int32_t classIndex = -1;
    KxOpElementCopy* copy = nullptr;  // owned

private:
    bool ReadOldForm(KxUReadStream* stream);
    void WriteOldForm(KxUWriteStream* stream) const;
};
