#pragma once
#include <cstdint>

#include "kernel/element.h"

// The document's two id counters: the first numbers comments, the second the other numbered items
// (redlines). Both start at 1; merging keeps the larger of each, so merged items never share an id.
class KX_API KxOpNextCommentIdElement : public KxOpElement {
public:
    enum : int32_t { eClassFlags = 0x111, eSecondCounterVersion = 86 };

    // Registers the class "KxOpNextCommentIdElement" (kind 3, no notification bit).
    static void Init();
    static void Term();
    static KxOpElementClass* GetClass() { return s_class; }

    KxOpElementClass* GetElementClass() override { return s_class; }
    KxOpElement* CreateNew() override { return new KxOpNextCommentIdElement; }
    void CopyFrom(const KxOpElement& other) override;
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

    uint64_t nextCommentId = 1;
    uint64_t nextCommentId2 = 1;

private:
    static KxOpElementClass* s_class;
    static int32_t s_initCount;
};
