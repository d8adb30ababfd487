// The point dictionary: open addressing over point numbers, hashed from the exact snapped
// coordinates, so that clustered or far-spread points spread evenly over the slots.
#include "geometry/point_dict.h"

#include <cmath>
#include <cstring>
#include <new>

#include "runtime/memory.h"

namespace {

// Has to be a power of two, since NewTable doubles it and turns the result into a bit mask. At
// half load 1024 slots hold 512 points; the 513th moves the table to 2048.
constexpr int32_t kPointDictFirstSlots = 1024;
constexpr int32_t kPointDictFirstPoints = 1024;
// Below this quotient the grid is finer than the coordinate's own precision: nothing to snap.
constexpr double kPointDictSnapLimit = 4503599627370496.0;  // 2^52

uint64_t PointDictBits(double c) {
    if (c == 0) c = 0;  // -0 and +0 are one key
    uint64_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    return bits;
}

// Each coordinate is mixed into the product of the ones before it, so their order counts. The
// shifts bring high bits down because callers keep just the low bits under m_tableMask, where
// round doubles such as 1.0 have zeros.
uint64_t PointDictHash(const KxLVec3f& p) {
    uint64_t h = PointDictBits(p.x) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ PointDictBits(p.y)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 32) ^ PointDictBits(p.z)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

bool PointDictSame(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Rounds to the nearest grid multiple, halves upward: with grid 0.001, -0.0004 gives q = 0.1 and
// lands on 0, while 0.00149 gives 1.99 and lands on 0.001.
double PointDictSnap(double c, double grid, double halfGrid) {
    const double q = (c + halfGrid) / grid;
    // Written as a negated test so that an infinite or NaN quotient also returns c unchanged.
    if (!(std::fabs(q) < kPointDictSnapLimit)) return c;
    return std::floor(q) * grid;
}

}  // namespace

KxOgPointDict::KxOgPointDict(const KxLBox3f& initialKeyBox, KxOgArrayRef* pointsArray, double snapGrid)
    : m_pointArray(pointsArray),
      m_keyBox(KxLBox3fIsEmpty(&initialKeyBox) ? KxLBox3f{{0, 0, 0}, {1, 1, 1}} : initialKeyBox),
      m_bounds{{1, 1, 1}, {0, 0, 0}},
      m_grid(snapGrid),
      m_halfGrid(snapGrid * 0.5) {
    NewTable(0);
}

KxOgPointDict::~KxOgPointDict() {
    FreeTable();
}

void KxOgPointDict::FreeTable() {
    KxUMemory::FreeMalloc(m_slots);
    m_slots = nullptr;
    m_tableCount = 0;
}

void KxOgPointDict::NewTable(int32_t expected) {
    // At most half the slots are taken, so probe sequences stay short.
    uint64_t slots = kPointDictFirstSlots;
    while (slots < uint64_t(expected) * 2) slots *= 2;
    if (slots > (uint64_t(1) << 32)) throw std::bad_alloc();
    // Allocated before the old table goes, so an exception here leaves that table in place.
    int32_t* fresh = static_cast<int32_t*>(KxOgArrayMalloc(slots * sizeof(int32_t)));
    FreeTable();
    m_slots = fresh;
    std::memset(m_slots, 0xFF, size_t(slots * sizeof(int32_t)));
    m_tableMask = uint32_t(slots - 1);
}

// Checks neither for duplicates nor for room: the caller has ruled out an equal point, and the
// free half of the table ends the probe.
void KxOgPointDict::Place(int32_t point) {
    const KxLVec3f* p = m_pointArray->As<KxLVec3f>();
    uint32_t i = uint32_t(PointDictHash(p[point])) & m_tableMask;
    while (m_slots[i] != -1) i = (i + 1) & m_tableMask;
    m_slots[i] = point;
    ++m_tableCount;
}

// Filled from the points array rather than the old slots, so points that came through Append alone
// enter the table here too.
void KxOgPointDict::Rehash() {
    NewTable(m_count);
    const KxLVec3f* p = m_pointArray->As<KxLVec3f>();
    for (int32_t i = 0; i < m_count; ++i) {
        // Points are distinct, but one stored twice by a caller keeps its first number.
        uint32_t s = uint32_t(PointDictHash(p[i])) & m_tableMask;
        bool found = false;
        for (; m_slots[s] != -1; s = (s + 1) & m_tableMask)
            if (PointDictSame(p[m_slots[s]], p[i])) found = true;
        if (!found) Place(i);
    }
}

KxLVec3f KxOgPointDict::Snap(const KxLVec3f& position) const {
    if (m_grid == 0) return position;
    return {PointDictSnap(position.x, m_grid, m_halfGrid), PointDictSnap(position.y, m_grid, m_halfGrid),
            PointDictSnap(position.z, m_grid, m_halfGrid)};
}

int32_t KxOgPointDict::Insert(const KxLVec3f& position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return -1;
    const KxLVec3f p = Snap(position);
    if (!KxLBox3fContainsPoint(&m_keyBox, &p)) {
        KxLBox3fExtendByPoint(&m_bounds, &p);
        KxLVec3f s;
        KxLBox3fSize(&m_bounds, &s);
        // With x bounds 1000 to 1001 the size is 1 and the new box spans 984 to 1017; a lone point
        // has size 0 and gets a box of just itself.
        m_keyBox = {{m_bounds.min.x - 16 * s.x, m_bounds.min.y - 16 * s.y, m_bounds.min.z - 16 * s.z},
                    {m_bounds.max.x + 16 * s.x, m_bounds.max.y + 16 * s.y, m_bounds.max.z + 16 * s.z}};
        Rehash();
    }
    const KxLVec3f* stored = m_pointArray->As<KxLVec3f>();
    uint32_t i = uint32_t(PointDictHash(p)) & m_tableMask;
    for (; m_slots[i] != -1; i = (i + 1) & m_tableMask)
        if (PointDictSame(stored[m_slots[i]], p)) return m_slots[i];
    // Append leaves the slots alone, so i still names the free slot where the probe stopped.
    const int32_t point = Append(p);
    if (point == -1) return -1;
    // When one more entry would pass half load, Rehash places the new point itself, because it is
    // already in the array and counted.
    if (uint64_t(m_tableCount + 1) * 2 > uint64_t(m_tableMask) + 1) {
        Rehash();
    } else {
        m_slots[i] = point;
        ++m_tableCount;
    }
    return point;
}

// array.count is the capacity and m_count the part in use. The position is stored as given,
// without snapping, finite test or table entry; Insert adds those.
int32_t KxOgPointDict::Append(const KxLVec3f& position) {
    KxLBox3fExtendByPoint(&m_bounds, &position);
    KxOgArrayRef& array = *m_pointArray;
    if (m_count == array.count) {
        if (m_count == INT32_MAX) throw std::bad_alloc();
        if (m_count == 0)
            array.Allocate(kPointDictFirstPoints, nullptr, false, false);
        else
            array.Resize(m_count > INT32_MAX / 2 ? INT32_MAX : m_count * 2);
    }
    if (!array.MakeWritable() || !array.data) return -1;  // a read-only array takes nothing
    array.As<KxLVec3f>()[m_count] = position;
    return m_count++;
}
