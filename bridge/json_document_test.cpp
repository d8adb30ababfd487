// The JSON objects against an opened document: the sample document read by the kernel and shown
// by the OSMesa test viewer; cameras gathered and applied, items named and found.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "bridge/json_camera.h"
#include "bridge/json_clash_result.h"
#include "bridge/json_document_options.h"
#include "bridge/json_document_testing.h"
#include "bridge/json_find_spec.h"
#include "bridge/json_item_reference.h"
#include "bridge/json_object.h"
#include "bridge/json_testing.h"
#include "bridge/json_view_options.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/auto_lock.h"
#include "kernel/background_element.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer.h"
#include "kernel/state_watcher.h"
#include "kernel/view_settings.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "selection/find.h"
#include "selection/selection.h"
#include "storage/json_stream.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/grid_data.h"
#include "tools/grid_element.h"
#include "viewer/navigator.h"

namespace json_document_test {
namespace {

using json_testing::Printed;
using json_testing::ReadText;
using json_testing::Replaced;
using json_testing::Stream;
using json_testing::WriteText;

// A camera text in millimetres with the given projection and extra keys.
std::string CameraText(const std::string& projection, const std::string& extra) {
    // The extra text is pasted straight after the last value, so it must be empty or start with a
    // comma. With the scale 0.001 the position and target distance become 1 m, the height 2 m and
    // the width 3 m, which are the numbers the tests compare against.
    return "{\"Type\":\"QuarloCommonCamera\",\"Version\":1,\"UnitsToMetersScaleFactor\":0.001,"
           "\"WorldUpDirection\":[0,0,1],\"WorldFrontDirection\":[0,-1,0],\"WorldRightDirection\":[1,0,0],"
           "\"Position\":[1000,0,0],\"ViewDirection\":[-1,0,0],\"UpDirection\":[0,0,1],"
           "\"Projection\":\"" +
           projection + "\",\"VerticalExtent\":2000,\"HorizontalExtent\":3000,\"TargetDistance\":1000" +
           extra + "}";
}

// The notices of the changes whose flags share a bit with the mask.
class ChangeCounter : public KxOpStateWatcher {
public:
    // The mask goes to the base class and is kept here as well, because Notify filters the flags
    // itself.
    ChangeCounter(KxOpState* state, uint32_t mask) : KxOpStateWatcher(state, mask), m_bits(mask) {}
    // Adds one for a notice however many bits match: with the mask 2, flags 6 add one and flags 4
    // add nothing.
    void Notify(uint32_t flags, int32_t) override { count += (flags & m_bits) != 0; }
    int32_t count = 0;

private:
    uint32_t m_bits;
};

// The helpers that change something all work in the same order: read the text, stop with false on
// an error, and only then apply. A false result therefore means that Apply was never called, and
// the tests for refused texts build on that.
class JsonDocument : public json_document_testing::Fixture {
protected:
    // Reads a camera from the text; applies it only when the read succeeded.
    bool ReadAndApply(const std::string& text, KxNvViewPoint* viewpoint) {
        Stream stream;
        // False stands for a text that does not parse as well as for one that the camera refuses.
        if (!stream->Parse(text.c_str())) return false;
        KxOpJsonQuarloCommonCamera camera;
        camera.Read(stream);
        // Read returns nothing, so the stream's error state is the only sign of a refusal.
        if (stream->HasError()) return false;
        camera.Apply(kernel.get(), viewpoint);
        return true;
    }

    // Reads the document options and applies them only after a read without error.
    bool SetDocumentOptions(const std::string& keys) {
        KxOpJsonDocumentOptions options;
        // The kernel must be set before the read, since a HomeView key is taken in only when the
        // options know one.
        options.SetKernel(kernel.get());
        if (!ReadText(&options, "{\"Type\":\"DocumentOptions\",\"Version\":1" + keys + "}")) return false;
        options.Apply(kernel.get());
        return true;
    }
    bool SetViewOptions(const std::string& keys) {
        KxOpJsonViewOptions options;
        if (!ReadText(&options, "{\"Type\":\"ViewOptions\",\"Version\":1" + keys + "}")) return false;
        // View options go to the viewer and need no kernel for reading.
        options.Apply(viewer.get());
        return true;
    }
    const KxOpSpeedElement* Speed() const {
        // The element is looked up by the index of the very class it is cast to, so the cast
        // holds. The result is null as long as the kernel has no such element.
        return static_cast<const KxOpSpeedElement*>(kernel->GetElement(KxOpSpeedElement::GetClass()->index));
    }
    KxOpBackground* Background() const {
        auto* element =
            static_cast<KxOpBackgroundElement*>(kernel->GetElement(KxOpBackgroundElement::GetClass()->index));
        // The pointer leads into the element itself. Tests call this again after each change or
        // undo instead of keeping the pointer.
        return element ? &element->GetBackground() : nullptr;
    }
};

TEST_F(JsonDocument, CamerasInOtherUnitsAreAppliedInTheDocumentsUnits) {
    // One viewpoint serves the whole test: the second camera is applied over the first, and the
    // refused texts must leave the result of both alone.
    KxNvViewPoint viewpoint;
    ASSERT_TRUE(ReadAndApply(CameraText("Perspective", ""), &viewpoint));
    // 1000 units x 0.001 gives 1 m in a document that is in metres.
    EXPECT_NEAR(viewpoint.camera.position.x, 1.0, 1e-12);
    EXPECT_NEAR(viewpoint.focal, 1.0, 1e-12);
    EXPECT_NEAR(viewpoint.GetViewHeight(), 2.0, 1e-9);
    // The aspect is width over height, 3000 / 2000, and so does not depend on the unit.
    EXPECT_NEAR(viewpoint.camera.aspect, 1.5, 1e-12);
    EXPECT_NEAR(viewpoint.camera.GetViewDir().x, -1.0, 1e-12);
    EXPECT_NEAR(viewpoint.camera.GetUpDir().z, 1.0, 1e-12);
    EXPECT_TRUE(viewpoint.Has(KxNvViewPoint::eCamera | KxNvViewPoint::eFocal));
    // Applying a camera marks only the parts it sets. The mask started without a viewer part and
    // must still lack it.
    EXPECT_FALSE(viewpoint.Has(KxNvViewPoint::eViewer)) << "a viewer part it did not have";

    ASSERT_TRUE(ReadAndApply(CameraText("Orthographic",
                                        ",\"NearDistance\":-1,\"FarDistance\":5000,"
                                        "\"FarDistanceType\":\"Fixed\",\"UpOffset\":100,"
                                        "\"ApertureDiameter\":10,\"ShutterSpeed\":0.5"),
                             &viewpoint));
    // The text "Orthographic" is stored as projection 1.
    EXPECT_EQ(viewpoint.camera.projection, 1);
    // For this projection the stored height is the vertical extent itself, 2000 x 0.001, so it is
    // compared directly and not through GetViewHeight.
    EXPECT_NEAR(viewpoint.camera.height, 2.0, 1e-12);
    // A near distance behind the eye is accepted in an orthographic view; the same -1 is refused
    // for a perspective one below.
    EXPECT_NEAR(viewpoint.GetNearDistance(), -0.001, 1e-15);
    EXPECT_NEAR(viewpoint.GetFarDistance(), 5.0, 1e-12);
    EXPECT_EQ(viewpoint.GetFarDistanceType(), 0);
    EXPECT_NEAR(viewpoint.GetVerticalShift(), 0.1, 1e-12);
    EXPECT_NEAR(viewpoint.GetApertureDiameter(), 0.01, 1e-15);
    // The shutter speed is no length, so it stays 0.5 while the offset and the aperture beside it
    // are scaled.
    EXPECT_EQ(viewpoint.GetShutterSpeed(), 0.5);

    struct Case {
        const char* name;
        std::string text;
    };
    // Each text differs from an accepted one in a single respect and is still well-formed JSON, so
    // the refusal comes from reading the camera and not from the parser.
    const Case refused[] = {
        {"near beyond far", CameraText("Perspective", ",\"NearDistance\":5,\"FarDistance\":1")},
        {"negative perspective near", CameraText("Perspective", ",\"NearDistance\":-1")},
        {"projection in lower case", CameraText("perspective", "")},
        {"unknown distance type", CameraText("Perspective", ",\"NearDistanceType\":\"auto\"")},
        {"unknown image fit", CameraText("Perspective", ",\"ImageFit\":\"Stretch\"")},
        {"a vector of two", Replaced(CameraText("Perspective", ""), "[1000,0,0]", "[1000,0]")},
        {"a required key missing",
         Replaced(CameraText("Perspective", ""), "\"TargetDistance\":1000", "\"X\":1")},
        {"a number as text", Replaced(CameraText("Perspective", ""), "0.001", "\"0.001\"")},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case ties a changed viewpoint to the text that changed it.
        KxNvViewPoint before = viewpoint;
        EXPECT_FALSE(ReadAndApply(c.text, &viewpoint));
        EXPECT_TRUE(viewpoint.IsEqual(before, KxNvViewPoint::eAllParts)) << "the viewpoint is untouched";
    }
}

TEST_F(JsonDocument, GatheredCamerasApplyBackToTheSameView) {
    KxNvViewPoint* current = kernel->GetCurrentViewpoint();
    ASSERT_NE(current, nullptr);
    // The two turns cover both sources of the target distance: a focal distance the viewpoint has,
    // and one that the gather must find for itself.
    for (bool withFocal : {true, false}) {
        SCOPED_TRACE(withFocal);
        // Works on a copy, so that the kernel's current viewpoint stays as it was opened.
        KxNvViewPoint source = *current;
        if (withFocal) {
            source.focal = 7.5;
            source.mask |= KxNvViewPoint::eFocal;
        } else {
            // Only the mask bit is cleared. The number in focal stays, but without its bit it does
            // not count as set.
            source.mask &= ~uint32_t(KxNvViewPoint::eFocal);
        }
        KxOpJsonQuarloCommonCamera gathered;
        gathered.Gather(kernel.get(), source);
        const KxOpJsonQuarloCommonCameraData& d = *gathered.GetData();
        // The gather uses the document's unit, and the fixture has made sure that this is the
        // metre.
        EXPECT_EQ(d.unitsToMetres, 1.0);
        const KxOaPartition* scene = kernel->GetScene();
        EXPECT_EQ(d.worldUp.z, scene->upDirection.z);
        EXPECT_EQ(d.worldFront.y, scene->frontDirection.y);
        const KxLVec3f right = KxOpScene::GetRightVectorOf(scene);
        EXPECT_EQ(d.worldRight.x, right.x);
        // A squared length of 1 shows that the right vector is a real direction; a document
        // without an up or a front would not give one.
        EXPECT_NEAR(d.worldRight.x * d.worldRight.x + d.worldRight.y * d.worldRight.y +
                        d.worldRight.z * d.worldRight.z,
                    1.0, 1e-12)
            << "the document has an up and a front";
        // Without a focal distance the exact value is open, but it must be positive to place a
        // target in front of the camera.
        EXPECT_GT(d.targetDistance, 0.0);
        if (withFocal) {
            EXPECT_EQ(d.targetDistance, 7.5);
        }

        // The camera makes the full trip from here: gathered data to text, text to a new camera,
        // and that camera to an empty viewpoint.
        Stream stream;
        gathered.Write(stream, 1);
        const std::string text = Printed(stream);
        // A failed write prints as "<error>", so this stops the test before such a text is parsed.
        ASSERT_NE(text, "<error>");
        KxNvViewPoint applied;
        ASSERT_TRUE(ReadAndApply(text, &applied)) << text;
        // Position, view and up direction together fix the camera's place and turn, so no rotation
        // needs to be compared.
        for (const auto& [a, b] : {std::pair{applied.camera.position, source.camera.position},
                                   std::pair{applied.camera.GetViewDir(), source.camera.GetViewDir()},
                                   std::pair{applied.camera.GetUpDir(), source.camera.GetUpDir()}}) {
            EXPECT_NEAR(a.x, b.x, 1e-9);
            EXPECT_NEAR(a.y, b.y, 1e-9);
            EXPECT_NEAR(a.z, b.z, 1e-9);
        }
        // The target distance is a required key, so the applied viewpoint has a focal distance
        // even in the turn where the source had none.
        EXPECT_NEAR(applied.focal, d.targetDistance, 1e-9);
        // The height of a perspective view grows with the distance, so the source is measured at
        // the same distance that was written.
        EXPECT_NEAR(applied.GetViewHeight(), source.camera.GetViewHeightAt(d.targetDistance), 1e-9);
        EXPECT_EQ(applied.camera.projection, source.camera.projection);
    }

    struct Bad {
        const char* name;
        // A plain function pointer is enough here, because the lambdas below capture nothing.
        void (*spoil)(KxOpJsonQuarloCommonCameraData*);
    };
    const Bad bad[] = {
        {"projection 2", [](KxOpJsonQuarloCommonCameraData* d) { d->projection = 2; }},
        {"distance type 3", [](KxOpJsonQuarloCommonCameraData* d) { d->farDistanceType = 3; }},
        {"image fit 5", [](KxOpJsonQuarloCommonCameraData* d) { d->imageFit = 5; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        KxOpJsonQuarloCommonCamera camera;
        // Starts from a complete, writable camera, so that the one spoilt field is the only reason
        // for the write to fail.
        camera.Gather(kernel.get(), *current);
        b.spoil(camera.GetData());
        Stream stream;
        camera.Write(stream, 1);
        // A number without a name in its table cannot be written, and the error takes the place of
        // the whole text.
        EXPECT_EQ(Printed(stream), "<error>");
    }
}

// The value under "v" of the text as an item reference; the error state after.
KxOaInstanceLink* ReadReference(KxOpKernel* kernel, const std::string& value, bool* error) {
    Stream stream;
    // Leaves the stream at the value, inside the object that holds it, which is where Read expects
    // to begin.
    EXPECT_TRUE(json_testing::SelectValue(stream, value));
    KxOaInstanceLink* link = KxOpJsonItemReference::Read(stream, kernel);
    // The object is left before the error state is taken, so the flag covers the whole read.
    stream->LeaveObject();
    *error = stream->HasError();
    return link;
}

TEST_F(JsonDocument, ItemReferencesNameEveryOccurrence) {
    KxOaInstanceLink* root = kernel->GetScene()->GetFirstLink();
    ASSERT_NE(root, nullptr);
    int32_t occurrences = 0;
    // Walks all links from the root on. Each is written as text and must read back as the same
    // link pointer, which two occurrences sharing one text could not do.
    for (KxOaLinkIterator it(root); it.current; it.Next(), ++occurrences) {
        const std::string value = json_testing::WrittenValue(
            [&](KxUJsonStream* stream) { KxOpJsonItemReference::Write(stream, kernel.get(), it.current); });
        SCOPED_TRACE(value);
        // Starts at the value the check below rejects.
        bool error = true;
        EXPECT_EQ(ReadReference(kernel.get(), value, &error), it.current);
        EXPECT_FALSE(error);
    }
    // Without this, a document holding nothing but its root would pass the loop while proving very
    // little.
    EXPECT_GT(occurrences, 1);

    struct Case {
        const char* text;
        bool root;
        bool error;
    };
    // There are three outcomes. A reference that fits gives the link; a well-formed one that names
    // nothing, such as [1, "a"] or [0, "0/999"], gives null without an error; a wrong shape or a
    // wrong value type gives null and an error.
    const Case cases[] = {
        {"[0, \"a\"]", true, false},     {"[1, \"a\"]", false, false}, {"[0, \"0/999\"]", false, false},
        {"[-1, \"a\"]", false, false},   {"[0]", false, true},         {"[0, \"a\", 1]", false, true},
        {"[\"0\", \"a\"]", false, true}, {"[0, 0]", false, true},      {"{}", false, true},
        {"\"a\"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool error = false;
        KxOaInstanceLink* link = ReadReference(kernel.get(), c.text, &error);
        EXPECT_EQ(link, c.root ? root : nullptr);
        EXPECT_EQ(error, c.error);
    }
    // A null link is written as [-1,""]; the outer brackets come from the array opened here. An
    // index of -1 reads back as null without an error, as the cases above show.
    Stream stream;
    stream->BeginArray();
    KxOpJsonItemReference::Write(stream, kernel.get(), nullptr);
    stream->EndArray();
    EXPECT_EQ(Printed(stream), "[[-1,\"\"]]");
}

// A search text of one condition on the item category's tag.
std::string TagSearch(const std::string& tag) {
    // The tag is pasted in without escaping, so it must hold no quotes or backslashes. The keys
    // stand in the order in which the object writes them, because a test compares the whole text.
    return "{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":\"Tag\",\"Value\":"
           "{\"Type\":\"Data\",\"Version\":1,\"ValueType\":\"DisplayString\",\"Value\":\"" +
           tag + "\"}}";
}

TEST_F(JsonDocument, FindSpecificationsWriteTheirFirstConditionOnly) {
    Stream stream;
    ASSERT_TRUE(stream->Parse(TagSearch("P-101").c_str()));
    KxOpJsonFindSpec search;
    search.Read(stream);
    // EndRead reports whether the read as a whole went well.
    ASSERT_TRUE(stream->EndRead());
    KxOpFindSpec spec;
    // Set to the opposite of what is expected, so that the 1 below can only come from CopyTo.
    spec.SetDisjoint(0);
    search.CopyTo(&spec);
    EXPECT_EQ(spec.GetMode(), eFindAll);
    EXPECT_EQ(spec.GetDisjoint(), 1) << "the object's own flag";
    ASSERT_EQ(spec.GetConditionCount(), 1);
    EXPECT_EQ(spec.GetCondition(0)->GetFlags(), 10);
    EXPECT_EQ(spec.GetCondition(0)->GetTest(), 6);
    EXPECT_EQ(std::u16string(spec.GetCondition(0)->GetValue().GetWString()), u"P-101");
    // A second condition is more than the text can express. It must leave no trace: the
    // specification with two conditions writes the same text as the one that was read for P-101.
    auto* second = new KxOpFindCondition;
    second->Construct(nullptr, nullptr, 0, 6, KxUData());
    spec.AddCondition(second);
    KxOpJsonFindSpec two;
    two.CopyFrom(spec);
    Stream written;
    two.Write(written, 1);
    EXPECT_EQ(Printed(written), TagSearch("P-101"));

    // A search without a condition can still be written without an error.
    KxOpJsonFindSpec none;
    Stream empty;
    none.Write(empty, 1);
    EXPECT_FALSE(empty->HasError());

    // The texts lack the category, give the property as a number, use an unknown value type, and
    // lack the value. Each still parses, so only the read can refuse it.
    const std::string refused[] = {
        Replaced(TagSearch("P-101"), "\"Category\":\"Item\",", ""),
        Replaced(TagSearch("P-101"), "\"Tag\"", "5"),
        Replaced(TagSearch("P-101"), "\"DisplayString\"", "\"Text\""),
        "{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":\"Tag\"}",
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        Stream bad;
        ASSERT_TRUE(bad->Parse(text.c_str()));
        KxOpJsonFindSpec read;
        read.Read(bad);
        EXPECT_FALSE(bad->EndRead());
        // A refused text must not leave a half-filled condition behind.
        EXPECT_EQ(read.GetSpec().GetConditionCount(), 0);
    }
}

TEST_F(JsonDocument, ClashResultsNameTheirItems) {
    KxOaInstanceLink* root = kernel->GetScene()->GetFirstLink();
    // Item1 is well-formed but names no item of the document, while Item2 names the root.
    const std::string text =
        "{\"Type\":\"ClashResult\",\"Version\":1,\"Item1\":[5,\"a\"],\"Item2\":[0,\"a\"],"
        "\"Center\":[1,2,3],\"Distance\":0.5}";
    Stream stream;
    ASSERT_TRUE(stream->Parse(text.c_str()));
    KxOpJsonClashResult clash;
    // The item references are looked up during the read, so the kernel has to be known by then.
    clash.SetKernel(kernel.get());
    clash.Read(stream);
    ASSERT_TRUE(stream->EndRead());
    KxOpBridgeClashResult out;
    clash.CopyTo(&out);
    // An item that cannot be found becomes null and does not fail the read; the rest of the result
    // stays usable.
    EXPECT_EQ(out.item1, nullptr);
    EXPECT_EQ(out.item2, root);
    EXPECT_EQ(out.centre.z, 3);
    EXPECT_EQ(out.distance, 0.5);
    Stream written;
    clash.Write(written, 1);
    // The unfound item is written as the null reference, so its original [5,"a"] does not survive.
    // All else comes back letter for letter.
    EXPECT_EQ(Printed(written), Replaced(text, "[5,\"a\"]", "[-1,\"\"]"));

    // In contrast to an item that is not found, a reference of the wrong shape fails the whole
    // result.
    const std::string refused[] = {
        Replaced(text, "[0,\"a\"]", "[0,\"a\",1]"),
        Replaced(text, ",\"Distance\":0.5", ""),
        Replaced(text, "[1,2,3]", "[1,2]"),
        Replaced(text, "0.5", "\"0.5\""),
    };
    for (const std::string& bad : refused) {
        SCOPED_TRACE(bad);
        Stream s;
        ASSERT_TRUE(s->Parse(bad.c_str()));
        KxOpJsonClashResult read;
        read.SetKernel(kernel.get());
        read.Read(s);
        EXPECT_FALSE(s->EndRead());
        // In the first and third texts the distance 0.5 is readable by itself, yet it must not
        // reach the record when another key fails.
        EXPECT_EQ(read.GetRecord().distance, 0) << "the record is kept";
    }
}

TEST_F(JsonDocument, FindSpecificationsFindTheTaggedItem) {
    struct Case {
        const char* tag;
        const char16_t* found;  // null: nothing
    };
    // The names found differ from the tags searched for, which shows that the property is matched
    // and not the name. The lower-case p-101 finds nothing, so case counts.
    const Case cases[] = {{"P-101", u"Pump P-101"}, {"p-101", nullptr}, {"T-101", u"Tank T-101"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Stream stream;
        ASSERT_TRUE(stream->Parse(TagSearch(c.tag).c_str()));
        KxOpJsonFindSpec search;
        search.Read(stream);
        ASSERT_TRUE(stream->EndRead());
        // The find works on the specification inside search, which lives until the end of this
        // turn.
        KxOpFind find(kernel.get(), &search.GetSpec());
        KxOpSelection found;
        find.FindAll(&found);
        if (!c.found) {
            EXPECT_EQ(found.GetCount(), 0);
            // The selection is empty here, so there is no path 0 to look at and no name to
            // compare.
            continue;
        }
        ASSERT_EQ(found.GetCount(), 1);
        EXPECT_EQ(std::u16string(found.GetPath(0)->node->UserName().GetData()), c.found);
    }
}

TEST_F(JsonDocument, DocumentOptionsStoreTheFrameRateAsAStep) {
    // The stored value is the time step 1 / rate, so a rate must be positive.
    EXPECT_FALSE(SetDocumentOptions(",\"FrameRate\":0"));
    // The valid style stands before the bad rate, to show that a key already read is dropped along
    // with the failing one.
    EXPECT_FALSE(SetDocumentOptions(",\"BackgroundStyle\":\"Horizon\",\"FrameRate\":-2147483648"));
    EXPECT_TRUE(Speed() == nullptr || Speed()->value == 0.1) << "a failed read applies nothing";
    EXPECT_TRUE(Background() == nullptr || Background()->GetStyle() != KxOpBackground::eBACKGROUND_HORIZON);

    ASSERT_TRUE(SetDocumentOptions(",\"FrameRate\":25"));
    ASSERT_NE(Speed(), nullptr);
    // 1 / 25 = 0.04.
    EXPECT_NEAR(Speed()->value, 0.04, 1e-15);
    KxOpJsonDocumentOptions options;
    options.Gather(kernel.get());
    EXPECT_TRUE(options.GetData().present[KxOpJsonDocumentOptions::eFrameRate]);
    // The gather turns the step back into a rate, 1 / 0.04, and must reach the whole number 25
    // exactly.
    EXPECT_EQ(options.GetData().frameRate, 25);
    const std::string written = WriteText(&options);
    EXPECT_NE(written.find("\"FrameRate\":25"), std::string::npos) << written;
    // The kernel passed to Gather is not enough for a home view; it also takes a call to
    // SetKernel, which is left out here.
    EXPECT_EQ(written.find("HomeView"), std::string::npos) << "no home view without a kernel";
    EXPECT_NE(written.find("\"GridRenderMode\":\"AboveAndBelow\""), std::string::npos) << written;
}

TEST_F(JsonDocument, DocumentBackgroundsChangeOnceAndUndoInOneStep) {
    KxOpJsonDocumentOptions before;
    // This gather comes first because it creates the background element. The copy below and the
    // counter then start from an element that exists, and its creation is not counted.
    before.Gather(kernel.get());
    ASSERT_NE(Background(), nullptr) << "a gather makes the element";
    const KxOpBackground original = *Background();
    ChangeCounter changes(kernel.get(), KxOpBackgroundElement::kNotifyBit);
    ASSERT_TRUE(
        SetDocumentOptions(",\"BackgroundStyle\":\"Graduated\",\"BackgroundGraduatedTopColor\":[1,0,0],"
                           "\"BackgroundGraduatedBottomColor\":[0,0,1]"));
    // Three keys change the background, but they must arrive as a single notice.
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(Background()->GetStyle(), KxOpBackground::eBACKGROUND_GRADUATED);
    // Slot 1 holds the top colour and slot 2 the bottom colour of the graduated style; slot 0 was
    // not named in the text.
    EXPECT_EQ(Background()->GetColour(1).x, 1);
    EXPECT_EQ(Background()->GetColour(2).z, 1);
    EXPECT_EQ(Background()->GetColour(0).y, original.GetColour(0).y) << "absent colours are kept";
    // A single undo has to take back the style and both colours together.
    ASSERT_TRUE(kernel->Undo());
    ASSERT_NE(Background(), nullptr);
    EXPECT_TRUE(Background()->Equals(original));
}

TEST_F(JsonDocument, DocumentHomeViewsComeBackAsTheyWereSet) {
    const std::string camera = CameraText("Orthographic", "");
    ASSERT_TRUE(SetDocumentOptions(",\"HomeView\":" + camera));
    KxOpJsonDocumentOptions options;
    // Needed for the gather to include the home view.
    options.SetKernel(kernel.get());
    options.Gather(kernel.get());
    Stream stream;
    ASSERT_TRUE(stream->Parse(WriteText(&options).c_str()));
    stream->EnterObject();
    // HasMember also moves the stream to the value it finds, so the camera can be read from there
    // directly.
    ASSERT_TRUE(stream->HasMember("HomeView"));
    KxOpJsonQuarloCommonCamera got;
    got.Read(stream);
    ASSERT_TRUE(stream->EndRead());
    Stream expected;
    ASSERT_TRUE(expected->Parse(camera.c_str()));
    KxOpJsonQuarloCommonCamera set;
    set.Read(expected);
    ASSERT_TRUE(expected->EndRead());
    const KxOpJsonQuarloCommonCameraData& a = *got.GetData();
    const KxOpJsonQuarloCommonCameraData& b = *set.GetData();
    // The camera was set in millimetres and comes back in the document's unit. In metres the ratio
    // is 1 / 0.001 = 1000, so a position of 1 matches the original 1000.
    const double metres = a.unitsToMetres / b.unitsToMetres;
    EXPECT_NEAR(a.position.x * metres, b.position.x, 1e-9);
    // Directions have no unit and are compared without the ratio.
    EXPECT_NEAR(a.viewDirection.x, b.viewDirection.x, 1e-9);
    EXPECT_NEAR(a.upDirection.z, b.upDirection.z, 1e-9);
    EXPECT_NEAR(a.verticalExtent * metres, b.verticalExtent, 1e-9);
    EXPECT_EQ(a.projection, b.projection);

    // Without a kernel the key is passed over, and the read still succeeds.
    KxOpJsonDocumentOptions unread;
    ASSERT_TRUE(
        ReadText(&unread, "{\"Type\":\"DocumentOptions\",\"Version\":1,\"HomeView\":" + camera + "}"));
    EXPECT_FALSE(unread.GetData().present[KxOpJsonDocumentOptions::eHomeView]) << "read only with a kernel";
}

TEST_F(JsonDocument, DocumentGridsKeepTheirActiveSystemForAnIndexOutOfRange) {
    {
        // The registration of this lock is what allows the element to be edited. The block ends
        // the lock before the options are applied below.
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpGridElement::GetClass(), kernel.get(), 0, nullptr);
        auto* grid = static_cast<KxOpGridElement*>(
            kernel->GetElementForEdit(KxOpGridElement::GetClass()->index, lock.GetRegistration()));
        ASSERT_NE(grid, nullptr);
        for (int32_t i = 0; i < 3; ++i) {
            auto* system = new KxOpGridSystem;
            system->AppendLevel(u"L0", 0);
            system->AppendLevel(u"L1", 3);
            grid->AppendSystem(system);
        }
        // The middle one of three is made active, so that a kept index 1 cannot be mistaken for
        // the first or the last system.
        grid->SetActiveSystem(grid->KxUPtrArrayGetAt(1));
    }
    // A negative index is refused on reading. The 7 below passes the read, because whether it fits
    // depends on the number of systems in the kernel, and is then ignored while the other keys of
    // its text are applied.
    EXPECT_FALSE(SetDocumentOptions(",\"GridActiveSystem\":-1"));
    ASSERT_TRUE(
        SetDocumentOptions(",\"GridRenderMode\":\"Locked\",\"GridActiveSystem\":7,\"GridDisplayLevel\":1"));
    const KxOpGridElement* grid = KxOpGridElement::Of(kernel.get());
    EXPECT_EQ(grid->GetActiveIndex(), 1);
    EXPECT_EQ(grid->GetRenderMode(), KxOpGridElementData::eLocked);
    // The display level goes to the system that stayed active, index 1.
    EXPECT_EQ(grid->GetActiveSystem()->displayLevel, 1);
    ASSERT_TRUE(SetDocumentOptions(",\"GridActiveSystem\":2"));
    EXPECT_EQ(KxOpGridElement::Of(kernel.get())->GetActiveIndex(), 2);

    KxOpJsonDocumentOptions options;
    options.Gather(kernel.get());
    const std::string written = WriteText(&options);
    // The search string spans three keys, so it checks their order as well as their values.
    EXPECT_NE(written.find("\"GridRenderMode\":\"Locked\",\"GridActiveSystem\":2,\"GridDisplayLevel\":"),
              std::string::npos)
        << written;
}

TEST_F(JsonDocument, DocumentOrientationsAreStoredAsUnitVectors) {
    // The lengths 2 and 5 are divided out, leaving -1 and 1 on the same axes.
    ASSERT_TRUE(SetDocumentOptions(",\"FrontVector\":[0,-2,0],\"UpVector\":[0,0,5]"));
    const KxOaPartition* scene = kernel->GetScene();
    EXPECT_NEAR(scene->frontDirection.y, -1, 1e-15);
    EXPECT_NEAR(scene->upDirection.z, 1, 1e-15);
    KxOpJsonDocumentOptions options;
    options.Gather(kernel.get());
    EXPECT_NE(WriteText(&options).find("\"FrontVector\":[0,-1,0],\"NorthVector\":"), std::string::npos);
}

// Counts the navigator's change reports.
void CountReport(KxNvNavBase*, const KxNvViewPoint&, void* count) {
    // The pointer must be the int32_t that was handed to AddListener.
    ++*static_cast<int32_t*>(count);
}

TEST_F(JsonDocument, ViewOptionsChangeTheViewpointInOneEdit) {
    KxNvNavigator& navigator = *viewer->navigator;
    int32_t reports = 0;
    navigator.AddListener(CountReport, &reports);
    ASSERT_TRUE(
        SetViewOptions(",\"RenderStyle\":\"Wireframe\",\"GravityEnabled\":true,\"CollisionEnabled\":false"));
    // Three keys, one report: they are set together and not one by one.
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(navigator.viewPoint.render, KxNvViewPoint::eWireframe);
    EXPECT_TRUE(navigator.viewPoint.Has(KxNvViewPoint::eRender | KxNvViewPoint::eViewer));
    EXPECT_EQ(navigator.viewPoint.viewer.gravity, 1);
    EXPECT_EQ(navigator.viewPoint.viewer.collisionDetection, 0);
    EXPECT_FALSE(SetViewOptions(",\"RenderStyle\":\"Sketch\""));
    // The unknown style is refused on reading, so the navigator hears nothing and the count stays
    // at 1.
    EXPECT_EQ(reports, 1);
    // Takes the same function and pointer as when it was added. The navigator outlives this local
    // counter and must not keep its address.
    navigator.RemoveListener(CountReport, &reports);

    // With the bit cleared the viewpoint has no primitives of its own, and the gather must then
    // report them as "All".
    navigator.viewPoint.mask &= ~uint32_t(KxNvViewPoint::ePrimitives);
    KxOpJsonViewOptions options;
    options.Gather(viewer.get());
    const std::string written = WriteText(&options);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text and the order of its keys.
    EXPECT_EQ(written.rfind("{\"Type\":\"ViewOptions\",\"Version\":1,\"RenderStyle\":\"Wireframe\","
                            "\"RenderedPrimitives\":[\"All\"],\"CameraMode\":\"FirstPerson\","
                            "\"GravityEnabled\":true,\"CollisionEnabled\":false,\"CrouchEnabled\":",
                            0),
              0u)
        << written;
    EXPECT_NE(written.find("\"Lighting\":"), std::string::npos) << written;
    ASSERT_TRUE(SetViewOptions(",\"RenderedPrimitives\":[\"Triangles\",\"Lines\"],\"Lighting\":\"None\""));
    // Triangles is 1 and Lines is 2, joined to 3.
    EXPECT_EQ(navigator.viewPoint.primitives, 3u);
    EXPECT_EQ(navigator.viewPoint.lighting, KxNvViewPoint::eNoLights);
}

}  // namespace
}  // namespace json_document_test
