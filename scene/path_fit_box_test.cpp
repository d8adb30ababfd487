#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/box_node_testing.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/model_holder_testing.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/path_fit.h"
#include "scene/path_identity.h"
#include "scene/scene_stream_testing.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/hierarchy_builder.h"

namespace path_fit_box_test {

namespace {

using BoxGeometry = KxOaTestBoxGeometry;

std::string Text(const KxOaPath& path) {
    std::string text;
    for (int32_t i = 0; i < path.GetLength(); ++i) {
        if (i) text += "/";
        for (const char16_t* c = path.GetAt(i)->UserName().GetData(); c && *c; ++c) text += char(*c);
    }
    return text;
}

}  // namespace

// Partition R over A, with the geometry nodes g1 and g2 below A, one fragment each (keys 11 and 22)
// in a static hierarchy made by the hierarchy builder over their shapes.
class KxOaPathFitBoxTest : public KxOaSceneStreamTest {
protected:
    struct Model {
        KxOaPartition* root = nullptr;
        KxOcStaticBase* hierarchy = nullptr;
    };

    void SetUp() override {
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        KxOcHierarchyBuilder::Init();
        MakeContexts();
    }
    void TearDown() override {
        DropContexts();
        // The hierarchy owns the shapes, which leave their links' lists as they go.
        for (KxOcStaticBase* hierarchy : m_hierarchies) delete hierarchy;
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        m_model.Drop();
        KxOcHierarchyBuilder::Term();
        KxOaPartition::Terminate();
        KxOaName::Terminate();
    }

    Model Build(bool renamed) {
        Model model;
        model.root = m_model.HoldPartition(new KxOaPartition(1));
        model.root->SetUserName(u"R");
        auto* a = m_model.Hold(new KxOaExGroup);
        a->SetUserName(u"A");
        model.root->AddChild(a);
        const KxLBox3f boxes[2] = {{{0, 0, 0}, {1, 1, 1}}, {{4, 0, 0}, {6, 2, 1}}};
        BoxGeometry* nodes[2];
        for (int32_t i = 0; i < 2; ++i) {
            nodes[i] = m_model.Hold(new BoxGeometry(boxes[i]));
            nodes[i]->SetUserName(renamed ? (i ? u"h2" : u"h1") : (i ? u"g2" : u"g1"));
            a->AddChild(nodes[i]);
        }
        model.root->BuildInstanceLinks(nullptr, model.root, false);
        KxOcHierarchyBuilder builder(1000);
        for (int32_t i = 0; i < 2; ++i) {
            const KxLBox3f& b = boxes[i];
            const float box[6] = {float(b.min.x), float(b.min.y), float(b.min.z),
                                  float(b.max.x), float(b.max.y), float(b.max.z)};
            KxOglGeomRef* reference = scene_test::MakeReference(box);
            reference->checksum = i ? 22 : 11;
            m_references.push_back(reference);
            auto* shape = new KxOaCoreShape;
            shape->SetGeometryRef(reference);
            KxOaCoreShape::AddToLink(nodes[i]->GetFirstLink(), shape, false);
            builder.AddShape(shape);
        }
        model.hierarchy = builder.BuildStatic();
        // Boxes are aggregated when the hierarchy is brought up to date, as before any walk.
        model.hierarchy->Update(model.hierarchy->flags);
        m_hierarchies.push_back(model.hierarchy);
        return model;
    }

    // g1's path written in the identity form; read with a fit that searches the hierarchy given.
    int32_t Refit(const Model& written, const Model& read, KxOcTraversable* hierarchy, KxOaPath* out) {
        KxOaPath path;
        path.Append(written.root);
        path.Append(written.root->GetChild(0));
        path.Append(static_cast<KxOaGroup*>(written.root->GetChild(0))->GetChild(0));
        KxUStreamBuffer sink;
        {
            KxUWriteStream writer(&sink);
            BeginWrite(writer, 449);
            KxOaPathWriteIdentity(path, &writer, 0x1DF);
            EXPECT_TRUE(writer.End());
            m_write->Clear();
        }
        KxUReadStream reader(&sink);
        BeginRead(reader);
        const int32_t count = reader.ReadInt32();
        KxOaPathFit fit(read.root->GetFirstLink(), 0, reader.dataVersion, count);
        fit.ReadStreamFlags(&reader);
        fit.ReadBoxes(&reader);
        for (int32_t i = 1; i < count; ++i) fit.ReadEntry(&reader);
        EXPECT_EQ(reader.error, 0);
        EXPECT_EQ(fit.GetLevel(2).fragmentKeys.GetLength(), 1);
        fit.SetTraversalRoot(hierarchy);
        int32_t state = -1;
        out->Assign(fit.Run(&state));
        reader.End(true);
        m_read->Clear();
        return state;
    }

    KxOaTestModelHolder m_model;
    std::vector<KxOcStaticBase*> m_hierarchies;
    std::vector<KxOglGeomRef*> m_references;
};

// The box search confirmed by the restricted descent is exact; renamed geometry whose keys and box
// still match is found by the box search alone; without a hierarchy the plain descent gives at
// best an approximate match, as fragment keys earn no bonus there.
TEST_F(KxOaPathFitBoxTest, BoxSearchFindsGeometryByKeysAndBox) {
    const Model written = Build(false);
    const Model same = Build(false);
    const Model renamed = Build(true);
    struct Case {
        const char* name;
        const Model* read;
        bool hierarchy;
        int32_t state;
        std::string path;
    };
    const Case cases[] = {
        {"same model", &same, true, 1, "R/A/g1"},
        {"same model without hierarchy", &same, false, 4, "R/A/g1"},
        {"renamed", &renamed, true, 2, "R/A/h1"},
        {"renamed without hierarchy", &renamed, false, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaPath path;
        EXPECT_EQ(Refit(written, *c.read, c.hierarchy ? c.read->hierarchy : nullptr, &path), c.state);
        EXPECT_EQ(Text(path), c.path);
    }
}

}  // namespace path_fit_box_test
