// Writes the seed corpora of the harnesses with the project's own writers, each file a few KB:
//   kx_fuzz_seeds <corpus folder>
// It also keeps the smallest inputs that showed two faults once mended: a keyed multi-chunk begun
// again (a freed cipher left in its filters), and a flipped bit in a "kxz" chunk that read back
// other values with success.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/published_program_testing.h"
#include "bridge/aggregate_model_definition.h"
#include "formats/native/file_resolver.h"
#include "formats/native/zav_stream.h"
#include "formats/native/zav_stream_testing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/vav_plugin.h"
#include "formats/scenes/vav_testing.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "fuzz/fuzz_attributes.h"
#include "fuzz/fuzz_chunks.h"
#include "fuzz/fuzz_comments.h"
#include "fuzz/fuzz_core_shapes.h"
#include "fuzz/fuzz_core_stream.h"
#include "fuzz/fuzz_delta_elements.h"
#include "fuzz/fuzz_element_records.h"
#include "fuzz/fuzz_file_info.h"
#include "fuzz/fuzz_find_specs.h"
#include "fuzz/fuzz_geometry.h"
#include "fuzz/fuzz_hyperlinks.h"
#include "fuzz/fuzz_json_objects.h"
#include "fuzz/fuzz_lights.h"
#include "fuzz/fuzz_link_attributes.h"
#include "fuzz/fuzz_measure_element.h"
#include "fuzz/fuzz_model_cache_chunk.h"
#include "fuzz/fuzz_model_cache_info.h"
#include "fuzz/fuzz_node_overrides.h"
#include "fuzz/fuzz_nodes.h"
#include "fuzz/fuzz_paging.h"
#include "fuzz/fuzz_partition_props.h"
#include "fuzz/fuzz_partition_stream.h"
#include "fuzz/fuzz_path_dicts.h"
#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_placements.h"
#include "fuzz/fuzz_plot_attributes.h"
#include "fuzz/fuzz_saved_items.h"
#include "fuzz/fuzz_scene.h"
#include "fuzz/fuzz_scene_props.h"
#include "fuzz/fuzz_scene_set.h"
#include "fuzz/fuzz_scratch_pages.h"
#include "fuzz/fuzz_selection_sets.h"
#include "fuzz/fuzz_selections.h"
#include "fuzz/fuzz_setup.h"
#include "fuzz/fuzz_shadow_material.h"
#include "fuzz/fuzz_shadow_transform.h"
#include "fuzz/fuzz_sheet_info.h"
#include "fuzz/fuzz_tool_elements.h"
#include "fuzz/fuzz_view_settings.h"
#include "geometry/plot_font_testing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/asset_json_writer.h"
#include "graphics/appearance/image.h"
#include "graphics/appearance/image_buffer.h"
#include "graphics/appearance/json_asset.h"
#include "graphics/appearance/material.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/billboard.h"
#include "graphics/geometry/codec_testing.h"
#include "graphics/geometry/compress.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/graphics_db.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_style.h"
#include "kernel/element_context.h"
#include "kernel/file_database_element.h"
#include "kernel/file_info.h"
#include "kernel/global_props.h"
#include "kernel/registry.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "math/transform_components.h"
#include "math/vector.h"
#include "math/xml_forms.h"
#include "runtime/bit_array.h"
#include "runtime/crash_dump.h"
#include "runtime/data.h"
#include "runtime/embedded_file.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/option_stream.h"
#include "runtime/option_xml.h"
#include "runtime/registry_hive.h"
#include "runtime/sys_file.h"
#include "scene/base.h"
#include "scene/clip_plane.h"
#include "scene/data_display.h"
#include "scene/guid_store.h"
#include "scene/name_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition_split_testing.h"
#include "scene/property_attribute.h"
#include "scene/publish_attribute.h"
#include "scene/type_registry.h"
#include "scene/unit.h"
#include "storage/cache_manager.h"
#include "storage/file_info.h"
#include "storage/file_url.h"
#include "storage/guid.h"
#include "storage/json_stream.h"
#include "storage/multi_chunk.h"
#include "storage/schema.h"
#include "storage/schema_record_table.h"
#include "storage/schema_stream_context.h"
#include "storage/schema_testing.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/stream_buffer.h"
#include "storage/stream_schema.h"
#include "storage/stream_strings.h"
#include "storage/xml_stream.h"
#include "storage/z_filter.h"
#include "testing/memory_dump_output.h"
#include "tools/grid_element.h"
#include "tools/grid_sample_testing.h"
#include "tools/redline.h"
#include "viewer/viewpoint.h"
#include "views/animation.h"
#include "views/key_frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;

void Save(const char* harness, const std::string& name, const Bytes& bytes) {
    const std::string folder = g_root + "/" + harness;
    mkdir(folder.c_str(), 0755);
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Prefixed(std::initializer_list<uint8_t> head, const Bytes& rest) {
    Bytes bytes(head);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// ---- Object streams ----

struct Node {
    int32_t value;
    Node* child;
};

bool WriteNode(KxUWriteStream* stream, int32_t, void* object) {
    const Node* node = static_cast<const Node*>(object);
    stream->WriteInt32Value(node->value);
    stream->WriteObjectRef(node->child, 0, nullptr);
    return true;
}

bool WriteDerived(KxUWriteStream* stream, int32_t classIndex, void* object) {
    WriteNode(stream, classIndex, object);
    stream->WriteReal(2.5);
    stream->WriteString("extra");
    return true;
}

// Values for every read call the harness makes, in the order of its operation codes 0-30.
Bytes ObjectStream(int32_t text, int32_t typed, int32_t doubles, bool header) {
    KxUStreamSchema schema("nodes", 1);
    schema.Resize(2);
    KxUStreamClass* p = schema.GetClass(0);
    p->SetName("P");
    p->write = WriteNode;
    p->parent = -1;
    KxUStreamClass* d = schema.GetClass(1);
    d->SetName("D");
    d->write = WriteDerived;
    d->parent = 0;
    Node leaf{5, nullptr};
    Node root{9, &leaf};
    Node derived{11, &leaf};
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    w.text = text;
    w.typed = typed;
    w.doubles = doubles;
    w.SetSchema(&schema);
    w.Begin(header, header);
    const int16_t shorts[10] = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10};
    const int32_t ints[10] = {10, -20, 30, -40, 50, -60, 70, -80, 90, -100};
    const double reals[10] = {0.5, -1.25, 3e10, -4e-10, 5, 6, 7, 8, 9, 4.5};
    const float floats[10] = {0.5f, -1.25f, 3e10f, -4e-10f, 5, 6, 7, 8, 9, 4.5f};
    w.WriteUInt8(200);
    w.WriteInt16(-300);
    w.WriteUInt16(60000);
    w.WriteInt32Value(-7);
    w.WriteInt32Value(3);
    w.WriteUInt32(0xDEADBEEF);
    w.WriteFloat(1.5f);
    w.WriteDoubleValue(-2.25);
    w.WriteReal(4.5);
    w.WriteBoolWord(1);
    w.WriteKind11Word(11);
    w.WriteKind12Word(39);
    w.WriteUInt64(0x1122334455667788ull);
    KxUStreamWriteCStr(w, "text \"quoted\"");
    KxUStreamWriteWStr(w, u"wide \u00E9\xD83D\xDE00");
    w.WriteBytes("0123456789", 10);
    w.WriteInt16Array(shorts, 10);
    w.WriteUInt16Array(reinterpret_cast<const uint16_t*>(shorts), 10);
    w.WriteInt32Array(ints, 10);
    w.WriteUInt32Array(reinterpret_cast<const uint32_t*>(ints), 10);
    w.WriteFloatArray(floats, 10);
    w.WriteRealArray(reals, 10);
    w.ResetBits();
    w.WriteBits(0x2A, 7);
    w.WriteBits(0x12345, 20);
    w.FlushBits();
    w.WriteObjectRef(&derived, 1, nullptr);
    w.WriteObjectRef(&root, 0, nullptr);
    w.WriteObjectRef(&root, 0, nullptr);
    KxUStringPtrVector names;
    names.PushBack(KxUStrHolder::Create("a"));
    names.PushBack(KxUStrHolder::Create(nullptr));
    KxUStreamWriteStrVector(w, names);
    KxUWStringPtrVector wide;
    wide.PushBack(KxUWcsHolder::Create(u"b\u00E9"));
    KxUStreamWriteWStrVector(w, wide);
    KxUStreamWriteCStr(w, "heap");
    KxUStreamWriteWStr(w, u"wide heap");
    w.End();
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

void ObjectStreamSeeds() {
    // The program of read calls that matches the values above.
    const Bytes program = {0,
                           1,
                           2,
                           3,
                           4,
                           5,
                           6,
                           7,
                           8,
                           9,
                           10,
                           11,
                           12,
                           13,
                           14,
                           15 | (1 << 5),
                           16 | (1 << 5),
                           17 | (1 << 5),
                           18 | (1 << 5),
                           19 | (1 << 5),
                           20 | (1 << 5),
                           21 | (1 << 5),
                           22,
                           23 | (7 << 3),
                           23 | (20 << 3),
                           24,
                           25,
                           26,
                           27,
                           28,
                           29,
                           30};
    struct Form {
        const char* name;
        int32_t text, typed, doubles;
        bool header;
    };
    const Form forms[] = {{"binary", 0, 0, 1, true},
                          {"binary-typed", 0, 1, 1, true},
                          {"binary-floats", 0, 1, 0, false},
                          {"text", 1, 0, 1, true},
                          {"text-typed", 1, 1, 0, true}};
    for (const Form& f : forms) {
        const Bytes stream = ObjectStream(f.text, f.typed, f.doubles, f.header);
        const uint8_t flags = uint8_t(f.text | f.typed << 1 | f.doubles << 2 | (f.header ? 8 | 16 : 0) | 64);
        Bytes bytes = {flags, uint8_t(program.size())};
        bytes.insert(bytes.end(), program.begin(), program.end());
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        Save("object_stream", f.name, bytes);
        if (f.typed)
            Save("object_stream", std::string(f.name) + "-copy", Prefixed({uint8_t(flags | 32), 0}, stream));
    }
}

// ---- Chunk containers ----

class BodyChunk : public KxUWriteChunk {
public:
    BodyChunk(KxUWriteChunkStream* owner, const char* name, const char* text, int32_t count)
        : KxUWriteChunk(owner, name), m_text(text), m_count(count) {}
    void WriteBody(KxUWriteStream& out) override {
        out.WriteString(m_text);
        std::vector<int32_t> numbers(static_cast<size_t>(m_count));
        for (int32_t i = 0; i < m_count; ++i) numbers[size_t(i)] = i * 37 - 5;
        out.WriteInt32Value(m_count);
        out.WriteInt32Array(numbers.data(), m_count);
        out.WriteDoubleValue(m_count * 0.25);
    }

private:
    const char* m_text;
    int32_t m_count;
};

class SubChunks : public KxUMultiWriteChunk {
public:
    SubChunks(KxUWriteChunkStream* owner, int32_t count)
        : KxUMultiWriteChunk(owner, "multi"), m_count(count) {}
    void WriteBody(KxUWriteStream&) override {
        if (!Begin(m_count)) return;
        for (int32_t i = 0; i < m_count; ++i) {
            KxUWriteStream* out = BeginSubChunk();
            if (!out) return;
            const int32_t values[3] = {i, i * 7, -i};
            out->WriteInt32Value(i % 3 + 1);
            out->WriteInt32Array(values, i % 3 + 1);
            EndSubChunk();
        }
        End();
    }

private:
    int32_t m_count;
};

struct Container {
    int32_t version = 7;
    int32_t text = 0;
    bool compressed = false;
    bool keyed = false;
    int32_t numbers = 20;
    bool multi = false;
    int32_t subChunks = 12;
    uint32_t segmentSize = 0;
    bool own = true;  // a second, typed chunk beside the plain one
};

// What write puts through a chunk file handle, collected in memory.
template <typename Write>
Bytes WrittenToMemory(Write write) {
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    {
        KxUChunkFileHandle handle(file);
        write(&handle);
    }
    fclose(file);
    Bytes bytes(data, data + size);
    free(data);
    return bytes;
}

Bytes WriteContainer(const Container& c) {
    return WrittenToMemory([&](KxUChunkFileHandle* file) {
        KxUChunkFileHandle& handle = *file;
        KxUZFilter zip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(c.version);
        out.stream.text = c.text;
        if (c.compressed) out.stream.filters.PushBack(&zip);
        out.Open();
        KxUWriteChunk* chunk = nullptr;
        if (c.multi) {
            auto* multi = new SubChunks(&out, c.subChunks);
            multi->SetSegmentSize(c.segmentSize);
            chunk = multi;
        } else {
            chunk = new BodyChunk(&out, "plain", "plain text", c.numbers);
            if (c.own) {
                auto* own = new BodyChunk(&out, "own", "typed", 3);
                own->stream.typed = 1;
            }
        }
        if (c.keyed) chunk->keyText.Assign("secret");
        out.WriteChunks(nullptr);
        out.Close();
    });
}

// Reads the plain chunk: true when its values differ from those written although the stream had
// no error when the last value was read, which is all a reader saw before the end checks.
class Plain : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        KxUString8 text;
        in.ReadString(text);
        numbers.resize(size_t(in.ReadCountMax(1 << 20)));
        in.ReadInt32Array(numbers.data(), int32_t(numbers.size()));
        real = in.ReadDoubleValue();
        cleanBeforeEnd = in.error == 0;
    }
    std::vector<int32_t> numbers;
    double real = 0;
    bool cleanBeforeEnd = false;
};

class PlainReader : public KxUReadChunkStream {
public:
    explicit PlainReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, "plain") == 0 ? new Plain(this, name) : nullptr;
    }

private:
    KxUZFilter m_zip{65536};
};

bool ReadsBackOtherValuesUnchecked(const Bytes& bytes, int32_t count) {
    KxFuzzMemoryFile file(bytes.data(), bytes.size());
    PlainReader in(file.Get());
    if (!in.Open()) return false;
    const int32_t index = in.FindChunk("plain");
    if (index < 0) return false;
    auto* plain = static_cast<Plain*>(in.GetChunk(index));
    plain->Read(nullptr, 0, 1);
    if (!plain->cleanBeforeEnd) return false;
    if (int32_t(plain->numbers.size()) != count || plain->real != count * 0.25) return true;
    for (int32_t i = 0; i < count; ++i) {
        if (plain->numbers[size_t(i)] != i * 37 - 5) return true;
    }
    return false;
}

void ChunkSeeds() {
    Save("chunk_stream", "v7", WriteContainer({}));
    Save("chunk_stream", "v2-compressed", WriteContainer({2, 0, true}));
    Save("chunk_stream", "v7-compressed-keyed", WriteContainer({7, 0, true, true}));
    Save("chunk_stream", "v0", WriteContainer({0}));
    Save("chunk_stream", "v4-text", WriteContainer({4, 1}));
    Save("chunk_stream", "v7-text", WriteContainer({7, 1}));

    // The first flipped bit of a compressed chunk that decodes into other values with no error.
    const int32_t count = 400;
    Container damaged{2, 0, true, false, count};
    damaged.own = false;
    const Bytes whole = WriteContainer(damaged);
    for (size_t at = 0; at < whole.size(); ++at) {
        for (int32_t bit = 0; bit < 8; ++bit) {
            Bytes bytes = whole;
            bytes[at] ^= uint8_t(1u << bit);
            if (!ReadsBackOtherValuesUnchecked(bytes, count)) continue;
            Save("chunk_stream", "reproducer-flipped-deflate-bit", bytes);
            return;
        }
    }
    std::fprintf(stderr, "no flipped bit reads back other values\n");
}

void MultiChunkSeeds() {
    struct Seed {
        const char* name;
        Container container;
        std::initializer_list<uint8_t> modes;
    };
    Container plain;
    plain.multi = true;
    Container compressed = plain;
    compressed.compressed = true;
    Container segmented = compressed;
    segmented.segmentSize = 64;
    Container keyed = segmented;
    keyed.keyed = true;
    Container old = compressed;
    old.version = 3;
    old.segmentSize = 64;
    Container text = plain;
    text.version = 4;
    text.text = 1;
    for (const Seed& s :
         {Seed{"v7", plain, {0, 1}}, Seed{"v7-compressed", compressed, {0, 2, 4}},
          Seed{"v7-segmented", segmented, {0, 1, 2, 3, 4}}, Seed{"v7-keyed-segmented", keyed, {0, 3}},
          Seed{"v3-segmented", old, {0, 1}}, Seed{"v4-text", text, {0, 1}}}) {
        const Bytes bytes = WriteContainer(s.container);
        for (uint8_t mode : s.modes)
            Save("multi_chunk", std::string(s.name) + "-mode" + std::to_string(mode),
                 Prefixed({mode}, bytes));
    }
    // One keyed sub-chunk, begun again: its reads went through a cipher that was deleted.
    Container reproducer = compressed;
    reproducer.keyed = true;
    reproducer.subChunks = 1;
    Save("multi_chunk", "reproducer-keyed-begun-again", Prefixed({5}, WriteContainer(reproducer)));
}

// ---- Compressed data, texts, numbers, dumps ----

void ZFilterSeeds() {
    for (int32_t size : {0, 100, 5000}) {
        KxUStreamBuffer sink;
        KxUZFilter zip(4096);
        KxUWriteStream w(&sink);
        w.filters.PushBack(&zip);
        w.Begin(false, false);
        std::vector<uint8_t> data(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) data[size_t(i)] = uint8_t(i / 7 ^ i % 3);
        w.WriteBytes(data.data(), size);
        w.End();
        Save("z_filter", "deflate-" + std::to_string(size),
             Prefixed({uint8_t(size % 97)}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
    }
}

Bytes Text(uint8_t head, const char* text, size_t length) {
    Bytes bytes = {head};
    bytes.insert(bytes.end(), text, text + length);
    return bytes;
}

void TextSeeds() {
    const struct {
        const char* name;
        const char* bytes;
        size_t length;
    } texts[] = {
        {"ascii", "plain text", 10},
        {"utf8", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC", 15},
        {"invalid", "\xE9x\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xFF", 13},
        {"utf16", "a\0\xE9\0=\xD8\0\xDE\0\xD8z\0", 12},
    };
    for (const auto& t : texts) Save("utf", t.name, Text(5, t.bytes, t.length));
    const struct {
        const char* name;
        const char* text;
        uint8_t base;
    } numbers[] = {
        {"real", " 3.25e-2 ", 10},  {"huge", "-1e400", 10},       {"hex", "0x1Fz", 16},
        {"base0", "0777", 0},       {"int", "  -2147483649", 10}, {"base36", "zz9", 36},
        {"special", "nan inf", 10},
    };
    for (const auto& n : numbers) Save("number", n.name, Text(n.base, n.text, std::strlen(n.text)));
}

void DumpSeeds() {
    static const char kStack[] = "stack bytes";
    KxUDumpSystem system{};
    system.architecture = 9;
    system.processors = 4;
    system.major = 6;
    system.minor = 1;
    system.platform = kKxUDumpPlatformLinux;
    const char16_t kText[] = u"Linux 6.1";
    std::memcpy(system.servicePack, kText, sizeof kText);
    KxUDumpRegisters registers{};
    const KxUDumpText texts[] = {{"first\n", 7}, {"older\n", 7}, {"newest", 6}};
    KxUDumpContent content{};
    content.system = &system;
    content.registers = &registers;
    content.stack = {reinterpret_cast<uint64_t>(kStack), uint32_t(sizeof kStack)};
    content.userTexts = texts;
    for (size_t parts : {size_t(0), size_t(3)}) {
        content.userTextCount = parts;
        KxTestMemoryDumpOutput out;
        KxUWriteDump(content, out);
        Save("crash_dump", "dump-" + std::to_string(parts) + "-log-parts", out.bytes);
    }
}

// ---- Registry hives, name tables, XML archives, embedded files ----

kx_registry_store::Value HiveValue(const char16_t* name, uint32_t type, const Bytes& data) {
    return kx_registry_store::Value{name, type, data};
}

Bytes HiveText(const char16_t* text, bool terminated) {
    Bytes bytes;
    for (; *text; ++text) bytes.insert(bytes.end(), {uint8_t(*text & 0xFF), uint8_t(*text >> 8)});
    if (terminated) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

void RegistrySeeds() {
    using kx_registry_store::Key;
    Key root;
    root.lastWrite = 0x01D9000000000001;
    Key* software = root.AddSubKey(u"Software");
    Key* product = software->AddSubKey(u"VizodaZaza")->AddSubKey(u"Quarlo \"1.0\"");
    product->lastWrite = 0x01D9123456789ABC;
    Bytes blob(100);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 13);
    product->values = {HiveValue(u"Text", 1, HiveText(u"Hello \u00e9 \"q\" \\", true)),
                       HiveValue(u"", 1, HiveText(u"default", true)),
                       HiveValue(u"Count", 4, {0x2A, 0, 0, 0}),
                       HiveValue(u"Big", 11, {8, 7, 6, 5, 4, 3, 2, 1}),
                       HiveValue(u"Blob", 3, blob),
                       HiveValue(u"Control", 1, HiveText(u"line\nfeed", true)),
                       HiveValue(u"Open", 1, HiveText(u"no end", false)),
                       HiveValue(u"say \"hi\"\\", 7, HiveText(u"multi", true)),
                       HiveValue(u"Short", 4, {1, 2})};
    product->AddSubKey(u"b");
    product->AddSubKey(u"A")->values = {HiveValue(u"x", 0x20000, {1})};
    std::string text;
    kx_registry_store::FormatHive(root, "HKEY_CURRENT_USER", &text);
    const Bytes utf8(text.begin(), text.end());
    Save("registry_hive", "user", Prefixed({0}, utf8));
    Save("registry_hive", "user-bom", Prefixed({0, 0xEF, 0xBB, 0xBF}, utf8));
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    Save("registry_hive", "user-crlf", Prefixed({0}, Bytes(crlf.begin(), crlf.end())));
    Bytes utf16 = {0, 0xFF, 0xFE};
    for (char c : text) utf16.insert(utf16.end(), {uint8_t(c), 0});  // each byte as one unit
    Save("registry_hive", "user-utf16", utf16);

    Key machine;
    Key* hardware = machine.AddSubKey(u"HARDWARE");
    hardware->AddSubKey(u"DESCRIPTION")->values = {HiveValue(u"Identifier", 1, HiveText(u"cpu", true))};
    machine.AddSubKey(u"SOFTWARE")->values = {HiveValue(u"InstalledLanguages", 1, HiveText(u"de-DE", true))};
    text.clear();
    kx_registry_store::FormatHive(machine, "HKEY_LOCAL_MACHINE", &text);
    Save("registry_hive", "machine", Prefixed({3}, Bytes(text.begin(), text.end())));

    // The damaged forms the reader must skip line by line.
    const std::string damaged =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n;LastWrite=01d9\n\"Odd\"=hex:1,02,0\n"
        "\"Nine\"=dword:123456789\n\"Seven\"=hex(b):01,02,03,04,05,06,07\n\"Cut\"=\"no end\n"
        "[HKEY_CURRENT_USER\\Software\\x]]y]\n@=hex(7):61,00,\\\n  "
        "62,00\n[HKEY_CLASSES_ROOT\\z]\n\"a\"=\"b\"\n";
    Save("registry_hive", "damaged", Prefixed({0}, Bytes(damaged.begin(), damaged.end())));
}

void NameTableSeeds() {
    const struct {
        const char* name;
        uint8_t flags;
        const char* text;
    } tables[] = {
        {"forms", 0,
         "# comment\nx_one=  first  \nx_two=\r\n  second \r\n\nx_block={\nline 1\r\n  line 2\n}\n"},
        {"references", 4, "a=${b} world\nb=Hello\nc=${c}\nd=${e}x\ne=${d}\nf=${g}${g}\ng=${h}${h}\nh=z\n"},
        {"utf8", 1, "\xEF\xBB\xBF\n$utf8\nx_m=caf\xC3\xA9\n$mbcs\nx_n=${x_m}\n"},
        {"embedded", 2, "x_e=embedded\nx_f={\nblock\n}\nEND\nx_after=no\n"},
        {"errors", 0, "x_a=1\nx_b=\n\nx_c\n$utf16\nx_t=${caf\xC3\xA9}\n=nameless\n"},
    };
    for (const auto& t : tables) Save("name_table", t.name, Text(t.flags, t.text, std::strlen(t.text)));
}

template <typename Routine>
Bytes XmlDocument(int32_t version, Routine routine) {
    KxUString8 text;
    KxUXMLTarget target;
    target.text = &text;
    KxUXMLStream* w = KxUXMLStream::CreateWriter(target, version, 0, 0);
    if (!w) return {};
    w->BeginDocument(u"exchange", 1);
    routine(w);
    w->EndDocument(u"exchange");
    delete w;
    const char* bytes = text.GetData() ? text.GetData() : "";
    return Bytes(bytes, bytes + std::strlen(bytes));
}

void XmlSeeds() {
    KxUData::Init();
    KxUXMLStream::InitDOM();
    KxUName* name = new KxUName(u"Shown", "intern");
    name->AddRef();
    const auto values = [name](KxUXMLStream* w) {
        KxUData value;
        value.SetInt32(42);
        value.Serialise(w);
        value.SetBool(1);
        value.Serialise(w);
        value.SetDouble(0.123456789, KxUData::eLinear);
        value.Serialise(w);
        value.SetWString(u"wide \u00e9 <&>");
        value.Serialise(w);
        value.SetString(
            "Gr\xC3\xBC\xC3\x9F"
            "e");
        value.Serialise(w);
        value.SetTime(978307200);
        value.Serialise(w);
        value.SetName(name);
        value.Serialise(w);
        value.SetPoint3(1, 2, 3);
        value.Serialise(w);
        int64_t seconds = 978307200;
        w->SerialiseDate(&seconds, false);
        KxUName* named = name;
        w->SerialiseName(&named, nullptr, false);
    };
    const auto nested = [](KxUXMLStream* w) {
        for (int32_t i = 0; i < 3; ++i) {
            w->BeginElement(u"option", false);
            int32_t version = i;
            double real = i * 0.5;
            bool on = i & 1;
            KxUString text;
            text.Assign(u"value");
            w->Int32Attribute(u"version", &version);
            w->DoubleAttribute(u"max", &real);
            w->DoubleAttribute(u"min", &real);
            w->BoolAttribute(u"on", &on);
            w->TextAttribute(u"type", &text);
            w->BeginElement(u"inner", false);
            w->RealContent(&real);
            w->EndElement(u"inner");
            w->Text(&text);
            w->EndElement(u"option");
        }
    };
    Save("xml_reader", "values-441", Prefixed({2}, XmlDocument(441, values)));
    Save("xml_reader", "values-90", Prefixed({3}, XmlDocument(90, values)));
    Save("xml_reader", "options", Prefixed({4}, XmlDocument(441, nested)));
    Save("xml_reader", "options-real", Prefixed({9}, XmlDocument(441, nested)));
    Bytes utf16 = {2, 0xFF, 0xFE};
    for (uint8_t c : XmlDocument(441, nested)) utf16.insert(utf16.end(), {c, 0});
    Save("xml_reader", "options-utf16", utf16);
    // Texts for the writer-to-reader round trip: carriage returns, blanks only, a surrogate pair.
    const std::u16string roundTrips[] = {u"a\rb\r\n", u" \t ", u"x \U0001F600\u00e4"};
    for (size_t i = 0; i < std::size(roundTrips); ++i) {
        Bytes bytes = {64};
        for (const char16_t unit : roundTrips[i])
            bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        Save("xml_reader", "round-trip-" + std::to_string(i), bytes);
    }
    KxUName::Release(name);
    KxUXMLStream::TermDOM();
    KxUData::Term();
}

void EmbeddedFileSeeds() {
    char folder[] = "/tmp/kx_fuzz_seeds.XXXXXX";
    if (!mkdtemp(folder)) return;
    KxUString wide;
    KxUString::FromUtf8(folder, -1, &wide);
    KxUSysFile::SetDefaultDirectory(wide.GetData());
    for (size_t size : {size_t(0), size_t(100), size_t(9000)}) {
        auto* record = new KxUEmbeddedFile(u"zizur", u"txt");
        record->AddRef();
        KxUString8 path;
        KxUString8::FromWideUtf8(record->GetLocalPath(), &path, true);
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251);
        std::ofstream(path.GetData(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(size));
        for (int32_t form = 0; form < 3; ++form) {
            KxUStreamBuffer sink;
            KxUWriteStream w(&sink);
            w.text = form == 2;
            w.typed = form == 1;
            w.Begin(false, false);
            record->Write(&w);
            w.End();
            const char* names[] = {"binary", "typed", "text"};
            Save("embedded_file", std::string(names[form]) + "-" + std::to_string(size),
                 Prefixed({uint8_t(w.text | w.typed << 1)},
                          Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
        }
        record->Release();
    }
    KxUSysFile::SetDefaultDirectory(nullptr);
    rmdir(folder);
}

// ---- Schema tables and records ----

// A table of two schemas and records of both, read from a hand-made stream and written back by
// the context, at each format version band.
void SchemaSeeds() {
    KxUSchemaStreamContext::Init();
    const std::vector<KxTestField> every = {
        {3, "b"}, {2, "i"}, {0, "d", {}, 1, 0x3000}, {1, "g"}, {4, "s"}, {21, "v", {{2, "x"}, {4, "t"}}},
    };
    const std::vector<KxTestField> nested = {{20, "n", {{0, "x"}, {21, "w", {{3, "y"}}}}}};
    static const int32_t versions[] = {412, 416, 418, 419, 449};
    for (const int32_t& version : versions) {
        KxUStreamBuffer source;
        KxUWriteStream w(&source);
        w.schemaVersion = version;
        w.Begin(false, false);
        w.WriteInt32Value(2);
        KxTestWriteSchema(w, every);
        KxTestWriteSchema(w, nested, {u"a", u"b"});
        w.WriteInt32Value(2);
        w.WriteInt32Value(1);
        w.WriteBoolWord(2);
        w.WriteInt32Value(-4);
        w.WriteDoubleValue(2.5);
        KxTestGuid().Write(w);
        w.WriteWideString(u"text");
        w.WriteInt32Value(2);
        w.WriteInt32Value(7);
        w.WriteWideString(u"first");
        w.WriteInt32Value(8);
        w.WriteWideString(nullptr);
        w.WriteInt32Value(2);
        w.WriteDoubleValue(0.5);
        w.WriteInt32Value(1);
        w.WriteBoolWord(1);
        w.End();

        KxUSchemaStreamContext reading;
        KxUReadStream r(&source);
        r.schemaVersion = version;
        KxUSchemaStreamContext::Attach(r, &reading);
        r.Begin(false, false);
        reading.ReadTable(r);
        KxUVoidPtrVector records;
        KxUSchemaStreamContext::ReadRecordList(r, records);
        r.End(true);

        // The harness reads the table first, but the context numbers the schemas as it writes the
        // records: they are written once to number them, then again behind the table.
        KxUSchemaStreamContext writing;
        KxUStreamBuffer numbering;
        KxUWriteStream n(&numbering);
        n.schemaVersion = version;
        KxUSchemaStreamContext::Attach(n, &writing);
        n.Begin(false, false);
        KxUSchemaStreamContext::WriteRecordList(n, records);
        n.End();
        KxUStreamBuffer stored;
        KxUWriteStream out(&stored);
        out.schemaVersion = version;
        KxUSchemaStreamContext::Attach(out, &writing);
        out.Begin(false, false);
        writing.WriteTable(out);
        KxUSchemaStreamContext::WriteRecordList(out, records);
        out.End();
        KxUSchemaStreamContext::FreeRecordList(records);

        const uint8_t band = uint8_t(&version - versions);
        const Bytes bytes = Prefixed({band}, Bytes(stored.GetData(), stored.GetData() + stored.GetLength()));
        Save("schema", "table-and-records-" + std::to_string(version), bytes);
    }
    KxUSchemaStreamContext::Term();
}

// ---- JSON and option sets ----

// The JSON stream's own output, laid out and compact, and a few texts of the forms it reads.
void JsonSeeds() {
    KxUJsonStream::Init();
    // A program that enters the object, reads the header and walks "list".
    const Bytes program = {16, 0, 6, 5 | (5 << 5), 1, 8, 11, 0, 3, 4, 5 | (1 << 5), 9, 16, 12, 14, 3, 4};
    std::vector<std::string> texts = {
        "[0x10, -0.0, 1e400, null, false, \"\\u0000x\", \"\\ud83d\\ude00\"]",
        "[[1,2,3],[4,5]]",
    };
    for (bool layout : {false, true}) {
        KxUJsonStream* w = KxUJsonStream::CreateWriter();
        w->BeginObject();
        w->SetName("Type");
        w->WriteString8("Record");
        w->SetName("Version");
        w->WriteInt32(3);
        w->SetName("FileSize");
        w->WriteUInt64(5000000000ull);
        w->SetName("Offset");
        w->WriteInt64(-42);
        w->SetName("Scale");
        w->WriteDouble(1.5e-7);
        w->SetName("Origin");
        w->WriteVec3(KxLVec3f{1, -2.5, 3e10});
        w->SetName("Title");
        w->WriteWideString(u"caf\u00e9 \"tab\t\" \U0001F600");
        w->SetName("list");
        w->BeginArray();
        w->WriteBool(true);
        w->WriteInt64Number(9007199254740992ll);
        w->BeginObject();
        w->SetName("a");
        w->WriteInt32(1);
        w->EndObject();
        w->EndArray();
        w->EndObject();
        KxUString8 out;
        if (w->Print(layout, &out)) texts.emplace_back(out.GetData());
        w->Delete();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        Bytes bytes = program;
        bytes.insert(bytes.end(), texts[i].begin(), texts[i].end());
        Save("json", "doc" + std::to_string(i), bytes);
    }
}

// An option file as the registry component writes it, through a file in the temporary folder.
void SaveOptionsXml(const std::string& name, KxUOptionSet* set) {
    char path[] = "/tmp/kx_options_xml_seed_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    close(fd);
    KxUString wide;
    wide.Assign8(path);
    if (KxOpRegistry::WriteOptionsXml(set, wide.GetData())) {
        std::ifstream in(path, std::ios::binary);
        Save("options_xml", name,
             Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    unlink(path);
}

// A tree of values, nested sets and an array in the object-stream form (binary and text) and as
// XML, each behind the harness's form byte.
void OptionSeeds() {
    KxUExOptionSet* root = new KxUExOptionSet();
    root->AddRef();
    root->DefineBool("general.trace.enable_trace", true, 0, 0, nullptr, nullptr);
    root->DefineInt32("general.trace.trace_level", 2, 0, 0, nullptr, nullptr);
    root->DefineWString("general.title", u"Gr\u00fc\u00dfe", 0, 0, nullptr, nullptr);
    root->DefineLinear("view.width", 0.25, 0, 0, nullptr, nullptr);
    root->MarkDefaults(true);
    KxUExOptionSet* list = new KxUExOptionSet();
    list->SetFlags(kKxUOptionSetArray);
    KxUOption* holder = new KxUOption();
    holder->SetName("list");
    holder->SetSubSet(list);
    root->AddOption(holder);
    KxUData value;
    for (int32_t i = 0; i < 3; ++i) {
        value.SetInt32(i * 7);
        list->AddOption(new KxUOption("", value));
    }
    for (uint8_t text : {0, 1}) {
        KxUStreamBuffer sink;
        KxUWriteStream w(&sink);
        w.text = text;
        w.Begin(false, false);
        root->WriteStream(&w);
        w.End();
        Save("option_forms", text ? "stream_text" : "stream",
             Prefixed({text}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
    }
    KxUString8 xml;
    KxUXMLTarget target;
    target.text = &xml;
    std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, 441, 0, 0));
    if (w && w->BeginDocument(u"exchange", 1)) {
        root->WriteXml(w.get());
        w->EndDocument(u"exchange");
        const char* text = xml.GetData() ? xml.GetData() : "";
        Save("option_forms", "xml", Prefixed({2}, Bytes(text, text + std::strlen(text))));
    }
    SaveOptionsXml("defaults-and-array", root);
    root->Release();
}

// Lengths and angles as the unit module writes them in each display format, as UTF-16 behind the
// harness's format byte, and a few typed texts a user enters.
void MeasureTextSeeds() {
    KxOaData::Initialise();
    const auto save = [](const std::string& name, uint8_t linearFormat, const KxUString& text) {
        Bytes bytes = {linearFormat};
        for (int32_t i = 0; i < text.GetLength(); ++i) {
            bytes.push_back(uint8_t(text.GetData()[i] & 0xFF));
            bytes.push_back(uint8_t(text.GetData()[i] >> 8));
        }
        Save("measure_text", name, bytes);
    };
    for (uint8_t linearFormat : {1, 6, 8, 10, 11, 13, 16}) {
        KxUName* format = KxUName::CreateNumbered("GUI_OptionsUnitsLinearFormat", linearFormat);
        format->AddRef();
        KxUOptionSet::SetGlobalName("interface.disp_units.linear_format", format);
        KxUName::Release(format);
        int32_t unit = 0;
        KxOaUnit::LinearOptionToUnits(linearFormat, &unit, nullptr);
        KxUString text;
        KxOaUnit::FormatLength(-5.53125, unit, &text, true, 1);
        save("length-" + std::to_string(linearFormat), linearFormat, text);
    }
    KxUName* dms = KxUName::CreateNumbered("GUI_OptionsUnitsAngularFormat", 1);
    dms->AddRef();
    KxUOptionSet::SetGlobalName("interface.disp_units.angular_format", dms);
    KxUName::Release(dms);
    KxUString angle;
    KxOaUnit::FormatAngle(-10.51, KxOaUnit::eDegrees, &angle, true);
    save("angle-dms", 1, angle);
    KxUString fraction;
    fraction.Assign(u" 5 3/8");
    save("fraction", 1, fraction);
    for (const char16_t* length : {u"5ft 6 3/8", u"2yd 1ft", u"-3 Millimeters 20", u"3mil"}) {
        KxUString text;
        text.Assign(length);
        save("suffixed-" + std::to_string(KxUWcsLen(length)), 1, text);
    }
    {
        KxUOptionGlobalLock lock;
        SaveOptionsXml("global-tree", KxUOptionSet::GetGlobalSet());
    }
    KxOaData::Terminate();
}

// Property groups in the text form of old streams: the name list, a zero byte, the UTF-16 text.
void PropertyProxySeeds() {
    KxOaPropertyAttribute::Initialise();
    KxOaName::Initialise();
    const auto save = [](const std::string& name, const KxOaExPropertyAttribute& group) {
        KxUString text;
        KxUString8 list;
        KxOaPropertyAttribute::EncodeProxy(group, &text, &list);
        Bytes bytes(list.GetData(), list.GetData() + list.GetLength());
        bytes.push_back(0);
        for (int32_t i = 0; i < text.GetLength(); ++i) {
            bytes.push_back(uint8_t(text.GetData()[i] & 0xFF));
            bytes.push_back(uint8_t(text.GetData()[i] >> 8));
        }
        Save("property_proxy", name, bytes);
    };
    auto* group = new KxOaExPropertyAttribute(u"Door");
    group->AddRef();
    const auto add = [group](const char* key, const char16_t* user, const KxUData& value) {
        KxUName* name = KxUName::ConstructInternalFirst(key, user);
        name->AddRef();
        group->Properties().AddValue(name, value);
        KxUName::Release(name);
    };
    KxUData value;
    value.SetDouble(2.5, KxUData::eLinear);
    add("KxTestWidth", u"Width", value);
    value.SetWString(u"A\r\nB");
    add("KxTestLabel", u"Label: main", value);
    save("two", *group);
    value.SetInt32(-7);
    add("KxTestCount", u"Count", value);
    value.SetBool(1);
    add("KxTestOpen", u"Open", value);
    value.SetTime(1600000000);
    add("KxTestMade", u"Made", value);
    value.SetPoint3(1, 2, 3);
    add("KxTestAt", u"At", value);
    value.Clear();
    add("KxTestNone", u"None", value);
    save("kinds", *group);
    KxOaBase::Release(group);
    KxOaName::Terminate();
    KxOaPropertyAttribute::Terminate();
}

}  // namespace

// ---- Clip plane sets ----

// Harness head: flags (bit 0 XML, bit 1 typed, bit 2 doubles), then for streams an index into
// its version table.
// Three planes, one of them disabled, in a range.
KxOaClipPlaneSet SeedClipPlanes() {
    KxOaClipPlaneSet planes;
    planes.SetEnabled(true);
    planes.SetPlane(0, {0, 1, 0}, {0, 2, 0}, eKxOaClipAlignTop, true);
    planes.SetPlane(1, {0, 0, 1}, {0, 0, -1}, eKxOaClipAlignCustom, false);
    planes.SetPlane(2, {1, 0, 0}, {3, 0, 0}, eKxOaClipAlignSurface, true);
    planes.SetRange({{-5, -5, -5}, {5, 5, 5}});
    return planes;
}

// A clip box turned half a radian about Z.
KxOaClipPlaneSet SeedClipBox() {
    KxOaClipPlaneSet box;
    box.SetMode(eKxOaClipModeBox);
    box.SetEnabled(true);
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    box.SetBox({{0, 0, 0}, {2, 4, 6}}, *KxLRotationSetAxisAngle(&q, &axis, 0.5));
    return box;
}

void ClipPlaneSeeds() {
    const KxOaClipPlaneSet planes = SeedClipPlanes();
    const KxOaClipPlaneSet box = SeedClipBox();
    KxLBox3f extents;
    KxLRotation q;
    box.GetBoxAndRotation(&extents, &q);
    struct Version {
        uint8_t index;
        int32_t value;
    };
    const Version versions[] = {{0, 4}, {4, 100}, {5, 106}, {7, 110}, {11, 118}};
    for (const auto& [name, set] : {std::pair<const char*, const KxOaClipPlaneSet*>{"planes", &planes},
                                    std::pair<const char*, const KxOaClipPlaneSet*>{"box", &box}}) {
        for (const Version& v : versions) {
            for (uint8_t flags : {4, 6}) {
                KxUStreamBuffer sink;
                KxUWriteStream w(&sink);
                w.typed = (flags >> 1) & 1;
                w.doubles = (flags >> 2) & 1;
                w.schemaVersion = v.value;
                w.Begin(false, false);
                set->Write(&w);
                w.End();
                Save("clip_plane",
                     std::string(name) + "-v" + std::to_string(v.value) + "-flags" + std::to_string(flags),
                     Prefixed({flags, v.index}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
            }
        }
        for (int32_t version : {115, 441}) {
            KxUString8 text;
            KxUXMLTarget target;
            target.text = &text;
            KxUXMLStream* w = KxUXMLStream::CreateWriter(target, version, 0, 0);
            KxOaClipPlaneSet copy(*set);
            KxLVec3f colour = {0.1, 0.2, 0.3};
            KxLVec2f point = {1, 2};
            w->BeginDocument(u"view", 1);
            copy.Serialise(w);
            KxLColour3fSerialise(&colour, w);
            KxLVec2fSerialisePos(&point, w);
            KxLRotationSerialise(&q, w);
            w->EndDocument(u"view");
            delete w;
            const char* data = text.GetData() ? text.GetData() : "";
            Save("clip_plane", std::string(name) + "-xml-" + std::to_string(version),
                 Prefixed({1}, Bytes(data, data + std::strlen(data))));
        }
    }
}

// ---- Viewpoints ----

// Harness head: the reader (0 archive, 1 versioned record, 2 every part), then for the records a
// flags byte (bit 0 typed) and the 16-bit format version.
void ViewPointSeeds() {
    KxNvViewPoint vp;
    vp.mask = KxNvViewPoint::eAllParts;
    vp.camera.projection = 1;
    vp.camera.position = {1.5, -2, 30};
    vp.camera.rotation = {0, 0.6, 0, 0.8};
    vp.camera.near = 0.5;
    vp.camera.far = 900;
    vp.camera.verticalShift = 0.125;
    vp.viewer.SetAvatar("construction_worker");
    vp.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    vp.viewer.thirdPersonAngle = 0.3;
    vp.viewer.collisionDetection = 1;
    vp.up = {0, 0, 1};
    vp.focal = 14;
    vp.linear = 2.5;
    vp.angular = 0.75;
    vp.tool = eKxNvToolNavigatorWalk;
    vp.tiltMin = -1;
    vp.tiltMax = 1.25;
    vp.lighting = KxNvViewPoint::eFullLights;
    vp.render = KxNvViewPoint::eHiddenLine;
    vp.fov = 0.9;
    vp.primitives = 0x13;
    vp.focalPoint = {4, 5, 6};
    vp.farDistance = 500;
    vp.horizontalScale = 2;
    for (int32_t version : {75, 441}) {
        KxNvViewPoint copy = vp;
        const Bytes text = XmlDocument(version, [&](KxUXMLStream* w) {
            copy.Serialise(w);
            copy.camera.Serialise(w);
        });
        Save("viewpoint", "archive-" + std::to_string(version), Prefixed({0}, text));
    }
    for (int32_t version : {0, 10, 11, 45, 46, 50, 55, 119, 120, 424, 425}) {
        for (uint8_t form : {1, 2}) {
            KxUStreamBuffer sink;
            KxUWriteStream w(&sink);
            w.typed = 1;
            w.schemaVersion = version;
            w.Begin(false, false);
            if (form == 1)
                vp.WriteVersioned(w);
            else
                vp.WriteBinary(w, KxNvViewPoint::eAllParts);
            w.End();
            Save("viewpoint", std::string(form == 1 ? "versioned-" : "parts-") + std::to_string(version),
                 Prefixed({form, 1, uint8_t(version & 0xFF), uint8_t(version >> 8)},
                          Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
        }
    }
}

// ---- Geometry arrays and attribute sets ----

namespace {

int32_t RegisterSceneStreamType(const char* name, KxUStreamWriteFunction write,
                                KxUStreamCreateFunction create, KxUStreamReadFunction read, int32_t) {
    return KxOaRegisterStreamType(name, write, create, read, 0);
}

// A scene stream of the given nodes, or of a shared-node table holding them.
Bytes SetStream(KxOglDB* database, KxOglNode* const* nodes, int32_t count, bool asTable) {
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    KxUString8 tag;
    w.SetSchema(KxOaGetStreamFormat());
    w.schemaVersion = 449;
    KxOaGetStreamFormatName(449, &tag);
    w.schemaName = tag.GetData();
    KxOglDB::Attach(w, database);
    w.Begin(true, false);
    KxOglSharedNodeTable shared;
    for (int32_t i = 0; i < count; ++i) {
        if (asTable) {
            shared.IndexOf(nodes[i]);
        } else {
            KxOglNode::WriteTyped(&w, nodes[i]);
        }
    }
    if (asTable) shared.Write(&w);
    w.End();
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

}  // namespace

// Geometry arrays under the benchmark's settings and under none, each array alone, and attribute
// sets and a shared-node table as nodes of a scene stream.
void GeometryCodecSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglCompressSettings full;
    full.flags = 63;
    full.normalBits = full.colourBits = full.texCoordBits = 8;
    full.coordPrecision = full.coordPrecisionInUse = 0.001f;
    const KxOglCompressSettings none;
    Save("geometry_codec", "mesh-full", Prefixed({0, 63, 8, 8, 8, 0}, codec_test::SampleMesh(full)));
    Save("geometry_codec", "mesh-plain", Prefixed({0, 0, 0, 0, 0, 0}, codec_test::SampleMesh(none)));
    for (uint8_t i = 0; i < 10; ++i) {
        const codec_test::EntryPair& pair = codec_test::kEntries[i];
        KxOglArray array;
        array.Resize(pair.kind, 40);
        for (int32_t b = 0; b < array.GetByteSize(); ++b)
            array.Bytes()[b] = uint8_t(b * 7 % 5 + (b % 12 == 3 ? 60 : 0));
        Save("geometry_codec", "array-" + std::to_string(i),
             Prefixed({1, 63, 8, 8, 8, i}, codec_test::WriteBytes(449, [&](KxUWriteStream& s) {
                          (full.*pair.write)(&s, array);
                      })));
    }
    KxOglCoordSet3f* points = new KxOglCoordSet3f;
    KxOglNormalSet3s* normals = new KxOglNormalSet3s;
    KxOglColorSet4ub* colours = new KxOglColorSet4ub;
    KxOglColorSet3f* rgb = new KxOglColorSet3f;
    KxOglTexCoordSet2f* tex = new KxOglTexCoordSet2f;
    points->points.Resize(KxOglElement::kFloat3, 30);
    normals->normals.Resize(KxOglElement::kShort3, 30);
    colours->colours.Resize(KxOglElement::kUByte4, 30);
    rgb->colours.Resize(KxOglElement::kFloat3, 2);
    rgb->colours.SetFloat3(0, 0.1f, 0.2f, 0.3f);
    rgb->colours.SetFloat3(1, 1.0f, 0.5f, 0.0f);
    tex->coords.Resize(KxOglElement::kFloat2, 100);
    for (int32_t i = 0; i < 30; ++i) {
        points->points.SetFloat3(i, float(i % 5), float(i / 5), 0.25f * float(i % 3));
        normals->normals.SetShort3(i, int16_t(i % 2 ? 32767 : 1000), 0, int16_t(i % 2 ? 0 : 2000));
        colours->colours.SetUByte4(i, uint8_t(i * 8), 0, 255, 255);
    }
    for (int32_t i = 0; i < 100; ++i) tex->coords.SetFloat2(i, float(i % 10) / 9, float(i / 10) / 9);
    KxOglNode* const nodes[] = {points, normals, colours, rgb, tex};
    for (KxOglNode* node : nodes) node->AddRef();
    KxOglDB database;
    for (const uint8_t table : {uint8_t(0), uint8_t(1)}) {
        for (const uint8_t flags : {uint8_t(63), uint8_t(0)}) {
            database.compression = flags ? full : none;
            Save("geometry_codec", std::string(table ? "table" : "sets") + "-flags" + std::to_string(flags),
                 Prefixed({2, flags, 8, 8, 8, table}, SetStream(&database, nodes, 5, table)));
        }
    }
    for (KxOglNode* node : nodes) KxOglNode::Release(node);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// A structured asset with a property of most types, a schema chain and a connected asset.
KxOglLustreAsset* SampleLustreAsset() {
    KxOglLustreAsset* asset = new KxOglLustreAsset(u"Library", u"Wood");
    asset->versionGuid.Create();
    asset->SetUiName(u"Oak");
    asset->AddKeyword(u"wood");
    asset->AddCategory(u"Timber");
    asset->AddThumbnail(u"oak_thumb.png");
    const double colours[] = {0.5, 0.25, 0.125, 1, 0.9, 0.8, 0.7, 1};
    const int32_t integers[] = {3, 4};
    const double scalars[] = {0.5, 2};
    KxOglAssetUriEntry uris[] = {{const_cast<char16_t*>(u"a.png"), nullptr},
                                 {const_cast<char16_t*>(u"b.png"), nullptr}};
    auto add = [&](const char16_t* name, auto set) {
        KxOglLustreAssetProperty p(name);
        set(p);
        asset->AppendProperty(p);
    };
    add(u"gradient_Color", [&](KxOglLustreAssetProperty& p) { p.SetColorsRGBA(colours, 2); });
    add(u"tint", [&](KxOglLustreAssetProperty& p) { p.SetColorsRGB(colours, 1); });
    add(u"gradient_interpolation", [](KxOglLustreAssetProperty& p) {
        p.AllocChoices(1);
        p.SetSelectedChoice(1);
    });
    add(u"on", [](KxOglLustreAssetProperty& p) { p.SetBoolean(true); });
    add(u"count", [](KxOglLustreAssetProperty& p) { p.SetInteger(7); });
    add(u"counts", [&](KxOglLustreAssetProperty& p) { p.SetIntegers(integers, 2); });
    add(u"value", [](KxOglLustreAssetProperty& p) {
        p.SetScalar(1.25);
        p.SetUnits(kKxOglAssetUnitKiloMeter);
    });
    add(u"values", [&](KxOglLustreAssetProperty& p) { p.SetScalars(scalars, 2); });
    add(u"name", [](KxOglLustreAssetProperty& p) { p.SetString(u"Oak"); });
    add(u"uri", [](KxOglLustreAssetProperty& p) { p.SetUri(u"a.png"); });
    add(u"uris", [&](KxOglLustreAssetProperty& p) { p.SetUris(uris, 2); });
    add(u"id", [](KxOglLustreAssetProperty& p) { p.SetUuid(u"0123"); });
    KxOglLustreAsset* bitmap = new KxOglLustreAsset(u"Library", u"Bitmap");
    KxOglLustreAssetProperty file(u"file");
    file.SetUri(u"oak.png");
    bitmap->AppendProperty(file);
    add(u"map", [&](KxOglLustreAssetProperty& p) {
        p.SetTexture();
        p.SetConnectionEnabled(true);
        p.AddConnection(bitmap);
    });
    add(u"ref", [](KxOglLustreAssetProperty& p) { p.SetReference(); });
    KxOglLustreAssetSchema* base = new KxOglLustreAssetSchema;
    base->SetName(u"BaseSchema");
    KxOglLustreAssetSchema* schema = new KxOglLustreAssetSchema;
    schema->SetName(u"WoodSchema");
    schema->SetId(u"wood");
    schema->SetData("bytes", 5);
    schema->SetBase(base);
    asset->SetSchema(schema);
    return asset;
}

// A scene stream of nodes at a version, with a graphics database.
Bytes NodeStream(int32_t version, std::initializer_list<KxOglNode*> nodes) {
    KxOglDB database;
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    KxUString8 tag;
    w.SetSchema(KxOaGetStreamFormat());
    w.schemaVersion = version;
    KxOaGetStreamFormatName(version, &tag);
    w.schemaName = tag.GetData();
    KxOglDB::Attach(w, &database);
    w.Begin(true, false);
    for (KxOglNode* node : nodes) KxOglNode::WriteTyped(&w, node);
    w.End();
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

// Scene streams of text styles: a default one and one with every value set, the second written
// twice so that the stream holds a back reference.
void TextStyleSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglTextStyle* plain = new KxOglTextStyle;
    plain->AddRef();
    KxOglTextStyle* styled = new KxOglTextStyle;
    styled->AddRef();
    styled->SetFontName(u"Arial \u00e9");
    styled->SetSize(0.25);
    styled->SetPointSize(12);
    styled->SetWeight(700);
    styled->SetFlags(KxOglTextStyle::kItalic | KxOglTextStyle::kStrikeOut);
    styled->SetMode(KxOglTextStyle::kOutlined);
    for (const int32_t version : {449, 233}) {
        Save("text_style", "styles-" + std::to_string(version), NodeStream(version, {plain, styled, styled}));
    }
    KxOglNode::Release(styled);
    KxOglNode::Release(plain);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// Scene streams of text nodes: a plain one without style, and a turned and stretched one on a
// style, written twice, at the current version and below the one that stores the placement.
void TextNodeSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglTextStyle* style = new KxOglTextStyle;
    style->SetFontName(u"Sans");
    KxOglTextNode* plain = new KxOglTextNode(u"plain", nullptr);
    plain->AddRef();
    KxLRotation turn;
    const KxLVec3f axis{0, 0, 1};
    KxLRotationSetAxisAngle(&turn, &axis, 0.5);
    KxOglTextNode* placed = new KxOglTextNode(u"placed \u00e9", style, turn, 2, 0.5f);
    placed->AddRef();
    placed->SetBoundingBox(-1, -0.25f, 0, 12, 1, 0);
    for (const int32_t version : {449, 102}) {
        Save("text_node", "nodes-" + std::to_string(version), NodeStream(version, {plain, placed, placed}));
    }
    KxOglNode::Release(placed);
    KxOglNode::Release(plain);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// JSON asset texts from the asset writer, and scene streams of appearances and assets at the
// versions where their records change.
void MaterialAssetSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglLustreAsset* structured = SampleLustreAsset();
    structured->AddRef();
    KxOglJsonLustreAsset* json = KxOglAssetJsonWriter::Write(structured);
    json->AddRef();
    const std::string text = json->text.GetData();
    Save("material_asset", "json-wood", Prefixed({0}, Bytes(text.begin(), text.end())));
    const std::string light =
        R"({"version":2,"materials":{"0":{"definition":"Light","properties":{"booleans":{"on":{"values":[true]}},)"
        R"("scalars":{"value":{"units":"Meter","values":[2]}},"uris":{"a.png":{"values":["a.png"]}},)"
        R"("textures":{"t":{"IsConnectionEnabled":true,"connections":["1"]}}}},"1":{"properties":{}}}})";
    Save("material_asset", "json-light", Prefixed({0}, Bytes(light.begin(), light.end())));
    KxOglMaterial* material = new KxOglMaterial;
    KxOglAppearance* appearance = new KxOglAppearance;
    appearance->AddRef();
    appearance->SetMaterial(material);
    appearance->SetAsset(json);
    appearance->flags |= KxOglAppearance::kHasLighting | KxOglAppearance::kHasShadeModel |
                         KxOglAppearance::kHasPolygonMode | KxOglAppearance::kAssetTransparencyKnown;
    appearance->lighting = 1;
    appearance->shadeModel = 0x1D01;
    appearance->polygonMode = KxOglAppearance::kFill;
    for (const int32_t version : {449, 442, 430, 404, 241, 233}) {
        Save("material_asset", "appearance-" + std::to_string(version),
             Prefixed({1}, NodeStream(version, {appearance, appearance})));
    }
    Save("material_asset", "assets-449", Prefixed({1}, NodeStream(449, {structured, json})));
    Save("material_asset", "assets-410", Prefixed({1}, NodeStream(410, {structured})));
    KxOglNode::Release(appearance);
    KxOglNode::Release(json);
    KxOglNode::Release(structured);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// ---- Parametric circles and cylinders ----

// A circle and cylinders with one level and with a level per end, each as one typed node.
void ParametricSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglParametricCircle* circle =
        KxOglParametricCircle::Create({1, 2, 3}, {0, 1, 0}, {0, 0, 1}, 2, 32, nullptr, nullptr, nullptr);
    KxOglParametricCylinder* cylinder = KxOglParametricCylinder::Create(
        {0, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}, 0.5, 16, nullptr, nullptr, nullptr);
    KxOglParametricCylinder* tapered = KxOglParametricCylinder::Create(
        {0, 0, 0}, {3, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 4, nullptr, nullptr, nullptr);
    tapered->SetStoredLevel(6 | 1 << 16);
    const std::pair<const char*, KxOglNode*> shapes[] = {
        {"circle", circle}, {"cylinder", cylinder}, {"tapered", tapered}};
    {
        KxOglDB database;
        for (const auto& [name, shape] : shapes) {
            shape->AddRef();
            Save("parametric", name, SetStream(&database, &shape, 1, false));
            KxOglNode::Release(shape);
        }
    }
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// ---- Billboards ----

// A bare billboard, one round a strip set and one round a billboard round a circle, each typed.
void BillboardSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    auto* strips = new KxOglTriStripSet;
    auto* coords = new KxOglCoordSet3f;
    coords->points.Resize(KxOglElement::kFloat3, 4);
    const float xyz[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    std::copy(xyz, xyz + 12, coords->points.Floats());
    strips->SetCoordSet(coords);
    strips->stripLengths.Resize(KxOglElement::kUInt16, 1);
    strips->stripLengths.UShorts()[0] = 4;
    auto* bare = new KxOglBillboard;
    auto* aroundStrips = new KxOglBillboard;
    aroundStrips->SetChild(strips);
    aroundStrips->axis[0] = 1;
    aroundStrips->axis[1] = 0;
    aroundStrips->front[0] = 0;
    aroundStrips->front[2] = 1;
    auto* inner = new KxOglBillboard;
    inner->SetChild(
        KxOglParametricCircle::Create({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 16, nullptr, nullptr, nullptr));
    auto* nested = new KxOglBillboard;
    nested->SetChild(inner);
    const std::pair<const char*, KxOglNode*> billboards[] = {
        {"bare", bare}, {"strips", aroundStrips}, {"nested", nested}};
    {
        KxOglDB database;
        for (const auto& [name, billboard] : billboards) {
            billboard->AddRef();
            Save("billboard", name, SetStream(&database, &billboard, 1, false));
            KxOglNode::Release(billboard);
        }
    }
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// ---- Geometry references and external geometry ----

namespace {

Bytes GeomRefStream(int32_t version, KxOglDB* database, KxOglNode* node) {
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    KxUString8 tag;
    KxUSchemaRecordTable records;
    w.SetSchema(KxOaGetStreamFormat());
    w.schemaVersion = 449;
    KxOaGetStreamFormatName(449, &tag);
    w.schemaName = tag.GetData();
    KxOglDB::Attach(w, database);
    KxUSchemaRecordTable::Attach(w, &records);
    w.Begin(true, false);
    w.schemaVersion = version;  // the harness reads the records at this version
    KxOglNode::WriteTyped(&w, node);
    KxOglNode::WriteTyped(&w, node);
    w.End();
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

}  // namespace

// References with inline geometry at the versions that add their fields, a reference of a paging
// stream, and external geometry with and without its record index.
void GeomRefSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    auto* geometry = new KxOglExternalGeometry;
    geometry->AddRef();
    geometry->SetSourceName("source");
    geometry->SetKey("key");
    geometry->SetLabel(u"label");
    const float box[6] = {0, 0, 0, 1, 2, 3};
    for (int32_t i = 0; i < 6; ++i) geometry->box[i] = box[i];
    geometry->primitiveKinds = 2;
    geometry->primitiveCount = 12;
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    reference->SetGeometry(geometry);
    for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
    reference->streamSize = 120;
    KxOglDB plain;
    for (const int32_t version : {1, 4, 5, 25, 449}) {
        Save("geom_ref", "inline-v" + std::to_string(version),
             Prefixed({uint8_t(version > 433 ? 2 : 0), 0, uint8_t(version), uint8_t(version >> 8)},
                      GeomRefStream(version, &plain, reference)));
    }
    KxOglDB paging;
    auto* pageFile = new KxFuzzClaimingPageFile(3);
    paging.SetPageFile(pageFile);
    auto* paged = new KxOglGeomRef;
    paged->AddRef();
    paged->SetPageIndex(2);
    Save("geom_ref", "paged-v449", Prefixed({1, 3, 0, 0}, GeomRefStream(449, &paging, paged)));
    Save("geom_ref", "external-v433",
         Prefixed({2, 0, 433 & 255, 433 >> 8}, GeomRefStream(433, &plain, geometry)));
    Save("geom_ref", "external-v449", Prefixed({2, 0, 0, 0}, GeomRefStream(449, &plain, geometry)));
    KxOglNode::Release(paged);
    KxOglNode::Release(reference);
    KxOglNode::Release(geometry);
    paging.SetPageFile(nullptr);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// Image headers of every format as nodes of a scene stream (a back reference among them), and one
// bare record.
void ImageHeaderSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglImageHeader::Init();
    std::vector<KxOglNode*> headers;
    for (int32_t format = 0; format <= 7; ++format) {
        KxOglNode* header =
            new KxOglImageHeader(uint32_t(format + 1), uint32_t(3 * format + 2), KxOglImageFormat(format));
        header->AddRef();
        headers.push_back(header);
    }
    headers.push_back(headers[2]);
    Save("image_header", "nodes",
         Prefixed({0}, SetStream(nullptr, headers.data(), int32_t(headers.size()), false)));
    Save("image_header", "record", Prefixed({1}, codec_test::WriteBytes(449, [](KxUWriteStream& s) {
                                                KxOglImageHeader(480, 640, kRGBA).Write(&s);
                                            })));
    headers.pop_back();
    for (KxOglNode* header : headers) KxOglNode::Release(header);
    KxOglImageHeader::Term();
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// Strip sets at the versions of each stored form of lengths and indices, compressed and plain,
// and the legacy form inside a geometry reference.
Bytes TriStripStream(int32_t version, const KxOglDB* settings, KxOglNode* node, bool legacy) {
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    KxUString8 tag;
    w.SetSchema(KxOaGetStreamFormat());
    w.schemaVersion = version;
    KxOaGetStreamFormatName(version, &tag);
    w.schemaName = tag.GetData();
    KxOglDB database;
    database.compression = settings->compression;
    KxOglDB::Attach(w, &database);
    w.Begin(true, false);
    if (legacy) {
        KxOglNode::WriteTypedLegacy(&w, node, KxOglTriStripSet::GetClassType());
    } else {
        KxOglNode::WriteTyped(&w, node);
    }
    w.End();
    return Bytes(sink.GetData(), sink.GetData() + sink.GetLength());
}

void TriStripSetSeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    auto* set = new KxOglTriStripSet;
    set->AddRef();
    std::vector<float> xyz;
    for (int i = 0; i < 9; ++i) xyz.insert(xyz.end(), {float(i % 3), float(i / 3), 0.25f * float(i % 2)});
    set->SetCoordSet(graphics_test::MakeCoords(xyz));
    set->SetNormalSet(
        graphics_test::MakeSet<KxOglNormalSet3f>(KxOglElement::kFloat3, 9, &KxOglNormalSet3f::normals));
    const uint16_t lengths[] = {4, 2, 5};
    set->stripLengths.Resize(KxOglElement::kUInt16, 3);
    std::copy(lengths, lengths + 3, set->stripLengths.UShorts());
    set->indices.Resize(KxOglElement::kUInt16, 11);
    for (uint16_t i = 0; i < 11; ++i) set->indices.UShorts()[i] = uint16_t((i * 5) % 9);
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    reference->SetGeometry(set);
    KxOglDB plain, packed;
    packed.compression.flags = kKxOglCompressStripLengths | kKxOglCompressIndices | kKxOglCompressCoords;
    packed.compression.coordPrecision = packed.compression.coordPrecisionInUse = 0.001f;
    for (const int32_t version : {19, 20, 74, 75, 449}) {
        Save("tri_strip_set", "plain-v" + std::to_string(version),
             TriStripStream(version, &plain, set, false));
        Save("tri_strip_set", "packed-v" + std::to_string(version),
             TriStripStream(version, &packed, set, false));
    }
    Save("tri_strip_set", "legacy-v449", TriStripStream(449, &plain, reference, true));
    auto* lines = new KxOglLineStripSet;
    auto* points = new KxOglPointSet;
    lines->AddRef();
    points->AddRef();
    lines->SetCoordSet(graphics_test::MakeCoords(xyz));
    points->SetCoordSet(graphics_test::MakeCoords(xyz));
    points->snap = 1;
    lines->stripLengths.Resize(KxOglElement::kUInt16, 3);
    std::copy(lengths, lengths + 3, lines->stripLengths.UShorts());
    for (const int32_t version : {13, 74, 449}) {
        Save("tri_strip_set", "lines-v" + std::to_string(version),
             TriStripStream(version, &packed, lines, false));
        Save("tri_strip_set", "points-v" + std::to_string(version),
             TriStripStream(version, &plain, points, false));
    }
    KxOglNode::Release(points);
    KxOglNode::Release(lines);
    KxOglNode::Release(reference);
    KxOglNode::Release(set);
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// Vertex arrays as their writer stores them, under strips and indices that fit and that do not.
void VertexArraySeeds() {
    KxOaBase::Initialise();
    KxOglDB::Init(RegisterSceneStreamType, KxOaUnregisterStreamType);
    KxOglGeometry::Init();
    auto* array = new graphics_test::ListGeometry;
    array->AddRef();
    std::vector<float> xyz;
    for (int i = 0; i < 12; ++i) xyz.insert(xyz.end(), {float(i % 4), float(i / 4), 0.5f * float(i % 3)});
    array->SetCoordSet(graphics_test::MakeCoords(xyz));
    array->SetNormalSet(
        graphics_test::MakeSet<KxOglNormalSet3f>(KxOglElement::kFloat3, 12, &KxOglNormalSet3f::normals));
    array->SetColorSet(
        graphics_test::MakeSet<KxOglColorSet4f>(KxOglElement::kFloat4, 10, &KxOglColorSet4f::colours));
    array->SetTexCoordSet(
        graphics_test::MakeSet<KxOglTexCoordSet2f>(KxOglElement::kFloat2, 12, &KxOglTexCoordSet2f::coords));
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    KxUString8 tag;
    w.SetSchema(KxOaGetStreamFormat());
    w.schemaVersion = 449;
    KxOaGetStreamFormatName(449, &tag);
    w.schemaName = tag.GetData();
    KxOglDB database;
    KxOglDB::Attach(w, &database);
    w.Begin(true, false);
    array->Write(&w);
    w.End();
    const Bytes sets(sink.GetData(), sink.GetData() + sink.GetLength());
    // Strip count, lengths (16-bit, low byte first), index count, indices, then the sets.
    Save("vertex_array", "strips-of-ten", Prefixed({2, 4, 0, 6, 0, 0}, sets));
    Save("vertex_array", "indexed", Prefixed({1, 3, 0, 3, 0, 0, 9, 0, 2, 0}, sets));
    Save("vertex_array", "index-past-the-end", Prefixed({1, 3, 0, 3, 0, 0, 12, 0, 2, 0}, sets));
    Save("vertex_array", "no-strips", Prefixed({0, 0}, sets));
    KxOglNode::Release(array);
    KxOglGeometry::Term();
    KxOglDB::Term();
    KxOaBase::Terminate();
}

// Block maps as a download saves them: complete ones and partial ones of several sizes.
void BlockMapSeeds() {
    char folder[] = "/tmp/kx_fuzz_maps.XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string file = std::string(folder) + "/map";
    KxUString path;
    KxUString::FromUtf8(file.c_str(), -1, &path);
    for (uint64_t size : {uint64_t(1), uint64_t(200000), uint64_t(65536 * 40 + 7)}) {
        for (bool complete : {true, false}) {
            KxUFileURLDownload download(size, true);
            if (complete) {
                download.MarkAllPresent();
            } else {
                for (uint32_t block = 0; block < download.blockCount; block += 2)
                    download.present.Set(int32_t(block));
                download.presentCount = (download.blockCount + 1) / 2;
                download.nextToFetch = download.blockCount / 2;
            }
            if (!download.SaveBlockMap(path.GetData())) continue;
            std::ifstream in(file, std::ios::binary);
            const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Save("block_map", std::to_string(size) + (complete ? "-complete" : "-partial"), bytes);
        }
    }
    unlink(file.c_str());
    rmdir(folder);
}

// Answer heads of the kinds the HTTP protocol meets: a described file, a range, a refusal, a
// redirect chain.
void HttpAnswerSeeds() {
    const char* heads[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 123456\r\nETag: \"v42\"\r\n"
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 131072-196607/262144\r\nContent-Length: "
        "65536\r\n\r\n",
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"models\"\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\nHTTP/2 206 \r\ncontent-range: bytes 0-1/*\r\n\r\n",
    };
    int index = 0;
    for (const char* head : heads) {
        const std::string text(head);
        Save("http_answer", "head" + std::to_string(index++), Bytes(text.begin(), text.end()));
    }
}

// Information texts as the local cache writes them, behind the harness's choice byte.
void CacheInformationSeeds() {
    KxUJsonStream::Init();
    KxUFileInfo full;
    full.SetSize(3);
    full.SetRevisionId(u"\"seed\"");
    full.SetModificationTime(784111777);
    KxUFileInfo timed;
    timed.SetModificationTime(784111777);
    const struct {
        uint8_t choice;
        const KxUFileInfo* info;
        const char16_t* url;
    } seeds[] = {{0x37, &full, u"http://host/models/plant.zor"},
                 {0x04, &timed, u"http://host/models/plant.zor"},
                 {0x3F, &full, u"http://ann:pw@host/models/plant.zor"}};
    int index = 0;
    for (const auto& seed : seeds) {
        KxUString8 text;
        if (!KxUCacheManager::WriteInformation(seed.url, *seed.info, &text)) continue;
        Bytes bytes = {seed.choice};
        bytes.insert(bytes.end(), text.GetData(), text.GetData() + text.GetLength());
        Save("cache_information", "entry" + std::to_string(index++), bytes);
    }
}

// ---- Stored databases and undo fragments ----

struct PageContainer {
    uint32_t segmentSize = 1000;
    bool chunkCompressed = true;  // its own settings, so with a header line of its own
    bool shared = false;          // the container's compressed settings, enciphered under the key
};

Bytes WritePageContainer(const std::u16string& database, const PageContainer& c) {
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    {
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(7);
        if (c.shared) out.stream.filters.PushBack(&zip);
        out.Open();
        auto* chunk =
            new KxUSQLitePageWriteChunk(database.c_str(), c.segmentSize, &out, "KxOpFileDatabaseElementZOR");
        if (c.chunkCompressed) chunk->stream.filters.PushBack(&zip);
        if (c.shared) chunk->keyText.Assign("secret");
        out.WriteChunks(nullptr);
        out.Close();
    }
    fclose(file);
    Bytes bytes(data, data + size);
    free(data);
    return bytes;
}

void SQLitePageSeeds() {
    char folder[] = "/tmp/kx_seeds_XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string path = std::string(folder) + "/stored.db";
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(
            db,
            "PRAGMA page_size=512; CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'one'), (2, X'00FF'); "
            "CREATE INDEX tb ON t(b);",
            nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    KxUString wide;
    KxUString::FromUtf8(path.c_str(), -1, &wide);
    const std::u16string database(wide.GetData(), size_t(wide.GetLength()));
    KxUFileURL::Init();
    PageContainer stored;
    stored.chunkCompressed = false;
    PageContainer keyed;
    keyed.chunkCompressed = false;
    keyed.shared = true;
    PageContainer large;
    large.segmentSize = 65536;
    struct Seed {
        const char* name;
        PageContainer container;
    };
    for (const Seed& s : {Seed{"kxz-1000", PageContainer{}}, Seed{"stored-1000", stored},
                          Seed{"keyed-1000", keyed}, Seed{"kxz-65536", large}}) {
        const Bytes bytes = WritePageContainer(database, s.container);
        for (uint8_t mode : {0, 1, 2})
            Save("sqlite_page_store", std::string(s.name) + "-mode" + std::to_string(mode),
                 Prefixed({mode}, bytes));
    }
    KxUFileURL::Terminate();
    unlink(path.c_str());
    rmdir(folder);
}

void FragmentSeeds() {
    struct Seed {
        const char* name;
        uint8_t mode;
        const char16_t* text;
    };
    for (const Seed& s :
         {Seed{"insert", 0, u"(rowid, a, \"x y\") VALUES (1, 'it''s', X'00ff')"},
          Seed{"insert-numbers", 0, u"(a, b, c) VALUES (NULL, -9223372036854775808, 1.5e-07)"},
          Seed{"update", 1, u"a = 2.5, \"b\"\"c\" = NULL"},
          Seed{"update-with-where", 1, u"a = 1 WHERE 1 = 1 --"}}) {
        Bytes bytes{s.mode};
        for (const char16_t* c = s.text; *c; ++c) {
            bytes.push_back(uint8_t(*c));
            bytes.push_back(uint8_t(*c >> 8));
        }
        Save("sqlite_fragment", s.name, bytes);
    }
}

// ---- Scene attributes ----

// Every attribute kind at the current version, in text form, and at versions that convert or keep
// the names elsewhere; version 2 has no tag and comes without a header. Head: flags, then the
// version of a stream without header.
void SceneAttributeSeeds() {
    const struct {
        const char* name;
        int32_t version;
        int32_t text;
    } forms[] = {{"current", 449, 0}, {"text", 449, 1}, {"v21", 21, 0}, {"v3", 3, 0}, {"v2", 2, 0}};
    for (const auto& f : forms) {
        const Bytes bytes = KxFuzzAttributeStream(f.version, f.text);
        const uint8_t version = uint8_t(f.version);
        if (f.version == 2) {
            Save("scene_attribute", std::string(f.name) + "-context", Prefixed({3, version}, bytes));
            continue;
        }
        Save("scene_attribute", std::string(f.name) + "-context", Prefixed({1}, bytes));
        Save("scene_attribute", std::string(f.name) + "-plain", Prefixed({0}, bytes));
    }
}

// ---- Property nodes ----

// Property groups whose names hold quotes, backslashes, control units, a non-BMP character and an
// unpaired surrogate, one of them hidden, with values of every measure kind; and the attributes
// of every kind. Head: flags (1: a scene context).
void PropertyNodeSeeds() {
    KxFuzzAttributeSetUp();
    const char16_t hostile[] = {u'q', u'"', u'\\', 0x1, u'\n', 0xD83D, 0xDE00, u'x', 0xD800, 0};
    KxUName* category = new KxUName(hostile, "KxFuzzHostile");
    category->AddRef();
    auto* shown = new KxOaExPropertyAttribute(hostile);
    shown->SetClassUserName(category);
    shown->Properties().AddLinear(KxUName::Create(hostile, "KxFuzzLength", nullptr), 2.0);
    shown->Properties().AddArea(KxUName::Create(nullptr, "KxFuzzArea", nullptr), 4.0);
    shown->Properties().AddVolume(KxUName::Create(nullptr, "KxFuzzVolume", nullptr), 8.0);
    shown->Properties().AddWString(KxUName::Create(u"Text", nullptr, nullptr), hostile);
    auto* hidden = new KxOaExPropertyAttribute(u"Hidden");
    hidden->SetClassUserName(category);
    hidden->SetClassBit(true);
    hidden->Properties().AddInt32(KxUName::Create(u"Key", "KxFuzzKey", nullptr), 7);
    const std::vector<KxOaBase*> objects = {shown, hidden};
    const Bytes bytes = KxFuzzWriteSceneObjects(449, 0, objects, -1);
    for (KxOaBase* object : objects) KxOaBase::Release(object);
    KxUName::Release(category);
    Save("property_node", "hostile", Prefixed({1}, bytes));
    Save("property_node", "kinds", Prefixed({1}, KxFuzzAttributeStream(449, 0)));
}

// ---- URL and atelier attributes ----

// Each harness's attributes at the current version, in text form, and at the versions whose forms
// differ; versions without a tag come without a header. Head: flags, then the version of a stream
// without header.
template <typename Stream>
void LinkAttributeSeeds(const char* harness, Stream stream, std::initializer_list<int32_t> versions) {
    for (int32_t version : versions) {
        const std::string name = "v" + std::to_string(version);
        const Bytes bytes = stream(version, 0);
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        if (tag.GetLength() == 0) {
            Save(harness, name + "-context", Prefixed({3, uint8_t(version)}, bytes));
            continue;
        }
        Save(harness, name + "-context", Prefixed({1}, bytes));
        Save(harness, name + "-plain", Prefixed({0}, bytes));
    }
    Save(harness, "text", Prefixed({1}, stream(449, 1)));
}

// ---- Plot geometry attributes ----

// The sheet's attributes at each version the harness reads, in binary form with and without a
// scene context, with a shared-node table at the current version, and in text form. Head: flags
// (bits 1 and 2 the version's place, bit 3 the table).
void PlotAttributeSeeds() {
    for (uint8_t place = 0; place < 4; ++place) {
        const int32_t version = kKxFuzzPlotVersions[place];
        const Bytes binary = KxFuzzPlotAttributeStream(0, version);
        const std::string name = "v" + std::to_string(version);
        Save("plot_geometry_attribute", name + "-context", Prefixed({uint8_t(1 | place << 1)}, binary));
        Save("plot_geometry_attribute", name + "-plain", Prefixed({uint8_t(place << 1)}, binary));
    }
    Save("plot_geometry_attribute", "v449-shared",
         Prefixed({uint8_t(1 | 3 << 1 | 8)}, KxFuzzPlotAttributeStream(0, 449, true)));
    Save("plot_geometry_attribute", "text", Prefixed({uint8_t(1 | 3 << 1)}, KxFuzzPlotAttributeStream(1)));
}

// ---- Embedded fonts ----

// DejaVu Serif as an "OpenType" font, its obfuscated copy, and Embedded OpenType records of it,
// plain and XOR-ed. Head: the format (0, 1, 2).
void EmbeddedFontSeeds() {
    const Bytes serif = plot_font_test::Serif();
    if (serif.empty()) return;
    Save("embedded_font", "opentype", Prefixed({0}, serif));
    Save("embedded_font", "opentype-vertical", Prefixed({4}, plot_font_test::MakeCrafted({})));
    Save("embedded_font", "obfuscated",
         Prefixed({1}, plot_font_test::Obfuscated(serif, plot_font_test::kGuidPart)));
    plot_font_test::Eot record;
    record.family = record.full = u"Seed Serif";
    Save("embedded_font", "eot", Prefixed({2}, plot_font_test::MakeEot(serif, record)));
    record.flags = 0x10000000;
    record.full = u"Other";
    Save("embedded_font", "eot-xor-own-name", Prefixed({2 | 8}, plot_font_test::MakeEot(serif, record)));
}

// ---- Scene placements ----

// Transform, material and material-asset attributes, run transforms and lights at the current
// version and at versions that store names, flags, field orders and assets differently; versions
// without a tag come without a header. Head: flags, then the version of a stream without header.
void ScenePlacementSeeds() {
    const struct {
        const char* name;
        int32_t version;
    } forms[] = {{"current", 449}, {"v251", 251}, {"v21", 21}, {"v5", 5}, {"v4", 4}, {"v3", 3}};
    for (const auto& f : forms) {
        const Bytes bytes = KxFuzzPlacementStream(f.version);
        KxUString8 tag;
        KxOaGetStreamFormatName(f.version, &tag);
        if (tag.GetLength() > 0) {
            Save("scene_placement", f.name, Prefixed({0}, bytes));
        } else {
            Save("scene_placement", f.name, Prefixed({2, uint8_t(f.version)}, bytes));
        }
    }
}

// ---- Core shapes ----

// Shapes of every placement at the current version and at the gates of their flag words,
// geometry references and origin placement; versions without a tag come without a header. Head:
// flags, then the version of a stream without header.
void CoreShapeSeeds() {
    KxFuzzCoreShapeSetUp();
    for (int32_t version : {449, 242, 87, 68, 64, 29, 26, 22, 19, 9, 4, 1}) {
        const Bytes bytes = KxFuzzCoreShapeStream(version);
        KxUString8 tag;
        KxOaGetStreamFormatName(version, &tag);
        const std::string name = "v" + std::to_string(version);
        if (tag.GetLength() > 0) {
            Save("core_shape_stream", name, Prefixed({uint8_t(version < 32 ? 12 : 0)}, bytes));
        } else {
            Save("core_shape_stream", name, Prefixed({14, uint8_t(version)}, bytes));
        }
    }
}

// ---- Scene archives ----

// A partition with items that share a class user name and one back reference, archived in every
// form and at versions that convert or store the names elsewhere; and a reference vector. Harness
// head: flags (bits 0-1 the reading, bit 2 progress, bit 3 the end checks the rest).
void SceneArchiveSeeds() {
    KxFuzzSceneSetUp();
    KxUName* kind = KxUName::Create(u"Pump", "plant.pump", nullptr);
    auto* model = new KxFuzzModel;
    model->value = 7;
    model->SetUserName(u"Model");
    model->AddRef();
    for (int32_t i = 0; i < 3; ++i) {
        auto* item = new KxFuzzItem;
        item->value = i;
        item->SetClassUserName(kind);
        item->AddRef();
        model->children.PushBack(item);
    }
    model->SetChild(model->children[0]);
    struct Form {
        const char* name;
        bool compressed;
        int32_t text;
        int32_t version;
    };
    const Form forms[] = {{"compressed", true, 0, 449}, {"plain", false, 0, 449}, {"text", false, 1, 449},
                          {"v250", true, 0, 250},       {"v21", false, 0, 21},    {"v3", false, 0, 3}};
    for (const Form& f : forms) {
        for (const bool vector : {false, true}) {
            KxUStreamBuffer sink;
            {
                KxOaArchive archive(&sink, nullptr, nullptr);
                archive.SetCompressed(f.compressed);
                archive.SetStreamSetting(f.text);
                archive.SetWriteVersion(f.version);
                if (vector) {
                    archive.BeginWrite(0);
                    archive.GetWriteStream().WriteInt32Value(model->children.GetLength());
                    for (int32_t i = 0; i < model->children.GetLength(); ++i)
                        KxOaWriteObject(&archive.GetWriteStream(), model->children[i]);
                    archive.EndWrite();
                } else {
                    archive.WritePartition(model);
                }
            }
            const Bytes bytes(sink.GetData(), sink.GetData() + sink.GetLength());
            const std::string name = std::string(vector ? "vector-" : "partition-") + f.name;
            for (const uint8_t flags :
                 vector ? std::vector<uint8_t>{2, 2 | 4 | 8} : std::vector<uint8_t>{0, 1 | 8, 3 | 4}) {
                Save("scene_archive", name + "-" + std::to_string(flags), Prefixed({flags}, bytes));
            }
        }
    }
    KxOaBase::Release(model);
}

// ---- GUID stores ----

// Stores of none, one and several GUIDs in both forms. Harness head: bit 0 the text form.
void GuidStoreSeeds() {
    for (const int32_t count : {0, 1, 5}) {
        auto* store = new KxOaGuidStore;
        for (int32_t i = 0; i < count; ++i) store->Add(KxUGuid::NewGuid());
        store->Sort();
        for (const uint8_t text : {0, 1}) {
            KxUStreamBuffer sink;
            KxUWriteStream writer(&sink);
            writer.text = text;
            writer.Begin(false, false);
            store->Write(&writer);
            writer.End();
            Save("guid_store", std::to_string(count) + (text ? "-text" : "-binary"),
                 Prefixed({text}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
        }
        store->Release();
    }
}

// ---- Paths ----

// Paths after the nodes they name and paths that define their nodes, at the current version, in
// text form and at versions that store nodes differently; a version without a tag comes without a
// header. Head: flags, then the version of a stream without header.
void PathSeeds() {
    const struct {
        const char* name;
        int32_t version;
        int32_t text;
    } forms[] = {{"current", 449, 0}, {"text", 449, 1}, {"v214", 214, 0}, {"v21", 21, 0}, {"v2", 2, 0}};
    for (const auto& f : forms) {
        KxUString8 tag;
        KxOaGetStreamFormatName(f.version, &tag);
        for (const bool nodesFirst : {true, false}) {
            const Bytes bytes = KxFuzzPathStream(f.version, f.text, nodesFirst);
            const std::string name = std::string(f.name) + (nodesFirst ? "-after-nodes" : "-defining");
            if (tag.GetLength() > 0) {
                Save("path", name, Prefixed({1}, bytes));
            } else {
                Save("path", name, Prefixed({3, uint8_t(f.version)}, bytes));
            }
        }
    }
}

// Raw path dictionaries after the groups they name, binary and text; path maps and single paths
// in the identity form at the current version, without GUIDs (304) and without fragment keys (4).
void PathDictSeeds() {
    Save("path_dict", "binary", KxFuzzRawPathDictStream(449, 0));
    Save("path_dict", "text", KxFuzzRawPathDictStream(449, 1));
    const struct {
        const char* name;
        int32_t version;
        uint32_t flags;
    } forms[] = {{"all-fields", 449, 0x3DF}, {"v304", 304, 0x3DF}, {"v4", 4, 0xDF}, {"names-only", 449, 0x6}};
    for (const auto& f : forms) Save("path_identity", f.name, KxFuzzIdentityPathStream(f.version, f.flags));
}

// Selections in both forms: identity paths with child indexes or the stream's flags, and paths
// through a table, at the current version and without GUIDs (304).
void SelectionSeeds() {
    Save("selection", "identity", KxFuzzSelectionStream(449, false, false));
    Save("selection", "identity-flags", KxFuzzSelectionStream(449, false, true));
    Save("selection", "table", KxFuzzSelectionStream(449, true, false));
    Save("selection", "table-v304", KxFuzzSelectionStream(304, true, true));
}

// Find specifications with and without locator paths at each version, the locator alone, their
// archive form, a sub-object selection element, the find-spec element in both of its forms, and a
// byte block of paths.
void FindSpecSeeds() {
    for (uint8_t head = 0; head < 8; ++head) {
        const std::string name =
            std::string(head & 4 ? "locator" : "spec") + "-v" + std::to_string(KxFuzzFindSpecVersion(head));
        Save("find_spec", name, KxFuzzFindSpecStream(head, false));
        Save("find_spec", name + "-paths", KxFuzzFindSpecStream(head, true));
    }
    Save("find_spec", "archive", KxFuzzFindSpecArchive(false));
    Save("find_spec", "archive-paths", KxFuzzFindSpecArchive(true));
    Save("find_spec", "sub-object", KxFuzzSubObjectSelectionStream());
    Save("find_spec", "element-35", KxFuzzFindSpecElementStream(1));
    Save("find_spec", "element-60", KxFuzzFindSpecElementStream(3));
    Save("find_spec", "path-block", KxFuzzPathBlockStream());
}

// Path index tables: path maps at the current version, without GUIDs (304) and with names only;
// complete numberings with siblings in order (449) and last first (36).
void PathIndexTableSeeds() {
    Save("path_index_table", "map-all-fields", KxFuzzPathIndexTableStream(449, 0x3DF, false));
    Save("path_index_table", "map-v304", KxFuzzPathIndexTableStream(304, 0x3DF, false));
    Save("path_index_table", "map-names-only", KxFuzzPathIndexTableStream(449, 0x6, false));
    Save("path_index_table", "complete", KxFuzzPathIndexTableStream(449, 0, true));
    Save("path_index_table", "complete-v36", KxFuzzPathIndexTableStream(36, 0, true));
}

// ---- Scene nodes ----

// A model of groups and nodes at the current version, in text form, with paging, and at versions
// that store flag words, collapse codes, store indices and names differently. Head: flags, then
// the version of a stream without header.
void SceneNodeSeeds() {
    const struct {
        const char* name;
        int32_t version;
        int32_t text;
        int32_t paging;
    } forms[] = {{"current", 449, 0, 0}, {"text", 449, 1, 0}, {"paging", 449, 0, 1}, {"v249", 249, 0, 0},
                 {"v248", 248, 0, 0},    {"v215", 215, 0, 0}, {"v214", 214, 0, 0},   {"v78", 78, 0, 0},
                 {"v77", 77, 0, 0},      {"v22", 22, 0, 0},   {"v21", 21, 0, 0},     {"v4", 4, 0, 0}};
    for (const auto& f : forms) {
        const Bytes bytes = KxFuzzNodeStream(f.version, f.text, f.paging);
        KxUString8 tag;
        KxOaGetStreamFormatName(f.version, &tag);
        const uint8_t flags = uint8_t(1 | (f.paging ? 4 : 0));
        if (tag.GetLength() > 0) {
            Save("scene_node", f.name, Prefixed({flags}, bytes));
        } else {
            Save("scene_node", f.name, Prefixed({uint8_t(flags | 2), uint8_t(f.version)}, bytes));
        }
    }
}

// Geometry nodes and piece attributes at the versions where their forms change.
void SceneGeometrySeeds() {
    const struct {
        const char* name;
        int32_t version;
        int32_t text;
    } forms[] = {{"current", 449, 0}, {"text", 449, 1}, {"v79", 79, 0}, {"v78", 78, 0},
                 {"v31", 31, 0},      {"v30", 30, 0},   {"v23", 23, 0}, {"v22", 22, 0}};
    for (const auto& f : forms) {
        const Bytes bytes = KxFuzzGeometryStream(f.version, f.text);
        KxUString8 tag;
        KxOaGetStreamFormatName(f.version, &tag);
        if (tag.GetLength() > 0) {
            Save("scene_geometry", f.name, Prefixed({1}, bytes));
        } else {
            Save("scene_geometry", f.name, Prefixed({3, uint8_t(f.version)}, bytes));
        }
    }
}

// ---- URL text ----

// Parts to compose (head: scheme choice, the flags of the parts present, the port), and URL texts in
// UTF-16 for the first parse.
void UrlSeeds() {
    const std::string composed[] = {
        std::string("\x00\xff\x90\x1f", 4) + std::string("user\0pw\0::1\0a/b\0p=1\0q=2\0frag", 29),
        std::string("\x01\x18\x50\x00", 4) + "host.example" + std::string(1, '\0') + "x",
        std::string("\x04\x00\x00\x00", 4) + "h",
    };
    for (size_t i = 0; i < std::size(composed); ++i)
        Save("url", "composed-" + std::to_string(i), Bytes(composed[i].begin(), composed[i].end()));
    const std::u16string texts[] = {u"http://[::1]:8080/a", u"https://u:p@host:81/a;p?q#f",
                                    u"http://host:99999/x"};
    for (size_t i = 0; i < std::size(texts); ++i) {
        Bytes bytes;
        for (const char16_t unit : texts[i]) bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        Save("url", "text-" + std::to_string(i), bytes);
    }
}

void PartitionStreamSeeds() {
    for (const uint32_t kind : {2u, 1u}) {
        KxOaPartition* partition = KxFuzzPartitionStreamModel(kind);
        for (const int32_t version : {449, 230, 76, 36, 31, 28}) {
            const std::string name = "kind" + std::to_string(kind) + "-v" + std::to_string(version);
            const Bytes bytes = KxFuzzWritePartitionArchive(partition, version, false);
            Save("partition_stream", name, Prefixed({0}, bytes));
            Save("partition_stream", name + "-rebuilt", Prefixed({1}, bytes));
        }
        Save("partition_stream", "kind" + std::to_string(kind) + "-compressed",
             Prefixed({1}, KxFuzzWritePartitionArchive(partition, 449, true)));
        KxOaBase::Release(partition);
    }
}

// The stream model split into chunks, with a pageable text on every geometry node so that the
// props chunk has something to page.
void PartitionSplitSeeds() {
    for (const uint32_t kind : {2u, 1u}) {
        KxOaPartition* partition = KxFuzzPartitionStreamModel(kind);
        auto* shared = static_cast<KxOaGroup*>(static_cast<KxOaGroup*>(partition->GetChild(0))->GetChild(0));
        for (int32_t i = 0; i < shared->GetChildCount(); ++i)
            shared->GetChild(i)->AddAttribute(new KxOaExTextAttribute(u"Note", u"checked"));
        for (const int32_t version : {449, 214, 43, 42, 28}) {
            for (const bool compressed : {false, true}) {
                if (compressed && version != 449) continue;
                char* data = nullptr;
                size_t size = 0;
                FILE* file = open_memstream(&data, &size);
                scene_test::SplitPartitionWriter writer(version, nullptr, compressed);
                writer.Write(file, partition, true);
                fclose(file);
                Save("partition_split",
                     "kind" + std::to_string(kind) + "-v" + std::to_string(version) +
                         (compressed ? "-compressed" : ""),
                     Bytes(data, data + size));
                free(data);
            }
        }
        KxOaBase::Release(partition);
    }
}

void CoreStreamSeeds() {
    KxFuzzGeometrySetUp();
    const KxFuzzCoreStreamModel statics(1, kKxFuzzCoreStreamNodes);
    const KxFuzzCoreStreamModel dynamics(2, kKxFuzzCoreStreamNodes);
    const KxFuzzCoreStreamModel empty(1, 0);
    const struct {
        const char* name;
        const KxFuzzCoreStreamModel* model;
        int32_t version;
        bool dynamicForm;
    } forms[] = {{"static-449", &statics, 449, false},  {"static-28", &statics, 28, false},
                 {"dynamic-449", &dynamics, 449, true}, {"dynamic-77", &dynamics, 77, true},
                 {"dynamic-76", &dynamics, 76, true},   {"empty-27", &empty, 27, false}};
    for (const auto& f : forms) {
        KxUString8 tag;
        KxOaGetStreamFormatName(f.version, &tag);
        const Bytes bytes = f.model->Write(f.version, f.dynamicForm);
        if (tag.GetLength() > 0) {
            Save("core_stream", f.name, Prefixed({0}, bytes));
        } else {
            Save("core_stream", f.name, Prefixed({2, uint8_t(f.version)}, bytes));
        }
    }
}

// The props chunk of the harness's partition and its counts, from the partition's own writer: one
// sub-chunk, or several (big properties) compressed or segmented.
void PartitionPropsSeeds() {
    struct Seed {
        const char* name;
        int32_t version;
        size_t textBytes;
        bool compressed;
        uint32_t segmentSize;
        std::initializer_list<uint8_t> modes;
    };
    const Seed seeds[] = {
        {"v7-one", 7, 40, false, 0, {0, 3, 5}},
        {"v5-one", 5, 40, false, 0, {0}},
        {"v7-several-compressed", 7, 12000, true, 0, {0, 3, 5}},
        {"v7-segmented", 7, 12000, true, 16384, {0, 3}},
    };
    KxFuzzPropsSetUp();
    for (const Seed& seed : seeds) {
        KxOaPartition* partition = KxFuzzPropsModel(6, seed.textBytes);
        const Bytes bytes = WrittenToMemory([&](KxUChunkFileHandle* handle) {
            KxUZFilter zip(65536);
            KxUWriteChunkStream out(handle);
            KxUString8 tag;
            out.SetVersion(seed.version);
            KxFuzzPropsPrepare(&out.stream, &tag);
            if (seed.compressed) out.stream.filters.PushBack(&zip);
            out.Open();
            KxOaPartitionPropsWriteChunk* props = partition->CreatePropsWriteChunk(&out, kKxFuzzPropsChunk);
            props->SetSegmentSize(seed.segmentSize);
            new KxFuzzPropsCountsChunk(&out, props);
            out.WriteChunks(nullptr);
            out.Close();
        });
        for (uint8_t mode : seed.modes)
            Save("partition_props", std::string(seed.name) + "-" + std::to_string(mode),
                 Prefixed({mode}, bytes));
        KxOaBase::Release(partition);
    }
}

void ToolElementSeeds() {
    for (int32_t version : {118, 119, 407, 408, 449}) {
        const std::string v = "v" + std::to_string(version);
        Save("tool_elements", v + "_named", KxFuzzToolElementStream(version, 700, u"Probe tool", 3));
        Save("tool_elements", v + "_walk", KxFuzzToolElementStream(version, 603, nullptr, -1));
    }
}

// The sample grid element at both versions its record has, plain and typed.
void GridElementSeeds() {
    KxOpGridElement::Init();
    const std::unique_ptr<KxOpGridElement> element = grid_sample_testing::SampleElement();
    for (uint8_t flags : {0, 1, 2, 3}) {
        const int32_t version = (flags & 1) ? 449 : 400;
        KxUStreamBuffer sink;
        KxUWriteStream w(&sink);
        w.typed = (flags >> 1) & 1;
        w.schemaVersion = version;
        w.Begin(false, false);
        element->WriteRecord(w);
        w.End();
        Save("grid_element", "sample-v" + std::to_string(version) + "-flags" + std::to_string(flags),
             Prefixed({flags}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
    }
}

void ElementRecordSeeds() {
    for (const int32_t version : {449, 32})
        Save("element_record", "v" + std::to_string(version), KxFuzzElementRecordStream(version));
}

void DeltaElementSeeds() {
    Save("delta_element", "document",
         KxFuzzDeltaElementStream(KxOpElementRWContext::ePurposeDocument, {-3, 0, 7, 1 << 30}));
    Save("delta_element", "file_set", KxFuzzDeltaElementStream(KxOpElementRWContext::ePurposeFileSet, {5}));
    Save("delta_element", "empty", KxFuzzDeltaElementStream(KxOpElementRWContext::ePurposeDocument, {}));
}

// Saved-item trees at every version their form changes (plain trees, and trees of views with every
// redline kind, records and a plan-view value), the views in XML, and a selection element.
void SavedItemsSeeds() {
    for (uint8_t version = 0; version < 8; ++version) {
        Save("saved_items", "tree-v" + std::to_string(KxFuzzSavedItemsVersion(version)),
             KxFuzzSavedItemsTreeStream(version));
        Save("saved_items", "views-v" + std::to_string(KxFuzzSavedItemsVersion(version)),
             KxFuzzSavedViewsStream(version));
    }
    for (int32_t archiveVersion : {115, 441})
        Save("saved_items", "views-xml-v" + std::to_string(archiveVersion),
             KxFuzzSavedViewsXml(archiveVersion));
    Save("saved_items", "selection", KxFuzzSelectionElementStream());
    for (uint8_t version : {0, 1, 2})
        Save("saved_items", "zones-v" + std::to_string(KxFuzzSavedItemsVersion(version)),
             KxFuzzZoneElementStream(version));
    Save("saved_items", "zone-selection", KxFuzzZoneSelectionStream());
}

// Descriptions as the plug-in tests write them: one with every keyword, and the refused forms.
void PluginConfigSeeds() {
    const struct {
        const char* name;
        const char* text;
    } descriptions[] = {
        {"every_keyword",
         "\xEF\xBB\xBF\n# every keyword once\nType: ePLUGIN_EXPORT\n"
         "CapBits: eCAP_EXPORT_TO_FILE|eCAP_HOST|eCAP_NO_DELAY\nVersion: 3 beta\nName: Writer \xC3\xA9\n"
         "DLL: lib/writer.so\nFormat: Writer format\nExtension: .wrt\nFilter: *.wrt\n"
         "Description: Writes things\r\nComment:\nProgId: Writer.Export.1\nSecurityModule: writer_sec\n"
         "DynamicActiveX: YES\nHelpFile: help/writer.html\nHelpParam: 0\nBeginNameTable:\n"
         "dazuro:tolerance=Tolerance\nEndNameTable:\nParam: Scale\nId: scale\nFloat: 2,5\nId: tolerance\n"
         "LinearFloat: 0.01\nId: mode\nName: fast\nParam: Label\nId: label\nString: a \xC3\xA9\nId: on\n"
         "Boolean: 1\nId: count\nInt32: -7\nId: angle\nAngularFloat: 1e3\nStringTable:\nfirst\n$utf8\n"},
        {"scene", "Type: ePLUGIN_SCENE\nCapBits: eCAP_NO_DELAY\nExtension: .xyz\nDLL: scene.so\n"},
        {"blank_before_bar", "CapBits: eCAP_LOAD |eCAP_HOST\n"},
        {"missing_id", "Param: Size\nInt32: 3\n"},
        {"open_name_table", "BeginNameTable:\nsize=Size\n"},
        {"option_set", "CapBits: eCAP_OPTION_SET\nId: n\nInt32: 1\nId: late\n"},
        {"bad_utf8", "$utf8\nName: \xC3\x28\n$mbcs\n$latin1\n"},
    };
    for (const auto& d : descriptions)
        Save("plugin_config", d.name, Bytes(d.text, d.text + std::strlen(d.text)));
}

// File-set records of the file database element: an empty database, and one with rows of text and
// blobs, in binary and typed streams.
void FileDatabaseSeeds() {
    char folder[] = "/tmp/kx_fuzz_seeds_db.XXXXXX";
    if (!mkdtemp(folder)) return;
    KxUString wide;
    KxUString::FromUtf8(folder, -1, &wide);
    KxUSysFile::SetDefaultDirectory(wide.GetData());
    KxOpFileDatabaseElement::Init();
    const char* contents[] = {
        nullptr,
        "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT, c BLOB); CREATE INDEX tb ON t(b);"
        "INSERT INTO t VALUES (1, 'one', x'00ff'), (2, NULL, randomblob(300)), (3, 'three', NULL);"
        "CREATE VIEW v AS SELECT a FROM t;",
    };
    for (int32_t kind = 0; kind < 2; ++kind) {
        KxOpFileDatabaseElement element;
        if (contents[kind]) {
            element.PrepareUndo();
            if (!element.connection || sqlite3_exec(element.connection->GetHandle(), contents[kind], nullptr,
                                                    nullptr, nullptr) != SQLITE_OK)
                continue;
            element.CloseDatabase();
        }
        for (int32_t typed = 0; typed < 2; ++typed) {
            KxUStreamBuffer sink;
            KxUWriteStream w(&sink);
            w.typed = typed;
            w.Begin(false, false);
            KxOpElementWriteContext context(&w, KxOpElementRWContext::ePurposeFileSet, nullptr, nullptr,
                                            nullptr);
            element.Write(context, 0);
            context.AttachStream(nullptr);
            w.End();
            if (w.error) continue;
            Save("file_database", std::string(kind ? "rows" : "empty") + (typed ? "-typed" : "-binary"),
                 Prefixed({uint8_t(typed)}, Bytes(sink.GetData(), sink.GetData() + sink.GetLength())));
        }
    }
    KxOpFileDatabaseElement::Term();
    KxUSysFile::SetDefaultDirectory(nullptr);
    rmdir(folder);
}

// The file-info element at the three versions its form changes.
void FileInfoSeeds() {
    for (uint8_t choice = 0; choice < 3; ++choice)
        Save("file_info", "v" + std::to_string(KxFuzzFileInfoVersion(choice)), KxFuzzFileInfoStream(choice));
}

// Conversion-server results of scene properties: an empty file information and one with sheets.
void ScenePropsArchiveSeeds() {
    Save("scene_props_archive", "empty", KxFuzzScenePropsStream(0));
    Save("scene_props_archive", "sheets", KxFuzzScenePropsStream(1));
}

// Sheet records at the three versions their source part changes, in a document stream and in an
// undo record that carries a small thumbnail and a paged-out file.
void SheetInfoSeeds() {
    char folder[] = "/tmp/kx_fuzz_seeds.XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string thumbnail = std::string(folder) + "/preview.png";
    const std::string paged = std::string(folder) + "/sheet.vav";
    std::ofstream(thumbnail, std::ios::binary) << "\x89PNG\r\n\x1a\n preview";
    std::ofstream(paged, std::ios::binary) << std::string(300, 'v');
    KxUString thumbnailPath, pagedPath;
    KxUString::FromUtf8(thumbnail.c_str(), -1, &thumbnailPath);
    KxUString::FromUtf8(paged.c_str(), -1, &pagedPath);
    for (uint8_t choice = 0; choice < kKxFuzzSheetInfoChoices; ++choice)
        Save("sheet_info",
             "v" + std::to_string(KxFuzzSheetInfoVersion(choice)) + "-purpose" +
                 std::to_string(KxFuzzSheetInfoPurpose(choice)),
             KxFuzzSheetInfoStream(choice, thumbnailPath.GetData(), pagedPath.GetData()));
    unlink(thumbnail.c_str());
    unlink(paged.c_str());
    rmdir(folder);
}

// Embedded addresses as the resolver makes them, and paths of both platforms to embed.
void EmbeddedAddressSeeds() {
    KxOpFileEmbedRegistry registry;
    KxUString address;
    KxOpFileResolver::MakeEmbeddedAddress(&registry, u"/models/W.txt", nullptr, &address, nullptr);
    const std::u16string own = address.GetData();
    KxOpFileResolver::MakeEmbeddedAddress(&registry, u"C:\\other\\W.txt", u"/docs/R.zor", &address, nullptr);
    const std::u16string other = address.GetData();
    KxOpFileResolver::FormatEmbeddedAddress(u"http://host/a#b.zor", "zor:inner", &address);
    const std::u16string remote = address.GetData();
    const std::u16string inputs[] = {
        own + u"\n/a/W.txt\n/b/W.txt\n/c/W.txt",
        other + u"\n" + other,
        remote + u"\nhttp://h\\f\\u#x.bin\n" + remote,
    };
    for (size_t i = 0; i < std::size(inputs); ++i) {
        Bytes bytes;
        for (const char16_t unit : inputs[i]) bytes.insert(bytes.end(), {uint8_t(unit), uint8_t(unit >> 8)});
        Save("embedded_address", "lines-" + std::to_string(i), bytes);
    }
}

// The lights element at the versions its form changes.
void LightItemsSeeds() {
    for (uint8_t choice = 0; choice < 3; ++choice)
        Save("light_items", "v" + std::to_string(KxFuzzLightsVersion(choice)), KxFuzzLightsStream(choice));
}

// Every view-setting element from its writer at each version its records change.
void ViewSettingsSeeds() {
    const char* const names[kKxFuzzViewSettingsElements] = {
        "culling",           "headlight",  "speed",           "current-view",   "home-view",
        "current-animation", "background", "graphics-system", "render-setting", "tone-mapping"};
    uint8_t version = 0;
    for (const int32_t value : kKxFuzzViewSettingsVersions) {
        // The two rendering records do not change with the version: the current one serves.
        for (uint8_t kind = 0; kind < kKxFuzzViewSettingsElements; ++kind)
            if (kind < 8 || value == 449)
                Save("view_settings", std::string(names[kind]) + "-v" + std::to_string(value),
                     KxFuzzViewSettingsStream(version, kind));
        ++version;
    }
    for (uint8_t choice = 0; choice < 2; ++choice)
        for (int32_t kind = 0; kind <= 4; ++kind)
            Save("view_settings",
                 "texture-space-" + std::to_string(kind) + "-v" +
                     std::to_string(KxFuzzTextureSpaceVersion(choice)),
                 KxFuzzTextureSpaceStream(choice, kind));
}

// The measure transform-objects count from its writer: none used, some, and the extremes.
void MeasureElementSeeds() {
    const int32_t counts[] = {0, 2, -1, 2147483647};
    for (const int32_t count : counts)
        Save("measure_element", "count-" + std::to_string(count), KxFuzzMeasureElementStream(count));
}

// Comment lists in the binary form at every version it changes, and in the structured form with
// and without the time's own element.
void CommentListSeeds() {
    for (uint8_t choice = 0; choice < 5; ++choice)
        Save("comment_list", "binary-v" + std::to_string(KxFuzzCommentsVersion(0, choice)),
             KxFuzzCommentsStream(0, choice));
    for (uint8_t choice = 0; choice < 3; ++choice)
        Save("comment_list", "xml-v" + std::to_string(KxFuzzCommentsVersion(1, choice)),
             KxFuzzCommentsStream(1, choice));
}
// The element layer's containers from its own writer: a document with the file-info level (two
// sheets, a thumbnail, a per-file element, a stored database, schemas and references) and its
// scene chunks, a document of two sheets, a file set, and a document older than the file-info level.
// Documents written through the document chunk writers: paged and whole reads, with and without
// the sheet prefix, at the current version and at one before the file-info level.
void ZorChunksSeeds() {
    zor_testing::Components components;
    for (const int32_t version : {448, 219}) {
        zor_testing::Model model;
        model.nodes = 5;
        model.geometries = 2;
        KxOpZorDocumentScene scene("kxodpscene");
        zor_testing::FillScene(&scene, model);
        FILE* file = std::tmpfile();
        if (!file) return;
        zor_testing::Layout layout;
        layout.version = version;
        Bytes bytes;
        if (zor_testing::WriteDocument(file, &scene, layout)) {
            std::rewind(file);
            int c = 0;
            while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
        }
        std::fclose(file);
        const std::string name = std::to_string(version);
        // Below the file-info level the chunks carry no prefix.
        const uint8_t prefix = version >= 220 ? 0 : 2;
        Save("zor_chunks", "paged-" + name, Prefixed({uint8_t(1 | prefix)}, bytes));
        Save("zor_chunks", "whole-" + name, Prefixed({prefix}, bytes));
    }
}

void ElementLayerSeeds() {
    char folder[] = "/tmp/kx_seeds_zav_XXXXXX";
    if (!mkdtemp(folder)) return;
    const std::string root = folder;
    KxUString wideRoot;
    KxUString::FromUtf8(folder, -1, &wideRoot);
    KxUSysFile::SetDefaultDirectory(wideRoot.GetData());
    KxUChunkStream::Init();
    KxOaArchive::Initialise();
    KxOpZavStream::Init();
    KxOpFileInfoElement::Init();
    KxOpFileDatabaseElement::Init();
    {
        zav_testing::Classes classes;
        const std::string thumbnail = root + "/sheet.png";
        std::ofstream(thumbnail, std::ios::binary) << std::string(300, 'p');
        KxUString wideThumbnail;
        KxUString::FromUtf8(thumbnail.c_str(), -1, &wideThumbnail);
        const auto written = [&](int32_t version, int32_t purpose,
                                 const std::function<void(KxOpZavWriteChunkStream&)>& fill) {
            const std::string path = root + "/seed.zor";
            FILE* file = std::fopen(path.c_str(), "wb+");
            if (!file) return Bytes();
            bool ok = false;
            {
                KxUChunkFileHandle handle(file);
                KxOpZavWriteChunkStream out(&handle, purpose, nullptr);
                ok = out.SetDocumentVersion(version);
                fill(out);
                ok = ok && out.Open() && out.WriteChunks(nullptr) && out.Close();
            }
            std::fclose(file);
            std::ifstream in(path, std::ios::binary);
            return ok ? Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : Bytes();
        };
        const auto element = [](KxOpElementList& list, KxOpElementClass* record, int32_t number) {
            auto* made = static_cast<zav_testing::ZavElement*>(
                KxOpElementTable::GetOrCreate(&list.elements, record->index));
            made->number = number;
            made->label.Assign(u"seed");
            made->modified = true;
        };
        KxOpElementList scene;
        scene.savedFileName.Assign(u"C:\\seed\\saved.zor");
        element(scene, zav_testing::g_documentClass, 3);
        KxOpElementList files;
        element(files, zav_testing::g_fileClass, 4);
        auto* database = static_cast<KxOpFileDatabaseElement*>(
            KxOpElementTable::GetOrCreate(&files.elements, KxOpFileDatabaseElement::GetClass()->index));
        database->PrepareUndo();
        if (database->connection)
            sqlite3_exec(database->connection->GetHandle(),
                         "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'one');", nullptr, nullptr, nullptr);
        database->CloseDatabase();
        KxOpFileInfo info;
        info.AddSheet(u"/seed/first.dwg", true, nullptr);
        info.AddSheet(u"/seed/second.dwg", false, nullptr);
        info.SheetAt(0)->SetThumbnailFile(wideThumbnail.GetData());
        const Bytes full = written(448, 4, [&](KxOpZavWriteChunkStream& out) {
            KxOaStreamContext::Get(out.stream)->xrefs.AddPath(u"zor:///.#W", 2, u"zor:///.#W");
            KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
            KxOpZavStream::WriteFileInfoChunks(out, &info, &files, false);
        });
        Save("element_layer", "file-info-448", Prefixed({0, 0}, full));
        Save("element_layer", "scene-448", Prefixed({1, 0}, full));
        const Bytes sheets = written(448, 4, [&](KxOpZavWriteChunkStream& out) {
            out.SetPrefix(u"1");
            KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
            out.SetPrefix(u"2");
            KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
        });
        Save("element_layer", "sheets-448", Prefixed({1, 1}, sheets));
        const Bytes fileSet = written(300, 5, [&](KxOpZavWriteChunkStream& out) {
            KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
        });
        Save("element_layer", "file-set-300", Prefixed({2, 0}, fileSet));
        const Bytes old = written(219, 4, [&](KxOpZavWriteChunkStream& out) {
            KxOpZavStream::WriteSceneChunks(out, &scene, nullptr);
        });
        Save("element_layer", "old-219", Prefixed({0, 0}, old));
    }
    KxOpFileDatabaseElement::Term();
    KxOpFileInfoElement::Term();
    KxOpZavStream::Term();
    KxOaArchive::Terminate();
    KxUChunkStream::Term();
    KxUSysFile::SetDefaultDirectory(nullptr);
    KxUSysFile::RemoveTree(wideRoot.GetData(), true);
}

// The sample set at each version its body changes, and legacy sets of the three reference forms.
void SceneSetSeeds() {
    for (uint8_t choice = 0; choice < kKxFuzzSceneSetLegacy; ++choice)
        Save("scene_set", "v" + std::to_string(KxFuzzSceneSetVersion(choice)), KxFuzzSceneSetStream(choice));
    const std::vector<std::vector<uint8_t>> legacy = KxFuzzLegacySceneSetStreams();
    for (size_t i = 0; i < legacy.size(); ++i) Save("scene_set", "legacy" + std::to_string(i), legacy[i]);
}

// The sample record at each version its form changes.
void ModelCacheInfoSeeds() {
    for (uint8_t choice = 0; choice < kKxFuzzModelCacheInfoChoices; ++choice)
        Save("model_cache_info", "v" + std::to_string(KxFuzzModelCacheInfoVersion(choice)),
             KxFuzzModelCacheInfoStream(choice));
}

// A cache chunk's body for each document version and source the reader may have.
void ModelCacheChunkSeeds() {
    const char* names[kKxFuzzModelCacheChunkChoices] = {"current", "older", "current-source", "older-source"};
    for (uint8_t choice = 0; choice < kKxFuzzModelCacheChunkChoices; ++choice)
        Save("model_cache_chunk", names[choice], KxFuzzModelCacheChunkStream(choice));
}

// The node-overrides element and copy at every version their forms change, and path-dictionary
// deltas of each kind.
// The hyperlink override element from its writer at each version, with a long list of links.
void HyperlinksSeeds() {
    for (uint8_t index = 0; index < std::size(kKxFuzzHyperlinkVersions); ++index)
        Save("hyperlinks_element", "element-v" + std::to_string(kKxFuzzHyperlinkVersions[index]),
             KxFuzzHyperlinksStream(index, 3));
    Save("hyperlinks_element", "many-links", KxFuzzHyperlinksStream(2, 150));
}

void NodeOverridesSeeds() {
    for (uint8_t index = 0; index < std::size(kKxFuzzNodeOverrideVersions); ++index) {
        const std::string version = std::to_string(kKxFuzzNodeOverrideVersions[index]);
        Save("node_overrides", "element-v" + version,
             Prefixed({0}, KxFuzzNodeOverridesStream(kKxFuzzNodeOverridesElement, index)));
        Save("node_overrides", "copy-v" + version,
             Prefixed({1}, KxFuzzNodeOverridesStream(kKxFuzzNodeOverridesCopy, index)));
    }
    for (int32_t kind = 0; kind <= 6; ++kind)
        Save("path_dict_delta", "kind" + std::to_string(kind),
             KxFuzzNodeOverridesStream(kKxFuzzPathDictDelta, 6, kind));
}

// The selection sets element and the override element at each version, one explicit set, zone
// set and zone item in the saved-item form, and a zone-reference list.
void SelectionSetsSeeds() {
    for (uint8_t index = 0; index < std::size(kKxFuzzSelectionSetVersions); ++index) {
        const std::string version = "-v" + std::to_string(kKxFuzzSelectionSetVersions[index]);
        Save("selection_sets", "sets" + version,
             KxFuzzSelectionSetsStream(kKxFuzzSelectionSetsElement, index));
        Save("selection_sets", "overrides" + version,
             KxFuzzSelectionSetsStream(kKxFuzzPropertyOverrides, index));
    }
    const char* const items[] = {"explicit-set", "zone-set", "zone-item"};
    for (int32_t variant = 0; variant < 3; ++variant)
        for (uint8_t index : {uint8_t(0), uint8_t(4)})
            Save("selection_sets",
                 std::string(items[variant]) + "-v" + std::to_string(KxFuzzSelectionSetVersion(index)),
                 KxFuzzSelectionSetsStream(kKxFuzzSelectionSetItem, index, variant));
    Save("selection_sets", "zone-references", KxFuzzSelectionSetsStream(kKxFuzzZoneReferences, 0));
}

// The shadow material element's copy at the versions its form changes.
void ShadowMaterialSeeds() {
    for (uint8_t index = 0; index < std::size(kKxFuzzShadowMaterialVersions); ++index)
        Save("shadow_material", "copy-v" + std::to_string(kKxFuzzShadowMaterialVersions[index]),
             KxFuzzShadowMaterialStream(index));
}

// The shadow transform element's copy in both frames and the node attribute delta.
void ShadowTransformSeeds() {
    const char* names[] = {"copy-v449", "copy-v239-file-set", "node-delta"};
    for (uint8_t index = 0; index < std::size(kKxFuzzShadowTransformForms); ++index)
        Save("shadow_transform", names[index], KxFuzzShadowTransformStream(index));
}

// Image splits: headers of the two splittable formats and others, with pixels an image buffer holds.
void ImageSplitSeeds() {
    struct Seed {
        const char* name;
        KxOglImageHeader header;
    };
    const Seed seeds[] = {
        {"colour-alpha", KxOglImageHeader(3, 5, kColorAlpha)},
        {"grey-alpha", KxOglImageHeader(4, 3, kGreyAlpha)},
        {"rgba", KxOglImageHeader(2, 2, kRGBA)},
        {"no-rows", KxOglImageHeader(0, 9, kColorAlpha)},
    };
    for (const Seed& s : seeds) {
        KxOpImageBuffer buffer(s.header);
        for (uint64_t i = 0; i < buffer.GetDataSize(); ++i) *buffer.GetPixel(i) = uint8_t(i * 37 + 11);
        const Bytes pixels(buffer.GetData(), buffer.GetData() + buffer.GetDataSize());
        const KxOglImageHeader& h = s.header;
        Save("image_split", s.name,
             Prefixed({uint8_t(h.rows), uint8_t(h.rows >> 8), uint8_t(h.rowLength), uint8_t(h.rowLength >> 8),
                       uint8_t(h.format)},
                      pixels));
    }
}

// Runs write with the native plug-ins' modules and the element-layer test classes up, over a
// fresh folder (the default folder meanwhile, removed after) and the path of a seed file in it;
// bytes(ok) then answers that file's bytes, or none when the writer failed.
using NativeSeedWriter =
    std::function<void(const std::string& path, const std::function<Bytes(bool)>& bytes)>;
void WithNativeSeedFile(const char* name, const NativeSeedWriter& write) {
    char folder[] = "/tmp/kx_seeds_native_XXXXXX";
    if (!mkdtemp(folder)) return;
    KxUString wideRoot;
    KxUString::FromUtf8(folder, -1, &wideRoot);
    KxUSysFile::SetDefaultDirectory(wideRoot.GetData());
    KxOpZorPlugin::Init();
    KxOpFileInfoElement::Init();
    KxOpFileDatabaseElement::Init();
    {
        zor_testing::Components components;
        zav_testing::Classes classes;
        const std::string path = std::string(folder) + "/" + name;
        write(path, [&](bool ok) {
            std::ifstream in(path, std::ios::binary);
            return ok ? Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) : Bytes();
        });
    }
    KxOpFileDatabaseElement::Term();
    KxOpFileInfoElement::Term();
    KxOpZorPlugin::Term();
    KxUSysFile::SetDefaultDirectory(nullptr);
    KxUSysFile::RemoveTree(wideRoot.GetData(), true);
}

// Documents of the document plug-in (paged geometry with file level, an old one without, a
// protected one) and legacy scene archives, read back from the files the writers make.
void ZorDocumentSeeds() {
    WithNativeSeedFile("seed.zor", [](const std::string& path, const std::function<Bytes(bool)>& bytes) {
        const Bytes document = bytes(zor_plugin_testing::WriteDocumentFile(path, {}, {}));
        Save("zor_document", "paged-448", Prefixed({1}, document));
        // The whole open reads the same documents, with and without the sheet named.
        Save("kernel_open", "sheet-448", Prefixed({1}, document));
        Save("kernel_open", "active-448", Prefixed({0}, document));
        zor_testing::Layout old;
        old.version = 219;
        Save("zor_document", "old-219",
             Prefixed({0}, bytes(zor_plugin_testing::WriteDocumentFile(path, {}, old))));
        auto* publish = new KxOaExPublishAttribute;
        publish->AddRef();
        publish->SetPublishFlags(0x1 | KxOaExPublishAttribute::kNew);
        zor_testing::Layout published;
        published.publish = publish;
        const bool protectedOk = zor_plugin_testing::WriteDocumentFile(
            path, {}, published, zor_plugin_testing::KeyProtectedChunks("seed", true));
        Save("zor_document", "protected-448", Prefixed({1}, bytes(protectedOk)));
        KxOaBase::Release(publish);
        const auto records = [](KxUWriteStream& out) {
            out.WriteInt32Value(3);
            out.WriteWideString(u"Seed");
            out.WriteInt32Value(5);
            for (double c : {0.25, 0.5, 0.75}) out.WriteReal(c);
            out.WriteInt32Value(7);
            out.WriteReal(0.2);
            out.WriteInt32Value(8);
            out.WriteReal(0.05);
            out.WriteInt32Value(10);
            out.WriteReal(4.0);
            out.WriteInt32Value(0);
        };
        Save("zor_legacy", "records", bytes(zor_plugin_testing::WriteLegacyFile(path, records)));
        const auto views = [](KxUWriteStream& out) {
            out.WriteInt32Value(1);
            zor_plugin_testing::LegacyViewValue(9).GetViewPoint().WriteBinary(out, KxNvViewPoint::eAllParts);
            out.WriteInt32Value(13);
            zor_plugin_testing::LegacyViewValue(8).Write(out);
            for (const int32_t form : {1, 2, 3}) {
                out.WriteInt32Value(form == 1 ? 2 : form == 2 ? 16 : 17);
                out.WriteInt32Value(3);
                zor_plugin_testing::WriteLegacyViews(out, form, 3);
            }
            out.WriteInt32Value(0);
        };
        Save("zor_legacy", "views", bytes(zor_plugin_testing::WriteLegacyFile(path, views)));
        const auto endless = [](KxUWriteStream& out) {
            out.WriteInt32Value(8);
            out.WriteReal(0.1);
        };
        Save("zor_legacy", "no-end", bytes(zor_plugin_testing::WriteLegacyFile(path, endless)));
    });
}

// File sets of the file-set plug-in at the versions their layout changes (the sample set with
// a test element and an element naming an occurrence through the path map), and legacy sets, read
// back from the files the writers make. The first byte asks for sheet "Set" from version 221 on.
void VavSeeds() {
    WithNativeSeedFile("seed.vav", [](const std::string& path, const std::function<Bytes(bool)>& bytes) {
        vav_testing::Classes links;
        KxOpSceneZav model;
        zor_testing::FillScene(&model, {});
        KxOpSceneSet set;
        scene_set_testing::FillSample(&set);
        auto* element = static_cast<zav_testing::ZavElement*>(
            KxOpElementTable::GetOrCreate(&set.elements, zav_testing::g_documentClass->index));
        element->number = 7;
        element->modified = true;
        auto* link = static_cast<vav_testing::LinkElement*>(
            KxOpElementTable::GetOrCreate(&set.elements, vav_testing::g_linkClass->index));
        link->link = model.GetPartition()->GetFirstLink()->firstChild->firstChild;
        link->modified = true;
        for (const int32_t version : {448, 243, 216, 71, 62}) {
            std::unique_ptr<KxOpVavPlugin> writer(KxOpVavPlugin::CreateTemporary(version));
            const bool ok = vav_testing::WriteSet(writer.get(), path, &set, model.GetPartition()) ==
                            std::vector<int32_t>{0, 0, 0};
            Save("vav", "v" + std::to_string(version), Prefixed({uint8_t(version > 220 ? 1 : 0)}, bytes(ok)));
        }
        set.Clear();
        using scene_set_testing::LegacyRef;
        const std::vector<LegacyRef> refs = {
            {"C:\\plant\\site.zor", "site.zor", "kxfile", 1, 0, 0x10, 1.5},
            {"C:\\plant\\pipes.mdl", "pipes.mdl", "kxtest_mdl", 2, 1, 0x7, -2}};
        Save("vav", "legacy-a",
             Prefixed({0}, bytes(vav_testing::WriteLegacyFile(path, [&](KxUWriteStream& w) {
                          scene_set_testing::WriteLegacyFormA(w, refs);
                      }))));
        Save("vav", "legacy-records",
             Prefixed({0}, bytes(vav_testing::WriteLegacyFile(path, [&](KxUWriteStream& w) {
                          scene_set_testing::WriteLegacyRecords(w, 3, {{'B', refs}, {'C', refs}}, true);
                      }))));
        const auto views = [&](KxUWriteStream& w) {
            scene_set_testing::WriteLegacyRecords(w, 2, {{'B', refs}}, false);
            scene_set_testing::WriteLegacyViewRecords(w);
            w.WriteKind11Word(0);
        };
        Save("vav", "legacy-views", Prefixed({0}, bytes(vav_testing::WriteLegacyFile(path, views))));
        Save("vav", "legacy-views-compressed",
             Prefixed({0}, bytes(vav_testing::WriteLegacyFile(path, views, true))));
    });
}

void ScratchPageSeeds() {
    for (const double size : {1.0, 250.5}) {
        KxOglGeometry* geometry = KxFuzzScratchGeometry(size);
        geometry->AddRef();
        const Bytes page = KxFuzzScratchPage(geometry);
        KxOglNode::Release(geometry);
        if (!page.empty()) Save("scratch_page", "box-" + std::to_string(int(size)), page);
    }
}

// The JSON objects as their own writers print them: each kind's defaults, a gathered camera, a set
// of three planes, a clip box, a transform, a definition of two instances and a set of three key
// frames; the first byte picks the kind.
void JsonObjectSeeds() {
    KxOpJsonQuarloCommonCamera::Init();
    KxOpJsonAggregateModelDefinition::Init();
    auto save = [](const char* name, uint8_t kind, KxOpJsonObject* object) {
        KxUJsonStream* w = KxUJsonStream::CreateWriter();
        object->Write(w, 1);
        KxUString8 out;
        if (w->Print(false, &out))
            Save("json_object", name,
                 Prefixed({kind}, Bytes(out.GetData(), out.GetData() + out.GetLength())));
        w->Delete();
    };
    for (int32_t kind = 0; kind < kKxFuzzJsonObjectKinds; ++kind) {
        KxOpJsonObject* object = KxFuzzMakeJsonObject(kind);
        save(("default-" + std::string(object->GetTypeName())).c_str(), uint8_t(kind), object);
        delete object;
    }
    KxNvViewPoint viewpoint;
    viewpoint.camera.position = {4, -3, 12};
    viewpoint.camera.SetOrientation({0, 0.6, -0.8}, {0, 0, 1});
    viewpoint.camera.verticalShift = 0.1;
    viewpoint.focal = 9;
    viewpoint.mask |= KxNvViewPoint::eCamera | KxNvViewPoint::eFocal;
    KxOpJsonQuarloCommonCamera camera;
    camera.Gather(nullptr, viewpoint);
    save("gathered-camera", 0x80, &camera);
    KxOpJsonClipPlaneSet set;
    set.CopyFrom(SeedClipPlanes());
    save("three-planes", 1, &set);
    const KxOaClipPlaneSet box = SeedClipBox();
    set.CopyFrom(box);
    save("box", 1, &set);
    KxLBox3f extents;
    KxLRotation q;
    box.GetBoxAndRotation(&extents, &q);
    KxOpJsonOrientedBox3D oriented;
    oriented.Set({{-1, -1, -1}, {1, 2, 3}}, q);
    save("oriented-box", 3, &oriented);

    KxLTransformComponents components;
    components.scale = {1, 2, 3};
    KxLRotationSetEuler(&components.rotation, 0, 0, 1.5);
    components.translation = {4, 5, 6};
    KxLTransform3f placement;
    KxLTransform3f::SetFromComponents(&components, &placement);
    KxOpJsonTransform3D transform;
    transform.Set(placement, 0);
    save("transform", 4, &transform);
    KxOpAggregateModelDefinition definition;
    definition.SetWorldUnits(KxOaUnit::eMillimetres);
    definition.SetWorldUpDirection({0, 0, 1});
    definition.SetAggregateId(KxUGuid::NewGuid());
    for (const char16_t* media : {u"left.zor", u"right.zor"}) {
        auto* instance = new KxOpModelInstance;
        instance->SetMedia(media);
        instance->SetInstanceId(KxUGuid::NewGuid());
        instance->SetUnits(KxOaUnit::eInches);
        KxLAffine3f affine;
        KxLTransform3f::GetAffineMatrix(&placement, &affine);
        instance->SetTransform(affine, 0);
        definition.AddModelInstance(instance);
    }
    KxOpJsonAggregateModelDefinition aggregate;
    aggregate.CopyFrom(definition);
    save("two-instances", 6, &aggregate);
    auto* frames = new KxOpAnimSet;
    frames->AddRef();
    auto* animation = new KxOpCameraAnimation;
    for (const double time : {0.0, 5.0, 2.0}) {
        auto* frame = new KxOpCameraKeyFrame;
        frame->time = time;
        animation->AddKeyFrame(frame);
    }
    frames->Add(animation);
    KxOpJsonAnimationSet animations;
    animations.SetTarget(frames);
    save("three-key-frames", 7, &animations);
    frames->Release();

    KxOpGlobalProps::Initialise();
    KxOaUnit::Initialise();
    KxOpJsonApplicationOptions application;
    application.Gather();
    save("gathered-application-options", 8, &application);
    KxOaUnit::Terminate();
    KxOpGlobalProps::Terminate();

    KxOpJsonAppearance appearance;
    KxUJsonStream* reader = KxUJsonStream::CreateReader();
    if (reader->Parse("{\"Type\":\"Appearance\",\"Version\":1,\"Color\":[1,0.5,0],\"Transparency\":0.25,"
                      "\"RenderStyle\":\"Line\",\"Hidden\":true}"))
        appearance.Read(reader);
    reader->EndRead();
    reader->Delete();
    save("appearance", 9, &appearance);
    // One value of each kind the data object carries.
    KxUName* named = KxUName::NewRecord();
    named->SetInternal("LcOaPump");
    named->SetUserNameIfNoResource(u"Pump");
    KxUData values[14];
    values[1].SetDouble(1.5, KxUData::eReal);
    values[2].SetInt32(-7);
    values[3].SetBool(1);
    values[4].SetWString(u"P-101");
    values[5].SetTime(1583056800);
    values[6].SetDouble(0.25, KxUData::eLinear);
    values[7].SetDouble(0.5, KxUData::eAngle);
    values[8].SetName(named);
    values[9].SetString("abc");
    values[10].SetDouble(2, KxUData::eArea);
    values[11].SetDouble(3, KxUData::eVolume);
    values[12].SetPoint3(1, 2, 3);
    values[13].SetPoint2(1, 2);
    KxOpJsonData data;
    for (int32_t kind = 0; kind < 14; ++kind) {
        data.Set(values[kind]);
        save(("data-" + std::to_string(kind)).c_str(), 10, &data);
    }
    KxOpJsonName name;
    name.Set(*named);
    save("named-constant", 11, &name);
    KxUName::Release(named);

    // A line, an ellipse, a text and an arrow; the cloud is left out of the text.
    KxOpRedline::Init();
    KxOpRedlineList redlines;
    auto* line = new KxOpRedlineLine;
    line->start = {1, 2};
    line->end = {3, 4};
    redlines.Append(line);
    auto* ellipse = new KxOpRedlineEllipse;
    ellipse->start = {-1, -1};
    ellipse->end = {2, 1};
    redlines.Append(ellipse);
    auto* note = new KxOpRedlineText;
    note->position = {0.5, 0.25};
    note->text.Assign(u"Valve\nV-7");
    redlines.Append(note);
    auto* arrow = new KxOpRedlineArrow;
    arrow->thickness = 3;
    redlines.Append(arrow);
    redlines.Append(new KxOpRedlineCloud);
    KxOpJsonRedlineCollection collection;
    collection.CopyFrom(redlines);
    save("redline-collection", 12, &collection);

    KxOpJsonFindSpec search;
    reader = KxUJsonStream::CreateReader();
    if (reader->Parse("{\"Type\":\"FindSpec\",\"Version\":1,\"Category\":\"Item\",\"Property\":\"Tag\","
                      "\"Value\":{\"Type\":\"Data\",\"Version\":1,\"ValueType\":\"DisplayString\","
                      "\"Value\":\"P-101\"}}"))
        search.Read(reader);
    reader->EndRead();
    reader->Delete();
    save("find-spec", 13, &search);
    KxOpJsonClashResult clash;
    KxOpBridgeClashResult record;
    record.centre = {1, 2, 3};
    record.distance = 0.5;
    clash.Set(record);
    save("clash-result", 14, &clash);
}

// Published program files: the tests' sound and damaged trailers, around a small program and document.

void PublishedTrailerSeeds() {
    const std::string program(64, '\x7f'), document(100, 'd');
    int32_t n = 0;
    for (const auto& programs : {published_testing::SoundPrograms(program, document),
                                 published_testing::DamagedPrograms(program, document)})
        for (const published_testing::Named& p : programs)
            Save("published_trailer", "seed" + std::to_string(n++), Bytes(p.bytes.begin(), p.bytes.end()));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    KxFuzzSetUp();
    ObjectStreamSeeds();
    ChunkSeeds();
    MultiChunkSeeds();
    ZFilterSeeds();
    TextSeeds();
    DumpSeeds();
    RegistrySeeds();
    NameTableSeeds();
    XmlSeeds();
    UrlSeeds();
    EmbeddedFileSeeds();
    SchemaSeeds();
    KxUData::Init();
    KxUXMLStream::InitDOM();
    ClipPlaneSeeds();
    ViewPointSeeds();
    GeometryCodecSeeds();
    MaterialAssetSeeds();
    TextStyleSeeds();
    TextNodeSeeds();
    GeomRefSeeds();
    ParametricSeeds();
    BillboardSeeds();
    ImageHeaderSeeds();
    VertexArraySeeds();
    TriStripSetSeeds();
    KxUBitArray::Init();
    BlockMapSeeds();
    JsonSeeds();
    KxUName::Init();
    OptionSeeds();
    HttpAnswerSeeds();
    CacheInformationSeeds();
    SQLitePageSeeds();
    FragmentSeeds();
    MeasureTextSeeds();
    SceneAttributeSeeds();
    PropertyNodeSeeds();
    LinkAttributeSeeds("url_attribute", KxFuzzUrlAttributeStream, {449, 21, 7, 6, 5, 4});
    LinkAttributeSeeds("atelier_attribute", KxFuzzAtelierAttributeStream, {449, 40, 39, 21});
    PlotAttributeSeeds();
    EmbeddedFontSeeds();
    ScenePlacementSeeds();
    SceneArchiveSeeds();
    PropertyProxySeeds();
    GuidStoreSeeds();
    PartitionPropsSeeds();
    SceneNodeSeeds();
    SceneGeometrySeeds();
    PathSeeds();
    PathDictSeeds();
    PathIndexTableSeeds();
    SelectionSeeds();
    FindSpecSeeds();
    CoreStreamSeeds();
    CoreShapeSeeds();
    PartitionStreamSeeds();
    ElementRecordSeeds();
    ToolElementSeeds();
    GridElementSeeds();
    PartitionSplitSeeds();
    PluginConfigSeeds();
    FileDatabaseSeeds();
    DeltaElementSeeds();
    SavedItemsSeeds();
    FileInfoSeeds();
    ScenePropsArchiveSeeds();
    SheetInfoSeeds();
    EmbeddedAddressSeeds();
    LightItemsSeeds();
    ViewSettingsSeeds();
    MeasureElementSeeds();
    CommentListSeeds();
    NodeOverridesSeeds();
    HyperlinksSeeds();
    SelectionSetsSeeds();
    ShadowMaterialSeeds();
    ShadowTransformSeeds();
    ImageSplitSeeds();
    ElementLayerSeeds();
    ZorDocumentSeeds();
    ModelCacheInfoSeeds();
    ModelCacheChunkSeeds();
    SceneSetSeeds();
    ZorChunksSeeds();
    VavSeeds();
    ScratchPageSeeds();
    JsonObjectSeeds();
    PublishedTrailerSeeds();
    return 0;
}
