// The model-file, memory and temporary-file groups of KxOpGlobalProps, and the getters of the
// scene graph's merge and load groups.
#include <string>

#include "kernel/global_props.h"
#include "kernel/memory_options.h"
#include "kernel/option_access.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_validator.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "scene/option_groups.h"

namespace {

// Publishes the compression groups of two model formats, the zor switches and the memory and
// temporary-file groups, and reads them back by path. One set of functions serves both formats,
// with a bool choosing the path, so definition and lookup cannot drift apart. Group lookups and
// the reads that depend on them happen under one options lock, and a missing compression group
// reads as 0. The define functions therefore have to run before the getters give useful values.
constexpr const char* kZorCompression = "model.zor.compression";
constexpr const char* kZocCompression = "model.zoc.compression";
constexpr const char* kMemory = "model.performance.memory";
constexpr const char* kTempFile = "model.performance.temp_file";
// The order matters: the getters below pick their switch by index, 0 to 3. RemoveZorOptions also
// passes the length as a literal, so a new entry belongs at the end and needs that count raised.
constexpr const char* kZorSwitches[] = {"model.zor.use_single_geom_stream", "model.zor.use_huffman_only",
                                        "model.zor.use_geom_dict", "model.zor.disable_paged_read"};
constexpr const char* kCollapseKey = "model.performance.load.collapse";

const char* CompressionPath(bool zor) {
    return zor ? kZorCompression : kZocCompression;
}

// The caller holds the options lock.
KxUExOptionSet* Compression(bool zor) {
    // Null when the group is absent or of another type; callers test once for both.
    return dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(CompressionPath(zor)));
}

// A bits count, 0 unless compression and the reduction are on.
int32_t ReductionBits(bool zor, const char* reduction, const char* bits) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* group = Compression(zor);
    // All three conditions end in 0, so callers can take 0 as no reduction without asking about
    // the switches separately.
    if (!group || !group->GetBool("enable") || !group->GetBool(reduction)) return 0;
    return group->GetInt32(bits);
}

// The default folder without a trailing separator (a root stays as it is).
void DefaultTempFolder(KxUString* out) {
    // If the system offers no folder, the result is empty text; its length is 0 and the loop below
    // does not read it.
    if (!KxUSysFile::GetDefaultDirectory(out)) out->Assign(u"");
    const char16_t* text = out->GetData();
    int32_t length = out->GetLength();
    while (length > 1 && (text[length - 1] == u'/' || text[length - 1] == u'\\')) --length;
    // Rewrites only when something was cut: "/tmp//" has length 6 and shrinks to 4, giving "/tmp",
    // while "/" stops at length 1 and stays.
    if (length < out->GetLength()) {
        // The text pointer looks into out's own buffer, so the shortened copy is made in a
        // separate string before out is overwritten.
        KxUString trimmed;
        trimmed.AssignN(text, length);
        out->Assign(trimmed.GetData());
    }
}

bool GetMerge(const char* key) {
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // for the whole call.
    return KxUOptionSet::GetGlobalBool((std::string("model.performance.merge.") + key).c_str());
}

bool GetLoad(const char* key) {
    return KxUOptionSet::GetGlobalBool((std::string("model.performance.load.") + key).c_str());
}

}  // namespace

// ---- compression

void KxOpGlobalProps::DefineCompressionOptions(bool zor) {
    KxUOptionGlobalLock lock;
    // The full path, not a bare key, because the same enabler is attached to options at two
    // levels: in the group itself and in the nested reduce set.
    const std::string enablePath = std::string(CompressionPath(zor)) + ".enable";
    // Shared by flags and the reduction options, hence the holder. It ties them to the group's
    // enable switch.
    KxOpHeldValidator enabled(KxOpNewBoolEnabler(enablePath.c_str(), true, false));
    KxUExOptionSet* group = KxOaNewGroup(kKxOpGroupFlags);
    group->DefineBool("enable", true, 0, 0, nullptr, nullptr);
    group->DefineInt32("flags", 63, 1, 0, nullptr, enabled);
    KxUExOptionSet* reduce = KxOaNewGroup(kKxOpGroupFlags);
    reduce->DefineBool("coordinates", false, 0, 0, nullptr, enabled);
    // The precision depends on two switches, the group's enable and its own neighbour coordinates,
    // so the two validators are combined.
    reduce->DefineLinear(
        "coordinates_precision", 0.001, 0, 0, nullptr,
        new KxUOptCompositeValidator(enabled, KxOpNewBoolEnabler("coordinates", true, true)));
    // Normals, colors and texture coordinates start out reduced for zor and unreduced for zoc;
    // coordinates start unreduced for both.
    reduce->DefineBool("normals", zor, 0, 0, nullptr, enabled);
    reduce->DefineInt32("normal_bits", 8, 1, 0, nullptr, enabled);
    reduce->DefineBool("colors", zor, 0, 0, nullptr, enabled);
    reduce->DefineInt32("color_bits", 8, 1, 0, nullptr, enabled);
    reduce->DefineBool("texture_coordinates", zor, 0, 0, nullptr, enabled);
    reduce->DefineInt32("texture_coordinate_bits", 8, 1, 0, nullptr, enabled);
    // This nesting produces the "reduce." prefix in the keys that the getters use, so renaming the
    // set here breaks those reads.
    group->MergeSet("reduce", reduce, 0, kKxUOptionSingle, nullptr);
    // This option and pageable carry no enabler, in line with their getters, which read them
    // without looking at enable.
    group->DefineBool("use_zlib", true, 1, 0, nullptr, nullptr);
    group->DefineBool("pageable", true, 1, 0, nullptr, nullptr);
    KxOaPublishGroup(CompressionPath(zor), group, 0, kKxUOptionSingle, nullptr, nullptr);
}

void KxOpGlobalProps::RemoveCompressionOptions() {
    const char* const groups[] = {kZorCompression, kZocCompression};
    // The count must match the array above.
    KxOpRemoveGroups(groups, 2);
}

void KxOpGlobalProps::DefineModelFormatOptions() {
    KxUOptionGlobalLock lock;
    DefineCompressionOptions(true);
    DefineCompressionOptions(false);
    // Labels the parent sets, after the calls above have published a compression group beneath
    // each.
    KxUOptionSet::SetGlobalSetText("model.zoc", "option_MODEL_ZOC");
    KxUOptionSet::SetGlobalSetText("model.zor", "option_MODEL_ZOR");
}

void KxOpGlobalProps::DefineZorOptions() {
    KxUOptionGlobalLock lock;
    // These switches are defined one by one by full path, with no group object built for them, and
    // all start as false.
    for (const char* path : kZorSwitches) KxUOptionSet::DefineGlobalBool(path, false, 1, 0, nullptr, nullptr);
}

void KxOpGlobalProps::RemoveZorOptions() {
    KxOpRemoveGroups(kZorSwitches, 4);
}

int32_t KxOpGlobalProps::GetCompressionFlags(bool zor) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* group = Compression(zor);
    // The && test is the condition of the ?:, so a missing group or disabled compression gives 0;
    // with the defaults the result is 63.
    return group && group->GetBool("enable") ? group->GetInt32("flags") : 0;
}

double KxOpGlobalProps::GetCompressionCoordinatePrecision(bool zor) {
    KxUOptionGlobalLock lock;
    KxUExOptionSet* group = Compression(zor);
    // A result of 0 stands for coordinates that are not reduced, or for a missing group; with the
    // switch on, the default precision is 0.001.
    if (!group || !group->GetBool("reduce.coordinates")) return 0;
    return group->GetLinear("reduce.coordinates_precision");
}

int32_t KxOpGlobalProps::GetCompressionNormalBits(bool zor) {
    // With the defaults this gives 8 for zor, and 0 for zoc, where normals start switched off.
    return ReductionBits(zor, "reduce.normals", "reduce.normal_bits");
}

int32_t KxOpGlobalProps::GetCompressionColorBits(bool zor) {
    return ReductionBits(zor, "reduce.colors", "reduce.color_bits");
}

int32_t KxOpGlobalProps::GetCompressionTexCoordBits(bool zor) {
    return ReductionBits(zor, "reduce.texture_coordinates", "reduce.texture_coordinate_bits");
}

bool KxOpGlobalProps::IsCompressionPageable(bool zor) {
    return KxUOptionSet::GetGlobalBool((std::string(CompressionPath(zor)) + ".pageable").c_str());
}

bool KxOpGlobalProps::UsesCompressionZlib(bool zor) {
    return KxUOptionSet::GetGlobalBool((std::string(CompressionPath(zor)) + ".use_zlib").c_str());
}

bool KxOpGlobalProps::GetUseSingleGeomStream() {
    return KxUOptionSet::GetGlobalBool(kZorSwitches[0]);
}

bool KxOpGlobalProps::GetUseHuffmanOnly() {
    return KxUOptionSet::GetGlobalBool(kZorSwitches[1]);
}

bool KxOpGlobalProps::GetUseGeomDict() {
    return KxUOptionSet::GetGlobalBool(kZorSwitches[2]);
}

bool KxOpGlobalProps::GetDisablePagedRead() {
    return KxUOptionSet::GetGlobalBool(kZorSwitches[3]);
}

// ---- merge and load

bool KxOpGlobalProps::GetMergeOnAppend() {
    return GetMerge("on_append");
}

bool KxOpGlobalProps::GetMergeOnConvert() {
    return GetMerge("on_convert");
}

bool KxOpGlobalProps::GetMergeOnLoadVav() {
    return GetMerge("on_load_vav");
}

bool KxOpGlobalProps::GetMergeOnSave() {
    return GetMerge("on_save");
}

bool KxOpGlobalProps::GetLoadClose() {
    return GetLoad("close");
}

bool KxOpGlobalProps::SetLoadClose(bool on) {
    // Must stay equal to the prefix in GetLoad plus "close", or the setter and getter would
    // address different options.
    return KxUOptionSet::SetGlobalBool("model.performance.load.close", on);
}

bool KxOpGlobalProps::GetCreateParametricPrims() {
    return GetLoad("create_parametric_prims");
}

bool KxOpGlobalProps::GetOptimiseOnLoad() {
    return GetLoad("optimise_on_load");
}

int32_t KxOpGlobalProps::GetCollapseType() {
    return KxOpReadEnum(kCollapseKey);
}

const char* KxOpGlobalProps::GetCollapseKey() {
    // Shares the constant with GetCollapseType, so outside users of the key reach the same option.
    // It points to a string literal, which stays valid and must not be freed.
    return kCollapseKey;
}

// ---- memory and temporary files

void KxOpGlobalProps::DefineMemoryOptions() {
    KxUOptionGlobalLock lock;
    KxOaPublishGroup(kMemory, new KxOpMemoryOptionSet(), 0, kKxUOptionSingle, nullptr, nullptr);
    KxUString location;
    // The folder is worked out once, at definition time, and serves as the default for location.
    DefaultTempFolder(&location);
    KxUExOptionSet* temp = KxOaNewGroup(kKxOpGroupFlags);
    temp->DefineBool("auto", true, 0, 0, nullptr, nullptr);
    // The enabler names auto with the value false: a chosen location goes with automatic placement
    // being off. Null text data becomes an empty default.
    temp->DefineWString("location", location.GetData() ? location.GetData() : u"", 0, 0, "dirname",
                        KxOpNewBoolEnabler("auto", false, true));
    KxOaPublishGroup(kTempFile, temp, 0, kKxUOptionSingle, nullptr, nullptr);
}

void KxOpGlobalProps::RemoveMemoryOptions() {
    const char* const groups[] = {kMemory, kTempFile};
    KxOpRemoveGroups(groups, 2);
}

bool KxOpGlobalProps::GetAutoMemoryLimit() {
    return KxUOptionSet::GetGlobalBool("model.performance.memory.auto_limit");
}

uint64_t KxOpGlobalProps::GetMemoryLimitBytes() {
    KxUOptionGlobalLock lock;
    // A missing group arrives in LimitOf as null, so that function has to accept a null set. The
    // lock covers both the lookup and the reading.
    return KxOpMemoryOptionSet::LimitOf(
        dynamic_cast<KxUExOptionSet*>(KxUOptionSet::FindGlobalSubSet(kMemory)));
}

bool KxOpGlobalProps::GetAutoTempFileLocation() {
    return KxUOptionSet::GetGlobalBool("model.performance.temp_file.auto");
}

bool KxOpGlobalProps::GetTempFileLocation(KxUString* out) {
    // Gives the stored location whatever auto says, so callers have to ask GetAutoTempFileLocation
    // as well.
    return KxUOptionSet::GetGlobalWString("model.performance.temp_file.location", out);
}
