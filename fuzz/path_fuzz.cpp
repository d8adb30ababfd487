// Path objects read from a scene stream of any version through the object reader, then resolved
// and measured. Head byte: bit 0 a scene context, bit 1 a stream without header whose version is
// the next byte.
#include <vector>

#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_setup.h"
#include "math/box.h"
#include "math/transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPathSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int32_t headerless = (flags & 2) ? input.Byte() % 250 : 0;
    KxUStreamBuffer sink;
    sink.SetBuffer(input.Rest(), input.RestSize(), 1);
    KxOaStreamContext context;
    // Paths do not hold their nodes: the harness does, from the moment each path is read, so that
    // a later read that fails and drops its objects cannot take them away.
    std::vector<KxOaNode*> held;
    {
        KxUReadStream reader(&sink);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        if (flags & 1) KxOaStreamContext::Attach(reader, &context);
        if (headerless) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = headerless;
        }
        if (reader.Begin(headerless == 0, false)) {
            const KxOaPath* previous = nullptr;
            for (int32_t i = 0; i < 64 && !reader.error; ++i) {
                KxOaPath* path = KxOaReadPathObject(&reader);
                if (!path) break;
                for (int32_t n = 0; n < path->GetLength(); ++n) {
                    path->GetAt(n)->AddRef();
                    held.push_back(path->GetAt(n));
                }
                KxLBox3f box;
                KxOaPathComputeBoundingBox(*path, &box);
                KxOaNode* node = nullptr;
                (void)KxOaPathFindAttributeByTypeName(*path, "KxOaExTrans", false, &node);
                (void)KxOaPathFindLink(*path);
                if (previous) (void)(previous->IsPrefixOf(*path) || previous->Equals(*path));
                previous = path;
            }
            reader.End(true);
        }
    }
    for (KxOaNode* node : held) KxOaBase::Release(node);
    context.Clear();
    return 0;
}
