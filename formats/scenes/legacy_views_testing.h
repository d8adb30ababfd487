#pragma once
// The view records of legacy scene archives for tests and seeds: viewpoint values that tell their
// source apart, and the entries of the three view-list forms.
#include <cstdint>
#include <string>

#include "storage/object_stream.h"
#include "views/anon_view.h"

namespace legacy_views_testing {

// A viewpoint value of a camera at (x, 2, 3) with the examine tool and an enabled clip plane.
inline KxOpAnonView LegacyViewValue(double x) {
    KxOpAnonView value;
    KxNvViewPoint& viewpoint = value.GetViewPoint();
    viewpoint.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eTool;
    viewpoint.camera.position = {x, 2, 3};
    viewpoint.tool = 602;
    value.GetClipPlanes().SetPlane(0, {0, 0, 1}, {0, 0, x}, 10, true);
    value.GetClipPlanes().SetEnabled(true);
    return value;
}

// The entries of a legacy view list after its count: "View 0", "View 1", ... with their cameras at
// x = 1, 2, ...; the first has the comment text "Check". Form 1 holds viewpoints, form 2 viewpoint
// values, form 3 viewpoint values with frames: two frames for odd entries (animations), none for
// even ones (views).
inline void WriteLegacyViews(KxUWriteStream& out, int32_t form, int32_t entries) {
    for (int32_t i = 0; i < entries; ++i) {
        const KxOpAnonView value = LegacyViewValue(i + 1);
        const std::string name = "View " + std::to_string(i);
        const char* comment = i == 0 ? "Check" : "";
        if (form == 1) {
            out.WriteString(name.c_str());
            out.WriteString(comment);
            value.GetViewPoint().WriteBinary(out, KxNvViewPoint::eAllParts);
            continue;
        }
        value.Write(out);
        out.WriteString(name.c_str());
        out.WriteString(comment);
        if (form == 2) continue;
        const int32_t frames = i % 2 == 1 ? 2 : 0;
        out.WriteInt32Value(frames);
        WriteLegacyViews(out, 2, frames);
    }
}

// Writes a record's type word.
using TypeWriter = void (*)(KxUWriteStream& out, uint32_t type);

// The view records that documents and sets share, each after its type word: the current, plan and
// section viewpoint values (LegacyViewValue of the types 13, 14 and 15), three frames of the
// animation being played (16) and three saved views of form 3 (17).
inline void WriteViewRecords(KxUWriteStream& out, TypeWriter type) {
    for (uint32_t value : {13u, 14u, 15u}) {
        type(out, value);
        LegacyViewValue(value).Write(out);
    }
    type(out, 16);
    out.WriteInt32Value(3);
    WriteLegacyViews(out, 2, 3);
    type(out, 17);
    out.WriteInt32Value(3);
    WriteLegacyViews(out, 3, 3);
}

}  // namespace legacy_views_testing
