#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxNvViewerSettings;
class KxOpCommentPlugin;
class KxOpFindCache;
class KxOpPropertyOptionSet;
class KxOpState;
class KxUExOptionSet;
class KxUName;
class KxUString;

// The viewer's navigation record (viewer/nav_record.h); the compiler holds the two alike.
using KxNvNavRecord = KxNvViewerSettings;

// One smart-tag definition to install: the attribute (category) and property it shows; a null
// name is missing.
struct KxOpSmartTagEntry {
    KxUName* attribute;
    KxUName* property;
};

// One avatar the third-person view can show: its name and the number of its parts (models).
struct KxOpAvatarEntry {
    const char* name;
    int32_t partCount;
};

// Component "KxOpGlobalProps": the kernel's option groups in the global option trees, their
// definers and removers, and the accessors the rest of the system reads and writes them with.
// Getters read the missing value (false, 0, 0.0, empty, null) while a group is absent; setters
// answer the store's result (false for a missing key, another kind, or a validator's refusal).
// Every call takes the options lock for its whole duration.
class KX_API KxOpGlobalProps {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    // Definers and removers.
    static void DefineSelectionOptions();
    static void RemoveSelectionOptions();
    static void DefineMeasureOptions();
    static void RemoveMeasureOptions();
    static void DefineViewpointOptions();
    static void RemoveViewpointOptions();
    static void DefineViewerOptions();
    static void RemoveViewerOptions();
    static void DefineHyperlinkOptions();
    static void RemoveHyperlinkOptions();
    static void DefineHyperlinkCategories();
    static void DefineSmartTagOptions();
    static void RemoveSmartTagOptions();
    static void DefineMemoryOptions();
    static void RemoveMemoryOptions();
    static void DefineCompressionOptions(bool zor);
    static void RemoveCompressionOptions();
    static void DefineModelFormatOptions();
    static void DefineZorOptions();
    static void RemoveZorOptions();
    static void DefineUndoOptions();
    static void RemoveUndoOptions();
    static void DefineRedlineOptions();
    static void RemoveRedlineOptions();
    static void DefineLocationToolOptions();
    static void RemoveLocationToolOptions();
    // Also hands enable_parametric_prims and use_display_lists to the graphics switches, once.
    static void DefineDisplayOptions();
    static void RemoveDisplayOptions();
    static void DefineAppendMergeOptions();
    static void RemoveAppendMergeOptions();

    // general.undo, tools.location, interface.append_merge, interface.redline.
    static int32_t GetUndoBufferSize();  // bytes
    static bool GetSnapToGridLine();
    static bool SetSnapToGridLine(bool on);
    static int32_t GetAppendMergeMode();
    static int32_t GetRedlineLineWidth();
    static bool SetRedlineLineWidth(int32_t width);
    static KxLVec3f GetRedlineColour();
    static void SetRedlineColour(const KxLVec3f& colour);
    static bool GetRedlineFontName(KxUString* out);
    static bool SetRedlineFontName(const char16_t* name);
    static int32_t GetRedlineFontSize();
    static bool SetRedlineFontSize(int32_t size);
    static int32_t GetRedlineSmallFontSize();
    static bool SetRedlineSmallFontSize(int32_t size);

    // Display.
    static KxLVec3f GetReferenceMarkerColour();
    static bool GetTransparencyInteractive();
    static bool GetTransparencyOverheadAdjust();
    static int32_t GetTransparencyMode();
    static bool GetDisabledDetail();
    static bool GetMoveDetail();
    static bool GetInactiveDetail();
    // 0 without a guaranteed frame rate, 1 with it, 3 with fill-in detail too.
    static int32_t GetDetailMode();
    static int32_t GetPointSize();
    static int32_t GetLineSize();
    static int32_t GetSnapSize();
    static bool GetHudXyzTriad();
    static bool SetHudXyzTriad(bool on);
    static bool GetHudShowPosition();
    static bool SetHudShowPosition(bool on);
    static bool GetHudShowGridLocation();
    static bool SetHudShowGridLocation(bool on);
    static bool GetHudShowDivuvazStatus();
    static bool GetHudShowRendererName();
    static bool SetHudShowRendererName(bool on);
    static bool GetHudShowStats();
    static bool SetHudShowStats(bool on);
    static bool GetHudTimeGraph();
    static bool SetHudTimeGraph(bool on);
    static bool GetHudTravTimeGraph();
    static bool SetHudTravTimeGraph(bool on);
    static bool GetHudTrisGraph();
    static bool SetHudTrisGraph(bool on);
    static bool GetHudTravTrisGraph();
    static bool SetHudTravTrisGraph(bool on);
    static bool GetHudGpuRateGraph();
    static bool SetHudGpuRateGraph(bool on);
    static bool GetHudCpuRateGraph();
    static bool SetHudCpuRateGraph(bool on);
    static bool GetHudMemUsageGraph();
    static bool SetHudMemUsageGraph(bool on);
    static bool GetHudMemAllocGraph();
    static bool SetHudMemAllocGraph(bool on);
    static bool GetHudFontName(KxUString* out);
    static int32_t GetHudFontSize();
    static double GetStressScaling();

    // Selection.
    static int32_t GetPickRadius();
    static int32_t GetPickResolution();
    static bool SetPickResolution(int32_t resolution);
    static int32_t GetCompactTreeMode();
    // 0 shaded, 1 none, 2 wireframe, 3 tint.
    static int32_t GetHighlightBehaviour();
    static bool SetHighlightBehaviour(int32_t behaviour);
    static KxLVec3f GetHighlightColour();
    static void SetHighlightColour(const KxLVec3f& colour);
    static double GetHighlightTintLevel();

    // Measure and snapping.
    static int32_t GetMeasureLineThickness();
    static bool SetMeasureLineThickness(int32_t thickness);
    static KxLVec3f GetMeasureLineColour();
    static void SetMeasureLineColour(const KxLVec3f& colour);
    static KxLVec3f GetMeasureTextColour();
    static int32_t GetMeasureToRedlineColour();
    static int32_t GetMeasureAnchorStyle();
    static bool GetShowMeasuresInScene();
    static bool SetShowMeasuresInScene(bool on);
    static bool GetShowXyzInScene();
    static bool SetShowXyzInScene(bool on);
    static bool GetSnapToCentreLines();
    static bool SetSnapToCentreLines(bool on);
    static bool GetShortestDistanceAutoZoom();
    static bool GetSnapToVertex();
    static bool SetSnapToVertex(bool on);
    static bool GetSnapToEdge();
    static bool SetSnapToEdge(bool on);
    static bool GetSnapToLineVertex();
    static bool SetSnapToLineVertex(bool on);
    static bool GetSnapToLineMiddle();
    static bool SetSnapToLineMiddle(bool on);
    static bool GetSnapToArcCentre();
    static bool SetSnapToArcCentre(bool on);
    static double GetSnappingTolerance();
    // Truncated toward zero; NaN, infinities and values outside int32 are refused.
    static bool SetSnappingTolerance(double tolerance);
    static double GetRotationAngleMultiple();
    static double GetRotationAngleSensitivity();

    // Viewpoints and viewer.
    static bool GetSaveHideRequired();
    static bool GetOverrideMaterial();
    static bool GetOverrideLinearSpeed();
    static double GetDefaultLinearSpeed();
    static double GetDefaultAngularSpeed();
    static void GetViewerSettings(KxNvNavRecord* out);
    static void SetViewerSettings(const KxNvNavRecord& record);
    static bool SetAvatar(const char* name);
    // Keeps an avatar the list names, else "construction_worker", else the first with parts; the
    // choice still counts as the default.
    static void ChooseDefaultAvatar(const KxOpAvatarEntry* avatars, int32_t count);

    // Hyperlinks.
    static bool GetHyperlinksEnabled();
    static bool SetHyperlinksEnabled(bool on);
    static bool GetHyperlinksDisplay3d();
    static bool SetHyperlinksDisplay3d(bool on);
    static int32_t GetHyperlinksMaxIcons();
    static bool SetHyperlinksMaxIcons(int32_t count);
    static bool GetHyperlinksHideColliding();
    static bool SetHyperlinksHideColliding(bool on);
    static bool GetHyperlinksShowContextMenu();
    static bool SetHyperlinksShowContextMenu(bool on);
    static double GetHyperlinksCullRadius();
    static bool SetHyperlinksCullRadius(double radius);
    static int32_t GetHyperlinksLeaderOffsetX();
    static bool SetHyperlinksLeaderOffsetX(int32_t offset);
    static int32_t GetHyperlinksLeaderOffsetY();
    static bool SetHyperlinksLeaderOffsetY(int32_t offset);
    static bool GetHyperlinksFontName(KxUString* out);
    static int32_t GetHyperlinksFontSize();

    // Hyperlink categories: the category sets (not counted), searched standard first.
    static KxUExOptionSet* FindCategory(const KxUName* name);
    static bool HasCategory(const KxUName* name);
    static int32_t GetCategoryIconType(const KxUName* name);  // 1 when no category has the name
    static bool SetCategoryIconType(const KxUName* name, int32_t type);
    static bool IsCategoryVisible(const KxUName* name);
    static bool SetCategoryVisible(const KxUName* name, bool visible);
    static bool HidesIconsWithoutComment(const KxUName* name);
    static int32_t GetDefaultIconType(const KxUName* name);  // 0 for a "_tag_" name, else 1
    static bool AddUserCategory(KxUName* name);
    static bool AddStandardCategory(KxOpCommentPlugin* plugin);
    static void AttachCategoriesDocument(KxOpState* document);
    // Adds the categories the document's hyperlinks use, once until the next reset.
    static void RefreshCategories(KxOpState* document);
    static void ResetCategoriesRefresh();

    // Smart tags.
    static bool GetSmartTagsEnabled();
    static bool SetSmartTagsEnabled(bool on);
    static bool GetSmartTagsHideCategory();
    static int32_t GetSmartTagDefinitionCount();
    static KxOpPropertyOptionSet* GetSmartTagDefinition(int32_t index);  // not counted
    static KxUName* GetSmartTagCategory(int32_t index);                  // counted; null when none
    static KxUName* GetSmartTagProperty(int32_t index);
    static uint32_t GetSmartTagDefinitionFlags(int32_t index);
    static void AttachSmartTagDocument(KxOpState* document);
    // False when the definitions are missing or an entry lacks a name (errorText says which).
    static bool ReplaceSmartTagDefinitions(const KxOpSmartTagEntry* entries, int32_t count,
                                           KxUString* errorText);
    // Counted category names of the find cache after its refresh in mode 1; the count appended.
    static int32_t ListFindCacheCategories(KxOpFindCache* cache, KxUPtrVector<KxUName>* out);

    // Model files.
    static int32_t GetCompressionFlags(bool zor);
    static double GetCompressionCoordinatePrecision(bool zor);
    static int32_t GetCompressionNormalBits(bool zor);
    static int32_t GetCompressionColorBits(bool zor);
    static int32_t GetCompressionTexCoordBits(bool zor);
    static bool IsCompressionPageable(bool zor);
    static bool UsesCompressionZlib(bool zor);
    static bool GetUseSingleGeomStream();
    static bool GetUseHuffmanOnly();
    static bool GetUseGeomDict();
    static bool GetDisablePagedRead();
    static bool GetMergeOnAppend();
    static bool GetMergeOnConvert();
    static bool GetMergeOnLoadVav();
    static bool GetMergeOnSave();
    static bool GetLoadClose();
    static bool SetLoadClose(bool on);
    static bool GetCreateParametricPrims();
    static bool GetOptimiseOnLoad();
    static int32_t GetCollapseType();
    static const char* GetCollapseKey();

    // Memory and temporary files.
    static bool GetAutoMemoryLimit();
    // 0 for the automatic limit; else the configured limit in bytes.
    static uint64_t GetMemoryLimitBytes();
    static bool GetAutoTempFileLocation();
    static bool GetTempFileLocation(KxUString* out);
};
