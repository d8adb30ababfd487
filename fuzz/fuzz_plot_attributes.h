#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_scene_stream.h"
#include "geometry/plot_font_testing.h"
#include "geometry/plot_model.h"
#include "geometry/plot_sheet_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_db.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/plot_geometry_attribute.h"

// The plot geometry attribute and the 2D shapes it holds, started once, and the seed streams of
// its harness.
inline void KxFuzzPlotAttributeSetUp() {
    static const bool done = [] {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        return true;
    }();
    (void)done;
}

// The versions the harness reads at: before and after the two strings of the styles, and before
// and after the unpadded pixel rows and the image file record.
constexpr int32_t kKxFuzzPlotVersions[4] = {209, 235, 236, 449};

// An image brush stored as streams before 236 carry it: a path text for the file and rows padded
// to 4 bytes. Written under the image brush's own stream name.
class KxFuzzLegacyImageBrush : public KxPlImageBrush {
public:
    void Write(KxUWriteStream* stream) override {
        matrix.Write(stream);
        stream->WriteReal(opacity);
        for (int32_t value : integers) stream->WriteInt32Value(value);
        for (double value : reals) stream->WriteReal(value);
        stream->WriteKind11Word(word);
        stream->WriteReal(realValue);
        stream->WriteWideString(u"");
        KxOglImageHeader* header = GetHeader();
        WriteTyped(stream, header);
        if (!header) return;
        const uint64_t row = KxOglImageHeader::GetRowBytes(header->rowLength, header->format);
        const uint64_t stride = KxOglImageHeader::GetRowStride(header->rowLength, header->format);
        std::vector<uint8_t> padded(size_t(stride * header->rows), 0);
        for (uint32_t r = 0; r < header->rows && GetPixels(); ++r)
            std::memcpy(padded.data() + r * stride, GetPixels() + r * row, size_t(row));
        stream->WriteUInt32(uint32_t(padded.size()));
        stream->WriteBytes(padded.data(), int32_t(padded.size()));
    }
};

// A path style as streams before 210 carry it, with two wide strings before its clip figures, when
// written to such a stream. Written under the path style's own stream name.
class KxFuzzLegacyPathStyle : public KxPlPathStyle {
public:
    void Write(KxUWriteStream* stream) override {
        KxPlWriteShared(stream, GetFill());
        KxPlWriteShared(stream, GetStroke());
        matrix.Write(stream);
        stream->WriteReal(realValue);
        WriteTyped(stream, GetSecondBrush());
        if (stream->schemaVersion < kKxPlLegacyStringsBefore) {
            stream->WriteWideString(u"discarded");
            stream->WriteWideString(u"");
        }
        clipFigures.Write(stream, false);
    }
};

// A sheet's plot attribute with points and three shapes (placed over a strip set, transparent
// without geometry, and sharing the first one's transform), then the shapes of a sheet of figures
// (every segment kind, every brush, strokes, styles with clip lists) and two text shapes, one with
// a small embedded font; with legacy, for streams
// before 236, one figure shape filled by an image brush stored padded instead.
inline KxOaPlotGeometryAttribute* KxFuzzPlotSheet(bool legacy) {
    KxFuzzPlotAttributeSetUp();
    auto* drawing = new KxPlResource;
    drawing->AddRef();
    drawing->realValue = 0.75;
    drawing->orderKey = 12;
    drawing->points.Resize(KxOglElement::kFloat2, 2);
    drawing->points.SetFloat2(0, 1.0f, 2.0f);
    drawing->points.SetFloat2(1, -4.0f, 0.5f);
    const KxLAffine2f turned = {{{0.0, 1.0, -1.0, 0.0}}, {100.0, 50.0}};
    auto* transform = new KxPlTransform(turned);
    auto* placed = new KxPlCoreShape;
    placed->SetTransform(transform);
    auto* reference = new KxOglGeomRef;
    reference->SetGeometry(new KxOglTriStripSet);
    placed->SetGeometry(reference);
    auto* see = new KxPlCoreShape;
    see->SetFlag(true);
    auto* shared = new KxPlCoreShape;
    shared->SetTransform(transform);
    drawing->AddShape(placed);
    drawing->AddShape(see);
    drawing->AddShape(shared);
    if (!legacy) {
        for (KxPlCoreShape* shape : plot_test::SheetShapes()) drawing->AddShape(shape);
        drawing->AddShape(plot_test::SheetTextShape(plot_font_test::MakeCrafted({}), u"@Crafted"));
        drawing->AddShape(plot_test::SheetTextShape({}, u"Arial"));
    }
    if (legacy) {
        auto* image = new KxFuzzLegacyImageBrush;
        image->SetHeader(new KxOglImageHeader(2, 3, kColor));
        uint8_t pixels[18];
        for (int32_t i = 0; i < 18; ++i) pixels[i] = uint8_t(200 + i);
        image->SetPixels(pixels);
        auto* style = new KxFuzzLegacyPathStyle;
        style->SetFill(image);
        style->SetStroke(plot_test::SheetStroke(new KxPlSolidColorBrush));
        style->clipFigures.Append(plot_test::SheetFigure(-1.0f, nullptr));
        auto* appearance = new KxPlPathFigureAppearance;
        appearance->SetPathStyle(style);
        auto* representation = new KxPlCoreShapePathFigure;
        representation->SetAppearance(appearance);
        representation->AddFigure(plot_test::SheetFigure(1.0f, nullptr));
        auto* padded = new KxOglGeomRef;
        padded->SetGeometry(representation);
        auto* shape = new KxPlCoreShape;
        shape->SetGeometry(padded);
        drawing->AddShape(shape);
    }
    auto* sheet = new KxOaPlotGeometryAttribute;
    sheet->TakeFrom(drawing);
    KxOglNode::Release(drawing);
    return sheet;
}

// The sheet and an empty attribute in a scene stream of version (with a header when the version
// has a tag). With shared, styles and strokes go through a shared-node table of a graphics
// database in index mode: the stream is the table's length (4 bytes, lowest first), the table's
// own stream, then the objects.
inline std::vector<uint8_t> KxFuzzPlotAttributeStream(int32_t text, int32_t version = 449,
                                                      bool shared = false) {
    KxOaPlotGeometryAttribute* sheet = KxFuzzPlotSheet(version < 236);
    auto* empty = new KxOaPlotGeometryAttribute;
    KxOglDB database;
    database.indexMode = shared ? 1 : 0;
    std::vector<uint8_t> objects = KxFuzzWriteSceneStream(version, text, 0, [&](KxUWriteStream& writer) {
        KxOglDB::Attach(writer, &database);
        for (KxOaBase* object : {static_cast<KxOaBase*>(sheet), static_cast<KxOaBase*>(empty)}) {
            object->AddRef();
            KxOaWriteObject(&writer, object);
        }
        KxOglDB::Attach(writer, nullptr);
    });
    KxOaBase::Release(empty);
    KxOaBase::Release(sheet);
    if (!shared) return objects;
    std::vector<uint8_t> table = KxFuzzWriteSceneStream(
        version, text, 0, [&](KxUWriteStream& writer) { database.WriteIndexTable(&writer); });
    database.sharedNodes.Clear();
    std::vector<uint8_t> stream;
    for (int32_t shift = 0; shift < 32; shift += 8) stream.push_back(uint8_t(table.size() >> shift));
    stream.insert(stream.end(), table.begin(), table.end());
    stream.insert(stream.end(), objects.begin(), objects.end());
    return stream;
}
