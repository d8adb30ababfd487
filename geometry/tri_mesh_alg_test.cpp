/*
 * Runs the triangle mesh algorithms on small meshes and reads the results back from the live list,
 * the group, normal and vertex id attributes, and the counts. A test hands triangles to Build,
 * calls one or more algorithms through the context, then compares. A built live list starts with
 * the highest triangle index and ends with 0, and the expected lists, survivors and group numbers
 * rest on that order. The algorithms move, flip or remove triangles in place, so a case that needs
 * the original mesh builds it again.
 */
#include "geometry/tri_mesh_alg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/entity_mesh_testing.h"
#include "geometry/tri_mesh_testing.h"
#include "runtime/component.h"

namespace tri_mesh_alg_test {

using V = std::vector<int32_t>;

class KxOgTriMeshAlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOgTriMeshAlg::Init();
        KxOgTriMeshBuilder::Init();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp, one Term for each Init, so the counts return
        // to where they were before the test.
        KxOgTriMeshBuilder::Term();
        KxOgTriMeshAlg::Term();
    }

    // A fresh mesh and context each time, so that nothing of an earlier mesh stays.
    void Build(const KxOgTestTriangles& triangles) {
        // Replacing the mesh ends the life of its attribute arrays, so a pointer or reference got
        // from Groups, Normal or Point must not be kept across a call. The context is made while
        // the mesh is still empty; its keys are prepared later, by the algorithm or by the test
        // itself.
        meshOwner = std::make_unique<KxOgTriMesh>();
        mesh = meshOwner.get();
        contextOwner = std::make_unique<KxOgMeshAlgContext>(mesh);
        context = contextOwner.get();
        KxOgTestBuildTriMesh(mesh, triangles);
    }
    const int32_t* Groups() const { return mesh->attributes[KxOgEntityMesh::eATTR_GROUP].As<int32_t>(); }
    // Normals are stored by corner, not by triangle or point, because two triangles meeting at a
    // crease need different normals at the same point.
    const KxLVec3f& Normal(int32_t triangle, int32_t position) const {
        return mesh->attributes[KxOgEntityMesh::eATTR_NORMAL]
            .As<KxLVec3f>()[mesh->CornerOf(triangle, position)];
    }
    const KxLVec3f& Point(int32_t triangle, int32_t position) const {
        return mesh->points.As<KxLVec3f>()[mesh->PointOf(triangle, position)];
    }
    // Over a closed, consistently turned surface the sum does not depend on the reference, so one
    // point serves the cube and the tetrahedra alike. A unit cube gives 6, a tetrahedron with
    // three unit edges at right angles gives 1, and the sign tells which way the faces point.
    double Volume6() { return KxOgTriMeshAlg::GetSignedVolume6(context, {0.5, 0.5, 0.5}, mesh->liveHead); }

    std::unique_ptr<KxOgTriMesh> meshOwner;
    KxOgTriMesh* mesh = nullptr;
    std::unique_ptr<KxOgMeshAlgContext> contextOwner;
    KxOgMeshAlgContext* context = nullptr;
};

TEST_F(KxOgTriMeshAlgTest, ComponentStartsTheTriangleMesh) {
    EXPECT_EQ(KxUComponent::Find("KxOgTriMeshAlg")->initCount, 1);
    EXPECT_GE(KxOgTriMesh::IsInitialised(), 1);
    // SetUp already holds one count, so a nested Init gives 2 and its Term must leave 1 for
    // TearDown to release.
    KxOgTriMeshAlg::Init();
    EXPECT_EQ(KxOgTriMeshAlg::IsInitialised(), 2);
    KxOgTriMeshAlg::Term();
    EXPECT_EQ(KxOgTriMeshAlg::IsInitialised(), 1);
}

TEST_F(KxOgTriMeshAlgTest, DuplicatesByOrientationAndKeys) {
    const KxOgTestTriangle t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Seen from the turned copy, its points b, c, a sit at positions 1, 2, 0 of t. Each is one
    // further round than the last, modulo 3, which is what the orientation test asks for; a
    // reversed triangle breaks that cycle.
    const KxOgTestTriangle turned{t.b, t.c, t.a};  // the same orientation from another corner
    struct Case {
        const char* name;
        KxOgTestTriangles triangles;
        bool sameOrientationOnly;
        V live;
    };
    // The two differ at the middle corner alone. That is enough, since a copy must match at all
    // three corners.
    KxOgTestTriangle red = t, green = t;
    red.colours = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    green.colours = {0xFF0000FF, 0x00FF00FF, 0xFF0000FF};
    // The walk starts at the highest index and removes a triangle while another copy is still
    // there. With three copies, 2 goes because of 1 or 0, 1 goes because of 0, and 0 has none left
    // to match, so it stays.
    const Case cases[] = {
        {"opposite orientation kept when it matters", {t, KxOgTestReversed(t)}, true, {1, 0}},
        {"opposite orientation removed otherwise", {t, KxOgTestReversed(t)}, false, {0}},
        {"a turned copy is the same orientation", {t, turned}, true, {0}},
        {"the copy met last survives", {t, t, turned}, true, {0}},
        {"a different corner colour is no copy", {red, green}, false, {1, 0}},
        {"equal colours are", {red, red}, false, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.triangles);
        KxOgTriMeshAlg::RemoveDuplicates(context, c.sameOrientationOnly);
        EXPECT_EQ(KxOgTestLiveList(*mesh), c.live);
        EXPECT_EQ(mesh->liveCount, int32_t(c.live.size()));
    }
}

TEST_F(KxOgTriMeshAlgTest, ShellsOfACubeWithAFlippedFacePair) {
    KxOgTestTriangles cube = KxOgTestCube();
    cube[2] = KxOgTestReversed(cube[2]);
    cube[3] = KxOgTestReversed(cube[3]);
    Build(cube);
    EXPECT_FALSE(mesh->IsClosedManifold());
    // Growth ignores direction when it gathers triangles, and flips a neighbour that runs the
    // shared edge the same way. The cube therefore becomes one consistent region before it is
    // tested for closure, and OrientOutward then settles the sign of the whole.
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), 1);
    EXPECT_EQ(mesh->groupCount, 1);
    EXPECT_EQ(mesh->liveCount, 12);
    EXPECT_EQ(KxOgTestLiveList(*mesh).size(), 12u);
    EXPECT_TRUE(mesh->IsClosedManifold());
    EXPECT_GT(Volume6(), 0);
    EXPECT_NEAR(Volume6(), 6.0, 1e-12);

    // Without orienting, the flipped faces run their edges as their neighbours do: an open group.
    Build(cube);
    // The same twelve triangles are gathered, but the closure test fails where a reversed face
    // meets its neighbour. The region is put back as rejected and grown again after the shell
    // passes, as open group 0.
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, false), 0);
    EXPECT_EQ(mesh->groupCount, 1);
    EXPECT_FALSE(mesh->IsClosedManifold());
    for (int32_t t : KxOgTestLiveList(*mesh)) EXPECT_EQ(Groups()[t], 0);
}

TEST_F(KxOgTriMeshAlgTest, ShellCountsAndGroups) {
    KxOgTestTriangles twoTetrahedra = KxOgTestTetrahedron({0, 0, 0});
    for (const KxOgTestTriangle& t : KxOgTestTetrahedron({5, 0, 0})) twoTetrahedra.push_back(t);
    KxOgTestTriangles withLoose = KxOgTestTetrahedron({0, 0, 0});
    // The loose triangle gets index 0 and so ends the live list. The tetrahedron is seeded first
    // and becomes group 0; the loose one is rejected, tried once more because that pass found a
    // shell, and finally numbered 1.
    withLoose.insert(withLoose.begin(), KxOgTestTriangle{{3, 0, 0}, {4, 0, 0}, {3, 1, 0}});
    // An inside-out tetrahedron is still a shell; orienting turns it outward.
    KxOgTestTriangles insideOut;
    for (const KxOgTestTriangle& t : KxOgTestTetrahedron({0, 0, 0})) insideOut.push_back(KxOgTestReversed(t));
    struct Case {
        const char* name;
        KxOgTestTriangles triangles;
        int32_t shells, groups;
        bool allClosed;
    };
    const Case cases[] = {
        {"two disjoint tetrahedra", twoTetrahedra, 2, 2, true},
        {"a tetrahedron and a loose triangle", withLoose, 1, 2, false},
        {"an inside-out tetrahedron", insideOut, 1, 1, true},
        {"a disc", KxOgTestDisc(16, {0, 0, 0}, 1), 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.triangles);
        EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), c.shells);
        EXPECT_EQ(mesh->groupCount, c.groups);
        // The live list runs group by group, the last group first, every group within range.
        const V live = KxOgTestLiveList(*mesh);
        EXPECT_EQ(live.size(), c.triangles.size());
        // Each finished region is put in front of the chain, so group numbers can only fall or
        // stay equal along the list.
        for (size_t i = 1; i < live.size(); ++i) EXPECT_LE(Groups()[live[i]], Groups()[live[i - 1]]);
        EXPECT_EQ(Groups()[live.front()], c.groups - 1);
        EXPECT_EQ(Groups()[live.back()], 0);
        if (c.allClosed) {
            // Closed shells face outward.
            for (int32_t t : live) {
                const KxLVec3f& p0 = Point(t, 0);
                const KxLVec3f& p1 = Point(t, 1);
                const KxLVec3f& p2 = Point(t, 2);
                const KxLVec3f n = KxLVec3fCrossOf({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z},
                                                   {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z});
                const KxLVec3f centre{(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3,
                                      (p0.z + p1.z + p2.z) / 3};
                // The mean of the four corners of a unit tetrahedron is 0.25 on each axis, or 5.25
                // in x for the one moved by 5; x = 2.5 separates the two. From a point inside a
                // convex shell, an outward normal has a positive product with the direction to its
                // face.
                const KxLVec3f shellCentre{centre.x < 2.5 ? 0.25 : 5.25, 0.25, 0.25};
                const KxLVec3f out{centre.x - shellCentre.x, centre.y - shellCentre.y,
                                   centre.z - shellCentre.z};
                EXPECT_GT(KxLVec3fDot(&n, &out), 0) << "triangle " << t;
            }
        }
    }
}

TEST_F(KxOgTriMeshAlgTest, RegionsStopAtNonManifoldEdgesAndCornerKeys) {
    // Three triangles on one edge: the first region cannot cross it (two candidates), the second
    // takes the one triangle left ungrouped there.
    Build({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
           {{1, 0, 0}, {0, 0, 0}, {0, -1, 0}},
           {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}});
    // The shell pass takes 2 alone, then 1 together with 0, rejects both regions and leaves the
    // live list as 0, 1, 2. The last growth starts from that order: 0 sees two candidates and
    // stays alone as group 0, then 1 takes 2 as group 1. Prepending each region gives 2, 1, 0.
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), 0);
    EXPECT_EQ(mesh->groupCount, 2);
    EXPECT_EQ(KxOgTestLiveList(*mesh), (V{2, 1, 0}));

    // Two triangles on an edge whose corner colours differ: one region without keys, two with.
    Build({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 2}}});
    // GrowRegion does not prepare the keys itself, unlike PartitionShells, so a direct caller must
    // do it before corners are compared.
    context->PrepareKeys();
    // One entry per triangle, and -1 means ungrouped. A value of 0 or more in another group would
    // keep the triangle from being taken.
    std::vector<int32_t> groups(2, -1);
    for (bool respectKeys : {false, true}) {
        SCOPED_TRACE(respectKeys);
        std::fill(groups.begin(), groups.end(), -1);
        int32_t region = -1;
        EXPECT_EQ(KxOgTriMeshAlg::GrowRegion(context, 1, groups.data(), 7, false, respectKeys, &region), 1);
        V members;
        for (int32_t t = region; t != -1; t = mesh->NextLive(t)) members.push_back(t);
        // Colours on the shared edge agree at (1, 0, 0) but are 1 and 2 at (0, 1, 0); one
        // differing end closes the edge to growth. Without keys, 0 joins after the seed and is
        // pushed in front of it, hence 0, 1.
        EXPECT_EQ(members, (respectKeys ? V{1} : V{0, 1}));
        EXPECT_EQ(groups[1], 7);
        EXPECT_EQ(groups[0], respectKeys ? -1 : 7);
        EXPECT_FALSE(KxOgTriMeshAlg::IsClosedRegion(context, region, 7, groups.data()));
        EXPECT_EQ(KxOgTestLiveList(*mesh), (respectKeys ? V{0} : V{}));
        // Growing moved triangles off the live list, so the next round needs a new mesh, and the
        // new context needs its keys prepared again.
        Build({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 2}}});
        context->PrepareKeys();
    }
}

TEST_F(KxOgTriMeshAlgTest, SmoothNormalsKeepCreasesAndAverageFacets) {
    Build(KxOgTestCube());
    // Neighbours join a fan when the cosine between their normals exceeds cos 0.5, about 0.878.
    // Two triangles of one cube face give 1 and join; across a cube edge the cosine is 0 and the
    // fan stops. The mean of equal axis normals is exact, so the comparisons below need no
    // tolerance.
    KxOgTriMeshAlg::SmoothNormals(context, 0.5);
    // SmoothNormals computed face normals for its own use because the mesh had none, and must
    // release them again. Had they been present beforehand, they would have stayed.
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL].IsPresent());
    for (int32_t t : KxOgTestLiveList(*mesh)) {
        KxLVec3f face = KxLVec3fCrossOf(
            {Point(t, 1).x - Point(t, 0).x, Point(t, 1).y - Point(t, 0).y, Point(t, 1).z - Point(t, 0).z},
            {Point(t, 2).x - Point(t, 0).x, Point(t, 2).y - Point(t, 0).y, Point(t, 2).z - Point(t, 0).z});
        KxLVec3fNormalise(&face);
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(Normal(t, k).x, face.x);
            EXPECT_EQ(Normal(t, k).y, face.y);
            EXPECT_EQ(Normal(t, k).z, face.z);
        }
    }
    EXPECT_TRUE(KxOgTriMeshAlg::NormalsAgree(context));
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL].IsPresent());
    // One corner turned against its own face is enough for the answer to become false.
    KxLVec3f& one = mesh->attributes[KxOgEntityMesh::eATTR_NORMAL].As<KxLVec3f>()[mesh->CornerOf(5, 1)];
    one = {-one.x, -one.y, -one.z};
    EXPECT_FALSE(KxOgTriMeshAlg::NormalsAgree(context));

    Build(KxOgTestCylinder(64));
    KxOgTriMeshAlg::SmoothNormals(context, 0.5);
    int32_t side = 0, cap = 0;
    for (int32_t t : KxOgTestLiveList(*mesh)) {
        for (int32_t k = 0; k < 3; ++k) {
            const KxLVec3f& p = Point(t, k);
            const KxLVec3f& n = Normal(t, k);
            const bool capTriangle = Point(t, 0).z == Point(t, 1).z && Point(t, 1).z == Point(t, 2).z;
            if (capTriangle) {
                EXPECT_NEAR(n.x, 0, 1e-15);
                EXPECT_NEAR(n.y, 0, 1e-15);
                // The caps lie at z = 1 and z = -1, so the height of a cap point is also the z of
                // its normal.
                EXPECT_NEAR(n.z, p.z, 1e-15);
                ++cap;
            } else {
                const double length = KxLVec3fLength(&n);
                // The mean of unit vectors that are not all parallel is shorter than 1, which
                // shows that the result is not normalised again.
                EXPECT_LT(length, 1);
                const double cosine = (n.x * p.x + n.y * p.y) / (length * std::hypot(p.x, p.y));
                // Facets turn by 360 / 64 = 5.625 degrees and a corner lies midway between two of
                // them, 2.8125 degrees from either normal. However many triangles each facet adds
                // to the fan, the mean stays within 3 degrees of the radial direction.
                EXPECT_GT(cosine, std::cos(3 * M_PI / 180)) << "triangle " << t << " corner " << k;
                EXPECT_NEAR(n.z, 0, 1e-15);
                ++side;
            }
        }
    }
    // 64 facets of two triangles with three corners each. The counts make sure that both branches
    // above really ran for the whole mesh.
    EXPECT_EQ(side, 64 * 6);
    EXPECT_EQ(cap, 64 * 6);
}

TEST_F(KxOgTriMeshAlgTest, FaceNormalsCentroidAndOrientation) {
    Build({{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}});
    KxOgTriMeshAlg::ComputeFaceNormals(context);
    const KxLVec3f* face = mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL].As<KxLVec3f>();
    EXPECT_EQ(face[0].z, 1);
    EXPECT_EQ(face[1].x, 0);  // a zero area has no direction
    EXPECT_EQ(face[1].y, 0);
    EXPECT_EQ(face[1].z, 0);
    const KxLVec3f centre = KxOgTriMeshAlg::GetCentroid(context, mesh->liveHead);
    // Corners are averaged, not distinct points, so the shared origin counts twice: x is (0 + 2 +
    // 0 + 0 + 1 + 2) / 6.
    EXPECT_DOUBLE_EQ(centre.x, 5.0 / 6);
    EXPECT_DOUBLE_EQ(centre.y, 2.0 / 6);

    // An inside-out tetrahedron turns outward; an outward one stays.
    KxOgTestTriangles insideOut;
    for (const KxOgTestTriangle& t : KxOgTestTetrahedron({0, 0, 0})) insideOut.push_back(KxOgTestReversed(t));
    Build(insideOut);
    EXPECT_LT(Volume6(), 0);
    KxOgTriMeshAlg::OrientOutward(context, mesh->liveHead);
    EXPECT_NEAR(Volume6(), 1, 1e-12);
    // A second call must change nothing: the volume is now positive, and flipping again would undo
    // the first call.
    KxOgTriMeshAlg::OrientOutward(context, mesh->liveHead);
    EXPECT_NEAR(Volume6(), 1, 1e-12);
    EXPECT_TRUE(mesh->IsClosedManifold());

    // Flipped only below minus the length tolerance: six times the volume scales with size cubed.
    for (double size : {1e-4, 1e-3}) {
        // The sizes lie on either side of the tolerance. At 1e-4 the volume is about -1e-12 and
        // the list is left alone; at 1e-3 it is about -1e-9 and the list is flipped, which
        // reverses the sign.
        SCOPED_TRACE(size);
        KxOgTestTriangles small = insideOut;
        for (KxOgTestTriangle& t : small)
            for (KxLVec3f* p : {&t.a, &t.b, &t.c}) *p = {p->x * size, p->y * size, p->z * size};
        Build(small);
        // The origin is used here instead of Volume6, whose reference lies far from so small a
        // shape: its large terms would nearly cancel and leave rounding errors above the 1e-20
        // allowed below.
        const double before = KxOgTriMeshAlg::GetSignedVolume6(context, {0, 0, 0}, mesh->liveHead);
        KxOgTriMeshAlg::OrientOutward(context, mesh->liveHead);
        const double after = KxOgTriMeshAlg::GetSignedVolume6(context, {0, 0, 0}, mesh->liveHead);
        EXPECT_NEAR(before, -size * size * size, 1e-20);
        EXPECT_NEAR(after, size < 1e-3 ? before : -before, 1e-22);
    }

    // An empty list has no centroid to divide out: the origin.
    const KxLVec3f none = KxOgTriMeshAlg::GetCentroid(context, -1);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.z, 0);
}

TEST_F(KxOgTriMeshAlgTest, SplitByPlaneGoesWithTheLargerArea) {
    const KxLPlane3f ground{{0, 0, 1}, 0};
    struct Case {
        const char* name;
        KxOgTestTriangle triangle;
        int32_t group;
    };
    // With distances 10, -1, -1 the lone corner keeps 10/11 of both edges, and 2 * 100/121 exceeds
    // 1, so the front wins. With -1, 1, 0 the kept fractions are 1/2 and 1, exactly half the area,
    // and the tie goes to the two corners in front. At 1e200 the products of coordinates overflow,
    // but the fractions stay near 1.
    const Case cases[] = {
        {"most area above", {{0, 0, 10}, {1, 0, -1}, {0, 1, -1}}, 0},
        {"most area below", {{0, 0, -10}, {1, 0, 1}, {0, 1, 1}}, 1},
        {"lone corner below, half cut off", {{0, 0, -1}, {2, 0, 1}, {0, 2, 0}}, 0},
        {"all above", {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}}, 0},
        {"in the plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0},
        {"all below", {{0, 0, -1}, {1, 0, -2}, {0, 1, -3}}, 1},
        {"zero area across, two corners below", {{0, 0, 5}, {1, 0, -1}, {2, 0, -7}}, 1},
        {"beyond 1e154", {{0, 0, 1e200}, {1e200, 0, -1}, {0, 1e200, -1}}, 0},
    };
    // All cases share one mesh and one call. Groups are indexed by triangle, so entry i belongs to
    // case i however the split reorders the live list.
    KxOgTestTriangles all;
    int32_t inFront = 0;
    for (const Case& c : cases) {
        all.push_back(c.triangle);
        inFront += c.group == 0;
    }
    Build(all);
    EXPECT_EQ(KxOgTriMeshAlg::SplitByPlane(context, ground), inFront);
    EXPECT_EQ(mesh->groupCount, 2);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Groups()[i], cases[i].group) << cases[i].name;
}

TEST_F(KxOgTriMeshAlgTest, NumberVerticesSplitsCornersByColour) {
    // Two triangles on the edge p0-p2; the corners at p0 differ in colour, those at p2 do not.
    Build({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {7, 1, 2}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {8, 2, 3}}});
    KxOgTriMeshAlg::NumberVertices(context);
    const int32_t* id = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    // Four points, of which p0 needs two numbers for its colours 7 and 8, while p2 has colour 2 in
    // both triangles and needs one: 2 + 1 + 1 + 1.
    EXPECT_EQ(mesh->vertexIdCount, 5);
    EXPECT_NE(id[mesh->CornerOf(0, 0)], id[mesh->CornerOf(1, 0)]);
    EXPECT_EQ(id[mesh->CornerOf(0, 2)], id[mesh->CornerOf(1, 1)]);

    Build({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    KxOgTriMeshAlg::NumberVertices(context);
    EXPECT_EQ(mesh->vertexIdCount, 4);
}

// What the builders can make of awkward input still ends with the algorithms' results.
TEST_F(KxOgTriMeshAlgTest, AwkwardMeshesEnd) {
    const KxOgTestTriangle t{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Build(KxOgTestTriangles(1000, t));
    KxOgTriMeshAlg::RemoveDuplicates(context, false);
    EXPECT_EQ(KxOgTestLiveList(*mesh), V{0});

    // A 4,096-triangle disc given twice: the copies met first go, every corner normal is +z.
    KxOgTestTriangles disc = KxOgTestDisc(4096, {0, 0, 0}, 1);
    // The second disc takes indices 4096 to 8191, which the live list meets first, so the
    // survivors are those below 4096. Left in place, the copies would put four triangles on each
    // inner edge and stop regions from growing across it.
    KxOgTestTriangles twice = disc;
    twice.insert(twice.end(), disc.begin(), disc.end());
    Build(twice);
    KxOgTriMeshAlg::RemoveDuplicates(context, true);
    EXPECT_EQ(mesh->liveCount, 4096);
    for (int32_t e : KxOgTestLiveList(*mesh)) EXPECT_LT(e, 4096);
    // Rim edges have no second triangle, so the disc is open. It is flat and its centroid lies in
    // its plane, so its volume is 0 and it is not flipped; the normals therefore keep pointing to
    // +z.
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), 0);
    EXPECT_EQ(mesh->groupCount, 1);
    KxOgTriMeshAlg::SmoothNormals(context, 0.5);
    // The fan at the centre closes on itself, and the walk ends at the corner already done.
    // Summing whole numbers and dividing by their count gives exactly 1.
    for (int32_t e : KxOgTestLiveList(*mesh))
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(Normal(e, k).z, 1);
    KxOgTriMeshAlg::NumberVertices(context);
    // 4,096 rim points and the centre.
    EXPECT_EQ(mesh->vertexIdCount, 4097);

    // Zero areas: a zero face normal, and a fan of them gets the zero vector.
    Build({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}}, t});
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), 0);
    KxOgTriMeshAlg::SmoothNormals(context, 0.5);
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(KxLVec3fLength(&Normal(0, k)), 0);
    // A zero vector gives a product of 0 with its face, and only a negative product counts as
    // disagreement.
    EXPECT_TRUE(KxOgTriMeshAlg::NormalsAgree(context));

    // Without corner normals nothing disagrees (callers test for them first).
    Build({t});
    EXPECT_TRUE(KxOgTriMeshAlg::NormalsAgree(context));
    // The call answers before it would compute any face normals, so none can be left behind.
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_FACE_NORMAL].IsPresent());

    // No live triangle at all.
    Build({});
    // With no live triangle the loops have nothing to visit and the counts are set to 0.
    // SmoothNormals returns before it allocates, so the mesh gains no normal attribute.
    KxOgTriMeshAlg::RemoveDuplicates(context, false);
    EXPECT_EQ(KxOgTriMeshAlg::PartitionShells(context, true), 0);
    EXPECT_EQ(mesh->groupCount, 0);
    KxOgTriMeshAlg::SmoothNormals(context, 0.5);
    EXPECT_FALSE(mesh->attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent());
    KxOgTriMeshAlg::NumberVertices(context);
    EXPECT_EQ(mesh->vertexIdCount, 0);
    EXPECT_EQ(KxOgTriMeshAlg::SplitByPlane(context, {{0, 0, 1}, 0}), 0);
}

}  // namespace tri_mesh_alg_test
