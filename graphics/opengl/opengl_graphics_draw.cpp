// The OpenGL graphics object's drawing: vertices with the model offset and the 2D depth, lines,
// points, rectangles, triangles, boxes, polylines, evaluator curves, textures and images, pixel
// rectangles, point arrays and occlusion boxes.
#include <GL/gl.h>

#include "graphics/appearance/image.h"
#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "runtime/vector.h"

namespace {

// GL_POLYGON needs convex corners in perimeter order. GL_LINE_LOOP draws the closing edge itself,
// so callers do not repeat the first corner.
GLenum OglDrawFillMode(bool filled) {
    return filled ? GL_POLYGON : GL_LINE_LOOP;
}

// One cubic or quadratic evaluator curve of 2D control points at depth z.
void OglDrawEvaluatorCurve(GLenum primitive, const KxLVec2f* points, int32_t order, double z,
                           int32_t segments) {
    // Room for four points of three doubles, so order may be at most 4.
    double control[12];
    for (int32_t i = 0; i < order; ++i) {
        control[3 * i] = points[i].x;
        control[3 * i + 1] = points[i].y;
        control[3 * i + 2] = z;
    }
    // Maps t from 0 to 1 onto the curve, with 3 doubles from one point to the next. OpenGL copies
    // the control points, so the local array may go afterwards.
    glMap1d(GL_MAP1_VERTEX_3, 0.0, 1.0, 3, order, control);
    glEnable(GL_MAP1_VERTEX_3);
    glBegin(primitive);
    // Sends segments + 1 points, both ends included: 4 segments give t = 0, 0.25, 0.5, 0.75 and 1.
    // Callers turn away segments below 1, which would divide by zero.
    for (int32_t k = 0; k <= segments; ++k) glEvalCoord1d(double(k) / double(segments));
    glEnd();
}

// Must be called before OglDrawEvaluatorCurve: once this map is enabled, each glEvalCoord1d there
// also yields a texture coordinate for its vertex. The control points serve as texture coordinates
// unchanged, so the image follows model x and y.
void OglDrawTexturedCurve(const KxLVec2f* points) {
    double control[8];
    for (int32_t i = 0; i < 4; ++i) {
        control[2 * i] = points[i].x;
        control[2 * i + 1] = points[i].y;
    }
    glMap1d(GL_MAP1_TEXTURE_COORD_2, 0.0, 1.0, 2, 4, control);
    glEnable(GL_MAP1_TEXTURE_COORD_2);
}

}  // namespace

// ---- vertices ----

void KxOglOpenGLGraphics::RasterPos2D(const KxLVec2f& p) const {
    // OpenGL transforms and clips a raster position like a vertex; if it is clipped, the bitmaps
    // and pixels drawn from it do not appear.
    glRasterPos3f(GLfloat(p.x), GLfloat(p.y), GLfloat(m_currentState->depth2D));
}

// A caller that wants the model offset adds it beforehand.
void KxOglOpenGLGraphics::RasterPos3D(const KxLVec3f& p) {
    glRasterPos3f(GLfloat(p.x), GLfloat(p.y), GLfloat(p.z));
}

void KxOglOpenGLGraphics::Vertex2D(const KxLVec2f& p) const {
    glVertex3f(GLfloat(p.x), GLfloat(p.y), GLfloat(m_currentState->depth2D));
}

void KxOglOpenGLGraphics::Vertex3D(const KxLVec3f& p) const {
    const KxLVec3f q = Offset(p);
    glVertex3f(GLfloat(q.x), GLfloat(q.y), GLfloat(q.z));
}

void KxOglOpenGLGraphics::TexCoord2D(const KxLVec2f& t) {
    glTexCoord2f(GLfloat(t.x), GLfloat(t.y));
}

void KxOglOpenGLGraphics::TexCoord2D(const KxLVec2f* t) {
    glTexCoord2f(GLfloat(t->x), GLfloat(t->y));
}

// ---- lines, points, flat shapes ----

void KxOglOpenGLGraphics::DrawLine3D(const KxLVec3f& a, const KxLVec3f& b) {
    glBegin(GL_LINES);
    Vertex3D(a);
    Vertex3D(b);
    glEnd();
}

void KxOglOpenGLGraphics::DrawLine2D(const KxLVec2f& a, const KxLVec2f& b) {
    glBegin(GL_LINES);
    Vertex2D(a);
    Vertex2D(b);
    glEnd();
}

void KxOglOpenGLGraphics::DrawPoint3D(const KxLVec3f& p) {
    glBegin(GL_POINTS);
    Vertex3D(p);
    glEnd();
}

void KxOglOpenGLGraphics::DrawPoint2D(const KxLVec2f& p) {
    glBegin(GL_POINTS);
    Vertex2D(p);
    glEnd();
}

// Filled shapes carry their un-offset x and y as texture coordinates once a texture was uploaded.
void KxOglOpenGLGraphics::DrawFlat3D(const KxLVec3f* corners, int32_t count, bool filled) const {
    const bool texCoords = filled && m_textured;
    glBegin(OglDrawFillMode(filled));
    for (int32_t i = 0; i < count; ++i) {
        // Set before the vertex, because glVertex takes the texture coordinate current at that
        // moment.
        if (texCoords) glTexCoord2f(GLfloat(corners[i].x), GLfloat(corners[i].y));
        Vertex3D(corners[i]);
    }
    glEnd();
}

void KxOglOpenGLGraphics::DrawFlat2D(const KxLVec2f* corners, int32_t count, bool filled) const {
    const bool texCoords = filled && m_textured;
    glBegin(OglDrawFillMode(filled));
    for (int32_t i = 0; i < count; ++i) {
        if (texCoords) TexCoord2D(corners[i]);
        Vertex2D(corners[i]);
    }
    glEnd();
}

void KxOglOpenGLGraphics::DrawRectangle3D(const KxLVec3f& c, const KxLVec3f& u, const KxLVec3f& v,
                                          bool filled) {
    // Corners run round the edge as c, c+u, c+u+v, c+v; any order that jumped across the diagonal
    // would make a crossed outline and a broken fill.
    const KxLVec3f corners[4] = {c,
                                 {c.x + u.x, c.y + u.y, c.z + u.z},
                                 {c.x + u.x + v.x, c.y + u.y + v.y, c.z + u.z + v.z},
                                 {c.x + v.x, c.y + v.y, c.z + v.z}};
    DrawFlat3D(corners, 4, filled);
}

void KxOglOpenGLGraphics::DrawRectangle2D(const KxLVec2f& a, const KxLVec2f& b, bool filled) {
    // The two points are opposite corners: (1,2) and (4,6) give (1,2), (4,2), (4,6), (1,6).
    const KxLVec2f corners[4] = {a, {b.x, a.y}, b, {a.x, b.y}};
    DrawFlat2D(corners, 4, filled);
}

void KxOglOpenGLGraphics::DrawTriangle3D(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c,
                                         bool filled) {
    const KxLVec3f corners[3] = {a, b, c};
    DrawFlat3D(corners, 3, filled);
}

void KxOglOpenGLGraphics::DrawTriangle2D(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c,
                                         bool filled) {
    const KxLVec2f corners[3] = {a, b, c};
    DrawFlat2D(corners, 3, filled);
}

void KxOglOpenGLGraphics::DrawBox(const KxLVec3f& c, const KxLVec3f& u, const KxLVec3f& v, const KxLVec3f& w,
                                  bool filled) {
    // First the three faces that meet at c, then the three opposite ones, each moved along the
    // edge its face does not contain. Unfilled, each of the twelve edges is drawn twice, as two
    // faces share it.
    DrawRectangle3D(c, u, v, filled);
    DrawRectangle3D(c, u, w, filled);
    DrawRectangle3D(c, v, w, filled);
    DrawRectangle3D({c.x + u.x, c.y + u.y, c.z + u.z}, v, w, filled);
    DrawRectangle3D({c.x + v.x, c.y + v.y, c.z + v.z}, u, w, filled);
    DrawRectangle3D({c.x + w.x, c.y + w.y, c.z + w.z}, u, v, filled);
}

void KxOglOpenGLGraphics::DrawPolyline2D(const KxUPtrVector<KxLVec2f>& points) {
    const int32_t n = points.GetLength();
    // Fewer than two points make no line, so nothing is sent.
    if (n < 2) return;
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < n; ++i) Vertex2D(*points.GetAt(i));
    glEnd();
}

void KxOglOpenGLGraphics::DrawPolyline3D(const KxUPtrVector<KxLVec3f>& points) {
    const int32_t n = points.GetLength();
    if (n < 2) return;
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < n; ++i) Vertex3D(*points.GetAt(i));
    glEnd();
}

// ---- evaluator curves ----

// Two cubic halves below and above the centre line; their control points at ry * 7 / 5.
void KxOglOpenGLGraphics::DrawEllipse2D(const KxLVec2f& centre, double radiusX, double radiusY, bool filled,
                                        int32_t segments) {
    if (segments < 1) return;
    // A cubic with both inner points at height h peaks at 3/4 of h. For radiusY 10, h is 14 and
    // the half reaches 10.5, so the shape approximates an ellipse.
    const double h = radiusY * 7.0 / 5.0;
    const double left = centre.x - radiusX, right = centre.x + radiusX;
    const KxLVec2f halves[2][4] = {
        {{left, centre.y}, {left, centre.y - h}, {right, centre.y - h}, {right, centre.y}},
        {{left, centre.y}, {left, centre.y + h}, {right, centre.y + h}, {right, centre.y}}};
    // Filled halves close along the centre line, where they meet. The outline uses a strip rather
    // than a loop so that this shared line is not drawn across the shape.
    const GLenum primitive = filled ? GL_POLYGON : GL_LINE_STRIP;
    for (const KxLVec2f* half : halves) {
        if (filled && m_textured) OglDrawTexturedCurve(half);
        OglDrawEvaluatorCurve(primitive, half, 4, m_currentState->depth2D, segments);
    }
}

void KxOglOpenGLGraphics::DrawQuadraticCurve2D(const KxLVec2f& p0, const KxLVec2f& p1, const KxLVec2f& p2,
                                               int32_t segments) {
    if (segments < 1) return;
    const KxLVec2f points[3] = {p0, p1, p2};
    // Order 3 makes it quadratic: the curve starts at p0, ends at p2 and is pulled towards p1
    // without touching it in general. (0,0), (2,4), (4,0) has its middle at (2,2).
    OglDrawEvaluatorCurve(GL_LINE_STRIP, points, 3, m_currentState->depth2D, segments);
}

// ---- textures and images ----

// Store pixel blocks pad their rows to 4 bytes, so the upload reads with that alignment and then
// puts back the alignment in force.
bool KxOglOpenGLGraphics::UploadTexture(const KxOglImageHeader* header, const uint8_t* pixels) {
    // A null header or null pixels turns texturing off and drops any texture transform, leaving
    // the model-view matrix selected. m_textured is not cleared, so filled shapes go on sending
    // texture coordinates, which have no effect while texturing is disabled.
    if (!header || !pixels) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        return m_textured;
    }
    // An unsupported format leaves the texture in force untouched. The result then tells whether
    // some earlier upload took place, not whether this image was accepted.
    if (!IsImageFormatSupported(header->format)) return m_textured;
    m_textured = true;
    const GLenum format = header->format == kRGB ? GL_RGB : GL_RGBA;
    GLint alignment = 1;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // An RGB row of 5 pixels is 15 bytes padded to 16; read with alignment 1, each following row
    // would start one byte too early.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A single row becomes a 1D texture. The other target has to be disabled in both branches,
    // since OpenGL lets an enabled 2D texture override a 1D one.
    if (header->rows == 1) {
        glEnable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        // Texture 0 is the default object, so each upload replaces the previous image and there is
        // no texture name to delete.
        glBindTexture(GL_TEXTURE_1D, 0);
        glTexImage1D(GL_TEXTURE_1D, 0, GLint(format), GLsizei(header->rowLength), 0, format, GL_UNSIGNED_BYTE,
                     pixels);
    } else {
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_1D);
        glBindTexture(GL_TEXTURE_2D, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(header->rowLength), GLsizei(header->rows), 0,
                     format, GL_UNSIGNED_BYTE, pixels);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    return true;
}

bool KxOglOpenGLGraphics::IsImageFormatSupported(int32_t format) {
    return format == kRGB || format == kRGBA;
}

void KxOglOpenGLGraphics::DrawImage2D(int32_t imageIndex, const KxLVec2f& p, int32_t width, int32_t height,
                                      double alpha) {
    const KxOglImageStore* store = KxOglImageStore::Instance();
    const KxOglImageHeader* header = store->GetHeader(imageIndex);
    const uint8_t* pixels = store->GetPixels(imageIndex);
    if (!header || !pixels) return;
    // Comes before glPushAttrib, so the saved state has texturing enabled and the matching
    // glPopAttrib brings it back enabled.
    UploadTexture(header, pixels);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    // Modulating with white keeps the image's colours and scales its opacity: a texel alpha of 0.8
    // drawn with alpha 0.5 gives 0.4, and an RGB image counts as 1. The blend function is the one
    // already in force.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, GLfloat(alpha));
    const double w = width, h = height;
    const KxLVec2f corners[4] = {p, {p.x + w, p.y}, {p.x + w, p.y + h}, {p.x, p.y + h}};
    // The first pixel row lies at p and later rows go towards larger y. With p = (10,20) and a
    // size of 30 by 40, the quad runs from (10,20) to (40,60).
    const KxLVec2f texCoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (int32_t i = 0; i < 4; ++i) {
        TexCoord2D(texCoords[i]);
        Vertex2D(corners[i]);
    }
    glEnd();
    glPopAttrib();
    // Has to follow glPopAttrib, which would otherwise switch texturing on again.
    UploadTexture(nullptr, nullptr);
}

void KxOglOpenGLGraphics::DrawImage2DAtImageSize(int32_t imageIndex, const KxLVec2f& p, double alpha) {
    const KxOglImageHeader* header = KxOglImageStore::Instance()->GetHeader(imageIndex);
    // Each image pixel covers one model unit; an index without a header draws nothing.
    if (header) DrawImage2D(imageIndex, p, int32_t(header->rowLength), int32_t(header->rows), alpha);
}

// ---- pixels and point arrays ----

void KxOglOpenGLGraphics::DrawPixels(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* rgba,
                                     const float* depth) {
    // Either array may be missing, but not both.
    if (width < 1 || height < 1 || (!rgba && !depth)) return;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    // User clip planes also clip the raster position, so one left on could suppress the whole
    // rectangle. glPopAttrib enables them again.
    DisableClipPlanes(m_clipPlaneCount);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLenum cap : {GL_LIGHTING, GL_COLOR_MATERIAL, GL_FOG, GL_TEXTURE_2D}) glDisable(cap);
    glEnable(GL_BLEND);
    PushIdentity(GL_PROJECTION);
    // One unit is one pixel of the viewport, so x and y count from its lower left corner. A start
    // outside the viewport is clipped and draws nothing.
    glOrtho(0.0, double(viewportWidth), 0.0, double(viewportHeight), -1.0, 1.0);
    PushIdentity(GL_MODELVIEW);
    glRasterPos2i(x, y);
    if (depth) {
        // When colours follow, the depth pass must write depth alone; its fragments would
        // otherwise paint the raster colour.
        if (rgba) glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawPixels(width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (rgba) {
        // All colour fragments share the depth of the raster position, so testing them against the
        // depths just written would drop some. With the test off OpenGL does not write depth
        // either, and the first pass's values survive.
        glDisable(GL_DEPTH_TEST);
        glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }
    // glPopAttrib does not cover the matrix stacks, so both pushes are undone by hand; it then
    // restores the matrix mode.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void KxOglOpenGLGraphics::DrawPointArray(int32_t count, const float* positions, const uint8_t* colours) {
    // colours may be null, and the points then take the current colour.
    if (count < 1 || !positions || !m_context) return;
    KxOglVertexData data;
    data.SetPositions(positions, false);
    if (colours) data.SetByteColours(colours, false);
    data.vertexCount = count;
    data.SetClientArrays(m_context.get());
    // Locking comes after the arrays are set and is undone after the draw, so that the locked
    // range covers exactly the points drawn.
    m_context->LockArrays(0, count);
    m_context->SetPointSize(m_context->pointSize);
    glDrawArrays(GL_POINTS, 0, count);
    m_context->UnlockArrays();
    data.Clear();
}

// ---- occlusion queries ----

bool KxOglOpenGLGraphics::SupportsOcclusionQueries() {
    // Zero counter bits is OpenGL's way of saying that queries exist but cannot count samples.
    return m_context->GetQueryCounterBits() != 0;
}

uint32_t KxOglOpenGLGraphics::GenQuery() {
    return m_context->GenQuery();
}

void KxOglOpenGLGraphics::DeleteQuery(uint32_t query) {
    m_context->DeleteQuery(query);
}

bool KxOglOpenGLGraphics::IsQueryResultAvailable(uint32_t query) {
    return m_context->IsQueryResultAvailable(query);
}

uint32_t KxOglOpenGLGraphics::GetQueryResult(uint32_t query) {
    return m_context->GetQueryResult(query);
}

// Invisible and without depth writes: two fans from opposite corners cover the six faces.
void KxOglOpenGLGraphics::DrawOcclusionBox(uint32_t query, const KxLBox3f& box) {
    // The box must leave no trace in the picture or the depth buffer, or it would hide what is
    // drawn after it.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    m_context->SetFrontFace(GL_CCW);
    m_context->SetCullFace(GL_BACK);
    // Saves the enables but neither the write masks nor the face settings.
    glPushAttrib(GL_ENABLE_BIT);
    // Alpha, scissor and stencil tests would discard samples and lower the count; the rest is
    // needless work for an unseen box. The depth test is not in the list, as it decides which
    // samples are counted.
    for (GLenum cap : {GL_ALPHA_TEST, GL_AUTO_NORMAL, GL_BLEND, GL_COLOR_MATERIAL, GL_DITHER, GL_FOG,
                       GL_LIGHTING, GL_COLOR_LOGIC_OP, GL_POLYGON_SMOOTH, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                       GL_TEXTURE_1D, GL_TEXTURE_2D})
        glDisable(cap);
    m_context->BeginQuery(query);
    const double x0 = box.min.x, y0 = box.min.y, z0 = box.min.z, x1 = box.max.x, y1 = box.max.y,
                 z1 = box.max.z;
    // Each fan makes six triangles, two for each of the three faces at its first corner: the first
    // covers y1, z1 and x1, the second y0, x0 and z0. The second vertex is repeated at the end to
    // close the ring. Triangles run counter-clockwise seen from outside, matching GL_CCW above, so
    // back-face culling, where enabled, keeps the near faces.
    const double fans[2][8][3] = {{{x1, y1, z1},
                                   {x1, y1, z0},
                                   {x0, y1, z0},
                                   {x0, y1, z1},
                                   {x0, y0, z1},
                                   {x1, y0, z1},
                                   {x1, y0, z0},
                                   {x1, y1, z0}},
                                  {{x0, y0, z0},
                                   {x1, y0, z0},
                                   {x1, y0, z1},
                                   {x0, y0, z1},
                                   {x0, y1, z1},
                                   {x0, y1, z0},
                                   {x1, y1, z0},
                                   {x1, y0, z0}}};
    for (const auto& fan : fans) {
        glBegin(GL_TRIANGLE_FAN);
        for (const double* v : fan) glVertex3dv(v);
        glEnd();
    }
    m_context->EndQuery();
    glPopAttrib();
    // Both masks end fully on, whatever they were before the call, so a caller that had writes off
    // must turn them off again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}
