#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/api.h"
#include "selection/find.h"

class KxOpState;

// The document's current find specification. Its class carries no flags: saves write no chunk
// of it, undo records none and it makes no copies; a chunk met in a document is still read, and
// the document's element-table copies carry it along. Documents without it search by a default
// specification.
class KX_API KxOpFindSpecElement : public KxOpElement {
public:
    // Streams before this version hold the path-list form.
    enum : int32_t { eIndexedFormVersion = 36 };

    // The component "KxOpFindSpecElement" registers the class and makes the default specification.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is down

    // The document's specification, else the default one (also while the component is down).
    static const KxOpFindSpec& GetFindSpec(KxOpState* document);
    // Under an edit lock on the class, the element made when missing; false when the lock or the
    // element could not be had.
    static bool SetFindSpec(KxOpState* document, const KxOpFindSpec& spec);
    static void ClearFindSpec(KxOpState* document);

    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpFindSpecElement; }
    void CopyFrom(const KxOpElement& other) override;
    // From version 36 the specification's indexed form, before it the path-list form with paths
    // from the scene root.
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

    KxOpFindSpec& GetSpec() { return m_spec; }

private:
    KxOpFindSpec m_spec;
};
