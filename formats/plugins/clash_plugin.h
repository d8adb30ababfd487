#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/data.h"
#include "runtime/vector.h"

class KxUString;

// The base of clash-test plug-ins (kind 5), which outside libraries implement. Registering one
// also registers a clash rule over it. What its operations mean is the plug-in's own.
class KX_API KxOpClashPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_CLASH };

    KxOpClashPlugin(uint32_t capabilities, const char* name, int32_t version);  // the name is copied
    ~KxOpClashPlugin() override;
    // The identity of a clash plug-in: always kind 5.
    void SetIdentity(uint32_t capabilities, const char* name, int32_t version);

    // The test's user text.
    virtual void GetClashText(KxUString* out) = 0;
    virtual void BeginClash(void* a, void* b, int32_t c);  // nothing here
    virtual void EndClash(void* a, void* b, void* c);      // nothing here
    virtual int32_t TestClash(void* a, void* b, void* c);  // 0 here
    virtual int32_t TestPair(void* a, void* b);            // 0 here
    virtual void NotePair(void* a, void* b);               // nothing here
    virtual int32_t QueryPair(void* a, void* b);           // 0 here
    virtual void ForgetPair(void* a, void* b);             // nothing here
};

// The shape of a rule: four values the host reads.
struct KxOpClashRuleRecord {
    int32_t first;
    int32_t second;
    void* data;
    int32_t third;
};

// One value of a rule with its id.
struct KxOpClashRuleValue {
    int32_t id = 0;
    KxUData value;
};

// The base of clash rule plug-ins (kind 19): what a clash test's results are filtered by. It keeps
// one pointer-sized value for its implementer, 0 at construction.
class KX_API KxOpClashRulePlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_RULE };

    KxOpClashRulePlugin(uint32_t capabilities, const char* name, int32_t version);  // the name is copied
    ~KxOpClashRulePlugin() override;

    virtual void OnRuleStart();  // nothing here
    // The rule's user text; 0 on success.
    virtual int32_t GetRuleText(KxUString* out) = 0;
    virtual void GetRuleRecord(KxOpClashRuleRecord* out) = 0;
    // Copy from into to.
    virtual void CopyRuleValue(void* context, const KxOpClashRuleValue* from, KxOpClashRuleValue* to);
    virtual void CopyRuleDefault(void* context, const KxOpClashRuleValue* from, KxOpClashRuleValue* to);
    // Empties values; the rest is the implementer's.
    virtual void ClearRuleValues(void* a, void* b, void* c, void* d, KxUVoidPtrVector* values);
    virtual int32_t BeginRule(void* a, void* b, int32_t c);  // 0 here
    virtual int32_t ApplyRule(void* a, void* b, void* c);    // 0 here
    virtual int32_t TestRulePair(void* a, void* b);          // 0 here
    virtual void NoteRulePair(void* a, void* b);             // nothing here
    virtual int32_t QueryRulePair(void* a, void* b);         // 0 here
    virtual void ForgetRulePair(void* a, void* b);           // nothing here
    virtual void EndRule(void* a, void* b, void* c);         // nothing here

    uintptr_t GetRuleData() const { return m_ruleData; }
    void SetRuleData(uintptr_t data) { m_ruleData = data; }

private:
    uintptr_t m_ruleData = 0;
};

// The rule the registry makes for every clash plug-in, passing its calls on to the clash test
// with the arguments in the test's own order. It neither owns the clash plug-in nor has options,
// and keeps the clash plug-in active while it is itself.
class KX_API KxOpClashAdaptorPlugin : public KxOpClashRulePlugin {
public:
    explicit KxOpClashAdaptorPlugin(KxOpClashPlugin* clash);
    ~KxOpClashAdaptorPlugin() override;

    void GetOptionSet(KxUOptionSet** out) override;  // none
    int32_t Activate() override;
    int32_t Deactivate() override;
    // The clash plug-in's display name, or its clash text when it has none of its own.
    void GetDisplayName(KxUString* out) override;
    using KxOpPlugin::GetName;
    void GetName(KxUString8* out) override;
    int32_t GetRuleText(KxUString* out) override;
    void GetRuleRecord(KxOpClashRuleRecord* out) override;    // {0, 2, null, 0}
    int32_t BeginRule(void* a, void* b, int32_t c) override;  // answers c
    int32_t ApplyRule(void* a, void* b, void* c) override;
    int32_t TestRulePair(void* a, void* b) override;
    void NoteRulePair(void* a, void* b) override;
    int32_t QueryRulePair(void* a, void* b) override;
    void ForgetRulePair(void* a, void* b) override;
    void EndRule(void* a, void* b, void* c) override;

    KxOpClashPlugin* GetClashPlugin() const { return m_clash; }

private:
    KxOpClashPlugin* m_clash;
};
