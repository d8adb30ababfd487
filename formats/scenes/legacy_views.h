#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOpGroupItem;
class KxUReadStream;

// The view lists of legacy scene archives. Every view carries an 8-bit name and comment text; a
// comment text that is not empty becomes the view's one comment. Each read first deletes what
// the group holds, then appends the views in order, and stops at the stream's first error
// keeping the views read whole before it; counts are never trusted for allocation.
class KX_API KxOpLegacyViewList {
public:
    // The most views the oldest form holds; a larger or negative count reads nothing.
    static constexpr int32_t kMaxSavedViews = 100;

    // Views of a name, a comment text and a viewpoint of every part.
    static void ReadViewPoints(KxUReadStream& stream, KxOpGroupItem* group);
    // Views of a viewpoint value, a name and a comment text: the frames of an animation.
    static void ReadFrames(KxUReadStream& stream, KxOpGroupItem* group);
    // Entries of a viewpoint value, a name, a comment text and frames: a view when the value holds
    // a camera and there are no frames, else an animation of the frames.
    static void ReadViewsAndAnimations(KxUReadStream& stream, KxOpGroupItem* group);
};
