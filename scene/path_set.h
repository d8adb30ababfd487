#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"

class KxOaInstanceLink;

// A set of node occurrences, such as a selection of model items: instance links in insertion order
// and a members dictionary for membership. In reducing mode a link below a member is not added and
// a new ancestor takes the place of the links below it. The members dictionary is kept by
// additions only while reducing mode is off: in reducing mode it knows the links as of the last
// rebuild or assignment made with the mode off, and the membership tests see that state. The set
// does not own the links; they belong to their partition's instance tree.
class KX_API KxOaPathSet {
public:
    KxOaPathSet() = default;
    KxOaPathSet(const KxOaPathSet&) = delete;
    KxOaPathSet& operator=(const KxOaPathSet&) = delete;

    void AddPath(KxOaInstanceLink* link);
    void AddPaths(const KxUPtrVector<KxOaInstanceLink>& links);
    // The set's previous links are handed back in links; the given ones are added in the current mode.
    void Assign(KxUPtrVector<KxOaInstanceLink>* links);
    // Drops duplicates, collapses the links (KxOaLinkVectorCollapse), makes the dictionary hold
    // exactly them and turns reducing mode on.
    void Rebuild();
    // Turning it on drops, from the last link to the first, every link with a proper parent in the
    // members dictionary.
    void SetReducing(bool on);
    bool IsReducing() const { return m_reducing != 0; }
    // The link or one of its parents is in the members dictionary.
    bool ContainsAncestor(const KxOaInstanceLink* link) const;
    void Clear();  // the mode stays
    void Swap(KxOaPathSet& other);

    const KxUPtrVector<KxOaInstanceLink>& GetLinks() const { return m_links; }
    int32_t GetLength() const { return m_links.GetLength(); }

private:
    bool IsMember(const KxOaInstanceLink* link) const;
    void AddReducing(KxOaInstanceLink* link);
    // The cover counts: for every link at or above a link of the vector, how many links of the
    // vector lie at or below it. Kept only in reducing mode, so that an addition with nothing
    // below it is found without scanning the vector.
    void Cover(const KxOaInstanceLink* link);
    void Uncover(const KxOaInstanceLink* link);
    void CoverAll();

    int32_t m_reducing = 0;
    KxUPtrVector<KxOaInstanceLink> m_links;
    KxUDict m_members;
    KxUDict m_covered;
};

// Link-vector operations, in place, on vectors of links (never null). The order of the links kept
// stays.
// Closes the gaps that null entries leave, in one pass.
KX_API void KxOaLinkVectorRemoveNulls(KxUPtrVector<KxOaInstanceLink>* links);
// The first occurrence of each link.
KX_API void KxOaLinkVectorRemoveDuplicates(KxUPtrVector<KxOaInstanceLink>* links);
// No duplicates and no link that lies below another link of the vector.
KX_API void KxOaLinkVectorReduce(KxUPtrVector<KxOaInstanceLink>* links);
// Reduced, then every parent all of whose child links are present takes their place (at the
// position of its last child), pass by pass up the tree.
KX_API void KxOaLinkVectorCollapse(KxUPtrVector<KxOaInstanceLink>* links);
