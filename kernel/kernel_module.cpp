// The kernel module: start-up and shutdown order of the document kernel's modules, the element
// class names, the kernel's option and the module's shipped texts.
#include "kernel/kernel_module.h"

#include "bridge/json_aggregate_model_definition.h"
#include "bridge/json_camera.h"
#include "formats/plugins/plugin.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/zoc_cache.h"
#include "kernel/background_element.h"
#include "kernel/comment_element.h"
#include "kernel/element.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/lights_element.h"
#include "kernel/next_comment_id_element.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "selection/find.h"
#include "selection/find_cache.h"
#include "selection/find_spec_element.h"
#include "selection/property_override.h"
#include "selection/selection_element.h"
#include "selection/selection_set.h"
#include "selection/selection_sets_element.h"
#include "selection/sub_object_selection_element.h"
#include "tools/render_setting_element.h"
#include "tools/tone_mapping_element.h"
#include "tools/zone_element.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/shadow_elements.h"
#include "views/texture_space_element.h"
#include "views/view.h"
#include "views/view_value_element.h"

namespace {

KxUComponent g_kernel_component;

constexpr const char* kTryFastMergeVav = "general.kernel.try_fast_merge_vav";
constexpr int32_t kTryFastMergeVavLevel = 2;
constexpr uint32_t kTryFastMergeVavFlags = 1;
// Only read here, in Init; unlike the option above, it is neither defined nor removed by this
// module.
constexpr const char* kUseStaticHierarchy = "model.performance.load.use_static_hierarchy";

using Step = KxOpKernelModuleStep;

// The modules in the order they start. Term is not this order reversed: it has its own table.
constexpr Step kInitOrder[] = {
    KxOpPluginRegistry::Init,  // "KxOpDB"
    KxOpZocCache::Init,        // "KxOpZOCache"
    KxOpShadowElements::Init,
    KxOpCommentElement::Init,
    KxOpPropertyOverrideElement::Init,
    KxOpFind::Init,
    KxOpFindCacheElement::Init,  // "KxOpFindCache"
    KxOpSelectionSet::Init,
    KxUOption::Init,
    KxOpFileInfoElement::Init,
    KxOpFileDatabaseElement::Init,
    KxOpCurrentViewElement::Init,
    KxOpSectionViewElement::Init,
    KxOpPlanViewElement::Init,
    KxOpCurrentAnimationElement::Init,
    KxOpSavedViewsElement::Init,
    KxOpBackgroundElement::Init,
    KxOpHeadlightElement::Init,
    KxOpCullingElement::Init,
    KxOpSpeedElement::Init,
    KxOpSelectionElement::Init,
    KxOpSubObjectSelectionElement::Init,
    KxOpSelectionSetsElement::Init,
    KxOpNextCommentIdElement::Init,
    KxOpHomeViewElement::Init,
    KxOpFindSpecElement::Init,
    KxOpSavedItemsElement::Init,
    KxOpView::Init,  // the view prototypes every document reader needs
    KxOpLightsElement::Init,
    KxOpToneMappingElement::Register,
    KxOpTextureSpaceElement::Init,
    KxOpRenderSettingElement::Register,
    KxOpZoneElement::Init,
    KxOpGraphicsSystemElement::Init,  // after the element module the others started
    KxOpJsonQuarloCommonCamera::Init,
    KxOpJsonAggregateModelDefinition::Init,
};

// Largely the start order reversed, with one exception: the steps from KxOpSectionViewElement to
// KxOpHomeViewElement stop in the order they started, and KxOpCurrentViewElement, which starts
// before them, stops after them. Each start step has its partner here, so a new module needs an
// entry in both tables.
constexpr Step kTermOrder[] = {
    KxOpJsonAggregateModelDefinition::Term,
    KxOpJsonQuarloCommonCamera::Term,
    KxOpGraphicsSystemElement::Term,
    KxOpZoneElement::Term,
    KxOpRenderSettingElement::Unregister,
    KxOpTextureSpaceElement::Term,
    KxOpToneMappingElement::Unregister,
    KxOpLightsElement::Term,
    KxOpView::Term,
    KxOpSavedItemsElement::Term,
    KxOpFindSpecElement::Term,
    KxOpSectionViewElement::Term,
    KxOpPlanViewElement::Term,
    KxOpCurrentAnimationElement::Term,
    KxOpSavedViewsElement::Term,
    KxOpBackgroundElement::Term,
    KxOpHeadlightElement::Term,
    KxOpCullingElement::Term,
    KxOpSpeedElement::Term,
    KxOpSelectionElement::Term,
    KxOpSubObjectSelectionElement::Term,
    KxOpSelectionSetsElement::Term,
    KxOpNextCommentIdElement::Term,
    KxOpHomeViewElement::Term,
    KxOpCurrentViewElement::Term,
    KxOpFileDatabaseElement::Term,
    KxOpFileInfoElement::Term,
    KxUOption::Term,
    KxOpSelectionSet::Term,
    KxOpFindCacheElement::Term,  // "KxOpFindCache"
    KxOpFind::Term,
    KxOpPropertyOverrideElement::Term,
    KxOpCommentElement::Term,
    KxOpShadowElements::Term,
    KxOpZocCache::Term,        // "KxOpZOCache"
    KxOpPluginRegistry::Term,  // "KxOpDB"
};

// Pairs the registered name of an element class with the number of its display text in kTexts.
struct ClassName {
    const char* elementClass;
    int32_t text;
};

// Several classes may share a text: the background, headlight, culling and speed elements all show
// 32. Changing that text renames all four.
const ClassName kClassNames[] = {
    {"KxOpCurrentViewElement", 26},
    {"KxOpSectionViewElement", 33},
    {"KxOpPlanViewElement", 33},
    {"KxOpCurrentAnimationElement", 34},
    {"KxOpSavedViewsElement", 31},
    {"KxOpBackgroundElement", 32},
    {"KxOpHeadlightElement", 32},
    {"KxOpCullingElement", 32},
    {"KxOpSpeedElement", 32},
    {"KxOpSelectionElement", 28},
    {"KxOpSubObjectSelectionElement", 28},
    {"KxOpSelectionSetsElement", 35},
    {"KxOpCommentElement", 48},
    {"KxOpNextCommentIdElement", 48},
    {"KxOpHomeViewElement", 51},
    {"KxOpNodeOverridesElement", 24},
    {"KxOpShadNodeAttribsElement", 25},
    {"KxOpShadSceneLightsElement", 27},
    {"KxOpShadOrientationElement", 45},
    {"KxOpShadFragTransformElement2", 29},  // the class the transform element registers
    {"KxOpShadFragMaterialElement", 30},
};

// The first value is the key, not the position: the numbers have gaps, for instance no 10 and no
// 17, so a new text must not renumber the others. %ls takes a wide string and %d, in 47, an
// integer; a rewritten text has to keep its placeholder, because callers supply the matching
// argument. Numbers 6 and 41 carry the same words under separate keys, so a change of wording
// concerns both.
const KxUResourceDefaultText kTexts[] = {
    {2, u"不存在打开 %ls的插件"},
    {3, u"{%ls 无法打开或不可用。建议重新打开模型以避免数据丢失。}"},
    {4, u"{无法打开 %ls，因为内容已损坏或其当前不可用。建议重新打开模型以避免数据丢失。}"},
    {5, u"文件 %ls 版本号未知"},
    {6, u"该应用程序无权打开 %ls"},
    {7, u"已取消载入%ls"},
    {8, u"由于内部错误，无法载入%ls"},
    {9, u"更新操作已被取消。将只显示部分结果。"},
    {11, u"不存在将保存为 %ls 的插件"},
    {12, u"无法打开 %ls 进行写入"},
    {13, u"磁盘空间不足"},
    {14, u"已取消保存"},
    {15, u"保存 %ls失败"},
    {16, u"载入%ls的缓冲 ..."},
    {18, u"正在载入 %ls ..."},
    {22, u"转换为 ${nativefile} 原生的格式"},
    {24, u"隐藏对象/强制对象"},
    {25, u"特性"},
    {26, u"当前视图"},
    {27, u"场景光源"},
    {28, u"选择"},
    {29, u"替代变换"},
    {30, u"替代外观"},
    {31, u"视点"},
    {32, u"场景"},
    {33, u"缩略"},
    {34, u"动画"},
    {35, u"选取集"},
    {38, u"您只能发布 ZOR 文件。%ls 必须具有 zor 扩展名。"},
    {39, u"%ls 是一个当前已载入的文件。您无法发布该文件。"},
    {41, u"该应用程序无权打开 %ls"},
    {42, u"正在刷新 %ls..."},
    {43, u"没有足够的临时磁盘空间来打开 %ls，清空临时文件夹然后重试。"},
    {44, u"成功保存后出现一个问题，请重新载入 %ls."},
    {45, u"方向"},
    {46, u"没有足够的内存来打开 %ls，增加可用内存的数量然后重新尝试。"},
    {47, u"错误代码: %d"},
    {48, u"注释"},
    {49, u"没有足够的内存来保存 %ls. 增加可用内存数量后再试."},
    {50, u"保存 %ls 失败。从磁盘尝试写入数据页时检测到一个错误。当前打开的其中一个文件已损坏。"},
    {51, u"主视图"},
    {52, u"%ls 不包含任何三维数据。"},
    {53, u"%ls 不包含任何二维数据。"},
    {54, u"此文件不包含指定的图纸。"},
    {55, u"正在保存 %ls..."},
    {56, u"%ls 包含其他图纸/模型。是否要将它们添加到当前项目中？"},
    {57, u"文件受密码保护。没有提供用于解密文件的密码。"},
};

// Classes that are not registered keep no name; a text the table lacks leaves the name as it is.
void SetClassUserNames() {
    for (const ClassName& entry : kClassNames) {
        // The class is looked up by name while running, because its index depends on registration.
        // This is why Init calls this function only after the start steps.
        const int32_t index = KxOpElementClass::FindIndex(entry.elementClass);
        if (index < 0) continue;
        if (const char16_t* text = KxOpPluginGetResourceText("kxopkernel", unsigned(entry.text)))
            KxOpElementClass::SetUserName(index, text);
    }
}

}  // namespace

void KxOpKernel::Init() {
    // When the component answers false, neither the modules nor the names nor the option are
    // touched. Term opens with the matching check, so each Init needs its Term.
    if (!KxUComponent::Init(&g_kernel_component, "KxOpKernel")) return;
    for (Step step : kInitOrder) step();
    SetClassUserNames();
    // Defined after the start steps, since KxUOption::Init is one of them.
    KxUOptionSet::DefineGlobalBool(kTryFastMergeVav, true, kTryFastMergeVavLevel, kTryFastMergeVavFlags,
                                   nullptr, nullptr);
    // The default kind is 1 with the static hierarchy option on and 2 with it off. The option is
    // read once here, so a later change does not alter the default through this function.
    KxOaPartition::SetDefaultKind(KxUOptionSet::GetGlobalBool(kUseStaticHierarchy) ? 1 : 2);
}

void KxOpKernel::Term() {
    if (!KxUComponent::Term(&g_kernel_component)) return;
    // Removed before the stop steps run, because KxUOption::Term is among them.
    KxUOptionSet::RemoveGlobalOption(kTryFastMergeVav);
    for (Step step : kTermOrder) step();
}

// Gives the component's count and not a plain yes or no, so callers should compare it with zero.
int32_t KxOpKernel::IsInitialised() {
    return g_kernel_component.initCount;
}

void KxOpKernelModule::RegisterDefaultTexts() {
    // The pattern takes the number of each entry, so text 8 goes under kxopkernel_res_8. The
    // length comes from the array itself, and a new row needs no change here.
    KxUResource::SetDefaultTexts("kxopkernel_res_%d", kTexts, int32_t(sizeof(kTexts) / sizeof(kTexts[0])));
    // This text has a name of its own and no number, so it is not in kTexts and GetDefaultTexts
    // does not return it.
    KxUResource::SetDefaultText("kxopkernel_untitled", u"无标题");
}

// Hands out the static table itself, which the caller must not free. The count is optional: a null
// pointer skips it.
const KxUResourceDefaultText* KxOpKernelModule::GetDefaultTexts(int32_t* count) {
    if (count) *count = int32_t(sizeof(kTexts) / sizeof(kTexts[0]));
    return kTexts;
}

// The steps are returned in the order Init runs them, without being called; the count may be null
// here too.
const KxOpKernelModuleStep* KxOpKernelModule::GetStartOrder(int32_t* count) {
    if (count) *count = int32_t(sizeof(kInitOrder) / sizeof(kInitOrder[0]));
    return kInitOrder;
}

// Callers that need the shutdown order must take it from here, since reversing GetStartOrder would
// give a different sequence.
const KxOpKernelModuleStep* KxOpKernelModule::GetStopOrder(int32_t* count) {
    if (count) *count = int32_t(sizeof(kTermOrder) / sizeof(kTermOrder[0]));
    return kTermOrder;
}
