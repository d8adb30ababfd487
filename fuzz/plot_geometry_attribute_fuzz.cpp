// Plot geometry attributes read from a scene stream: points, shape lists with transforms and
// geometry of any kind. Each one read is measured, written again and built into core shapes of a
// sheet, so that what a file's numbers give reaches the placement and the culling hierarchy.
#include "fuzz/fuzz_plot_attributes.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KxFuzzSetUp();
    KxFuzzPlotAttributeSetUp();
    if (size > 65536) return 0;
    KxFuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    KxFuzzReadSceneObjects(input, flags, (flags & 1) != 0, [](KxOaBase* object) {
        if (!KxOaTypeIsKindOf(object->GetType(), KxOaPlotGeometryAttribute::GetClassType())) return;
        auto* attribute = static_cast<KxOaPlotGeometryAttribute*>(object);
        KxLBox2f bounds;
        attribute->GetBounds2d(&bounds);
        KxFuzzWriteSceneStream(449, 0, 0,
                               [&](KxUWriteStream& writer) { KxOaWriteObject(&writer, attribute); });
        PlotAttributeFuzzBuildSheet(attribute);
    });
    return 0;
}
