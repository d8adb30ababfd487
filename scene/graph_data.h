#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaSceneBase;

// What a graph pass keeps for one scene object (node or attribute): how many shapes use the
// record and the object it stands for (not counted: the pass's record map holds the object).
class KX_API KxOaGraphBaseData {
public:
    explicit KxOaGraphBaseData(KxOaSceneBase* object) : object(object) {}
    virtual ~KxOaGraphBaseData() = default;
    KxOaGraphBaseData(const KxOaGraphBaseData&) = delete;
    KxOaGraphBaseData& operator=(const KxOaGraphBaseData&) = delete;

    int32_t useCount = 0;
    KxOaSceneBase* object;
};

// The record of an attribute whose value the pass does not evaluate.
class KX_API KxOaGraphAttribData : public KxOaGraphBaseData {
public:
    using KxOaGraphBaseData::KxOaGraphBaseData;
};

// The state a path through the graph inherits (transform, material, priority); filled by the graph
// reader.
class KxOaGraphState;
