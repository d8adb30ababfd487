/*
 * Saves a document holding both rendering elements, opens the file again and compares what comes
 * back, first with a full save and then with a temporary save for an older version. The fixture
 * opens the document and checks that both element classes exist; Make fetches an element for
 * editing, Find looks one up after a reopening, and HasChunk inspects the file itself. The steps
 * build on each other: the second save writes what the kernel read back from the first file.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel_ex.h"
#include "tools/render_setting_element.h"
#include "tools/tone_mapping_element.h"
#include "views/shadow_material_document_testing.h"

namespace render_elements_document_test {
namespace {

using zor_plugin_testing::ChunkBodies;
using zor_plugin_testing::Wide;

// A document of our writer opened through the kernel, given both rendering elements.
class RenderElementsDocument : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenDocument(2));
        ASSERT_NE(KxOpRenderSettingElement::GetClass(), nullptr) << "the kernel module starts the classes";
        ASSERT_NE(KxOpToneMappingElement::GetClass(), nullptr);
    }
    template <typename Element>
    Element* Make() {
        // The lock supplies the registration for the edit, so it has to be taken first and held
        // across the call. The cast gives null for a missing element or one of another class,
        // which the caller asserts against.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Element::GetClass(), kernel.get(), 0, nullptr);
        return dynamic_cast<Element*>(
            kernel->GetElementForEdit(Element::GetClass()->index, lock.GetRegistration()));
    }
    template <typename Element>
    Element* Find() {
        return dynamic_cast<Element*>(kernel->GetElement(Element::GetClass()->index));
    }
    static bool HasChunk(const std::string& path, const char* className) {
        // A match anywhere in the chunk's name counts, so className need not be the whole name.
        for (const auto& [name, body] : ChunkBodies(path))
            if (name.find(className) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST_F(RenderElementsDocument, BothElementsComeBackFromTheSavedDocumentAndOnlyTheirVersionsCarryThem) {
    KxOpRenderSettingElement* render = Make<KxOpRenderSettingElement>();
    KxOpToneMappingElement* tone = Make<KxOpToneMappingElement>();
    ASSERT_NE(render, nullptr);
    ASSERT_NE(tone, nullptr);
    // All six values differ, so a swapped or shifted slot fails the byte comparison after
    // reopening.
    const int32_t settings[6] = {4, 3, 2, 1, -1, 8};
    std::memcpy(render->settings, settings, sizeof(settings));
    tone->settings.value3 = 2.5;
    tone->settings.value5 = 5600.0;
    tone->settings.flag = false;
    // A copy, because the element tone points to belongs to the document that Open replaces. It
    // also keeps value1, which the test leaves at its default.
    const KxOpToneMappingSettings values = tone->settings;

    const std::string path = dir.File("rendering.zor");
    ASSERT_TRUE(kernel->Save(Wide(path).c_str(), nullptr));
    EXPECT_TRUE(HasChunk(path, "KxOpRenderSettingElement"));
    EXPECT_TRUE(HasChunk(path, "KxOpToneMappingElement"));
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    ASSERT_NE(Find<KxOpRenderSettingElement>(), nullptr);
    EXPECT_EQ(std::memcmp(Find<KxOpRenderSettingElement>()->settings, settings, sizeof(settings)), 0);
    ASSERT_NE(Find<KxOpToneMappingElement>(), nullptr);
    const KxOpToneMappingSettings& read = Find<KxOpToneMappingElement>()->settings;
    EXPECT_EQ(read.value1, values.value1);
    EXPECT_EQ(read.value3, 2.5);
    EXPECT_EQ(read.value5, 5600.0);
    EXPECT_FALSE(read.flag);

    const std::string old = dir.File("old.zor");
    // 432 is one below the first version that carries the render settings, so this file separates
    // the two elements.
    ASSERT_TRUE(kernel->SaveTemporaryDocument(Wide(old).c_str(), 432, nullptr));
    EXPECT_TRUE(HasChunk(old, "KxOpToneMappingElement"));
    EXPECT_FALSE(HasChunk(old, "KxOpRenderSettingElement")) << "written from version 433";
    ASSERT_LT(kernel->Open(Wide(old).c_str(), nullptr), 64u);
    // Null also shows that the settings read from the first file do not linger in the kernel.
    EXPECT_EQ(Find<KxOpRenderSettingElement>(), nullptr);
    ASSERT_NE(Find<KxOpToneMappingElement>(), nullptr);
    EXPECT_EQ(Find<KxOpToneMappingElement>()->settings.value5, 5600.0);
}

}  // namespace render_elements_document_test
