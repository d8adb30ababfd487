// A find specification's binary form at stream versions 5, 35, 59 and 60 (head bits 0-1), the
// locator alone (head bit 2; below version 36 its path-list form), read below a small placed model
// through a complete path table, a sub-object selection element (head bit 3) or a find-spec element,
// whose paths below version 36 run from the model's root (head bit 6); with head bit 4, the rest is a
// byte block of paths, with head bit 5 a "findspec" archive.
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_find_specs.h"
#include "fuzz/fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    KxFuzzSetUp();
    if (size && (data[0] & 16)) {
        KxFuzzFindSpecSetUp();
        KxOpFindLocator locator;
        locator.ReadPathBlock(data + 1, size - 1);
        for (int32_t i = 0; i < locator.GetPathCount(); ++i)
            if (!locator.GetPathAt(i).key || locator.GetPathAt(i).key->empty())
                std::abort();  // a block has its key
        return 0;
    }
    if (size && (data[0] & 32)) {
        KxFuzzFindSpecSetUp();
        KxUXMLSource source;
        source.data = data + 1;
        source.size = size - 1;
        std::unique_ptr<KxUXMLStream> reader(KxUXMLStream::OpenReader(source, 1));
        if (!reader || !reader->BeginDocument(u"exchange", 1)) return 0;
        KxOpFindSpec spec;
        spec.Serialise(reader.get());
        if (spec.GetMode() < eFindSelected || spec.GetMode() > eFindAll) std::abort();  // only named modes
        for (int32_t i = 0; i < spec.GetConditionCount(); ++i)
            if (spec.GetCondition(i)->GetTest() < eFindNever ||
                spec.GetCondition(i)->GetTest() > eFindWithinWeek)
                std::abort();  // only named tests
        const KxOpFindSpec copy(spec);
        if (!(copy == spec)) std::abort();
        return 0;
    }
    KxFuzzReadFindSpecBytes(
        data, size, [](uint8_t head, KxUReadStream& reader, const KxOaPathIndexTable& table, KxOaNode* root) {
            if (head & 64) {
                KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr, root,
                                               nullptr);
                context.pathTable = const_cast<KxOaPathIndexTable*>(&table);
                KxOpFindSpecElement element;
                element.Read(context, 0);
                KxOpFindSpecElement copy;
                copy.CopyFrom(element);
                if (!copy.GetSpec().IsSameScope(element.GetSpec()) ||
                    copy.GetSpec().GetConditionCount() != element.GetSpec().GetConditionCount())
                    std::abort();  // an element's copy keeps what was read
                return;
            }
            if (head & 8) {
                KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, nullptr,
                                               nullptr, nullptr);
                KxOpSubObjectSelectionElement element;
                element.Read(context, 0);
                for (const int32_t* id = element.GetIdentifiers().Begin();
                     id != element.GetIdentifiers().End(); ++id)
                    if (!element.Contains(uint32_t(*id))) std::abort();  // every identifier is in the lookup
                return;
            }
            KxOpFindSpec spec;
            if (head & 4)
                KxFuzzReadLocator(&spec.GetLocator(), reader, table, root);
            else
                spec.ReadBinary(reader, table);
            const KxOpFindSpec copy(spec);
            if (!copy.IsSameScope(spec)) std::abort();  // a copy keeps the scope it was made from
            KxUString text;
            spec.GetLocator().ToText(&text);
        });
    return 0;
}
