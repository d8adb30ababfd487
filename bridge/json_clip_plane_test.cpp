// Clip planes, clip plane sets and oriented boxes as JSON.
#include <gtest/gtest.h>

#include <string>

#include "bridge/json_clip_plane.h"
#include "bridge/json_testing.h"
#include "scene/clip_plane.h"
#include "storage/json_stream.h"

namespace json_clip_plane_test {
namespace {

using json_testing::Printed;
using json_testing::Stream;

// Checks the JSON forms of clip planes, plane sets and oriented boxes, both by reading handmade
// texts and by writing objects and reading the result back. ReadSet first fills its target with an
// enabled box set, so that a test can tell a set that was really reset from one that was never
// touched. The fixture pairs Init and Term around each test.
class JsonClipPlanes : public ::testing::Test {
protected:
    JsonClipPlanes() { KxOpJsonObject::Init(); }
    ~JsonClipPlanes() override { KxOpJsonObject::Term(); }

    // Reads the text into the object's set, which starts from a used one; whether it read.
    bool ReadSet(const std::string& text, KxOpJsonClipPlaneSet* set) {
        KxOaClipPlaneSet used;
        used.SetEnabled(true);
        used.SetMode(eKxOaClipModeBox);
        used.SetBox(KxLBox3f{{0, 0, 0}, {1, 1, 1}}, KxLRotation{0, 0, 0, 1});
        set->CopyFrom(used);
        Stream stream;
        // A text that does not parse returns before Read, so the set still holds the used values.
        // Only failures inside Read can be compared with a new set.
        if (!stream->Parse(text.c_str())) return false;
        set->Read(stream);
        return !stream->HasError();
    }
    // The normal is (x, 0, 2), so with x at 0 its length is 2 and a reader that did not scale it
    // would give a z of 2 instead of 1. The extra text goes in just before the closing brace and
    // has to bring its own leading comma.
    static std::string Plane(double x, double distance, const char* extra = "") {
        return "{\"Type\":\"ClipPlane\",\"Version\":1,\"Normal\":[" + std::to_string(x) +
               ",0,2],\"Distance\":" + std::to_string(distance) + extra + "}";
    }
};

TEST_F(JsonClipPlanes, SetsTakeSixPlanesAndSkipOtherItems) {
    std::string planes;
    // Item 3 is of another type, item 4 is disabled, and items 6 and 7 lie past the limit of six.
    for (int i = 0; i < 8; ++i) {
        if (i) planes += ",";
        planes += i == 3 ? "{\"Type\": \"OrientedBox3D\", \"Version\": 1}"
                         : Plane(0, i, i == 4 ? ",\"Enabled\":false" : "");
    }
    KxOpJsonClipPlaneSet set;
    ASSERT_TRUE(ReadSet(
        "{\"Type\":\"ClipPlaneSet\",\"Version\":1,\"Planes\":[" + planes + "],\"Linked\":true}", &set));
    const KxOaClipPlaneSet& read = set.GetSet();
    EXPECT_EQ(read.GetMode(), eKxOaClipModePlanes);
    EXPECT_TRUE(read.IsEnabled());
    EXPECT_TRUE(read.IsLinked());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const KxOaClipPlane* plane = read.GetPlane(i);
        // The state is 0 for the slot that stays unused, 2 for the disabled plane and 1 for the
        // enabled ones.
        EXPECT_EQ(plane->GetState(), i == 3 ? 0 : i == 4 ? 2 : 1);
        if (i == 3) continue;
        EXPECT_EQ(plane->GetAlignment(), eKxOaClipAlignCustom);
        EXPECT_NEAR(plane->GetNormal().z, 1.0, 1e-12) << "normalised";
        EXPECT_NEAR(plane->GetDistance(), double(i), 1e-12);
    }

    Stream stream;
    set.Write(stream, 1);
    const std::string written = Printed(stream);
    EXPECT_EQ(written.find("OrientedBox"), std::string::npos) << "only planes in use: " << written;
    // Slots 0, 1, 2, 4 and 5 were written, and reading them puts them in 0 to 4.
    KxOpJsonClipPlaneSet again;
    ASSERT_TRUE(ReadSet(written, &again)) << written;
    EXPECT_EQ(again.GetSet().CountUsedPlanes(), 5) << "the five written planes close up";
    stream->ResetForWrite();
    again.Write(stream, 1);
    // The text carries no slot numbers, so moving planes to lower slots must leave it unchanged.
    EXPECT_EQ(Printed(stream), written);
}

TEST_F(JsonClipPlanes, FailedReadsLeaveANewSet) {
    const std::string head = "{\"Type\":\"ClipPlaneSet\",\"Version\":1,";
    const std::string box = "\"OrientedBox\":{\"Type\":\"OrientedBox3D\",\"Version\":1}";
    // Each entry completes the object begun by head and breaks one rule, such as planes beside a
    // box, a missing header key, a short vector or a flag of the wrong type. All of them are
    // well-formed JSON, so it is Read that has to refuse them and not the parser.
    const char* refused[] = {
        "\"Planes\":[],\"OrientedBox\":{\"Type\":\"OrientedBox3D\",\"Version\":1}",
        "\"Planes\":{}",
        "\"Planes\":[1]",
        "\"Planes\":[{\"Type\":\"ClipPlane\"}]",
        "\"Planes\":[{\"Version\":1}]",
        "\"Planes\":[{\"Type\":\"ClipPlane\",\"Version\":1,\"Normal\":[0,1],\"Distance\":1}]",
        "\"Planes\":[{\"Type\":\"ClipPlane\",\"Version\":1,\"Normal\":[0,1,0]}]",
        "\"Planes\":[{\"Type\":\"ClipPlane\",\"Version\":2,\"Normal\":[0,1,0],\"Distance\":1}]",
        "\"OrientedBox\":{\"Type\":\"OrientedBox3D\",\"Version\":1,\"Box\":[[0,0,0]]}",
        "\"OrientedBox\":{\"Type\":\"OrientedBox3D\",\"Version\":1,\"Rotation\":[0,0]}",
        "\"OrientedBox\":{\"Type\":\"ClipPlane\",\"Version\":1}",
        "\"Enabled\":1",
        "\"Linked\":\"yes\",\"Planes\":[]",
    };
    for (const char* keys : refused) {
        SCOPED_TRACE(keys);
        KxOpJsonClipPlaneSet set;
        EXPECT_FALSE(ReadSet(head + keys + "}", &set));
        // The set went in enabled and in box mode, so being equal to a new one shows that the
        // failed read cleared it.
        EXPECT_TRUE(set.GetSet().Equals(KxOaClipPlaneSet()));
    }
    KxOpJsonClipPlaneSet set;
    EXPECT_FALSE(ReadSet("{\"Type\":\"ClipPlaneSet\",\"Version\":1", &set)) << "truncated";
    // The same box text as in the first refused entry, now without planes, is accepted; this shows
    // that the pairing was the reason for that failure.
    EXPECT_TRUE(ReadSet(head + box + "}", &set));
    EXPECT_EQ(set.GetSet().GetMode(), eKxOaClipModeBox);
}

// Texts of outside origin: nesting past the parser's depth, a million plane items, a long type.
TEST_F(JsonClipPlanes, HostileTextsFailOrStopEarly) {
    const std::string head = "{\"Type\":\"ClipPlaneSet\",\"Version\":1,";
    std::string deep = head + "\"Planes\":";
    deep.append(100000, '[');
    Stream stream;
    EXPECT_FALSE(stream->Parse(deep.c_str()));
    EXPECT_TRUE(stream->HasError());

    KxOpJsonClipPlaneSet set;
    std::string many = head + "\"Planes\":[";
    for (int i = 0; i < 6; ++i) many += Plane(0, i) + ",";
    // Each of these numbers would be an error as an item, so a successful read shows that the loop
    // stopped after six. The planes already end in a comma, which is why the first number has
    // none.
    for (int i = 0; i < 1000000; ++i) many += i ? ",1" : "1";
    many += "]}";
    EXPECT_TRUE(ReadSet(many, &set)) << "items past the sixth are not looked at";
    EXPECT_EQ(set.GetSet().CountUsedPlanes(), 6);
    // The 10 is the length of the searched text, so the 2 becomes item 0 and pushes the planes up
    // by one.
    many.replace(many.find("\"Planes\":[") + 10, 0, "2,");
    EXPECT_FALSE(ReadSet(many, &set)) << "a number among the first six";
    EXPECT_TRUE(set.GetSet().Equals(KxOaClipPlaneSet()));

    EXPECT_FALSE(ReadSet("{\"Type\":\"" + std::string(1 << 20, 'C') + "\",\"Version\":1}", &set));
}

TEST_F(JsonClipPlanes, SetsAndBoxesWriteEveryKey) {
    KxOpJsonClipPlaneSet set;
    Stream stream;
    set.Write(stream, 1);
    // A new set is in planes mode, so it writes an empty array and the linked flag, and no box.
    EXPECT_EQ(Printed(stream),
              "{\"Type\":\"ClipPlaneSet\",\"Version\":1,\"Planes\":[],\"Linked\":false,\"Enabled\":false}");

    KxOpJsonOrientedBox3D box;
    stream->ResetForWrite();
    box.Write(stream, 1);
    EXPECT_EQ(Printed(stream),
              "{\"Type\":\"OrientedBox3D\",\"Version\":1,\"Box\":[[1,1,1],[0,0,0]],"
              "\"Rotation\":[0,0,0]}");

    // The angles go through a rotation and back, so they are compared below with a tolerance and
    // not as text.
    ASSERT_TRUE(stream->Parse("{\"Type\":\"OrientedBox3D\",\"Version\":1,\"Rotation\":[0,0,90]}"));
    box.Read(stream);
    ASSERT_FALSE(stream->HasError());
    stream->ResetForWrite();
    box.Write(stream, 1);
    const std::string written = Printed(stream);
    ASSERT_TRUE(stream->Parse(written.c_str()));
    stream->EnterObject();
    stream->HasMember("Rotation");
    KxLVec3f angles{1, 1, 1};
    ASSERT_TRUE(stream->ReadVec3(&angles)) << written;
    EXPECT_NEAR(angles.x, 0.0, 1e-9);
    EXPECT_NEAR(angles.y, 0.0, 1e-9);
    EXPECT_NEAR(angles.z, 90.0, 1e-9);
    // Box stands before Rotation in the text; asking for it second shows that members are found by
    // name, in whatever order they are asked for.
    stream->HasMember("Box");
    EXPECT_EQ(stream->EnterArrayOfSize(2), 2);

    KxOaClipPlaneSet boxed;
    boxed.SetMode(eKxOaClipModeBox);
    boxed.SetEnabled(true);
    // The rotation passed in is the box's own, so only the corners change and the 90 degrees about
    // Z stay.
    box.Set(KxLBox3f{{-1, -2, -3}, {1, 2, 3}}, box.GetRotation());
    boxed.SetBox(box.GetBox(), box.GetRotation());
    set.CopyFrom(boxed);
    stream->ResetForWrite();
    set.Write(stream, 1);
    const std::string boxText = Printed(stream);
    // Planes must be absent here, since a read refuses a set that has both keys.
    EXPECT_EQ(boxText.find("\"Planes\""), std::string::npos) << boxText;
    EXPECT_NE(boxText.find(
                  "\"OrientedBox\":{\"Type\":\"OrientedBox3D\",\"Version\":1,\"Box\":[[-1,-2,-3],[1,2,3]]"),
              std::string::npos)
        << boxText;
    KxOpJsonClipPlaneSet again;
    ASSERT_TRUE(ReadSet(boxText, &again));
    KxOaClipPlaneSet copied;
    again.CopyTo(&copied);
    EXPECT_EQ(copied.GetMode(), eKxOaClipModeBox);
    EXPECT_TRUE(copied.IsEnabled());
    EXPECT_EQ(copied.GetBox().min.z, -3.0);
}

}  // namespace
}  // namespace json_clip_plane_test
