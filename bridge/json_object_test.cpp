// The JSON object model: headers, the factory registry and its components, and the enum codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/json_camera.h"
#include "bridge/json_enum.h"
#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "storage/json_stream.h"

namespace json_object_test {
namespace {

using json_testing::Printed;
using json_testing::Replaced;
using json_testing::Stream;

// An object of type "Probe" that reads and writes its header alone.
class Probe : public KxOpJsonObject {
public:
    // The default marker 0 lets the generic factory construct a Probe and sets it apart from those
    // of ProbeFactory, which the tests mark 1 and 2.
    explicit Probe(int32_t maker = 0) : KxOpJsonObject("Probe", 1), maker(maker) {}
    void Read(KxUJsonStream* stream) override {
        stream->EnterObject();
        version = ReadHeader(stream);
        stream->LeaveObject();
    }
    void Write(KxUJsonStream* stream, int32_t v) override {
        stream->BeginObject();
        WriteHeader(stream, v);
        stream->EndObject();
    }
    int32_t maker;
    // ReadHeader gives 0 or 1 for this type, so -1 means that nothing has been read yet.
    int32_t version = -1;
};

// A "Probe" factory that marks what it makes.
class ProbeFactory : public KxOpJsonObjectFactory {
public:
    explicit ProbeFactory(int32_t maker) : m_maker(maker) {}
    KxOpJsonObject* Create() override { return new Probe(m_maker); }
    const char* GetTypeName() override { return "Probe"; }

private:
    int32_t m_maker;
};

// Holds one initialisation of the registry for the length of each test. Components a test starts
// and stops in between therefore cannot take the registry down.
class JsonObject : public ::testing::Test {
protected:
    JsonObject() { KxOpJsonObject::Init(); }
    ~JsonObject() override { KxOpJsonObject::Term(); }
};

// A camera written with zero values: every required key present.
std::string CameraText() {
    Stream stream;
    KxOpJsonQuarloCommonCamera camera;
    camera.Write(stream, 1);
    return Printed(stream);
}

// Each case makes one change to the same valid camera text, so its outcome can be put down to that
// change. The writing side is then checked with Probe, whose output is the header alone.
TEST_F(JsonObject, HeadersMatchKeysInAnyCaseAndTypesExactly) {
    const std::string camera = CameraText();
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // The two removals take the trailing comma with them, which keeps the text valid JSON.
    // 2147483648 is one more than an int32_t can hold.
    const Case cases[] = {
        {"as written", camera, true},
        {"keys in lower case",
         Replaced(Replaced(camera, "\"Type\"", "\"type\""), "\"Version\"", "\"version\""), true},
        {"type in other case", Replaced(camera, "QuarloCommonCamera", "quarloCommonCamera"), false},
        {"version 0", Replaced(camera, "\"Version\":1", "\"Version\":0"), false},
        {"version 2", Replaced(camera, "\"Version\":1", "\"Version\":2"), false},
        {"version 2^31", Replaced(camera, "\"Version\":1", "\"Version\":2147483648"), false},
        {"version as text", Replaced(camera, "\"Version\":1", "\"Version\":\"1\""), false},
        {"no version", Replaced(camera, "\"Version\":1,", ""), false},
        {"no type", Replaced(camera, "\"Type\":\"QuarloCommonCamera\",", ""), false},
        {"an array", "[" + camera + "]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream;
        // Each text must parse, so that a refusal comes from reading the object and not from
        // broken JSON.
        ASSERT_TRUE(stream->Parse(c.text.c_str())) << c.text;
        KxOpJsonQuarloCommonCamera read;
        read.Read(stream);
        EXPECT_EQ(!stream->HasError(), c.ok) << c.text;
    }
    Stream stream;
    Probe probe;
    probe.Write(stream, 1);
    EXPECT_EQ(Printed(stream), "{\"Type\":\"Probe\",\"Version\":1}");
    // These are the nearest values on either side of the accepted range 0 to 1.
    for (int32_t bad : {-1, 2}) {
        stream->ResetForWrite();
        probe.Write(stream, bad);
        EXPECT_EQ(Printed(stream), "<error>") << bad;
    }
    // The reset also clears the error left by the version 2 write; without it the valid write
    // below would still print as an error.
    stream->ResetForWrite();
    probe.Write(stream, 0);
    EXPECT_EQ(Printed(stream), "{\"Type\":\"Probe\",\"Version\":0}") << "0 writes";
}

// The registry: the kernel's start brings the camera's factory; names match exactly; the first of
// two factories of one name is found and unregistered; the camera's last stop removes its factory.
TEST_F(JsonObject, FactoriesAreFoundByExactNameInRegistrationOrder) {
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    KxOpJsonObject* made = KxOpJsonObject::CreateByType("QuarloCommonCamera");
    // The cast checks the type of the object made, not merely that there is one.
    EXPECT_NE(dynamic_cast<KxOpJsonQuarloCommonCamera*>(made), nullptr);
    delete made;
    // Another case, an empty name and a name without a factory all have to give null, even while
    // the kernel is running.
    for (const char* other : {"quarlocommoncamera", "", "ClipPlaneSet"})
        EXPECT_EQ(KxOpJsonObject::CreateByType(other), nullptr) << other;
    EXPECT_EQ(KxOpJsonObject::CreateByType(nullptr), nullptr);
    // The fixture still holds the registry after the kernel stops. The null expected below
    // therefore shows that the camera's factory is gone, not that the registry is down.
    KxOpKernel::Term();
    KxUResource::Term();
    EXPECT_EQ(KxOpJsonQuarloCommonCamera::IsInitialised(), 0);
    EXPECT_EQ(KxOpJsonObject::CreateByType("QuarloCommonCamera"), nullptr) << "its factory left the registry";

    // Both factories answer to "Probe", and their markers show which of them made an object.
    KxOpJsonObject::RegisterFactory(new ProbeFactory(1));
    KxOpJsonObject::RegisterFactory(new ProbeFactory(2));
    // Returns the marker of a newly made Probe, or 0 when none could be made. The static cast
    // relies on this name being used only by factories that make a Probe.
    auto makerOf = [] {
        KxOpJsonObject* object = KxOpJsonObject::CreateByType("Probe");
        const int32_t maker = object ? static_cast<Probe*>(object)->maker : 0;
        delete object;
        return maker;
    };
    EXPECT_EQ(makerOf(), 1);
    // Removes the factory marked 1, the older one, so the next object comes from the factory
    // marked 2.
    KxOpJsonObject::UnregisterFactory("Probe");
    EXPECT_EQ(makerOf(), 2);
    KxOpJsonObject::UnregisterFactory("probe");
    EXPECT_EQ(makerOf(), 2) << "other case removes nothing";
    KxOpJsonObject::UnregisterFactory("Probe");
    EXPECT_EQ(makerOf(), 0);
    // With no factory of the name left, a further removal must simply do nothing.
    KxOpJsonObject::UnregisterFactory("Probe");

    // This factory is left in the registry on purpose of cleanup: the fixture's Term deletes it
    // with the list.
    KxOpJsonObject::RegisterFactory(new KxOpJsonObjectFactoryEx<Probe>("Probe"));
    EXPECT_EQ(makerOf(), 0) << "made, by default construction";
    // A marker of 0 would also result from a failed creation, so the object itself is checked
    // here.
    KxOpJsonObject* probe = KxOpJsonObject::CreateByType("Probe");
    EXPECT_NE(probe, nullptr);
    delete probe;
}

// The value under "v" of the text, read by the codec; the error state after.
template <class Codec>
int32_t ReadValue(const std::string& value, bool* error, bool flags = false) {
    // SelectValue enters an object and stops at its member, which is why the object is left again
    // below, before the error is taken. A failure on leaving counts too.
    Stream stream;
    EXPECT_TRUE(json_testing::SelectValue(stream, value));
    const Codec codec;
    // Both results become int32_t, so codecs for enums and for plain integers can share the same
    // expectations.
    const int32_t out = flags ? int32_t(codec.ReadFlags(stream)) : int32_t(codec.Read(stream));
    stream->LeaveObject();
    *error = stream->HasError();
    return out;
}

template <class Codec, class Value>
std::string WriteValue(Value value, bool flags = false) {
    // The result is the JSON text of the value alone, or "<error>" when the codec refused it.
    return json_testing::WrittenValue([&](KxUJsonStream* stream) {
        const Codec codec;
        if (flags)
            codec.WriteFlags(stream, value);
        else
            codec.Write(stream, value);
    });
}

// Every row of a codec writes its name, and the name reads back as the first row of that name.
template <class Codec>
void ExpectRowsRoundTrip(const char* name, int32_t rows) {
    SCOPED_TRACE(name);
    const Codec codec;
    // The expected count is fixed by the caller, so adding or removing a row in a codec's table
    // needs a change in the test as well.
    EXPECT_EQ(codec.GetCount(), rows);
    for (int32_t i = 0; i < codec.GetCount(); ++i) {
        const KxOpJsonEnumEntry& row = codec.GetRow(i);
        const std::u16string wide(row.name);
        // Copying the UTF-16 units one by one into chars is correct only for ASCII names.
        const std::string narrow(wide.begin(), wide.end());
        using Engine = decltype(codec.Read(nullptr));
        // This fails if an earlier row has the same value under another name, since writing takes
        // the first matching row.
        EXPECT_EQ(WriteValue<Codec>(Engine(row.value)), "\"" + narrow + "\"");
        // A name may stand on two rows, and reading then gives the earlier one's value. Among the
        // linear formats, 6 writes "FeetInchesFractions", but that name reads back as 2.
        int32_t first = row.value;
        for (int32_t j = 0; j < i; ++j)
            if (std::u16string(codec.GetRow(j).name) == wide) first = codec.GetRow(j).value;
        // Starting from true proves that the read really stored a cleared error.
        bool error = true;
        EXPECT_EQ(ReadValue<Codec>("\"" + narrow + "\"", &error), first) << narrow;
        EXPECT_FALSE(error);
    }
}

// Goes through every codec's table row by row, then tries single names, flag arrays and values
// that have no row.
TEST_F(JsonObject, CodecsConvertEveryRowAndRefuseTheRest) {
    ExpectRowsRoundTrip<KxOpJsonUnitTypeConversion>("units", 11);
    ExpectRowsRoundTrip<KxOpJsonAngularUnitTypeConversion>("angular units", 2);
    ExpectRowsRoundTrip<KxOpJsonFractionalPrecisionTypeConversion>("fractions", 8);
    ExpectRowsRoundTrip<KxOpJsonLinearFormatTypeConversion>("linear formats", 7);
    ExpectRowsRoundTrip<KxOpJsonAngularFormatTypeConversion>("angular formats", 2);
    ExpectRowsRoundTrip<KxOpJsonSelectionHighlightBehaviourTypeConversion>("highlights", 4);
    ExpectRowsRoundTrip<KxOpJsonPolygonModeTypeConversion>("polygon modes", 2);
    ExpectRowsRoundTrip<KxOpJsonDataTypeConversion>("data types", 14);
    ExpectRowsRoundTrip<KxOpJsonBackgroundStyleTypeConversion>("backgrounds", 3);
    ExpectRowsRoundTrip<KxOpJsonGridRenderModeTypeConversion>("grid modes", 5);
    ExpectRowsRoundTrip<KxOpJsonPrimitiveTypesConversion>("primitives", 7);
    ExpectRowsRoundTrip<KxOpJsonRenderStyleTypeConversion>("render styles", 5);
    ExpectRowsRoundTrip<KxOpJsonLightingTypeConversion>("lighting", 4);
    ExpectRowsRoundTrip<KxOpJsonCameraModeTypeConversion>("camera modes", 2);

    struct Read {
        const char* text;
        bool flags;
        int32_t value;
        bool error;
    };
    // "Meter" is itself 0, so the error column is what separates it from a refused name. In an
    // array an unknown name is skipped, leaving Triangles and Lines to make 3, while an element
    // that is not text fails the whole read with 0.
    const Read reads[] = {
        {"\"Meter\"", false, 0, false},
        {"\"Mil\"", false, 9, false},
        {"\"meter\"", false, 0, true},
        {"\"Metre\"", false, 0, true},
        {"0", false, 0, true},
        {"[\"Meter\"]", false, 0, true},
        {"[\"Triangles\", \"nope\", \"Lines\"]", true, 3, false},
        {"[]", true, 0, false},
        {"[\"All\"]", true, 255, false},
        {"\"Lines\"", true, 0, true},
        {"[\"Lines\", 2]", true, 0, true},
        {"{}", true, 0, true},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.text);
        bool error = false;
        const int32_t value = r.flags ? ReadValue<KxOpJsonPrimitiveTypesConversion>(r.text, &error, true)
                                      : ReadValue<KxOpJsonUnitTypeConversion>(r.text, &error);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(error, r.error);
    }
    // 0 and 255 equal a row and give its name alone. 31 equals none, so it is split into the rows
    // 1, 2, 4, 8 and 16; the row for 255 shares those bits but is not below 31, and the row for 0
    // shares none.
    const std::pair<int32_t, const char*> flagWrites[] = {
        {0, "[\"None\"]"},
        {3, "[\"Triangles\",\"Lines\"]"},
        {31, "[\"Triangles\",\"Lines\",\"Points\",\"SnapPoints\",\"Text\"]"},
        {255, "[\"All\"]"},
        {16, "[\"Text\"]"},
    };
    for (const auto& [value, text] : flagWrites)
        EXPECT_EQ(WriteValue<KxOpJsonPrimitiveTypesConversion>(value, true), text) << value;

    // Two values share this name, so the conversion does not return to its start: 6 is written and
    // 2 is read.
    EXPECT_EQ(WriteValue<KxOpJsonLinearFormatTypeConversion>(KxOaUnit::LinearDisplayFormat(6)),
              "\"FeetInchesFractions\"");
    bool error = true;
    EXPECT_EQ(ReadValue<KxOpJsonLinearFormatTypeConversion>("\"FeetInchesFractions\"", &error), 2);
    EXPECT_FALSE(error);
    // A value without a row has to set the error and not fall back to some default name; the
    // negative value below checks the same on another codec.
    EXPECT_EQ(WriteValue<KxOpJsonUnitTypeConversion>(KxOaUnit::Linear(11)), "<error>") << "no row";
    EXPECT_EQ(WriteValue<KxOpJsonRenderStyleTypeConversion>(KxNvViewPoint::RenderStyle(-1)), "<error>");
}

}  // namespace
}  // namespace json_object_test
