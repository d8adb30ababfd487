// Merging one option tree over another: values with the default-tag rules of the merge flags,
// nested sets recursively, arrays resized to the source's length and merged element by element.
// Every step reports what did not arrive in the result mask and carries on with the rest.
#include <cstring>

#include "runtime/option_set.h"

namespace {

// Bits a caller combines to steer tags and skipping. kElementFlags is what array elements are
// copied with: default and mark both come from the source, and neither skip bit is in it, so no
// element is ever passed over.
enum : uint32_t {
    kDefaultFollowsSource = 0x1,
    kDefaultFromSource = 0x2,
    kMarkFromSource = 0x4,
    kKeepMarkedTargets = 0x8,
    kOnlyMarkedSources = 0x10,
    kElementFlags = kDefaultFromSource | kMarkFromSource,
};

// Bits of the result mask, joined with OR over a whole merge. Zero means nothing was reported.
enum : uint32_t {
    kValueRefused = 0x1,
    kNotInserted = 0x2,
    kNotReplaced = 0x4,
    kArrayNotGrown = 0x8,
    kArrayNotShrunk = 0x10,
    kKindsMet = 0x20,
};

uint32_t Merge(KxUOptionSet* target, KxUOptionSet* source, uint32_t flags, bool insert);

// Decides before any write whether the target keeps what it has. With 0x18 a source must be marked
// and its target unmarked to get through.
bool Skips(uint32_t flags, uint32_t targetTag, uint32_t sourceTag) {
    if (!flags) return false;
    return ((flags & kKeepMarkedTargets) && (targetTag & kKxUOptionMarked)) ||
           ((flags & kOnlyMarkedSources) && !(sourceTag & kKxUOptionMarked));
}

// Works on the target's tag, so bits other than default and mark survive. With
// kDefaultFollowsSource, a default target and a non-default source, the default bit stays if the
// values are equal and goes if they differ. That flag wins over kDefaultFromSource when both are
// set.
uint32_t NewTag(uint32_t flags, uint32_t targetTag, uint32_t sourceTag, bool differ) {
    uint32_t tag = targetTag;
    if (flags & kDefaultFollowsSource) {
        if (sourceTag & kKxUOptionDefault)
            tag |= kKxUOptionDefault;
        else if ((targetTag & kKxUOptionDefault) && differ)
            tag &= ~kKxUOptionDefault;
    } else if (flags & kDefaultFromSource) {
        tag = (tag & ~kKxUOptionDefault) | (sourceTag & kKxUOptionDefault);
    }
    if (flags & kMarkFromSource) tag = (tag & ~kKxUOptionMarked) | (sourceTag & kKxUOptionMarked);
    return tag;
}

uint32_t ReplaceByCopy(KxUOptionSet* target, int32_t index, KxUOptionSet* source, int32_t sourceIndex) {
    auto* extended = dynamic_cast<KxUExOptionSet*>(target);
    if (!extended) return kNotReplaced;
    extended->ReplaceOptionAt(index, KxUExOptionSet::DeepCopyOption(source, sourceIndex));
    return 0;
}

uint32_t CopyArray(KxUOptionSet* target, KxUOptionSet* source) {
    const int32_t length = source->GetCount();
    // Elements go from the end, so the remaining ones keep their indexes. A refusal here or while
    // growing returns before any element value is copied.
    while (target->GetCount() > length) {
        if (!target->RemoveArrayElement(target->GetCount() - 1)) return kArrayNotShrunk;
    }
    while (target->GetCount() < length) {
        if (!target->DuplicateArrayElement(target->GetCount())) return kArrayNotGrown;
    }
    uint32_t result = 0;
    // With insert off, an element whose kind differs is only reported as kKindsMet. CopyOptionFrom
    // may then replace the whole array instead.
    for (int32_t j = 0; j < length; ++j) {
        result |= KxUExOptionSet::CopyOptionFrom(target, j, source, j, kElementFlags, false);
    }
    return result;
}

uint32_t Merge(KxUOptionSet* target, KxUOptionSet* source, uint32_t flags, bool insert) {
    uint32_t result = 0;
    // Keeps new options in the source's order, right behind the last one matched. Target a, c and
    // source a, b, c: a is found at 0, b goes in at 1, c is then found at 2.
    int32_t insertAt = 0;
    auto* extended = dynamic_cast<KxUExOptionSet*>(target);
    const int32_t count = source->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const char* name = source->GetOptionName(i);
        const int32_t found = target->FindWord(name, std::strlen(name));
        if (found >= 0) {
            result |= KxUExOptionSet::CopyOptionFrom(target, found, source, i, flags, insert);
            insertAt = found + 1;
        } else if (insert) {
            // Only a KxUExOptionSet can take new options. The loop goes on, since later names may
            // still exist in the target.
            if (!extended) {
                result |= kNotInserted;
                continue;
            }
            extended->InsertOptionAt(insertAt++, KxUExOptionSet::DeepCopyOption(source, i));
        }
    }
    return result;
}

}  // namespace

uint32_t KxUExOptionSet::CopyOptionFrom(KxUOptionSet* target, int32_t index, KxUOptionSet* source,
                                        int32_t sourceIndex, uint32_t flags, bool insert) {
    KxUData targetValue, sourceValue;
    KxUOptionSet* targetSub = target->GetValue(index, &targetValue);
    KxUOptionSet* sourceSub = source->GetValue(sourceIndex, &sourceValue);
    const uint32_t targetTag = target->GetOptionTag(index);
    const uint32_t sourceTag = source->GetOptionTag(sourceIndex);
    if (!targetSub && !sourceSub) {
        if (Skips(flags, targetTag, sourceTag)) return 0;
        // Worked out before the write, because it compares the old value with the new one, and set
        // afterwards, even when the value was refused. Flags of 0 leave the tag alone here.
        const uint32_t tag = NewTag(flags, targetTag, sourceTag, !targetValue.Equals(sourceValue));
        const uint32_t result =
            SetValueAt(target, index, sourceValue, nullptr) ? 0u : uint32_t(kValueRefused);
        if (flags) target->SetOptionTag(index, tag);
        return result;
    }
    // A value meets a set, or a plain set meets an array: these can't be merged, only replaced as
    // a whole, and only when inserting is allowed.
    if (!targetSub || !sourceSub || targetSub->IsArray() != sourceSub->IsArray())
        return insert ? ReplaceByCopy(target, index, source, sourceIndex) : kKindsMet;
    // Tags of a plain nested set itself are not consulted; the skip rules apply to the values and
    // arrays inside it.
    if (!targetSub->IsArray()) return Merge(targetSub, sourceSub, flags, insert);
    if (Skips(flags, targetTag, sourceTag)) return 0;
    const uint32_t tag = NewTag(flags, targetTag, sourceTag, !SetsEqual(targetSub, sourceSub));
    const uint32_t result = CopyArray(targetSub, sourceSub);
    if (flags) target->SetOptionTag(index, tag);
    // A partly copied array is replaced by a full copy, whose own result stands for the earlier
    // bits, so a repaired array reports 0.
    if (result && insert) return ReplaceByCopy(target, index, source, sourceIndex);
    return result;
}

uint32_t KxUExOptionSet::CopyOptionFrom(int32_t index, KxUOptionSet* source, int32_t sourceIndex,
                                        uint32_t mergeFlags, bool insert) {
    return CopyOptionFrom(this, index, source, sourceIndex, mergeFlags, insert);
}

uint32_t KxUExOptionSet::CopyArrayFrom(KxUOptionSet* source) {
    return CopyArray(this, source);
}

// Options that only the source has are passed over without setting a bit.
uint32_t KxUExOptionSet::ApplySet(KxUOptionSet* source, uint32_t mergeFlags) {
    return Merge(this, source, mergeFlags, false);
}

uint32_t KxUExOptionSet::ApplySetInserting(KxUOptionSet* source, uint32_t mergeFlags) {
    return Merge(this, source, mergeFlags, true);
}
