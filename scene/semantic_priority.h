#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/attribute.h"

// A render attribute that scales how important the geometry below its nodes is: every priority on
// a path down divides the traversal state's priority factor by its value, so that drawing can rank
// what comes first or is dropped.
class KX_API KxOaSemanticPriority : public KxOaRenderAttribute {
public:
    // Component "KxOaSemanticPriority": the attribute bases and the two classes.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    static constexpr uint32_t kStateMask = 32;

    KxOaSemanticPriority();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaSemanticPriority); }
    uint32_t GetStateMask() const override { return kStateMask; }
    // Version 0 streams carry a real after the flag word, which readers drop; it is written as the
    // priority so that such streams read back.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // A KxOaGraphSemanticData whose factor is 1 / GetPriority().
    KxOaGraphAttribData* CreateGraphData() override;
    // Multiplies the state's priority factor by the record's and makes it the state's priority record.
    void ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override { return CloneAsEx(context); }

    virtual double GetPriority() const = 0;

    // A new KxOaExSemanticPriority with the names, the flag word and GetPriority(), once per copy
    // context.
    KxOaSceneBase* CloneAsEx(KxOaCopyContext* context);

    static int32_t s_type;
};

// The stored priority; 1.0 when created.
class KX_API KxOaExSemanticPriority : public KxOaSemanticPriority {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExSemanticPriority() = default;
    explicit KxOaExSemanticPriority(double priority) : m_priority(priority) {}

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExSemanticPriority); }
    // Up to version 21 the user name and class user name come before the priority.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    double GetPriority() const override { return m_priority; }

    void SetPriority(double priority) { m_priority = priority; }

    static int32_t s_type;

private:
    double m_priority = 1.0;
};

KX_API KxOaBase* KxOaExSemanticPriorityCreate();
