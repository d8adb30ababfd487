/*
 * Runs texture spaces through a whole document: values are set on two leaf occurrences in named
 * edits, undone and redone, saved, and found again after the file is opened. The path goes from
 * the kernel's edit step into the path-dictionary element and its protocol, then through the
 * document's chunks and back. Leaf links belong to the document that is open, so they are
 * collected again after reopening and before the next lookup. A second test copies the element and
 * checks that the copy holds its own values.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel_ex.h"
#include "scene/instance_link.h"
#include "views/shadow_material_document_testing.h"
#include "views/texture_space.h"
#include "views/texture_space_element.h"
#include "views/texture_space_testing.h"

namespace texture_space_document_test {
namespace {

using texture_space_testing::Changed;
using texture_space_testing::Same;
using zor_plugin_testing::ChunkBodies;
using zor_plugin_testing::Wide;

// A document of our writer opened through the kernel, whose first two leaf occurrences get
// texture spaces in undoable steps.
class TextureSpaceDocument : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    // The class index is looked up at run time because the registry assigns it. The first
    // assertion on the class shows that starting the kernel was enough, with no Init call in the
    // test.
    void SetUp() override {
        ASSERT_TRUE(OpenDocument(4));
        ASSERT_NE(KxOpTextureSpaceElement::GetClass(), nullptr) << "the kernel module starts the class";
        classIndex = KxOpTextureSpaceElement::GetClass()->index;
        Leaves();
    }
    // Must run again after an Open before At is used with the new document, because the old links
    // are not keys of its dictionary.
    void Leaves() {
        leaves = SceneLeaves();
        ASSERT_GE(leaves.size(), 2u);
    }
    // Null when the document holds no such element, because a dynamic_cast of null is null. The
    // last check of the save test depends on this.
    KxOpTextureSpaceElement* Element() {
        return dynamic_cast<KxOpTextureSpaceElement*>(kernel->GetElement(classIndex));
    }
    // The result is borrowed from the element. Null covers both a missing element and a leaf
    // without a value.
    const KxOpTextureSpace* At(size_t leaf) {
        KxOpTextureSpaceElement* element = Element();
        return element ? element->Find(leaves[leaf]) : nullptr;
    }
    // The element takes over the space, so callers pass a clone or a fresh object. The begin and
    // end calls make the change one undo step.
    void Set(const char16_t* name, size_t leaf, KxOpTextureSpace* space) {
        kernel->BeginEdit(name);
        EXPECT_EQ(KxOpPathDictElement::SetValue(kernel.get(), classIndex, leaves[leaf], space), 1);
        kernel->EndEdit();
    }
    // The name of the document's texture-space chunk, empty when it has none.
    static std::string TextureSpaceChunk(const std::string& path) {
        // The class name is searched for inside the chunk name, so a chunk name that holds more
        // than the class name still matches.
        for (const auto& [name, body] : ChunkBodies(path))
            if (name.find(KxOpTextureSpaceElement::kClassName) != std::string::npos) return name;
        return std::string();
    }

    int32_t classIndex = -1;
    std::vector<KxOaGeometryLink*> leaves;
};

}  // namespace

TEST_F(TextureSpaceDocument, SpacesSetInStepsUndoRedoAndComeBackFromTheSavedDocument) {
    const std::unique_ptr<KxOpTextureSpace> box(Changed(KxOpTextureSpace::eBox, 1));
    const std::unique_ptr<KxOpTextureSpace> cylinder(Changed(KxOpTextureSpace::eCylinder, 2));
    // Clones go in, so box and cylinder stay with the test as references that undo, redo and
    // reopening cannot touch.
    Set(u"Box", 0, box->Clone());
    Set(u"Cylinder", 1, cylinder->Clone());
    ASSERT_NE(At(0), nullptr);
    ASSERT_NE(At(1), nullptr);

    ASSERT_TRUE(kernel->Undo());
    ASSERT_NE(At(0), nullptr);
    EXPECT_TRUE(Same(*At(0), *box));
    EXPECT_EQ(At(1), nullptr) << "the second step is undone";
    ASSERT_TRUE(kernel->Redo());
    ASSERT_NE(At(1), nullptr);
    EXPECT_TRUE(Same(*At(1), *cylinder));
    EXPECT_TRUE(Same(*At(0), *box));

    const std::string path = dir.File("spaces.zor");
    ASSERT_TRUE(kernel->Save(Wide(path).c_str(), nullptr));
    EXPECT_FALSE(TextureSpaceChunk(path).empty());
    // Results below 64 count as an opened document here, so the test does not insist on 0.
    ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
    Leaves();
    ASSERT_NE(Element(), nullptr);
    ASSERT_NE(At(0), nullptr);
    ASSERT_NE(At(1), nullptr);
    EXPECT_TRUE(Same(*At(0), *box));
    EXPECT_TRUE(Same(*At(1), *cylinder));
    EXPECT_EQ(Element()->GetDict().GetLinkValues().Count(), 2u);

    const std::string old = dir.File("old.zor");
    // Version 421 is one below eMinVersion, so the element is left out of the file as a whole and
    // reopening gives none.
    ASSERT_TRUE(kernel->SaveTemporaryDocument(Wide(old).c_str(), 421, nullptr));
    EXPECT_EQ(TextureSpaceChunk(old), std::string()) << "the class is written from version 422";
    ASSERT_LT(kernel->Open(Wide(old).c_str(), nullptr), 64u);
    EXPECT_EQ(Element(), nullptr);
}

TEST_F(TextureSpaceDocument, ACopyOfTheDocumentsElementClonesEveryValueAndOutlivesIt) {
    Set(u"Box", 0, Changed(KxOpTextureSpace::eBox));
    Set(u"Plane", 1, Changed(KxOpTextureSpace::ePlane));
    // CreateNew yields an empty element of the same class, and CopyFrom then fills it by cloning
    // each value through the protocol.
    std::unique_ptr<KxOpElement> copy(Element()->CreateNew());
    copy->CopyFrom(*Element());
    auto* copied = dynamic_cast<KxOpTextureSpaceElement*>(copy.get());
    ASSERT_NE(copied, nullptr);
    for (size_t leaf : {0u, 1u}) {
        ASSERT_NE(copied->Find(leaves[leaf]), nullptr);
        EXPECT_NE(copied->Find(leaves[leaf]), At(leaf));
        EXPECT_TRUE(Same(*copied->Find(leaves[leaf]), *At(leaf)));
    }
    const std::unique_ptr<KxOpTextureSpace> plane(copied->Find(leaves[1])->Clone());
    kernel.reset();
    // The temporary unique_ptr lives until the end of the full expression, so the fresh plane is
    // valid during the comparison and freed after it.
    EXPECT_TRUE(Same(*plane, *std::unique_ptr<KxOpTextureSpace>(Changed(KxOpTextureSpace::ePlane))));
    EXPECT_TRUE(Same(*copied->Find(leaves[1]), *plane)) << "the copy's values are its own";
}

}  // namespace texture_space_document_test
