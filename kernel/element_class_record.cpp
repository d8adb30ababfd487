/*
 * Ties one element class's registration to a use count, so repeated Init and Term calls register
 * and unregister it once, and gives unstored elements transfers that fail.
 */
#include "kernel/element_class_record.h"

#include "kernel/element_context.h"
#include "storage/object_stream.h"

bool KxOpElementClassRecord::Init(const char* name, int32_t flags, KxOpElementFactory create,
                                  uint32_t notifyBit, int32_t notifyKind) {
    if (!KxUComponent::Init(&component, name)) return false;
    KxOpElement::Init();
    record = KxOpElementClass::Register(name, u"", flags, create, notifyBit, notifyKind);
    return true;
}

bool KxOpElementClassRecord::Term() {
    if (!KxUComponent::Term(&component)) return false;
    // Unregister comes before KxOpElement::Term, the reverse of Init, because the last Term frees
    // the registry that holds the record.
    KxOpElementClass::Unregister(record);
    record = nullptr;
    KxOpElement::Term();
    return true;
}

void KxOpUnstoredElement::Write(KxOpElementWriteContext& context, int32_t) {
    if (KxUWriteStream* stream = context.GetStream()) stream->SetError(16);
}

void KxOpUnstoredElement::Read(KxOpElementReadContext& context, int32_t) {
    if (KxUReadStream* stream = context.GetStream()) stream->SetError(16);
}
