#include "runtime/registry_texts.h"

#include "runtime/string.h"

namespace kx_registry_texts {

const char16_t* ReadFailure() {
    return u"Error reading from registry entry: %s\\%s\\%s -- either repair/re-install Vuvazovudi or ask "
           u"your administrator to provide your user account with sufficient permissions for the key %s\\%s.";
}

const char16_t* WriteFailure() {
    return u"Error writing to registry entry: %s\\%s\\%s -- please ask your administrator to provide your "
           u"user account with sufficient permissions for the key %s\\%s.";
}

const char16_t* DefaultEntryName() {
    return u"(Default)";
}

void Substitute(const char16_t* text, const char16_t* const* arguments, int32_t count, KxUString* out) {
    out->SetEmpty();
    int32_t next = 0;
    for (const char16_t* p = text; p && *p; ++p) {
        if (p[0] == u'%' && p[1] == u'%') {
            out->AppendChar(u'%');
            ++p;
        } else if (p[0] == u'%' && (p[1] == u's' || (p[1] == u'l' && p[2] == u's'))) {
            if (next < count) out->Append(arguments[next] ? arguments[next] : u"");
            ++next;
            p += p[1] == u'l' ? 2 : 1;
        } else {
            out->AppendChar(*p);
        }
    }
}

}  // namespace kx_registry_texts
