/*
 * Keeps one unowned callback pointer for the program; Set replaces it.
 */
#include "win32/api_callback.h"

namespace {

KxOwApiCB* g_callback = nullptr;

}  // namespace

KxOwApiCB* KxOwApiCB::Get() {
    return g_callback;
}

void KxOwApiCB::Set(KxOwApiCB* callback) {
    g_callback = callback;
}
