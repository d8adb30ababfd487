#!/usr/bin/env bash
# What libquenlith.so exports and needs: the forty JSON functions and the engine's exported classes
# (KxOpKernel::Open among them), no window-system name and no hidden helper; libOSMesa before libGLU
# and no window-system library among the libraries it needs. Usage: quenlith_exports_test.sh <library>.
set -euo pipefail
library="$1"
fail() {
    echo "quenlith_exports_test: $*" >&2
    exit 1
}
symbols="$(nm -D --defined-only "$library" | awk '{print $NF}')"
names=(KxOpBridgeValidateMode KxOpBridgeConvertJson KxOpBridgeGetDefaultJson KxOpBridgeGetApplicationOptions
    KxOpBridgeGetDocumentOptions KxOpBridgeGetViewOptions KxOpBimViewerBridgeInit KxOpBimViewerBridgeIsInitialised
    KxOpBridgeWriteVector3 KxOpBridgeReadBox KxOpBridgeWriteBox KxOpBridgeReadVector3 KxOpBridgeReadMatrix4
    KxOpBridgeWriteMatrix4 KxOpBridgeSetCamera KxOpBridgeGetCamera KxOpBridgeSetClipPlanes KxOpBridgeGetClipPlanes
    KxOpBridgeReadItemReference KxOpBridgeWriteItemReference KxOpBridgeCreateAnimationSet KxOpBridgeGetAnimationSet
    KxOpBridgeSetAppearance KxOpBridgeSetClashResults KxOpBridgeSetFindSpec KxOpBridgeGetFindSpec
    KxOpBridgeSetRedlines KxOpBridgeGetRedlines KxOpBridgeReadItemReferences KxOpBridgeReadItemReferencesJson
    KxOpBridgeWriteItemReferences KxOpBridgeGetItemReferencesJson KxOpBridgeSetTransform KxOpBridgeGetTransform
    KxOpBridgeSetApplicationOptions KxOpBridgeSetDocumentOptions KxOpBridgeSetViewOptions KxOpBimViewerBridgeTerm
    KxOpBridgeValidateToolId KxOpBridgeValidateJson)
[ "${#names[@]}" -eq 40 ] || fail "the list holds ${#names[@]} names"
for name in "${names[@]}"; do
    grep -qx "$name" <<<"$symbols" || fail "$name is not exported"
done
demangled="$(nm -DC --defined-only "$library")"
grep -q "KxOpKernel::Open(" <<<"$demangled" || fail "KxOpKernel::Open is not exported"
open="$(nm -D --defined-only "$library" | awk '{print $NF}' | grep '^_ZN10KxOpKernel4OpenE' || true)"
[ -n "$open" ] || fail "no mangled KxOpKernel::Open"
if grep -E ' (wx|_ZN?[0-9]*wx|gtk_|_gtk|Gtk|X[A-Z][a-z]+Display|XOpen)' <<<"$demangled" | head -1 | grep -q .; then
    fail "a window-system name is exported"
fi
# The bridge's own helpers stay inside.
if grep -q "kx_bridge::\|KxOpBridgeStream" <<<"$demangled"; then fail "a helper of the bridge is exported"; fi
needed="$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
if grep -qiE 'wx|gtk|gdk|libX11' <<<"$needed"; then fail "a window-system library is needed: $needed"; fi
osmesa="$(grep -n OSMesa <<<"$needed" | cut -d: -f1 | head -1)"
glu="$(grep -n GLU <<<"$needed" | cut -d: -f1 | head -1)"
[ -n "$osmesa" ] && [ -n "$glu" ] && [ "$osmesa" -lt "$glu" ] || fail "libOSMesa must come before libGLU: $needed"
soname="$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
[ "$soname" = libquenlith.so.1 ] || fail "soname $soname"
echo "quenlith_exports_test: ${#names[@]} functions and KxOpKernel::Open exported, $(wc -l <<<"$symbols") names in all"
