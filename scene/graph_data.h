#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOaSceneBase;
struct KxOaGraphState;  // what a reader pass carries down one path

// The record a graph reader pass keeps for one node or attribute it reached. The record does not
// hold its object: the pass's record map holds the reference. The use count tells how many node
// records list it.
class KX_API KxOaGraphBaseData {
public:
    explicit KxOaGraphBaseData(KxOaSceneBase* object) : object(object) {}
    virtual ~KxOaGraphBaseData();
    KxOaGraphBaseData(const KxOaGraphBaseData&) = delete;
    KxOaGraphBaseData& operator=(const KxOaGraphBaseData&) = delete;

    int32_t useCount = 0;
    KxOaSceneBase* object;
};

// The record of an attribute that carries no evaluated value of its own.
class KX_API KxOaGraphAttribData : public KxOaGraphBaseData {
public:
    explicit KxOaGraphAttribData(KxOaSceneBase* attribute) : KxOaGraphBaseData(attribute) {}
    ~KxOaGraphAttribData() override;
};
