#pragma once
#include <cstdint>

#include "views/saved_item.h"

// A plain saved item kind for the tests: a cut view's type id with nothing beyond the base parts.
namespace saved_item_testing {

class PlainItem : public KxOpSavedItem {
public:
    PlainItem() : KxOpSavedItem(eTypeCutView) {}
    explicit PlainItem(const char16_t* name) : KxOpSavedItem(eTypeCutView) { SetName(name); }
    KxOpSavedItem* Clone() const override { return new PlainItem(*this); }
    int32_t GetKind() const override { return 3; }
};

}  // namespace saved_item_testing
