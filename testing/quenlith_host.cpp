// The test host over libquenlith.so's exported classes: the engine's start as a document program
// makes it, a kernel viewer on an OSMesa buffer, and the file, search, property, render and save
// calls the JSON functions leave to their host.
#include "testing/quenlith_host.h"

#include <GL/gl.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "formats/native/zav_stream.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/clip_plane.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/publish_attribute.h"
#include "selection/find.h"
#include "selection/property_node.h"
#include "selection/selection.h"
#include "storage/chunk_stream.h"
#include "testing/osmesa_viewer.h"
#include "tools/grid_element.h"
#include "viewer/navigator.h"

namespace {

// UTF-8 text as the engine's wide text.
class Wide {
public:
    explicit Wide(const char* text) { KxUString::FromUtf8(text, -1, &m_text); }
    // Points into m_text, so it lasts no longer than this object; a temporary Wide written inside
    // a call lives until that whole expression ends.
    const char16_t* GetData() const { return m_text.GetData(); }

private:
    KxUString m_text;
};

// The components a document program starts before its first kernel, in this order, ended in the
// reverse by the last host.
int32_t g_hosts = 0;

// Only the call that finds the count at 0 starts anything, so a later host's folder is ignored.
// The count is a plain integer: hosts must be started and stopped one at a time.
void StartEngine(const char* folder) {
    if (g_hosts++ > 0) return;
    KxUChunkStream::Init();
    KxOaArchive::Initialise();
    KxOaName::Initialise();
    KxOaPartition::Initialise();
    KxOaExPublishAttribute::Initialise();
    KxOpZavStream::Init();
    KxUOption::Init();
    KxUSysFile::SetDefaultDirectory(Wide(folder).GetData());
    // A second start of the archive, on top of the one before the names; StopEngine matches the
    // two with two Terminate calls.
    KxOaArchive::Initialise();
    KxOpPluginRegistry::Init();
    KxOpFileInfoElement::Init();
    KxOpFileDatabaseElement::Init();
    KxOpSceneProps::Init();
    KxOpPluginRegistry::CreateBuiltInPlugins();
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    // The grid element's class comes with the grid renderer, which an off-screen host leaves out.
    KxOpGridElement::Init();
}

// Needs one call per StartEngine: with two hosts the first call takes the count from 2 to 1 and
// returns, the second reaches 0 and ends the components. The plugin registry is ended repeatedly
// until it reports itself down.
void StopEngine() {
    if (--g_hosts > 0) return;
    KxOpGridElement::Term();
    KxOpKernel::Term();
    KxUResource::Term();
    KxOpSceneProps::Term();
    KxOpFileDatabaseElement::Term();
    KxOpFileInfoElement::Term();
    while (KxOpPluginRegistry::IsInitialised()) KxOpPluginRegistry::Term();
    KxOaArchive::Terminate();
    KxUSysFile::SetDefaultDirectory(nullptr);
    KxUOption::Term();
    KxOpZavStream::Term();
    KxOaExPublishAttribute::Terminate();
    KxOaPartition::Terminate();
    KxOaName::Terminate();
    KxOaArchive::Terminate();
    KxUChunkStream::Term();
}

using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;

// Writes width x height RGBA pixels, rows from the top, 4 bytes each: at width 100, row y starts
// at byte 400 * y. On a failure after the file is opened, whatever was written stays at path.
bool WritePng(const char* path, int width, int height, const std::vector<uint8_t>& rows) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back here with a nonzero value, which skips the block and
    // leaves ok false. A png or info that could not be made skips it as well.
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(rows.data() + size_t(y) * size_t(width) * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose comes first so that the file is closed even when ok is false; its result counts
    // because the last buffered bytes may only be written then.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

// One host's kernel and viewer, together with its share in the counted engine start.
class KxTestHost {
public:
    // The engine has to be up before the kernel is made, and the kernel before the viewer, whose
    // constructor takes it.
    KxTestHost(const char* folder, int32_t width, int32_t height) {
        StartEngine(folder);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        viewer = std::make_unique<Viewer>(width, height, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
    }
    // Takes the constructor's steps back in reverse. The explicit resets matter: left to the
    // members' own destruction, the viewer and kernel would go after this body, when StopEngine
    // has already run.
    ~KxTestHost() {
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        StopEngine();
    }
    KxTestHost(const KxTestHost&) = delete;
    KxTestHost& operator=(const KxTestHost&) = delete;

    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<Viewer> viewer;
    // Held by value, so the pointer from KxTestHostClipPlanes lasts as long as the host.
    KxOaClipPlaneSet clipPlanes;
};

// The arguments are checked before anything is constructed, so a refused call does not add to the
// engine's count.
KxTestHost* KxTestHostStart(const char* folder, int32_t width, int32_t height) {
    if (!folder || width <= 0 || height <= 0) return nullptr;
    return new (std::nothrow) KxTestHost(folder, width, height);
}

void KxTestHostStop(KxTestHost* host) {
    delete host;
}

// Success needs both a result without failure bits and a scene in the kernel; the hierarchy is
// updated only then.
int32_t KxTestHostOpen(KxTestHost* host, const char* path) {
    if (!host || !path) return 0;
    const uint32_t opened = host->kernel->Open(Wide(path).GetData(), nullptr);
    if ((opened & KxOpKernel::eResultFailureMask) != 0 || !host->kernel->GetScene()) return 0;
    host->kernel->UpdateSceneHierarchy();
    return 1;
}

int32_t KxTestHostSave(KxTestHost* host, const char* path) {
    return host && path && host->kernel->Save(Wide(path).GetData(), nullptr) ? 1 : 0;
}

// The host keeps ownership of the kernel, and likewise of the viewer, viewpoint and clip planes
// returned below; none may be deleted by the caller or used after KxTestHostStop.
KxOpKernel* KxTestHostKernel(KxTestHost* host) {
    return host ? host->kernel.get() : nullptr;
}

KxOaViewer* KxTestHostViewer(KxTestHost* host) {
    return host ? host->viewer.get() : nullptr;
}

// The navigator's own viewpoint, not a copy: the caller's writes change it directly, and
// KxTestHostRender passes the result through SetViewPoint.
KxNvViewPoint* KxTestHostViewPoint(KxTestHost* host) {
    return host ? &host->viewer->navigator->viewPoint : nullptr;
}

KxOaClipPlaneSet* KxTestHostClipPlanes(KxTestHost* host) {
    return host ? &host->clipPlanes : nullptr;
}

// The caller owns the result and gives it back to KxTestHostDeleteSelection, which keeps new and
// delete on the library's side. Find specifications and texts work the same way.
KxOpSelection* KxTestHostNewSelection(void) {
    return new (std::nothrow) KxOpSelection;
}

void KxTestHostDeleteSelection(KxOpSelection* selection) {
    delete selection;
}

KxOpFindSpec* KxTestHostNewFindSpec(void) {
    return new (std::nothrow) KxOpFindSpec;
}

void KxTestHostDeleteFindSpec(KxOpFindSpec* spec) {
    delete spec;
}

KxUString8* KxTestHostNewText(void) {
    return new (std::nothrow) KxUString8;
}

const char* KxTestHostTextBytes(const KxUString8* text) {
    return text && text->GetData() ? text->GetData() : "";
}

void KxTestHostDeleteText(KxUString8* text) {
    delete text;
}

// Finding nothing is a success with the count of out, apart from -1 for null arguments or any
// other search result.
int32_t KxTestHostFindAll(KxTestHost* host, const KxOpFindSpec* spec, KxOpSelection* out) {
    if (!host || !spec || !out) return -1;
    KxOpFind find(host->kernel.get(), spec);
    find.SetProgress(false);
    const int32_t result = find.FindAll(out);
    return result == KxOpFind::eFound || result == KxOpFind::eNothingFound ? out->GetCount() : -1;
}

// The 1 says only that there was a first item; the box itself is not examined. Without an item,
// out stays as it was.
int32_t KxTestHostFirstItemBox(const KxOpSelection* selection, KxLBox3f* out) {
    if (!selection || !out || selection->GetCount() == 0) return 0;
    KxOaLinkComputeBoundingBox(selection->GetPath(0), out, 0);
    return 1;
}

// Goes from category name to index, from index to property list, from list to property, and from
// its value to text. A step that fails answers 0 before out is touched.
int32_t KxTestHostPropertyText(KxTestHost* host, const KxOpSelection* selection, const char* category,
                               const char* property, KxUString8* out) {
    if (!host || !selection || !category || !property || !out || selection->GetCount() == 0) return 0;
    KxOpPropertyNode node(host->kernel.get(), selection->GetPath(0), 0);
    const int32_t index = node.FindCategoryByUserName(Wide(category).GetData(), false);
    if (index < 0) return 0;
    KxOaPropertyVector list;
    if (!node.GetCategoryProperties(index, &list, false)) return 0;
    const KxOaProperty* found = list.FindByUserName(Wide(property).GetData());
    KxUString text;
    if (!found || !KxOaData::ToString(found->Value(), &text, true)) return 0;
    KxUString8::FromWide(text.GetData(), out);
    return 1;
}

// Hands the viewpoint back to the navigator, paints, reads the buffer, flips it and writes the
// PNG. A given rgba needs room for width * height * 4 bytes.
int32_t KxTestHostRender(KxTestHost* host, const char* path, uint8_t* rgba) {
    if (!host || !path) return 0;
    Viewer& viewer = *host->viewer;
    // A viewpoint written in place takes effect as one the navigator is given.
    const KxNvViewPoint viewpoint = viewer.navigator->viewPoint;
    viewer.navigator->SetViewPoint(viewpoint);
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    // Waits until OpenGL has finished drawing, before the pixels are read.
    glFinish();
    // The buffer's rows count from the bottom, the image's from the top.
    const std::vector<uint8_t> bottomUp = viewer.ReadImage();
    const size_t row = size_t(viewer.GetWidth()) * 4;
    const size_t height = size_t(viewer.GetHeight());
    // The flip below relies on exactly this many bytes.
    if (bottomUp.size() != row * height) return 0;
    std::vector<uint8_t> topDown(bottomUp.size());
    // With height 3, image row 0 comes from buffer row 2, row 1 from row 1 and row 2 from row 0.
    for (size_t y = 0; y < height; ++y)
        std::copy_n(bottomUp.data() + (height - 1 - y) * row, row, topDown.data() + y * row);
    // Filled before the file is written, so the caller has the pixels even when the PNG fails and
    // the answer is 0.
    if (rgba) std::copy(topDown.begin(), topDown.end(), rgba);
    return WritePng(path, viewer.GetWidth(), viewer.GetHeight(), topDown) ? 1 : 0;
}
