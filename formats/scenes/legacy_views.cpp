/*
 * Rebuilds groups of saved views and animations from the three list layouts of legacy archives.
 * Each reader empties the group, reads a count and creates one item per entry, which Keep labels
 * and appends, or deletes once the stream has failed. ReadViewsAndAnimations runs ReadFrames
 * inside each entry, so frames go through the same steps. The order of the reads is the file
 * layout and must not change.
 */
#include "formats/scenes/legacy_views.h"

#include "kernel/comment.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "views/anim_view.h"
#include "views/view.h"

namespace {

// The name and the comment text that follow a view's value.
struct Label {
    KxUString name;
    KxUString comment;
};

// An 8-bit text of the archive as a wide one; bytes that are no UTF-8 leave it empty.
void ReadText(KxUReadStream& stream, KxUString* out) {
    // An empty text leaves out untouched, so callers pass a fresh string, as the loops do by
    // declaring a new Label for each entry.
    KxUString8 text;
    stream.ReadString(text);
    if (text.GetLength() > 0) KxUString::FromUtf8(text.GetData(), text.GetLength(), out);
}

void ReadLabel(KxUReadStream& stream, Label* label) {
    ReadText(stream, &label->name);
    ReadText(stream, &label->comment);
}

// The item takes the label and joins the group while the stream has no error; else it is deleted
// and reading ends.
bool Keep(KxUReadStream& stream, KxOpGroupItem* group, KxOpSavedItem* item, const Label& label) {
    // Tested after the whole entry was read, so a partly read item never joins the group. After
    // false the caller must not use item again.
    if (stream.error != 0) {
        delete item;
        return false;
    }
    item->SetName(label.name.GetData());
    if (label.comment.GetLength() > 0) {
        auto* note = new KxOpComment(label.comment.GetData(), KxOpComment::eCOMMENT_NEW, u"", 0);
        note->created = 0;
        item->GetComments().Append(note);
    }
    group->AppendChild(item);
    return true;
}

}  // namespace

void KxOpLegacyViewList::ReadViewPoints(KxUReadStream& stream, KxOpGroupItem* group) {
    group->DeleteChildren();
    const int32_t count = stream.ReadInt32();
    // The old children are already gone, so a count of 101 or -1 leaves the group empty.
    if (count < 0 || count > kMaxSavedViews) return;
    for (int32_t i = 0; i < count && stream.error == 0; ++i) {
        Label label;
        ReadLabel(stream, &label);
        auto* view = new KxOpView;
        view->GetValue().GetViewPoint().ReadBinary(stream, KxNvViewPoint::eAllParts);
        if (!Keep(stream, group, view, label)) return;
    }
}

void KxOpLegacyViewList::ReadFrames(KxUReadStream& stream, KxOpGroupItem* group) {
    group->DeleteChildren();
    const int32_t count = stream.ReadInt32();
    for (int32_t i = 0; i < count && stream.error == 0; ++i) {
        auto* view = new KxOpView;
        view->GetValue().Read(stream);
        Label label;
        ReadLabel(stream, &label);
        if (!Keep(stream, group, view, label)) return;
    }
}

void KxOpLegacyViewList::ReadViewsAndAnimations(KxUReadStream& stream, KxOpGroupItem* group) {
    group->DeleteChildren();
    const int32_t count = stream.ReadInt32();
    for (int32_t i = 0; i < count && stream.error == 0; ++i) {
        KxOpAnonView value;
        value.Read(stream);
        Label label;
        ReadLabel(stream, &label);
        auto* animation = new KxOpAnimView;
        // If a frame fails, the frames before it are in the animation, but Keep then deletes the
        // animation as a whole.
        ReadFrames(stream, animation);
        KxOpSavedItem* item = animation;
        // The kind is known only now, after the frames. A camera with no frames gives a view; a
        // camera with two frames gives an animation and value is dropped; no camera and no frames
        // gives an empty animation.
        if (value.GetViewPoint().Has(KxNvViewPoint::eCamera) && animation->GetChildCount() == 0) {
            delete animation;
            item = new KxOpView(value);
        }
        if (!Keep(stream, group, item, label)) return;
    }
}
