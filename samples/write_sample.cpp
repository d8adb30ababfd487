// kx_write_sample [--y-up] <path>...: writes the sample document a new user opens first, a small
// process plant (tanks, pumps, columns, a steel structure and pipe runs in named groups, coloured,
// with a tag and a size on every item), through the engine's own document writer, to every path
// (".zor" or the program's ".vqd", the same native document). The plant stands on z, and the
// document says z is its up; with --y-up it is turned to stand on y, as models of tools that call y
// up are, and says so. Its current view frames the plant with a headlight, shaded, with the rotate
// tool; its saved views are "Overview", that framing view, and "Pumps", the pump row seen straight
// down through an orthographic camera, so that nothing lies between the eye and any pump.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "kernel/file_info.h"
#include "kernel/kernel_tool.h"
#include "kernel/registry.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "viewer/camera.h"
#include "viewer/viewpoint.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace {

// The rotate command's navigation tool.
constexpr int32_t kRotateTool = 611;

struct Colour {
    double r, g, b;
};
constexpr Colour kTankColour = {0.72, 0.76, 0.82};
constexpr Colour kPumpColour = {0.10, 0.55, 0.30};
constexpr Colour kMotorColour = {0.15, 0.30, 0.75};
constexpr Colour kSteelColour = {0.90, 0.68, 0.10};
constexpr Colour kPipeColour = {0.80, 0.28, 0.12};
constexpr Colour kColumnColour = {0.85, 0.85, 0.80};

// The engine's components a document writer needs, up for the holder's lifetime.
class Engine {
public:
    Engine() {
        KxUResource::Init();
        KxOpRegistry::Initialise();
        KxOpKernelTool::Init();
        KxOpSceneProps::Init();
        KxOaGeometryImpl::Initialise();
        KxOpPluginRegistry::CreateBuiltInPlugins();
        m_tag = KxUName::ConstructInternalFirst("KxSampleTag", u"Tag");
        m_size = KxUName::ConstructInternalFirst("KxSampleSize", u"Size");
        m_item = KxUName::ConstructInternalFirst("KxSampleItem", u"Item");
        m_tag->AddRef();
        m_size->AddRef();
        m_item->AddRef();
    }
    ~Engine() {
        KxUName::Release(m_item);
        KxUName::Release(m_size);
        KxUName::Release(m_tag);
        KxOaGeometryImpl::Terminate();
        KxOpSceneProps::Term();
        KxOpKernelTool::Term();
        KxOpRegistry::Terminate();
        KxUResource::Term();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    KxUName* Tag() const { return m_tag; }
    KxUName* Size() const { return m_size; }
    KxUName* ItemClass() const { return m_item; }

private:
    KxUName* m_tag;
    KxUName* m_size;
    KxUName* m_item;
};

KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Builds the plant's nodes and keeps the box of everything added. Coordinates are given with z up
// and turned onto y when y is up: (x, y, z) becomes (x, z, -y).
class PlantBuilder {
public:
    PlantBuilder(const Engine& engine, bool yUp) : m_engine(engine), m_yUp(yUp) {}

    KxLVec3f Turned(const KxLVec3f& v) const { return m_yUp ? KxLVec3f{v.x, v.z, -v.y} : v; }
    KxLVec3f Up() const { return Turned({0, 0, 1}); }

    KxLBox3f Box() const { return m_box; }
    // What is added from now on also extends box (none: nothing more).
    void Mark(KxLBox3f* box) { m_marked = box; }
    int32_t ShapeCount() const { return m_shapes; }

    KxOaExGroup* Group(KxOaGroup* parent, const char16_t* name) {
        auto* group = new KxOaExGroup;
        group->SetUserName(name);
        parent->AddChild(group);
        return group;
    }
    // An item group: the colour, and a property group with its tag and size (metres). Searches
    // and the properties pane name a group's category by its class user name, so the group is
    // "Item" there as well as by its own name.
    KxOaExGroup* Item(KxOaGroup* parent, const char16_t* name, const Colour& colour, double size) {
        KxOaExGroup* group = Group(parent, name);
        auto* material = new KxOaExMaterial;
        const double diffuse[3] = {colour.r, colour.g, colour.b};
        for (int32_t k = 0; k < 3; ++k) material->Values().diffuse[k] = diffuse[k];
        group->AddAttribute(material);
        auto* properties = new KxOaExPropertyAttribute(u"Item");
        properties->SetClassUserName(m_engine.ItemClass());
        const char16_t* tag = std::u16string_view(name).find(u' ') != std::u16string_view::npos
                                  ? name + std::u16string_view(name).find(u' ') + 1
                                  : name;
        properties->Properties().AddWString(m_engine.Tag(), tag);
        properties->Properties().AddLinear(m_engine.Size(), size);
        group->AddAttribute(properties);
        return group;
    }
    // A box from low to high, one geometry node.
    void Box(KxOaGroup* parent, const char16_t* name, const KxLVec3f& givenLow, const KxLVec3f& givenHigh) {
        const KxLVec3f a = Turned(givenLow), b = Turned(givenHigh);
        const KxLVec3f low = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
        const KxLVec3f high = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
        KxOaGeometryImpl builder;
        builder.SetParametricPrimitives(0);
        builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 24);
        const double x[2] = {low.x, high.x}, y[2] = {low.y, high.y}, z[2] = {low.z, high.z};
        // Each face counter-clockwise seen from outside: axis, side, then its corners.
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (int32_t side = 0; side < 2; ++side) {
                KxLVec3f normal = {0, 0, 0};
                (axis == 0 ? normal.x : axis == 1 ? normal.y : normal.z) = side ? 1 : -1;
                builder.SetNormal(normal);
                static const int32_t kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                for (int32_t c = 0; c < 4; ++c) {
                    const int32_t u = kCorners[side ? c : 3 - c][0], v = kCorners[side ? c : 3 - c][1];
                    const KxLVec3f corner = axis == 0   ? KxLVec3f{x[side], y[u], z[v]}
                                            : axis == 1 ? KxLVec3f{x[v], y[side], z[u]}
                                                        : KxLVec3f{x[u], y[v], z[side]};
                    builder.AddFanVertex(corner);
                }
                builder.EndStrip();
            }
        }
        Finish(parent, name, &builder);
        Extend(low);
        Extend(high);
    }
    // A closed cylinder from p1 to p2: its side and the two end discs, one geometry node.
    void Cylinder(KxOaGroup* parent, const char16_t* name, const KxLVec3f& givenP1, const KxLVec3f& givenP2,
                  double radius) {
        const KxLVec3f p1 = Turned(givenP1), p2 = Turned(givenP2);
        KxOaGeometryImpl builder;
        builder.SetParametricPrimitives(0);
        builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
        const KxLVec3f axis = KxLVec3fUnitOf({p2.x - p1.x, p2.y - p1.y, p2.z - p1.z});
        builder.AddCylinder(p1, p2, radius);
        builder.AddCircle(p1, {-axis.x, -axis.y, -axis.z}, radius);
        builder.AddCircle(p2, axis, radius);
        Finish(parent, name, &builder);
        for (const KxLVec3f& end : {p1, p2}) {
            Extend({end.x - radius, end.y - radius, end.z - radius});
            Extend({end.x + radius, end.y + radius, end.z + radius});
        }
    }

private:
    // The pieces go into attributes of their own (not the builder's): the hierarchy's build then
    // copies them, and the node keeps them for the writer.
    void Finish(KxOaGroup* parent, const char16_t* name, KxOaGeometryImpl* builder) {
        builder->Flush();
        KxUPtrVector<KxOaGeometryPiece> pieces;
        builder->TakePieces(&pieces);
        auto* node = new KxOaExGeometry;
        node->SetUserName(name);
        for (int32_t i = 0; i < pieces.GetLength(); ++i) {
            auto* attribute = new KxOaExGeometryAttribute;
            attribute->SetItem(pieces.GetAt(i));
            node->AddAttribute(attribute);
        }
        parent->AddChild(node);
        ++m_shapes;
    }
    void Extend(const KxLVec3f& point) {
        KxLBox3fExtendByPoint(&m_box, &point);
        if (m_marked) KxLBox3fExtendByPoint(m_marked, &point);
    }

    const Engine& m_engine;
    bool m_yUp;
    KxLBox3f m_box = {{1, 1, 1}, {0, 0, 0}};  // empty
    KxLBox3f* m_marked = nullptr;
    int32_t m_shapes = 0;
};

// Text for a name: prefix and a number, "Tank T-101".
struct Name {
    Name(const char* format, int32_t number) {
        char narrow[64];
        std::snprintf(narrow, sizeof narrow, format, number);
        KxUString::FromUtf8(narrow, -1, &text);
    }
    const char16_t* operator()() const { return text.GetData(); }
    KxUString text;
};

// Area 1: four tanks in a row along x with a pump each in front, two columns behind them, and a
// pipe run from every pump up to its tank's top and on to the nearer column. The pumps' box goes
// to pumps.
void AddProcessArea(PlantBuilder& plant, KxOaGroup* root, KxLBox3f* pumps) {
    KxOaExGroup* area = plant.Group(root, u"Area 1");
    for (int32_t i = 0; i < 4; ++i) {
        const double x = 8.0 * i;
        KxOaExGroup* tank = plant.Item(area, Name("Tank T-%d", 101 + i)(), kTankColour, 3.0);
        plant.Cylinder(tank, u"Shell", {x, 0, 0.5}, {x, 0, 6.5}, 1.5);
        plant.Cylinder(tank, u"Roof", {x, 0, 6.5}, {x, 0, 6.8}, 1.2);
        for (int32_t leg = 0; leg < 4; ++leg) {
            const double angle = M_PI / 4 + leg * M_PI / 2;
            const KxLVec3f foot = {x + 1.1 * std::cos(angle), 1.1 * std::sin(angle), 0};
            plant.Box(tank, Name("Leg %d", leg + 1)(), Add(foot, {-0.15, -0.15, 0}),
                      Add(foot, {0.15, 0.15, 0.5}));
        }

        KxOaExGroup* ladder = plant.Item(tank, Name("Ladder T-%d", 101 + i)(), kSteelColour, 0.5);
        for (double side : {-0.25, 0.25})
            plant.Box(ladder, side < 0 ? u"Left rail" : u"Right rail", {x + side - 0.03, -1.7, 0},
                      {x + side + 0.03, -1.64, 7.2});
        for (int32_t rung = 0; rung < 12; ++rung) {
            const double z = 0.5 + 0.55 * rung;
            plant.Box(ladder, Name("Rung %d", rung + 1)(), {x - 0.25, -1.7, z}, {x + 0.25, -1.64, z + 0.04});
        }

        plant.Mark(pumps);
        KxOaExGroup* pump = plant.Item(area, Name("Pump P-%d", 101 + i)(), kPumpColour, 0.6);
        const KxLVec3f base = {x, -5, 0};
        plant.Box(pump, u"Skid", Add(base, {-1.2, -0.6, 0}), Add(base, {1.2, 0.6, 0.3}));
        plant.Cylinder(pump, u"Casing", Add(base, {-0.2, 0, 0.8}), Add(base, {0.6, 0, 0.8}), 0.45);
        KxOaExGroup* motor = plant.Item(pump, Name("Motor M-%d", 101 + i)(), kMotorColour, 0.4);
        plant.Cylinder(motor, u"Body", Add(base, {-1.1, 0, 0.75}), Add(base, {-0.3, 0, 0.75}), 0.35);
        plant.Mark(nullptr);

        KxOaExGroup* run = plant.Item(area, Name("Line L-%d", 101 + i)(), kPipeColour, 0.15);
        const KxLVec3f points[] = {Add(base, {0.6, 0, 0.8}),
                                   Add(base, {1.6, 0, 0.8}),
                                   Add(base, {1.6, 0, 7.5}),
                                   {x + 1.6, 0, 7.5},
                                   {x, 0, 7.5},
                                   {x, 0, 6.8}};
        for (size_t s = 0; s + 1 < sizeof points / sizeof points[0]; ++s) {
            plant.Cylinder(run, Name("Segment %d", int32_t(s + 1))(), points[s], points[s + 1], 0.12);
            plant.Cylinder(run, Name("Flange %d", int32_t(s + 1))(), points[s + 1],
                           Add(points[s + 1], {0, 0, 0.05}), 0.2);
        }
    }
    for (int32_t c = 0; c < 2; ++c) {
        const double x = 4.0 + 16.0 * c;
        KxOaExGroup* column = plant.Item(area, Name("Column C-%d", 101 + c)(), kColumnColour, 1.6);
        plant.Cylinder(column, u"Shell", {x, 6, 0}, {x, 6, 14}, 0.8);
        for (int32_t level = 1; level <= 3; ++level) {
            const double z = 3.5 * level;
            plant.Cylinder(column, Name("Platform %d", level)(), {x, 6, z}, {x, 6, z + 0.1}, 1.4);
        }
    }
}

// The steel structure: posts on a 6 x 3 grid of 4 m, beams along both directions at two levels.
void AddStructure(PlantBuilder& plant, KxOaGroup* root) {
    KxOaExGroup* structure = plant.Group(root, u"Structure");
    constexpr int32_t kColumns = 6, kRows = 3;
    constexpr double kSpacing = 4.0, kLevels[2] = {4.0, 8.0}, kHalf = 0.15;
    const KxLVec3f origin = {-2, -12, 0};
    KxOaExGroup* posts = plant.Item(structure, u"Frame S-1", kSteelColour, 0.3);
    int32_t number = 0;
    for (int32_t i = 0; i < kColumns; ++i) {
        for (int32_t j = 0; j < kRows; ++j) {
            const KxLVec3f foot = Add(origin, {kSpacing * i, kSpacing * j, 0});
            plant.Box(posts, Name("Post %d", ++number)(), Add(foot, {-kHalf, -kHalf, 0}),
                      Add(foot, {kHalf, kHalf, kLevels[1]}));
        }
    }
    number = 0;
    KxOaExGroup* beams = plant.Item(structure, u"Beams S-2", kSteelColour, 0.25);
    for (double z : kLevels) {
        for (int32_t i = 0; i < kColumns; ++i) {
            for (int32_t j = 0; j < kRows; ++j) {
                const KxLVec3f at = Add(origin, {kSpacing * i, kSpacing * j, z});
                if (i + 1 < kColumns)
                    plant.Box(beams, Name("Beam %d", ++number)(), Add(at, {kHalf, -kHalf, -0.3}),
                              Add(at, {kSpacing - kHalf, kHalf, 0}));
                if (j + 1 < kRows)
                    plant.Box(beams, Name("Beam %d", ++number)(), Add(at, {-kHalf, kHalf, -0.3}),
                              Add(at, {kHalf, kSpacing - kHalf, 0}));
            }
        }
    }
    // Pipes on the rack's upper level along x, each a run of segments between the frames.
    for (int32_t p = 0; p < 5; ++p) {
        KxOaExGroup* pipe = plant.Item(structure, Name("Line L-%d", 201 + p)(), kPipeColour, 0.2);
        const double y = origin.y + 1.0 + 0.5 * p;
        for (int32_t s = 0; s + 1 < kColumns; ++s) {
            const double x = origin.x + kSpacing * s;
            plant.Cylinder(pipe, Name("Segment %d", s + 1)(), {x, y, kLevels[1] + 0.25},
                           {x + kSpacing, y, kLevels[1] + 0.25}, 0.2);
        }
    }
}

// Looking down on the plant from the south-east, the whole box in view at any window aspect of at
// least 1.
KxNvViewPoint FramingView(const PlantBuilder& plant) {
    const KxLBox3f box = plant.Box();
    KxNvViewPoint view;
    view.mask =
        KxNvViewPoint::eCamera | KxNvViewPoint::eLighting | KxNvViewPoint::eRender | KxNvViewPoint::eTool;
    view.camera.SetOrientation(plant.Turned({-1, 1.4, -0.9}), plant.Up());
    view.camera.ZoomToBox(box, 1.0);
    view.camera.FitNearFarToBox(box, 0, 0, 0, 0, 0.001);
    view.lighting = KxNvViewPoint::eHeadlight;
    view.render = KxNvViewPoint::eShaded;
    view.tool = kRotateTool;
    return view;
}

// The pump row from straight above, north up, through an orthographic camera.
KxNvViewPoint PumpsView(const PlantBuilder& plant, const KxLBox3f& pumps) {
    KxNvViewPoint view = FramingView(plant);
    view.camera.projection = eKxNvOrthographic;
    view.camera.SetOrientation(plant.Turned({0, 0, -1}), plant.Turned({0, 1, 0}));
    view.camera.ZoomToBox(pumps, 1.0);
    view.camera.FitNearFarToBox(plant.Box(), 0, 0, 0, 0, 0.001);
    return view;
}

void AddSavedView(KxOpSavedViewsElement* element, const char16_t* name, const KxNvViewPoint& viewpoint) {
    auto* view = new KxOpView;
    view->SetName(name);
    view->GetValue().GetViewPoint().CopyParts(viewpoint, KxNvViewPoint::eAllParts);
    view->GetValue().GetClipPlanes().ApplyDefaults();
    KxOpSavedItemsElement::AppendToRoot(element, view);
}

int WriteSample(const Engine& engine, const char* target, bool yUp) {
    KxOpPlugin* found = KxOpPluginRegistry::FindFilePlugin(u"plant.zor", 1);
    if (!found || !KxOpZorPlugin::IsDocumentPlugin(found)) {
        std::fprintf(stderr, "kx_write_sample: no document plug-in\n");
        return 1;
    }
    auto* plugin = static_cast<KxOpZorPlugin*>(found);
    auto* scene = static_cast<KxOpSceneZav*>(plugin->CreateScene());
    auto* partition = new KxOaPartition(2);
    partition->SetUserName(u"Plant");
    PlantBuilder plant(engine, yUp);
    KxLBox3f pumps = {{1, 1, 1}, {0, 0, 0}};
    AddProcessArea(plant, partition, &pumps);
    AddStructure(plant, partition);
    partition->upDirection = plant.Up();
    partition->BuildHierarchy(0, nullptr, nullptr);
    scene->SetPartition(partition);
    KxOpElementList::SetCurrentViewpoint(scene, FramingView(plant));
    if (const KxOpElementClass* viewsClass = KxOpSavedViewsElement::GetClass()) {
        auto* views = static_cast<KxOpSavedViewsElement*>(
            KxOpElementTable::GetOrCreate(&scene->elements, viewsClass->index));
        AddSavedView(views, u"Overview", FramingView(plant));
        AddSavedView(views, u"Pumps", PumpsView(plant, pumps));
    }
    if (const KxOpElementClass* toolClass = KxOpToolElement::GetClass())
        static_cast<KxOpToolElement*>(KxOpElementTable::GetOrCreate(&scene->elements, toolClass->index))
            ->tool = kRotateTool;

    KxUString path;
    KxUString::FromUtf8(target, -1, &path);
    KxOpFileInfo info;
    KxOpSheetInfo* sheet = info.AddSheet(path.GetData(), false, u"S");
    sheet->id.Assign(u"S");
    sheet->sourcePath.Assign(nullptr);
    info.activeSheetId.Assign(u"S");
    KxOpElementList fileElements;
    void* writer = nullptr;
    int32_t result = plugin->OpenWriter(&info, &fileElements, path.GetData(), nullptr, &writer, nullptr);
    if (result == 0) result = plugin->WriteScene(writer, scene, u"S", nullptr);
    if (writer) result = plugin->CloseWriter(writer, result, path.GetData(), nullptr);
    delete scene;
    if (result != 0) {
        std::fprintf(stderr, "kx_write_sample: writing %s failed (%d)\n", target, int(result));
        return 1;
    }
    std::printf("kx_write_sample: %s, %d shapes\n", target, int(plant.ShapeCount()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool yUp = argc > 1 && std::strcmp(argv[1], "--y-up") == 0;
    const int first = yUp ? 2 : 1;
    if (first >= argc) {
        std::fprintf(stderr, "usage: kx_write_sample [--y-up] <document.zor|document.vqd>...\n");
        return 2;
    }
    const Engine engine;
    for (int i = first; i < argc; ++i)
        if (const int result = WriteSample(engine, argv[i], yUp); result != 0) return result;
    return 0;
}
