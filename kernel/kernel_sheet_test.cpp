/*
 * Saves a one-sheet document of plot shapes to a temporary file, opens it in a kernel and compares
 * what was read with what was written. One test covers path figures with their styles, brushes and
 * bounds, the other text shapes with embedded fonts. Both go through SaveAndOpen, which builds the
 * scene, writes it with the document plug-in and returns the plot attributes of the scene the
 * kernel opened. The tests hold extra references on the source shapes, because the scene that
 * carried them is gone by the time of the comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "geometry/plot_font_testing.h"
#include "geometry/plot_sheet_testing.h"
#include "geometry/private_fonts.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/geometry.h"
#include "scene/partition.h"
#include "scene/plot_geometry_attribute.h"
#include "testing/temp_dir.h"

namespace kernel_sheet_test {
namespace {

using zor_plugin_testing::Wide;

// The plot attributes of a sheet's geometry nodes, in order.
std::vector<KxOaPlotGeometryAttribute*> PlotAttributes(KxOaPartition* sheet) {
    // Looks at the direct children of the sheet and goes no deeper. The kind test also accepts
    // classes derived from the plot attribute. Nodes without such an attribute add nothing, so a
    // sheet with none gives an empty list.
    std::vector<KxOaPlotGeometryAttribute*> found;
    for (int32_t i = 0; i < sheet->GetChildCount(); ++i) {
        KxOaNode* node = sheet->GetChild(i);
        for (int32_t j = 0; j < node->GetAttributeCount(); ++j) {
            KxOaAttribute* attribute = node->GetAttribute(j);
            if (KxOaTypeIsKindOf(attribute->GetType(), KxOaPlotGeometryAttribute::GetClassType()))
                found.push_back(static_cast<KxOaPlotGeometryAttribute*>(attribute));
        }
    }
    return found;
}

// The document kernel and the document plug-in over a temporary folder.
class KxOpKernelSheet : public ::testing::Test {
protected:
    // The resources and the default texts are set up before the kernel class, and the kernel
    // itself is made last; the destructor undoes this in reverse.
    KxOpKernelSheet() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KxOpKernelSheet() override {
        // The kernel and the scene it opened must be gone before the kernel class and the
        // resources are shut down.
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // A document of one sheet whose geometry node holds the shapes, saved and opened; the plot
    // attributes of what the kernel opened.
    std::vector<KxOaPlotGeometryAttribute*> SaveAndOpen(const std::vector<KxPlCoreShape*>& shapes,
                                                        KxLBox2f* before) {
        // A local scene, destroyed when this method returns. The attributes handed back belong to
        // the kernel's scene instead and stay good as long as the kernel keeps that scene.
        KxOpSceneZav scene;
        zor_testing::FillScene(&scene, {});
        KxOaPartition* partition = scene.GetPartition();
        // Plot mode 1 makes the partition a sheet of 2D content.
        partition->SetPlotMode(1);
        auto* attribute = new KxOaPlotGeometryAttribute;
        for (KxPlCoreShape* shape : shapes) attribute->AddShape(shape, 5);
        auto* node = new KxOaExGeometry;
        node->AddAttribute(attribute);
        partition->AddChild(node);
        // Taken before the writer has seen the scene, so the caller can tell whether the round
        // trip moved the bounds.
        attribute->GetBounds2d(before);

        const std::string path = m_dir.File("sheet.zor");
        KxOpFileInfo info;
        KxOpSheetInfo* sheet = info.AddSheet(Wide(path).c_str(), true, u"S1");
        sheet->id.Assign(u"S1");
        // The sheet's content comes from the scene given to Save, so the sheet names no source of
        // its own.
        sheet->sourcePath.Assign(nullptr);
        info.activeSheetId.Assign(u"S1");
        EXPECT_EQ(zor_plugin_testing::Save(m_plugins.plugin, {&scene}, path, &info, nullptr),
                  (std::vector<int32_t>{0, 0, 0}));
        // A result below 64 counts as opened. An EXPECT does not stop the method, so the missing
        // scene is handled on the next line: the empty list then fails the size check in the
        // calling test.
        EXPECT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        if (!kernel->GetScene()) return {};
        return PlotAttributes(kernel->GetScene());
    }

    // The order of these members matters: the plug-ins are built from the folder's path, so the
    // folder is declared before them and is destroyed after them.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
};

// Looks at the first geometry of the shape alone and compares its type exactly, so a derived type
// gives null as well. Null also comes back for a shape without geometry.
KxPlCoreShapePathFigure* FiguresOf(KxPlCoreShape* shape) {
    KxOglGeometry* geometry = shape->GetGeometry() ? shape->GetGeometry()->GetGeometry(0) : nullptr;
    if (!geometry || geometry->GetType() != KxPlCoreShapePathFigure::GetClassType()) return nullptr;
    return static_cast<KxPlCoreShapePathFigure*>(geometry);
}

// Every figure of two representations equal segment by segment, and the figure styles by value.
void ExpectFiguresEqual(const KxPlCoreShapePathFigure* read, const KxPlCoreShapePathFigure* source) {
    // The counts are asserted first, since the loops index both sides by the source's counts. A
    // failed ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(read->GetFigureCount(), source->GetFigureCount());
    for (int32_t i = 0; i < source->GetFigureCount(); ++i) {
        const KxPlPathFigure* a = read->GetFigure(i);
        const KxPlPathFigure* b = source->GetFigure(i);
        ASSERT_EQ(a->GetSegmentCount(), b->GetSegmentCount());
        EXPECT_TRUE(KxPlNodesEqual(a->GetStyle(), b->GetStyle()));
        for (int32_t j = 0; j < b->GetSegmentCount(); ++j)
            EXPECT_TRUE(KxOglNode::IsEqual(a->GetSegment(j), b->GetSegment(j)))
                << "figure " << i << " segment " << j;
    }
}

TEST_F(KxOpKernelSheet, ASheetOfFiguresOpensEqualToWhatWasSaved) {
    // Held here as well, to compare with when the scene has gone through the writer.
    std::vector<KxPlCoreShape*> source = plot_test::SheetShapes();
    // One extra reference for each shape, matched by the release at the end of the test.
    for (KxPlCoreShape* shape : source) shape->AddRef();
    KxLBox2f before;
    const std::vector<KxOaPlotGeometryAttribute*> read = SaveAndOpen(source, &before);
    // Bounds that are inside out would mean an empty sheet, and comparing them afterwards would
    // prove nothing.
    ASSERT_LE(before.min.x, before.max.x);
    ASSERT_EQ(read.size(), 1u);
    const KxUPtrVector<KxPlCoreShape>& shapes = read[0]->GetShapes();
    ASSERT_EQ(shapes.GetLength(), int32_t(source.size()));
    for (size_t i = 0; i < source.size(); ++i) {
        SCOPED_TRACE(i);
        KxPlCoreShapePathFigure* theirs = FiguresOf(source[i]);
        KxPlCoreShapePathFigure* mine = FiguresOf(shapes.GetAt(int32_t(i)));
        ASSERT_NE(mine, nullptr);
        EXPECT_TRUE(KxOglNode::IsEqual(mine, theirs));
        // The check above says whether the two differ at all; this one names the figure and the
        // segment.
        ExpectFiguresEqual(mine, theirs);
        // The appearance carries the styles, the stroke and the brushes, all compared by value.
        EXPECT_TRUE(KxPlNodesEqual(mine->GetAppearance(), theirs->GetAppearance()));
        const auto* appearance = static_cast<const KxPlPathFigureAppearance*>(mine->GetAppearance());
        const auto* original = static_cast<const KxPlPathFigureAppearance*>(theirs->GetAppearance());
        ASSERT_NE(appearance->GetPathStyle(), nullptr);
        const KxPlPathStyle* style = appearance->GetPathStyle();
        const KxPlPathStyle* given = original->GetPathStyle();
        // The kind is compared by itself because the casts further down depend on it.
        EXPECT_EQ(style->GetFill()->GetKind(), given->GetFill()->GetKind());
        EXPECT_TRUE(KxOglNode::IsEqual(style->GetFill(), given->GetFill()));
        EXPECT_TRUE(KxOglNode::IsEqual(style->GetStroke(), given->GetStroke()));
        EXPECT_TRUE(KxOglNode::IsEqual(style->GetStroke()->GetBrush(), given->GetStroke()->GetBrush()));
        EXPECT_TRUE(style->clipFigures.IsEqual(given->clipFigures));
        EXPECT_TRUE(KxPlNodesEqual(appearance->GetViewport(), original->GetViewport()));
        EXPECT_TRUE(KxPlNodesEqual(appearance->GetCanvas(), original->GetCanvas()));
        // The canvas is optional. That both sides have one or both have none was compared just
        // above.
        if (const KxPlCanvasStyle* canvas = appearance->GetCanvas()) {
            EXPECT_TRUE(KxOglNode::IsEqual(canvas->GetBrush(), original->GetCanvas()->GetBrush()));
        }
        // Kind 0 is the geometry brush and kind 1 the image brush, so each cast is made only under
        // its own kind.
        if (style->GetFill()->GetKind() == 0) {
            const auto* brush = static_cast<const KxPlGeometryBrush*>(style->GetFill());
            ASSERT_NE(brush->GetDrawing(), nullptr);
            EXPECT_EQ(brush->GetDrawing()->GetShapes().GetLength(), 1);
            EXPECT_TRUE(KxOglNode::IsEqual(
                brush->GetDrawing(), static_cast<const KxPlGeometryBrush*>(given->GetFill())->GetDrawing()));
        }
        if (style->GetFill()->GetKind() == 1) {
            EXPECT_EQ(static_cast<const KxPlImageBrush*>(style->GetFill())->GetPixelBytes(), 24u);
        }
    }
    // The shared style stays one object; the viewport, which is stored apart per shape, too.
    auto styleOf = [&](int32_t i) {
        return static_cast<const KxPlPathFigureAppearance*>(FiguresOf(shapes.GetAt(i))->GetAppearance())
            ->GetPathStyle();
    };
    const int32_t last = shapes.GetLength() - 1;
    // Pointers are compared here, not values: the last two shapes must share one style object
    // after reading, while the first two must have separate ones.
    EXPECT_EQ(styleOf(last), styleOf(last - 1));
    EXPECT_NE(styleOf(0), styleOf(1));
    KxLBox2f after;
    read[0]->GetBounds2d(&after);
    // The bounds are compared exactly, with no tolerance, so the stored numbers must come back
    // unchanged.
    EXPECT_EQ(after.min.x, before.min.x);
    EXPECT_EQ(after.min.y, before.min.y);
    EXPECT_EQ(after.max.x, before.max.x);
    EXPECT_EQ(after.max.y, before.max.y);
    for (KxPlCoreShape* shape : source) KxOglNode::Release(shape);
}

// The text of a shape that is a text representation, or null.
KxPlCoreShapeText* TextOf(KxPlCoreShape* shape) {
    // Works as FiguresOf does, for the text type: first geometry, exact type, null otherwise.
    KxOglGeometry* geometry = shape->GetGeometry() ? shape->GetGeometry()->GetGeometry(0) : nullptr;
    if (!geometry || geometry->GetType() != KxPlCoreShapeText::GetClassType()) return nullptr;
    return static_cast<KxPlCoreShapeText*>(geometry);
}

// Null when the shape is not a text or its appearance has no font style; otherwise whatever font
// the style holds, which may be null too.
KxPlEmbeddedFont* EmbeddedFontOf(KxPlCoreShape* shape) {
    KxPlCoreShapeText* text = TextOf(shape);
    if (!text) return nullptr;
    const auto* appearance = static_cast<const KxPlTextAppearance*>(text->GetAppearance());
    return appearance->GetFontStyle() ? appearance->GetFontStyle()->GetEmbeddedFont() : nullptr;
}

TEST_F(KxOpKernelSheet, EmbeddedFontsOfASheetLoadUnderTheirOwnFamilies) {
    const std::vector<uint8_t> serif = plot_font_test::Serif();
    ASSERT_FALSE(serif.empty());
    // The three shapes carry the same font bytes. The first two also share a family name, and the
    // third has a name that starts with an at sign.
    std::vector<KxPlCoreShape*> source = {plot_test::SheetTextShape(serif, u"DejaVu Serif"),
                                          plot_test::SheetTextShape(serif, u"DejaVu Serif"),
                                          plot_test::SheetTextShape(serif, u"@Serif")};
    for (KxPlCoreShape* shape : source) shape->AddRef();
    KxLBox2f before;
    const std::vector<KxOaPlotGeometryAttribute*> read = SaveAndOpen(source, &before);
    ASSERT_EQ(read.size(), 1u);
    const KxUPtrVector<KxPlCoreShape>& shapes = read[0]->GetShapes();
    ASSERT_EQ(shapes.GetLength(), 3);
    std::u16string faces[3];
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        KxPlCoreShapeText* text = TextOf(shapes.GetAt(i));
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(KxOglNode::IsEqual(text, TextOf(source[size_t(i)])));
        const auto* appearance = static_cast<const KxPlTextAppearance*>(text->GetAppearance());
        const auto* given =
            static_cast<const KxPlTextAppearance*>(TextOf(source[size_t(i)])->GetAppearance());
        EXPECT_TRUE(KxPlNodesEqual(appearance->GetTextStyle(), given->GetTextStyle()));
        KxPlEmbeddedFont* font = EmbeddedFontOf(shapes.GetAt(i));
        ASSERT_NE(font, nullptr);
        // Read before loading: equal to the written font, whose own loaded name takes no part.
        EXPECT_TRUE(KxOglNode::IsEqual(font, EmbeddedFontOf(source[size_t(i)])));
        EXPECT_EQ(font->data.count, serif.size());
        // The name is copied into the array so that the three can be compared after the loop.
        faces[i] = font->GetFaceName();
    }
    // The first 6 characters are compared, and 0 means they match. The family must therefore be a
    // generated name and not the one the shape was made with.
    EXPECT_EQ(faces[0].compare(0, 6, u"VERAZ_"), 0);
    EXPECT_EQ(faces[1].compare(0, 6, u"VERAZ_"), 0);
    // The same bytes under the same family still get a name each, so one font cannot stand in for
    // the other.
    EXPECT_NE(faces[0], faces[1]);
    // The at sign stays in front of the generated name, so 7 characters are compared here.
    EXPECT_EQ(faces[2].compare(0, 7, u"@VERAZ_"), 0);
    EXPECT_NE(KxPlFindPrivateFont(faces[0].c_str()), nullptr);
    KxLBox2f after;
    read[0]->GetBounds2d(&after);
    EXPECT_EQ(after.min.x, before.min.x);
    EXPECT_EQ(after.max.y, before.max.y);
    for (KxPlCoreShape* shape : source) KxOglNode::Release(shape);
}

}  // namespace
}  // namespace kernel_sheet_test
