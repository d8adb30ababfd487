// The document-dependent option sets of hyperlinks and smart tags. They run under the options
// lock like every option set of the global trees; their document is a weak reference, so that a
// document going away leaves them without one rather than dangling.
#include "kernel/hyperlink_options.h"

#include <cstring>

#include "kernel/global_props.h"
#include "kernel/state.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/option_groups.h"
#include "selection/find_cache.h"

namespace {

constexpr const char* kIconType = "KxOpHyperlinksIconType";
constexpr uint32_t kStandardFlags = 0x61;
constexpr uint32_t kUserDefinedFlags = 0x72;
// Categories and definitions are shown as one option each, keyed by their own name.
constexpr uint32_t kElementFlags = kKxUOptionSingle | kKxUOptionOwnName;
// These three are indices for KxUName::CreateWellKnown; they give KxOaNode, KxOaSceneBaseUserName
// and KxOaSceneBaseClassUserName in turn.
constexpr int32_t kNodeName = 3;
constexpr int32_t kUserNameProperty = 0;
constexpr int32_t kClassUserNameProperty = 1;

// Looks the option up by key and hands out the name inside its stored value; a missing option or a
// failed read gives null. The pointer is borrowed, so count it before anything can replace the
// option's value.
KxUName* NameValue(KxUOptionSet* set, const char* key) {
    KxUData value;
    const int32_t index = set->FindWord(key, std::strlen(key));
    // GetValue reports failure with a true result, hence the test without a negation.
    if (index < 0 || set->GetValue(index, &value)) return nullptr;
    return value.GetName();  // not counted: the set's value holds it
}

// Stores the name under the key. A set without that option is left as it is, and the caller is not
// told.
void SetNameOption(KxUExOptionSet* set, const char* key, KxUName* name) {
    KxUData value;
    value.SetName(name);
    const int32_t index = set->FindOption(key);
    if (index >= 0) set->SetValueAt(index, value, nullptr);
}

// A new array element holding the set; the array counts a change so that its option loses its
// default tag: elements are user data.
void InsertElement(KxUExOptionSet* array, int32_t index, KxUExOptionSet* element, uint32_t flags) {
    // Elements are addressed by their position in the array, so the option itself gets an empty
    // name.
    auto* option = new KxUOption();
    option->SetName("");
    option->flags = flags;
    option->SetSubSet(element);
    array->InsertOptionAt(index, option);
    array->CountChange();
    array->NotifyParents();
}

// For lists that hold one count per name: each count is given back before the entries go, since
// erasing alone would leave the names counted.
void ReleaseNames(KxUPtrVector<KxUName>* names) {
    for (int32_t i = 0; i < names->GetLength(); ++i) KxUName::Release(names->GetAt(i));
    names->EraseRange(0, names->GetLength());
}

}  // namespace

// The cast holds because Set, which takes a KxOpState, is the one place that gives the reference
// its target.
KxOpState* KxOpOptionDocument::Get() const {
    return static_cast<KxOpState*>(m_document.GetTarget());
}

void KxOpOptionDocument::Set(KxOpState* document) {
    m_document.AssignTarget(document);
}

// ---- categories

KxOpHyperlinkCategory::KxOpHyperlinkCategory(KxUName* name, int32_t iconType, int32_t categoryLevel,
                                             bool hideOption) {
    SetFlags(1);
    // The count taken here keeps a freshly made name alive while the option is defined. Releasing
    // it afterwards leaves a caller's name with the counts it came with, plus whatever the option
    // holds.
    KxUName* category = name ? name : new KxUName(u"", "");
    category->AddRef();
    DefineName("category", category, categoryLevel, kKxUOptionOwnName, nullptr, nullptr);
    KxUName::Release(category);
    KxOaDefineEnum(this, "icon_type", kIconType, iconType, 0, kKxUOptionOwnName, nullptr);
    DefineBool("visible", true, 0, kKxUOptionOwnName, nullptr, nullptr);
    // The option exists just for categories that ask for it, so code reading it must expect it to
    // be absent.
    if (hideOption) DefineBool("hide_icons_without_comment", false, 0, kKxUOptionOwnName, nullptr, nullptr);
}

KxOpHyperlinkCategoriesSet::KxOpHyperlinkCategoriesSet(bool userDefined)
    : m_userDefined(userDefined ? 1 : 0) {
    SetFlags(userDefined ? kUserDefinedFlags : kStandardFlags);
}

bool KxOpHyperlinkCategoriesSet::HasOptionsAtLevel(int32_t) {
    return true;
}

bool KxOpHyperlinkCategoriesSet::HasSubSetsAtLevel(int32_t) {
    return false;
}

// The refresh comes first because it can add elements, so a count may be higher than the one
// before. Methods of this class that must not start a refresh call KxUExOptionSet::GetCount
// directly.
int32_t KxOpHyperlinkCategoriesSet::GetCount() {
    if (KxOpState* document = GetDocument()) KxOpGlobalProps::RefreshCategories(document);
    return KxUExOptionSet::GetCount();
}

// The element at the index is not copied: a fresh, empty category is inserted there.
bool KxOpHyperlinkCategoriesSet::DuplicateElement(int32_t index) {
    return InsertNewCategory(index);
}

bool KxOpHyperlinkCategoriesSet::InsertNewCategory(int32_t index) {
    // An index equal to the count appends: with two elements, 0 to 2 are accepted and 3 is
    // refused. The base count is used so that the check does not add elements itself.
    if (index < 0 || index > KxUExOptionSet::GetCount()) return false;
    auto* category =
        new KxOpHyperlinkCategory(nullptr, KxOpGlobalProps::GetDefaultIconType(nullptr), 0, false);
    InsertElement(this, index, category, kElementFlags);
    return true;
}

// A linear search by name equality; sub-sets of another type are skipped. The result still belongs
// to this set.
KxUExOptionSet* KxOpHyperlinkCategoriesSet::FindCategoryInSet(const KxUName* name) {
    const int32_t count = KxUExOptionSet::GetCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* category = dynamic_cast<KxUExOptionSet*>(GetSubSet(i));
        if (category && KxUName::Equals(NameValue(category, "category"), name)) return category;
    }
    return nullptr;
}

// The icon type is derived from the name. In the user-defined array an equal name is not looked
// for, so a caller wanting one element per name must try FindCategoryInSet first.
bool KxOpHyperlinkCategoriesSet::AddUserCategory(KxUName* name) {
    auto* category = new KxOpHyperlinkCategory(name, KxOpGlobalProps::GetDefaultIconType(name), 0, false);
    return AddCategory(category, false);
}

// The internal name becomes the key and the text the user name. Plug-in categories get icon type 1
// and the option to hide icons without a comment. The count taken here lasts until AddCategory has
// finished reading the name.
bool KxOpHyperlinkCategoriesSet::AddPluginCategory(const char* name, const char16_t* text) {
    KxUName* category = new KxUName(text, name);
    category->AddRef();
    const bool added = AddCategory(new KxOpHyperlinkCategory(category, 1, 1, true), true);
    KxUName::Release(category);
    return added;
}

// The two kinds of set store differently: the user-defined one appends an unnamed element, while
// the standard one files the category under its internal name, either in the global tree or
// locally.
bool KxOpHyperlinkCategoriesSet::AddCategory(KxOpHyperlinkCategory* category, bool registerText) {
    KxUOptionGlobalLock lock;
    if (IsUserDefined()) {
        InsertElement(this, KxUExOptionSet::GetCount(), category, kElementFlags);
        return true;
    }
    KxUName* name = NameValue(category, "category");
    const char* internal = name && name->GetInternalName() ? name->GetInternalName() : "";
    if (registerText && name) {
        KxUString8 key;
        // For the internal name "review_notes" the key is "dazuro:review_notes", and its text is
        // the user name.
        key.Format("dazuro:%s", internal);
        KxUResource::SetText(key.GetData(), name->GetUserName());
    }
    KxUString8 path;
    GetPath(&path);
    // Having a path is not enough: the global tree must hold this very object there. Only then is
    // the category defined globally, for example at "interface.hyperlinks.standard.review_notes";
    // otherwise it is merged into this set alone.
    if (path.GetLength() > 0 && KxUOptionSet::FindGlobalSubSet(path.GetData()) == this) {
        path.AppendChar('.');
        path.Append(internal);
        KxUOptionSet::DefineGlobalSet(path.GetData(), category, 0, kElementFlags, nullptr);
    } else {
        MergeSet(internal, category, 0, kElementFlags, nullptr);
    }
    return true;
}

// ---- smart-tag definitions

KxOpPropertyOptionSet::KxOpPropertyOptionSet(KxOpState* document) {
    SetFlags(1);
    m_document.Set(document);
    KxUName* category = KxUName::CreateWellKnown(kNodeName, nullptr);
    category->AddRef();
    // The order of definition matters: "category" must be option 0 and "property" option 1,
    // because GetEnumChoices and SetValue tell them apart by index.
    DefineName("category", category, 0, 0, nullptr, nullptr);
    KxUName::Release(category);
    KxUName* property = KxUName::CreateWellKnown(kUserNameProperty, nullptr);
    property->AddRef();
    DefineName("property", property, 0, 0, nullptr, nullptr);
    KxUName::Release(property);
}

// Compares by equality, not by pointer. Null is refused, so this method puts no null entry in the
// list, and the count it adds must be released by whoever empties the list.
bool KxOpPropertyOptionSet::AppendUnique(KxUPtrVector<KxUName>* names, KxUName* name) {
    if (!name) return false;
    for (int32_t i = 0; i < names->GetLength(); ++i) {
        if (KxUName::Equals(names->GetAt(i), name)) return false;
    }
    name->AddRef();
    names->PushBack(name);
    return true;
}

// The cache is updated first, then the category found in it, and the properties follow in the
// cache's sorted order. Both false returns come before the first append, so a caller may try again
// in another mode with the same list. A known category without properties still gives true.
bool KxOpPropertyOptionSet::ListCategoryProperties(KxOpState* document, const KxUName* category, int32_t mode,
                                                   KxUPtrVector<KxUName>* out) {
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(document);
    if (!cache) return false;
    KxOpFindCache::Update(cache, mode);
    KxOpFindPropertyCache* found = cache->FindCategory(category);
    if (!found) return false;
    found->Update(mode);
    for (int32_t i = 0; i < found->GetSortedCount(); ++i) {
        KxUName* name = found->GetSortedChild(i)->GetName();
        name->AddRef();
        out->PushBack(name);
    }
    return true;
}

// Returns the length of the whole list, including names that were in it before the call. The names
// are counted, and the caller releases them.
int32_t KxOpPropertyOptionSet::GetEnumChoices(int32_t index, KxUPtrVector<KxUName>* names) {
    KxUOptionGlobalLock lock;
    KxOpState* document = GetDocument();
    if (index == 0) {
        if (document)
            KxOpGlobalProps::ListFindCacheCategories(KxOpFindCacheElement::GetCache(document), names);
        // The current value is offered even if the document does not know it, so without a
        // document it is the one choice.
        AppendUnique(names, NameValue(this, "category"));
        return names->GetLength();
    }
    if (index != 1) return 0;
    if (document) {
        KxUName* category = NameValue(this, "category");
        // The second mode is tried when the first finds no cache or no such category, not when the
        // category has no properties.
        if (!ListCategoryProperties(document, category, KxOpFindCache::eModeProperties, names))
            ListCategoryProperties(document, category, KxOpFindCache::eModeCategories, names);
    }
    AppendUnique(names, NameValue(this, "property"));
    return names->GetLength();
}

// The base class stores the value first, and a refusal ends here. Setting the property below
// concerns index 1, so it cannot lead to another round of choosing a property.
bool KxOpPropertyOptionSet::SetValue(int32_t index, const KxUData& value, KxUString* errorText) {
    if (!KxUExOptionSet::SetValue(index, value, errorText)) return false;
    KxOpState* document = GetDocument();
    if (!document || index != 0) return true;
    KxUPtrVector<KxUName> properties;
    ListCategoryProperties(document, value.GetName(), KxOpFindCache::eModeProperties, &properties);
    if (properties.GetLength() > 0) SetNameOption(this, "property", properties.GetAt(0));
    // ListCategoryProperties counted each name, so the list is released once the option has been
    // set.
    ReleaseNames(&properties);
    return true;
}

// This setter and the two after it accept a null set, which lets callers pass the result of a
// failed dynamic_cast.
void KxOpPropertyOptionSet::SetCategory(KxOpPropertyOptionSet* set, KxUName* name) {
    if (set) SetNameOption(set, "category", name);
}

void KxOpPropertyOptionSet::SetProperty(KxOpPropertyOptionSet* set, KxUName* name) {
    if (set) SetNameOption(set, "property", name);
}

void KxOpPropertyOptionSet::SetDocument(KxOpPropertyOptionSet* set, KxOpState* document) {
    if (set) set->m_document.Set(document);
}

// Starts with two definitions, both for the node category: element 0 shows the user name and
// element 1 the class user name. Neither has a document until SetDocument runs.
KxOpSmartTagDefinitions::KxOpSmartTagDefinitions() {
    SetFlags(kKxUOptionSetArray);
    InsertElement(this, 0, new KxOpPropertyOptionSet(nullptr), kKxUOptionSingle);
    auto* className = new KxOpPropertyOptionSet(nullptr);
    KxUName* property = KxUName::CreateWellKnown(kClassUserNameProperty, nullptr);
    property->AddRef();
    KxOpPropertyOptionSet::SetProperty(className, property);
    KxUName::Release(property);
    InsertElement(this, 1, className, kKxUOptionSingle);
}

bool KxOpSmartTagDefinitions::DuplicateElement(int32_t index) {
    return InsertNewDefinition(index);
}

bool KxOpSmartTagDefinitions::InsertNewDefinition(int32_t index) {
    if (index < 0 || index > GetCount()) return false;
    InsertElement(this, index, new KxOpPropertyOptionSet(GetDocument()), kKxUOptionSingle);
    return true;
}

bool KxOpSmartTagDefinitions::ReplaceDefinitions(const KxOpSmartTagEntry* entries, int32_t count,
                                                 KxUString* errorText) {
    KxUOptionGlobalLock lock;
    // Removing the first element shifts the others down, so index 0 is right for each round.
    for (int32_t n = GetCount(); n > 0; --n) RemoveOptionAt(0);
    // The change is reported here because a replacement with no entries inserts nothing that would
    // report it.
    CountChange();
    NotifyParents();
    for (int32_t i = 0; i < count; ++i) {
        // The property is checked first, so an entry lacking both names gets the 'Property'
        // message.
        const char16_t* missing = nullptr;
        if (!entries[i].property)
            missing = u"VuvazOvudi Error (collection index:%d): 'Property' required !";
        else if (!entries[i].attribute)
            missing = u"VuvazOvudi Error (collection index:%d): 'Attribute' required";
        if (missing) {
            if (errorText) errorText->Format(missing, i);
            return false;
        }
        auto* definition = new KxOpPropertyOptionSet(nullptr);
        // The category goes in before the property, since a category change may choose a property
        // of its own; the entry's property has to be the last one stored.
        KxOpPropertyOptionSet::SetCategory(definition, entries[i].attribute);
        KxOpPropertyOptionSet::SetProperty(definition, entries[i].property);
        InsertElement(this, GetCount(), definition, kKxUOptionSingle);
    }
    return true;
}

// The set keeps the document for definitions inserted later, and the loop hands it to those
// already there. Null detaches them all.
void KxOpSmartTagDefinitions::SetDocument(KxOpState* document) {
    m_document.Set(document);
    for (int32_t i = 0; i < GetCount(); ++i) {
        KxOpPropertyOptionSet::SetDocument(dynamic_cast<KxOpPropertyOptionSet*>(GetSubSet(i)), document);
    }
}
