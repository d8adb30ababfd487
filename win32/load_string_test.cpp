/*
 * Writes a small string table into a temporary folder and checks lookups that hit, miss and meet
 * malformed lines.
 */
#include "win32/load_string.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/string.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "win32/application_testing.h"

namespace load_string_test {

TEST(KxOmWin32LoadString, GivesTheWholeTextOfTheIdAndItsLength) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string long_text(300, 'x');
    // The table mixes both line endings, a text of 300 characters, a line without a tab and an id
    // with a stray letter.
    std::ofstream(dir.File("strings.txt"), std::ios::binary)
        << "100\tOpen\r\n101\t" << long_text
        << "\n102\t\xE4\xB8\xAD\xF0\x9F\x98\x80\nnonsense\n12x\tno\n103\t\n";
    const std::u16string folder = application_testing::Wide(dir.Path());
    struct Case {
        uint32_t id;
        std::u16string text;
    };
    // Id 102 has length 3, as its second character takes a surrogate pair. Id 103 has an empty
    // text and answers 0 just like the absent 999.
    const Case cases[] = {
        {100, u"Open"}, {101, std::u16string(300, u'x')}, {102, u"中\U0001F600"}, {103, u""}, {12, u""},
        {999, u""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        KxUString out;
        // The old content must be gone even when the id is not found.
        out.Assign(u"old");
        EXPECT_EQ(KxOmWin32LoadStringFrom(folder.c_str(), c.id, &out), int32_t(c.text.size()));
        EXPECT_EQ(std::u16string(out.GetData() ? out.GetData() : u""), c.text);
    }
    KxUString out;
    EXPECT_EQ(KxOmWin32LoadStringFrom(u"/nonexistent-folder", 100, &out), 0);
    EXPECT_EQ(KxOmWin32LoadStringFrom(folder.c_str(), 100, nullptr), 0);
}

}  // namespace load_string_test
