// The translated text table: an 8-bit string dictionary whose values are wide heap strings.
#include "runtime/resource.h"

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"

namespace {

KxUComponent g_component;
KxUDict* g_texts = nullptr;

void FreeTexts() {
    for (KxUDictIter* it = KxUDictIter::Begin(*g_texts); it; KxUDictIter::Next(it))
        KxUWcsFree(static_cast<char16_t*>(it->Value()));
    KxUDict::DestroyStringDictFreeingKeys(g_texts);
}

}  // namespace

void KxUResource::Init() {
    if (!KxUComponent::Init(&g_component, "KxUResource")) return;
    KxUString::Init();
    KxUDict::Init();
    g_texts = new KxUDict;
    KxUDict::NewStringDict(g_texts);
}

void KxUResource::Term() {
    if (!KxUComponent::Term(&g_component)) return;
    FreeTexts();
    delete g_texts;
    g_texts = nullptr;
    KxUDict::Term();
    KxUString::Term();
}

int32_t KxUResource::IsInitialised() {
    return g_component.initCount;
}

const char16_t* KxUResource::LookUp(const char* internalName, const char16_t* defaultText) {
    void* text = nullptr;
    if (g_texts && internalName && g_texts->FindString(internalName, &text))
        return static_cast<char16_t*>(text);
    return defaultText;
}

bool KxUResource::LookUpString(const char* internalName, KxUString* out) {
    if (const char16_t* text = LookUp(internalName, nullptr)) {
        out->Assign(text);
        return true;
    }
    KxUString::FromUtf8(internalName, -1, out);
    return false;
}

bool KxUResource::HasText(const char* internalName) {
    return LookUp(internalName, nullptr) != nullptr;
}

bool KxUResource::SetText(const char* internalName, const char16_t* text) {
    if (!g_texts || !internalName || !KxUSysIsAscii(internalName)) return false;
    void** slot = g_texts->InsertString(internalName);
    if (!slot) return false;
    KxUWcsFree(static_cast<char16_t*>(*slot));
    *slot = KxUWcsDup(text);
    return true;
}
