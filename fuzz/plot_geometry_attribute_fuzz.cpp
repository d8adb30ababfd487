// Plot geometry attributes read from a scene stream: points, shape lists with transforms and
// geometry of any kind, sheets of figures with their styles, strokes and brushes, at the versions
// whose records differ, with and without a shared-node table. Each one read is measured, written
// again and built into core shapes of a sheet, so that what a file's numbers give reaches the
// placement and the culling hierarchy.
#include "fuzz/fuzz_plot_attributes.h"
#include "geometry/plot_font_loader.h"
#include "geometry/plot_text.h"
#include "graphics/opengl/graphics.h"
#include "scene/geometry.h"
#include "scene/partition_hierarchy.h"

namespace {

void PlotAttributeFuzzBuildSheet(KxOaPlotGeometryAttribute* attribute) {
    auto* sheet = new KxOaPartition(0);
    sheet->AddRef();
    sheet->SetPlotMode(1);
    auto* node = new KxOaExGeometry;
    node->AddAttribute(attribute);
    sheet->AddChild(node);
    sheet->BuildInstanceLinks(nullptr, sheet, false);
    KxOaHierarchyBuilder builder;
    KxLBox2f extent;
    sheet->BuildPlotShapes(&builder, nullptr, nullptr, &extent);
    KxOcTraversable* built = builder.TakeHierarchy(0);
    KxLBox3f box;
    built->GetNodeBounds(&box);
    delete built;
    KxOaBase::Release(sheet);
}

// A text representation's lines compared, measured, rendered without a manager, and its font's
// face asked, which loads an embedded font from the bytes read.
void PlotAttributeFuzzVisitText(KxPlCoreShapeText* text) {
    (void)KxOglNode::IsEqual(text, text);
    for (int32_t i = 0; i < text->GetLineCount(); ++i)
        if (KxPlTextLine* line = text->GetLine(i)) (void)line->GetQuadSize();
    KxLBox2f box;
    text->GetBounds2D(&box);
    KxOglGraphicsContext context;
    text->RenderInto(&context);
    KxPlAppearance* appearance = text->GetAppearance();
    if (!appearance || appearance->GetType() != KxPlTextAppearance::GetClassType()) return;
    KxPlFontStyle* font = static_cast<KxPlTextAppearance*>(appearance)->GetFontStyle();
    if (font) (void)KxOglNode::IsEqual(font, font);
}

// Compares every shape's representation with itself and asks every brush it reaches whether it
// is transparent, so that equality and the pixel tests run over what was read.
void PlotAttributeFuzzVisit(KxOaPlotGeometryAttribute* attribute) {
    const KxUPtrVector<KxPlCoreShape>& shapes = attribute->GetShapes();
    for (int32_t i = 0; i < shapes.GetLength(); ++i) {
        KxOglGeomRef* reference = shapes.GetAt(i)->GetGeometry();
        KxOglGeometry* geometry = reference ? reference->GetGeometry(0) : nullptr;
        if (geometry && geometry->GetType() == KxPlCoreShapeText::GetClassType()) {
            PlotAttributeFuzzVisitText(static_cast<KxPlCoreShapeText*>(geometry));
            continue;
        }
        if (!geometry || geometry->GetType() != KxPlCoreShapePathFigure::GetClassType()) continue;
        auto* figures = static_cast<KxPlCoreShapePathFigure*>(geometry);
        (void)KxOglNode::IsEqual(figures, figures);
        for (int32_t j = 0; j < figures->GetFigureCount(); ++j)
            if (KxPlPathFigure* figure = figures->GetFigure(j))
                for (int32_t k = 0; k < figure->GetSegmentCount(); ++k)
                    if (KxPlSegment* segment = figure->GetSegment(k)) (void)segment->GetPointCount();
        KxPlAppearance* appearance = figures->GetAppearance();
        (void)KxPlNodesEqual(appearance, appearance);
        if (!appearance || appearance->IsText()) continue;
        KxPlPathStyle* style = static_cast<KxPlPathFigureAppearance*>(appearance)->GetPathStyle();
        if (!style) continue;
        for (KxPlBrush* brush : {style->GetFill(), style->GetSecondBrush()})
            if (brush) (void)brush->IsTransparent();
    }
}

}  // namespace

// Head: flags (bit 0 a scene context, bits 1 and 2 the version, bit 3 a shared-node table whose
// 4-byte length and stream come first).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPlotAttributeSetUp();
    // The text form of the seed sheet, with its embedded font, is some 75 KB.
    if (size > 131072) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const int32_t version = kKxFuzzPlotVersions[(flags >> 1) & 3];
    KxOglDB database;
    const uint8_t* rest = input.Rest();
    size_t left = input.RestSize();
    KxOaStreamContext context;
    auto begin = [&](KxUReadStream& reader, const uint8_t* bytes, size_t count, KxUStreamBuffer& sink) {
        sink.SetBuffer(bytes, count, 1);
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        if (tag.GetLength() == 0) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = version;
        }
        return reader.Begin(tag.GetLength() > 0, false);
    };
    if (flags & 8) {
        uint32_t length = 0;
        for (int32_t shift = 0; shift < 32 && left > 0; shift += 8, ++rest, --left)
            length |= uint32_t(*rest) << shift;
        const size_t table = length < left ? length : left;
        KxUStreamBuffer sink;
        KxUReadStream reader(&sink);
        if (begin(reader, rest, table, sink)) database.sharedNodes.Read(&reader);
        reader.End(true);
        database.indexMode = 1;
        rest += table;
        left -= table;
    }
    std::vector<KxOaBase*> read;
    {
        KxUStreamBuffer sink;
        KxUReadStream reader(&sink);
        if (flags & 1) KxOaStreamContext::Attach(reader, &context);
        KxOglDB::Attach(reader, &database);
        if (begin(reader, rest, left, sink)) read = KxFuzzReadObjects(reader);
        reader.End(true);
    }
    for (KxOaBase* object : read) {
        if (KxOaTypeIsKindOf(object->GetType(), KxOaPlotGeometryAttribute::GetClassType())) {
            auto* attribute = static_cast<KxOaPlotGeometryAttribute*>(object);
            KxLBox2f bounds;
            attribute->GetBounds2d(&bounds);
            PlotAttributeFuzzVisit(attribute);
            KxFuzzWriteSceneStream(449, 0, 0,
                                   [&](KxUWriteStream& writer) { KxOaWriteObject(&writer, attribute); });
            PlotAttributeFuzzBuildSheet(attribute);
        }
        KxOaBase::Release(object);
    }
    context.Clear();
    database.sharedNodes.Clear();
    if (KxPlFontLoader* loader = KxPlFontLoader::Find()) loader->UnloadAll();
    return 0;
}
