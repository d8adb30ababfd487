// The geometry builder's piece list and options.
#include "geometry/geometry_impl.h"

#include <new>

#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace {

KxUComponent g_geometry_impl_component;

constexpr const char* kSplitThreshold = "model.performance.split_threshold";
constexpr const char* kSpatialSplitThreshold = "model.performance.spatial_split_threshold";
constexpr const char* kMergeThreshold = "model.performance.merge_threshold";
constexpr const char* kAlwaysIndexed = "model.performance.always_use_indexed_tristrips";
constexpr int32_t kImplOptionLevel = 8;
constexpr uint32_t kImplOptionFlags = 1;

}  // namespace

void KxOaGeometryImpl::Initialise() {
    if (!KxUComponent::Init(&g_geometry_impl_component, "KxOaGeometryImpl")) return;
    KxUOption::Init();
    KxUOptionGlobalLock lock;
    KxUOptionSet::DefineGlobalInt32(kSplitThreshold, 500, kImplOptionLevel, kImplOptionFlags, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32(kSpatialSplitThreshold, 1500, kImplOptionLevel, kImplOptionFlags, nullptr,
                                    nullptr);
    KxUOptionSet::DefineGlobalInt32(kMergeThreshold, 250, kImplOptionLevel, kImplOptionFlags, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool(kAlwaysIndexed, false, kImplOptionLevel, kImplOptionFlags, nullptr, nullptr);
}

void KxOaGeometryImpl::Terminate() {
    if (!KxUComponent::Term(&g_geometry_impl_component)) return;
    {
        KxUOptionGlobalLock lock;
        KxUOptionSet::RemoveGlobalOption(kAlwaysIndexed);
        KxUOptionSet::RemoveGlobalOption(kMergeThreshold);
        KxUOptionSet::RemoveGlobalOption(kSpatialSplitThreshold);
        KxUOptionSet::RemoveGlobalOption(kSplitThreshold);
    }
    KxUOption::Term();
}

int32_t KxOaGeometryImpl::IsInitialised() {
    return g_geometry_impl_component.initCount;
}

void* KxOaGeometryImpl::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOaGeometryImpl::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 8);
}

KxOaGeometryImpl::KxOaGeometryImpl() {
    Reset();
}

KxOaGeometryImpl::~KxOaGeometryImpl() {
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) delete m_pieces.GetAt(i);
}

void KxOaGeometryImpl::Reset() {
    sizeFactor = 1.0;
    pieceFlags = 0;
    const bool defined = IsInitialised() != 0;
    splitThreshold = defined ? KxUOptionSet::GetGlobalInt32(kSplitThreshold) : 500;
    spatialSplitThreshold = defined ? KxUOptionSet::GetGlobalInt32(kSpatialSplitThreshold) : 1500;
    mergeThreshold = defined ? KxUOptionSet::GetGlobalInt32(kMergeThreshold) : 250;
    alwaysIndexedStrips = defined && KxUOptionSet::GetGlobalBool(kAlwaysIndexed) ? 1 : 0;
}

void KxOaGeometryImpl::Flush() {
    KxOglGeomPageFile* pageFile = KxOglGeomRef::GetCurrentPageFile();
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) {
        KxOaGeometryPiece* piece = m_pieces.GetAt(i);
        KxOglGeomRef* reference = piece->geometryRef;
        if (!reference) continue;
        const double x = piece->box.max.x - piece->box.min.x;
        const double y = piece->box.max.y - piece->box.min.y;
        const double z = piece->box.max.z - piece->box.min.z;
        const double surface = 2 * (x * y + y * z + z * x);
        if (piece->area != 0 && piece->area < surface)
            reference->weight = float(double(reference->weight) * surface / piece->area);
        if (pageFile && !reference->GetPageFile()) reference->SetPageSource(pageFile);
    }
}

void KxOaGeometryImpl::AddPiece(KxOaGeometryPiece* piece) {
    m_pieces.PushBack(piece);
}

void KxOaGeometryImpl::TakePieces(KxUPtrVector<KxOaGeometryPiece>* out) {
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) out->PushBack(m_pieces.GetAt(i));
    m_pieces.Resize(0);
}
