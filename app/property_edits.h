#pragma once
#include <cstdint>

class KxOaInstanceLink;
class KxOpPropertyNode;
class KxOpState;

// What the properties pane writes back into the object it shows: the new value of row j of
// category i of the property node's list for the path (category i >= 1 is the item's attribute
// i - 1). Each write is one kernel command, so its overrides undo as one step; the model attribute
// itself keeps no undo record. A write that does not apply changes nothing and answers false.
namespace KxOwPropertyEdits {

// The units the values are kept in: the loaded scene's linear unit and angle word, 0 and 1
// without a scene.
void GetSceneUnits(KxOpState* state, int32_t* linear, int32_t* angular);

// Three integers of 0 to 255 separated by commas ("200, 40, 40"), blanks around each allowed.
bool ParseRgbText(const char16_t* text, uint8_t rgb[3]);

// A user property takes the text read by its own kind: lengths, areas, volumes and angles typed in
// the display units are stored in the model's, texts taken as they are; the kernel's user-property
// event tells the document's watchers. A material's shininess and transparency (0 to 1) take the
// text as a number under "C" conventions; the transparency also goes to the current selection as
// its override transparency.
bool ApplyText(KxOpPropertyNode* node, KxOaInstanceLink* path, int32_t category, int32_t row,
               const char16_t* text);
// A material's ambient, diffuse, specular or emissive colour (components 0 to 1), also given to the
// current selection as its override colour.
bool ApplyColour(KxOpPropertyNode* node, KxOaInstanceLink* path, int32_t category, int32_t row,
                 const double rgb[3]);

}  // namespace KxOwPropertyEdits
