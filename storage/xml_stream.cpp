// The archive's shared routines and the factory hook. The hook is filled with the pugixml
// factory by the first initialisation of the component; a host may replace or empty it.
#include "storage/xml_stream.h"

#include <ctime>

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_time.h"
#include "runtime/text_convert.h"
#include "storage/xml_stream_pugi.h"

namespace {

// The two components are counted separately. InitDOM also initialises the stream component, so
// each InitDOM needs its own TermDOM and each Init its own Term.
KxUComponent g_xml_stream_component;
KxUComponent g_domComponent;
const KxUXMLStreamFactory* g_factory = nullptr;
constexpr const char* kValidateOption = "general.xml.validate";

}  // namespace

// The set-up runs only when KxUComponent::Init answers true. It overwrites a factory that was set
// earlier, so a host installs its own after this call.
void KxUXMLStream::Init() {
    if (!KxUComponent::Init(&g_xml_stream_component, "KxUXMLStream")) return;
    KxUOption::Init();
    KxUOptionSet::DefineGlobalBool(kValidateOption, true, 1, 0, nullptr, nullptr);
    g_factory = KxUXMLStreamPugiFactory();
}

// Undoes Init in reverse order, the option before the option component it lives in. g_factory
// keeps its value.
void KxUXMLStream::Term() {
    if (!KxUComponent::Term(&g_xml_stream_component)) return;
    KxUOptionSet::RemoveGlobalOption(kValidateOption);
    KxUOption::Term();
}

int32_t KxUXMLStream::IsInitialised() {
    return g_xml_stream_component.initCount;
}

void KxUXMLStream::InitDOM() {
    if (!KxUComponent::Init(&g_domComponent, "KxUXMLDOMStream")) return;
    Init();
    KxUError::Init();
    KxUString::Init();
    KxUResource::Init();
}

// Ends the components in the reverse of InitDOM's order, the stream component last because it was
// started first.
void KxUXMLStream::TermDOM() {
    if (!KxUComponent::Term(&g_domComponent)) return;
    KxUResource::Term();
    KxUString::Term();
    KxUError::Term();
    Term();
}

int32_t KxUXMLStream::IsDOMInitialised() {
    return g_domComponent.initCount;
}

void KxUXMLStream::SetFactory(const KxUXMLStreamFactory* factory) {
    g_factory = factory;
}

const KxUXMLStreamFactory* KxUXMLStream::GetFactory() {
    return g_factory;
}

// A factory may leave either function pointer null; that operation then answers null, just as with
// an empty hook.
KxUXMLStream* KxUXMLStream::OpenReader(const KxUXMLSource& source, int32_t flags) {
    return g_factory && g_factory->openReader ? g_factory->openReader(source, flags) : nullptr;
}

// The source is a local, so a factory must not keep a reference to it after returning.
KxUXMLStream* KxUXMLStream::OpenReader(const char16_t* path, int32_t flags) {
    KxUXMLSource source;
    source.path = path;
    return OpenReader(source, flags);
}

KxUXMLStream* KxUXMLStream::CreateWriter(const KxUXMLTarget& target, int32_t version, int32_t a, int32_t b) {
    return g_factory && g_factory->createWriter ? g_factory->createWriter(target, version, a, b) : nullptr;
}

KxUXMLStream* KxUXMLStream::CreateWriter(const char16_t* path, int32_t version, int32_t a, int32_t b) {
    KxUXMLTarget target;
    target.path = path;
    return CreateWriter(target, version, a, b);
}

KxUXMLStream::~KxUXMLStream() = default;

void KxUXMLStream::SetViewLinkResolver(KxUXMLViewLinkResolver* resolver, KxUXMLStream* archive) {
    if (archive) archive->m_resolver = resolver;
}

void KxUXMLStream::SetError(int32_t code, const char16_t* text) {
    if (code == 0) {
        m_errorCode = 0;
        m_errorText.Assign(u"");
        return;
    }
    if (m_errorCode != 0) return;
    m_errorCode = code;
    KxUString location;
    GetLocation(&location);
    m_errorText.Format(u"%ls (%ls)", text ? text : u"", location.GetData() ? location.GetData() : u"");
}

bool KxUXMLStream::SerialiseDate(int64_t* seconds, bool optional) {
    tm utc = {};
    int32_t fields[6] = {};
    if (IsWriting()) {
        KxUSysTime::ToUtc(&utc, *seconds);
        // tm counts years from 1900 and months from 0: March 2024 is held as 124 and 2 and is
        // written as 2024 and 3.
        const int32_t values[6] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                   utc.tm_hour,        utc.tm_min,     utc.tm_sec};
        for (int32_t i = 0; i < 6; ++i) fields[i] = values[i];
    }
    // An absent optional element also answers false; *seconds then keeps its value.
    if (!BeginElement(u"date", optional)) return false;
    static const char16_t* const kNames[6] = {u"year", u"month", u"day", u"hour", u"minute", u"second"};
    bool ok = true;
    // The call stands before ok, so the remaining attributes are still tried after one has failed,
    // and EndElement below still closes the element. One missing attribute makes the result false
    // and leaves *seconds as it was.
    for (int32_t i = 0; i < 6; ++i) ok = Int32Attribute(kNames[i], &fields[i]) && ok;
    ok = EndElement(u"date") && ok;
    if (ok && !IsWriting()) {
        *seconds = KxUSysTime::FromUtcFields(fields);
    }
    return ok;
}

bool KxUXMLStream::SerialiseName(KxUName** name, KxUNameTable* table, bool optional) {
    const bool writing = IsWriting();
    // A null name writes no element at all. Reading that back answers false and leaves *name
    // alone, without an error only if optional is set.
    if (writing && !*name) return true;
    char16_t* internal = nullptr;
    char16_t* user = nullptr;
    if (writing) {
        KxUWcsAssignFromUtf8(&internal, (*name)->GetInternalName());
        user = KxUWcsDup((*name)->GetUserName());
    }
    bool ok = BeginElement(u"name", optional);
    if (ok) {
        ok = WideAttribute(u"internal", &internal) && ok;
        ok = WideText(&user) && ok;
        ok = EndElement(u"name") && ok;
    }
    // When both texts are empty no name is created, and *name keeps its value although the result
    // is true.
    if (ok && !writing && ((internal && internal[0]) || (user && user[0]))) {
        KxUString8 utf8;
        KxUString8::FromWideUtf8(internal, &utf8, true);
        *name = KxUName::Create(user, utf8.GetData(), table);
    }
    // Both heap strings belong to this routine, and every path that could have filled them ends
    // here.
    KxUWcsFree(internal);
    KxUWcsFree(user);
    return ok;
}
