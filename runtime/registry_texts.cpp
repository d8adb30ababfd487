/*
 * Chooses the wording of registry messages and fills in their arguments; a text from the resource
 * table replaces the built-in one as long as that table is initialised.
 */
#include "runtime/registry_texts.h"

#include "runtime/resource.h"
#include "runtime/string.h"

namespace kx_registry_texts {

namespace {

const char16_t* Translated(const char* name, const char16_t* builtIn) {
    return KxUResource::IsInitialised() ? KxUResource::LookUp(name, builtIn) : builtIn;
}

}  // namespace

// The five arguments are the root key's name, the key path and the value name, then the first two
// again, so a translation must keep that order.
const char16_t* ReadFailure() {
    return Translated(
        "kxuregistry_failed_to_read_entry",
        u"Error reading from registry entry: %s\\%s\\%s -- either repair/re-install Vuvazovudi or ask "
        u"your administrator to provide your user account with sufficient permissions for the key %s\\%s.");
}

const char16_t* WriteFailure() {
    return Translated(
        "kxuregistry_failed_to_write_entry",
        u"Error writing to registry entry: %s\\%s\\%s -- please ask your administrator to provide your "
        u"user account with sufficient permissions for the key %s\\%s.");
}

const char16_t* DefaultEntryName() {
    return Translated("kxuregistry_default_registry_entry_name", u"(Default)");
}

void Substitute(const char16_t* text, const char16_t* const* arguments, int32_t count, KxUString* out) {
    out->SetEmpty();
    int32_t next = 0;
    for (const char16_t* p = text; p && *p; ++p) {
        if (p[0] == u'%' && p[1] == u'%') {
            out->AppendChar(u'%');
            ++p;
        } else if (p[0] == u'%' && (p[1] == u's' || (p[1] == u'l' && p[2] == u's'))) {
            // A placeholder beyond count vanishes, and a null argument becomes empty text.
            if (next < count) out->Append(arguments[next] ? arguments[next] : u"");
            ++next;
            // Skips all but the last character of the placeholder, 1 for %s and 2 for %ls; the
            // loop's own step passes that last one.
            p += p[1] == u'l' ? 2 : 1;
        } else {
            out->AppendChar(*p);
        }
    }
}

}  // namespace kx_registry_texts
