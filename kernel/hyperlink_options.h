#pragma once
#include <cstdint>

#include "runtime/option_set.h"
#include "runtime/weak_ref.h"

class KxOpState;
struct KxOpSmartTagEntry;

// The document a document-dependent option set reads from: held weakly, so that a set outliving
// its document reads as having none.
class KX_API KxOpOptionDocument {
public:
    KxOpState* Get() const;
    void Set(KxOpState* document);

private:
    KxUWeakRef m_document;
};

// One hyperlink category: its name, icon type, visibility and, for categories of comment
// plug-ins, whether icons without a comment are hidden. Every option is keyed by its own name.
class KX_API KxOpHyperlinkCategory : public KxUExOptionSet {
public:
    // A null name gives an empty name.
    KxOpHyperlinkCategory(KxUName* name, int32_t iconType, int32_t categoryLevel, bool hideOption);
};

// "interface.hyperlinks.standard" (named categories, set flags 0x61) or
// "interface.hyperlinks.user_defined" (an array, set flags 0x72). Counting first adds the
// categories that the attached document uses.
class KX_API KxOpHyperlinkCategoriesSet : public KxUExOptionSet {
public:
    explicit KxOpHyperlinkCategoriesSet(bool userDefined);

    bool HasOptionsAtLevel(int32_t level) override;
    bool HasSubSetsAtLevel(int32_t level) override;
    int32_t GetCount() override;
    bool DuplicateElement(int32_t index) override;

    // A new empty user-defined category at index (0 to the count); false outside.
    bool InsertNewCategory(int32_t index);
    // The category whose name equals (KxUName::Equals) the name; null when none. Does not refresh.
    KxUExOptionSet* FindCategoryInSet(const KxUName* name);
    bool AddUserCategory(KxUName* name);
    bool AddPluginCategory(const char* name, const char16_t* text);
    // The set takes the category. The standard set registers the "dazuro:" text of its name when
    // asked and publishes it under its own path once it is published itself.
    bool AddCategory(KxOpHyperlinkCategory* category, bool registerText);

    bool IsUserDefined() const { return m_userDefined != 0; }
    KxOpState* GetDocument() const { return m_document.Get(); }
    void SetDocument(KxOpState* document) { m_document.Set(document); }

private:
    uint8_t m_userDefined;
    KxOpOptionDocument m_document;
};

// One smart-tag definition: the category (attribute) and property it shows, whose choices come
// from the attached document's find cache.
class KX_API KxOpPropertyOptionSet : public KxUExOptionSet {
public:
    explicit KxOpPropertyOptionSet(KxOpState* document);  // KxOaNode, KxOaSceneBaseUserName

    int32_t GetEnumChoices(int32_t index, KxUPtrVector<KxUName>* names) override;
    // A new category takes the first of its properties, when the document knows any.
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;

    // Appends the name (counted) unless an equal one is listed; true when appended.
    static bool AppendUnique(KxUPtrVector<KxUName>* names, KxUName* name);
    // Appends (counted) the properties the document's find cache, brought up to date in the mode,
    // holds for the category; false when the cache has no such category.
    static bool ListCategoryProperties(KxOpState* document, const KxUName* category, int32_t mode,
                                       KxUPtrVector<KxUName>* out);
    static void SetCategory(KxOpPropertyOptionSet* set, KxUName* name);
    static void SetProperty(KxOpPropertyOptionSet* set, KxUName* name);
    static void SetDocument(KxOpPropertyOptionSet* set, KxOpState* document);

    KxOpState* GetDocument() const { return m_document.Get(); }

private:
    KxOpOptionDocument m_document;
};

// "interface.smart_tags.definitions": an array of KxOpPropertyOptionSet.
class KX_API KxOpSmartTagDefinitions : public KxUExOptionSet {
public:
    KxOpSmartTagDefinitions();  // the node's name and class name

    bool DuplicateElement(int32_t index) override;
    // A new default definition carrying the set's document at index (0 to the count).
    bool InsertNewDefinition(int32_t index);
    // Every definition goes, then one per entry; an entry without a name stops with an error text
    // that names its index (the definitions before it stay).
    bool ReplaceDefinitions(const KxOpSmartTagEntry* entries, int32_t count, KxUString* errorText);
    // The set's and every definition's document.
    void SetDocument(KxOpState* document);
    KxOpState* GetDocument() const { return m_document.Get(); }

private:
    KxOpOptionDocument m_document;
};
