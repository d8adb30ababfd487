// Aggregate model definitions, model instances and transforms as JSON: what reads, what fails,
// what comes back, and the factories the kernel's start brings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bridge/aggregate_model_definition.h"
#include "bridge/json_aggregate_model_definition.h"
#include "bridge/json_model_instance.h"
#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "bridge/json_transform.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "math/transform.h"
#include "runtime/resource.h"
#include "scene/unit.h"
#include "storage/json_stream.h"

namespace json_aggregate_test {
namespace {

using json_testing::Printed;
using json_testing::Replaced;
using json_testing::Stream;

// Builds JSON texts from small string helpers, reads them into the bridge objects and checks the
// object's state or the text it writes back. The helpers nest: a Transform text goes into the
// extra part of an Instance, and Instance texts joined by commas go into a Definition. Read turns
// the stream's error state into a bool, Written prints the object through a new stream, and
// VectorOf picks numbers out of that print for a comparison with a tolerance. The fixture keeps
// the component initialised during a test, while the factory test at the end starts and stops the
// whole kernel instead.
const std::string kGuid = "\"0123abcd-1111-2222-3333-444455556666\"";
// Differs from kGuid in the last four digits alone, so a duplicate check has to compare the whole
// id. Both constants carry their JSON quotes and are appended straight after a key's colon.
const std::string kOtherGuid = "\"0123abcd-1111-2222-3333-444455557777\"";

// The media is raw JSON with its own quotes, so a case can also pass a number: Instance("", "3")
// gives "Media":3. A non-empty extra has to start with its own comma.
std::string Instance(const std::string& extra, const std::string& media = "\"a.zor\"") {
    return "{\"Type\":\"ModelInstance\",\"Version\":1,\"Media\":" + media + extra + "}";
}

// An empty models gives "Models":[], which still counts as a present list. The extra keys follow
// the list and, like those of Instance, bring their leading comma.
std::string Definition(const std::string& models, const std::string& extra = "") {
    return "{\"Type\":\"AggregateModelDefinition\",\"Version\":1,\"Models\":[" + models + "]" + extra + "}";
}

// With empty keys the result is a bare header, a valid transform whose components are all left to
// their defaults.
std::string Transform(const std::string& keys) {
    return "{\"Type\":\"Transform3D\",\"Version\":1" + keys + "}";
}

// Reads text into the object; true when the stream met no error.
bool Read(KxOpJsonObject* object, const std::string& text) {
    Stream stream;
    // A text that does not parse counts as a failed read as well, and the object is not touched
    // then.
    if (!stream->Parse(text.c_str())) return false;
    object->Read(stream);
    return !stream->HasError();
}

// Each call writes into a new stream, so the result holds this one object and can be compared as a
// whole.
std::string Written(KxOpJsonObject* object) {
    Stream stream;
    object->Write(stream, 1);
    return Printed(stream);
}

// The vector of three numbers after key in a printed text.
KxLVec3f VectorOf(const std::string& text, const std::string& key) {
    // NaN is near no number, so a missing key or a short vector makes the later ExpectNear fail
    // instead of passing on a leftover zero.
    KxLVec3f v{NAN, NAN, NAN};
    // The closing quote and the bracket belong to the search: looking for Scale must not stop at
    // ScaleOrientation.
    const size_t at = text.find("\"" + key + "\":[");
    if (at == std::string::npos) return v;
    // The 4 skips the two quotes, the colon and the bracket around the key. For Scale that is 5 +
    // 4 = 9 characters, which leads to the first digit or sign.
    std::sscanf(text.c_str() + at + key.size() + 4, "%lf,%lf,%lf", &v.x, &v.y, &v.z);
    return v;
}

// Components that were composed into a transform and taken apart again carry rounding errors, so
// they are compared within 1e-9 and not for equality.
void ExpectNear(const KxLVec3f& a, const KxLVec3f& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

// The test framework builds a new fixture object for each test, so every test gets its own matched
// pair of Init and Term calls.
class JsonAggregate : public ::testing::Test {
protected:
    JsonAggregate() { KxOpJsonAggregateModelDefinition::Init(); }
    ~JsonAggregate() override { KxOpJsonAggregateModelDefinition::Term(); }
};

}  // namespace

// Each text goes into a new object, and the row states whether the read succeeds, how many
// instances are left and which flags are set.
TEST_F(JsonAggregate, DefinitionsKeepTheirInstancesAndOnlyTheValuesTheTextHeld) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
        int32_t instances;
        // Compared for successful reads only; the failing rows hold 0 as a filler.
        uint32_t flags;
    };
    // With two equal ids the first instance stays and the second is refused, which leaves 1;
    // instances without an id never count as duplicates of each other. A zero direction is
    // accepted but sets no flag, so it acts like an absent key. Unit names are matched with their
    // case: Millimeter reads, millimeter fails.
    const Case cases[] = {
        {"two instances of one id",
         Definition(Instance(",\"InstanceId\":" + kGuid) + "," + Instance(",\"InstanceId\":" + kGuid)), false,
         1, 0},
        {"two different ids",
         Definition(Instance(",\"InstanceId\":" + kGuid) + "," + Instance(",\"InstanceId\":" + kOtherGuid)),
         true, 2, 0},
        {"two without ids", Definition(Instance("") + "," + Instance("")), true, 2, 0},
        {"a null aggregate id",
         Definition(Instance(""), ",\"AggregateId\":\"00000000-0000-0000-0000-000000000000\""), false, 1, 0},
        {"an aggregate id of 37 characters",
         Definition(Instance(""), ",\"AggregateId\":\"0123abcd-1111-2222-3333-4444555566667\""), false, 1, 0},
        {"an aggregate id that is no GUID", Definition(Instance(""), ",\"AggregateId\":\"plant\""), false, 1,
         0},
        {"an aggregate id", Definition(Instance(""), ",\"AggregateId\":" + kGuid), true, 1,
         KxOpAggregateModelDefinition::eHasAggregateId},
        {"no aggregate id", Definition(Instance("")), true, 1, 0},
        {"a zero up direction", Definition(Instance(""), ",\"WorldUpDirection\":[0,0,0]"), true, 1, 0},
        {"directions", Definition("", ",\"WorldUpDirection\":[0,0,1],\"WorldNorthDirection\":[0,1,0]"), true,
         0, KxOpAggregateModelDefinition::eHasWorldUp | KxOpAggregateModelDefinition::eHasWorldNorth},
        {"millimetres", Definition("", ",\"WorldUnits\":\"Millimeter\""), true, 0,
         KxOpAggregateModelDefinition::eHasWorldUnits},
        {"a unit without a row", Definition("", ",\"WorldUnits\":\"millimeter\""), false, 0, 0},
        {"no models", "{\"Type\":\"AggregateModelDefinition\",\"Version\":1}", false, 0, 0},
        {"an empty media second", Definition(Instance("") + "," + Instance("", "\"\"")), false, 1, 0},
        {"a version of 1e300", Replaced(Definition(""), "\"Version\":1", "\"Version\":1e300"), false, 0, 0},
        {"an instance that is an array", Definition("[]"), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpJsonAggregateModelDefinition object;
        EXPECT_EQ(Read(&object, c.text), c.reads);
        // Checked after failed reads too, because instances read before the error stay in the
        // definition: an empty media in the second instance leaves 1, a missing list leaves 0.
        EXPECT_EQ(object.GetDefinition().GetModelInstanceCount(), c.instances);
        if (c.reads) {
            EXPECT_EQ(object.GetDefinition().GetFlags(), c.flags);
        }
    }
}

// Covers two round trips: from text to object to text, and from object through a plain definition
// into another object.
TEST_F(JsonAggregate, DefinitionsWriteBackWhatTheyRead) {
    KxOpJsonAggregateModelDefinition object;
    ASSERT_TRUE(Read(
        &object, Definition(Instance(""), ",\"WorldUpDirection\":[0,0,0],\"WorldUnits\":\"Millimeter\"")));
    const std::string text = Written(&object);
    EXPECT_EQ(text.find("AggregateId"), std::string::npos) << text;
    // The zero up direction was read without an error but never became a present value, so it must
    // not come back.
    EXPECT_EQ(text.find("WorldUpDirection"), std::string::npos) << text;
    EXPECT_NE(text.find("\"WorldUnits\":\"Millimeter\""), std::string::npos) << text;
    // Position 0 pins the start of the text: the header first, then the list, and an instance
    // without any key that its source did not have.
    EXPECT_EQ(
        text.find(
            "{\"Type\":\"AggregateModelDefinition\",\"Version\":1,\"Models\":[{\"Type\":\"ModelInstance\","
            "\"Version\":1,\"Media\":\"a.zor\"}]"),
        0u)
        << text;
    KxOpJsonAggregateModelDefinition again;
    ASSERT_TRUE(Read(&again, text));
    EXPECT_EQ(again.GetDefinition().GetWorldUnits(), int32_t(KxOaUnit::eMillimetres));

    KxOpAggregateModelDefinition copy;
    // The object from the first half is read into again, so this also shows that a second read
    // replaces the earlier content.
    ASSERT_TRUE(
        Read(&object, Definition(Instance(",\"InstanceId\":" + kGuid + ",\"Units\":\"Inch\""),
                                 ",\"AggregateId\":" + kOtherGuid + ",\"WorldFrontDirection\":[1,0,0]")));
    object.CopyTo(&copy);
    KxOpJsonAggregateModelDefinition from;
    from.CopyFrom(copy);
    // Equal texts show that CopyTo and CopyFrom together carried every value that Write prints.
    EXPECT_EQ(Written(&from), Written(&object));
    EXPECT_NE(Written(&from).find("\"InstanceId\":" + kGuid + ",\"Units\":\"Inch\"}]"), std::string::npos)
        << Written(&from);
    // The brace at the end of the pattern matters: nothing may stand between the two keys or after
    // the direction.
    EXPECT_NE(Written(&from).find("\"AggregateId\":" + kOtherGuid + ",\"WorldFrontDirection\":[1,0,0]}"),
              std::string::npos)
        << Written(&from);
}

// A million instances read one after the other, and a failure after them releases them all.
TEST_F(JsonAggregate, LongListsReadInTimeAndFailWhole) {
    std::string models;
    const std::string one = Instance("");
    // One extra character per instance leaves room for the comma, so the string does not have to
    // grow and copy itself while it is filled.
    models.reserve((one.size() + 1) * 1000000);
    for (int i = 0; i < 1000000; ++i) models += (i ? "," : "") + one;
    KxOpJsonAggregateModelDefinition object;
    EXPECT_TRUE(Read(&object, Definition(models)));
    EXPECT_EQ(object.GetDefinition().GetModelInstanceCount(), 1000000);
    // The bad unit stands after the list, so the error comes when all the instances have already
    // been read.
    EXPECT_FALSE(Read(&object, Definition(models, ",\"WorldUnits\":\"Parsec\"")));
}

TEST_F(JsonAggregate, InstancesNeedTheirMediaAndWriteTheirPresentValues) {
    KxOpJsonModelInstance fresh;
    // An object that was never read into still writes a non-empty media, because a text without
    // one would be refused on reading.
    EXPECT_EQ(Written(&fresh), "{\"Type\":\"ModelInstance\",\"Version\":1,\"Media\":\"media\"}");
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    // The id of 37 characters is a full GUID of 36 plus one digit, so a reader that stops after 36
    // would wrongly accept it. The two bad transforms show that an error in the nested object
    // fails the instance around it.
    const Case cases[] = {
        {"an empty media", Instance("", "\"\""), false},
        {"no media", "{\"Type\":\"ModelInstance\",\"Version\":1}", false},
        {"a media that is a number", Instance("", "3"), false},
        {"a null instance id", Instance(",\"InstanceId\":\"00000000-0000-0000-0000-000000000000\""), false},
        {"an instance id of 37 characters",
         Instance(",\"InstanceId\":\"0123abcd-1111-2222-3333-4444555566661\""), false},
        {"a unit without a row", Instance(",\"Units\":\"Furlong\""), false},
        {"a scale of strings",
         Instance(",\"Transform\":" + Transform(",\"Scale\":[\"NaN\",\"NaN\",\"NaN\"]")), false},
        {"a transform of another type", Instance(",\"Transform\":{\"Type\":\"Transform\",\"Version\":1}"),
         false},
        {"everything",
         Instance(",\"InstanceId\":" + kGuid + ",\"Units\":\"Feet\",\"Transform\":" + Transform("")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpJsonModelInstance object;
        EXPECT_EQ(Read(&object, c.text), c.reads);
    }
    KxOpJsonModelInstance object;
    ASSERT_TRUE(Read(&object, Instance(",\"Transform\":" + Transform(",\"Translation\":[1,2,3]"))));
    // Equality, not a bit test: the id and the units were absent, so their flags must stay clear.
    EXPECT_EQ(object.GetInstance().GetFlags(), uint32_t(KxOpModelInstance::eHasTransform));
    KxLAffine3f affine;
    // Starts at a value the getter should not produce, so the 0 expected below proves that it was
    // stored.
    int32_t reverses = -1;
    object.GetInstance().GetTransform(&affine, &reverses);
    EXPECT_EQ(affine.translation.z, 3);
    EXPECT_EQ(reverses, 0);
    const std::string text = Written(&object);
    ExpectNear(VectorOf(text, "Translation"), {1, 2, 3});
    // The text gave no scale, yet a transform is written with its components filled in, here the
    // neutral 1, 1, 1.
    ExpectNear(VectorOf(text, "Scale"), {1, 1, 1});
    EXPECT_NE(text.find("\"Reverses\":false}}"), std::string::npos) << text;
}

TEST_F(JsonAggregate, TransformsComposeTheirComponentsAndWriteThemBack) {
    struct Case {
        const char* name;
        std::string keys;
        bool reverses;
    };
    // Without a Reverses key the sign of the scale decides: -1 * 1 * 1 is negative, so the
    // transform mirrors. An explicit key wins in both directions, even against the scale.
    const Case mirrors[] = {
        {"a mirroring scale", ",\"Scale\":[-1,1,1]", true},
        {"a mirroring scale said not to reverse", ",\"Scale\":[-1,1,1],\"Reverses\":false", false},
        {"nothing", "", false},
        {"said to reverse", ",\"Reverses\":true", true},
    };
    for (const Case& c : mirrors) {
        SCOPED_TRACE(c.name);
        KxOpJsonTransform3D object;
        ASSERT_TRUE(Read(&object, Transform(c.keys)));
        KxLTransform3f t;
        int32_t reverses = -1;
        object.Get(&t, &reverses);
        EXPECT_EQ(reverses != 0, c.reverses);
    }

    struct Values {
        const char* name;
        KxLVec3f scaleOrientation, scale, rotation, translation;
    };
    // The oriented row needs three different factors. With equal ones the scale is the same in
    // every orientation, and the 45 could not be recovered from the composed transform.
    const Values values[] = {
        {"a turn and a shift", {0, 0, 0}, {1, 1, 1}, {0, 0, 90}, {1, 2, 3}},
        {"an oriented scale", {0, 45, 0}, {1, 2, 3}, {0, 0, 0}, {0, 0, 0}},
    };
    // Seventeen significant digits bring a double back exactly. Three such numbers take at most 24
    // characters each, so with brackets and commas they fit the buffer easily.
    auto text = [](const KxLVec3f& v) {
        char out[128];
        std::snprintf(out, sizeof out, "[%.17g,%.17g,%.17g]", v.x, v.y, v.z);
        return std::string(out);
    };
    for (const Values& v : values) {
        SCOPED_TRACE(v.name);
        KxOpJsonTransform3D object;
        ASSERT_TRUE(Read(&object, Transform(",\"ScaleOrientation\":" + text(v.scaleOrientation) +
                                            ",\"Scale\":" + text(v.scale) + ",\"Rotation\":" +
                                            text(v.rotation) + ",\"Translation\":" + text(v.translation))));
        const std::string written = Written(&object);
        SCOPED_TRACE(written);
        ExpectNear(VectorOf(written, "ScaleOrientation"), v.scaleOrientation);
        ExpectNear(VectorOf(written, "Scale"), v.scale);
        ExpectNear(VectorOf(written, "Rotation"), v.rotation);
        ExpectNear(VectorOf(written, "Translation"), v.translation);
        EXPECT_NE(written.find("\"Reverses\":false"), std::string::npos) << written;
    }
}

// With the kernel up the registry makes the four registered types; their last stop removes them.
TEST(JsonAggregateFactories, TheKernelsStartBringsTheFourFactories) {
    // The resources come up before the kernel and go down after it, so the stops below run in the
    // reverse order.
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    for (const char* type :
         {"AggregateModelDefinition", "ModelInstance", "Transform3D", "QuarloCommonCamera"}) {
        KxOpJsonObject* made = KxOpJsonObject::CreateByType(type);
        // An ASSERT leaves the test at once, which keeps the next line from calling through a null
        // pointer.
        ASSERT_NE(made, nullptr) << type;
        EXPECT_STREQ(made->GetTypeName(), type);
        // CreateByType hands over ownership, so each object is deleted here, before the kernel
        // stops.
        delete made;
    }
    KxOpKernel::Term();
    KxUResource::Term();
    // Zero also requires that the earlier tests balanced their Init calls, since the state is
    // shared by the process.
    EXPECT_EQ(KxOpJsonAggregateModelDefinition::IsInitialised(), 0);
    EXPECT_EQ(KxOpJsonModelInstance::IsInitialised(), 0);
    EXPECT_EQ(KxOpJsonTransform3D::IsInitialised(), 0);
}

}  // namespace json_aggregate_test
