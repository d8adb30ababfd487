// The extended kernel's appearance commands: compositions of the shadow material element's
// operations, one edit each.
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/command_edit.h"
#include "kernel/kernel_ex.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "selection/selection.h"
#include "views/shadow_material_element.h"

namespace {

using Element = KxOpShadFragMaterialElement;

// The selection's paths, or the scene root's first occurrence without a selection.
KxOpLinkList PathsOrScene(KxOpKernel* kernel, const KxOpSelection* selection) {
    // Only a null selection widens to the scene. A selection that exists but has no paths returns
    // its empty list, so a command on it never spreads to the whole model.
    if (selection) return selection->GetPaths();
    KxOpLinkList root;
    KxOaNode* node = kernel->GetCurrentSceneRoot();
    // A missing root, or one without an occurrence, leaves the list empty instead of holding a
    // null path.
    if (node && node->GetFirstLink()) root.PushBack(node->GetFirstLink());
    return root;
}

// Null when the element's class record is missing or its user name is null or empty. The permanent
// commands pass the result to their edit; the temporary ones open theirs without a name.
const char16_t* UndoName() {
    const KxOpElementClass* record = Element::GetClass();
    return record && record->userName && record->userName[0] ? record->userName : nullptr;
}

// The first leaf with fragments at or below the first path.
KxOaInstanceLink* FirstLeaf(const KxOpSelection* selection) {
    // Only path 0 is examined: with three paths selected, the getters below report on the first
    // and ignore the other two.
    if (!selection || selection->GetCount() == 0 || !selection->GetPath(0)) return nullptr;
    for (KxOaLeafIterator it(selection->GetPath(0)); it.current; it.Next()) {
        const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
        // A leaf that is not geometry, or has no shapes, is passed over, so the walk goes on to
        // one that can carry an appearance.
        if (leaf && leaf->shapes.GetLength()) return it.current;
    }
    return nullptr;
}

// The flag decides, not the pointer: without kHasMaterial the material field is not read and the
// result is null.
const KxOglMaterial* MaterialOf(const KxOglAppearance* appearance) {
    return appearance && (appearance->flags & KxOglAppearance::kHasMaterial) ? appearance->material : nullptr;
}

}  // namespace

void KxOpKernelEx::OverrideColour(const KxOpSelection* selection, const double colour[3]) {
    // Leaving before the edit is constructed means a null selection opens no edit at all.
    if (!selection) return;
    KxOpCommandEdit edit(this, UndoName());
    Element::OverrideColour(this, selection->GetPaths(), colour[0], colour[1], colour[2]);
}

// Both steps share one edit. The temporary reset is needed because a temporary colour wins when
// read: with temporary red over permanent blue, setting green alone would still make
// GetSelectionColour return red.
void KxOpKernelEx::SetColour(const KxOpSelection* selection, const double colour[3]) {
    KxOpCommandEdit edit(this, UndoName());
    if (selection) Element::OverrideColour(this, selection->GetPaths(), colour[0], colour[1], colour[2]);
    Element::ResetTempColour(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::OverrideTransparency(const KxOpSelection* selection, double transparency) {
    if (!selection) return;
    KxOpCommandEdit edit(this, UndoName());
    Element::OverrideTransparency(this, selection->GetPaths(), transparency);
}

void KxOpKernelEx::SetTransparency(const KxOpSelection* selection, double transparency) {
    KxOpCommandEdit edit(this, UndoName());
    if (selection) Element::OverrideTransparency(this, selection->GetPaths(), transparency);
    // Without this reset, a temporary 0.8 would still be what GetSelectionTransparency returns
    // after 0.3 was set permanently.
    Element::ResetTempTransparency(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::OverrideMaterial(const KxOpSelection* selection, KxOglJsonLustreAsset* material) {
    if (!selection) return;
    KxOpCommandEdit edit(this, UndoName());
    Element::OverrideLustreMaterial(this, selection->GetPaths(), material);
}

void KxOpKernelEx::ResetAppearance(const KxOpSelection* selection) {
    // The overload opens the edit, so none is opened here.
    ResetAppearance(PathsOrScene(this, selection));
}

void KxOpKernelEx::ResetAppearance(const KxUPtrVector<KxOaInstanceLink>& paths) {
    KxOpCommandEdit edit(this, UndoName());
    Element::ResetAppearance(this, paths);
}

void KxOpKernelEx::ResetColour(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this, UndoName());
    Element::ResetColour(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::ResetTransparency(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this, UndoName());
    Element::ResetTransparency(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::ResetMaterial(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this, UndoName());
    Element::ResetLustreMaterial(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::ResetAllAppearance(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this, UndoName());
    Element::ResetPermAndTempAppearance(this, PathsOrScene(this, selection));
}

// Unlike OverrideColour, a null selection is not ignored: the override then goes to the scene
// root's first occurrence.
void KxOpKernelEx::OverrideTempColour(const KxOpSelection* selection, const double colour[3]) {
    KxOpCommandEdit edit(this);
    Element::OverrideTempColour(this, PathsOrScene(this, selection), colour[0], colour[1], colour[2]);
}

void KxOpKernelEx::ResetTempColour(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this);
    Element::ResetTempColour(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::OverrideTempTransparency(const KxOpSelection* selection, double transparency) {
    KxOpCommandEdit edit(this);
    Element::OverrideTempTransparency(this, PathsOrScene(this, selection), transparency);
}

void KxOpKernelEx::ResetTempTransparency(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this);
    Element::ResetTempTransparency(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::OverrideTempPolygonMode(const KxOpSelection* selection, int32_t mode) {
    KxOpCommandEdit edit(this);
    Element::OverrideTempPolygonMode(this, PathsOrScene(this, selection), mode);
}

void KxOpKernelEx::ResetTempPolygonMode(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this);
    Element::ResetTempPolygonMode(this, PathsOrScene(this, selection));
}

void KxOpKernelEx::ResetTempAppearance(const KxOpSelection* selection) {
    KxOpCommandEdit edit(this);
    Element::ResetTempAppearance(this, PathsOrScene(this, selection));
}

bool KxOpKernelEx::GetSelectionColour(const KxOpSelection* selection, double colour[3]) {
    // Zeroed first, so a return without a leaf leaves the caller black rather than unset values.
    for (int i = 0; i < 3; ++i) colour[i] = 0.0;
    KxOaInstanceLink* leaf = FirstLeaf(selection);
    if (!leaf) return false;
    if (Element::GetTempColour(this, leaf, colour)) return true;
    // GetColour's outcome is not tested, so the material is checked beforehand; a leaf without one
    // gives false instead of a colour.
    if (!MaterialOf(Element::GetAppearance(this, leaf))) return false;
    Element::GetColour(this, leaf, colour);
    return true;
}

// There is no success flag: 0.0 is returned both when no leaf is found and when the leaf's
// transparency is 0.
double KxOpKernelEx::GetSelectionTransparency(const KxOpSelection* selection) {
    KxOaInstanceLink* leaf = FirstLeaf(selection);
    if (!leaf) return 0.0;
    double transparency = 0.0;
    if (Element::GetTempTransparency(this, leaf, &transparency)) return transparency;
    return Element::GetTransparency(this, leaf);
}

KxOglMaterial* KxOpKernelEx::GetFragmentMaterial(const KxOaFragment* fragment) {
    const KxOglMaterial* material = fragment ? MaterialOf(fragment->GetAppearance()) : nullptr;
    // The cast only drops const for the return type. Nothing is copied, so a write through the
    // pointer reaches the material the fragment's appearance holds.
    return const_cast<KxOglMaterial*>(material);
}
