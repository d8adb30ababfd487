#pragma once
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "runtime/vector.h"
#include "scene/archive.h"
#include "scene/base.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"

// The scene classes the scene reader harness reads and the seed writer writes: an item with a
// value, one child and a list of children, a partition that is such an item, and the older form of
// the item, converted on the way in from streams below version 300 and on the way out to them.
//
// Every item alive is listed, so that a harness can take apart the reference cycles that crafted
// back references build (an item that is its own child) once a read is over.
class KxFuzzItem : public KxOaSceneBase {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new KxFuzzItem; }
    static std::unordered_set<KxFuzzItem*>& Live() {
        static std::unordered_set<KxFuzzItem*> live;
        return live;
    }

    KxFuzzItem() { Live().insert(this); }
    // Back references chain items without bound, so what an item holds is released from a work
    // list, not by recursion.
    ~KxFuzzItem() override {
        Live().erase(this);
        static std::vector<KxOaBase*> pending;
        static bool draining = false;
        if (child) pending.push_back(child);
        for (int32_t i = 0; i < children.GetLength(); ++i) pending.push_back(children[i]);
        child = nullptr;
        children.Resize(0);
        if (draining) return;
        draining = true;
        while (!pending.empty()) {
            KxOaBase* next = pending.back();
            pending.pop_back();
            KxOaBase::Release(next);
        }
        draining = false;
    }
    void Unlink() {
        SetChild(nullptr);
        KxOaReleaseObjectVector(&children);
    }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxFuzzItem); }
    void ClearFlags() override {}
    void Write(KxUWriteStream* stream) override {
        KxOaSceneBase::Write(stream);
        stream->WriteInt32Value(value);
        WriteNamesBefore22(stream);
        KxOaWriteObject(stream, child);
        stream->WriteInt32Value(children.GetLength());
        for (int32_t i = 0; i < children.GetLength(); ++i) KxOaWriteObject(stream, children[i]);
    }
    void Read(KxUReadStream* stream) override {
        KxOaSceneBase::Read(stream);
        value = stream->ReadInt32();
        ReadNamesBefore22(stream);
        SetChild(KxOaReadObject(stream));
        KxOaReadObjectVector(&children, stream);
    }
    void SetChild(KxOaBase* object) {
        if (object) object->AddRef();
        if (child) KxOaBase::Release(child);
        child = object;
    }

    int32_t value = 0;
    KxOaBase* child = nullptr;
    KxUPtrVector<KxOaBase> children;
};

class KxFuzzModel : public KxFuzzItem {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new KxFuzzModel; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxFuzzModel); }
};

class KxFuzzOldItem : public KxFuzzItem {
public:
    static int32_t s_type;
    static KxOaBase* Create() { return new KxFuzzOldItem; }
    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxFuzzOldItem); }
};

inline int32_t KxFuzzItem::s_type = 0;
inline int32_t KxFuzzModel::s_type = 0;
inline int32_t KxFuzzOldItem::s_type = 0;

// Moves what the item holds into a new object of another form.
// Frees the items that only hold each other.
inline void KxFuzzReleaseCycles() {
    const std::vector<KxFuzzItem*> items(KxFuzzItem::Live().begin(), KxFuzzItem::Live().end());
    for (KxFuzzItem* item : items) item->AddRef();
    for (KxFuzzItem* item : items) item->Unlink();
    for (KxFuzzItem* item : items) KxOaBase::Release(item);
}

template <typename To>
KxFuzzItem* KxFuzzConvertItem(KxOaBase* object) {
    auto* from = static_cast<KxFuzzItem*>(object);
    auto* to = new To;
    to->value = from->value;
    to->SetChild(from->child);
    for (int32_t i = 0; i < from->children.GetLength(); ++i) {
        from->children[i]->AddRef();
        to->children.PushBack(from->children[i]);
    }
    to->SetUserName(from->UserName().GetData());
    to->SetClassUserName(from->GetClassName());
    return to;
}

inline int32_t KxFuzzItemToOld(KxUWriteStream*, KxOaBase* object, KxOaBase** substitute) {
    *substitute = KxFuzzConvertItem<KxFuzzOldItem>(object);
    return 0;
}

inline int32_t KxFuzzOldToItem(KxUReadStream*, KxOaBase* object, KxOaBase** substitute) {
    *substitute = KxFuzzConvertItem<KxFuzzItem>(object);
    return 0;
}

// Starts the archive and the name stream type and registers the classes, once per process.
inline void KxFuzzSceneSetUp() {
    static const bool done = [] {
        KxOaArchive::Initialise();
        KxOaSceneBase::Initialise();
        KxOaName::Initialise();
        const int32_t scene = KxOaSceneBase::GetClassType();
        KxOaRegisterClass(&KxFuzzItem::s_type, "FuzzItem", scene, KxFuzzItem::Create);
        KxOaRegisterClass(&KxFuzzModel::s_type, "KxOaPartition", KxFuzzItem::s_type, KxFuzzModel::Create);
        KxOaRegisterClass(&KxFuzzOldItem::s_type, "FuzzOldItem", scene, KxFuzzOldItem::Create);
        KxOaAddWriteConverter(KxFuzzItem::s_type, KxFuzzItemToOld, 300);
        KxOaAddReadConverter(KxFuzzOldItem::s_type, KxFuzzOldToItem, 300);
        return true;
    }();
    (void)done;
}
