// The bridge component, the generic text functions over the object registry, the option objects and
// the validation functions.
#include "bridge/bridge_exports_internal.h"
#include "bridge/json_application_options.h"
#include "bridge/json_camera.h"
#include "bridge/json_document_options.h"
#include "bridge/json_object.h"
#include "bridge/json_view_options.h"
#include "bridge/quenlith_bridge.h"
#include "runtime/component.h"
#include "runtime/string.h"

namespace {

// Holds the init count that Init and Term pass to the runtime and that IsInitialised reads.
KxUComponent g_bridge_component;

// The object the text's "Type" names, made by the registry; null for a text without one.
KxOpJsonObject* CreateForText(const char* json) {
    if (!json) return nullptr;
    KxOpBridgeStream stream;
    // This stream serves only to find the type. ReadObject parses the text again from its start,
    // so nothing consumed here is lacking when the object reads itself.
    if (!stream->Parse(json) || !stream->EnterObject() || !stream->HasMember("Type")) return nullptr;
    KxUString8 type;
    stream->ReadString8(&type);
    if (stream->HasError()) return nullptr;
    return KxOpJsonObject::CreateByType(type.GetData());
}

// Both ends of a range belong to it. 204 is accepted while 203 and 205 are not, and 606 falls in
// the gap between the last two ranges.
bool IsToolId(int32_t value) {
    struct Range {
        int32_t first, last;
    };
    constexpr Range kTools[] = {{0, 1},     {200, 202}, {204, 204}, {206, 208}, {300, 305},
                                {400, 406}, {500, 509}, {600, 605}, {607, 612}};
    for (const Range& range : kTools)
        if (value >= range.first && value <= range.last) return true;
    return false;
}

}  // namespace

namespace kx_bridge {

bool ReadObject(const char* json, KxOpJsonObject* object) {
    KxOpBridgeStream stream;
    if (!json || !stream->Parse(json)) return false;
    // Read returns nothing; its errors stay on the stream and EndRead reports them. After a
    // failure the object may be partly filled, so callers use it only when the result is true.
    object->Read(stream.Get());
    return stream->EndRead();
}

bool Print(KxUJsonStream* writer, KxUString8* out) {
    if (writer->Print(false, out)) return true;
    out->SetEmpty();
    return false;
}

bool PrintObject(KxOpJsonObject* object, int32_t version, KxUString8* out) {
    KxOpBridgeStream stream;
    // The stream was created as a reader and has to be switched to writing before the object
    // writes to it.
    stream->ResetForWrite();
    object->Write(stream.Get(), version);
    return Print(stream.Get(), out);
}

}  // namespace kx_bridge

int32_t KxOpBimViewerBridge::Init() {
    if (!KxUComponent::Init(&g_bridge_component, "KxOpBimViewerBridge")) return 0;
    KxUJsonStream::Init();
    KxOpJsonObject::Init();
    // Asked before the camera's own Init, which would change the answer. The result is 1 only if
    // this call is the first to initialise the camera, so 0 can mean a failed component or a
    // camera that was already there.
    const bool registers = KxOpJsonQuarloCommonCamera::IsInitialised() == 0;
    KxOpJsonQuarloCommonCamera::Init();
    return registers ? 1 : 0;
}

int32_t KxOpBimViewerBridge::IsInitialised() {
    return g_bridge_component.initCount > 0 ? 1 : 0;
}

// Undoes Init in reverse order, and only when the component's count shows an open Init. The result
// is 1 only if the JSON stream is no longer initialised afterwards, so 0 also occurs when another
// user still holds it.
int32_t KxOpBimViewerBridge::Term() {
    if (g_bridge_component.initCount <= 0 || !KxUComponent::Term(&g_bridge_component)) return 0;
    KxOpJsonQuarloCommonCamera::Term();
    KxOpJsonObject::Term();
    KxUJsonStream::Term();
    return KxUJsonStream::IsInitialised() == 0 ? 1 : 0;
}

int32_t KxOpBimViewerBridgeInit() {
    return KxOpBimViewerBridge::Init();
}

int32_t KxOpBimViewerBridgeIsInitialised() {
    return KxOpBimViewerBridge::IsInitialised();
}

int32_t KxOpBimViewerBridgeTerm() {
    return KxOpBimViewerBridge::Term();
}

// A valid value is returned as it is. Because 0 is valid, callers must compare with -1 and not
// test for zero.
int32_t KxOpBridgeValidateMode(int32_t value) {
    return value == 0 || value == 1 ? value : -1;
}

int32_t KxOpBridgeValidateToolId(int32_t value) {
    return IsToolId(value) ? value : -1;
}

// Reads the text into an object of its own type and prints that again; version 0 selects the
// highest version the object knows. With a valid out pointer, each failure leaves the output
// empty.
int32_t KxOpBridgeConvertJson(const char* json, int32_t version, KxUString8* out) {
    if (!out) return 0;
    KxOpJsonObject* object = CreateForText(json);
    bool done = false;
    if (object && kx_bridge::ReadObject(json, object))
        done = kx_bridge::PrintObject(object, version == 0 ? object->GetMaxVersion() : version, out);
    else
        out->SetEmpty();
    delete object;
    return done ? 1 : 0;
}

// Prints a newly created object that has read nothing, so the text shows the values its
// constructor gave it. An unknown type leaves the output as it was, unlike in
// KxOpBridgeConvertJson.
int32_t KxOpBridgeGetDefaultJson(const char* type, int32_t version, KxUString8* out) {
    if (!type || !out) return 0;
    KxOpJsonObject* object = KxOpJsonObject::CreateByType(type);
    if (!object) return 0;
    const bool done = kx_bridge::PrintObject(object, version == 0 ? object->GetMaxVersion() : version, out);
    delete object;
    return done ? 1 : 0;
}

int32_t KxOpBridgeValidateJson(const char* json) {
    KxOpJsonObject* object = CreateForText(json);
    const bool valid = object && kx_bridge::ReadObject(json, object);
    // The object is null when no type was found, and deleting null does nothing.
    delete object;
    return valid ? 1 : 0;
}

int32_t KxOpBridgeGetApplicationOptions(KxUString8* out) {
    if (!out) return 0;
    KxOpJsonApplicationOptions options;
    options.Gather();
    return kx_bridge::PrintObject(&options, options.GetMaxVersion(), out) ? 1 : 0;
}

int32_t KxOpBridgeGetDocumentOptions(KxOpKernel* kernel, KxUString8* out) {
    if (!kernel || !out) return 0;
    KxOpJsonDocumentOptions options;
    // The object gets the kernel before it gathers or, in the setter below, before it reads.
    options.SetKernel(kernel);
    options.Gather(kernel);
    return kx_bridge::PrintObject(&options, options.GetMaxVersion(), out) ? 1 : 0;
}

int32_t KxOpBridgeGetViewOptions(KxOaViewer* viewer, KxUString8* out) {
    if (!viewer || !out) return 0;
    KxOpJsonViewOptions options;
    options.Gather(viewer);
    return kx_bridge::PrintObject(&options, options.GetMaxVersion(), out) ? 1 : 0;
}

// A null text needs no check of its own because ReadObject refuses it.
int32_t KxOpBridgeSetApplicationOptions(const char* json) {
    KxOpJsonApplicationOptions options;
    if (!kx_bridge::ReadObject(json, &options)) return 0;
    options.Apply();
    return 1;
}

int32_t KxOpBridgeSetDocumentOptions(KxOpKernel* kernel, const char* json) {
    if (!kernel) return 0;
    KxOpJsonDocumentOptions options;
    options.SetKernel(kernel);
    // The whole text is read before anything is applied, so an error in one option leaves the
    // kernel's options as they were.
    if (!kx_bridge::ReadObject(json, &options)) return 0;
    options.Apply(kernel);
    return 1;
}

int32_t KxOpBridgeSetViewOptions(KxOaViewer* viewer, const char* json) {
    if (!viewer) return 0;
    KxOpJsonViewOptions options;
    if (!kx_bridge::ReadObject(json, &options)) return 0;
    options.Apply(viewer);
    return 1;
}
