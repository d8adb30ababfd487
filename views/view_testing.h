#pragma once
#include <cstdint>

#include "kernel/comment.h"
#include "kernel/element_record.h"
#include "tools/redline.h"
#include "views/anim_view.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/view.h"

// Saved-view trees for the tests and the fuzz seeds, the same from run to run.
namespace view_testing {

// One shape of each of the nine kinds, each with fields of its own set (the SVG shape's record
// keeps no style, so it keeps the defaults).
inline void FillRedlines(KxOpRedlineList* list) {
    for (int32_t type = 0; type < KxOpRedline::eTypeCount; ++type) {
        KxOpRedline* shape = KxOpRedline::Create(type);
        list->Append(shape);
        if (type == KxOpRedline::eSvg) continue;
        shape->thickness = 2 + type;
        shape->colour[1] = 0.25;
        shape->pattern = uint16_t(0xF0F0 + type);
    }
    static_cast<KxOpRedlineLine*>(list->GetAt(KxOpRedline::eLine))->end = {0.5, -0.25};
    static_cast<KxOpRedlineCloud*>(list->GetAt(KxOpRedline::eCloud))->points = {{0, 0}, {1, 2}, {3, 4}};
    auto* tag = static_cast<KxOpRedlineTag*>(list->GetAt(KxOpRedline::eTag));
    tag->id = 7;
    tag->commentId = 41;
    tag->hasPoint3d = 1;
    tag->point3d = {1, 2, 3};
    tag->hasBounds = 1;
    tag->bounds = {{0, 0, 0}, {1, 1, 1}};
    auto* text = static_cast<KxOpRedlineText*>(list->GetAt(KxOpRedline::eText));
    text->text.Assign(u"two\nlines");
    text->scale = 0.5;
    static_cast<KxOpRedlinePath*>(list->GetAt(KxOpRedline::ePath))->points = {{9, 8}};
    auto* svg = static_cast<KxOpRedlineSvg*>(list->GetAt(KxOpRedline::eSvg));
    svg->document.Assign("<svg>\xC3\xA9\xF0\x9D\x84\x9E</svg>");
    svg->length = 17;
    svg->factor = 2.0;
}

// A folder "top" holding a view "v" (all nine redline kinds, world3d, one element record, two
// enabled clip planes, a comment and a GUID), a cut view (delay 2.5) and an animation (loop 1,
// smooth 0) holding a folder "nested". The caller owns it.
inline KxOpFolderItem* SampleTree() {
    auto* top = new KxOpFolderItem;
    top->SetName(u"top");
    auto* view = new KxOpView;
    view->SetName(u"v");
    KxUGuid guid;
    const uint8_t tail[8] = {0x91, 0x22, 0, 0x4f, 0x10, 0x3c, 0x90, 0x07};
    guid.FromFields(0x6a1ec7ed, 0x4b1d, 0x11e0, tail);
    view->SetGuid(guid);
    auto* comment = new KxOpComment(u"look", KxOpComment::eCOMMENT_ACTIVE, u"ann", 3);
    comment->created = 1700000000;
    view->GetComments().Append(comment);
    KxNvViewPoint& viewpoint = view->GetValue().GetViewPoint();
    viewpoint.mask = KxNvViewPoint::eCamera;
    viewpoint.camera.position = {1, 2, 3};
    KxOaClipPlaneSet& planes = view->GetValue().GetClipPlanes();
    planes.SetEnabled(true);
    planes.SetPlane(0, {1, 0, 0}, {2, 0, 0}, 0, true);
    planes.SetPlane(3, {0, 0, 1}, {0, 0, -1}, 0, true);
    FillRedlines(&view->GetRedlines());
    view->GetRedlines().world3d = 1;
    auto* handle = new KxOpOverrideHandle;
    handle->record = new KxOpElementRecord;
    handle->record->AddRef();
    view->GetOverrides().PushBack(handle);
    top->AppendChild(view);
    auto* cut = new KxOpCutView;
    cut->SetName(u"pause");
    cut->delay = 2.5;
    top->AppendChild(cut);
    auto* animation = new KxOpAnimView;
    animation->SetName(u"tour");
    animation->loop = 1;
    animation->smooth = 0;
    auto* nested = new KxOpFolderItem;
    nested->SetName(u"nested");
    animation->AppendChild(nested);
    top->AppendChild(animation);
    return top;
}

}  // namespace view_testing
