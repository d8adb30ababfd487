#pragma once
#include <gtest/gtest.h>

#include <initializer_list>

#include "runtime/string.h"
#include "scene/base.h"
#include "scene/object_io.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

// Scene streams in memory for tests: a write and a read context made once the engine runs (call
// MakeContexts after the components start, DropContexts before they end).
class KxOaSceneStreamTest : public ::testing::Test {
protected:
    void MakeContexts() {
        m_write = new KxOaStreamContext;
        m_read = new KxOaStreamContext;
    }
    void DropContexts() {
        delete m_read;
        delete m_write;
        m_read = m_write = nullptr;
        m_tag.Assign(nullptr);
    }

    // A write stream of the scene format at a version, with a header naming it.
    void BeginWrite(KxUWriteStream& writer, int32_t version, bool text = false) {
        writer.SetSchema(KxOaGetStreamFormat());
        writer.schemaVersion = version;
        writer.text = text ? 1 : 0;
        KxOaGetStreamFormatName(version, &m_tag);
        writer.schemaName = m_tag.GetData();
        KxOaStreamContext::Attach(writer, m_write);
        // No engine wrote a tag for the oldest versions: their streams come without a header.
        ASSERT_TRUE(writer.Begin(m_tag.GetLength() > 0, false));
    }
    // headerless: the version of a stream written without a header, else 0.
    void BeginRead(KxUReadStream& reader, bool withContext = true, int32_t headerless = 0) {
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, withContext ? m_read : nullptr);
        if (headerless) {
            reader.SetSchema(KxOaGetStreamFormat());
            reader.schemaVersion = headerless;
        }
        ASSERT_TRUE(reader.Begin(headerless == 0, false)) << reader.error;
    }
    // Streams of version 0 carry no header, and no version number of their own.
    void BeginReadVersionZero(KxUReadStream& reader) {
        reader.knownSchemas.PushBack(KxOaGetStreamFormat());
        KxOaStreamContext::Attach(reader, m_read);
        reader.SetSchema(KxOaGetStreamFormat());
        reader.schemaVersion = 0;
        ASSERT_TRUE(reader.Begin(false, false));
        reader.dataVersion = 0;
    }
    // One object at a version into sink.
    void WriteOne(KxUStreamBuffer& sink, KxOaBase* object, int32_t version, bool text = false) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version, text);
        EXPECT_TRUE(KxOaWriteObject(&writer, object));
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    // The object's data alone (no object reference around it) at a version into sink.
    void WriteBody(KxUStreamBuffer& sink, KxOaBase* object, int32_t version) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version);
        object->Write(&writer);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    // What write puts in a stream at a version, into sink.
    template <typename Write>
    void WriteWith(KxUStreamBuffer& sink, int32_t version, Write write) {
        KxUWriteStream writer(&sink);
        BeginWrite(writer, version);
        write(writer);
        EXPECT_TRUE(writer.End());
        m_write->Clear();
    }
    // Each cut of sink (that many bytes taken off its end) reads with a stream error.
    void ExpectCutsFail(const KxUStreamBuffer& sink, std::initializer_list<size_t> cuts) {
        for (size_t cut : cuts) {
            SCOPED_TRACE(cut);
            KxUStreamBuffer part;
            part.SetBuffer(sink.GetData(), sink.GetLength() - cut, 1);
            int32_t error = 0;
            KxOaBase* read = ReadOne(part, &error);
            EXPECT_NE(error, 0);
            if (read) KxOaBase::Release(read);
        }
    }
    // The first object of sink, counted for the caller, with the stream's error.
    KxOaBase* ReadOne(KxUStreamBuffer& sink, int32_t* error, bool withContext = true,
                      int32_t headerless = 0) {
        KxUReadStream reader(&sink);
        BeginRead(reader, withContext, headerless);
        KxOaBase* object = KxOaReadObject(&reader);
        if (object) object->AddRef();
        *error = reader.error;
        reader.End(true);
        m_read->Clear();
        return object;
    }

    KxUString8 m_tag;
    KxOaStreamContext* m_write = nullptr;
    KxOaStreamContext* m_read = nullptr;
};
