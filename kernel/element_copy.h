#pragma once
#include "runtime/api.h"

class KxOaNode;
class KxOpElement;
class KxOpElementClass;
class KxOpElementReadContext;
class KxOpElementWriteContext;
class KxOpModelAction;
class KxUReadStream;
class KxUWriteStream;
struct KxUStreamBlock;

// A detached snapshot of one element's state, made by the element's own class (a class with
// eMakesCopies answers an empty one from CreateCopy and fills it in SaveToCopy).
class KX_API KxOpElementCopy {
public:
    explicit KxOpElementCopy(KxOpElementClass* elementClass) : elementClass(elementClass) {}
    virtual ~KxOpElementCopy() = default;
    KxOpElementCopy(const KxOpElementCopy&) = delete;
    KxOpElementCopy& operator=(const KxOpElementCopy&) = delete;

    virtual void Write(KxOpElementWriteContext& context) = 0;
    virtual void Read(KxOpElementReadContext& context) = 0;
    virtual uint32_t GetSize();  // bytes; the base knows none
    virtual void ApplyModelAction(KxOpModelAction& action);
    virtual void Finish();

    KxOpElementClass* elementClass;  // whose name element records write
};

// A copy that holds the element's own stream form, compressed, in a list of 4,064-byte blocks of
// which only the last may be short. In a stream the blocks are framed: int32 size and the bytes
// per block, then -1.
class KX_API KxOpElementSerializedCopy : public KxOpElementCopy {
public:
    static constexpr int32_t kBlockSize = 4064;

    explicit KxOpElementSerializedCopy(KxOpElementClass* elementClass) : KxOpElementCopy(elementClass) {}
    ~KxOpElementSerializedCopy() override;

    void Write(KxOpElementWriteContext& context) override;
    void Read(KxOpElementReadContext& context) override;
    uint32_t GetSize() override;
    // Nonzero when the element read the copy and the stream ended well; 0 when reading cannot begin.
    virtual int32_t ApplyTo(KxOaNode* sceneRoot, KxOpElement* element);

    // Writes the element at purpose 5 through a compressed scene archive; false, keeping the copy
    // as it was, when the archive does not end well.
    bool Capture(KxOaNode* sceneRoot, KxOpElement* element);
    void Clear();

    // The framing alone: on any error every block read is freed and the copy is empty.
    void WriteBlocks(KxUWriteStream* stream) const;
    void ReadBlocks(KxUReadStream* stream);
    static void WriteFramed(KxUWriteStream* stream, const KxUStreamBlock* first, const KxUStreamBlock* last,
                            int32_t lastSize);
    // Takes a list of blocks (each but the last full), freeing those held before.
    void TakeBlocks(KxUStreamBlock* first, KxUStreamBlock* last, int32_t lastSize);

    KxUStreamBlock* firstBlock = nullptr;
    KxUStreamBlock* lastBlock = nullptr;
    int32_t lastBlockSize = 0;
};

// Makes target equal to source through one in-memory archive at purpose 6: the occurrences source
// refers to are collected by a kind 1 model action into the stream's path table, which travels
// ahead of the element's data. False when writing or reading fails.
KX_API bool KxOpDuplicateElement(KxOpElement* target, KxOpElement* source);
