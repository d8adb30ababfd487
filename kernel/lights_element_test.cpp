/*
 * Checks how light items are made from a scene's lights, limited, named, moved, cloned and carried
 * through the binary stream. The tests build lights whose JSON assets come from NewAsset, put them
 * in a partition or directly in an item, act through the element or item, and then read the result
 * back from the scene light and its asset, since edits must reach both. The fixture owns the
 * kernel and the scenes and starts and ends the modules around each test. The light helper is
 * global, so a test that needs known colours or default assets installs its own.
 */
#include "kernel/lights_element.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/json_asset_editor.h"
#include "graphics/appearance/light_helper.h"
#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "kernel/light_items.h"
#include "kernel/model_action.h"
#include "math/transform.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/group.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/scene_stream_testing.h"
#include "testing/temp_dir.h"
#include "views/group_item.h"

namespace lights_element_test {

namespace {

// The same option names as the element reads; a differing text would leave the limit at its
// default and the cases would test nothing.
constexpr const char* kLimitEnable = "interface.display.Quarlo.effects.hard_limit_light_enable";
constexpr const char* kLimitNumber = "interface.display.Quarlo.effects.hard_limit_light_number";

// What a light asset says about the light; the JSON holds every property the items use.
struct AssetValues {
    // The defaults describe a light that shows its own colour (units 1), has no profile or name,
    // and has area type 3 with radius 0.1. That radius differs from the 0.005 which reading puts
    // in when it repairs an asset, so the tests can tell the two apart.
    int32_t colourUnits = 1;
    int32_t preset = 0;
    double temperature = 6500;
    int32_t distribution = 0;
    int32_t objectType = 0;
    int32_t areaType = 3;
    double radius = 0.1;
    std::string profile;
    std::string name;
    double rgb[3] = {1, 0.5, 0.25};
    double filter[3] = {1, 1, 1};
};

std::string Colour(const double* rgb) {
    return "{ \"r\" : " + std::to_string(rgb[0]) + ", \"g\" : " + std::to_string(rgb[1]) +
           ", \"b\" : " + std::to_string(rgb[2]) + ", \"a\" : 1 }";
}

// An empty argument gives an empty list, which is how NewAsset writes a property that is there but
// has no value, such as an unset name or profile.
std::string Values(const std::string& value) {
    return "{ \"values\" : [ " + value + " ] }";
}

// Each call makes a new asset, so two lights share one only when a test passes the same pointer
// twice. The values go into the text without escaping, so names and paths must hold no quotes or
// backslashes.
KxOglJsonLustreAsset* NewAsset(const AssetValues& v = AssetValues()) {
    const std::string text =
        "{ \"materials\" : { \"0\" : { \"definition\" : \"Light\", \"properties\" : {"
        " \"booleans\" : { \"on\" : " +
        Values("true") +
        " }, \"integers\" : { \"lightColorUnits\" : " + Values(std::to_string(v.colourUnits)) +
        ", \"lightTempPresets\" : " + Values(std::to_string(v.preset)) +
        ", \"intensityUnits\" : " + Values("2") +
        ", \"distribution\" : " + Values(std::to_string(v.distribution)) +
        ", \"lightobjecttype\" : " + Values(std::to_string(v.objectType)) +
        ", \"lightobjectareatype\" : " + Values(std::to_string(v.areaType)) +
        " }, \"scalars\" : { \"lightTemperature\" : " + Values(std::to_string(v.temperature)) +
        ", \"sphere_radius\" : " + Values(std::to_string(v.radius)) +
        " }, \"colors\" : { \"rgbLightColor\" : " + Values(Colour(v.rgb)) +
        ", \"filterColor\" : " + Values(Colour(v.filter)) +
        " }, \"strings\" : { \"VersionGUID\" : " + Values("") +
        ", \"lightName\" : " + Values(v.name.empty() ? "" : "\"" + v.name + "\"") +
        " }, \"uris\" : { \"lightProfileFileName\" : " +
        Values(v.profile.empty() ? "" : "\"" + v.profile + "\"") + " } } } } }";
    auto* asset = new KxOglJsonLustreAsset;
    asset->SetText(text.c_str());
    return asset;
}

int32_t IntOf(KxOaLight* light, const char* name) {
    // Starts at -1, a value the assets here do not use, so a property that could not be read does
    // not pass for a real 0.
    int32_t value = -1;
    KxOglJsonAssetEditor(light->GetAsset()).GetInt(name, &value);
    return value;
}

double DoubleOf(KxOaLight* light, const char* name) {
    double value = -1;
    KxOglJsonAssetEditor(light->GetAsset()).GetDouble(name, &value);
    return value;
}

std::string StringOf(KxOaLight* light, const char* name) {
    KxUString8 value;
    KxOglJsonAssetEditor(light->GetAsset()).GetString(name, &value);
    return value.GetData() ? value.GetData() : "";
}

std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string();
}

std::u16string Wide(const std::string& s) {
    // Widens byte by byte, which is right for ASCII text only.
    return std::u16string(s.begin(), s.end());
}

// A light helper with colours of its own, a default asset per kind and a record of notices.
class TestHelper : public KxOglLightHelper {
public:
    // The distant default has no name, so its item must take the kind's text, while the other
    // kinds get a stored name such as "Default 0". The counter shows how many lights really needed
    // a default.
    KxOglJsonLustreAsset* CreateDefaultAsset(int32_t kind) override {
        ++defaultAssets;
        AssetValues values;
        values.name = kind == eLightDistant ? "" : "Default " + std::to_string(kind);
        return NewAsset(values);
    }
    // Red follows the temperature, so 6500 gives 0.65, and the other two channels stay at 0.5. A
    // result with unequal channels therefore comes from this method and not from a preset.
    bool GetTemperatureColour(double kelvin, double* rgb) override {
        rgb[0] = kelvin / 10000;
        rgb[1] = rgb[2] = 0.5;
        return true;
    }
    // Gives a grey that tells the preset: 10 becomes 0.5 and 4 becomes 0.2.
    bool GetPresetColour(int32_t preset, double* rgb) override {
        rgb[0] = rgb[1] = rgb[2] = preset / 20.0;
        return true;
    }
    void OnRenderDataChanged(const void* item, KxOaLightSource* renderData) override {
        notices.push_back({item, renderData});
    }
    int32_t defaultAssets = 0;
    std::vector<std::pair<const void*, KxOaLightSource*>> notices;
};

class KxOpLightsElementTest : public KxOaSceneStreamTest {
protected:
    // Runs before each test body. The modules must be up before the kernel is made, since the
    // tests look for the lights element through it.
    KxOpLightsElementTest() {
        KxUResource::Init();
        KxOpAutoLock::Init();
        KxOpLightsElement::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        MakeContexts();
    }
    ~KxOpLightsElementTest() override {
        DropContexts();
        // A test body may leave its own local helper installed, so the global pointer is reset
        // before the kernel and the scenes go.
        KxOglLightHelper::Install(nullptr);
        KxUOptionSet::RemoveGlobalOption(kLimitEnable);
        KxUOptionSet::RemoveGlobalOption(kLimitNumber);
        // The kernel may still have one of the scenes as its current partition, so it goes before
        // their references are released, and the modules end only after both.
        kernel.reset();
        for (KxOaPartition* scene : scenes) KxOaBase::Release(scene);
        KxOpLightsElement::Term();
        KxOpAutoLock::Term();
        KxUResource::Term();
    }

    KxOaPartition* NewScene() {
        auto* scene = new KxOaPartition(2);
        // The fixture's own reference, given back in the destructor; it keeps the scene and its
        // lights usable through the pointers that the tests hold.
        scene->AddRef();
        scenes.push_back(scene);
        return scene;
    }
    // The default argument is evaluated at every call, so lights added without an asset argument
    // each get a new one. Passing null gives a light without an asset. The returned pointer is for
    // looking at the light, not for deleting it.
    template <typename Light>
    Light* AddLight(KxOaPartition* scene, KxOglJsonLustreAsset* asset = NewAsset()) {
        auto* light = new Light;
        light->SetAsset(asset);
        scene->AddLight(light);
        return light;
    }
    static std::vector<bool> OnStates(const KxOpLightsElement& element) {
        std::vector<bool> on;
        for (int32_t i = 0; i < element.GetRoot()->GetChildCount(); ++i)
            on.push_back(static_cast<KxOpLightItem*>(element.GetRoot()->GetChild(i))->IsOn());
        return on;
    }
    // The cast is unchecked: it holds because these tests fill the root folder with light items
    // only.
    static KxOpLightItem* ItemAt(const KxOpLightsElement& element, int32_t index) {
        return static_cast<KxOpLightItem*>(element.GetRoot()->GetChild(index));
    }

    // The item in the binary form of the saved-item trees, read back (counted for the caller),
    // with the stream's error. The read context names the kernel as the document.
    KxOpSavedItem* RoundTrip(const KxOpSavedItem* item, int32_t* error, size_t cut = 0) {
        // Writes the item into one buffer and reads it from a second that sees the same bytes less
        // the last few, so a cut of 8 loses the final eight bytes and 0 none. The caller deletes
        // the result.
        KxUStreamBuffer sink;
        WriteWith(sink, KxOpElementClass::eCurrentFileVersion,
                  [&](KxUWriteStream& writer) { KxOpSavedItem::WriteItem(writer, item); });
        KxUStreamBuffer part;
        part.SetBuffer(sink.GetData(), sink.GetLength() - cut, 1);
        KxUReadStream reader(&part);
        BeginRead(reader);
        // The kernel given here is what lets a read item look for its profile beside the
        // document's current file.
        KxOpElementReadContext context(&reader, KxOpElementRWContext::ePurposeDocument, kernel.get(), nullptr,
                                       nullptr);
        KxOpSavedItem* back = KxOpSavedItem::ReadItem(reader, &context);
        *error = reader.error;
        // Comes after the error has been copied out, so the value reported is that of reading the
        // item itself.
        reader.End(true);
        m_read->Clear();
        return back;
    }

    std::unique_ptr<KxOpKernel> kernel;
    std::vector<KxOaPartition*> scenes;
};

}  // namespace

// Every case builds a new scene and element, lets CreateLightItems apply the limit, and compares
// the on states in item order. Points are added before distant lights, so a distant light that
// stays on has won by its kind and not by its place.
TEST_F(KxOpLightsElementTest, TheLimitKeepsDistantLightsFirstThenTheOthersInOrder) {
    struct Case {
        const char* name;
        int32_t points;
        int32_t distants;
        int32_t enable;  // -1: option absent
        int32_t number;  // -1: option absent
        std::vector<bool> expected;
    };
    // A run of lit items followed by a run of dark ones; run(24, 6) is what 30 points leave under
    // the default limit of 24.
    auto run = [](int32_t on, int32_t off) {
        std::vector<bool> v(size_t(on), true);
        v.insert(v.end(), size_t(off), false);
        return v;
    };
    // Ten points are collected first, then 24 distant lights fill the limit and the last two go
    // off. No room is left for the points, so the expected states are 10 off, 24 on and 2 off.
    std::vector<bool> mixed = run(0, 10);  // the points come first and all go off
    const std::vector<bool> distant = run(24, 2);
    mixed.insert(mixed.end(), distant.begin(), distant.end());
    const Case cases[] = {
        {"30 points, default options", 30, 0, -1, -1, run(24, 6)},
        {"10 points then 26 distant", 10, 26, -1, -1, mixed},
        {"limit switched off", 30, 0, 0, -1, run(30, 0)},
        {"limit switched on explicitly", 30, 0, 1, -1, run(24, 6)},
        {"a limit of 3 with 2 distant lights last", 3, 2, -1, 3, {true, false, false, true, true}},
        {"no more lights than the limit", 24, 0, -1, -1, run(24, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.enable >= 0)
            KxUOptionSet::DefineGlobalBool(kLimitEnable, c.enable != 0, 8, 1, nullptr, nullptr);
        if (c.number >= 0) KxUOptionSet::DefineGlobalInt32(kLimitNumber, c.number, 8, 1, nullptr, nullptr);
        KxOaPartition* scene = NewScene();
        for (int32_t i = 0; i < c.points; ++i) AddLight<KxOaPointLight>(scene);
        for (int32_t i = 0; i < c.distants; ++i) AddLight<KxOaDistantLight>(scene);
        KxOpLightsElement element;
        // Set beforehand, so that finding it false afterwards proves that making the items cleared
        // it.
        element.modified = true;
        element.CreateLightItems(scene);
        EXPECT_EQ(OnStates(element), c.expected);
        EXPECT_FALSE(element.modified);
        // The scene's lights themselves are switched, and so is each asset's "on".
        for (int32_t i = 0; i < scene->Lights().GetLength(); ++i) {
            // Items and lights share an index here because every light of the scene is of a known
            // kind and gives one item.
            bool assetOn = false;
            KxOglJsonAssetEditor(scene->Lights()[i]->GetAsset()).GetBool("on", &assetOn);
            EXPECT_EQ(scene->Lights()[i]->on != 0, c.expected[size_t(i)]);
            EXPECT_EQ(assetOn, c.expected[size_t(i)]);
        }
        // The options are global: without this a case that expects them absent would see the
        // values of the one before.
        KxUOptionSet::RemoveGlobalOption(kLimitEnable);
        KxUOptionSet::RemoveGlobalOption(kLimitNumber);
    }
}

// The first pass leaves 24 of 30 points on. All are then switched on again, and a pass with
// another scene must only bring the limit back, without new items or new names.
TEST_F(KxOpLightsElementTest, ASecondPassChangesNothingButTheLimit) {
    KxOaPartition* scene = NewScene();
    for (int32_t i = 0; i < 30; ++i) AddLight<KxOaPointLight>(scene);
    KxOpLightsElement element;
    element.CreateLightItems(scene);
    for (int32_t i = 0; i < 30; ++i) ItemAt(element, i)->SetOn(true);
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < 30; ++i) names.push_back(ItemAt(element, i)->GetName());
    // The other scene holds a distant light on purpose: had it been taken in, it would show as a
    // thirty-first item and would take a place from a point.
    KxOaPartition* other = NewScene();
    AddLight<KxOaDistantLight>(other);
    element.modified = true;
    element.CreateLightItems(other);
    ASSERT_EQ(element.GetRoot()->GetChildCount(), 30);
    EXPECT_EQ(OnStates(element), [] {
        std::vector<bool> v(24, true);
        v.resize(30, false);
        return v;
    }());
    for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(ItemAt(element, i)->GetName(), names[size_t(i)]);
    EXPECT_TRUE(element.modified) << "only a pass that makes items counts as unchanged";
    // A null node takes the same early way out, so the items must survive it as well.
    element.CreateLightItems(nullptr);
    EXPECT_EQ(element.GetRoot()->GetChildCount(), 30);
}

// Five lights cover the ways to an asset and a name: the first holder of a shared asset, the
// second holder, a stored name, no asset at all, and a plain one.
TEST_F(KxOpLightsElementTest, LightsEndWithAssetsOfTheirOwnAndItemsNamedUniquely) {
    TestHelper helper;
    KxOglLightHelper::Install(&helper);
    KxOaPartition* scene = NewScene();
    KxOglJsonLustreAsset* shared = NewAsset();
    auto* first = AddLight<KxOaPointLight>(scene, shared);
    auto* second = AddLight<KxOaPointLight>(scene, shared);
    AssetValues named;
    named.name = "Lobby";
    AddLight<KxOaSpotLight>(scene, NewAsset(named));
    auto* bare = AddLight<KxOaDistantLight>(scene, nullptr);
    AddLight<KxOaPointLight>(scene);
    KxOpLightsElement element;
    element.CreateLightItems(scene);
    ASSERT_EQ(element.GetRoot()->GetChildCount(), 5);
    EXPECT_EQ(first->GetAsset(), shared);
    ASSERT_NE(second->GetAsset(), nullptr);
    EXPECT_NE(second->GetAsset(), shared) << "the second holder of an asset takes a clone";
    // Only the light without an asset asked for a default; the sharing pair was settled by
    // cloning.
    EXPECT_EQ(helper.defaultAssets, 1);
    ASSERT_NE(bare->GetAsset(), nullptr);
    // The counter in brackets runs over the texts given so far, so the last point gets (2)
    // although two other kinds stand between. "Lobby" comes from the asset, and the distant light
    // takes its kind's text because the helper's default has no name.
    const std::u16string expected[] = {u"Point light", u"Point light (1)", u"Lobby", u"Distant light",
                                       u"Point light (2)"};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        KxOpLightItem* item = ItemAt(element, i);
        EXPECT_EQ(std::u16string(item->GetName()), expected[i]);
        ASSERT_TRUE(item->HasGuid());
        KxUString guid;
        item->GetGuid().ToString(&guid);
        KxUString8 stored;
        // The asset stores its strings as UTF-8, so the GUID's wide text is converted before the
        // two are compared.
        KxUString8::FromWideUtf8(guid.GetData(), &stored, true);
        EXPECT_EQ(StringOf(item->GetLight(), "VersionGUID"), stored.GetData());
        // Finding the item by this GUID shows that the stamp came before the item was added; a
        // later one would have left the index with another key.
        EXPECT_EQ(element.GetIndex().Find(item->GetGuid()), item);
    }
    EXPECT_EQ(ItemAt(element, 2)->GetTypeId(), KxOpLightItem::eTypeSpot);
    EXPECT_EQ(ItemAt(element, 3)->GetTypeId(), KxOpLightItem::eTypeDistant);

    // Without a helper a light without an asset keeps none, and its item reads the defaults.
    KxOglLightHelper::Install(nullptr);
    KxOaPartition* plain = NewScene();
    AddLight<KxOaPointLight>(plain, nullptr);
    KxOpLightsElement bareElement;
    bareElement.CreateLightItems(plain);
    KxOpLightItem* item = ItemAt(bareElement, 0);
    EXPECT_EQ(item->GetLight()->GetAsset(), nullptr);
    // Filled with nines, so a sum of 0 proves that the call wrote black and did not merely leave
    // the array alone.
    double rgb[3] = {9, 9, 9};
    item->GetLightColour(rgb);
    EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
    EXPECT_EQ(item->GetIntensityUnits(), 0);
    // With no asset to ask, the state must come from the light's own flag, and switching it must
    // work there too.
    EXPECT_TRUE(item->IsOn());
    item->SetOn(false);
    EXPECT_FALSE(item->IsOn());
}

// Reading an item looks for its profile and keeps the web distribution only when the file is
// found. Making an item from a scene light is checked separately at the end.
TEST_F(KxOpLightsElementTest, WebLightsKeepOnlyAProfileThatCanBeFound) {
    KxTestTempDir dir;
    const std::string given = dir.File("given.ies");
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything looks for it.
    std::ofstream(given) << "IESNA:LM-63-2002\n";
    const std::string besideFolder = dir.File("models");
    std::filesystem::create_directories(besideFolder);
    std::ofstream(besideFolder + "/beside.ies") << "IESNA:LM-63-2002\n";
    // Only the folder of this path matters: plant.zor itself is not written, but beside.ies lies
    // next to where it would be.
    kernel->SetCurrentFileName(Wide(besideFolder + "/plant.zor").c_str());

    struct Case {
        const char* name;
        std::string profile;
        bool web;              // the item keeps a web distribution
        std::string resolved;  // the profile afterwards
    };
    // The second case names a folder that does not exist, so only the file name can lead to the
    // copy beside the document. The last one swaps the four characters ".ies" for ".txt", which
    // must be refused for its extension.
    const Case cases[] = {
        {"found as given", given, true, given},
        {"found beside the document", dir.File("elsewhere/beside.ies"), true, besideFolder + "/beside.ies"},
        {"missing everywhere", dir.File("missing.ies"), false, ""},
        {"not a profile", given.substr(0, given.size() - 4) + ".txt", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetValues values;
        values.distribution = 3;
        values.objectType = 1;
        values.areaType = 1;
        values.profile = c.profile;
        auto* light = new KxOaSpotLight;
        light->SetAsset(NewAsset(values));
        // Built directly and not through an element, so the asset still says distribution 3 when
        // it is written, and any change seen afterwards was made by reading.
        KxOpLightItemWeb item(light);
        int32_t error = -1;
        KxOpSavedItem* back = RoundTrip(&item, &error);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        auto* web = dynamic_cast<KxOpLightItemWeb*>(back);
        ASSERT_NE(web, nullptr);
        KxUString profile;
        web->GetProfileFileName(&profile);
        EXPECT_EQ(Text(profile), Wide(c.resolved));
        EXPECT_EQ(IntOf(web->GetLight(), "distribution"), c.web ? 3 : 0);
        EXPECT_EQ(IntOf(web->GetLight(), "lightobjecttype"), c.web ? 1 : 0);
        // A lost profile turns the light into the plain sphere: area type 3 with radius 0.005 in
        // place of the 1 and 0.1 that were written.
        EXPECT_EQ(IntOf(web->GetLight(), "lightobjectareatype"), c.web ? 1 : 3);
        EXPECT_EQ(DoubleOf(web->GetLight(), "sphere_radius"), c.web ? 0.1 : 0.005);
        delete back;
    }

    // Made from a scene, a spot light of web distribution without a profile keeps its web item
    // but a plain distribution.
    AssetValues values;
    values.distribution = 3;
    values.objectType = 1;
    KxOaPartition* scene = NewScene();
    auto* spot = AddLight<KxOaSpotLight>(scene, NewAsset(values));
    // Changed after the first asset was built, so only the second light has a profile.
    values.profile = given;
    auto* profiled = AddLight<KxOaSpotLight>(scene, NewAsset(values));
    KxOpLightsElement element;
    element.CreateLightItems(scene);
    // The asset alone is reset: the item was already made as a web item and keeps that type and
    // its name.
    EXPECT_EQ(ItemAt(element, 0)->GetTypeId(), KxOpLightItem::eTypeWeb);
    EXPECT_EQ(std::u16string(ItemAt(element, 0)->GetName()), u"Web light");
    EXPECT_EQ(IntOf(spot, "distribution"), 0);
    EXPECT_EQ(IntOf(spot, "lightobjecttype"), 0);
    EXPECT_EQ(IntOf(profiled, "distribution"), 3);
    EXPECT_EQ(IntOf(profiled, "lightobjecttype"), 1);
}

// Writes and reads a point, a distant, a spot and a base item without a light, and compares type,
// kind, name, GUID, both vectors and the light's settings.
TEST_F(KxOpLightsElementTest, EachKindRoundTripsInBinaryForm) {
    auto* point = new KxOaPointLight;
    point->position = {1, 2, 3};
    point->attenuation = {1, 0.5, 0.25};
    // A vector of length one, as 0.36 + 0.64 = 1, with two different parts so that swapped
    // coordinates would show.
    auto* distant = new KxOaDistantLight({0, 0.6, 0.8});
    auto* spot = new KxOaSpotLight;
    spot->position = {4, 5, 6};
    spot->direction = {0, 1, 0};
    spot->cutoff = 0.5;
    for (KxOaLight* light : std::initializer_list<KxOaLight*>{point, distant, spot})
        light->SetAsset(NewAsset());
    std::vector<std::unique_ptr<KxOpLightItem>> items;
    items.emplace_back(new KxOpLightItemPoint(point));
    items.emplace_back(new KxOpLightItemDistant(distant));
    items.emplace_back(new KxOpLightItemSpot(spot));
    items.emplace_back(new KxOpLightItem(KxOpLightItem::eTypeLight, nullptr));
    // In the order of the items above: point 0, distant 2, spot 1, and 5 for the base item, which
    // has no light kind.
    const int32_t kinds[] = {0, 2, 1, 5};
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        KxOpLightItem& item = *items[i];
        item.SetName(u"Lamp");
        item.StampVersionGuid();
        int32_t error = -1;
        std::unique_ptr<KxOpSavedItem> back(RoundTrip(&item, &error));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(error, 0);
        auto* light = dynamic_cast<KxOpLightItem*>(back.get());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetTypeId(), item.GetTypeId());
        EXPECT_EQ(light->GetKind(), 4);
        EXPECT_EQ(light->GetLightKind(), kinds[i]);
        EXPECT_EQ(std::u16string(light->GetName()), u"Lamp");
        EXPECT_TRUE(light->GetGuid().Equals(item.GetGuid()));
        EXPECT_EQ(light->GetPosition().x, item.GetPosition().x);
        EXPECT_EQ(light->GetPosition().z, item.GetPosition().z);
        EXPECT_EQ(light->GetDirection().y, item.GetDirection().y);
        EXPECT_EQ(light->GetDirection().z, item.GetDirection().z);
        // The base item was written with a null light and must come back with one; there are no
        // settings to compare.
        if (!item.GetLight()) {
            EXPECT_EQ(light->GetLight(), nullptr);
            continue;
        }
        ASSERT_NE(light->GetLight(), nullptr);
        // Reading must build a light of its own; the settings are then compared by IsSameLight and
        // not by address.
        EXPECT_NE(light->GetLight(), item.GetLight());
        EXPECT_TRUE(KxOaLight::IsSameLight(light->GetLight(), item.GetLight()));
    }
    // What the constructors set: a point looks down -z, a distant light sits at the origin along
    // its own direction, and a spot aims at position plus direction, here y = 5 + 1 = 6.
    EXPECT_EQ(items[0]->GetDirection().z, -1);
    EXPECT_EQ(items[1]->GetPosition().x, 0);
    EXPECT_EQ(items[1]->GetDirection().z, 0.8);
    EXPECT_EQ(items[2]->GetDirection().y, 6) << "a spot item keeps its target";

    // Reading gives a point or spot light without an area the plain sphere.
    AssetValues values;
    values.areaType = 0;
    auto* arealess = new KxOaPointLight;
    arealess->SetAsset(NewAsset(values));
    KxOpLightItemPoint item(arealess);
    int32_t error = -1;
    std::unique_ptr<KxOpSavedItem> back(RoundTrip(&item, &error));
    auto* read = static_cast<KxOpLightItem*>(back.get());
    EXPECT_EQ(IntOf(read->GetLight(), "lightobjectareatype"), 3);
    EXPECT_EQ(DoubleOf(read->GetLight(), "sphere_radius"), 0.005);
    EXPECT_EQ(IntOf(arealess, "lightobjectareatype"), 0) << "the written item is left alone";
}

// First a stream whose reference leads to something other than a light, which must still read to
// the end, then whole items cut short, which must report an error.
TEST_F(KxOpLightsElementTest, DamagedItemsReadWithoutALightOrWithTheStreamError) {
    // Another scene object where the light belongs: no light, and every asset read its default.
    KxUStreamBuffer sink;
    auto* group = new KxOaExGroup;
    // The test's own hold keeps the group alive while both items are being written; it is released
    // once the bytes are done.
    group->AddRef();
    WriteWith(sink, KxOpElementClass::eCurrentFileVersion, [&](KxUWriteStream& writer) {
        for (int32_t i = 0; i < 2; ++i) {
            // Lays an item out by hand in the order reading expects: type word, saved-item part,
            // object reference, position, direction.
            writer.WriteKind11Word(KxOpLightItem::eTypePoint);
            KxOpLightItemPoint empty;
            // The qualified call writes the saved-item part alone; the virtual one would add a
            // null light and its own vectors.
            empty.KxOpSavedItem::WriteBinary(writer);
            KxOaWriteObject(&writer, group);  // the second item refers back to the same group
            const double position[3] = {1, 2, 3};
            writer.WriteRealArray(position, 3);
            writer.WriteRealArray(position, 3);
        }
    });
    KxOaBase::Release(group);
    KxUReadStream reader(&sink);
    BeginRead(reader);
    // The items live as long as the stream, as the items of a tree being read do.
    std::vector<std::unique_ptr<KxOpSavedItem>> read;
    for (int32_t i = 0; i < 2; ++i) {
        read.emplace_back(KxOpSavedItem::ReadItem(reader, nullptr));
        ASSERT_NE(read.back(), nullptr);
        auto* item = static_cast<KxOpLightItem*>(read.back().get());
        EXPECT_EQ(item->GetLight(), nullptr);
        EXPECT_FALSE(item->IsOn());
        // Must do nothing, as there is neither a light nor an asset to take the change.
        item->SetOn(true);
        double rgb[3] = {7, 7, 7};
        item->GetLightColour(rgb);
        EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
        item->GetFilterColour(rgb);
        EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
        EXPECT_EQ(item->GetIntensityUnits(), 0);
        KxUString profile;
        // The name has nowhere to go without an asset, so reading it back gives an empty text.
        item->SetProfileFileName(u"x.ies");
        item->GetProfileFileName(&profile);
        EXPECT_EQ(profile.GetLength(), 0);
        // The position follows the reference in the stream, so a right value shows that reading
        // stayed in step after the wrong object.
        EXPECT_EQ(item->GetPosition().y, 2);
    }
    EXPECT_EQ(reader.error, 0);
    reader.End(true);
    m_read->Clear();

    // Every cut of a whole item ends with the stream's error.
    auto* light = new KxOaSpotLight;
    light->SetAsset(NewAsset());
    KxOpLightItemSpot item(light);
    item.SetName(u"Cut");
    // The number of bytes missing from the end, from a single byte up to 60, so that the data ends
    // at different places within the item.
    for (const size_t cut : {1, 8, 24, 40, 60}) {
        SCOPED_TRACE(cut);
        // Starts at 0, so that only an error really reported by the stream lets the check pass.
        int32_t error = 0;
        std::unique_ptr<KxOpSavedItem> back(RoundTrip(&item, &error, cut));
        EXPECT_NE(error, 0);
    }
}

// Each case sets units, preset and filter in a new asset and compares the colour read through a
// point item. The filter halves red alone, so every expected red is half of the unfiltered one.
TEST_F(KxOpLightsElementTest, TheLightColourFollowsTheUnitsPresetsAndFilter) {
    TestHelper helper;
    struct Case {
        const char* name;
        bool withHelper;
        int32_t units;
        int32_t preset;
        double expected[3];
    };
    // Units 1 take the asset's colour: (1, 0.25, 0.25) times the filter gives (0.5, 0.25, 0.25).
    // Otherwise preset 10 gives 0.5 in each channel, so red ends at 0.25. Preset 20 stands for the
    // temperature: 6500 gives red 0.65, halved to 0.325. Preset 21 is unknown and gives black.
    const Case cases[] = {
        {"colour units", true, 1, 0, {0.5, 0.25, 0.25}},
        {"a preset", true, 0, 10, {0.25, 0.5, 0.5}},
        {"a temperature", true, 0, 20, {0.325, 0.5, 0.5}},
        {"an unknown preset", true, 0, 21, {0, 0, 0}},
        {"a preset without the helper", false, 0, 10, {0, 0, 0}},
        {"other units take the preset", true, 2, 4, {0.1, 0.2, 0.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One case runs with no helper installed, where a preset has nobody to give it a colour
        // and must come out black.
        KxOglLightHelper::Install(c.withHelper ? &helper : nullptr);
        AssetValues values;
        values.colourUnits = c.units;
        values.preset = c.preset;
        values.filter[0] = 0.5;
        values.filter[1] = values.filter[2] = 1;
        values.rgb[1] = values.rgb[2] = 0.25;
        auto* light = new KxOaPointLight;
        light->SetAsset(NewAsset(values));
        KxOpLightItemPoint item(light);
        double rgb[3] = {9, 9, 9};
        item.GetLightColour(rgb);
        for (int32_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(rgb[i], c.expected[i]) << i;
    }
    EXPECT_EQ(KxOpLightItemPoint(nullptr).GetIntensityUnits(), 0);

    // A distant item stores its light colour as the asset's colour.
    KxOglLightHelper::Install(&helper);
    AssetValues values;
    // The asset starts with red 1 in "rgbLightColor" and preset 10, which is 0.5. Building the
    // item alone must replace the stored colour, so finding 0.5 shows that the constructor wrote
    // it.
    values.colourUnits = 0;
    values.preset = 10;
    auto* distant = new KxOaDistantLight;
    distant->SetAsset(NewAsset(values));
    KxOpLightItemDistant item(distant);
    double rgb[3];
    double alpha = 0;
    KxOglJsonAssetEditor(distant->GetAsset()).GetColor("rgbLightColor", rgb, &alpha);
    EXPECT_DOUBLE_EQ(rgb[0], 0.5);
    EXPECT_EQ(item.GetIntensityUnits(), 2);
}

// Follows three items through a move, exchanges of single parts and a clone, and checks the scene
// lights each time, since changing only the item would leave the picture as it was.
TEST_F(KxOpLightsElementTest, TransformsExchangesAndClonesReachTheLights) {
    TestHelper helper;
    KxOglLightHelper::Install(&helper);
    auto* point = new KxOaPointLight;
    point->position = {1, 0, 0};
    auto* spot = new KxOaSpotLight;
    spot->position = {0, 0, 2};
    spot->direction = {0, 0, -1};
    auto* distant = new KxOaDistantLight({1, 0, 0});
    for (KxOaLight* light : std::initializer_list<KxOaLight*>{point, spot, distant})
        light->SetAsset(NewAsset());
    KxOpLightItemPoint pointItem(point);
    KxOpLightItemSpot spotItem(spot);
    KxOpLightItemDistant distantItem(distant);

    KxLTransform3f move;
    const KxLVec3f offset = {10, 20, 30};
    KxLTransform3f::Translate(&move, &offset);
    pointItem.ApplyTransform(move);
    spotItem.ApplyTransform(move);
    distantItem.ApplyTransform(move);
    // The point goes from (1, 0, 0) to (11, 20, 30). The spot's position and its target (0, 0, 1)
    // both move by the offset, so z becomes 32 while their difference, the direction, stays (0, 0,
    // -1).
    EXPECT_EQ(point->position.x, 11);
    EXPECT_EQ(point->position.z, 30);
    EXPECT_EQ(spot->position.z, 32);
    EXPECT_DOUBLE_EQ(spot->direction.z, -1);
    EXPECT_DOUBLE_EQ(distant->direction.x, 1) << "a translation leaves the direction";

    // Positions and targets change places; the lights follow.
    spotItem.SetDirection({10, 25, 32});
    // This spot has no asset, so the exchange of targets must work without one.
    KxOpLightItemSpot otherSpot(new KxOaSpotLight);
    spotItem.ExchangeParts(otherSpot, KxOpLightItem::ePartDirection);
    EXPECT_EQ(otherSpot.GetDirection().y, 25);
    // The point item stands at (11, 20, 30) and the spot item at (10, 20, 32), so after the
    // exchange the point has z 32 and the spot x 11.
    pointItem.ExchangeParts(spotItem, KxOpLightItem::ePartPosition);
    EXPECT_EQ(point->position.z, 32);
    EXPECT_EQ(spot->position.x, 11);

    // The lights themselves change hands, and the helper hears of both.
    auto* source = new KxOaLightSource;
    spot->SetSource(source);
    KxOaLight* before = otherSpot.GetLight();
    spotItem.ExchangeParts(otherSpot, KxOpLightItem::ePartLight);
    EXPECT_EQ(otherSpot.GetLight(), spot);
    EXPECT_EQ(spotItem.GetLight(), before);
    // Two notices in all, so the earlier exchanges of position and direction sent none. The second
    // is for the other item, which now holds the light with the source.
    ASSERT_EQ(helper.notices.size(), 2u);
    EXPECT_EQ(helper.notices[1].first, &otherSpot);
    EXPECT_EQ(helper.notices[1].second, source);
    otherSpot.SetOn(false);
    EXPECT_FALSE(spot->on);

    // A clone has a light of its own with the same settings, asset text and render data.
    std::unique_ptr<KxOpSavedItem> clone(otherSpot.Clone());
    auto* copy = dynamic_cast<KxOpLightItemSpot*>(clone.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetLight(), spot);
    EXPECT_TRUE(KxOaLight::IsSameLight(copy->GetLight(), spot));
    EXPECT_NE(copy->GetLight()->GetAsset(), spot->GetAsset());
    EXPECT_EQ(copy->GetLight()->GetSource(), source);
    // One count for each of the two lights: the clone shares the render data but has its own light
    // and asset.
    EXPECT_EQ(source->refCount, 2);
    copy->SetOn(true);
    EXPECT_FALSE(spot->on) << "the clone's edits stay its own";
    EXPECT_EQ(KxOpCloneLight(nullptr), nullptr);
}

TEST_F(KxOpLightsElementTest, ModelTransformsMoveTheItemsAndTheCacheCountsItsObjects) {
    KxOaPartition* scene = NewScene();
    auto* point = AddLight<KxOaPointLight>(scene);
    // Set before the items are made, as the item takes its position from the light at that moment.
    point->position = {1, 1, 1};
    // Held by pointer, so that the test can destroy the element midway and look at the counts
    // afterwards.
    auto element = std::make_unique<KxOpLightsElement>();
    element->CreateLightItems(scene);
    KxLTransform3f move;
    const KxLVec3f offset = {0, 0, 5};
    KxLTransform3f::Translate(&move, &offset);
    KxOpModelAction action(move, 0);
    element->ApplyModelAction(action);
    EXPECT_EQ(point->position.z, 6);
    // An action of another kind goes to the base class and must leave the light where it is.
    KxOpModelAction filter(KxOpModelAction::eFilter);
    element->ApplyModelAction(filter);
    EXPECT_EQ(point->position.z, 6);

    auto* kept = new KxOaLightSource;
    // A new source starts with a count of 0, so this hold makes it 1 and the cache's makes it 2.
    // It also keeps the object from being deleted when the cache lets go.
    ++kept->refCount;  // the test's own hold
    auto* replaced = new KxOaLightSource;
    ++replaced->refCount;
    element->SetCachedRenderData(u"{a}", replaced);
    EXPECT_EQ(replaced->refCount, 2);
    element->SetCachedRenderData(u"{a}", kept);
    EXPECT_EQ(replaced->refCount, 1);
    EXPECT_EQ(element->GetCachedRenderData(u"{a}"), kept);
    EXPECT_EQ(element->GetCachedRenderData(u"{b}"), nullptr);
    // Nobody else counts this one, so the element's destructor finds it at 1 and deletes it.
    element->SetCachedRenderData(u"{b}", new KxOaLightSource);  // the cache alone holds it
    EXPECT_EQ(kept->refCount, 2);
    element.reset();
    EXPECT_EQ(kept->refCount, 1);
    // Each source is down to the test's own hold by now, so it can be deleted directly.
    delete kept;
    delete replaced;
}

// Goes through the kernel: a scene without lights receives default ones, the element makes items
// for them, and none of this may count as a change to the document.
TEST_F(KxOpLightsElementTest, DefaultLightsReachTheElementAsNoChange) {
    KxOaPartition* scene = NewScene();
    kernel->SetCurrentPartition(scene);
    kernel->EnsureDefaultLights();
    KxOpElementClass* lights = KxOpLightsElement::GetClass();
    ASSERT_NE(lights, nullptr);
    // The class's index is how the kernel finds its element, so the class must be registered
    // before this.
    auto* element = dynamic_cast<KxOpLightsElement*>(kernel->GetElement(lights->index));
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetRoot()->GetChildCount(), 2);
    // The same pointer as in the scene: an item refers to the scene's light and holds no copy of
    // it.
    EXPECT_EQ(ItemAt(*element, 0)->GetLight(), scene->Lights()[0]);
    EXPECT_EQ(ItemAt(*element, 1)->GetTypeId(), KxOpLightItem::eTypeDistant);
    // Rests on CreateLightItems clearing the modified flag after it has made the items.
    EXPECT_FALSE(kernel->IsClassChanged(lights->index));
    EXPECT_FALSE(element->modified);
    EXPECT_EQ(lights->flags, 0x9333);
    EXPECT_EQ(lights->minVersion, 416);
    EXPECT_EQ(lights->maxVersion, 449);

    // A scene with lights of its own keeps them; the items already made stay.
    KxOaPartition* lit = NewScene();
    AddLight<KxOaPointLight>(lit);
    kernel->SetCurrentPartition(lit);
    kernel->EnsureDefaultLights();
    EXPECT_EQ(lit->Lights().GetLength(), 1);
    // The root folder already held two items, so the new scene's light gives no third one.
    EXPECT_EQ(element->GetRoot()->GetChildCount(), 2);
}

}  // namespace lights_element_test
