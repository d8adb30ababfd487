/*
 * Loads the program's pictures from PNG files and cuts single 16 x 16 pictures out of strips, by
 * index or by menu command. Nothing is cached: each call reads its file again, and each failure
 * comes back as an invalid bitmap.
 */
#include "app/program_images.h"

#include <algorithm>
#include <iterator>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>

#include "win32/application.h"
#include "win32/wx_text.h"

namespace {

// The commands of the menu images' strip, picture by picture.
constexpr int32_t kMenuImageCommands[] = {12811, 12805, 12804, 12810};

}  // namespace

namespace ProgramImages {

wxBitmap Load(int32_t resourceId) {
    wxFileName path(KxOwToWx(KxOwApplication::GetInstanceFolder()),
                    wxString::Format("%d.png", int(resourceId)));
    path.AppendDir("images");
    if (!path.FileExists()) return wxBitmap();
    const wxLogNull quiet;  // a damaged file is a missing picture
    wxImage image(path.GetFullPath(), wxBITMAP_TYPE_PNG);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxBitmap StripPicture(int32_t resourceId, int32_t index) {
    const wxBitmap strip = Load(resourceId);
    // Index 3 covers columns 48 to 63. GetRight is that last column, so the strip must be at least
    // 64 wide; the check comes first because GetSubBitmap needs a rectangle inside the bitmap.
    const wxRect picture(index * kMenuImageSize, 0, kMenuImageSize, kMenuImageSize);
    if (index < 0 || !strip.IsOk() || strip.GetWidth() < picture.GetRight() + 1 ||
        strip.GetHeight() < kMenuImageSize)
        return wxBitmap();
    return strip.GetSubBitmap(picture);
}

wxBitmap MenuImageOf(int32_t commandId) {
    // The position in the table is the picture's index, so 12804 gives picture 2; the table's
    // order must match the strip's.
    const int32_t* found = std::find(std::begin(kMenuImageCommands), std::end(kMenuImageCommands), commandId);
    if (found == std::end(kMenuImageCommands)) return wxBitmap();
    return StripPicture(eMenuImagesHighColour, int32_t(found - std::begin(kMenuImageCommands)));
}

}  // namespace ProgramImages
