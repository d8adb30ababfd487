/* Loads libquenlith.so with every symbol bound now, in a process that links nothing else, and
 * starts and ends the bridge component through the loaded functions, and writes a vector through
 * them. Usage: quenlith_dlopen <library>. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>

/* Only for its types: the header compiles as C99; the functions are looked up by name. */
#include "bridge/quenlith_bridge.h"

typedef int32_t (*Call)(void);

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "quenlith_dlopen: %s\n", dlerror());
        return 1;
    }
    Call init = (Call)dlsym(library, "KxOpBimViewerBridgeInit");
    Call initialised = (Call)dlsym(library, "KxOpBimViewerBridgeIsInitialised");
    Call term = (Call)dlsym(library, "KxOpBimViewerBridgeTerm");
    if (!init || !initialised || !term) {
        fprintf(stderr, "quenlith_dlopen: a bridge function is missing\n");
        return 1;
    }
    typedef int32_t (*WriteVector)(void*, const KxLVec3f*, KxUString8*);
    WriteVector write = (WriteVector)dlsym(library, "KxOpBridgeWriteVector3");
    const KxLVec3f vector = {1, 2, 3};
    const int32_t first = init();
    /* A null out text answers failure and touches nothing. */
    const int32_t refused = write ? write(NULL, &vector, NULL) : 1;
    const int32_t up = initialised();
    const int32_t last = term();
    printf("quenlith_dlopen: init %d, initialised %d, term %d, null out text %d\n", (int)first, (int)up, (int)last,
           (int)refused);
    return first != 0 && up == 1 && last == 1 && initialised() == 0 && refused == 0 ? 0 : 1;
}
