// The exported JSON functions on the sample document: item references, selections, clash results,
// animation sets and the options, and the hostile texts of the kernel's functions.
#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge_exports_internal.h"
#include "bridge/bridge_records.h"
#include "bridge/json_document_testing.h"
#include "bridge/quenlith_bridge.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/instance_link.h"
#include "selection/selection.h"
#include "tools/redline_element.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"
#include "views/animation.h"
#include "views/view_redline_target.h"

namespace bridge_exports_document_test {
namespace {

// The buffer of an empty string may be null, which std::string must not be given.
std::string Text(const KxUString8& out) {
    return out.GetData() ? out.GetData() : "";
}

// The base fixture is constructed first, so Init runs after its part of the setup. On destruction
// this body runs before the base's, so the bridge is terminated while the base members still
// exist.
class BridgeDocument : public json_document_testing::Fixture {
protected:
    BridgeDocument() { m_first = KxOpBimViewerBridge::Init(); }
    ~BridgeDocument() override {
        // The list holds plain pointers to records that KxOpBridgeSetClashResults allocated, so
        // whatever the last call left has to be deleted here.
        for (int32_t i = 0; i < m_clashes.GetLength(); ++i) delete m_clashes.GetAt(i);
        KxOpBimViewerBridge::Term();
    }
    // The first occurrence of the scene, which the texts below address as model 0 with path "a".
    KxOaInstanceLink* Root() const { return kernel->GetScene()->GetFirstLink(); }

    // -1 is not a result that Init can give.
    int32_t m_first = -1;
    KxOpBridgeClashResults m_clashes;
};

TEST_F(BridgeDocument, AFirstInitAfterTheKernelRegistersNoCamera) {
    EXPECT_EQ(m_first, 0) << "the kernel registered the camera's factory before";
    EXPECT_EQ(KxOpBimViewerBridgeIsInitialised(), 1);
}

TEST_F(BridgeDocument, ItemReferencesResolveThroughTheKernel) {
    // 7 is a value the function never writes, so it shows whether the flag was touched at all.
    uint8_t found = 7;
    EXPECT_EQ(KxOpBridgeReadItemReference(kernel.get(), "[0, \"a\"]", &found), Root());
    EXPECT_EQ(found, 1);
    EXPECT_EQ(KxOpBridgeReadItemReference(kernel.get(), "[1, \"a\"]", &found), nullptr);
    EXPECT_EQ(found, 0);
    found = 7;
    EXPECT_EQ(KxOpBridgeReadItemReference(kernel.get(), nullptr, &found), nullptr);
    EXPECT_EQ(found, 7) << "a null text leaves the flag";
    KxUString8 out;
    ASSERT_EQ(KxOpBridgeWriteItemReference(kernel.get(), Root(), &out), 1);
    EXPECT_EQ(Text(out), "[0,\"a\"]");

    KxOpSelection selection;
    // Three elements cannot form pairs, so the array is refused before any item is looked up.
    EXPECT_EQ(KxOpBridgeReadItemReferencesJson(kernel.get(), "[0, \"a\", 0]", &selection), 0);
    EXPECT_EQ(selection.GetCount(), 0);
    KxOpBridgeStream reader;
    ASSERT_TRUE(reader->Parse("[0, \"a\", 0]"));
    // The variant on an open reader returns 1 for valid arguments even when the content is wrong.
    // The error is found on the reader, which its caller has to check.
    EXPECT_EQ(KxOpBridgeReadItemReferences(kernel.get(), reader.Get(), &selection), 1);
    EXPECT_TRUE(reader->HasError());
    EXPECT_EQ(selection.GetCount(), 0);

    ASSERT_EQ(KxOpBridgeReadItemReferencesJson(kernel.get(), "[0, \"a\", 0, \"a\"]", &selection), 1);
    EXPECT_EQ(selection.GetCount(), 1) << "duplicates are skipped";
    KxUString child;
    // The result is the model index and the path comes back through the second argument. The text
    // for the child is built from it because the path depends on the sample.
    ASSERT_EQ(kernel->GetItemIndexPath(Root()->firstChild, &child), 0);
    KxUString8 childText;
    KxUString8::FromWide(child.GetData(), &childText);
    const std::string pair = "0, \"" + Text(childText) + "\"";
    // The selection still holds the root from the call before. The child resolves, model 3 does
    // not, and the last pair is never reached, which makes two items: root and child.
    EXPECT_EQ(KxOpBridgeReadItemReferencesJson(kernel.get(), ("[" + pair + ", 3, \"a\", 0, \"a\"]").c_str(),
                                               &selection),
              0);
    EXPECT_EQ(selection.GetCount(), 2) << "items before the error stay";
    // The output follows the order in which the items entered the selection, root first.
    ASSERT_EQ(KxOpBridgeGetItemReferencesJson(kernel.get(), &selection, &out), 1);
    EXPECT_EQ(Text(out), "[0,\"a\",0,\"" + Text(childText) + "\"]");
}

TEST_F(BridgeDocument, EveryOccurrenceWritesAndReadsBackInOrder) {
    KxOpSelection every;
    std::string expected = "[";
    KxUString path;
    KxUString8 path8;
    for (KxOaLinkIterator it(Root()); it.current; it.Next()) {
        every.AddPath(it.current, true);
        // No positions object is passed here, while the exported writer shares one across the
        // whole selection. Equal texts show that both ways number the siblings alike.
        const int32_t model = kernel->GetItemIndexPath(it.current, &path);
        KxUString8::FromWide(path.GetData(), &path8);
        // The text starts as a single bracket, so a size above 1 means that a pair is already
        // there and a comma is due.
        expected += (expected.size() > 1 ? "," : "") + std::to_string(model) + ",\"" + Text(path8) + "\"";
    }
    expected += "]";
    // Keeps the comparison meaningful: with only a few occurrences a wrong sibling position could
    // go unnoticed.
    ASSERT_GT(every.GetCount(), 20);
    KxUString8 out;
    ASSERT_EQ(KxOpBridgeGetItemReferencesJson(kernel.get(), &every, &out), 1);
    EXPECT_EQ(Text(out), expected) << "the positions agree with a walk of the siblings";
    KxOpSelection read;
    ASSERT_EQ(KxOpBridgeReadItemReferencesJson(kernel.get(), out.GetData(), &read), 1);
    ASSERT_EQ(read.GetCount(), every.GetCount());
    for (int32_t i = 0; i < read.GetCount(); ++i) EXPECT_EQ(read.GetPath(i), every.GetPath(i)) << i;
}

TEST_F(BridgeDocument, ClashResultsStopAtTheFirstFailingItem) {
    // A record from before the call, which must be gone afterwards even though the call fails.
    m_clashes.PushBack(new KxOpBridgeClashResult);
    const std::string item =
        "{\"Type\":\"ClashResult\",\"Version\":1,\"Item1\":[0,\"a\"],\"Item2\":[0,\"a\"],"
        "\"Center\":[1,2,3],\"Distance\":0.5}";
    // The middle item has no references and fails the read. The third one is valid but is not
    // reached.
    const std::string text = "[" + item + ",{\"Type\":\"ClashResult\",\"Version\":1}," + item + "]";
    EXPECT_EQ(KxOpBridgeSetClashResults(kernel.get(), text.c_str(), &m_clashes), 0);
    ASSERT_EQ(m_clashes.GetLength(), 1) << "the caller's record was deleted, the first item kept";
    EXPECT_EQ(m_clashes.GetAt(0)->item1, Root());
    // The record left by the failed call is replaced too, so the count is 2 and not 3.
    EXPECT_EQ(KxOpBridgeSetClashResults(kernel.get(), ("[" + item + "," + item + "]").c_str(), &m_clashes),
              1);
    EXPECT_EQ(m_clashes.GetLength(), 2);
}

TEST_F(BridgeDocument, AnimationSetsBelongToTheCallerOnlyAfterACleanRead) {
    const std::string frame = "{\"Type\":\"CameraAnimationKeyFrame\",\"Version\":1,\"Camera\":";
    KxUString8 camera;
    // A camera written by the bridge itself makes the key frame valid, so that only the time
    // decides between the two texts.
    ASSERT_EQ(KxOpBridgeGetCamera(kernel.get(), &viewer->navigator->viewPoint, &camera), 1);
    const std::string good = frame + Text(camera) + ",\"Time\":1,\"Interpolate\":true}";
    // The time is a string instead of a number.
    const std::string bad = frame + Text(camera) + ",\"Time\":\"1\",\"Interpolate\":true}";
    // The text stays open after the key frame bracket. The ending "]}]}" closes the key frames,
    // the animation, the list of animations and the set.
    const std::string set =
        "{\"Type\":\"AnimationSet\",\"Version\":1,\"Animations\":[{\"Type\":"
        "\"CameraAnimation\",\"Version\":1,\"KeyFrames\":[";
    uint8_t success = 7;
    // The good frame comes first and is read, yet the set is dropped as a whole: no partly filled
    // set reaches the caller.
    EXPECT_EQ(KxOpBridgeCreateAnimationSet(kernel.get(), (set + good + "," + bad + "]}]}").c_str(), &success),
              nullptr);
    EXPECT_EQ(success, 0);
    KxOpAnimSet* created =
        KxOpBridgeCreateAnimationSet(kernel.get(), (set + good + "]}]}").c_str(), &success);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(success, 1);
    KxUString8 out;
    EXPECT_EQ(KxOpBridgeGetAnimationSet(kernel.get(), created, &out), 1);
    EXPECT_NE(Text(out).find("\"Time\":1"), std::string::npos) << Text(out);
    // A successful call hands over one reference, which the caller has to give back.
    created->Release();
}

TEST_F(BridgeDocument, OptionsGoThroughTheirObjects) {
    ASSERT_EQ(KxOpBridgeSetDocumentOptions(kernel.get(),
                                           "{\"Type\":\"DocumentOptions\",\"Version\":1,\"FrameRate\":30}"),
              1);
    KxUString8 out;
    ASSERT_EQ(KxOpBridgeGetDocumentOptions(kernel.get(), &out), 1);
    EXPECT_NE(Text(out).find("\"FrameRate\":30"), std::string::npos) << Text(out);
    EXPECT_NE(Text(out).find("\"HomeView\":{\"Type\":\"QuarloCommonCamera\""), std::string::npos)
        << Text(out);
    // A frame rate of 0 makes the read fail, in contrast to the 30 accepted above.
    EXPECT_EQ(KxOpBridgeSetDocumentOptions(kernel.get(),
                                           "{\"Type\":\"DocumentOptions\",\"Version\":1,\"FrameRate\":0}"),
              0);
    ASSERT_EQ(KxOpBridgeSetViewOptions(
                  viewer.get(), "{\"Type\":\"ViewOptions\",\"Version\":1,\"RenderStyle\":\"Wireframe\"}"),
              1);
    // Applying the view options reaches the render mode of the navigator's current viewpoint.
    EXPECT_EQ(viewer->navigator->viewPoint.render, KxNvViewPoint::eWireframe);
    ASSERT_EQ(KxOpBridgeGetViewOptions(viewer.get(), &out), 1);
    EXPECT_NE(Text(out).find("\"RenderStyle\":\"Wireframe\""), std::string::npos) << Text(out);
    EXPECT_EQ(KxOpBridgeGetDocumentOptions(nullptr, &out), 0);
}

TEST_F(BridgeDocument, TheKernelViewerWritesItsCameraClipPlanesAndCurrentRedlines) {
    // Paired with the Term at the end of the test; the redline line below is created and written
    // in between.
    KxOpRedlineElement::Init();
    KxUString8 written;
    KxUString8 direct;
    ASSERT_TRUE(viewer->WriteCameraJson(&written));
    ASSERT_EQ(KxOpBridgeGetCamera(kernel.get(), &viewer->navigator->viewPoint, &direct), 1);
    // The viewer's own writer and the exported function have to give the same text for the same
    // viewpoint.
    EXPECT_EQ(Text(written), Text(direct));
    // The context argument is not used by the clip plane functions, so null will do.
    ASSERT_EQ(KxOpBridgeSetClipPlanes(nullptr,
                                      "{\"Type\":\"ClipPlaneSet\",\"Version\":1,\"Planes\":[{\"Type\":"
                                      "\"ClipPlane\",\"Version\":1,\"Normal\":[0,0,1],\"Distance\":2,"
                                      "\"Enabled\":true}]}",
                                      &viewer->clipPlanes),
              1);
    ASSERT_TRUE(viewer->WriteClipPlanesJson(&written));
    ASSERT_EQ(KxOpBridgeGetClipPlanes(nullptr, &viewer->clipPlanes, &direct), 1);
    EXPECT_EQ(Text(written), Text(direct));
    EXPECT_NE(Text(written).find("\"Distance\":2"), std::string::npos) << Text(written);

    KxOpViewRedlineTarget target(kernel.get());
    const double red[3] = {1, 0, 0};
    ASSERT_TRUE(target.AddLine(*viewer, {0.1, 0.2}, {0.3, 0.4}, red, 2, 0xFFFF));
    ASSERT_TRUE(viewer->WriteRedlinesJson(&written));
    EXPECT_NE(Text(written).find("\"RedlineLine\""), std::string::npos) << Text(written);
    // Moving the position by 10 makes the current camera differ from the one the line was drawn
    // under. The line is then left out of the text.
    KxNvViewPoint turned = viewer->navigator->viewPoint;
    turned.camera.position.x += 10;
    viewer->navigator->SetViewPoint(turned);
    ASSERT_TRUE(viewer->WriteRedlinesJson(&written));
    EXPECT_EQ(Text(written).find("\"RedlineLine\""), std::string::npos) << "drawn under another camera";
    EXPECT_FALSE(viewer->WriteCameraJson(nullptr));
    KxOpRedlineElement::Term();
}

TEST_F(BridgeDocument, HostileTextsAnswerFailure) {
    // Empty, of the wrong kind, unclosed, and deep enough to exhaust a parser that recurses
    // without a limit. The version 1099511627776 is 2 to the power of 40: cut to 32 bits it would
    // become 0, so it has to be refused and not narrowed. The last text hides a missing bracket
    // behind a megabyte of spaces.
    const std::string texts[] = {"",
                                 "null",
                                 "42",
                                 "[",
                                 "{\"Type\":\"ViewOptions\",\"Version\":1099511627776}",
                                 std::string(100000, '[') + std::string(100000, ']'),
                                 "[" + std::string(size_t(1) << 20, ' ') + "1"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const char* json = text.c_str();
        // A new copy for each text, so that a change made by a failing call shows up in the
        // comparison with the original.
        KxNvViewPoint viewpoint = viewer->navigator->viewPoint;
        EXPECT_EQ(KxOpBridgeSetCamera(kernel.get(), json, &viewpoint), 0);
        EXPECT_TRUE(viewpoint.IsEqual(viewer->navigator->viewPoint, KxNvViewPoint::eAllParts));
        uint8_t flag = 7;
        EXPECT_EQ(KxOpBridgeReadItemReference(kernel.get(), json, &flag), nullptr);
        EXPECT_EQ(flag, 0);
        // The flag is 0 from the call before, so only the null result says something about this
        // one.
        EXPECT_EQ(KxOpBridgeCreateAnimationSet(kernel.get(), json, &flag), nullptr);
        EXPECT_EQ(KxOpBridgeSetClashResults(kernel.get(), json, &m_clashes), 0);
        KxOpSelection selection;
        EXPECT_EQ(KxOpBridgeReadItemReferencesJson(kernel.get(), json, &selection), 0);
        EXPECT_EQ(KxOpBridgeSetDocumentOptions(kernel.get(), json), 0);
        EXPECT_EQ(KxOpBridgeSetViewOptions(viewer.get(), json), 0);
    }
    // Set to 7 again so that the 0 expected below must come from the call itself.
    uint8_t flag = 7;
    EXPECT_EQ(KxOpBridgeCreateAnimationSet(kernel.get(), nullptr, &flag), nullptr);
    EXPECT_EQ(flag, 0) << "set false before the null check";
    EXPECT_EQ(KxOpBridgeSetClashResults(kernel.get(), nullptr, &m_clashes), 0);
    EXPECT_EQ(KxOpBridgeSetDocumentOptions(nullptr, "{\"Type\":\"DocumentOptions\",\"Version\":1}"), 0);
}

}  // namespace
}  // namespace bridge_exports_document_test
