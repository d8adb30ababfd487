#pragma once
#include <cstdint>
#include <functional>
#include <utility>

#include "kernel/element.h"
#include "kernel/element_context.h"
#include "kernel/element_copy.h"
#include "runtime/string.h"
#include "storage/chunk_stream.h"
#include "storage/object_stream.h"

// Element classes of the element-layer tests, harness and seeds: one class with a number and a
// label, registered as a document element ("KxTestZavElement", written to documents and file
// sets), as a file-level element ("KxTestZavFileElement") and as a permanent file-set element
// written through snapshots ("KxTestZavSnapshotElement").
namespace zav_testing {

inline KxOpElementClass* g_documentClass;
inline KxOpElementClass* g_fileClass;
inline KxOpElementClass* g_snapshotClass;

// The number and label as they were when the snapshot was taken.
class ZavCopy : public KxOpElementCopy {
public:
    explicit ZavCopy(KxOpElementClass* record) : KxOpElementCopy(record) {}
    void Write(KxOpElementWriteContext& context) override {
        context.GetStream()->WriteInt32Value(number);
        context.GetStream()->WriteWideString(label.GetData());
    }
    void Read(KxOpElementReadContext&) override {}
    void ApplyModelAction(KxOpModelAction&) override { ++actions; }

    int32_t number = 0;
    KxUString label;
    int32_t actions = 0;
};

class ZavElement : public KxOpElement {
public:
    explicit ZavElement(KxOpElementClass** record) : m_record(record) {}
    KxOpElementClass* GetElementClass() override { return *m_record; }
    KxOpElement* CreateNew() override { return new ZavElement(m_record); }
    void CopyFrom(const KxOpElement& other) override {
        const auto& source = static_cast<const ZavElement&>(other);
        number = source.number;
        label.Assign(source.label.GetData());
    }
    void Write(KxOpElementWriteContext& context, int32_t) override {
        KxUWriteStream* stream = context.GetStream();
        stream->WriteInt32Value(number);
        stream->WriteWideString(label.GetData());
    }
    void Read(KxOpElementReadContext& context, int32_t) override {
        KxUReadStream* stream = context.GetStream();
        number = stream->ReadInt32();
        stream->ReadWideString(label);
        readPurpose = context.purpose;
    }
    void ApplyModelAction(KxOpModelAction&) override { ++actions; }
    // A merge keeps the last source's label, the text it was filed under and the mode.
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override {
        mergedLabel.Assign(static_cast<const ZavElement*>(source)->label.GetData());
        mergedUnder.Assign(static_cast<const char16_t*>(data));
        mergeMode = mode;
    }
    KxOpElementCopy* CreateCopy() override { return new ZavCopy(*m_record); }
    int32_t SaveToCopy(KxOpElementCopy& copy, KxOaNode*) override {
        auto& snapshot = static_cast<ZavCopy&>(copy);
        snapshot.number = number;
        snapshot.label.Assign(label.GetData());
        return 1;
    }

    int32_t number = 0;
    KxUString label;
    int32_t readPurpose = 0;
    int32_t actions = 0;
    KxUString mergedLabel;
    KxUString mergedUnder;
    int32_t mergeMode = -1;

private:
    KxOpElementClass** m_record;
};

// A chunk whose body is written as the caller says, for damaged chunks.
class FreeChunk : public KxUWriteChunk {
public:
    FreeChunk(KxUWriteChunkStream* owner, const char* name, std::function<void(KxUWriteStream&)> write)
        : KxUWriteChunk(owner, name), m_write(std::move(write)) {}
    void WriteBody(KxUWriteStream& body) override { m_write(body); }

private:
    std::function<void(KxUWriteStream&)> m_write;
};

inline KxOpElement* CreateDocumentElement() {
    return new ZavElement(&g_documentClass);
}

inline KxOpElement* CreateFileElement() {
    return new ZavElement(&g_fileClass);
}

inline KxOpElement* CreateSnapshotElement() {
    return new ZavElement(&g_snapshotClass);
}

// The two classes, registered for the holder's lifetime (the element component stays up with it).
class Classes {
public:
    Classes() {
        KxOpElement::Init();
        g_documentClass = KxOpElementClass::Register(
            "KxTestZavElement", nullptr,
            KxOpElementClass::eSavedInDocuments | KxOpElementClass::eSavedInFileSets, CreateDocumentElement,
            0, 3);
        g_fileClass = KxOpElementClass::Register("KxTestZavFileElement", nullptr, KxOpElementClass::ePerFile,
                                                 CreateFileElement, 0, 3);
        g_snapshotClass =
            KxOpElementClass::Register("KxTestZavSnapshotElement", nullptr,
                                       KxOpElementClass::eSavedInFileSets | KxOpElementClass::eAlwaysExists |
                                           KxOpElementClass::eMakesCopies,
                                       CreateSnapshotElement, 0, 3);
    }
    ~Classes() {
        KxOpElementClass::Unregister(g_snapshotClass);
        KxOpElementClass::Unregister(g_fileClass);
        KxOpElementClass::Unregister(g_documentClass);
        g_snapshotClass = g_fileClass = g_documentClass = nullptr;
        KxOpElement::Term();
    }
    Classes(const Classes&) = delete;
    Classes& operator=(const Classes&) = delete;
};

}  // namespace zav_testing
