/*
 * Lets a test watch how a drop target deals with its window. Questions about formats, effects and
 * data are counted as they arrive, and each drop is copied into a list the test can read after the
 * drag is over. Only the choice of effect is passed on to the base class.
 */
#pragma once
// A test window's owner of a drop target: it accepts the formats it is given, in their order, keeps
// every drop, and refuses the data when told to.
#include <wx/dataobj.h>

#include <string>
#include <utility>
#include <vector>

#include "win32/drag_source.h"

class KxTestDropOwner : public KxOmWin32DropTarget {
public:
    struct Drop {
        std::string format;
        std::string bytes;
        uint32_t effect = 0;
    };

    explicit KxTestDropOwner(std::vector<wxDataFormat> accepted) : formats(std::move(accepted)) {}

    // An unknown interface also sets the out pointer to null.
    int32_t QueryInterface(KxOmWin32Interface iid, void** out) override {
        const bool known = iid == KxOmWin32Interface::eUnknown || iid == KxOmWin32Interface::eDropTarget;
        *out = known ? static_cast<KxOmWin32DropTarget*>(this) : nullptr;
        return known ? eKxOmOk : eKxOmNoInterface;
    }
    // References are not counted: the test owns the object, and Release does not delete it.
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    const wxDataFormat* GetFormat(int32_t index) override {
        // The pointer leads into the vector, so changing formats makes it invalid.
        return index >= 0 && size_t(index) < formats.size() ? &formats[size_t(index)] : nullptr;
    }
    int32_t GetFormatCount() override {
        ++countQuestions;
        return int32_t(formats.size());
    }
    void* ChooseEffect(const wxDataFormat& format, uint64_t keyState, int32_t x, int32_t y,
                       uint32_t* effect) override {
        ++evaluations;
        return KxOmWin32DropTarget::ChooseEffect(format, keyState, x, y, effect);
    }
    int32_t OnDrop(const wxDataFormat& format, void*, const void* bytes, size_t size,
                   uint32_t effect) override {
        const char* text = static_cast<const char*>(bytes);
        // The bytes are copied with their size, so zero bytes inside are kept. Null data gives an
        // empty string.
        drops.push_back(
            {format.GetId().ToStdString(), text ? std::string(text, size) : std::string(), effect});
        return eKxOmOk;
    }
    bool AcceptData(const wxDataFormat&, const void*, size_t) override {
        ++inspections;
        return accept;
    }

    std::vector<wxDataFormat> formats;
    std::vector<Drop> drops;
    int evaluations = 0;
    int inspections = 0;
    int countQuestions = 0;
    bool accept = true;
};
