#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaGeometryPiece;

// The builder that turns what a geometry node generates into render pieces. This form holds the
// piece list (owned) that generation fills and its owner takes, and the settings that Reset reads
// from the options. Component "KxOaGeometryImpl": the builder options.
class KX_API KxOaGeometryImpl {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaGeometryImpl();  // Reset
    virtual ~KxOaGeometryImpl();  // deletes the pieces still held
    KxOaGeometryImpl(const KxOaGeometryImpl&) = delete;
    KxOaGeometryImpl& operator=(const KxOaGeometryImpl&) = delete;

    // The settings to their defaults and the options' values; the pieces stay.
    void Reset();
    // Ends generation: every piece whose area is below the surface of its box gets its reference's
    // size factor raised by surface / area, and a reference not on a page file goes to the current
    // geometry page file, when one exists.
    void Flush();
    void AddPiece(KxOaGeometryPiece* piece);  // owned from now on
    // Moves the pieces to the end of out (the caller owns them); the builder holds none after.
    void TakePieces(KxUPtrVector<KxOaGeometryPiece>* out);
    const KxUPtrVector<KxOaGeometryPiece>& Pieces() const { return m_pieces; }

    double sizeFactor = 1.0;
    int32_t pieceFlags = 0;
    int32_t splitThreshold = 0;
    int32_t spatialSplitThreshold = 0;
    int32_t mergeThreshold = 0;
    int32_t alwaysIndexedStrips = 0;

private:
    KxUPtrVector<KxOaGeometryPiece> m_pieces;
};
