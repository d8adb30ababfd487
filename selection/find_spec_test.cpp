/*
 * Tests find conditions, the specification that groups them and the locator that gives its scope,
 * on a small tree of links instead of a document. Written and Read are the shared path through
 * storage: each sets up a stream and a path table, then hands both to a lambda that calls the form
 * under test. Most storage tests fill the target with something first, so a read that adds instead
 * of replacing is caught. The version numbers sit on either side of the points where the stored
 * form changes: 6, 36 and 60.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/kernel_events.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "scene/group.h"
#include "scene/name_stream.h"
#include "scene/path_index_table.h"
#include "scene/type_registry.h"
#include "selection/find.h"
#include "selection/selection_testing.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "testing/held_names.h"

namespace {

class KxOpFindSpecTest : public ::testing::Test {
protected:
    // The name and selection modules are started before the tree and the names are made, and the
    // destructor undoes this backwards.
    KxOpFindSpecTest() {
        KxOaGroup::Initialise();
        KxOaName::Initialise();
        KxOpSelection::Init();
        m_tree = std::make_unique<selection_testing::LinkTree>();
        m_category = m_names.Make(u"Element", "Element");
        m_property = m_names.Make(u"Width", "Width");
    }
    ~KxOpFindSpecTest() override {
        m_names.Release();
        // Reset by hand because members are destroyed only after the destructor's body, when the
        // modules below would already be down.
        m_tree.reset();
        KxOpSelection::Term();
        KxOaName::Terminate();
        KxOaGroup::Terminate();
    }

    // Gives the bytes the lambda writes at the given version. The table is numbered first, so the
    // lambda can write links as indices.
    template <typename WriteBody>
    Bytes Written(int32_t version, WriteBody write) {
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        writer.SetSchema(KxOaGetStreamFormat());  // names travel as its objects
        writer.schemaVersion = version;
        EXPECT_TRUE(writer.Begin(false, false));
        KxOaPathIndexTable table;
        table.SetPartition(m_tree->root);
        table.NumberAll(&writer);
        write(writer, table);
        EXPECT_TRUE(writer.End());
        return Contents(buffer);
    }
    // The reader's error.
    template <typename ReadBody>
    int32_t Read(const Bytes& bytes, int32_t version, ReadBody read) {
        KxUStreamBuffer buffer;
        buffer.SetBuffer(bytes.data(), bytes.size(), 1);
        KxUReadStream reader(&buffer);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = version;
        EXPECT_TRUE(reader.Begin(false, false));
        // Assigned after Begin so that the body is read as data of exactly this version.
        reader.dataVersion = version;
        KxOaPathIndexTable table;
        table.SetPartition(m_tree->root);
        table.CollectAll(&reader);
        read(reader, table);
        // Kept before End, so that closing a stream cut short does not alter the answer.
        const int32_t error = reader.error;
        reader.End(true);
        return error;
    }

    // The condition comes back as a bare pointer: a test either hands it to AddCondition or holds
    // it in a unique_ptr.
    KxOpFindCondition* Condition(int32_t flags, int32_t test, double value) {
        KxUData data;
        data.SetDouble(value, KxUData::eLinear);
        auto* condition = new KxOpFindCondition;
        condition->Construct(m_category, m_property, flags, test, data);
        return condition;
    }

    std::unique_ptr<selection_testing::LinkTree> m_tree;
    KxTestHeldNames m_names;
    KxUName* m_category;
    KxUName* m_property;
};

TEST_F(KxOpFindSpecTest, ConditionsCompareAndDerive) {
    std::unique_ptr<KxOpFindCondition> a(Condition(0, eFindGreaterThan, 2.5));
    std::unique_ptr<KxOpFindCondition> b(Condition(0, eFindGreaterThan, 2.5));
    EXPECT_TRUE(*a == *b);
    b->SetPropertyName(m_names.Make(u"Width", "Width"));  // an equal name, not the same object
    EXPECT_TRUE(*a == *b);
    // Dropping the property name on one side alone has to break equality, so a missing name does
    // not act as a wildcard here.
    b->SetPropertyName(nullptr);
    EXPECT_FALSE(*a == *b);

    KxOpFindCondition negated;
    a->MakeNegated(&negated);
    EXPECT_EQ(negated.GetFlags(), eNegate);
    EXPECT_FALSE(negated == *a);
    KxOpFindCondition twice;
    // Negating toggles the flag: 0 becomes eNegate and then 0 again, so the second result equals
    // the condition it started from.
    negated.MakeNegated(&twice);
    EXPECT_TRUE(twice == *a);

    // The expected kinds are plain numbers, so renumbering the value types fails here. Kinds with
    // no counterpart, such as ePoint2 or 99, have to give type 0.
    const struct {
        int32_t kind;
        int32_t expectedKind;
    } kinds[] = {{KxUData::eReal, 1},
                 {KxUData::eInt32, 2},
                 {KxUData::eBool, 3},
                 {KxUData::eWString, 4},
                 {KxUData::eTime, 5},
                 {KxUData::eLinear, 6},
                 {KxUData::eAngle, 7},
                 {KxUData::eName, 8},
                 {KxUData::eString, 9},
                 {KxUData::eArea, 10},
                 {KxUData::eVolume, 11},
                 {KxUData::ePoint3, 12},
                 {KxUData::ePoint2, 0},
                 {0, 0},
                 {99, 0}};
    for (const auto& k : kinds) {
        KxOpFindCondition same;
        // The source holds 2.5, so the zero expected below shows that only the kind is set and the
        // old value is not carried over. The category is kept.
        a->MakeSameType(k.kind, &same);
        EXPECT_EQ(same.GetTest(), eFindSameType);
        EXPECT_EQ(same.GetValue().GetType(), k.expectedKind) << k.kind;
        EXPECT_EQ(same.GetValue().GetDouble(), 0);
        EXPECT_EQ(same.GetCategory(), m_category);
        EXPECT_TRUE(same.IsStructuralTest());
    }
    // Goes through the whole range of tests, so a newly added one inside it has to be placed on
    // the right side of this list.
    for (int32_t test = eFindNever; test <= eFindWithinWeek; ++test) {
        KxOpFindCondition c;
        c.Construct(nullptr, nullptr, 0, test, KxUData());
        EXPECT_EQ(c.IsStructuralTest(), test == 1 || test == 3 || test == 4 || test == 5) << test;
    }
}

TEST_F(KxOpFindSpecTest, PropertyChangesAffectConditionsOnTheirNames) {
    // Stands in for the category when a condition names none: the ninth row matches through
    // "KxOaNode" and "Item", while the tenth names "Element" and does not.
    KxUName* item = m_names.Make(u"Item", "KxOaNode");
    // A null field in the change matches anything, so the first row is affected. A name given has
    // to match, in its internal and its user form. With ePropertyByUserName the internal names are
    // ignored: the fourth row has "Other" twice and still matches through the user name "Width".
    // ePropertyByInternalName does the reverse in the sixth row. A condition without a property is
    // affected by a change to any property of its category, as in the eighth row.
    const struct {
        bool hasCategory;
        bool hasProperty;
        int32_t flags;
        const char16_t* category;
        const char16_t* categoryUser;
        const char16_t* property;
        const char16_t* propertyUser;
        bool affected;
    } cases[] = {
        {true, true, 0, nullptr, nullptr, nullptr, nullptr, true},
        {true, true, 0, u"Element", u"Element", u"Width", u"Width", true},
        {true, true, 0, u"Other", nullptr, nullptr, nullptr, false},
        {true, true, ePropertyByUserName, u"Other", nullptr, u"Other", u"Width", true},
        {true, true, 0, nullptr, u"Elements", nullptr, nullptr, false},
        {true, true, ePropertyByInternalName, nullptr, u"Elements", nullptr, u"Other", true},
        {true, true, 0, u"Element", nullptr, u"Height", nullptr, false},
        {true, false, 0, u"Element", nullptr, u"Height", nullptr, true},
        {false, false, 0, u"KxOaNode", u"Item", nullptr, nullptr, true},
        {false, false, 0, u"Element", nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        KxOpFindCondition condition;
        condition.Construct(c.hasCategory ? m_category : nullptr, c.hasProperty ? m_property : nullptr,
                            c.flags, eFindEquals, KxUData());
        KxOpUserPropertyChange change;
        change.categoryName = c.category;
        change.categoryUserName = c.categoryUser;
        change.propertyName = c.property;
        change.propertyUserName = c.propertyUser;
        // The pointer difference prints the row's index when a case fails.
        EXPECT_EQ(condition.IsAffectedBy(change, item), c.affected) << (&c - cases);
    }
    KxOpFindSpec spec;
    KxOpUserPropertyChange height;
    height.propertyName = u"Height";
    // With no conditions there is nothing a change could affect.
    EXPECT_FALSE(spec.IsAffectedBy(height, item));
    spec.AddCondition(Condition(0, eFindEquals, 1));
    // The only condition is on "Width", so a change to "Height" passes it by.
    EXPECT_FALSE(spec.IsAffectedBy(height, item));
    auto* anyProperty = new KxOpFindCondition;
    anyProperty->Construct(m_category, nullptr, 0, eFindAttrib, KxUData());
    spec.AddCondition(anyProperty);
    // One affected condition is enough; the first one still does not match.
    EXPECT_TRUE(spec.IsAffectedBy(height, item));
}

TEST_F(KxOpFindSpecTest, APairScopeIsTwoOccurrencesNeitherBelowTheOther) {
    // Two entries are needed, no more and no fewer. The link a with a2 below it is refused in
    // either order.
    const struct {
        std::vector<KxOaInstanceLink*> selected;
        bool pair;
    } cases[] = {
        {{m_tree->a1, m_tree->b}, true},
        {{m_tree->a, m_tree->a2}, false},
        {{m_tree->a2, m_tree->a}, false},
        {{m_tree->a1}, false},
        {{m_tree->a1, m_tree->a2, m_tree->b}, false},
    };
    for (const auto& c : cases) {
        KxOpFindSpec spec;
        for (KxOaInstanceLink* link : c.selected) spec.GetLocator().GetSelection().AddPath(link);
        KxOpSelection first, second;
        // Starting with the root in the second selection tests both outcomes: a pair has to
        // replace it, leaving a count of 1, and a refusal has to leave it there.
        second.AddPath(m_tree->root);
        EXPECT_EQ(spec.GetPairScope(nullptr, &first, &second), c.pair);
        if (c.pair) {
            // The halves come out in the order in which the links were added.
            EXPECT_EQ(first.GetFirst(), c.selected[0]);
            EXPECT_EQ(second.GetFirst(), c.selected[1]);
            EXPECT_EQ(second.GetCount(), 1);
        } else {
            EXPECT_TRUE(first.IsEmpty());
            EXPECT_EQ(second.GetFirst(), m_tree->root) << "left untouched";
        }
    }
    KxOpFindSpec paths;
    paths.GetLocator().FromText(u"nothing/A;nothing/B");
    KxOpSelection first, second;
    // Text that leads to no link gives no occurrences, so two paths alone do not make a pair.
    EXPECT_FALSE(paths.GetPairScope(nullptr, &first, &second)) << "paths that do not resolve";
}

TEST_F(KxOpFindSpecTest, CopiesAreDeepAndAppendedListsStartAGroup) {
    KxOpFindSpec spec;
    spec.AddCondition(Condition(0, eFindEquals, 1));
    spec.AddCondition(Condition(0, eFindLessThan, 2));
    spec.GetLocator().FromText(u"kxop_selection_set_tree/A");
    spec.SetMode(eFindBelow);
    spec.SetDisjoint(0);

    KxOpFindSpec copy(spec);
    EXPECT_TRUE(copy == spec);
    // Equal but separate objects: the copy has conditions of its own, so each specification can be
    // changed or destroyed without the other.
    EXPECT_NE(copy.GetCondition(0), spec.GetCondition(0));
    // Changes only the original's path text. Had the copy shared it, the two would still compare
    // equal.
    spec.GetLocator().GetPathAt(0).names[0] = u"B";
    EXPECT_FALSE(copy == spec);
    EXPECT_FALSE(copy.IsSameScope(spec));
    copy.Assign(spec);
    EXPECT_TRUE(copy.IsSameScope(spec));
    copy.SetMode(eFindAll);
    // The mode counts as part of the scope: the paths are equal again, yet eFindAll against
    // eFindBelow makes the scopes differ.
    EXPECT_FALSE(copy.IsSameScope(spec));

    KxOpFindSpec empty;
    // Nothing comes before these conditions, so the first one is not marked as opening a group.
    empty.AppendConditions(spec.GetConditions());
    ASSERT_EQ(empty.GetConditionCount(), 2);
    EXPECT_EQ(empty.GetCondition(0)->GetFlags(), 0);
    EXPECT_EQ(empty.GetCondition(1)->GetFlags(), 0);
    empty.AppendConditions(spec.GetConditions());
    ASSERT_EQ(empty.GetConditionCount(), 4);
    // Two conditions were already there, so the first appended one, at index 2, gets eNewGroup.
    // The one after it belongs to the same group and stays unmarked.
    EXPECT_EQ(empty.GetCondition(2)->GetFlags(), eNewGroup);
    EXPECT_EQ(empty.GetCondition(3)->GetFlags(), 0);

    // Paths alone keep a specification from being empty; Clear takes them.
    KxOpFindSpec scoped;
    // Reset leaves the locator with a path entry, which is enough to make the specification count
    // as not empty.
    scoped.GetLocator().Reset();
    EXPECT_FALSE(scoped.IsEmpty());
    scoped.Clear();
    EXPECT_TRUE(scoped.IsEmpty());
    EXPECT_EQ(scoped.GetMode(), eFindAll);
}

TEST_F(KxOpFindSpecTest, BinaryFormsCarryTheLocatorTextFromVersion60) {
    // At 59 the text is dropped and the selection is stored. From 60 on it is one or the other:
    // with paths only the text comes back, without them the selection.
    const struct {
        int32_t version;
        bool paths;
        bool selectionBack;
        bool pathsBack;
    } cases[] = {
        {59, true, true, false},  {59, false, true, false}, {60, true, false, true},
        {60, false, true, false}, {449, true, false, true},
    };
    for (const auto& c : cases) {
        KxOpFindSpec spec;
        spec.AddCondition(Condition(eNegate, eFindGreaterThan, 2.5));
        auto* named = new KxOpFindCondition;
        named->Construct(m_category, nullptr, 0, eFindAttrib, KxUData());
        spec.AddCondition(named);
        // Mode and disjoint are set away from their defaults, so that reading them back proves
        // they were stored.
        spec.SetMode(eFindSelected);
        spec.SetDisjoint(0);
        spec.GetLocator().GetSelection().AddPath(m_tree->a1);
        spec.GetLocator().GetSelection().AddPath(m_tree->b);
        // The "?1" escapes a slash inside a name, so "A?1B" is a single step named "A/B" and not
        // two steps.
        if (c.paths) spec.GetLocator().FromText(u"kxop_selection_set_tree/A?1B");
        const Bytes bytes = Written(
            c.version, [&](KxUWriteStream& w, const KxOaPathIndexTable& t) { spec.WriteBinary(w, t); });
        KxOpFindSpec back;
        // The target starts with a path, which the read has to remove in the cases where no text
        // was stored.
        back.GetLocator().Reset();
        EXPECT_EQ(Read(bytes, c.version,
                       [&](KxUReadStream& r, const KxOaPathIndexTable& t) { back.ReadBinary(r, t); }),
                  0);
        ASSERT_EQ(back.GetConditionCount(), 2) << c.version;
        EXPECT_TRUE(*back.GetCondition(0) == *spec.GetCondition(0));
        EXPECT_TRUE(*back.GetCondition(1) == *spec.GetCondition(1));
        EXPECT_EQ(back.GetCondition(1)->GetProperty(), nullptr);
        EXPECT_EQ(back.GetMode(), eFindSelected);
        EXPECT_EQ(back.GetDisjoint(), 0);
        EXPECT_EQ(back.GetLocator().HasPaths(), c.pathsBack) << c.version;
        if (c.pathsBack) {
            EXPECT_EQ(back.GetLocator().GetPathAt(0).names[0], u"A/B");
        }
        // Both links are on the tree the table numbers, so a stored selection comes back with 2
        // entries.
        EXPECT_EQ(back.GetLocator().GetSelection().GetCount(), c.selectionBack ? 2 : 0) << c.version;

        // A cut of the bytes reads to an error, keeping what it read, unless it lost only the
        // stream's closing padding.
        for (size_t n = 0; n < bytes.size(); ++n) {
            KxOpFindSpec part;
            const Bytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(n));
            const int32_t error = Read(cut, c.version, [&](KxUReadStream& r, const KxOaPathIndexTable& t) {
                part.ReadBinary(r, t);
            });
            // With no error reported, the result has to equal the full read; a loss that goes
            // unreported fails here.
            EXPECT_TRUE(error != 0 || part == back) << n << " of " << bytes.size() << " at " << c.version;
            // A cut inside the list may leave fewer conditions than were written, but never more.
            EXPECT_LE(part.GetConditionCount(), 2);
        }
    }
}

TEST_F(KxOpFindSpecTest, TheLegacyFormKeepsTheModeAsABoolBelowVersion6) {
    // A bool can only tell eFindBelow from the rest, so eFindSelected written at version 5 comes
    // back as eFindAll. At version 35 it survives.
    const struct {
        int32_t version;
        int32_t mode;
        int32_t back;
    } cases[] = {{5, eFindSelected, eFindAll},
                 {5, eFindBelow, eFindBelow},
                 {5, eFindAll, eFindAll},
                 {35, eFindSelected, eFindSelected},
                 {35, eFindBelow, eFindBelow}};
    for (const auto& c : cases)
        for (bool paths : {false, true}) {
            KxOpFindSpec spec;
            spec.AddCondition(Condition(0, eFindLessThan, 4));
            spec.SetMode(c.mode);
            spec.SetDisjoint(0);
            spec.GetLocator().GetSelection().AddPath(m_tree->a1);
            if (paths) spec.GetLocator().FromText(u"kxop_selection_set_tree/A");
            const Bytes bytes = Written(c.version, [&](KxUWriteStream& w, const KxOaPathIndexTable&) {
                spec.WriteLegacy(w, nullptr);
            });
            KxOpFindSpec back;
            // Puts a path in the target so that the check on HasPaths below proves the read clears
            // it.
            back.GetLocator().Reset();
            EXPECT_EQ(Read(bytes, c.version,
                           [&](KxUReadStream& r, const KxOaPathIndexTable&) {
                               // The path-list form needs the root node to find its links again,
                               // and the path table goes unused.
                               back.ReadLegacy(r, m_tree->root->node, nullptr);
                           }),
                      0);
            EXPECT_EQ(back.GetMode(), c.back) << c.version << " " << c.mode;
            EXPECT_EQ(back.GetDisjoint(), 0);
            ASSERT_EQ(back.GetConditionCount(), 1);
            EXPECT_FALSE(back.GetLocator().HasPaths());
            // The selection's own path-list form is the selection's; with paths none is written.
            if (paths) {
                // This form has no place for text and leaves the selection empty when there is
                // text, so neither of them comes back.
                EXPECT_TRUE(back.GetLocator().GetSelection().IsEmpty());
            }
        }
}

TEST_F(KxOpFindSpecTest, ACountTheDataDoesNotBackEndsInTheStreamError) {
    // The body is this one number, standing where the condition count is expected. Neither a
    // negative count nor 1073741824 conditions with no data behind them may be taken at face
    // value.
    for (int32_t count : {-1, 1 << 30}) {
        const Bytes bytes =
            Written(60, [&](KxUWriteStream& w, const KxOaPathIndexTable&) { w.WriteInt32Value(count); });
        KxOpFindSpec spec;
        EXPECT_NE(
            Read(bytes, 60, [&](KxUReadStream& r, const KxOaPathIndexTable& t) { spec.ReadBinary(r, t); }),
            0);
        // The loop has to stop at the first condition it cannot read instead of running to the
        // claimed count.
        EXPECT_LE(spec.GetConditionCount(), 1);
        // The mode comes after the failure point, so it has to keep its default.
        EXPECT_EQ(spec.GetMode(), eFindAll);
    }
}

TEST_F(KxOpFindSpecTest, TheLocatorAloneCarriesSelectionAndText) {
    // Written on its own, the locator stores its selection and its text together. The
    // specification's form at the same version leaves the selection out when there is text.
    KxOpFindLocator locator;
    locator.GetSelection().AddPath(m_tree->a2);
    // Two paths separated by a semicolon; the second consists of an escaped key alone.
    locator.FromText(u"k/n;?3");
    const Bytes bytes =
        Written(449, [&](KxUWriteStream& w, const KxOaPathIndexTable& t) { locator.WriteBinary(w, t); });
    KxOpFindLocator back;
    EXPECT_EQ(Read(bytes, 449, [&](KxUReadStream& r, const KxOaPathIndexTable& t) { back.ReadBinary(r, t); }),
              0);
    EXPECT_TRUE(back == locator);
    EXPECT_TRUE(back.GetSelection() == locator.GetSelection());
    // The "?3" reads as a literal question mark, so the key is found under "?" both before and
    // after storage.
    EXPECT_TRUE(back.HasKey("?"));
}

TEST_F(KxOpFindSpecTest, TheLocatorAloneBelowVersion36IsTheSelectionsPathListForm) {
    for (bool paths : {false, true}) {
        SCOPED_TRACE(paths);
        KxOpFindLocator locator;
        locator.GetSelection().AddPath(m_tree->a2);
        if (paths) locator.FromText(u"kxop_selection_set_tree/A");
        // Filled only in the case without text, as text makes the locator write an empty
        // selection.
        KxOpSelection expected;
        if (!paths) expected.AddPath(m_tree->a2);
        const Bytes bytes = Written(
            35, [&](KxUWriteStream& w, const KxOaPathIndexTable&) { locator.WriteLegacy(w, nullptr); });
        // Comparing bytes is stricter than reading back: below version 36 the locator may add
        // nothing of its own around the selection's form.
        EXPECT_EQ(bytes, Written(35, [&](KxUWriteStream& w,
                                         const KxOaPathIndexTable&) { expected.Write(w, false, nullptr); }))
            << "with paths an empty selection is written";
        KxOpFindLocator back;
        // The target's path differs from the one written, so it can only disappear if the read
        // itself clears it.
        back.FromText(u"kxop_selection_set_tree/B");
        EXPECT_EQ(Read(bytes, 35,
                       [&](KxUReadStream& r, const KxOaPathIndexTable&) {
                           back.ReadLegacy(r, m_tree->root->node, nullptr);
                       }),
                  0);
        EXPECT_FALSE(back.HasPaths()) << "a read empties the paths first";
    }
}

}  // namespace
