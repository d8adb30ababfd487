#pragma once
#include <cstdint>

#include "bridge/bridge_records.h"
#include "bridge/json_object.h"

class KxOpKernel;

// "ClashResult", version 1: two items of the kernel's document, the centre of their clash and its
// distance. Items that name nothing read as null without an error.
class KX_API KxOpJsonClashResult : public KxOpJsonObject {
public:
    KxOpJsonClashResult();
    ~KxOpJsonClashResult() override;

    void Read(KxUJsonStream* stream) override;
    void Write(KxUJsonStream* stream, int32_t version) override;

    void SetKernel(KxOpKernel* kernel) { m_kernel = kernel; }
    void Set(const KxOpBridgeClashResult& record) { m_record = record; }
    void CopyTo(KxOpBridgeClashResult* out) const { *out = m_record; }
    const KxOpBridgeClashResult& GetRecord() const { return m_record; }

private:
    KxOpBridgeClashResult m_record;
    KxOpKernel* m_kernel = nullptr;  // not owned
};
