// The smart-tag text of an object: each definition's property, looked for by a search over the
// one occurrence, on the object and then on its parents.
#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/find.h"

namespace {

// A missing name and a name without a user text both become an empty string, because the formats
// below need a text that is not null.
const char16_t* UserText(const KxUName* name) {
    return name && name->GetUserName() ? name->GetUserName() : u"";
}

}  // namespace

void KxOpKernel::GetSmartTagText(KxOaInstanceLink* path, const char16_t* separator, KxUString* out) {
    out->SetEmpty();
    if (!path) return;
    KxOaPartition* main = GetScene();
    const KxUData noValue;
    KxUString line;
    const int32_t count = KxOpGlobalProps::GetSmartTagDefinitionCount();
    for (int32_t i = 0; i < count; ++i) {
        KxUName* category = KxOpGlobalProps::GetSmartTagCategory(i);
        KxUName* property = KxOpGlobalProps::GetSmartTagProperty(i);
        line.SetEmpty();
        // The walk ends at the first occurrence that gives a line, so an object's own value wins
        // over its parents'. It stops short of the scene's partition, whose properties never show;
        // without a scene it goes up to the root.
        for (KxOaInstanceLink* at = path; at && (!main || at->node != main) && line.GetLength() == 0;
             at = at->parent)
            GetPropertyTagLine(category, property, noValue, at, &line);
        if (line.GetLength() > 0) {
            if (out->GetLength() > 0) out->Append(separator);
            out->Append(line.GetData());
        }
        if (property) KxUName::Release(property);
        if (category) KxUName::Release(category);
    }
}

void KxOpKernel::GetPropertyTagLine(KxUName* category, KxUName* property, const KxUData& testValue,
                                    KxOaInstanceLink* path, KxUString* out) {
    out->SetEmpty();
    KxOpFindSpec specification;
    auto* condition = new KxOpFindCondition();
    condition->Construct(category, property, 0, eFindProp, testValue);
    specification.AddCondition(condition);
    specification.GetLocator().GetSelection().AddPath(path);
    specification.SetMode(eFindSelected);

    KxOpFind find(this, &specification);
    if (find.FindFirst() != KxOpFind::eFound || find.GetConditionStateCount() == 0) return;
    // This refers to a value inside the search, so the search has to live until the text is made.
    const KxUData& value = find.GetConditionState(0)->value;
    KxUString text;
    // A stored length means something only with the partition's unit: 2500 in millimetres shows as
    // 2.5 in metres.
    if (KxOaPartition* main = GetScene())
        KxOaFormatDataWithUnits(value, int32_t(main->GetLinearUnit()), int32_t(main->GetUnitWord()), &text,
                                true);
    else
        KxOaData::ToString(value, &text, true);
    // A property that exists with an empty text leaves the line empty, so the caller tries the
    // parent next.
    if (text.GetLength() == 0) return;
    if (KxOpGlobalProps::GetSmartTagsHideCategory())
        out->Format(u"%s: %s", UserText(property), text.GetData());
    else
        out->Format(u"%s %s: %s", UserText(category), UserText(property), text.GetData());
}
