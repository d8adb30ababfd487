#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/base.h"

class KxOaGraphAttribData;
class KxOaGraphBaseData;
class KxOaGraphState;
class KxOaPropertyVector;
class KxUNameTable;

// Everything that hangs on a node. The flag word holds the 16 state and change flags (bits 0-15),
// an extra byte kept for its owners (16-23), whether the object is a render attribute (24, never
// stored) and a class bit (25) that some attribute classes set.
class KX_API KxOaAttribute : public KxOaSceneBase {
public:
    // Component "KxOaAttribute": registers the three abstract attribute types.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    static constexpr uint32_t kStateFlags = 0xFFFFu;
    static constexpr uint32_t kRenderBit = 1u << 24;
    static constexpr uint32_t kClassBit = 1u << 25;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaAttribute); }
    void Write(KxUWriteStream* stream) override;
    // Error 16 when the data claim a dependents list for an attribute that cannot keep one.
    void Read(KxUReadStream* stream) override;
    void ClearFlags() override { m_flags &= ~kStateFlags; }

    // Appends the attribute's properties; names are interned in names when it is given.
    virtual void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector);
    virtual KxOaGraphAttribData* CreateGraphData();
    virtual void ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state);
    // The kind of render state the attribute changes; 0 for one that only carries data.
    virtual uint32_t GetStateMask() const = 0;

    // The names, then the whole flag word.
    void CopyTo(KxOaCopyContext* context, KxOaAttribute* target) const;

    uint32_t GetFlagWord() const { return m_flags; }
    uint32_t GetStateFlags() const { return m_flags & kStateFlags; }
    void SetStateFlags(uint32_t flags) { m_flags = (m_flags & ~kStateFlags) | (flags & kStateFlags); }
    uint8_t GetExtraByte() const { return uint8_t(m_flags >> 16); }
    void SetExtraByte(uint8_t value) { m_flags = (m_flags & ~0xFF0000u) | (uint32_t(value) << 16); }
    bool HasClassBit() const { return (m_flags & kClassBit) != 0; }
    void SetClassBit(bool on) { m_flags = on ? m_flags | kClassBit : m_flags & ~kClassBit; }
    bool IsRenderAttribute() const { return (m_flags & kRenderBit) != 0; }

    static int32_t s_type;

protected:
    uint32_t m_flags = 0;
};

// An attribute that changes rendering state. It may keep a list of the nodes that hold it (not
// counted: the nodes count the attribute), so that a change of the attribute reaches them.
class KX_API KxOaRenderAttribute : public KxOaAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    explicit KxOaRenderAttribute(uint32_t stateMask);
    ~KxOaRenderAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaRenderAttribute); }
    // Eight bytes per dependent.
    uint64_t GetMemoryUsage(KxUDict* visited, int32_t typeFilter, uint32_t flags) const override;
    void SetFlags(uint32_t flags) override;  // forwarded to every dependent

    void EnableDependents(bool on);
    KxUPtrVector<KxOaSceneBase>* GetDependents() const { return m_dependents; }  // null: no list
    void AddDependent(KxOaSceneBase* object);                                    // nothing without a list
    void RemoveDependent(KxOaSceneBase* object);                                 // the first occurrence
    // The flags become the state mask, and every dependent learns of it.
    void UpdateStateFlags();

    static int32_t s_type;

private:
    KxUPtrVector<KxOaSceneBase>* m_dependents = nullptr;
};

// An attribute that only carries data and changes no rendering state.
class KX_API KxOaPassiveAttribute : public KxOaAttribute {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaPassiveAttribute); }
    uint32_t GetStateMask() const override { return 0; }

    static int32_t s_type;
};
