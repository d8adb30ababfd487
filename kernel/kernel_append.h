#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/scenes/sheet_info.h"
#include "math/box.h"
#include "runtime/api.h"
#include "runtime/string.h"

class KxOpFileInfo;
class KxOpSceneRecord;
class KxOpSceneSet;

// The further sheets of one appended file that the document's file information takes in once the
// append is done: the file's source URL and copies of its sheets.
struct KxOpAppendedSheets {
    KxUString sourceUrl;
    std::vector<std::unique_ptr<KxOpSheetInfo>> sheets;
};
using KxOpAppendedSheetsList = std::vector<std::unique_ptr<KxOpAppendedSheets>>;

// Whether the other sheets of a file of two sheets or more join the append, by
// interface.append_merge.options.mode: 3 always, 1 when the message hook answers 10 (yes) to text
// 56, anything else never. When they join, a record of the source URL and copies of every sheet
// but chosen is appended to list. True when a record was appended.
KX_API bool KxOpAskAppendMergeMode(const char16_t* sourceUrl, const KxOpFileInfo* info,
                                   const KxOpSheetInfo* chosen, KxOpAppendedSheetsList* list);

// Whether the set references exactly the record's models, in order: as many references as models,
// and each reference, its path resolved against the set's saved file name and sourceUrl, equal to
// its model (a reference without scene GUID takes the model's).
KX_API bool KxOpSceneSetMatchesModels(const KxOpSceneSet& set, const KxOpSceneRecord& record,
                                      const char16_t* sourceUrl);

// Sheets appended to a 2D sheet are stacked along the third world axis: from first on, each model
// is moved so that its box starts 1.0 beyond the end of the one before (the old box for the first);
// the first two components of the placements are left as they are.
KX_API void KxOpLayOutAppendedModels(KxOpSceneRecord* record, int32_t first, const KxLBox3f& oldBox);
