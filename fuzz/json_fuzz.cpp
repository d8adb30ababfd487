// The JSON tree's parser and both printers, then the typed stream reading the same text: a program
// of read calls from the input's head walks the document.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_setup.h"
#include "math/vector.h"
#include "storage/json_stream.h"
#include "storage/json_tree.h"

namespace {

// Runs one read call chosen by op % 20 and drops its result. The top three bits of the same byte,
// 0 to 7, serve as the argument where one is needed: 162 leaves 2 and shifts down to 5, so it
// enters an array of size 5.
void Step(KxUJsonStream* r, uint8_t op) {
    KxUString8 text8;
    KxUString text;
    KxLVec3f vector{};
    int32_t version = 0;
    static const char* const kNames[] = {"Type", "Version", "a", "b", "name", "list"};
    switch (op % 20) {
        case 0:
            r->EnterObject();
            break;
        case 1:
            r->EnterArray();
            break;
        case 2:
            r->EnterArrayOfSize(op >> 5);
            break;
        case 3:
            r->LeaveObject();
            break;
        case 4:
            r->LeaveArray();
            break;
        case 5:
            // The second remainder fits the shifted value to the six names: 225 selects this case,
            // shifts to 7 and asks for "Version".
            r->HasMember(kNames[(op >> 5) % 6]);
            break;
        case 6:
            r->ReadHeader(&text8, &version);
            break;
        case 7:
            r->SkipElement();
            break;
        case 8:
            r->ReadBool();
            break;
        case 9:
            r->ReadInt32();
            break;
        case 10:
            r->ReadDouble();
            break;
        case 11:
            r->ReadInt64Number();
            break;
        case 12:
            r->ReadInt64();
            break;
        case 13:
            r->ReadUInt64();
            break;
        case 14:
            r->ReadString8(&text8);
            break;
        case 15:
            r->ReadWideString(&text);
            break;
        case 16:
            r->ReadVec3(&vector);
            break;
        // Remainders 17 to 19 land here and only query the error state.
        default:
            r->HasError();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static const bool json = [] {
        KxUJsonStream::Init();
        return true;
    }();
    (void)json;
    KxFuzzInput input(data, size);
    // The remainder is at most 64, exactly the capacity of program.
    const int32_t steps = input.Byte() % 65;
    uint8_t program[64];
    for (int32_t i = 0; i < steps; ++i) program[i] = input.Byte();
    // The copy adds the terminating zero that the parsers rely on, as they get a pointer without a
    // length.
    const std::string text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());

    KxUJsonNode* root = KxUJsonParse(text.c_str());
    if (root) {
        // Both printers hand over heap text that the caller must free.
        free(KxUJsonPrint(root));
        free(KxUJsonPrintCompact(root));
        KxUJsonGetSize(root);
        KxUJsonFindMember(root, "Type");
        KxUJsonDelete(root);
    }
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    // A failed parse runs no steps, and the first error ends the program early; EndRead and Delete
    // follow in either case.
    if (r->Parse(text.c_str()))
        for (int32_t i = 0; i < steps && !r->HasError(); ++i) Step(r, program[i]);
    r->EndRead();
    r->Delete();
    return 0;
}
