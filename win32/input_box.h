#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/string.h"

class wxWindow;

// The engine's input box hook: the dialog 20303 of the resource "kxodwinres" (an XRC document found
// in the language folders of the plug-in folder) asks for one line of text. True, with the text in
// result, when the user confirmed; false when cancelled or closed, and when the resource, the dialog
// or one of its controls is missing or the document is malformed or above 1 MiB (no dialog then).
int32_t KxOmWin32InputBox(void* data, const char16_t* prompt, const char16_t* initialText, KxUString* result);

struct KxOwRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Where a dialog of the size goes: centred over the owner's rectangle, or over the work area when
// there is no visible owner (null), and moved inside the work area.
KxOwRect KxOmWin32PlaceDialog(int32_t width, int32_t height, const KxOwRect* owner, const KxOwRect& workArea);

// The input dialog: prompt, text (in and out) and title, run modally over the parent from the
// dialog resource. OK keeps at most 999 UTF-16 units of the edit; cancel and close empty the text.
class KxOmWin32InputDlg {
public:
    enum : int32_t { eNoTemplate = -1, eCancelled = 0, eConfirmed = 1 };
    static constexpr size_t kMaxResourceBytes = 1 << 20;
    static constexpr int32_t kMaxTextUnits = 999;

    void SetPrompt(const char16_t* prompt) { m_prompt.Assign(prompt); }
    void SetText(const char16_t* text) { m_text.Assign(text); }
    void SetTitle(const char16_t* title) { m_title.Assign(title); }
    const KxUString& GetText() const { return m_text; }

    // The XRC document's bytes are read into a resource of this dialog's own, for its lifetime only.
    int32_t Run(const uint8_t* resource, size_t size, wxWindow* parent);

private:
    KxUString m_prompt;
    KxUString m_text;
    KxUString m_title;
};
