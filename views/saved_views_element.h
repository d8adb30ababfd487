#pragma once
#include <cstdint>

#include "kernel/element_class_record.h"
#include "views/saved_items_element.h"

class KxOpState;
class KxUString;

// The document's saved viewpoints, views, cut views and animations, saved in documents and file
// sets. Items entering its tree get no GUID of their own.
class KX_API KxOpSavedViewsElement
    : public KxOpRecordedElement<KxOpSavedViewsElement, KxOpSavedItemsElement> {
public:
    static constexpr const char* kClassName = "KxOpSavedViewsElement";
    enum : int32_t { eClassFlags = 0xB333, kNotifyBit = 1, kNotifyKind = 0 };
    // With "KxOpSavedItemsElement".
    static void Init();
    static void Term();

    KxOpSavedViewsElement() : KxOpRecordedElement(false) {}

    // A name from base that no item of the document's saved views has, at any depth.
    static void MakeUniqueViewName(KxOpState* document, const char16_t* base, KxUString* out);
};
