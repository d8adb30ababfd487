#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "scene/base.h"

class KxOaPartition;

// A scene object through which an owner (the viewer) hears every change flag set on a partition.
// It sits in the partition's sensor list, never among its path-link observers. Neither side counts
// the other; a partition that goes away first leaves its sensors detached. Only the scene-base
// names are stored. Component "KxOaSensor".
class KX_API KxOaSensor : public KxOaSceneBase {
public:
    using Callback = void (*)(KxOaSensor* sensor, uint32_t flags, void* context);

    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaSensor() = default;  // detached, no callback, no context
    ~KxOaSensor() override;  // leaves its partition's sensor list

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaSensor); }
    // Calls the callback with the flags and the context; nothing without a callback.
    void SetFlags(uint32_t flags) override;
    void ClearFlags() override {}

    // Leaves the current partition's sensor list and joins the new one's (null: detached).
    void Attach(KxOaPartition* partition);
    KxOaPartition* GetPartition() const { return m_partition; }

    Callback callback = nullptr;
    void* context = nullptr;  // not owned

    static int32_t s_type;

private:
    friend class KxOaPartition;  // detaches its sensors when it goes away

    KxOaPartition* m_partition = nullptr;
};
