// The search runner: the scope is walked occurrence by occurrence and every occurrence is read
// through a property node. Text comparisons go through the host's value converter when one is
// installed, and otherwise follow the built-in rules.
#include "selection/find.h"

#include <atomic>
#include <cstdint>

#include "kernel/progress.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/instance_link.h"
#include "selection/find_cache.h"
#include "selection/property_node.h"
#include "selection/select_it.h"

namespace {

// Progress is looked at when the low seven bits of the counter are zero: at 0, 128, 256 and so on.
constexpr int32_t kProgressMask = 0x7f;
constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kWeekSeconds = 604800;
constexpr char16_t kAnyChar = u'?';
constexpr char16_t kAnyRun = u'*';
// The full-width forms of ? and *. When these are in use, a plain ? or * left in the converted
// pattern is an ordinary character.
constexpr char16_t kWideAnyChar = u'\uFF1F';
constexpr char16_t kWideAnyRun = u'\uFF0A';
// No built-in rule covers these two bits: when the conversion is not available, texts are compared
// as if they were not set.
constexpr int32_t kConvertedBits = eIgnoreDiacritics | eIgnoreWidth;

KxUComponent g_find_component;
std::atomic<KxOpFindValueConverter> g_converter{nullptr};

// Scratch texts of the search for the converter's forms.
struct TextScratch {
    KxUString* property;
    KxUString* value;
};

bool Convert(const char16_t* text, int32_t flags, KxUString* out) {
    // Loaded once per call, so the null test and the call use the same function even if another
    // thread replaces the converter in between.
    const KxOpFindValueConverter converter = g_converter.load(std::memory_order_acquire);
    // The converter gets the address of this function's own copy of the flags, so whatever it
    // writes there does not reach the condition.
    return converter && converter(text ? text : u"", &flags, out) != 0;
}

// Both sides in the converter's form, the condition side from the state when there is one; false
// when the converter does not convert both.
bool ConvertBoth(const KxOpFindCondition& condition, const char16_t* property,
                 const KxOpFindConditionState* state, const TextScratch& scratch, const char16_t** p,
                 const char16_t** v) {
    // The results point into the scratch texts or the state, so they hold only until the same
    // scratch is converted into again.
    if (!Convert(property, condition.GetFlags(), scratch.property)) return false;
    if (state) {
        // The state's text is then in a built-in form, which must not be compared with a property
        // in the converter's form.
        if (!state->converted) return false;
        *v = state->comparisonText.GetData();
    } else {
        if (!Convert(condition.GetValue().GetWString(), condition.GetFlags(), scratch.value)) return false;
        *v = scratch.value->GetData();
    }
    *p = scratch.property->GetData();
    if (!*p) *p = u"";
    if (!*v) *v = u"";
    return true;
}

// The same object, or equal texts; a by-internal bit drops the user-name comparison and a
// by-user bit the internal-name one.
bool NamesMatch(const KxUName* a, const KxUName* b, int32_t flags, int32_t byInternal, int32_t byUser) {
    if (a == b) return true;
    // Two null names have already matched above; a null name against a real one does not.
    if (!a || !b) return false;
    return ((flags & byUser) || KxUStrEqual(a->GetInternalName(), b->GetInternalName())) &&
           ((flags & byInternal) || KxUWcsEqual(a->GetUserName(), b->GetUserName()));
}

bool PropertyNamesMatch(const KxUName* a, const KxUName* b, int32_t flags) {
    return NamesMatch(a, b, flags, ePropertyByInternalName, ePropertyByUserName);
}

void UpperCase(const char16_t* text, KxUString* out) {
    out->Assign(text);
    if (out->GetBuffer()) KxUWcsUpper(out->GetBuffer());
}

// q against the whole of t: one run wildcard absorbs any number of characters, the other wildcard
// exactly one; every other character compares exactly. Backtracks only to the last run wildcard,
// so the cost stays within the product of the lengths.
bool WildcardMatch(const char16_t* t, int32_t n, const char16_t* q, int32_t m, char16_t anyChar = kAnyChar,
                   char16_t anyRun = kAnyRun) {
    if (m == 0) return n == 0;
    // i walks the pattern and j the text. run is the last run wildcard met, or -1, and resume is
    // the text position where what it has absorbed ends. For a*c on abcc the run first absorbs b,
    // matches the first c, finds text left over, absorbs bc instead and matches the last c.
    int32_t i = 0, j = 0, run = -1, resume = 0;
    while (j < n) {
        // Tested before equality, so that a run wildcard keeps its meaning even where the text has
        // that same character.
        if (i < m && q[i] == anyRun) {
            run = i++;
            resume = j;
        } else if (i < m && (q[i] == anyChar || q[i] == t[j])) {
            ++i;
            ++j;
        } else if (run >= 0) {
            // A mismatch, or a pattern used up with text left over: the last run absorbs one more
            // character and the pattern after it is tried again.
            i = run + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    while (i < m && q[i] == anyRun) ++i;
    // Trailing run wildcards may absorb nothing, so ab* matches ab; anything else left in the
    // pattern means no match.
    return i == m;
}

bool WithinSecondsUpTo(int64_t p, int64_t v, int64_t span) {
    // p has to lie above v - span and not above v: for v = 100000 and a day that is 13601 to
    // 100000. The test on INT64_MIN comes first because v - span would overflow there, and in that
    // case every p up to v is within the span.
    return p <= v && (v < INT64_MIN + span || p > v - span);
}

// A NaN compares false.
template <typename T>
bool Compare(int32_t test, T p, T v) {
    switch (test) {
        case eFindLessThan:
            return p < v;
        case eFindLessEqual:
            return p <= v;
        case eFindGreaterEqual:
            return p >= v;
        case eFindGreaterThan:
            return p > v;
        default:
            // A test that is not an ordering, such as a contains test on a number, fails.
            return false;
    }
}

bool ContainsOrMatches(int32_t test, const char16_t* property, const char16_t* pattern, char16_t anyChar,
                       char16_t anyRun) {
    // An empty side fails a contains test, while the wildcard test below accepts it: the pattern *
    // matches an empty property.
    if (test == eFindContains)
        return property && *property && pattern && *pattern && KxUWcsStr(property, pattern) != nullptr;
    return WildcardMatch(property ? property : u"", KxUWcsLen(property), pattern ? pattern : u"",
                         KxUWcsLen(pattern), anyChar, anyRun);
}

// Contains and wildcard tests of text: the converter's forms with bit 0x080 or 0x100 (the wide
// wildcards with 0x100), else upper-cased copies with bit 0x010, else the texts as they are.
bool TextTest(const KxOpFindCondition& condition, const char16_t* property,
              const KxOpFindConditionState* state, const TextScratch& scratch) {
    const int32_t flags = condition.GetFlags();
    const char16_t* p = nullptr;
    const char16_t* v = nullptr;
    if ((flags & kConvertedBits) && ConvertBoth(condition, property, state, scratch, &p, &v)) {
        const bool wide = (flags & eIgnoreWidth) != 0;
        return ContainsOrMatches(condition.GetTest(), p, v, wide ? kWideAnyChar : kAnyChar,
                                 wide ? kWideAnyRun : kAnyRun);
    }
    const char16_t* pattern = condition.GetValue().GetWString();
    // Declared outside the branch because property and pattern may point into these copies until
    // the function returns.
    KxUString upperProperty;
    KxUString upperPattern;
    if (condition.GetFlags() & eIgnoreCase) {
        UpperCase(property, &upperProperty);
        property = upperProperty.GetData();
        if (state) {
            pattern = state->comparisonText.GetData();
        } else {
            UpperCase(pattern, &upperPattern);
            pattern = upperPattern.GetData();
        }
    }
    return ContainsOrMatches(condition.GetTest(), property, pattern, kAnyChar, kAnyRun);
}

bool EqualityTest(const KxOpFindCondition& condition, const KxUData& p, const KxOpFindConditionState* state,
                  const TextScratch& scratch) {
    const KxUData& v = condition.GetValue();
    const int32_t textBits = eIgnoreCase | eIgnoreDiacritics | eIgnoreWidth;
    // Without a text bit, or for a value that is not wide text, the data's own comparison decides.
    if (v.GetType() != KxUData::eWString || !(condition.GetFlags() & textBits)) return p.EqualsNumeric(v);
    // Null counts as empty text from here on, so a property without text equals an empty condition
    // value.
    const char16_t* a = p.GetWString() ? p.GetWString() : u"";
    const char16_t* b = v.GetWString() ? v.GetWString() : u"";
    const char16_t* convertedA = nullptr;
    const char16_t* convertedB = nullptr;
    // Any of the three bits goes to the converter first, eIgnoreCase alone included; the
    // comparisons below are the fallback.
    if (ConvertBoth(condition, a, state, scratch, &convertedA, &convertedB))
        return KxUWcsEqual(convertedA, convertedB);
    if (condition.GetFlags() & eIgnoreCase) return KxUWcsCompareNoCase(a, b) == 0;
    return KxUWcsEqual(a, b);
}

// Whether the property's value p passes the condition's value test.
bool ValueTest(const KxOpFindCondition& condition, const KxUData& p, const KxOpFindConditionState* state,
               const TextScratch& scratch) {
    const int32_t test = condition.GetTest();
    // These two ask about the presence of the property and not its value. The caller turns the
    // answer round for eFindNoProp.
    if (test == eFindProp || test == eFindNoProp) return true;
    const KxUData& v = condition.GetValue();
    // Comes before the comparisons, so a value that SameKindFamily refuses fails eFindNotEquals as
    // well as eFindEquals.
    if (!p.SameKindFamily(v)) return false;
    if (test == eFindSameType) return true;
    if (test == eFindEquals) return EqualityTest(condition, p, state, scratch);
    if (test == eFindNotEquals) return !EqualityTest(condition, p, state, scratch);
    switch (v.GetType()) {
        case KxUData::eReal:
        case KxUData::eLinear:
        case KxUData::eAngle:
        case KxUData::eArea:
        case KxUData::eVolume:
            return Compare(test, p.GetDouble(), v.GetDouble());
        case KxUData::eInt32:
            return Compare(test, p.GetInt32(), v.GetInt32());
        case KxUData::eWString:
            // Texts have no ordering here, so a less-than or greater-than test on them fails.
            return (test == eFindContains || test == eFindWildcard) &&
                   TextTest(condition, p.GetWString(), state, scratch);
        case KxUData::eTime:
            if (test == eFindWithinDay) return WithinSecondsUpTo(p.GetTime(), v.GetTime(), kDaySeconds);
            if (test == eFindWithinWeek) return WithinSecondsUpTo(p.GetTime(), v.GetTime(), kWeekSeconds);
            return Compare(test, p.GetTime(), v.GetTime());
        default:
            return false;
    }
}

void Capture(KxOpFindConditionState* state, const KxUData& value) {
    // Values are kept only for states prepared with capture, as FindFirst does; FindAll prepares
    // its states without it.
    if (state && state->capture) state->value.Assign(value);
}

// A cache level's child of the name: the same name, else, with a category bit, the texts it names.
KxOpFindCacheBase* FindCachedCategory(const KxOpFindCacheDict& level, const KxUName* name, int32_t flags) {
    if (KxOpFindCacheBase* child = level.Find(name)) return child;
    if (!(flags & (eCategoryByUserName | eCategoryByInternalName))) return nullptr;
    for (int32_t i = 0; i < level.GetSortedCount(); ++i) {
        KxOpFindCacheBase* child = level.GetSortedChild(i);
        const KxUName* own = child->GetName();
        if (!own) continue;
        // With both bits set the user name decides, the same precedence as in FindCategory and
        // MakeSelector.
        if ((flags & eCategoryByUserName) ? KxUWcsEqual(own->GetUserName(), name->GetUserName())
                                          : KxUStrEqual(own->GetInternalName(), name->GetInternalName()))
            return child;
    }
    return nullptr;
}

// The same rule for properties as the search's own.
KxOpFindCacheBase* FindCachedProperty(const KxOpFindCacheDict& level, const KxUName* name, int32_t flags) {
    if (KxOpFindCacheBase* child = level.Find(name)) return child;
    if (!(flags & (ePropertyByUserName | ePropertyByInternalName))) return nullptr;
    for (int32_t i = 0; i < level.GetSortedCount(); ++i) {
        KxOpFindCacheBase* child = level.GetSortedChild(i);
        if (child->GetName() && PropertyNamesMatch(child->GetName(), name, flags)) return child;
    }
    return nullptr;
}

// Found: first, else, as complete or not, second or third.
int32_t AnswerBy(bool found, bool complete, int32_t ifFound, int32_t ifAbsent) {
    // Something seen stays true however much is left to scan. Absence proves something only on a
    // completely scanned level; before that the answer stays open.
    if (found) return ifFound;
    return complete ? ifAbsent : KxOpFind::eUnknown;
}

}  // namespace

// The release store pairs with the acquire loads, so data set up before this call is visible to a
// thread that picks up the converter. Null brings back the built-in rules. Condition states
// already prepared keep the text form they have until they are prepared again.
void KxOpFindSetValueConverter(KxOpFindValueConverter converter) {
    g_converter.store(converter, std::memory_order_release);
}

KxOpFindValueConverter KxOpFindGetValueConverter() {
    return g_converter.load(std::memory_order_acquire);
}

void KxOpFind::Init() {
    // KxUError is started only when the component's Init answers true, and Term mirrors this, so
    // calls to the two have to be paired.
    if (!KxUComponent::Init(&g_find_component, "KxOpFind")) return;
    KxUError::Init();
}

void KxOpFind::Term() {
    if (!KxUComponent::Term(&g_find_component)) return;
    KxUError::Term();
}

int32_t KxOpFind::IsInitialised() {
    return g_find_component.initCount;
}

KxOpFind::KxOpFind(KxOpState* state, const KxOpFindSpec* specification)
    : m_state(state),
      m_specification(specification),
      m_node(std::make_unique<KxOpPropertyNode>(state, nullptr, 0)) {
    // Conditions and captured values are in the units the model stores; callers that show a
    // value convert it themselves.
    m_node->SetConvertUnits(false);
}

KxOpFind::~KxOpFind() {
    EndProgress();
}

// Without a walk, FindNext answers eNothingFound until FindFirst starts a new one. The values
// captured in the states go as well.
void KxOpFind::Reset() {
    m_walk.reset();
    m_count = 0;
    m_total = 0;
    m_states.clear();
}

// Null before the first step and again once the walk has run out.
KxOaInstanceLink* KxOpFind::GetCurrent() const {
    return m_walk ? m_walk->GetCurrent() : nullptr;
}

const KxOpSelection& KxOpFind::ResolveScope() {
    const KxOpFindLocator& locator = m_specification->GetLocator();
    // The old walk may run over m_resolvedScope, which is rewritten below, so it goes first.
    // FindAll comes through here too and thereby ends a walk begun by FindFirst.
    m_walk.reset();
    if (locator.HasPaths()) {
        // Paths that do not resolve leave out only their own occurrences.
        locator.Resolve(m_state, &m_resolvedScope);
        m_scope = &m_resolvedScope;
    } else {
        m_resolvedScope.Clear();
        // Points at the locator's own selection instead of a copy. m_scope is kept after this call
        // because IsReported asks it about each match.
        m_scope = &locator.GetSelection();
    }
    return *m_scope;
}

KxOpSelectItState* KxOpFind::BeginWalk(const KxOpSelection& scope) const {
    // eFindBelow shares the contained walk with the other modes; IsReported narrows its result
    // afterwards.
    return m_specification->GetMode() == eFindSelected ? scope.BeginPathSelected()
                                                       : scope.BeginPathContained();
}

double KxOpFind::CountSteps(const KxOpSelectItState& walk) const {
    // Counts on a clone, so the caller's walk stays at its start. This costs a whole extra pass,
    // which is why callers count only while progress is open.
    std::unique_ptr<KxOpSelectItState> copy(walk.Clone());
    double steps = 0;
    for (; copy->GetCurrent(); copy->Next()) ++steps;
    return steps;
}

KxOpProgress* KxOpFind::BeginProgress() {
    if (!m_progress || !m_state) return nullptr;
    KxUString title;
    KxUResource::LookUpString("kxopfind_searching", &title);
    m_progressOpen = true;
    return m_state->BeginProgress(false, title.GetData(), nullptr);
}

void KxOpFind::EndProgress() {
    // The flag makes this harmless when no progress was opened, so the search paths can call it
    // without asking.
    if (!m_progressOpen) return;
    m_progressOpen = false;
    m_state->EndProgress();
}

bool KxOpFind::ReportProgress(int32_t counter) {
    if (!m_progressOpen || (counter & kProgressMask) != 0) return true;
    KxOpProgress* progress = m_state->GetProgress();
    // False means cancelled and comes from SetFraction alone. At counter 256 of 1024 steps the
    // fraction is 0.25. Skipped children were counted in the total, so a search that skips may end
    // short of 1.
    return !progress || progress->SetFraction(m_total > 0 ? counter / m_total : 0, 0);
}

bool KxOpFind::IsReported(KxOaInstanceLink* path) const {
    // With eFindBelow the occurrences selected in the scope are walked and tested but not
    // reported; only those beneath them can be results.
    return m_specification->GetMode() != eFindBelow || !m_scope || !m_scope->IsSelected(path);
}

bool KxOpFind::CacheRulesOut() {
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(m_state);
    // Only a certain eNoneCanMatch saves the search; eUnknown has to be settled by walking. The
    // cache is taken as it stands, since build is false.
    return cache && PreCheckConditions(m_specification->GetConditions(), cache, false) == eNoneCanMatch;
}

int32_t KxOpFind::FindAll(KxOpSelection* out) {
    if (!m_specification) return eNoSpecification;
    // Cleared before anything can end the search. A search cancelled midway leaves the paths found
    // up to then in out.
    out->Clear();
    KxOpProgress* progress = BeginProgress();
    if (progress && progress->IsCancelled()) {
        EndProgress();
        return eCancelled;
    }
    // Asked before the scope is resolved and counted, so a search that cannot succeed costs no
    // walk.
    if (CacheRulesOut()) {
        EndProgress();
        return eNothingFound;
    }
    std::unique_ptr<KxOpSelectItState> walk(BeginWalk(ResolveScope()));
    if (m_progressOpen) m_total = CountSteps(*walk);
    // Held for the whole walk, so each way out below has to release them once.
    m_node->AcquirePlugins();
    PrepareConditionStates(false);
    for (int32_t counter = 0; KxOaInstanceLink* path = walk->GetCurrent(); ++counter) {
        if (!ReportProgress(counter)) {
            m_node->ReleasePlugins();
            EndProgress();
            return eCancelled;
        }
        // Only a reported match can cut off its children: under eFindBelow a matching occurrence
        // of the scope itself still has its children searched.
        if (TestConditions(path) && IsReported(path)) {
            out->AddPath(path, true);
            if (m_specification->GetDisjoint()) {
                // SkipChildren already moves the walk on, so the Next at the end of the loop has
                // to be passed over or an occurrence would be missed.
                walk->SkipChildren();
                continue;
            }
        }
        walk->Next();
    }
    EndProgress();
    m_node->ReleasePlugins();
    return out->IsEmpty() ? eNothingFound : eFound;
}

int32_t KxOpFind::FindFirst() {
    if (!m_specification) return eNoSpecification;
    if (CacheRulesOut()) return eNothingFound;
    PrepareConditionStates(true);
    return Walk(Step::eRestart);
}

int32_t KxOpFind::FindNext() {
    if (!m_specification) return eNoSpecification;
    // Moves off the occurrence found last. In a disjoint search nothing beneath a match may be
    // found, so its children are passed over.
    return Walk(m_specification->GetDisjoint() ? Step::eSkipChildren : Step::eNext);
}

int32_t KxOpFind::FindNextSkippingChildren() {
    if (!m_specification) return eNoSpecification;
    return Walk(Step::eSkipChildren);
}

int32_t KxOpFind::Walk(Step step) {
    // Stepping on before a first step finds nothing: there is no walk to continue.
    if (step != Step::eRestart && !m_walk) return eNothingFound;
    // Notices a change in the number of conditions only; FindFirst prepares the states anew in any
    // case.
    if (m_states.size() != size_t(m_specification->GetConditionCount())) PrepareConditionStates(true);
    m_node->AcquirePlugins();
    BeginProgress();
    if (step == Step::eRestart) {
        m_walk.reset(BeginWalk(ResolveScope()));
        // Total and counter are set at a restart and carried on by later steps, so the progress of
        // FindNext goes on from where the last call stopped.
        m_total = m_progressOpen ? CountSteps(*m_walk) : 0;
        m_count = 0;
    } else {
        if (step == Step::eSkipChildren)
            m_walk->SkipChildren();
        else
            m_walk->Next();
        ++m_count;
    }
    int32_t result = eNothingFound;
    while (KxOaInstanceLink* path = m_walk->GetCurrent()) {
        if (!ReportProgress(m_count)) {
            result = eCancelled;
            break;
        }
        if (TestConditions(path) && IsReported(path)) {
            // Leaves the walk on the match, where GetCurrent reads it; the next call steps off it
            // first.
            result = eFound;
            break;
        }
        m_walk->Next();
        ++m_count;
    }
    EndProgress();
    m_node->ReleasePlugins();
    return result;
}

// No category means the item's own. Like the other helpers that read m_currentFlags, this needs
// the flags of the condition in hand stored there first.
bool KxOpFind::IsItemCategory(const KxUName* category) const {
    return !category || category == m_node->GetItemCategoryName() ||
           NamesMatch(category, m_node->GetItemCategoryName(), m_currentFlags, eCategoryByInternalName,
                      eCategoryByUserName);
}

bool KxOpFind::IsNameProperty(const KxUName* property) const {
    return property && PropertyNamesMatch(property, m_node->GetNamePropertyName(), m_currentFlags);
}

int32_t KxOpFind::ItemPropertyOf(const KxOpFindCondition& condition) const {
    // A by-user bit switches the internal-name comparison off and a by-internal bit the user-name
    // one, the same rule as in NamesMatch.
    return m_node->FindItemProperty(condition.GetProperty(), !(condition.GetFlags() & ePropertyByUserName),
                                    !(condition.GetFlags() & ePropertyByInternalName));
}

// Gives -1 when there is no such category, and for a null name.
int32_t KxOpFind::FindCategory(const KxUName* name, bool acceptItem) {
    if (!name) return -1;
    if (m_currentFlags & eCategoryByUserName)
        return m_node->FindCategoryByUserName(name->GetUserName(), acceptItem);
    if (m_currentFlags & eCategoryByInternalName)
        return m_node->FindCategoryByInternalName(name->GetInternalName(), acceptItem);
    return m_node->FindCategoryByName(name, acceptItem);
}

// Takes the bits in the same order as FindCategory, so a prepared selector and a direct look-up go
// by the same name. The category must not be null.
KxOpPropertyCategorySelector* KxOpFind::MakeSelector(const KxUName* category) {
    if (m_currentFlags & eCategoryByUserName)
        return m_node->MakeSelectorByUserName(category->GetUserName() ? category->GetUserName() : u"");
    if (m_currentFlags & eCategoryByInternalName)
        return m_node->MakeSelectorByInternalName(category->GetInternalName() ? category->GetInternalName()
                                                                              : "");
    return m_node->MakeSelectorByName(category);
}

// Does once per search what would otherwise be repeated for every occurrence: resolving names and
// preparing the comparison text. The states run parallel to the conditions, index by index.
void KxOpFind::PrepareConditionStates(bool capture) {
    m_states.clear();
    const int32_t count = m_specification ? m_specification->GetConditionCount() : 0;
    m_states.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const KxOpFindCondition& condition = *m_specification->GetCondition(i);
        auto state = std::make_unique<KxOpFindConditionState>();
        state->capture = capture ? 1 : 0;
        // Has to be set before the calls below, which read it to decide how names compare.
        m_currentFlags = condition.GetFlags();
        KxUName* category = condition.GetCategory() ? condition.GetCategory() : m_node->GetItemCategoryName();
        state->selector.reset(MakeSelector(category));
        state->itemCategory = IsItemCategory(condition.GetCategory()) ? 1 : 0;
        if (state->itemCategory)
            state->itemProperty = condition.GetProperty() ? ItemPropertyOf(condition) : 0;
        else
            state->asksForName = IsNameProperty(condition.GetProperty()) ? 1 : 0;
        if (const char16_t* text = condition.GetValue().GetWString()) {
            // The text ends up in one of three forms: the converter's, else upper case with
            // eIgnoreCase, else unchanged. The converted flag records the first, and either
            // fallback overwrites what a failed conversion left behind.
            state->converted = Convert(text, condition.GetFlags(), &state->comparisonText) ? 1 : 0;
            if (!state->converted && (condition.GetFlags() & eIgnoreCase))
                UpperCase(text, &state->comparisonText);
            else if (!state->converted)
                state->comparisonText.Assign(text);
        }
        m_states.push_back(std::move(state));
    }
}

int32_t KxOpFind::PreCheckCondition(const KxOpFindCondition& condition, KxOpFindCache* cache, bool build) {
    int32_t answer = eNoneCanMatch;
    // eFindNever needs no cache: nothing can match it, and negated it becomes eSomeMatch below.
    if (condition.GetTest() != eFindNever) {
        m_currentFlags = condition.GetFlags();
        answer = PreCheckPositive(condition, cache, build);
    }
    if (!(condition.GetFlags() & eNegate)) return answer;
    // If nothing can pass, its negation passes. That some pass says nothing about whether others
    // fail, so eSomeMatch turns into eUnknown.
    return answer == eSomeMatch ? eUnknown : answer == eNoneCanMatch ? eSomeMatch : eUnknown;
}

int32_t KxOpFind::PreCheckPositive(const KxOpFindCondition& condition, KxOpFindCache* cache, bool build) {
    if (!cache) return eUnknown;
    if (build) cache->Update(KxOpFindCacheBase::eKindProgress);
    if (cache->GetScanState() == KxOpFindCacheBase::eNotScanned) return eUnknown;
    const bool rootComplete = cache->GetScanState() == KxOpFindCacheBase::eComplete;
    const int32_t flags = condition.GetFlags();
    const bool item = IsItemCategory(condition.GetCategory());
    const KxUName* categoryName = item ? m_node->GetItemCategoryName() : condition.GetCategory();
    auto* category = static_cast<KxOpFindCacheDict*>(FindCachedCategory(*cache, categoryName, flags));
    const int32_t test = condition.GetTest();
    if (test == eFindAttrib) return AnswerBy(category, rootComplete, eSomeMatch, eNoneCanMatch);
    // A known category may still be missing from some items, so that stays open; one absent from a
    // complete cache is missing from all of them.
    if (test == eFindNoAttrib) return AnswerBy(category, rootComplete, eUnknown, eSomeMatch);
    if (!condition.GetProperty()) return eNoneCanMatch;
    // A missing category rules out eFindNoProp too, because TestCondition wants the category
    // present before it looks at the property.
    if (!category) return rootComplete ? eNoneCanMatch : eUnknown;
    if (category->GetScanState() == KxOpFindCacheBase::eNotScanned) {
        if (!build) return eUnknown;
        category->Update(KxOpFindCacheBase::eKindUntilNew);
    }
    KxOpFindCacheBase* property = FindCachedProperty(*category, condition.GetProperty(), flags);
    // Scans on in steps until the property turns up or the level is complete. A level in the state
    // eScanning also ends the loop, which could otherwise wait for a change that does not come.
    while (build && !property && category->GetScanState() != KxOpFindCacheBase::eComplete &&
           category->GetScanState() != KxOpFindCacheBase::eScanning) {
        category->Update(KxOpFindCacheBase::eKindUntilNew);
        property = FindCachedProperty(*category, condition.GetProperty(), flags);
    }
    // The name property comes from display names and the item's own name, which no level lists.
    const bool complete =
        category->GetScanState() == KxOpFindCacheBase::eComplete && !IsNameProperty(condition.GetProperty());
    if (test == eFindProp) return AnswerBy(property, complete, eSomeMatch, eNoneCanMatch);
    if (test == eFindNoProp) return AnswerBy(property, complete, eUnknown, eSomeMatch);
    // For the value tests a known property leaves its value open, so the best answer is eUnknown;
    // a property that is certainly absent rules the condition out.
    return AnswerBy(property, complete, eUnknown, eNoneCanMatch);
}

// Conditions within a group must all hold and one group is enough, so the search is ruled out only
// when each group has a condition that cannot match. With A and B in one group and C in the next,
// A impossible and C unknown gives eUnknown.
int32_t KxOpFind::PreCheckConditions(const KxUPtrVector<KxOpFindCondition>& conditions, KxOpFindCache* cache,
                                     bool build) {
    const int32_t count = conditions.GetLength();
    // Agrees with TestConditions, which passes every occurrence when there are no conditions.
    if (count == 0) return eSomeMatch;
    bool anyGroupOpen = false;
    bool anyUnknown = false;
    for (int32_t start = 0; start < count;) {
        // The condition at start belongs to the group whether or not it carries eNewGroup, so the
        // first one needs no flag.
        int32_t end = start + 1;
        while (end < count && !(conditions.GetAt(end)->GetFlags() & eNewGroup)) ++end;
        bool ruledOut = false;
        bool unknown = false;
        for (int32_t i = start; i < end && !ruledOut; ++i) {
            const int32_t answer = PreCheckCondition(*conditions.GetAt(i), cache, build);
            ruledOut = answer == eNoneCanMatch;
            unknown = unknown || answer == eUnknown;
        }
        // Unknown answers from a group that is ruled out do not count, as that group can no longer
        // decide anything.
        if (!ruledOut) {
            anyGroupOpen = true;
            anyUnknown = anyUnknown || unknown;
        }
        start = end;
    }
    if (!anyGroupOpen) return eNoneCanMatch;
    return anyUnknown ? eUnknown : eSomeMatch;
}

bool KxOpFind::TestConditions(KxOaInstanceLink* path) {
    // A condition skipped below would otherwise still show the value captured at an earlier
    // occurrence.
    for (auto& state : m_states) state->value.Clear();
    const int32_t count = m_specification ? m_specification->GetConditionCount() : 0;
    // States are used only while they match the conditions in number; otherwise each condition is
    // resolved on the spot.
    const bool withStates = m_states.size() == size_t(count);
    bool failed = false;
    for (int32_t i = 0; i < count; ++i) {
        const KxOpFindCondition& condition = *m_specification->GetCondition(i);
        if (i > 0 && (condition.GetFlags() & eNewGroup)) {
            // The group before this one held in full, which is enough. If it failed, the new group
            // starts afresh: with A, B and then C in a new group, a failing A skips B and leaves
            // the answer to C.
            if (!failed) return true;
            failed = false;
        } else if (failed) {
            continue;
        }
        bool passed = TestCondition(condition, path, withStates ? m_states[size_t(i)].get() : nullptr);
        // Negation works on the final answer, so a negated value test also passes for an item that
        // lacks the category or the property.
        if (condition.GetFlags() & eNegate) passed = !passed;
        if (!passed) failed = true;
    }
    return !failed;
}

bool KxOpFind::TestCondition(const KxOpFindCondition& condition, KxOaInstanceLink* path,
                             KxOpFindConditionState* state) {
    const int32_t test = condition.GetTest();
    if (test == eFindNever) return false;
    if (state && state->capture) state->value.Clear();
    m_currentFlags = condition.GetFlags();
    m_node->SetItem(path, KxOpPropertyNode::eFullDisplayMask);
    int32_t index = -1;
    if (state ? state->itemCategory != 0 : IsItemCategory(condition.GetCategory())) {
        const int32_t itemProperty = !condition.GetProperty() ? 0
                                     : state                  ? state->itemProperty
                                                              : ItemPropertyOf(condition);
        // Zero means that no direct item property was resolved; the search then goes by name in
        // category 0. When the property is missing or its value fails, only eFindNoProp passes. As
        // ValueTest accepts eFindNoProp outright, a property that is present reaches the last
        // return and fails that test.
        if (itemProperty != 0) {
            m_scratch.Clear();
            if (!m_node->GetItemProperty(itemProperty, &m_scratch) ||
                !ValueTest(condition, m_scratch.Value(), state,
                           TextScratch{&m_convertedProperty, &m_convertedValue}))
                return test == eFindNoProp;
            Capture(state, m_scratch.Value());
            return test != eFindNoProp;
        }
        // Index 0 is the item's own category, which FindPassingProperty handles separately.
        index = 0;
    } else if (state && state->selector) {
        index = m_node->FindCategoryBySelector(state->selector.get(), false);
    } else {
        index = FindCategory(condition.GetCategory(), false);
    }
    if (test == eFindAttrib) return index != -1;
    if (test == eFindNoAttrib) return index == -1;
    // Without a category even eFindNoProp fails; the pre-check relies on the same rule.
    if (!condition.GetProperty() || index == -1) return false;
    const KxOaProperty* found = FindPassingProperty(condition, index, state);
    if (!found) return test == eFindNoProp;
    Capture(state, found->Value());
    return test != eFindNoProp;
}

// The result points into m_scratch or the property list, so it has to be used before the next
// test. Where several properties share the name, the first one whose value passes is taken, not
// merely the first of that name.
const KxOaProperty* KxOpFind::FindPassingProperty(const KxOpFindCondition& condition, int32_t category,
                                                  const KxOpFindConditionState* state) {
    const int32_t flags = condition.GetFlags();
    if (category == 0) {
        m_scratch.Clear();
        if (m_node->GetItemPropertyByName(condition.GetProperty(), !(flags & ePropertyByUserName),
                                          !(flags & ePropertyByInternalName), &m_scratch) &&
            ValueTest(condition, m_scratch.Value(), state,
                      TextScratch{&m_convertedProperty, &m_convertedValue}))
            return &m_scratch;
        return nullptr;
    }
    const bool asksForName = state ? state->asksForName != 0 : IsNameProperty(condition.GetProperty());
    if (asksForName) {
        KxUString display;
        m_node->GetCategoryDisplayName(category, &display);
        // The display name is tried before the listed properties. When it is empty or fails the
        // value test, the list below still gets its chance.
        if (display.GetLength() > 0) {
            m_scratch.Clear();
            m_scratch.SetName(m_node->GetNamePropertyName());
            m_scratch.Value().SetWString(display.GetData());
            if (ValueTest(condition, m_scratch.Value(), state,
                          TextScratch{&m_convertedProperty, &m_convertedValue}))
                return &m_scratch;
        }
    }
    const KxOaPropertyVector* list = m_node->GetCategoryPropertyList(category, &m_list);
    for (int32_t i = 0; list && i < list->GetLength(); ++i) {
        const KxOaProperty* property = list->GetAt(i);
        if (property->GetName() && PropertyNamesMatch(property->GetName(), condition.GetProperty(), flags) &&
            ValueTest(condition, property->Value(), state,
                      TextScratch{&m_convertedProperty, &m_convertedValue}))
            return property;
    }
    return nullptr;
}
