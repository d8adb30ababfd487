#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"

class KxOaInstanceLink;
class KxOaNode;
class KxOaPathDict;
class KxOaPathIndexTable;
class KxOaStreamContext;
class KxUReadStream;
class KxUWriteStream;

// What a value dictionary's values are: their owner frees, writes, reads, filters and copies them.
// The dictionary only holds the pointers.
class KX_API KxOaPathVoidPtrDictOwner {
public:
    virtual void Release(void* value) = 0;
    virtual void WriteValue(KxUWriteStream* stream, void* value) = 0;
    virtual void* ReadValue(KxUReadStream* stream) = 0;
    // The three arguments are those the calling operation passed through.
    virtual bool IsFiltering(void* first, void* second, void* third) = 0;
    virtual bool Accept(void* first, void* value) = 0;
    virtual void* Clone(void* value) = 0;

protected:
    ~KxOaPathVoidPtrDictOwner() = default;  // never deleted through the dictionary
};

// Tells which instance links still stand for what their holder meant.
class KX_API KxOaPathValidator {
public:
    virtual bool IsLinkValid(KxOaInstanceLink* link) = 0;

protected:
    ~KxOaPathValidator() = default;
};

// Values attached to one occurrence of a node (keyed by instance link) or to every occurrence
// (keyed by node). Every value the dictionary drops goes to the owner's Release; without an owner
// values are neither freed, written nor read. Keys are not counted: Validate drops those a model
// change left behind.
//
// Component "KxOaPathVoidPtrDict": starts "KxOaBasePath".
class KX_API KxOaPathVoidPtrDict {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOaPathVoidPtrDict(KxOaPathVoidPtrDictOwner* owner) : m_owner(owner) {}
    ~KxOaPathVoidPtrDict();
    KxOaPathVoidPtrDict(const KxOaPathVoidPtrDict&) = delete;
    KxOaPathVoidPtrDict& operator=(const KxOaPathVoidPtrDict&) = delete;

    KxOaPathVoidPtrDictOwner* GetOwner() const { return m_owner; }
    const KxUDict& GetLinkValues() const { return m_linkValues; }
    const KxUDict& GetNodeValues() const { return m_nodeValues; }
    void* FindLink(const KxOaInstanceLink* link) const;  // null when absent
    void* FindNode(const KxOaNode* node) const;

    // True when the key was new; a replaced value is released.
    bool Set(KxOaInstanceLink* link, void* value);
    bool SetNode(KxOaNode* node, void* value);
    bool RemoveLink(KxOaInstanceLink* link);  // true when a value went
    // With release (and an owner) every value is released; both dictionaries end empty.
    void ReleaseAll(bool release);
    // The other's owner, and its keys with the owner's clone of each value.
    void Copy(const KxOaPathVoidPtrDict& other);
    void Assign(const KxOaPathVoidPtrDict& other);
    void Swap(KxOaPathVoidPtrDict& other);
    // Link keys that fail the test go with their values; a node key stays while one of its
    // occurrences passes.
    void Validate(KxOaPathValidator* validator);
    // Every link key's node path from the dictionary's root node, and every node key.
    void AddKeysTo(KxOaPathDict* dict) const;

    // Every key in the table; with a filtering owner only the keys whose values it accepts. The
    // owner hears the three arguments, and the context with each value.
    void RegisterKeys(KxOaStreamContext* context, KxOaPathIndexTable* table, void* extra) const;
    // Numbered through the stream context's path index table after its Write. With a filtering
    // owner (asked with the stream and both arguments) only the values it accepts, the stream with
    // each value. Without a table: error 16.
    void WriteByTable(KxUWriteStream* stream, void* first, void* second) const;
    // Replaces the values; entries whose link or node is not found are dropped with their values.
    // With an owner, an entry whose value it reads as nothing is not kept (in both readers).
    void ReadByTable(KxUReadStream* stream);

    // Numbered through a path dictionary whose entries were numbered (written) or read.
    void WriteByDict(KxUWriteStream* stream, const KxOaPathDict& dict) const;
    // Replaces the values. Entries whose path or node is not found, and paths that no longer name
    // one occurrence, are dropped with their values; an entry kind other than 0 and 1 is error 16
    // and ends the read.
    void ReadByDict(KxUReadStream* stream, const KxOaPathDict& dict);

private:
    void Drop(void* value);  // to the owner's Release
    // The value under key; a different value it replaces is dropped. True when the key was new.
    bool Store(KxUDict* values, const void* key, void* value);

    KxOaPathVoidPtrDictOwner* m_owner;
    KxUDict m_linkValues;
    KxUDict m_nodeValues;
};
