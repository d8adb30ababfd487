#pragma once
#include <cstdint>
#include <vector>

#include "graphics/geometry/geometry_testing.h"
#include "kernel/kernel_tool.h"
#include "kernel/scratch_geom_page_file.h"
#include "storage/file_url.h"

// The scratch page file's reader over outside bytes. A page file writes one geometry, so that its
// file and page 1 exist; the input then takes the place of that page's bytes in the file (the
// file cut to the input when it is shorter), and page 1 is read back.
inline void KxFuzzScratchSetUp() {
    static const bool done = [] {
        KxOpKernelTool::Init();
        KxUFileURL::Init();
        KxOpZavUtils::Init();
        return true;
    }();
    (void)done;
}

// The geometry page 1 is first written with, also the seeds' content: a box of strips.
inline KxOglGeometry* KxFuzzScratchGeometry(double size) {
    return graphics_test::MakeBoxStrips({{0, 0, 0}, {size, size, 2 * size}});
}

// The bytes of page 1 after writing the geometry; empty when the page file could not write it.
inline std::vector<uint8_t> KxFuzzScratchPage(KxOglGeometry* geometry) {
    KxFuzzScratchSetUp();
    std::vector<uint8_t> bytes;
    auto* pageFile = new KxOpScratchGeomPageFile;
    pageFile->AddReference();
    uint64_t start = 0, end = 0;
    geometry->AddRef();
    if (pageFile->WriteNode(geometry) == 1 && pageFile->GetPageRange(1, &start, &end)) {
        KxUFileURL* file = pageFile->GetScratchFile();
        bytes.resize(size_t(end - start));
        if (file->manager->Read(file, 0, start, bytes.data(), uint32_t(bytes.size())) != 0) bytes.clear();
    }
    KxOglNode::Release(geometry);
    pageFile->Release();
    return bytes;
}

inline void KxFuzzReadScratchPage(const uint8_t* data, size_t size) {
    KxFuzzScratchSetUp();
    auto* pageFile = new KxOpScratchGeomPageFile;
    pageFile->AddReference();
    KxOglGeometry* geometry = KxFuzzScratchGeometry(1.0);
    geometry->AddRef();
    uint64_t start = 0, end = 0;
    if (pageFile->WriteNode(geometry) == 1 && pageFile->GetPageRange(1, &start, &end)) {
        KxUFileURL* file = pageFile->GetScratchFile();
        const uint32_t length = uint32_t(end - start);
        const uint32_t used = size < length ? uint32_t(size) : length;
        if (used == 0 || file->manager->Write(file, 0, start, data, used) == 0) {
            if (used < length) file->size = start + used;
            int32_t status = -1;
            if (auto* node = static_cast<KxOglNode*>(pageFile->LoadItem(1, 0, &status)))
                KxOglNode::ReleaseIfUnreferenced(node);
        }
    }
    KxOglNode::Release(geometry);
    pageFile->Release();
}
