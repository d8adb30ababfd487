/*
 * Carries option sets to and from an XML stream by walking them recursively. WriteSet writes a set
 * and then each option, calling itself for nested sets, while ReadXml finds the first set element
 * and lets ReadXmlContent build the options, again recursively. Each element entered through
 * NextChildElement is closed with EndElement before the next one is asked for, skipped elements
 * included, which keeps the stream at the right level.
 */
#include "runtime/option_xml.h"

#include "runtime/data.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "storage/xml_stream.h"

namespace {

constexpr const char16_t* kSetElement = u"optionset";
constexpr const char16_t* kArrayElement = u"optionarray";
constexpr const char16_t* kOptionElement = u"option";

bool IsSetElement(const KxUString& name) {
    return KxUWcsEqual(name.GetData(), kSetElement) || KxUWcsEqual(name.GetData(), kArrayElement);
}

// The array flag goes on before any content is read, so options are added to a set that already
// knows it is an array.
KxUExOptionSet* NewSetFor(const KxUString& element) {
    KxUExOptionSet* set = new KxUExOptionSet();
    if (KxUWcsEqual(element.GetData(), kArrayElement)) set->SetFlags(kKxUOptionSetArray);
    return set;
}

const char* TextOf(const KxUString8& text) {
    return text.GetData() ? text.GetData() : "";
}

bool WriteSet(KxUOptionSet* set, const char* name, KxUXMLStream* archive) {
    // Leaving a set out counts as success. For a nested set this drops the whole option, name
    // included.
    if (set->GetFlags() & kKxUOptionSetTransient) return true;
    const char16_t* element = set->IsArray() ? kArrayElement : kSetElement;
    archive->BeginElement(element, false);
    KxUString8 text;
    text.Assign(name);
    archive->String8Attribute(u"name", &text);
    KxUData value;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        const char* optionName = set->GetOptionName(i);
        KxUOptionSet* subSet = set->GetValue(i, &value);
        // The nested element carries the option's name, not the name the nested set has itself.
        if (subSet) {
            WriteSet(subSet, optionName, archive);
            continue;
        }
        archive->BeginElement(kOptionElement, false);
        if (optionName && *optionName) {
            text.Assign(optionName);
            archive->String8Attribute(u"name", &text);
        }
        int32_t tag = int32_t(set->GetOptionTag(i));
        // The reader starts from 0, so a zero tag needs no attribute.
        if (tag != 0) archive->Int32Attribute(u"flags", &tag);
        value.Serialise(archive);
        archive->EndElement(kOptionElement);
    }
    return archive->EndElement(element);
}

}  // namespace

KxUExOptionSet* KxUExOptionSet::ReadXml(KxUXMLStream* archive) {
    KxUString element;
    while (archive->NextChildElement(&element)) {
        if (!IsSetElement(element)) {
            // Closed without looking inside, so a set nested in a foreign element is not found.
            archive->EndElement(element.GetData());
            continue;
        }
        KxUExOptionSet* set = NewSetFor(element);
        KxUString8 name;
        archive->String8Attribute(u"name", &name);
        set->SetName(TextOf(name));
        set->ReadXmlContent(archive);
        archive->EndElement(element.GetData());
        return set;
    }
    return nullptr;
}

bool KxUExOptionSet::ReadXmlContent(KxUXMLStream* archive) {
    KxUString element;
    KxUString8 text;
    while (archive->NextChildElement(&element)) {
        const bool isSet = IsSetElement(element);
        if (!isSet && !KxUWcsEqual(element.GetData(), kOptionElement)) {
            archive->EndElement(element.GetData());
            continue;
        }
        KxUOption* option = new KxUOption();
        // The string is shared by all options of the loop; without clearing it, an option with no
        // name could take over the previous text.
        text.Assign(nullptr);
        archive->String8Attribute(u"name", &text);
        option->SetName(TextOf(text));
        option->flags = kKxUOptionOwnName;
        if (isSet) {
            KxUExOptionSet* subSet = NewSetFor(element);
            // The name read above stays with the option; the nested set gets only its content.
            subSet->ReadXmlContent(archive);
            option->SetSubSet(subSet);
        } else {
            int32_t tag = 0;
            archive->Int32Attribute(u"flags", &tag);
            option->tag = uint32_t(tag);
            // Still holds the option's name, which must not pass for a class.
            text.Assign(nullptr);
            if (archive->String8Attribute(u"class", &text)) option->SetClass(text.GetData());
            option->value.Serialise(archive);
        }
        AddOption(option);
        archive->EndElement(element.GetData());
    }
    return true;
}

bool KxUOptionSet::WriteXml(KxUXMLStream* archive) {
    return WriteSet(this, GetName(), archive);
}
