#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/api.h"
#include "runtime/data.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"
#include "scene/property.h"
#include "selection/find_locator.h"
#include "selection/property_node.h"
#include "selection/selection.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;
class KxOpPropertyNode;
class KxOpFindCache;
class KxOpProgress;
class KxOpSelectItState;
class KxOpState;
class KxUName;
struct KxOpUserPropertyChange;

// What a condition tests; the values are stored.
enum KxOpFindTest : int32_t {
    eFindNever = 0,
    eFindAttrib = 1,
    eFindNoAttrib = 2,
    eFindProp = 3,
    eFindNoProp = 4,
    eFindSameType = 5,
    eFindEquals = 6,
    eFindNotEquals = 7,
    eFindLessThan = 8,
    eFindLessEqual = 9,
    eFindGreaterEqual = 10,
    eFindGreaterThan = 11,
    eFindContains = 12,
    eFindWildcard = 13,
    eFindWithinDay = 14,
    eFindWithinWeek = 15,
};

// How a condition compares names and text, and how it combines with the others.
enum KxOpFindFlags : int32_t {
    eCategoryByInternalName = 0x001,
    eCategoryByUserName = 0x002,
    ePropertyByInternalName = 0x004,
    ePropertyByUserName = 0x008,
    eIgnoreCase = 0x010,
    eNegate = 0x020,
    eNewGroup = 0x040,
    eIgnoreDiacritics = 0x080,
    eIgnoreWidth = 0x100,
};

// Which occurrences of the scope a search reports.
enum KxOpFindMode : int32_t {
    eFindSelected = 1,  // the scope's paths themselves
    eFindBelow = 2,     // everything below them, not the paths
    eFindAll = 3,       // the paths and everything below them
};

// One condition on a property category, a property of it and a value. A null category is the
// node's own (item) category; both names are counted.
class KX_API KxOpFindCondition {
public:
    KxOpFindCondition() = default;  // no names, flags 0, test 0 (never), an empty value
    ~KxOpFindCondition() { Clear(); }
    KxOpFindCondition(const KxOpFindCondition&) = delete;
    KxOpFindCondition& operator=(const KxOpFindCondition&) = delete;

    void Construct(KxUName* category, KxUName* property, int32_t flags, int32_t test, const KxUData& value);
    // Both names released, test 0, the value emptied; the flags stay.
    void Clear();
    void SetCategoryName(KxUName* name);
    void SetPropertyName(KxUName* name);

    // Same names (the same object or equal ones), flags, test and value.
    bool operator==(const KxOpFindCondition& other) const;
    void CopyTo(KxOpFindCondition* out) const;
    // A copy with the negation bit toggled.
    void MakeNegated(KxOpFindCondition* out) const;
    // The names and flags, test 5 and a zero value of the kind (an empty one for a kind without zero).
    void MakeSameType(int32_t kind, KxOpFindCondition* out) const;
    // Tests of whether a category or property is there (1, 3, 4 and 5).
    bool IsStructuralTest() const;
    // Whether the property change can alter the result: the change's category and property names,
    // where given, match the condition's (its category, else itemCategory); internal names are
    // not compared with bit 0x008, user names not with bit 0x004. Without a property, the category
    // alone decides.
    bool IsAffectedBy(const KxOpUserPropertyChange& change, const KxUName* itemCategory) const;
    // The names, flags, test and value; a read stops at the stream's first error.
    void WriteBinary(KxUWriteStream& stream) const;
    void ReadBinary(KxUReadStream& stream);
    // Inside an element "condition": "test" and "flags", the names, the value. False after an
    // error, which the archive records (an unknown test name keeps test 0).
    bool Serialise(KxUXMLStream* archive);

    KxUName* GetCategory() const { return m_category; }
    KxUName* GetProperty() const { return m_property; }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetTest() const { return m_test; }
    const KxUData& GetValue() const { return m_value; }

private:
    friend class KxOpFindSpec;
    KxUName* m_category = nullptr;
    KxUName* m_property = nullptr;
    int32_t m_flags = 0;
    int32_t m_test = eFindNever;
    KxUData m_value;
};

// One search: its scope, its conditions in evaluation order (owned), which occurrences are
// reported, and whether a match ends the descent below it.
class KX_API KxOpFindSpec : public KxUWeakReferenceTarget {
public:
    KxOpFindSpec() = default;  // empty scope, no conditions, disjoint 1, mode 3
    ~KxOpFindSpec();
    KxOpFindSpec(const KxOpFindSpec& other);  // deep, as Assign
    KxOpFindSpec& operator=(const KxOpFindSpec&) = delete;

    // Deep: the paths, the selection and each condition copied.
    void Assign(const KxOpFindSpec& other);
    // Every condition deleted, the paths and the selection emptied; disjoint and mode stay.
    void Clear();
    bool IsEmpty() const {
        return !m_locator.HasPaths() && m_locator.GetSelection().IsEmpty() && m_conditions.IsEmpty();
    }
    void AddCondition(KxOpFindCondition* condition);  // the specification takes it
    // Equal scopes and equal condition lists in order.
    bool operator==(const KxOpFindSpec& other) const;
    // The two sides of a pair search: the two paths of a locator with exactly two, resolved, or the
    // two selected occurrences of one without paths when neither lies below the other. False, the
    // outputs untouched, for any other scope.
    bool GetPairScope(KxOpState* kernel, KxOpSelection* first, KxOpSelection* second) const;
    // Some condition is affected by the change.
    bool IsAffectedBy(const KxOpUserPropertyChange& change, const KxUName* itemCategory) const;
    // Equal locators, mode and disjoint; the conditions are not compared.
    bool IsSameScope(const KxOpFindSpec& other) const;
    // Copies of the conditions after the present ones; onto present ones they begin a new group.
    void AppendConditions(const KxUPtrVector<KxOpFindCondition>& conditions);
    const KxUPtrVector<KxOpFindCondition>& GetConditions() const { return m_conditions; }

    // From format version 60 the locator's text, and its selection only without paths; before,
    // the selection alone. A read keeps what it read up to the stream's first error.
    enum : int32_t { eLocatorTextVersion = 60, eModeWordVersion = 6 };
    void WriteBinary(KxUWriteStream& stream, const KxOaPathIndexTable& table) const;
    void ReadBinary(KxUReadStream& stream, const KxOaPathIndexTable& table);
    // The path-list form of streams below version 36: the conditions, the selection through the
    // document's path dictionary (empty for a locator with paths, whose paths a read empties), the
    // mode (below version 6 a bool: true for 2, read back as 2 or 3) and disjoint.
    void WriteLegacy(KxUWriteStream& stream, const KxOaPathDict* dict) const;
    void ReadLegacy(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict);
    // Element "findspec": "mode" and "disjoint", the conditions, and "locator" with the text only
    // for a locator with paths. A read starts from the whole model and appends the conditions; an
    // unknown or missing mode keeps 3. False after an error, which the archive records.
    bool Serialise(KxUXMLStream* archive);

    KxOpFindLocator& GetLocator() { return m_locator; }
    const KxOpFindLocator& GetLocator() const { return m_locator; }
    int32_t GetConditionCount() const { return m_conditions.GetLength(); }
    const KxOpFindCondition* GetCondition(int32_t index) const { return m_conditions.GetAt(index); }
    int32_t GetDisjoint() const { return m_disjoint; }
    void SetDisjoint(int32_t disjoint) { m_disjoint = disjoint; }
    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }

private:
    void AppendCopies(const KxUPtrVector<KxOpFindCondition>& conditions, bool newGroup);
    void WriteConditions(KxUWriteStream& stream) const;
    void ReadConditions(KxUReadStream& stream);

    KxOpFindLocator m_locator;
    KxUPtrVector<KxOpFindCondition> m_conditions;
    int32_t m_disjoint = 1;
    int32_t m_mode = eFindAll;
};

// A host's loose form of texts for comparisons: out gets the text converted under the condition's
// flags (0x010, 0x080, 0x100), which it may change; non-zero when it converted.
using KxOpFindValueConverter = int32_t (*)(const char16_t* text, int32_t* flags, KxUString* out);
// Installs the converter every search then calls on both sides of a text comparison; null removes it.
KX_API void KxOpFindSetValueConverter(KxOpFindValueConverter converter);
KX_API KxOpFindValueConverter KxOpFindGetValueConverter();

// What a search prepares per condition before it walks, and, with capture, the value of the
// property that made the condition pass on the current occurrence.
struct KX_API KxOpFindConditionState {
    int32_t capture = 0;
    KxUData value;
    // The condition's category by the name rule of its flags, the item category not accepted.
    std::unique_ptr<KxOpPropertyCategorySelector> selector;
    int32_t itemProperty = 0;  // the item property asked for in the item category, 0 for none
    int32_t itemCategory = 0;
    int32_t asksForName = 0;  // outside the item category, the category's display name is asked for
    KxUString comparisonText;
    int32_t converted = 0;  // comparisonText is the converter's form
};

// Runs a find specification over a document, occurrence by occurrence: all matches into a
// selection, or one match after the other. The specification and the document are not owned.
class KX_API KxOpFind {
public:
    enum : int32_t { eFound = 0, eNothingFound = 1, eCancelled = 2, eNoSpecification = 3 };

    // The component "KxOpFind", which the search's element modules start.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpFind(KxOpState* state, const KxOpFindSpec* specification);
    ~KxOpFind();
    KxOpFind(const KxOpFind&) = delete;
    KxOpFind& operator=(const KxOpFind&) = delete;

    // The walk and the condition states go.
    void Reset();
    // Off: no kernel progress is begun and nothing can cancel the search.
    void SetProgress(bool on) { m_progress = on ? 1 : 0; }

    // The matches, in walk order, replace out's paths.
    int32_t FindAll(KxOpSelection* out);
    // Each stands on the next match (GetCurrent); the capturing condition states then hold the
    // values that matched.
    int32_t FindFirst();
    int32_t FindNext();
    int32_t FindNextSkippingChildren();
    KxOaInstanceLink* GetCurrent() const;

    // One state per condition, in condition order.
    void PrepareConditionStates(bool capture);
    int32_t GetConditionStateCount() const { return int32_t(m_states.size()); }
    const KxOpFindConditionState* GetConditionState(int32_t index) const {
        return m_states[size_t(index)].get();
    }

    // The specification's groups of conditions on the occurrence: any group whose conditions
    // all pass; true without conditions.
    bool TestConditions(KxOaInstanceLink* path);
    // One condition's own result, before its negation bit; state may be null.
    bool TestCondition(const KxOpFindCondition& condition, KxOaInstanceLink* path,
                       KxOpFindConditionState* state);

    // What the cache tells before any walk: 0 no occurrence can match, 1 some occurrence
    // certainly does, 2 unknown. Building scans the levels it needs, with progress.
    enum : int32_t { eNoneCanMatch = 0, eSomeMatch = 1, eUnknown = 2 };
    int32_t PreCheckCondition(const KxOpFindCondition& condition, KxOpFindCache* cache, bool build);
    // 0 when every group of conditions holds one answering 0, else 2 when some answer of the
    // other groups is 2, else 1.
    int32_t PreCheckConditions(const KxUPtrVector<KxOpFindCondition>& conditions, KxOpFindCache* cache,
                               bool build);

    // The lookups by the name rule of the current flags (the flags of the condition being
    // evaluated): categories by user name with 0x002, else by internal name with 0x001, else by
    // the name object; properties likewise with 0x008 and 0x004.
    int32_t FindCategory(const KxUName* name, bool acceptItem);
    bool IsItemCategory(const KxUName* category) const;
    bool IsNameProperty(const KxUName* property) const;

private:
    enum class Step { eRestart, eNext, eSkipChildren };
    int32_t Walk(Step step);
    KxOpSelectItState* BeginWalk(const KxOpSelection& scope) const;
    double CountSteps(const KxOpSelectItState& walk) const;
    // Null while progress is off or without a document.
    KxOpProgress* BeginProgress();
    void EndProgress();
    bool ReportProgress(int32_t counter);
    bool IsReported(KxOaInstanceLink* path) const;
    // The scope's selection, the locator's paths resolved into a copy first when it has any.
    const KxOpSelection& ResolveScope();
    // Whether the document's cache rules every occurrence out.
    bool CacheRulesOut();
    int32_t ItemPropertyOf(const KxOpFindCondition& condition) const;
    KxOpPropertyCategorySelector* MakeSelector(const KxUName* category);
    // The pre-check's answer before the negation bit.
    int32_t PreCheckPositive(const KxOpFindCondition& condition, KxOpFindCache* cache, bool build);
    // The first property of the category whose name and value pass; the scratch property or an
    // entry of a list the node lends, valid until the next lookup.
    const KxOaProperty* FindPassingProperty(const KxOpFindCondition& condition, int32_t category,
                                            const KxOpFindConditionState* state);

    KxOpState* m_state;
    const KxOpFindSpec* m_specification;
    int32_t m_currentFlags = 0;
    int32_t m_progress = 1;
    bool m_progressOpen = false;
    double m_total = 0;
    int32_t m_count = 0;
    std::unique_ptr<KxOpPropertyNode> m_node;
    KxOpSelection m_resolvedScope;
    const KxOpSelection* m_scope = nullptr;  // what the walk runs over
    std::unique_ptr<KxOpSelectItState> m_walk;
    std::vector<std::unique_ptr<KxOpFindConditionState>> m_states;
    KxOaProperty m_scratch;
    KxOaPropertyVector m_list;
    KxUString m_convertedProperty;
    KxUString m_convertedValue;
};
