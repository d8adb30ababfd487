/*
 * Supplies the neutral defaults of the clash-test and clash-rule bases, and the adaptor through
 * which a clash test is driven as a rule. The adaptor takes its capabilities, version and prefixed
 * name from the clash plug-in at construction, then forwards each run and pair call to it,
 * reordering arguments where the two interfaces differ. It only borrows the clash plug-in, which
 * must therefore outlive it, and its activation and deactivation take and give back one use of
 * that plug-in.
 */
#include "formats/plugins/clash_plugin.h"

#include <cstring>
#include <string>

#include "runtime/string.h"

namespace {

// The name is spelled as hosts and stored settings know it.
constexpr const char* kAdaptorPrefix = "kxop_clash_adapator_for_";

// For "proximity" this gives "kxop_clash_adapator_for_proximity".
std::string AdaptorName(const KxOpClashPlugin* clash) {
    return std::string(kAdaptorPrefix) + clash->GetName();
}

// Whether text is the 8-bit name widened unit by unit, as the base display name of a plug-in
// without a description is.
bool IsWidenedName(const KxUString& text, const char* name) {
    const auto length = int32_t(std::strlen(name));
    if (text.GetLength() != length) return false;
    // Going through uint8_t keeps a byte above 0x7F from being sign-extended where char is signed:
    // 0xE9 must compare as 0x00E9, not 0xFFE9.
    for (int32_t i = 0; i < length; ++i)
        if (text.GetData()[i] != char16_t(uint8_t(name[i]))) return false;
    return true;
}

}  // namespace

KxOpClashPlugin::KxOpClashPlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_CLASH, capabilities, name, version) {}

KxOpClashPlugin::~KxOpClashPlugin() = default;

void KxOpClashPlugin::SetIdentity(uint32_t capabilities, const char* name, int32_t version) {
    KxOpPlugin::SetIdentity(ePLUGIN_CLASH, capabilities, name, version);
}

void KxOpClashPlugin::BeginClash(void*, void*, int32_t) {}

void KxOpClashPlugin::EndClash(void*, void*, void*) {}

int32_t KxOpClashPlugin::TestClash(void*, void*, void*) {
    return 0;
}

int32_t KxOpClashPlugin::TestPair(void*, void*) {
    return 0;
}

void KxOpClashPlugin::NotePair(void*, void*) {}

int32_t KxOpClashPlugin::QueryPair(void*, void*) {
    return 0;
}

void KxOpClashPlugin::ForgetPair(void*, void*) {}

KxOpClashRulePlugin::KxOpClashRulePlugin(uint32_t capabilities, const char* name, int32_t version)
    : KxOpPlugin(ePLUGIN_RULE, capabilities, name, version) {}

KxOpClashRulePlugin::~KxOpClashRulePlugin() = default;

void KxOpClashRulePlugin::OnRuleStart() {}

void KxOpClashRulePlugin::CopyRuleValue(void*, const KxOpClashRuleValue* from, KxOpClashRuleValue* to) {
    to->id = from->id;
    to->value.Assign(from->value);
}

void KxOpClashRulePlugin::CopyRuleDefault(void* context, const KxOpClashRuleValue* from,
                                          KxOpClashRuleValue* to) {
    // The qualified call is not virtual, so a subclass that overrides CopyRuleValue does not
    // change how defaults are copied.
    KxOpClashRulePlugin::CopyRuleValue(context, from, to);
}

void KxOpClashRulePlugin::ClearRuleValues(void*, void*, void*, void*, KxUVoidPtrVector* values) {
    // Only the entries are removed. Void pointers carry no type to destroy, so what they point at
    // stays with whoever owns it.
    values->EraseRange(0, values->GetLength());
}

int32_t KxOpClashRulePlugin::BeginRule(void*, void*, int32_t) {
    return 0;
}

int32_t KxOpClashRulePlugin::ApplyRule(void*, void*, void*) {
    return 0;
}

int32_t KxOpClashRulePlugin::TestRulePair(void*, void*) {
    return 0;
}

void KxOpClashRulePlugin::NoteRulePair(void*, void*) {}

int32_t KxOpClashRulePlugin::QueryRulePair(void*, void*) {
    return 0;
}

void KxOpClashRulePlugin::ForgetRulePair(void*, void*) {}

void KxOpClashRulePlugin::EndRule(void*, void*, void*) {}

// The clash plug-in is read while the base is being built, so it must not be null. The temporary
// name lives until the base constructor returns, which is enough because the base copies it.
KxOpClashAdaptorPlugin::KxOpClashAdaptorPlugin(KxOpClashPlugin* clash)
    : KxOpClashRulePlugin(clash->GetCapabilities(), AdaptorName(clash).c_str(), clash->GetVersion()),
      m_clash(clash) {}

KxOpClashAdaptorPlugin::~KxOpClashAdaptorPlugin() = default;

void KxOpClashAdaptorPlugin::GetOptionSet(KxUOptionSet** out) {
    *out = nullptr;
}

int32_t KxOpClashAdaptorPlugin::Activate() {
    // The use is taken only after the base has activated, so a failed activation leaves nothing to
    // give back.
    if (!KxOpClashRulePlugin::Activate()) return 0;
    m_clash->Acquire();
    return 1;
}

int32_t KxOpClashAdaptorPlugin::Deactivate() {
    // If the base refuses, the adaptor keeps its use of the clash plug-in; each successful
    // activation is thus matched by one release.
    if (!KxOpClashRulePlugin::Deactivate()) return 0;
    m_clash->Release();
    return 1;
}

void KxOpClashAdaptorPlugin::GetDisplayName(KxUString* out) {
    m_clash->GetDisplayName(out);
    // A display name equal to the internal name tells a user nothing, so it counts as missing and
    // the clash text overwrites it.
    if (out->GetLength() == 0 || IsWidenedName(*out, m_clash->GetName())) m_clash->GetClashText(out);
}

void KxOpClashAdaptorPlugin::GetName(KxUString8* out) {
    m_clash->GetName(out);
}

int32_t KxOpClashAdaptorPlugin::GetRuleText(KxUString* out) {
    m_clash->GetClashText(out);
    return 0;
}

void KxOpClashAdaptorPlugin::GetRuleRecord(KxOpClashRuleRecord* out) {
    *out = {0, 2, nullptr, 0};
}

int32_t KxOpClashAdaptorPlugin::BeginRule(void* a, void* b, int32_t c) {
    // BeginClash returns nothing, so the caller gets its own c back.
    m_clash->BeginClash(a, b, c);
    return c;
}

int32_t KxOpClashAdaptorPlugin::ApplyRule(void* a, void* b, void* c) {
    // The rule's first argument goes last: a call with 1, 2, 3 reaches the clash test as 2, 3, 1.
    return m_clash->TestClash(b, c, a);
}

int32_t KxOpClashAdaptorPlugin::TestRulePair(void* a, void* b) {
    // The pair is swapped here and in the three other pair calls; they must agree, or a pair noted
    // one way round would be queried the other way.
    return m_clash->TestPair(b, a);
}

void KxOpClashAdaptorPlugin::NoteRulePair(void* a, void* b) {
    m_clash->NotePair(b, a);
}

int32_t KxOpClashAdaptorPlugin::QueryRulePair(void* a, void* b) {
    return m_clash->QueryPair(b, a);
}

void KxOpClashAdaptorPlugin::ForgetRulePair(void* a, void* b) {
    m_clash->ForgetPair(b, a);
}

void KxOpClashAdaptorPlugin::EndRule(void* a, void* b, void* c) {
    // Unlike the pair calls, ending a run keeps the argument order, as beginning one does.
    m_clash->EndClash(a, b, c);
}
