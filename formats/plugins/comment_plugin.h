#pragma once
#include "runtime/api.h"

class KxUString;

// A plug-in that supplies review comments (plug-in kind 7). The kernel makes a standard hyperlink
// category for each, named by the plug-in's name and shown with the plug-in's category text.
class KX_API KxOpCommentPlugin {
public:
    enum : int32_t { eKind = 7 };

    explicit KxOpCommentPlugin(const char* name);  // copied
    virtual ~KxOpCommentPlugin();
    KxOpCommentPlugin(const KxOpCommentPlugin&) = delete;
    KxOpCommentPlugin& operator=(const KxOpCommentPlugin&) = delete;

    const char* GetName() const { return m_name ? m_name : ""; }
    // True: the plug-in wants no hyperlink category. The base wants one.
    virtual bool HasNoCategory();
    // The user text of the plug-in's category; the base gives the name itself.
    virtual void GetCategoryText(KxUString* out);

private:
    char* m_name;
};
