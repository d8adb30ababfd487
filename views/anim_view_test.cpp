/*
 * Checks which child types a saved animation accepts, and that its name and children survive
 * cloning. The runtime scope comes first in the test, so it outlives the strings and items made
 * after it.
 */
#include "views/anim_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace anim_view_test {

TEST(KxOpAnimView, TakesPlayableChildrenAndAnswersItsName) {
    const KxTestRuntimeScope runtime;
    struct Case {
        int32_t typeId;
        bool accepted;
    };
    // Covers the accepted ids, the gaps around them and a negative id.
    const Case cases[] = {{0, true},  {1, true},  {2, true},   {4, true},
                          {3, false}, {5, false}, {70, false}, {-1, false}};
    KxOpAnimView animation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeId);
        EXPECT_EQ(animation.AcceptsType(c.typeId), c.accepted);
    }
    EXPECT_EQ(animation.GetTypeId(), KxOpSavedItem::eTypeAnimation);
    EXPECT_EQ(animation.GetKind(), 2);
    KxUString name;
    // Filled beforehand so that the check proves an unnamed animation overwrites the string
    // instead of leaving it.
    name.Assign(u"stale");
    animation.GetAnimationName(&name, nullptr);
    EXPECT_EQ(name.GetLength(), 0) << "an unnamed animation has an empty name";
    animation.SetName(u"Walk through");
    animation.AppendChild(new KxOpFolderItem);
    std::unique_ptr<KxOpSavedItem> clone(animation.Clone());
    auto* copy = dynamic_cast<KxOpAnimView*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The child is counted through the clone, which the unique_ptr owns separately from the
    // original.
    EXPECT_EQ(copy->GetChildCount(), 1);
    copy->GetAnimationName(&name, nullptr);
    EXPECT_EQ(std::u16string(name.GetData()), u"Walk through");
}

}  // namespace anim_view_test
