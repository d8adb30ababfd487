// The archive element "viewpoint" and its "viewer" attributes. One routine reads and writes: a
// part is written only while held, and each part found while reading becomes held. An element
// is ended only where it was begun, so that a missing one never closes the element around it.
#include "math/xml_forms.h"
#include "runtime/enum_table.h"
#include "storage/xml_stream.h"
#include "viewer/viewpoint.h"

namespace {

// Archive versions from which the viewer settings are stored.
constexpr int32_t kViewerArchiveAfter = 75;

// Fills a table afresh on each call and lets it die with the call, so fill must add the full set
// of names. The result tells the caller whether to set a part bit: an unknown name such as
// render="sketch" gives false.
bool ViewPointEnum(const char16_t* attribute, int32_t* value, KxUXMLStream* archive, int32_t defaultValue,
                   void (*fill)(KxUEnumSerialiser*)) {
    KxUEnumSerialiser table;
    fill(&table);
    // The table's message and code are not reported: a failed attribute only sets no bit.
    return table.Serialise(attribute, value, archive, defaultValue);
}

void ViewPointLightingNames(KxUEnumSerialiser* t) {
    t->Add(KxNvViewPoint::eNoLights, u"none");
    t->Add(KxNvViewPoint::eUserLights, u"user");
    t->Add(KxNvViewPoint::eHeadlight, u"headlight");
    t->Add(KxNvViewPoint::eFullLights, u"full");
}

void ViewPointRenderNames(KxUEnumSerialiser* t) {
    t->Add(KxNvViewPoint::eTextured, u"textured");
    t->Add(KxNvViewPoint::ePreview, u"preview");
    t->Add(KxNvViewPoint::eShaded, u"shaded");
    t->Add(KxNvViewPoint::eWireframe, u"wireframe");
    t->Add(KxNvViewPoint::eHiddenLine, u"hiddenline");
}

void ViewPointCameraModeNames(KxUEnumSerialiser* t) {
    t->Add(KxNvViewerSettings::eFirstPerson, u"first");
    t->Add(KxNvViewerSettings::eThirdPerson, u"third");
}

// Rebuilds the flags from zero on reading, so a missing attribute turns its kind off: lines="true"
// text="1" gives 0x2 | 0x10 = 0x12. Writing leaves the caller's flags as they are, and bits
// outside the table are not stored.
void ViewPointPrimitives(uint32_t* flags, KxUXMLStream* archive) {
    static const struct {
        const char16_t* name;
        uint32_t flag;
    } kKinds[] = {
        {u"polygons", 0x1}, {u"lines", 0x2}, {u"points", 0x4}, {u"snappoints", 0x8}, {u"text", 0x10}};
    uint32_t rebuilt = 0;
    for (const auto& kind : kKinds) {
        bool on = (*flags & kind.flag) != 0;
        archive->FlagAttributeOr(kind.name, &on, false);
        if (on) rebuilt |= kind.flag;
    }
    if (!archive->IsWriting()) *flags = rebuilt;
}

}  // namespace

// Works on the attributes of the element that is open, so the caller must have begun "viewer" and
// must end it. Results of the numeric calls are ignored because one part bit covers the whole
// element; a missing attribute keeps its field.
void KxNvViewerSettings::SerialiseAttributes(KxUXMLStream* archive) {
    archive->DoubleAttribute(u"radius", &radius);
    archive->DoubleAttribute(u"height", &height);
    archive->DoubleAttribute(u"actual_height", &actualHeight);
    archive->DoubleAttribute(u"eye_height", &eyeHeight);
    if (archive->IsWriting()) {
        // No avatar writes no attribute, and reads back as none; an empty name stays empty.
        if (m_avatar) {
            KxUString8 name;
            name.Assign(m_avatar);
            archive->String8Attribute(u"avatar", &name);
        }
    } else {
        KxUString8 name;
        // The data pointer may be null for an empty name; passing "" instead keeps an empty name
        // apart from no avatar.
        if (archive->String8Attribute(u"avatar", &name)) SetAvatar(name.GetData() ? name.GetData() : "");
    }
    ViewPointEnum(u"camera_mode", &cameraMode, archive, eFirstPerson, ViewPointCameraModeNames);
    archive->DoubleAttribute(u"first_to_third_angle", &thirdPersonAngle);
    archive->DoubleAttribute(u"first_to_third_distance", &thirdPersonDistance);
    archive->DoubleAttribute(u"first_to_third_param", &thirdPersonParam);
    archive->Int32Attribute(u"first_to_third_correction", &thirdPersonCorrection);
    archive->Int32Attribute(u"collision_detection", &collisionDetection);
    archive->Int32Attribute(u"auto_crouch", &autoCrouch);
    archive->Int32Attribute(u"gravity", &gravity);
    archive->DoubleAttribute(u"gravity_value", &gravityValue);
    archive->DoubleAttribute(u"terminal_velocity", &terminalVelocity);
}

// Bits are only added to the mask here, so reading into a viewpoint that already holds parts keeps
// their bits even where the archive lacks them. A missing element returns false before any field
// is touched.
bool KxNvViewPoint::Serialise(KxUXMLStream* archive) {
    if (!archive->BeginElement(u"viewpoint", false)) return false;
    const bool writing = archive->IsWriting() != 0;
    // Reading tries every part; writing stores the held ones.
    const auto tried = [&](uint32_t part) { return !writing || (mask & part) != 0; };
    if (!writing) {
        // Cleared first, so an earlier tool cannot outlive an archive that names none. The
        // paradigm attribute is read but not written: "walk" becomes tool 603, and a following
        // tool="ring_full" replaces that with 402.
        tool = eKxNvToolNone;
        int32_t index = 0;
        if (ViewPointEnum(u"paradigm", &index, archive, 0, KxNvAddToolIndexNames)) {
            tool = ValidateTool(KxNvToolFromIndex(index));
            mask |= eTool;
        }
    }
    // The current tool is its own default, so an unknown name keeps what the paradigm chose:
    // paradigm="zoombox" with tool="warp" stays at 612, and the bit set above remains.
    if (tried(eTool) && ViewPointEnum(u"tool", &tool, archive, tool, KxNvAddToolNames)) mask |= eTool;
    if (tried(eRender) && ViewPointEnum(u"render", &render, archive, eShaded, ViewPointRenderNames))
        mask |= eRender;
    if (tried(eLighting) &&
        ViewPointEnum(u"lighting", &lighting, archive, eHeadlight, ViewPointLightingNames))
        mask |= eLighting;
    const struct {
        const char16_t* name;
        double* value;
        uint32_t part;
    } doubles[] = {{u"focal", &focal, eFocal},
                   {u"linear", &linear, eLinear},
                   {u"angular", &angular, eAngular},
                   {u"fov", &fov, eFov}};
    for (const auto& d : doubles)
        if (tried(d.part) && archive->DoubleAttribute(d.name, d.value)) mask |= d.part;
    if (tried(eCamera) && camera.Serialise(archive)) mask |= eCamera;
    // The version is tested before the element is begun, so a viewer element in a version 75
    // archive is passed over; 76 is the first version that carries one.
    if (archive->GetVersion() > kViewerArchiveAfter && tried(eViewer) &&
        archive->BeginElement(u"viewer", true)) {
        viewer.SerialiseAttributes(archive);
        archive->EndElement(u"viewer");
        mask |= eViewer;
    }
    if (tried(ePrimitives) && archive->BeginElement(u"primitives", true)) {
        ViewPointPrimitives(&primitives, archive);
        archive->EndElement(u"primitives");
        mask |= ePrimitives;
    }
    if (tried(eUp) && archive->BeginElement(u"up", true)) {
        KxLVec3fSerialise(&up, archive);
        archive->EndElement(u"up");
        mask |= eUp;
    }
    // The bit follows the element, not its attributes: with only min present, max keeps its
    // earlier value and eTilt is still set.
    if (tried(eTilt) && archive->BeginElement(u"tilt", true)) {
        archive->DoubleAttribute(u"min", &tiltMin);
        archive->DoubleAttribute(u"max", &tiltMax);
        archive->EndElement(u"tilt");
        mask |= eTilt;
    }
    return archive->EndElement(u"viewpoint");
}
