#pragma once
#include <cstdint>

#include "kernel/path_dict_element.h"
#include "kernel/state_watcher.h"
#include "scene/property.h"
#include "selection/property_plugin.h"

class KxOpKernel;
class KxUName;
struct KxOpUserPropertyChange;

// One user category of an occurrence: its own name (internal "KxOaPropOverrideCat", the title as
// user name unless the name resources define one) and its properties, both owned.
struct KX_API KxOpPropOverrideCategory {
    static constexpr const char* kInternalName = "KxOaPropOverrideCat";

    explicit KxOpPropOverrideCategory(const char16_t* title);
    ~KxOpPropOverrideCategory();
    KxOpPropOverrideCategory(const KxOpPropOverrideCategory&) = delete;
    KxOpPropOverrideCategory& operator=(const KxOpPropOverrideCategory&) = delete;

    const char16_t* GetTitle() const;

    KxUName* name;  // counted
    KxOaPropertyVector properties;
};

// What the override element holds per occurrence: its categories in the order they were added.
class KX_API KxOpPropOverrideValue {
public:
    KxOpPropOverrideValue() = default;
    ~KxOpPropOverrideValue();
    KxOpPropOverrideValue(const KxOpPropOverrideValue&) = delete;
    KxOpPropOverrideValue& operator=(const KxOpPropOverrideValue&) = delete;

    KxOpPropOverrideCategory* AddCategory(const char16_t* title);
    // New names with the same titles, and copies of the properties.
    KxOpPropOverrideValue* Clone() const;
    // An int32 category count, then per category its title, an int32 property count and each
    // property (name, value).
    void Write(KxUWriteStream& stream) const;
    // Negative counts are error 16; what was read before an error stays.
    static KxOpPropOverrideValue* Read(KxUReadStream& stream);

    int32_t GetCount() const { return m_categories.GetLength(); }
    KxOpPropOverrideCategory* GetAt(int32_t index) const { return m_categories.GetAt(index); }

private:
    KxUPtrVector<KxOpPropOverrideCategory> m_categories;  // owned
};

// Frees, copies and streams the override values of the element's dictionary. One instance
// exists while the element's module is up.
class KX_API KxOpPropertyOverrideElementProtocol : public KxOaPathVoidPtrDictOwner {
public:
    virtual ~KxOpPropertyOverrideElementProtocol() = default;
    void Release(void* value) override;
    void WriteValue(KxUWriteStream* stream, void* value) override;
    void* ReadValue(KxUReadStream* stream) override;
    bool IsFiltering(void*, void*, void*) override { return false; }
    bool Accept(void*, void*) override { return true; }
    void* Clone(void* value) override;
};

// The document's user categories per occurrence: a path-dictionary element, undoable through its
// deltas and saved with documents. Component "KxOpPropertyOverrideElement": the path-dictionary
// element module, the class, the protocol, and the override plug-in's place in the registry.
class KX_API KxOpPropertyOverrideElement : public KxOpPathDictElement {
public:
    static constexpr const char* kClassName = "KxOpPropertyOverrideElement";
    enum : int32_t { eClassFlags = 0x9111 };

    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();
    static KxOpPropertyOverrideElement* Find(KxOpState* document);

    KxOpPropertyOverrideElement();
    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpPropertyOverrideElement; }
    void CopyFrom(const KxOpElement& other) override;

    // The occurrence's value; null without one.
    const KxOpPropOverrideValue* GetValue(const KxOaInstanceLink* link) const;
    // Undoable: the value (owned from now on) replaces the occurrence's, or leaves it.
    static bool SetValue(KxOpState* document, KxOaInstanceLink* link, KxOpPropOverrideValue* value);
    static void RemoveValue(KxOpState* document, KxOaInstanceLink* link);
};

// Shows the override categories as categories of the property node, after every other one.
// One instance exists at a time; it is the module-wide override plug-in while it lives.
class KX_API KxOpPropOverridePropertyPlugin : public KxOpMultiPropertyPlugin {
public:
    enum : uint32_t { eCapabilities = 0x1000000 };

    KxOpPropOverridePropertyPlugin();
    ~KxOpPropOverridePropertyPlugin() override;

    using KxOpMultiPropertyPlugin::GetDisplayName;
    static KxOpPropOverridePropertyPlugin* Get();

    int32_t GetCategoryValue(int32_t position, KxOpPropertyNode* node, int32_t argument) override;
    // The override categories' own names alone (0); other names contributed to (2) only while the
    // document has overrides, else 1.
    int32_t ClaimsCategory(const char* internalName, const char16_t* userName, KxOpState* state,
                           int32_t displayMask) override;
    int32_t FindCategory(const char* internalName, const char16_t* userName, KxOaInstanceLink* path,
                         KxOpState* state, int32_t displayMask) override;
    int32_t GetCategoryCount(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask) override;
    int32_t GetCategoryFlag(int32_t j, KxOaInstanceLink* path, KxOpState* state) override;
    // The record's own list; its values are not converted to the document's units.
    const KxOaPropertyVector* GetProperties(KxOaPropertyVector* out, int32_t displayMask, int32_t j,
                                            KxOaInstanceLink* path, KxOpState* state) override;
    KxUName* GetCategoryName(int32_t j, KxOaInstanceLink* path, KxOpState* state) override;
    void GetDisplayName(KxUString* out, int32_t j, KxOaInstanceLink* path, KxOpState* state) override;
    // Publishes the change on the document.
    void NotifyChange(KxOpState* state, const KxOpUserPropertyChange& change);

private:
    const KxOpPropOverrideCategory* CategoryAt(int32_t j, KxOaInstanceLink* path, KxOpState* state) const;
};

// Announces every change of the override element as a document-wide property change of the
// override category, which drops the find cache and refreshes property views.
class KX_API KxOpPropOverrideStateWatcher : public KxOpStateWatcher {
public:
    static KxOpPropOverrideStateWatcher* Create(KxOpKernel* kernel);  // the caller owns it
    explicit KxOpPropOverrideStateWatcher(KxOpKernel* kernel);

    void Notify(uint32_t, int32_t) override {}
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

private:
    void Announce();

    KxOpKernel* m_kernel;
};
