/*
 * Carries two 64-bit id counters with a document: copying takes both, merging keeps the larger of
 * each, and streams store them. Write and Read test the same stream version for the second
 * counter, and must go on doing so or the reader loses its place. Init and Term are counted and
 * have to be paired.
 */
#include "kernel/next_comment_id_element.h"

#include <algorithm>

#include "kernel/element_context.h"
#include "storage/object_stream.h"

KxOpElementClass* KxOpNextCommentIdElement::s_class = nullptr;
int32_t KxOpNextCommentIdElement::s_initCount = 0;

namespace {

KxOpElement* CreateNextCommentIdElement() {
    return new KxOpNextCommentIdElement;
}

}  // namespace

void KxOpNextCommentIdElement::Init() {
    if (s_initCount++ > 0) return;
    KxOpElement::Init();
    s_class = KxOpElementClass::Register("KxOpNextCommentIdElement", u"", eClassFlags,
                                         CreateNextCommentIdElement, 0, 3);
}

void KxOpNextCommentIdElement::Term() {
    // A Term without an Init is ignored. The last one unregisters the class before it lets the
    // base go, the reverse of Init.
    if (s_initCount == 0 || --s_initCount > 0) return;
    KxOpElementClass::Unregister(s_class);
    s_class = nullptr;
    KxOpElement::Term();
}

void KxOpNextCommentIdElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpNextCommentIdElement&>(other);
    nextCommentId = source.nextCommentId;
    nextCommentId2 = source.nextCommentId2;
}

// Counters 10 and 3 merged with 4 and 7 become 10 and 7: each is compared separately.
void KxOpNextCommentIdElement::FinishMerge(KxOpElement* source, void*, int32_t) {
    const auto* other = static_cast<const KxOpNextCommentIdElement*>(source);
    nextCommentId = std::max(nextCommentId, other->nextCommentId);
    nextCommentId2 = std::max(nextCommentId2, other->nextCommentId2);
}

void KxOpNextCommentIdElement::Write(KxOpElementWriteContext& context, int32_t) {
    KxUWriteStream* stream = context.GetStream();
    stream->WriteUInt64(nextCommentId);
    if (stream->schemaVersion >= eSecondCounterVersion) stream->WriteUInt64(nextCommentId2);
}

void KxOpNextCommentIdElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    nextCommentId = stream->ReadUInt64();
    // An older stream has no second value; taking the first replaces whatever the element held
    // before the read.
    nextCommentId2 = stream->schemaVersion >= eSecondCounterVersion ? stream->ReadUInt64() : nextCommentId;
}
