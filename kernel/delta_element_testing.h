#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kernel/delta_element.h"
#include "kernel/element_context.h"
#include "storage/object_stream.h"

// A delta element of the tests, the delta harness and the undo benchmark: a set of integers whose
// deltas add and remove values. Its state is int32 count and the values in order; a delta is two
// such lists, the values added and the values removed.
namespace delta_testing {

inline KxOpElementClass* g_intSetClass;

// Count, then values; the count is trusted only as far as values come: nothing is sized from it.
inline void WriteValues(KxUWriteStream* stream, const std::vector<int32_t>& values) {
    stream->WriteInt32Value(int32_t(values.size()));
    for (int32_t v : values) stream->WriteInt32Value(v);
}

inline void ReadValues(KxUReadStream* stream, std::vector<int32_t>* values) {
    values->clear();
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        const int32_t v = stream->ReadInt32();
        if (!stream->error) values->push_back(v);
    }
}

class IntSetDelta : public KxOpDelta {
public:
    void Write(KxOpElementWriteContext& context) override {
        WriteValues(context.GetStream(), added);
        WriteValues(context.GetStream(), removed);
    }
    void Read(KxOpElementReadContext& context) override {
        ReadValues(context.GetStream(), &added);
        ReadValues(context.GetStream(), &removed);
    }
    void ApplyModelAction(KxOpModelAction&) override { ++actions; }
    void OnLock(KxOpKernel*, KxOpElementTableContext* context) override {
        ++locks;
        lockedClass = context ? context->classIndex : -1;
    }

    std::vector<int32_t> added;
    std::vector<int32_t> removed;
    int32_t actions = 0;
    int32_t locks = 0;
    int32_t lockedClass = -1;
};

class IntSetElement : public KxOpDeltaElement {
public:
    KxOpElementClass* GetElementClass() override { return g_intSetClass; }
    KxOpElement* CreateNew() override { return new IntSetElement; }
    void CopyFrom(const KxOpElement& other) override {
        values = static_cast<const IntSetElement&>(other).values;
    }
    KxOpDelta* CreateDelta() override { return new IntSetDelta; }
    void WriteState(KxOpElementWriteContext& context, int32_t) override {
        WriteValues(context.GetStream(), values);
    }
    void ReadState(KxOpElementReadContext& context, int32_t) override {
        ReadValues(context.GetStream(), &values);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    // The delta is rewritten into what undoes what it did: values it really added are removed
    // again, values it really removed come back.
    KxOpDelta* ApplyDelta(KxOpDelta* delta) override {
        auto* change = static_cast<IntSetDelta*>(delta);
        std::vector<int32_t> added;
        std::vector<int32_t> removed;
        for (int32_t v : change->removed) {
            auto at = std::lower_bound(values.begin(), values.end(), v);
            if (at != values.end() && *at == v) {
                values.erase(at);
                removed.push_back(v);
            }
        }
        for (int32_t v : change->added) {
            auto at = std::lower_bound(values.begin(), values.end(), v);
            if (at == values.end() || *at != v) {
                values.insert(at, v);
                added.push_back(v);
            }
        }
        change->added = std::move(removed);
        change->removed = std::move(added);
        ++applied;
        return change;
    }
    void ApplyModelActionToState(KxOpModelAction&) override { ++stateActions; }
    void OnUndoCleared() override { ++undoCleared; }
    void OnRedoCleared() override { ++redoCleared; }

    std::vector<int32_t> values;  // sorted, without repeats
    int32_t applied = 0;
    int32_t stateActions = 0;
    int32_t undoCleared = 0;
    int32_t redoCleared = 0;
};

inline KxOpElement* CreateIntSetElement() {
    return new IntSetElement;
}

// Registered as "KxTestIntSetElement": undoable, a delta element, announced by class.
inline KxOpElementClass* RegisterIntSetClass(int32_t flags = 0x9001) {
    g_intSetClass =
        KxOpElementClass::Register("KxTestIntSetElement", u"Numbers", flags, CreateIntSetElement, 0, 3);
    return g_intSetClass;
}

}  // namespace delta_testing
