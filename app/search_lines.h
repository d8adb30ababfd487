#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "runtime/string.h"
#include "scene/property.h"

class KxOaInstanceLink;
class KxOpPropertyNode;
class KxOpState;
class KxUName;

// The texts of one search's found objects, as the search dialog lists them: a line
// "  <path>的属性"<property>"="<value>"" per object, whose path names the object and each named
// ancestor up to its model's root, outermost first, separated by "\". The texts of the ancestors
// are kept for the search, so that the objects of one parent share one walk up; a line costs its
// own text and nothing else. The property is looked up by its internal name; values are shown in
// the scene's display units.
class SearchLines {
public:
    // The scene's linear unit and unit word (0 and 1 without a scene) format the values.
    SearchLines(KxOpState* state, const KxUName* property, int32_t linearUnit, int32_t unitWord);
    ~SearchLines();
    SearchLines(const SearchLines&) = delete;
    SearchLines& operator=(const SearchLines&) = delete;

    // The line of a found object, valid until the next call: the property's display name and
    // value are empty for an object without it.
    const KxUString& GetLine(KxOaInstanceLink* path);
    // The object's path text into out (the empty text when nothing on the way is named).
    void GetPathText(KxOaInstanceLink* path, KxUString* out);

private:
    // The names on the way from the model's root down to the link, each followed by "\".
    const KxUString& PrefixOf(KxOaInstanceLink* link);
    // The link's formatted name into out; false when it has none.
    bool NameOf(KxOaInstanceLink* link, KxUString* out);
    void Format(const KxUData& value, KxUString* out);
    void AppendPathText(KxOaInstanceLink* path, KxUString* out);

    std::unique_ptr<KxOpPropertyNode> m_node;
    KxUName* m_nameProperty;  // counted
    const KxUName* m_property;
    int32_t m_linearUnit;
    int32_t m_unitWord;
    KxOaProperty m_scratch;
    KxUString m_text;
    KxUString m_line;
    KxUString m_empty;
    std::unordered_map<const KxOaInstanceLink*, KxUString> m_prefixes;
};
