/*
 * Carries a priority from an attribute into drawing as a reciprocal factor. CreateGraphData
 * freezes 1 / GetPriority() in a record, and ApplyToState multiplies the traversal state by it on
 * the way down. The base leaves GetPriority to subclasses; the Ex class stores the value, and
 * other subclasses become it when cloned.
 */
#include "scene/semantic_priority.h"

#include <cmath>
#include <limits>

#include "runtime/component.h"
#include "scene/attribute_family.h"
#include "scene/graph_data.h"
#include "storage/object_stream.h"

int32_t KxOaSemanticPriority::s_type = 0;
int32_t KxOaExSemanticPriority::s_type = 0;

namespace {

KxUComponent g_semantic_priority_component;

KxOaAttribute* MakeExPriority() {
    return new KxOaExSemanticPriority;
}

// Reads through the virtual GetPriority, so a computed priority is evaluated here once and the
// copy keeps that number.
void CopyPriority(KxOaAttribute* source, KxOaAttribute* copy) {
    static_cast<KxOaExSemanticPriority*>(copy)->SetPriority(
        static_cast<KxOaSemanticPriority*>(source)->GetPriority());
}

// The division spelled out for 0, so that the infinite factor keeps the zero's sign without
// relying on a division by zero.
double Reciprocal(double priority) {
    // The test also holds for -0.0, so 0.0 gives +infinity and -0.0 gives -infinity.
    if (priority == 0.0) return std::copysign(std::numeric_limits<double>::infinity(), priority);
    return 1.0 / priority;
}

}  // namespace

void KxOaSemanticPriority::Initialise() {
    if (!KxUComponent::Init(&g_semantic_priority_component, "KxOaSemanticPriority")) return;
    KxOaRenderAttribute::Initialise();
    // Registered first because its s_type is the parent passed for the Ex class.
    KxOaRegisterClass(&s_type, "KxOaSemanticPriority", KxOaRenderAttribute::GetClassType(), nullptr);
    KxOaRegisterClass(&KxOaExSemanticPriority::s_type, "KxOaExSemanticPriority", s_type,
                      KxOaExSemanticPriorityCreate);
}

void KxOaSemanticPriority::Terminate() {
    if (!KxUComponent::Term(&g_semantic_priority_component)) return;
    // The derived type goes before its parent, the reverse of Initialise.
    KxOaUnregisterClass(&KxOaExSemanticPriority::s_type);
    KxOaUnregisterClass(&s_type);
    KxOaRenderAttribute::Terminate();
}

int32_t KxOaSemanticPriority::IsInitialised() {
    return g_semantic_priority_component.initCount;
}

KxOaSemanticPriority::KxOaSemanticPriority() : KxOaRenderAttribute(kStateMask) {}

void KxOaSemanticPriority::Write(KxUWriteStream* stream) {
    KxOaRenderAttribute::Write(stream);
    if (stream->schemaVersion == 0) stream->WriteReal(GetPriority());
}

void KxOaSemanticPriority::Read(KxUReadStream* stream) {
    KxOaRenderAttribute::Read(stream);
    // The value is dropped, but it must be consumed or the fields after it would be read from the
    // wrong position.
    if (stream->dataVersion == 0) stream->ReadReal();
}

KxOaGraphAttribData* KxOaSemanticPriority::CreateGraphData() {
    return new KxOaGraphSemanticData(this, Reciprocal(GetPriority()));
}

void KxOaSemanticPriority::ApplyToState(KxOaGraphBaseData* record, KxOaGraphState* state) {
    // With a factor of 3.0, priorities 2 and 4 on a path give 1.5, then 0.375.
    state->priorityFactor *= static_cast<KxOaGraphSemanticData*>(record)->factor;
    state->priorityRecord = record;
}

KxOaSceneBase* KxOaSemanticPriority::CloneAsEx(KxOaCopyContext* context) {
    return KxOaCloneAsEx(this, context, MakeExPriority, CopyPriority);
}

KxOaBase* KxOaExSemanticPriorityCreate() {
    return new KxOaExSemanticPriority;
}

KxOaBase* KxOaExSemanticPriority::Create() {
    return KxOaExSemanticPriorityCreate();
}

void KxOaExSemanticPriority::Write(KxUWriteStream* stream) {
    KxOaSemanticPriority::Write(stream);
    // Read must take the names and the priority in this same order.
    WriteNamesBefore22(stream);
    stream->WriteReal(m_priority);
}

void KxOaExSemanticPriority::Read(KxUReadStream* stream) {
    KxOaSemanticPriority::Read(stream);
    ReadNamesBefore22(stream);
    m_priority = stream->ReadReal();
}

KxOaSceneBase* KxOaExSemanticPriority::Clone(KxOaCopyContext* context) {
    // Only the exact class is shared as it is; a type derived from it goes on to CloneAsEx.
    if (GetType() == s_type) return this;
    return CloneAsEx(context);
}
