// The archive form of a find specification: element "findspec" with its conditions and, when it
// has paths, its locator text. One routine per record serves both directions.
#include "selection/find.h"

#include "runtime/enum_table.h"
#include "runtime/name.h"
#include "storage/xml_stream.h"

namespace {

// These words are stored in archives, so renaming one makes existing archives unreadable for that
// mode.
KxUEnumSerialiser ModeNames() {
    KxUEnumSerialiser names;
    names.Add(eFindSelected, u"selected");
    names.Add(eFindBelow, u"below");
    names.Add(eFindAll, u"all");
    return names;
}

KxUEnumSerialiser TestNames() {
    // A word's position is the test's numeric value, "never" being 0, "equals" 6 and
    // "greater_than" 11. The order must therefore follow the enumeration, and a new word belongs
    // at its value's index.
    static const char16_t* const kNames[] = {
        u"never",    u"attrib",     u"no_attrib",  u"prop",        u"no_prop",       u"same_type",
        u"equals",   u"not_equals", u"less_than",  u"less_equal",  u"greater_equal", u"greater_than",
        u"contains", u"wildcard",   u"within_day", u"within_week",
    };
    KxUEnumSerialiser names;
    for (int32_t i = 0; i < int32_t(sizeof(kNames) / sizeof(kNames[0])); ++i) names.Add(i, kNames[i]);
    return names;
}

// An enumeration attribute; the table's error, the default kept, is the archive's.
bool SerialiseEnum(KxUEnumSerialiser names, const char16_t* attribute, int32_t* value, KxUXMLStream* archive,
                   int32_t defaultValue) {
    // The table is taken by value and so belongs to this call, and its error is passed to the
    // archive before it goes away.
    if (names.Serialise(attribute, value, archive, defaultValue)) return true;
    archive->SetError(names.GetErrorCode(), names.GetErrorMessage().GetData());
    return false;
}

// The optional element holding one name element: written only for a name; a name read that
// differs from the slot's is handed to replace.
template <typename Replace>
void SerialiseNameElement(const char16_t* element, KxUName* name, KxUXMLStream* archive, Replace replace) {
    const bool writing = archive->IsWriting() != 0;
    // Leaving the element out is how a null name is stored; on reading, an absent optional element
    // leaves the slot as it is.
    if (writing && !name) return;
    if (!archive->BeginElement(element, true)) return;
    // Reading starts from null, so if no name is read the slot is not replaced.
    KxUName* read = writing ? name : nullptr;
    archive->SerialiseName(&read, KxUName::GetArchiveNameTable(), false);
    if (!writing && read && read != name) replace(read);
    archive->EndElement(element);
}

}  // namespace

// A failure is remembered in ok while the remaining parts are still processed. When reading, an
// unusable test word leaves eFindNever.
bool KxOpFindCondition::Serialise(KxUXMLStream* archive) {
    bool ok = SerialiseEnum(TestNames(), u"test", &m_test, archive, eFindNever);
    archive->Int32Attribute(u"flags", &m_flags);
    SerialiseNameElement(u"category", m_category, archive, [this](KxUName* n) { SetCategoryName(n); });
    SerialiseNameElement(u"property", m_property, archive, [this](KxUName* n) { SetPropertyName(n); });
    if (archive->BeginElement(u"value", false)) {
        // The call stands before ok, since the other way round && would skip the value after an
        // earlier failure.
        ok = m_value.Serialise(archive) && ok;
        archive->EndElement(u"value");
    } else {
        // Unlike category and property, the value element is required.
        ok = false;
    }
    return ok;
}

bool KxOpFindSpec::Serialise(KxUXMLStream* archive) {
    const bool writing = archive->IsWriting() != 0;
    // Done before the locator element is looked for, so an archive without one reads as the whole
    // model.
    if (!writing) m_locator.Reset();
    if (!archive->BeginElement(u"findspec", false)) return false;
    bool ok = SerialiseEnum(ModeNames(), u"mode", &m_mode, archive, eFindAll);
    archive->Int32Attribute(u"disjoint", &m_disjoint);
    if (archive->BeginElement(u"conditions", false)) {
        if (writing) {
            for (int32_t i = 0; i < m_conditions.GetLength(); ++i) {
                archive->BeginElement(u"condition", false);
                ok = m_conditions.GetAt(i)->Serialise(archive) && ok;
                archive->EndElement(u"condition");
            }
        } else {
            KxUString name;
            while (archive->NextChildElement(&name)) {
                if (KxUWcsEqual(name.GetData(), u"condition")) {
                    auto* condition = new KxOpFindCondition;
                    // Added before it is read, so the specification owns it even if reading fails.
                    m_conditions.PushBack(condition);
                    ok = condition->Serialise(archive) && ok;
                }
                // Children with other names are passed over, but they too must be closed by their
                // own name before the next is asked for.
                archive->EndElement(name.GetData());
            }
        }
        archive->EndElement(u"conditions");
    } else {
        ok = false;
    }
    KxUString text;
    // A scope held only as a selection is not written.
    if (writing && m_locator.HasPaths()) {
        m_locator.ToText(&text);
        archive->BeginElement(u"locator", false);
        archive->Text(&text);
        archive->EndElement(u"locator");
    } else if (!writing && archive->BeginElement(u"locator", true)) {
        archive->Text(&text);
        // Parsed into a separate locator, so a text that yields no paths leaves the whole model
        // set above.
        KxOpFindLocator read;
        read.FromText(text.GetData());
        if (read.HasPaths()) {
            m_locator.GetSelection().Clear();
            m_locator.CopyPathsFrom(read);
        }
        archive->EndElement(u"locator");
    }
    // EndElement comes first, so the element is closed even when ok is already false.
    return archive->EndElement(u"findspec") && ok;
}
