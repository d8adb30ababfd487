#pragma once
#include "formats/plugins/plugin.h"

class KxOpCommentIt;
class KxOpKernel;
class KxUString;
struct KxLBox3f;
struct KxLVec3f;

// A plug-in that supplies review comments (plug-in kind 7). The kernel makes a standard hyperlink
// category for each, named by the plug-in's name and shown with the plug-in's category text.
class KX_API KxOpCommentPlugin : public KxOpPlugin {
public:
    enum : int32_t { eKind = ePLUGIN_COMMENT };

    // The component "KxOpCommentPlugin": its first Init brings up "KxOpPlugin".
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpCommentPlugin(const char* name, uint32_t capabilities = 0, int32_t version = 0);  // copied
    ~KxOpCommentPlugin() override;

    // True: the plug-in wants no hyperlink category. The base wants one.
    virtual bool HasNoCategory();
    // The user text of the plug-in's category; the base gives the name itself.
    virtual void GetCategoryText(KxUString* out);
    // A new walk over the plug-in's comments on the document, deleted by the caller; the base
    // holds no comments and answers none.
    virtual KxOpCommentIt* CreateCommentIterator(KxOpKernel* document);
};

// The base of the walks comment plug-ins hand out. While it lives it holds a use of the plug-in
// that made it, so the plug-in stays active: the first use activates it, the last one deactivates
// it. A copy takes a use of its own.
class KX_API KxOpCommentIt {
public:
    explicit KxOpCommentIt(KxOpPlugin* plugin);
    KxOpCommentIt(const KxOpCommentIt& other);
    KxOpCommentIt& operator=(const KxOpCommentIt&) = delete;
    virtual ~KxOpCommentIt();

    // Whether the walk stands on a comment, and the step to the next one.
    virtual bool IsValid() const = 0;
    virtual void Next() = 0;
    // The comment's lines of text, appended to out (the caller owns them).
    virtual void GetTexts(KxUPtrVector<KxUString>* out) const = 0;
    // Where the comment is shown and what it covers; false when it has no place or box.
    virtual bool GetPosition(KxLVec3f* out) const = 0;
    virtual bool GetBox(KxLBox3f* out) const = 0;
    // The comment's picture among the plug-in's own images.
    virtual int32_t GetImageIndex() const = 0;

    KxOpPlugin* GetPlugin() const { return m_plugin; }

private:
    KxOpPlugin* m_plugin;
};
