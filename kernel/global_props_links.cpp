// The hyperlink, hyperlink-category and smart-tag groups of KxOpGlobalProps.
#include <cstring>
#include <string>

#include <initializer_list>

#include "formats/plugins/comment_plugin.h"
#include "formats/url_categories.h"
#include "kernel/global_props.h"
#include "kernel/hyperlink_options.h"
#include "kernel/option_access.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"
#include "runtime/string.h"
#include "scene/option_groups.h"
#include "selection/find_cache.h"

namespace {

// Publishes the option groups behind hyperlinks, hyperlink categories and smart tags in the global
// option tree, and reads and writes them by dotted path. The values live in that tree, so the
// define functions have to run before the accessors can find anything; a missing set or category
// reads as false, 0, null or icon type 1. Category lookups try the standard set first, then the
// user-defined one. Functions that hold the options lock call others that take it again, so the
// lock has to be re-entrant.
constexpr const char* kHyperlinks = "interface.hyperlinks";
constexpr const char* kStandard = "interface.hyperlinks.standard";
constexpr const char* kUserDefined = "interface.hyperlinks.user_defined";
constexpr const char* kSmartTags = "interface.smart_tags";
constexpr const char* kDefinitions = "interface.smart_tags.definitions";
constexpr int32_t kHyperlinkCategory = 11;
constexpr int32_t kTagCategory = 12;

// Guarded by the options lock. It is one flag for the whole process, not one per document: after a
// refresh for one document, a call with another collects nothing until ResetCategoriesRefresh
// clears it.
bool g_categoriesRefreshed = false;

// The caller holds the options lock.
KxOpHyperlinkCategoriesSet* CategoriesSet(const char* path) {
    // The cast gives null both when nothing is found at the path and when the set there has
    // another type, so one null test covers both cases.
    return dynamic_cast<KxOpHyperlinkCategoriesSet*>(KxUOptionSet::FindGlobalSubSet(path));
}

// Needs the options lock held by the caller, and gives null for a missing or differently typed set
// just as CategoriesSet does.
KxOpSmartTagDefinitions* Definitions() {
    return dynamic_cast<KxOpSmartTagDefinitions*>(KxUOptionSet::FindGlobalSubSet(kDefinitions));
}

// Accepts a null set, so callers can pass a failed lookup straight in and get a null name back.
// Whoever receives a non-null name has to release it.
KxUName* NameOf(KxUExOptionSet* set, const char* key) {
    KxUName* name = set ? set->GetName(key) : nullptr;  // counted
    return name;
}

void AddBuiltInCategory(KxOpHyperlinkCategoriesSet* standard, int32_t id, int32_t iconType) {
    KxUName* name = KxUName::CreateWellKnown(id, nullptr);
    // Keeps the name alive while the category is built and added; the Release at the end gives
    // back exactly this reference.
    name->AddRef();
    standard->AddCategory(new KxOpHyperlinkCategory(name, iconType, 1, false), false);
    KxUName::Release(name);
}

}  // namespace

// ---- hyperlinks

void KxOpGlobalProps::DefineHyperlinkOptions() {
    // The group is filled completely before it is published, so no lookup by path can meet it half
    // defined.
    KxUExOptionSet* links = KxOaNewGroup(kKxOpGroupFlags);
    // One range validator, -300 to 300, serves both leader offsets, which is why it sits in a
    // holder instead of being created inside a single define call as the one for max_icons is.
    KxOpHeldValidator offset(new KxUOptInt32RangeValidator(-300, 300));
    links->DefineBool("enabled", false, 0, 0, nullptr, nullptr);
    links->DefineBool("display_3d", false, 0, 0, nullptr, nullptr);
    links->DefineInt32("max_icons", 25, 0, 0, nullptr, new KxUOptInt32RangeValidator(0, 120));
    links->DefineBool("hide_colliding", false, 0, 0, nullptr, nullptr);
    links->DefineBool("show_context_menu", true, 1, 0, nullptr, nullptr);
    links->DefineLinear("cull_radius", 0, 0, 0, nullptr, nullptr);
    links->DefineInt32("leader_offset_x", 0, 0, 0, nullptr, offset);
    links->DefineInt32("leader_offset_y", 0, 0, 0, nullptr, offset);
    links->DefineWString("font_name", u"Tahoma", 1, 0, nullptr, nullptr);
    links->DefineInt32("font_size", 10, 1, 0, nullptr, nullptr);
    KxOaPublishGroup(kHyperlinks, links, 0, 0, nullptr, "option_INTERFACE_HYPERLINKS");
}

void KxOpGlobalProps::RemoveHyperlinkOptions() {
    // The address of the single constant stands in for an array of paths, so the count has to stay
    // 1.
    KxOpRemoveGroups(&kHyperlinks, 1);
}

void KxOpGlobalProps::DefineHyperlinkCategories() {
    // Held until both sets are published and the loaded values applied, so code that takes the
    // same lock sees either no change or the finished result.
    KxUOptionGlobalLock lock;
    auto* standard = new KxOpHyperlinkCategoriesSet(false);
    // The hyperlink category starts with icon type 1 and the tag category with 0, the same split
    // that GetDefaultIconType makes for names.
    AddBuiltInCategory(standard, kHyperlinkCategory, 1);
    AddBuiltInCategory(standard, kTagCategory, 0);
    KxOaPublishGroup(kStandard, standard, 0, 0, "pane", "option_INTERFACE_HYPERLINKS_STANDARD");
    KxOaPublishGroup(kUserDefined, new KxOpHyperlinkCategoriesSet(true), 0, 0, "pane",
                     "option_INTERFACE_HYPERLINKS_USERDEFINED");
    // Has to follow the publish above, since it addresses the user-defined set by its path.
    KxOpApplyLoadedArray(kUserDefined);
}

bool KxOpGlobalProps::GetHyperlinksEnabled() {
    return KxOpGetBool(kHyperlinks, "enabled");
}

bool KxOpGlobalProps::SetHyperlinksEnabled(bool on) {
    return KxOpSetBool(kHyperlinks, "enabled", on);
}

bool KxOpGlobalProps::GetHyperlinksDisplay3d() {
    return KxOpGetBool(kHyperlinks, "display_3d");
}

bool KxOpGlobalProps::SetHyperlinksDisplay3d(bool on) {
    return KxOpSetBool(kHyperlinks, "display_3d", on);
}

int32_t KxOpGlobalProps::GetHyperlinksMaxIcons() {
    return KxOpGetInt32(kHyperlinks, "max_icons");
}

bool KxOpGlobalProps::SetHyperlinksMaxIcons(int32_t count) {
    // The option was defined with a 0 to 120 range validator, so a count such as 200 lies outside
    // it; check the result instead of assuming that the value was stored.
    return KxOpSetInt32(kHyperlinks, "max_icons", count);
}

bool KxOpGlobalProps::GetHyperlinksHideColliding() {
    return KxOpGetBool(kHyperlinks, "hide_colliding");
}

bool KxOpGlobalProps::SetHyperlinksHideColliding(bool on) {
    return KxOpSetBool(kHyperlinks, "hide_colliding", on);
}

bool KxOpGlobalProps::GetHyperlinksShowContextMenu() {
    return KxOpGetBool(kHyperlinks, "show_context_menu");
}

bool KxOpGlobalProps::SetHyperlinksShowContextMenu(bool on) {
    return KxOpSetBool(kHyperlinks, "show_context_menu", on);
}

double KxOpGlobalProps::GetHyperlinksCullRadius() {
    // The path is written out in full here, in the setter below and in GetHyperlinksFontName, so
    // all three must change together with kHyperlinks.
    return KxUOptionSet::GetGlobalLinear("interface.hyperlinks.cull_radius");
}

bool KxOpGlobalProps::SetHyperlinksCullRadius(double radius) {
    return KxUOptionSet::SetGlobalLinear("interface.hyperlinks.cull_radius", radius);
}

int32_t KxOpGlobalProps::GetHyperlinksLeaderOffsetX() {
    return KxOpGetInt32(kHyperlinks, "leader_offset_x");
}

bool KxOpGlobalProps::SetHyperlinksLeaderOffsetX(int32_t offset) {
    // Offsets may be negative; the validator shared with leader_offset_y spans -300 to 300.
    return KxOpSetInt32(kHyperlinks, "leader_offset_x", offset);
}

int32_t KxOpGlobalProps::GetHyperlinksLeaderOffsetY() {
    return KxOpGetInt32(kHyperlinks, "leader_offset_y");
}

bool KxOpGlobalProps::SetHyperlinksLeaderOffsetY(int32_t offset) {
    return KxOpSetInt32(kHyperlinks, "leader_offset_y", offset);
}

bool KxOpGlobalProps::GetHyperlinksFontName(KxUString* out) {
    return KxUOptionSet::GetGlobalWString("interface.hyperlinks.font_name", out);
}

int32_t KxOpGlobalProps::GetHyperlinksFontSize() {
    return KxOpGetInt32(kHyperlinks, "font_size");
}

// ---- categories

KxUExOptionSet* KxOpGlobalProps::FindCategory(const KxUName* name) {
    // This lock ends on return, but the pointer refers to a set in the shared tree. Callers that
    // go on to use the category therefore take the lock themselves first; HasCategory only
    // compares with null and does not need to.
    KxUOptionGlobalLock lock;
    // The order decides duplicates: a name present in both sets resolves to the standard category.
    for (const char* path : {kStandard, kUserDefined}) {
        KxOpHyperlinkCategoriesSet* set = CategoriesSet(path);
        if (KxUExOptionSet* category = set ? set->FindCategoryInSet(name) : nullptr) return category;
    }
    return nullptr;
}

bool KxOpGlobalProps::HasCategory(const KxUName* name) {
    return FindCategory(name) != nullptr;
}

int32_t KxOpGlobalProps::GetCategoryIconType(const KxUName* name) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* category = FindCategory(name);
    // An unknown category reports 1, which is also the default for names without the tag marker.
    if (!category) return 1;
    KxUName* type = NameOf(category, "icon_type");
    const int32_t number = KxOpEnumNumber(type);
    // NameOf handed over a reference, so it is returned here, after the number has been read from
    // the name.
    if (type) KxUName::Release(type);
    return number;
}

bool KxOpGlobalProps::SetCategoryIconType(const KxUName* name, int32_t type) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* category = FindCategory(name);
    if (!category) return false;
    KxUName* value = KxUName::CreateNumbered("KxOpHyperlinksIconType", type);
    // Covers the SetName call. The result is kept in a variable so that the release below runs
    // whether or not the value was accepted.
    value->AddRef();
    const bool stored = category->SetName("icon_type", value);
    KxUName::Release(value);
    return stored;
}

bool KxOpGlobalProps::IsCategoryVisible(const KxUName* name) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* category = FindCategory(name);
    // An unknown category counts as hidden, so false alone does not prove that the category
    // exists.
    return category && category->GetBool("visible");
}

bool KxOpGlobalProps::SetCategoryVisible(const KxUName* name, bool visible) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* category = FindCategory(name);
    return category && category->SetBool("visible", visible);
}

bool KxOpGlobalProps::HidesIconsWithoutComment(const KxUName* name) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* category = FindCategory(name);
    return category && category->GetBool("hide_icons_without_comment");
}

int32_t KxOpGlobalProps::GetDefaultIconType(const KxUName* name) {
    const char* text = name ? name->GetInternalName() : nullptr;
    // The && chain as a whole is the condition of the ?:. A name like "part_tag_1" gives 0, while
    // "part", an empty name and a null name give 1.
    return text && *text && std::strstr(text, "_tag_") ? 0 : 1;
}

bool KxOpGlobalProps::AddUserCategory(KxUName* name) {
    KxUOptionGlobalLock lock;
    // A match in either set is a success, so a standard category is not added a second time as a
    // user one.
    if (FindCategory(name)) return true;
    KxOpHyperlinkCategoriesSet* set = CategoriesSet(kUserDefined);
    return set && set->AddUserCategory(name);
}

bool KxOpGlobalProps::AddStandardCategory(KxOpCommentPlugin* plugin) {
    KxUOptionGlobalLock lock;
    KxOpHyperlinkCategoriesSet* standard = CategoriesSet(kStandard);
    // Tested before the plugin: without the standard set the call fails even for a null plugin,
    // and with it a null plugin succeeds and adds nothing.
    if (!standard) return false;
    if (!plugin) return true;
    KxUString text;
    plugin->GetCategoryText(&text);
    // A plugin without a category is skipped and still reported as true, so true does not mean
    // that a category was added. Null text data is replaced by an empty string.
    if (!plugin->HasNoCategory())
        standard->AddPluginCategory(plugin->GetName(), text.GetData() ? text.GetData() : u"");
    return true;
}

void KxOpGlobalProps::AttachCategoriesDocument(KxOpState* document) {
    KxUOptionGlobalLock lock;
    for (const char* path : {kStandard, kUserDefined}) {
        if (KxOpHyperlinkCategoriesSet* set = CategoriesSet(path)) set->SetDocument(document);
    }
}

void KxOpGlobalProps::RefreshCategories(KxOpState* document) {
    KxUOptionGlobalLock lock;
    // These early exits leave the flag alone, so a call with no document, or one made while
    // options are being defined, does not use up the single refresh.
    if (!document || KxUOptionSet::IsDefiningOptions() || g_categoriesRefreshed) return;
    // Set before the collection starts, so a nested call from the same thread would return at once
    // instead of collecting again.
    g_categoriesRefreshed = true;
    KxUPtrVector<KxUName> names;
    KxOpCollectURLCategories(document, &names, KxOpFindCache::eModeCategories);
    for (int32_t i = 0; i < names.GetLength(); ++i) {
        if (!FindCategory(names.GetAt(i))) AddUserCategory(names.GetAt(i));
        // Every collected name holds a reference that this loop must give back, whether the name
        // was added or was already known.
        KxUName::Release(names.GetAt(i));
    }
}

void KxOpGlobalProps::ResetCategoriesRefresh() {
    KxUOptionGlobalLock lock;
    // Only permits another collection. Categories already added stay, and the next refresh passes
    // over them because FindCategory finds them.
    g_categoriesRefreshed = false;
}

// ---- smart tags

void KxOpGlobalProps::DefineSmartTagOptions() {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* tags = KxOaNewGroup(kKxOpGroupFlags);
    tags->DefineBool("enabled", false, 0, 0, nullptr, nullptr);
    tags->DefineBool("hide_category", false, 0, 0, nullptr, nullptr);
    // The parent group is published first because the definitions path lies beneath it.
    KxOaPublishGroup(kSmartTags, tags, 0, 0, nullptr, "option_INTERFACE_SMARTTAGS");
    KxOaPublishGroup(kDefinitions, new KxOpSmartTagDefinitions(), 0, 0, "pane",
                     "option_INTERFACE_SMARTTAGS_DEFINITION");
    KxOpApplyLoadedArray(kDefinitions);
}

void KxOpGlobalProps::RemoveSmartTagOptions() {
    KxOpRemoveGroups(&kSmartTags, 1);
}

bool KxOpGlobalProps::GetSmartTagsEnabled() {
    return KxOpGetBool(kSmartTags, "enabled");
}

bool KxOpGlobalProps::SetSmartTagsEnabled(bool on) {
    return KxOpSetBool(kSmartTags, "enabled", on);
}

bool KxOpGlobalProps::GetSmartTagsHideCategory() {
    return KxOpGetBool(kSmartTags, "hide_category");
}

int32_t KxOpGlobalProps::GetSmartTagDefinitionCount() {
    KxUOptionGlobalLock lock;
    KxOpSmartTagDefinitions* definitions = Definitions();
    return definitions ? definitions->GetCount() : 0;
}

KxOpPropertyOptionSet* KxOpGlobalProps::GetSmartTagDefinition(int32_t index) {
    KxUOptionGlobalLock lock;
    KxOpSmartTagDefinitions* definitions = Definitions();
    // Checked before the subset is fetched: with three definitions, 0 to 2 are valid, while -1 and
    // 3 give null. As with FindCategory, the result should be used under a lock that the caller
    // holds.
    if (!definitions || index < 0 || index >= definitions->GetCount()) return nullptr;
    return dynamic_cast<KxOpPropertyOptionSet*>(definitions->GetSubSet(index));
}

KxUName* KxOpGlobalProps::GetSmartTagCategory(int32_t index) {
    KxUOptionGlobalLock lock;
    // A bad index travels through as a null set and comes out as a null name; otherwise the caller
    // owns a reference and must release it.
    return NameOf(GetSmartTagDefinition(index), "category");
}

KxUName* KxOpGlobalProps::GetSmartTagProperty(int32_t index) {
    KxUOptionGlobalLock lock;
    return NameOf(GetSmartTagDefinition(index), "property");
}

uint32_t KxOpGlobalProps::GetSmartTagDefinitionFlags(int32_t index) {
    GetSmartTagDefinition(index);
    return 0;
}

void KxOpGlobalProps::AttachSmartTagDocument(KxOpState* document) {
    KxUOptionGlobalLock lock;
    if (KxOpSmartTagDefinitions* definitions = Definitions()) definitions->SetDocument(document);
}

bool KxOpGlobalProps::ReplaceSmartTagDefinitions(const KxOpSmartTagEntry* entries, int32_t count,
                                                 KxUString* errorText) {
    KxUOptionGlobalLock lock;
    KxOpSmartTagDefinitions* definitions = Definitions();
    // When the definitions set is missing, this returns false without touching errorText, so a
    // failure may come with no message.
    return definitions && definitions->ReplaceDefinitions(entries, count, errorText);
}

int32_t KxOpGlobalProps::ListFindCacheCategories(KxOpFindCache* cache, KxUPtrVector<KxUName>* out) {
    if (!cache) return 0;
    // Brings the cache up to date for categories before its sorted children are counted and read.
    KxOpFindCache::Update(cache, KxOpFindCache::eModeCategories);
    for (int32_t i = 0; i < cache->GetSortedCount(); ++i) {
        KxUName* name = cache->GetSortedChild(i)->GetName();
        // Each listed name gets its own reference, which the caller must release, as
        // RefreshCategories does with the names it collects.
        name->AddRef();
        out->PushBack(name);
    }
    // The number appended, not the length of the list: if out already held 2 names and the cache
    // has 3, out ends with 5 and the result is 3.
    return cache->GetSortedCount();
}
