#include "views/saved_views_element.h"

void KxOpSavedViewsElement::Init() {
    KxOpSavedItemsElement::Init();
    KxOpRecordedElement::Init();
}

void KxOpSavedViewsElement::Term() {
    KxOpRecordedElement::Term();
    KxOpSavedItemsElement::Term();
}
