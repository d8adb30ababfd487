#pragma once
#include <cstdint>

#include <wx/bitmap.h>

// The program's small pictures, PNG files images/<resource id>.png in its folder: the panes' icons
// and the menu images, a strip of 16 x 16 pictures giving the context menus' items their bitmaps by
// command id, and the panes' toolbar strips. A picture that is missing gives an invalid bitmap;
// nothing fails for it.
namespace ProgramImages {

enum : int32_t {
    eMenuImages = 179,
    eMenuImagesHighColour = 180,
    eViewPointsToolBar = 170,
    ePropertiesToolBar = 184,
    kMenuImageSize = 16,
};

wxBitmap Load(int32_t resourceId);
// Picture index of a strip of 16 x 16 pictures; invalid when the strip lacks it.
wxBitmap StripPicture(int32_t resourceId, int32_t index);
// The menu image of the command, from the high-colour strip; invalid for a command without one.
wxBitmap MenuImageOf(int32_t commandId);

}  // namespace ProgramImages
