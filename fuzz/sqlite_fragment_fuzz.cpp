// Fragments of undo and redo entries, as log rows hold them: the input's first byte picks the
// insert or the update form, the rest is the fragment's UTF-16 text. What parses is made into
// its statement text and bound, as an application would.
#include <sqlite3.h>

#include <vector>

#include "fuzz/fuzz_setup.h"
#include "storage/sqlite_change_fragment.h"
#include "storage/sqlite_connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    static KxUSQLiteConnection* connection = [] {
        KxUSQLiteStatement::Init();
        auto* opened = new KxUSQLiteConnection;
        opened->Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
        return opened;
    }();
    KxFuzzInput input(data, size);
    const bool insert = input.Byte() % 2 == 0;
    std::vector<char16_t> text(input.RestSize() / 2);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(input.Rest()[2 * i] | input.Rest()[2 * i + 1] << 8);
    KxUSQLiteChangeFragment fragment;
    const int32_t length = int32_t(text.size());
    if (!(insert ? fragment.ParseInsert(text.data(), length) : fragment.ParseUpdate(text.data(), length)))
        return 0;
    KxUString sql;
    insert ? fragment.AppendInsert(&sql) : fragment.AppendUpdate(&sql);
    KxUString select;
    select.Assign(u"SELECT 1");
    for (int32_t i = 1; i <= fragment.GetCount() && i <= 999; ++i) select.AppendFormat(u", ?%d", i);
    KxUSQLiteStatement statement;
    if (fragment.GetCount() <= 999 && statement.PrepareWide(connection, select.GetData(), nullptr) == 0 &&
        fragment.Bind(&statement))
        statement.Step();
    return 0;
}
