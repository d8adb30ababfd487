#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/api.h"
#include "runtime/string.h"

class KxOaAttribute;
class KxOaInstanceLink;
class KxOaPropertyVector;
class KxOpPropertyNode;
class KxOpState;
class KxUName;

// The display-mask bit that shows internal categories and properties. The profile masks 8 (off),
// 14 (developer) and 15 (everything) are read through it alone.
enum : int32_t { eKxDisplayMaskInternals = 0x2 };

// A property plug-in of kind 4: texts or properties for the attributes it accepts, and names for
// their categories. Capability 0x1 names categories, 0x2 supplies attribute contents.
class KX_API KxOpPropertyPlugin : public KxOpPlugin {
public:
    enum : uint32_t { eNamesCategories = 0x1, eSuppliesAttributes = 0x2 };
    enum : int32_t { eRefused = 0, eSuppliesText = 1, eSuppliesProperties = 2 };

    // The component "KxOpPropertyPlugin" of all three kinds: the plug-in base, the JSON stream and
    // the built-in geometry plug-in's creator in the registry.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxOpPropertyPlugin(uint32_t capabilities, const char* name, int32_t id);

    virtual int32_t AcceptsAttribute(KxOaAttribute* attribute, KxOaInstanceLink* path, KxOpState* state) = 0;
    virtual void GetCategoryUserName(KxUString* out, KxOaAttribute* attribute, KxOaInstanceLink* path,
                                     KxOpState* state);
    virtual void GetAttributeText(KxUString* out, KxOaAttribute* attribute, KxOaInstanceLink* path,
                                  KxOpState* state, int32_t* flag);
    virtual void GetAttributeProperties(KxOaPropertyVector* out, KxOaAttribute* attribute,
                                        KxOaInstanceLink* path, KxOpState* state, int32_t* flag);
};

// A property plug-in of kind 11: one category of its own (0x2; with 0x10 it also extends attribute
// categories of its name), or, without 0x2, names (0x4) or extends (0x8) the categories of the
// attributes whose type name is its category name. 0x4 also gives display names; with 0x1 its
// category user name enters the name resources when it is registered.
class KX_API KxOpPropertyPlugin2 : public KxOpPlugin {
public:
    enum : uint32_t {
        eRegistersUserName = 0x1,
        eOwnCategory = 0x2,
        eDisplayNames = 0x4,
        eExtendsWithoutCategory = 0x8,
        eExtendsToo = 0x10,
    };

    KxOpPropertyPlugin2(uint32_t capabilities, const char* name, int32_t id);

    using KxOpPlugin::GetDisplayName;
    void OnRegistered() override;

    virtual int32_t GetCategoryValue(int32_t position, KxOpPropertyNode* node, int32_t argument);
    virtual void GetCategoryUserName(KxUString* out);
    virtual bool AppliesTo(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask);
    virtual int32_t GetCategoryFlag(KxOaInstanceLink* path, KxOpState* state, int32_t argument);
    virtual void GetProperties(KxOaPropertyVector* out, int32_t displayMask, KxOaAttribute* attribute,
                               KxOaInstanceLink* path, KxOpState* state);
    virtual void GetDisplayName(KxUString* out, KxOaAttribute* attribute, KxOaInstanceLink* path,
                                KxOpState* state);
    virtual void GetCategoryInternalName(KxUString8* out) = 0;
    virtual void GetPropertiesImpl(KxOaPropertyVector* out, int32_t displayMask, KxOaAttribute* attribute,
                                   KxOaInstanceLink* path, KxOpState* state);
    virtual bool AppliesToImpl(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask);

    // Fetched once through GetCategoryInternalName; never null.
    const char* GetCachedInternalName();
    // Whether the plug-in adds its properties to the category of an attribute of its name.
    bool ExtendsAttributeCategories() const;

private:
    KxUString8 m_internalName;
    bool m_internalNameFetched = false;
};

// A property plug-in of kind 15: any number of categories per occurrence, each known by its index j
// in the plug-in. 0x4: display names for its categories.
class KX_API KxOpMultiPropertyPlugin : public KxOpPlugin {
public:
    enum : uint32_t { eDisplayNames = 0x4 };
    enum : int32_t { eClaimsAlone = 0, eNotInvolved = 1, eContributes = 2 };

    KxOpMultiPropertyPlugin(uint32_t capabilities, const char* name, int32_t id);

    using KxOpPlugin::GetDisplayName;

    virtual int32_t GetCategoryValue(int32_t position, KxOpPropertyNode* node, int32_t argument);
    virtual int32_t ClaimsCategory(const char* internalName, const char16_t* userName, KxOpState* state,
                                   int32_t displayMask);
    virtual int32_t FindCategory(const char* internalName, const char16_t* userName, KxOaInstanceLink* path,
                                 KxOpState* state, int32_t displayMask);
    virtual int32_t GetCategoryCount(KxOaInstanceLink* path, KxOpState* state, int32_t displayMask);
    virtual int32_t GetCategoryFlag(int32_t j, KxOaInstanceLink* path, KxOpState* state);
    // The caller's list filled (its values are then converted to the document's units), a list of
    // the plug-in's own (used as it is, not kept by the caller), or null for none.
    virtual const KxOaPropertyVector* GetProperties(KxOaPropertyVector* out, int32_t displayMask, int32_t j,
                                                    KxOaInstanceLink* path, KxOpState* state);
    // Not counted for the caller.
    virtual KxUName* GetCategoryName(int32_t j, KxOaInstanceLink* path, KxOpState* state);
    virtual void GetDisplayName(KxUString* out, int32_t j, KxOaInstanceLink* path, KxOpState* state);
};
