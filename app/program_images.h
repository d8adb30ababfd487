#pragma once
#include <cstdint>

#include <wx/bitmap.h>

// The program's small pictures, PNG files images/<resource id>.png in its folder: the panes' icons
// and the menu images, a strip of 16 x 16 pictures giving the context menus' items their bitmaps by
// command id. A picture that is missing gives an invalid bitmap; nothing fails for it.
namespace ProgramImages {

enum : int32_t { eMenuImages = 179, eMenuImagesHighColour = 180, kMenuImageSize = 16 };

wxBitmap Load(int32_t resourceId);
// The menu image of the command, from the high-colour strip; invalid for a command without one.
wxBitmap MenuImageOf(int32_t commandId);

}  // namespace ProgramImages
