/*
 * Tests the convex and complex polygons by three means: a recording output side that lists what
 * the tessellator produces, a log of OpenGL calls, and pixels read back from a real context. Most
 * tests feed small squares or a self-crossing bow tie through DrawContours, which follows the
 * order Begin, contours, End. The recorder shows vertex records and error codes that never reach
 * OpenGL, the log shows which attributes are sent and in what order, and the pixels show which
 * areas end up filled and in what colour. The fixture supplies the context that the direct OpenGL
 * calls need.
 */
#include "graphics/opengl/polygon.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testing/gl_call_log.h"
#include "testing/gl_context.h"

namespace polygon_test {

namespace {

// The pixel positions in the tests are worked out for this size and must be recomputed if it
// changes.
constexpr int kSize = 64;

// The complex polygon's output side as a list: primitives with copies and addresses of their
// vertices, and the error codes.
class RecordingComplexPolygon : public KxOglComplexPolygon {
public:
    // The copies keep the values as they were when emitted, since a later polygon overwrites the
    // pool records. The addresses serve to tell which records were used and are not read through.
    struct Primitive {
        int32_t type;
        std::vector<KxOglTessVertex> vertices;
        std::vector<const KxOglTessVertex*> addresses;
    };

    void BeginPrimitive(int32_t type) override { primitives.push_back({type, {}, {}}); }
    void EmitVertex(const KxOglTessVertex& v) override {
        primitives.back().vertices.push_back(v);
        primitives.back().addresses.push_back(&v);
    }
    void Error(int32_t code) override { errors.push_back(code); }
    void EndPrimitive() override { ++ends; }

    // Opens up the protected flags, so tests can see the texture coordinate bit that Begin adds.
    int Flags() const { return flags; }
    std::vector<KxOglTessVertex> AllVertices() const {
        std::vector<KxOglTessVertex> all;
        for (const Primitive& p : primitives) all.insert(all.end(), p.vertices.begin(), p.vertices.end());
        return all;
    }
    // A set, because neighbouring primitives can share a vertex and so emit the same record more
    // than once.
    std::set<const KxOglTessVertex*> Addresses() const {
        std::set<const KxOglTessVertex*> all;
        for (const Primitive& p : primitives) all.insert(p.addresses.begin(), p.addresses.end());
        return all;
    }
    // Empties the recording alone; the vertex pool in the base class keeps its records.
    void Clear() {
        primitives.clear();
        errors.clear();
        ends = 0;
    }

    std::vector<Primitive> primitives;
    std::vector<int32_t> errors;
    int ends = 0;
};

struct ColouredPoint {
    KxLVec3f point;
    KxLVec3f colour;
    double alpha;
};

// The bow tie whose edges cross at (1, 1): the first two corners red, the last two blue.
std::vector<ColouredPoint> BowTie(double blueAlpha) {
    return {{{0, 0, 0}, {1, 0, 0}, 1.0},
            {{2, 2, 0}, {1, 0, 0}, 1.0},
            {{2, 0, 0}, {0, 0, 1}, blueAlpha},
            {{0, 2, 0}, {0, 0, 1}, blueAlpha}};
}

// Sends a colour before every vertex even if the flags leave out eColours, which lets tests check
// what happens to attributes nobody asked for.
void DrawContours(KxOglPolygon& polygon, int32_t flags,
                  const std::vector<std::vector<ColouredPoint>>& contours, const KxLVec3f& offset = {0, 0, 0},
                  bool textured = false) {
    polygon.Begin(flags, textured);
    for (const std::vector<ColouredPoint>& contour : contours) {
        polygon.BeginContour();
        for (const ColouredPoint& p : contour) {
            polygon.Colour(p.colour, p.alpha);
            polygon.Vertex(p.point, offset);
        }
        polygon.EndContour();
    }
    polygon.End();
}

// The corners run counter-clockwise when x0 < x1 and y0 < y1, so two squares made this way turn in
// the same direction.
std::vector<ColouredPoint> Square(double x0, double y0, double x1, double y1) {
    return {{{x0, y0, 0}, {1, 1, 1}, 1},
            {{x1, y0, 0}, {1, 1, 1}, 1},
            {{x1, y1, 0}, {1, 1, 1}, 1},
            {{x0, y1, 0}, {1, 1, 1}, 1}};
}

// A real OpenGL context of kSize square with the orthographic view given.
class KxOglPolygons : public ::testing::Test {
protected:
    KxOglPolygons() : m_gl(kSize, kSize) {}

    // Also clears the image and sets the current colour back to white. A second drawing in the
    // same test therefore starts from black, and polygons drawn without colours come out white.
    void SetView(double left, double right, double bottom, double top) {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(left, right, bottom, top, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4d(1, 1, 1, 1);
    }

    static std::vector<int> Pixel(int x, int y) {
        unsigned char rgba[4];
        // Waits for the drawing to complete before the pixel is read; x and y count from the lower
        // left corner.
        glFinish();
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    KxTestGLContext m_gl;
};

// The crossing is the middle of both edges, so the two red and two blue corners weigh the same.
// Alpha mixes likewise: the reds have 1 and the blues 0, which gives 0.5.
TEST_F(KxOglPolygons, CrossingContourGetsTheWeightedColourAndAlphaOfItsEdges) {
    RecordingComplexPolygon polygon;
    DrawContours(polygon, KxOglPolygon::eColours, {BowTie(0.0)});
    bool found = false;
    for (const KxOglTessVertex& v : polygon.AllVertices()) {
        // Skips vertices away from the crossing. The crossing itself may be emitted by several
        // primitives, and each copy is checked.
        if (std::abs(v.position[0] - 1) > 1e-9 || std::abs(v.position[1] - 1) > 1e-9) continue;
        found = true;
        EXPECT_NEAR(v.colour[0], 0.5, 1e-6);
        EXPECT_NEAR(v.colour[1], 0.0, 1e-6);
        EXPECT_NEAR(v.colour[2], 0.5, 1e-6);
        EXPECT_NEAR(v.alpha, 0.5, 1e-6);
    }
    // Without this the test would pass if no vertex had been made at the crossing.
    EXPECT_TRUE(found) << "no vertex at the crossing";
    EXPECT_TRUE(polygon.errors.empty());
    EXPECT_EQ(polygon.ends, int(polygon.primitives.size()));
    EXPECT_FALSE(polygon.primitives.empty());
}

TEST_F(KxOglPolygons, CrossingPixelOfTheDrawnBowTieIsTheMixOfBothColours) {
    // The crossing lies on a pixel column boundary and a row centre, so pixel (31, 31) is inside
    // the left triangle, on the line where its colour is the crossing's.
    SetView(0, 2, 1 - 31.5 / 32, 1 + 32.5 / 32);
    KxOglOpenGLComplexPolygon polygon;
    DrawContours(polygon, KxOglPolygon::eColours, {BowTie(1.0)});
    // The view is 2 units high from 0.015625, so one unit is 32 pixels and y = 1 falls at 31.5,
    // the centre of row 31; x = 1 falls at 32, between columns 31 and 32. Along y = 1 the left
    // edge is also half red and half blue, so the colour is constant there: half of 255 rounds to
    // 128.
    const std::vector<int> crossing = Pixel(31, 31);
    const int expected[4] = {128, 0, 128, 255};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(crossing[i], expected[i], 4) << "channel " << i;
    // Outside the bow tie (above the crossing) nothing is drawn; inside the right wing it is.
    EXPECT_EQ(Pixel(32, 40), (std::vector<int>{0, 0, 0, 0}));
    // This pixel's centre is at about (1.77, 1), between the red corner (2, 2) and the blue corner
    // (2, 0), so it has some red.
    EXPECT_GT(Pixel(56, 31)[0], 0);
}

TEST_F(KxOglPolygons, TexturedPolygonsWithoutGivenCoordinatesTakeTheUnoffsetPoint) {
    const KxLVec3f offset = {10, 20, 30};
    {
        KxTestGLCallLog log;
        KxOglOpenGLConvexPolygon convex;
        // No coordinates are given but textured is set. The corner (0.25, 0.5) must send texture
        // coordinate (0.25, 0.5) and vertex (10.25, 20.5, 30). These numbers are exact as floats,
        // so the comparisons need no tolerance.
        DrawContours(convex, 0, {Square(0.25, 0.5, 1, 2)}, offset, true);
        std::vector<std::vector<double>> texCoords, vertices;
        for (const KxTestGLCall& call : log.GetCalls()) {
            if (call.name == "glTexCoord2f") texCoords.push_back(call.args);
            if (call.name == "glVertex3f") vertices.push_back(call.args);
        }
        ASSERT_EQ(texCoords.size(), 4u) << log.ToString();
        ASSERT_EQ(vertices.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(texCoords[i][0] + offset.x, vertices[i][0]);
            EXPECT_EQ(texCoords[i][1] + offset.y, vertices[i][1]);
            EXPECT_EQ(vertices[i][2], offset.z);
        }
    }
    {
        RecordingComplexPolygon complex;
        DrawContours(complex, 0, {Square(0.25, 0.5, 1, 2)}, offset, true);
        // Begin was given 0; the bit is there because the coordinates are generated.
        EXPECT_EQ(complex.Flags(), KxOglPolygon::eTexCoords);
        const std::vector<KxOglTessVertex> emitted = complex.AllVertices();
        ASSERT_FALSE(emitted.empty());
        for (const KxOglTessVertex& v : emitted) {
            EXPECT_EQ(v.texCoord[0] + offset.x, v.position[0]);
            EXPECT_EQ(v.texCoord[1] + offset.y, v.position[1]);
        }
    }
}

TEST_F(KxOglPolygons, TextureCoordinatesFollowTheFlagsAndTheTexturedState) {
    struct Case {
        const char* name;
        int32_t flags;
        bool textured;
        int convexTexCoords;  // glTexCoord2f calls of the convex polygon
        bool complexTexCoords;
    };
    // Together with the previous test, these rows cover the four combinations of textured and
    // given coordinates.
    const Case cases[] = {
        {"untextured, none given", 0, false, 0, false},
        {"textured, given ones win", KxOglPolygon::eTexCoords, true, 4, true},
        {"untextured, given", KxOglPolygon::eTexCoords, false, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestGLCallLog log;
        KxOglOpenGLConvexPolygon convex;
        convex.Begin(c.flags, c.textured);
        // The recorder makes no OpenGL calls, so the glTexCoord2f calls in the log come from the
        // convex polygon even though both are fed in the same loop.
        RecordingComplexPolygon complex;
        complex.Begin(c.flags, c.textured);
        complex.BeginContour();
        for (const ColouredPoint& p : Square(0, 0, 1, 1)) {
            if (c.flags & KxOglPolygon::eTexCoords) {
                // The values 7 and 8 lie outside the unit square, so generated coordinates could
                // not be mistaken for given ones.
                convex.TexCoord(7, 8);
                complex.TexCoord(7, 8);
            }
            convex.Vertex(p.point, {0, 0, 0});
            complex.Vertex(p.point, {0, 0, 0});
        }
        convex.End();
        complex.EndContour();
        complex.End();
        EXPECT_EQ(log.Count("glTexCoord2f"), c.convexTexCoords);
        if (c.convexTexCoords) {
            EXPECT_EQ(log.Count("glTexCoord2f", {7, 8}), c.convexTexCoords);
        }
        EXPECT_EQ((complex.Flags() & KxOglPolygon::eTexCoords) != 0, c.complexTexCoords);
        for (const KxOglTessVertex& v : complex.AllVertices()) {
            // Without the flag the record keeps the zeros it was given when taken from the pool.
            EXPECT_EQ(v.texCoord[0], c.complexTexCoords ? 7.0 : 0.0);
            EXPECT_EQ(v.texCoord[1], c.complexTexCoords ? 8.0 : 0.0);
        }
    }
}

TEST_F(KxOglPolygons, ConvexPolygonOfTwoContoursIsOneGLPolygon) {
    KxTestGLCallLog log;
    KxOglOpenGLConvexPolygon convex;
    DrawContours(convex, 0, {Square(0, 0, 1, 1), Square(2, 2, 3, 3)});
    // Eight colour and vertex pairs sit between one glBegin and one glEnd. The colours appear
    // although the flags are 0, because the convex polygon passes on every Colour call.
    EXPECT_EQ(log.GetNames(),
              (std::vector<std::string>{"glBegin", "glColor4d", "glVertex3f", "glColor4d", "glVertex3f",
                                        "glColor4d", "glVertex3f", "glColor4d", "glVertex3f", "glColor4d",
                                        "glVertex3f", "glColor4d", "glVertex3f", "glColor4d", "glVertex3f",
                                        "glColor4d", "glVertex3f", "glEnd"}));
    EXPECT_EQ(log.Count("glBegin", {GL_POLYGON}), 1);
}

TEST_F(KxOglPolygons, OpenGLOutputSendsTheAttributesOfTheFlags) {
    KxTestGLCallLog log;
    KxOglOpenGLComplexPolygon polygon;
    polygon.Begin(KxOglPolygon::eNormals | KxOglPolygon::eColours, false);
    polygon.BeginContour();
    // Set once before the first vertex, these values must hold for the whole square.
    polygon.Normal({0, 0.6, 0.8});
    polygon.Colour({0.25, 0.5, 0.75}, 0.125);
    for (const ColouredPoint& p : Square(0, 0, 1, 1)) polygon.Vertex(p.point, {1, 2, 3});
    polygon.EndContour();
    polygon.End();
    EXPECT_EQ(log.Count("glBegin"), log.Count("glEnd"));
    EXPECT_GE(log.Count("glBegin"), 1);
    // How the square is cut is up to GLU, so the attribute counts are compared with the number of
    // vertices sent instead of a fixed figure.
    const int vertices = log.Count("glVertex3dv");
    EXPECT_GE(vertices, 4);
    EXPECT_EQ(log.Count("glNormal3dv", {0, 0.6, 0.8}), vertices);
    EXPECT_EQ(log.Count("glColor4d", {0.25, 0.5, 0.75, 0.125}), vertices);
    EXPECT_EQ(log.Count("glTexCoord2dv"), 0);
    for (const KxTestGLCall& call : log.GetCalls()) {
        if (call.name != "glVertex3dv") continue;
        // The unit square moved by (1, 2, 3) has x of 1 or 2, y of 2 or 3, and z of 3.
        EXPECT_TRUE(call.args[0] == 1 || call.args[0] == 2);
        EXPECT_TRUE(call.args[1] == 2 || call.args[1] == 3);
        EXPECT_EQ(call.args[2], 3);
    }
}

TEST_F(KxOglPolygons, LaterPolygonsReuseThePoolRecords) {
    RecordingComplexPolygon polygon;
    DrawContours(polygon, 0, {Square(0, 0, 1, 1)});
    const std::set<const KxOglTessVertex*> first = polygon.Addresses();
    // One record per corner: a plain square has no crossings, so Combine takes none from the pool.
    ASSERT_EQ(first.size(), 4u);
    polygon.Clear();
    DrawContours(polygon, 0, {Square(5, 5, 6, 7)});
    // Compared as sets, since GLU need not emit the corners in the order they were given.
    EXPECT_EQ(polygon.Addresses(), first);
}

TEST_F(KxOglPolygons, RecordsKeepTheirAddressesWhileThePoolGrows) {
    // A 300-corner star polygon, given after a small one: every record the tessellator holds must
    // still carry its own position when the output comes.
    RecordingComplexPolygon polygon;
    // Leaves four records in the pool, so the star reuses those and then adds 296 while the
    // tessellator already holds pointers to earlier ones.
    DrawContours(polygon, 0, {Square(0, 0, 1, 1)});
    std::vector<ColouredPoint> star;
    for (int i = 0; i < 300; ++i) {
        // The radius alternates between 2 and 1, which gives a star whose edges don't cross, so no
        // combined vertices are expected.
        const double a = 2 * 3.14159265358979 * i / 300, r = i % 2 ? 1.0 : 2.0;
        star.push_back({{r * std::cos(a), r * std::sin(a), 0}, {1, 1, 1}, 1});
    }
    polygon.Clear();
    DrawContours(polygon, 0, {star});
    EXPECT_TRUE(polygon.errors.empty());
    std::set<std::pair<double, double>> given, emitted;
    for (const ColouredPoint& p : star) given.insert({p.point.x, p.point.y});
    for (const KxOglTessVertex& v : polygon.AllVertices()) emitted.insert({v.position[0], v.position[1]});
    // Exact equality works because positions are copied through the records, not recomputed. A
    // record that moved or was handed out twice would lose a corner or bring in a wrong one.
    EXPECT_EQ(emitted, given);
}

TEST_F(KxOglPolygons, WindingRuleIsOddUntilSetAndDecidesNestedContours) {
    KxOglOpenGLComplexPolygon polygon;
    EXPECT_EQ(polygon.GetProperty(GLU_TESS_WINDING_RULE), GLU_TESS_WINDING_ODD);
    // Pins the number as well, since callers pass the property value as a plain double.
    EXPECT_EQ(polygon.GetProperty(GLU_TESS_WINDING_RULE), 100130);
    EXPECT_EQ(polygon.GetProperty(12345), 0.0);

    // Two nested squares of the same turn: odd leaves a hole, non-zero fills it.
    SetView(0, 4, 0, 4);
    // One unit is 16 pixels here. Pixel (32, 32) lies near (2, 2), inside both squares, with a
    // winding number of 2: even, so the odd rule leaves it empty. Pixel (8, 8) lies near (0.5,
    // 0.5), inside the outer square alone, with a winding number of 1.
    DrawContours(polygon, 0, {Square(0, 0, 4, 4), Square(1, 1, 3, 3)});
    EXPECT_EQ(Pixel(32, 32)[0], 0);
    EXPECT_EQ(Pixel(8, 8)[0], 255);

    polygon.SetProperty(GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    EXPECT_EQ(polygon.GetProperty(GLU_TESS_WINDING_RULE), GLU_TESS_WINDING_NONZERO);
    // Clears the first drawing, so the filled centre can come from the second one alone.
    SetView(0, 4, 0, 4);
    DrawContours(polygon, 0, {Square(0, 0, 4, 4), Square(1, 1, 3, 3)});
    // The winding number is still 2, which is not zero, so the centre is now filled.
    EXPECT_EQ(Pixel(32, 32)[0], 255);
}

TEST_F(KxOglPolygons, CombinedVerticesInterpolateNormalsAndTextureCoordinates) {
    RecordingComplexPolygon polygon;
    polygon.Begin(KxOglPolygon::eNormals | KxOglPolygon::eTexCoords, false);
    polygon.BeginContour();
    const double texCoords[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    // Both tables are indexed in the order of the BowTie corners. With a quarter of each, the
    // normals add up to (0.5, 0, 0.5) and the texture coordinates to (0.5, 0.5).
    const KxLVec3f normals[4] = {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
    int i = 0;
    for (const ColouredPoint& p : BowTie(1.0)) {
        // The attributes must be set before Vertex, which copies them into the record.
        polygon.Normal(normals[i]);
        polygon.TexCoord(texCoords[i][0], texCoords[i][1]);
        polygon.Vertex(p.point, {0, 0, 0});
        ++i;
    }
    polygon.EndContour();
    polygon.End();
    int crossings = 0;
    for (const KxOglTessVertex& v : polygon.AllVertices()) {
        if (std::abs(v.position[0] - 1) > 1e-9 || std::abs(v.position[1] - 1) > 1e-9) continue;
        ++crossings;
        // Not renormalised: half of each neighbouring pair.
        EXPECT_NEAR(v.normal[0], 0.5, 1e-6);
        EXPECT_NEAR(v.normal[2], 0.5, 1e-6);
        EXPECT_NEAR(v.texCoord[0], 0.5, 1e-6);
        EXPECT_NEAR(v.texCoord[1], 0.5, 1e-6);
        EXPECT_EQ(v.alpha, 0.0);  // colours are not asked for
    }
    // Makes sure the checks in the loop ran at least once.
    EXPECT_GT(crossings, 0);
}

TEST_F(KxOglPolygons, TessellatorErrorsReachTheOutputSideAndDrawingGoesOn) {
    RecordingComplexPolygon polygon;
    polygon.Begin(0, false);
    for (const ColouredPoint& p : Square(0, 0, 1, 1)) polygon.Vertex(p.point, {0, 0, 0});  // no contour begun
    polygon.End();
    // GLU opens the missing contour itself at the first vertex and closes it at the end, reporting
    // each repair once. The square is therefore still cut and its four corners come out.
    EXPECT_EQ(polygon.errors,
              (std::vector<int32_t>{GLU_TESS_MISSING_BEGIN_CONTOUR, GLU_TESS_MISSING_END_CONTOUR}));
    EXPECT_GE(polygon.AllVertices().size(), 4u);
}

TEST_F(KxOglPolygons, CallsWithNoPolygonBegunDoNotReachTheOutputSide) {
    // The tessellator reports these with no polygon data.
    RecordingComplexPolygon polygon;
    // An End without a Begin. The calls that follow make GLU begin a polygon of its own with null
    // data, so its output and its errors stop in the callbacks.
    polygon.End();
    polygon.BeginContour();
    for (const ColouredPoint& p : Square(0, 0, 1, 1)) polygon.Vertex(p.point, {0, 0, 0});
    polygon.EndContour();
    polygon.End();
    EXPECT_TRUE(polygon.primitives.empty());
    EXPECT_TRUE(polygon.errors.empty());
    // A polygon begun properly afterwards comes out whole.
    DrawContours(polygon, 0, {Square(0, 0, 1, 1)});
    std::set<std::pair<double, double>> corners;
    for (const KxOglTessVertex& v : polygon.AllVertices()) corners.insert({v.position[0], v.position[1]});
    // The stray calls leave nothing behind: exactly the four corners of the new square are
    // emitted.
    EXPECT_EQ(corners, (std::set<std::pair<double, double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
}

TEST_F(KxOglPolygons, PolygonDestroyedWhileOpenIsLetGo) {
    // The tessellator reports the open polygon as it is deleted; a report reaching the output side,
    // already destroyed, would call a pure virtual operation and end the program.
    auto polygon = std::make_unique<RecordingComplexPolygon>();
    polygon->Begin(0, false);
    polygon->BeginContour();
    for (const ColouredPoint& p : Square(0, 0, 1, 1)) polygon->Vertex(p.point, {0, 0, 0});
    // The recorder's own part is destroyed first, then the base destructor removes the callbacks
    // before it deletes the tessellator.
    polygon.reset();
    // Getting this far is the check itself.
    SUCCEED();
}

TEST_F(KxOglPolygons, OpenGLOutputOfATexturedPolygonCarriesTheUnoffsetPoints) {
    KxTestGLCallLog log;
    KxOglOpenGLComplexPolygon polygon;
    DrawContours(polygon, 0, {Square(0.5, 0.25, 1, 2)}, {8, 16, 0}, true);
    const int vertices = log.Count("glVertex3dv");
    // Four vertices mean the square went out as one fan or strip; two separate triangles would
    // have sent six.
    EXPECT_EQ(vertices, 4);
    EXPECT_EQ(log.Count("glTexCoord2dv"), vertices);
    EXPECT_EQ(log.Count("glColor4d"), 0);  // the colours given are not asked for
    std::vector<double> texCoord;
    for (const KxTestGLCall& call : log.GetCalls()) {
        // Keeps the latest coordinate, so each vertex is compared with the one current when it was
        // sent. If the coordinate were sent after its vertex, the first vertex would find the list
        // empty and fail the size check.
        if (call.name == "glTexCoord2dv") texCoord = call.args;
        if (call.name != "glVertex3dv") continue;
        ASSERT_EQ(texCoord.size(), 2u);
        EXPECT_EQ(call.args[0], texCoord[0] + 8);
        EXPECT_EQ(call.args[1], texCoord[1] + 16);
    }
}

}  // namespace

}  // namespace polygon_test
