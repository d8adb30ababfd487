#pragma once
#include "formats/plugins/plugin.h"

class KxUString;

// A plug-in that supplies review comments (plug-in kind 7). The kernel makes a standard hyperlink
// category for each, named by the plug-in's name and shown with the plug-in's category text.
class KX_API KxOpCommentPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_COMMENT };

    explicit KxOpCommentPlugin(const char* name, uint32_t capabilities = 0, int32_t version = 0);  // copied
    ~KxOpCommentPlugin() override;

    // True: the plug-in wants no hyperlink category. The base wants one.
    virtual bool HasNoCategory();
    // The user text of the plug-in's category; the base gives the name itself.
    virtual void GetCategoryText(KxUString* out);
};
