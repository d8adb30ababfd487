/*
 * Registers an element class that holds a single integer per document, and reaches that integer
 * through the kernel. Init has to run first: without the class, a read gives 0 and the changing
 * calls do nothing. Reading is a plain lookup by class index, while a change first locks the class
 * and hands the lock's registration to the kernel. Copying and streaming carry nothing but the
 * integer.
 */
#include "tools/measure_transform_objects_element.h"

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "runtime/component.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_measure_transform_objects_component;
KxOpElementClass* g_measure_transform_objects_class;

}  // namespace

void KxOpMeasureTransformObjectsElement::Init() {
    // Calls nest: only the first goes on to start the element module and register the class.
    if (!KxUComponent::Init(&g_measure_transform_objects_component, kClassName)) return;
    KxOpElement::Init();
    g_measure_transform_objects_class = KxOpElementClass::Register(
        kClassName, u"KxOpMeasureTransformObjectsElement", eClassFlags, Create, kNotifyBit, kNotifyKind);
}

void KxOpMeasureTransformObjectsElement::Term() {
    if (!KxUComponent::Term(&g_measure_transform_objects_component)) return;
    // Undoes Init in reverse, the class going before the module it depends on. The null pointer
    // then turns the static calls back into no-ops.
    KxOpElementClass::Unregister(g_measure_transform_objects_class);
    g_measure_transform_objects_class = nullptr;
    KxOpElement::Term();
}

int32_t KxOpMeasureTransformObjectsElement::IsInitialised() {
    return g_measure_transform_objects_component.initCount;
}

KxOpElementClass* KxOpMeasureTransformObjectsElement::GetClass() {
    return g_measure_transform_objects_class;
}

KxOpElement* KxOpMeasureTransformObjectsElement::Create() {
    return new KxOpMeasureTransformObjectsElement;
}

int32_t KxOpMeasureTransformObjectsElement::GetCount(KxOpKernel* kernel) {
    if (!kernel || !g_measure_transform_objects_class) return 0;
    // The cast of a null element is null too, so a document without one falls through to 0.
    auto* element = dynamic_cast<KxOpMeasureTransformObjectsElement*>(
        kernel->GetElement(g_measure_transform_objects_class->index));
    return element ? element->count : 0;
}

void KxOpMeasureTransformObjectsElement::IncrementCount(KxOpKernel* kernel) {
    if (!kernel || !g_measure_transform_objects_class) return;
    // A local, so the lock lasts until after the increment.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_measure_transform_objects_class, kernel, 0, nullptr);
    auto* element = dynamic_cast<KxOpMeasureTransformObjectsElement*>(
        kernel->GetElementForEdit(g_measure_transform_objects_class->index, lock.GetRegistration()));
    if (element) ++element->count;
}

void KxOpMeasureTransformObjectsElement::Remove(KxOpKernel* kernel) {
    // Looks before locking: with nothing to delete, no lock is taken.
    if (!kernel || !g_measure_transform_objects_class ||
        !kernel->GetElement(g_measure_transform_objects_class->index))
        return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_measure_transform_objects_class, kernel, 0, nullptr);
    kernel->DeleteElement(g_measure_transform_objects_class->index, lock.GetRegistration());
}

void KxOpMeasureTransformObjectsElement::CopyFrom(const KxOpElement& other) {
    // The cast is unchecked, so other must be of this class.
    count = static_cast<const KxOpMeasureTransformObjectsElement&>(other).count;
}

void KxOpMeasureTransformObjectsElement::Write(KxOpElementWriteContext& context, int32_t) {
    context.GetStream()->WriteInt32Value(count);
}

void KxOpMeasureTransformObjectsElement::Read(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    const int32_t value = stream->ReadInt32();
    // The error is tested after the read, so a short record replaces any earlier count with 0
    // instead of leaving it or a partial value.
    count = stream->error ? 0 : value;
}
