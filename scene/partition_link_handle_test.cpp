/*
 * Exercises link-handle records on small partitions whose trees are built first, since a record is
 * asked for through a node's first link. The tests follow a record from being free and re-pointed,
 * through being pinned to its link by a weak reference, to being freed with its tree or its
 * removed occurrence. Others check what a handle tells of colour, transparency, names and
 * transforms, and how an object handle is found. Several tests bind a weak reference before asking
 * for a second record, because otherwise the first one would be handed out again.
 */
#include "scene/partition_link_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "runtime/name.h"
#include "scene/geometry.h"
#include "scene/partition_testing.h"
#include "scene/transform_attribute.h"

namespace partition_link_handle_test {

namespace {

using scene_test::LinksOf;
using LinkHandles = scene_test::PartitionTest;

// Counts its destructions.
class CountedObject : public KxOaLinkHandleObject {
public:
    // The counter is borrowed, so it has to outlive the object; the tests keep it in a local that
    // is still alive when the handle goes.
    explicit CountedObject(int32_t* deaths) : m_deaths(deaths) {}
    ~CountedObject() override { ++*m_deaths; }

private:
    int32_t* m_deaths;
};

// Only red and the transparency are set. Green and blue keep the material's own default, which
// shows up as 0.8 in the expected colours.
KxOglAppearance* AppearanceOf(float red, float transparency) {
    auto* material = new KxOglMaterial;
    material->diffuse[0] = red;
    material->transparency = transparency;
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(material);
    return appearance;
}

std::vector<float> Colour(const KxOaLinkHandle* handle, bool original) {
    float colour[3];
    if (original)
        KxOaLinkHandleGetOriginalColour(handle, colour);
    else
        KxOaLinkHandleGetColour(handle, colour);
    return {colour[0], colour[1], colour[2]};
}

std::vector<double> Pair(const KxOaLinkHandle* handle, bool original) {
    // Starts at -1, which no expected answer contains, so an entry the getter failed to write
    // would show up in the comparison.
    double pair[2] = {-1, -1};
    if (original)
        KxOaLinkHandleGetOriginalAppearancePair(handle, pair);
    else
        KxOaLinkHandleGetAppearancePair(handle, pair);
    return {pair[0], pair[1]};
}

TEST_F(LinkHandles, AFreeRecordServesTheNextLinkUntilItIsReferenced) {
    auto* a = new KxOaExGeometry;
    auto* b = new KxOaExGeometry;
    auto* c = new KxOaExGeometry;
    KxOaPartition* partition = Partition({a, b, c});
    Build(partition);
    KxOaLinkHandle* first = KxOaPartition::GetLinkHandle(a->GetFirstLink());
    // Nobody has referenced the first record weakly, so the same record is pointed from a's link
    // to b's.
    KxOaLinkHandle* again = KxOaPartition::GetLinkHandle(b->GetFirstLink());
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->link, b->GetFirstLink());
    EXPECT_EQ(partition->FirstLinkHandle(), first);
    EXPECT_EQ(first->next, nullptr);

    // The reference pins the record to b's link, so the next request has to make a new one, which
    // goes to the head of the list.
    KxUWeakRef weak(first);
    KxOaLinkHandle* second = KxOaPartition::GetLinkHandle(c->GetFirstLink());
    EXPECT_NE(second, first);
    EXPECT_EQ(partition->FirstLinkHandle(), second);
    EXPECT_EQ(second->next, first);
    // Once referenced, a record stays with its link for good.
    weak.Reset();
    // With the second record referenced too, no free one is left. Dropping the first reference did
    // not free its record, as IsFree asks whether it was ever referenced, not whether it is now.
    KxUWeakRef onSecond(second);
    KxOaLinkHandle* third = KxOaPartition::GetLinkHandle(a->GetFirstLink());
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_EQ(first->link, b->GetFirstLink());
    EXPECT_EQ(partition->FirstLinkHandle(), third);
    // Throwing the tree away frees the records: their references read null.
    partition->InvalidateHierarchy();
    // A weak reference is how a holder learns that the record is gone; the plain pointers above
    // must not be followed from here on.
    EXPECT_EQ(onSecond.GetTarget(), nullptr);
    EXPECT_EQ(partition->FirstLinkHandle(), nullptr);
}

TEST_F(LinkHandles, ABatchTakesTheFreeRecordsAndMakesOneHandlePerLink) {
    auto* a = new KxOaExGeometry;
    auto* b = new KxOaExGeometry;
    auto* c = new KxOaExGeometry;
    KxOaPartition* partition = Partition({a, b, c});
    Build(partition);
    KxOaLinkHandle* held = KxOaPartition::GetLinkHandle(a->GetFirstLink());
    // Pins this record to a's link, so that the next request makes a separate, free one.
    KxUWeakRef onHeld(held);
    KxOaLinkHandle* spare = KxOaPartition::GetLinkHandle(b->GetFirstLink());
    ASSERT_NE(held, spare);
    KxOaInstanceLink* links[] = {a->GetFirstLink(), nullptr, b->GetFirstLink(), c->GetFirstLink()};
    KxOaLinkHandle* handles[4];
    // The batch finds one free record, the spare. The first entry takes it, the null entry is
    // passed over, and b and c each get a new record.
    KxOaPartition::GetLinkHandles(links, 4, handles);
    // The spare stood for b until now and is re-pointed to a. That a already has a referenced
    // record makes no difference, since records are not looked up by link.
    EXPECT_EQ(handles[0], spare) << "the free record serves first";
    EXPECT_EQ(handles[1], nullptr);
    for (int32_t i : {0, 2, 3}) {
        ASSERT_NE(handles[i], nullptr);
        EXPECT_EQ(handles[i]->link, links[i]);
        EXPECT_NE(handles[i], held);
    }
    // Inside a batch a free record is used up once taken, unlike in repeated single calls, where
    // the same one could come back for each link.
    EXPECT_NE(handles[2], handles[3]);
    EXPECT_EQ(held->link, a->GetFirstLink()) << "a referenced record is left alone";
    int32_t listed = 0;
    for (KxOaLinkHandle* handle = partition->FirstLinkHandle(); handle; handle = handle->next) ++listed;
    // The held record, the spare and the two new ones; the null entry adds none.
    EXPECT_EQ(listed, 4);
}

TEST_F(LinkHandles, TheHeldObjectGoesWithTheHandle) {
    auto* leaf = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf});
    Build(partition);
    int32_t deaths = 0;
    KxOaLinkHandle* handle = KxOaPartition::GetLinkHandle(leaf->GetFirstLink());
    handle->SetObject(new CountedObject(&deaths));
    handle->SetObject(new CountedObject(&deaths));
    // The second call released the first object; the second one is still held.
    EXPECT_EQ(deaths, 1);
    // Passing true frees the tree and with it the records, and each record deletes its object.
    // With false the links would only be taken off their nodes.
    partition->ClearInstanceLinks(true);
    EXPECT_EQ(deaths, 2);
}

TEST_F(LinkHandles, ColourAndPairComeFromTheFirstShapesMaterial) {
    auto* leaf = new KxOaExGeometry;
    auto* bare = new KxOaExGeometry;
    KxOaExGroup* group = Group({leaf, bare});
    KxOaPartition* partition = Partition({group});
    Build(partition);
    KxOaCoreShape* shape = Shape(leaf->GetFirstLink(), 0, 1);
    shape->SetAppearance(AppearanceOf(0.25f, 0.5f));
    // A second shape with other values: red 0.75 or transparency 0 in an answer would mean that
    // the wrong shape was asked.
    Shape(leaf->GetFirstLink(), 0, 1)->SetAppearance(AppearanceOf(0.75f, 0.0f));
    KxUWeakRef keep;
    KxOaLinkHandle* handle = KxOaPartition::GetLinkHandle(leaf->GetFirstLink());
    // Without this reference the requests in the loop below would re-point this record to the
    // group and the bare leaf.
    keep.Bind(handle);
    EXPECT_EQ(Colour(handle, false), (std::vector<float>{0.25f, 0.8f, 0.8f}));
    // The pair's second value is not stored anywhere: always 0.
    EXPECT_EQ(Pair(handle, false), (std::vector<double>{0.5, 0.0}));
    // After an override the original answers come from the replaced appearance.
    shape->SetOverrideAppearance(AppearanceOf(1.0f, 0.125f));
    // The override's red is 1 and the replaced one's 0.25, so each answer shows which appearance
    // it was read from.
    EXPECT_EQ(Colour(handle, false)[0], 1.0f);
    EXPECT_EQ(Colour(handle, true)[0], 0.25f);
    EXPECT_EQ(Pair(handle, false), (std::vector<double>{0.125, 0.0}));
    EXPECT_EQ(Pair(handle, true), (std::vector<double>{0.5, 0.0}));
    // A group occurrence, and one without shapes, give the defaults.
    for (KxOaInstanceLink* link : {group->GetFirstLink(), bare->GetFirstLink()}) {
        // This record is never referenced, so both rounds may get the same one. Its answers have
        // to be read before the next request.
        KxOaLinkHandle* other = KxOaPartition::GetLinkHandle(link);
        EXPECT_EQ(Colour(other, false), (std::vector<float>{1, 1, 1}));
        EXPECT_EQ(Colour(other, true), (std::vector<float>{1, 1, 1}));
        EXPECT_EQ(Pair(other, false), (std::vector<double>{0, 0}));
        KxLTransform3f t;
        KxOaLinkHandleGetShapeTransform(other, &t);
        EXPECT_EQ(t.traits, 0u);
    }
}

TEST_F(LinkHandles, NamesAndTransformsOfTheNode) {
    auto* leaf = new KxOaExGeometry;
    // The internal name comes first and the user name second; they differ so that mixing up the
    // two getters would be noticed.
    leaf->SetClassUserName(KxUName::ConstructInternalFirst("Pipe", u"Rohr"));
    leaf->AddAttribute(new KxOaExTrans({1, 2, 3}));
    auto* plain = new KxOaExGeometry;
    KxOaPartition* partition = Partition({leaf, plain});
    Build(partition);
    KxUWeakRef keep;
    KxOaLinkHandle* handle = KxOaPartition::GetLinkHandle(leaf->GetFirstLink());
    // Otherwise the request for the plain leaf would return this same record, and both handles
    // would tell of the plain leaf.
    keep.Bind(handle);
    KxOaLinkHandle* other = KxOaPartition::GetLinkHandle(plain->GetFirstLink());
    KxUString text;
    KxUString8 internal;
    KxOaLinkHandleGetClassUserText(handle, &text);
    KxOaLinkHandleGetClassInternalName(handle, &internal);
    EXPECT_EQ(std::u16string(text.GetData()), u"Rohr");
    EXPECT_STREQ(internal.GetData(), "Pipe");
    // The text still holds the first node's name, so length 0 shows that the getter empties it for
    // a node without a class name.
    KxOaLinkHandleGetClassUserText(other, &text);
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_TRUE(KxOaLinkHandleHasNodeTransform(handle));
    EXPECT_FALSE(KxOaLinkHandleHasNodeTransform(other));
    KxLTransform3f t;
    KxOaLinkHandleGetNodeTransform(handle, &t);
    KxLVec3f origin = {0, 0, 0}, out;
    KxLTransform3f::TransformPoint(&out, &origin, &t);
    // The node's translation is (1, 2, 3), so the origin lands at z = 3.
    EXPECT_EQ(out.z, 3.0);
    // The transform filled for the other node is passed in again, so the getter has to reset it to
    // identity itself.
    KxOaLinkHandleGetNodeTransform(other, &t);
    EXPECT_EQ(t.traits, 0u);
}

TEST_F(LinkHandles, TheObjectHandleCutsThePathBehindTheFirstObjectNode) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* collapsing = Group({leaf});
    collapsing->SetCollapseCode(2);
    KxOaExGroup* object = Group({collapsing});
    KxOaExGroup* top = Group({object});
    top->SetCollapseCode(3);
    KxOaPartition* partition = Partition({top});
    Build(partition);
    KxUWeakRef keep;
    KxOaLinkHandle* handle = KxOaPartition::GetLinkHandle(leaf->GetFirstLink());
    keep.Bind(handle);
    // The path runs partition, top, object, collapsing, leaf. The search starts behind the
    // partition, passes over top for its collapse code 3 and stops at object, so the path is cut
    // there and the two nodes below it are dropped.
    KxOaLinkHandle* found = KxOaPartition::GetObjectLinkHandle(handle);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->link, object->GetFirstLink());
    // A leaf right below the partition is its own object.
    auto* loose = new KxOaExGeometry;
    KxOaPartition* flat = Partition({loose});
    Build(flat);
    KxOaLinkHandle* own = KxOaPartition::GetLinkHandle(loose->GetFirstLink());
    // The leaf is the first node behind the partition and is no group, so nothing is cut and the
    // link found is the one asked about.
    EXPECT_EQ(KxOaPartition::GetObjectLinkHandle(own)->link, loose->GetFirstLink());
}

TEST_F(LinkHandles, RemovedOccurrencesFreeTheirHandles) {
    auto* leaf = new KxOaExGeometry;
    KxOaExGroup* child = Group({leaf});
    auto* stays = new KxOaExGeometry;
    KxOaExGroup* parent = Group({child, stays});
    KxOaPartition* partition = Partition({parent});
    Build(partition);
    // Binding the reference at once keeps the next request from reusing this record, so each leaf
    // has its own.
    KxUWeakRef removed(KxOaPartition::GetLinkHandle(leaf->GetFirstLink()));
    KxUWeakRef kept(KxOaPartition::GetLinkHandle(stays->GetFirstLink()));
    // Removing the group takes the leaf below it along: every link of the removed subtree loses
    // its node, and the records of such links are freed.
    parent->RemoveChild(0);
    EXPECT_EQ(removed.GetTarget(), nullptr);
    ASSERT_NE(kept.GetTarget(), nullptr);
    // The cast is valid because the reference was bound to a link handle.
    EXPECT_EQ(static_cast<KxOaLinkHandle*>(kept.GetTarget())->link, stays->GetFirstLink());
    // One record is left in the list, the one of the leaf that stays.
    EXPECT_EQ(partition->FirstLinkHandle()->next, nullptr);
}

}  // namespace

}  // namespace partition_link_handle_test
