// Loading through a conversion server: the connection, the wait for its result with the progress
// messages it sends meanwhile, and the result files it writes. The server is a peer: its output
// file is touched only where the engine's own files are, and its numbers are kept in range.
#include <chrono>
#include <thread>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_loader.h"
#include "formats/scenes/scene_loader_internal.h"
#include "formats/scenes/scene_plugin.h"
#include "kernel/element_context.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/progress.h"
#include "runtime/cip.h"
#include "runtime/sys_error.h"
#include "runtime/sys_file.h"
#include "runtime/sys_time.h"
#include "scene/archive.h"
#include "storage/stream_file.h"

namespace {

// Drives a conversion server on behalf of a plug-in. ReadSceneProps and LoadScene both connect,
// send one request, let WaitForResult answer messages until the request ends, and then judge the
// outcome by the output file that was named, not by the code WaitForResult returns. The name has
// to pass KxOpIsServerOutputFile before the file is opened. Scene properties are then read by
// ReadScenePropsResult, the counterpart of WriteScenePropsResult; a scene is loaded by the
// installed KxOpSceneConversion.
KxOpSceneConvertConnectionFactory g_factory = nullptr;

// These numbers are the kinds Poll answers, so a value cannot be changed on this side alone. Kind
// 3 is not listed and, like other unlisted kinds, falls to the default case and is ignored.
enum : int32_t {
    eMessageNone = 0,
    eMessageFailed = 1,
    eMessageFinished = 2,
    eMessageFraction = 4,
    eMessageBeginStep = 5,
    eMessageEndStep = 6,
    eMessageError = 7,
    eMessageText = 8,
    eMessageCurrentText = 9,
    eMessageKeepAlive = 10,
};

// The gap between rounds in Connect and WaitForResult: an idle second takes at most about 100
// rounds, and a cancel waits roughly 10 ms to be noticed.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool IsCancelled(KxOpProgress* progress) {
    return progress && progress->IsCancelled();
}

// A fraction or weight from the server within 0-1 (anything that is not a number becomes 0), so
// that no step arithmetic of the progress leaves its range.
double Clamped(double value) {
    // The negated test also catches NaN, since ordered comparisons with it are false; value < 0.0
    // would let it through. So -0.2 gives 0, 0.4 stays and 2.5 becomes 1.
    if (!(value >= 0.0)) return 0.0;
    return value > 1.0 ? 1.0 : value;
}

uint32_t NoOutput(KxOpProgress* progress) {
    return IsCancelled(progress) ? kx_scene_loader::eCancelled : kx_scene_loader::eNoOutput;
}

// The crash report of the server would have been written by the engine's crash handler into its
// dump file; the reporter is asked about it when that file is newer than the load.
void ReportServerCrash(int64_t began) {
    const char16_t* dump = KxUSysError::GetDumpPath();
    int64_t written = 0;
    uint64_t size = 0;
    if (dump && dump[0] && KxUSysFile::GetSizeAndTime(dump, &written, &size) && written >= began)
        KxUCIP::QueryDEvent("SceneConvertServer", 0);
}

}  // namespace

KxOpSceneConvertConnection::~KxOpSceneConvertConnection() = default;

KxOpSceneConvertConnectionFactory KxOpSceneExternalLoader::SetConnectionFactory(
    KxOpSceneConvertConnectionFactory factory) {
    const KxOpSceneConvertConnectionFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

KxOpSceneConvertConnectionFactory KxOpSceneExternalLoader::GetConnectionFactory() {
    return g_factory;
}

KxOpSceneExternalLoader::~KxOpSceneExternalLoader() {
    delete m_connection;
}

uint32_t KxOpSceneExternalLoader::Connect(KxOpProgress* progress) {
    if (!m_connection) {
        if (!g_factory) return kx_scene_loader::eFailed;
        m_connection = g_factory(m_plugin);
        if (!m_connection) return kx_scene_loader::eFailed;
    }
    for (;;) {
        // The cancel is tested before readiness, so a cancelled progress wins over a ready server.
        // With a null progress only IsReady ends the loop.
        if (IsCancelled(progress)) return kx_scene_loader::eCancelled;
        if (m_connection->IsReady(m_plugin)) return 0;
        Pause();
    }
}

uint32_t KxOpSceneExternalLoader::WaitForResult(KxOpProgress* progress, KxUString* outputPath) {
    outputPath->SetEmpty();
    uint32_t result = kx_scene_loader::eFailed;
    if (!m_connection) return result;
    int32_t depth = 0;
    KxOpSceneConvertMessage message;
    for (bool open = true; open;) {
        // A cancel takes the place of the poll: the loop treats it as a failure message and polls
        // no further.
        const int32_t kind =
            IsCancelled(progress) ? int32_t(eMessageFailed) : m_connection->Poll(&message, progress);
        switch (kind) {
            case eMessageNone:
                Pause();
                break;
            case eMessageFailed:
                // A cancel with the server still ready sends Cancel and gives 2048. A cancel with
                // the server not ready, or a failure message without a cancel, gives 1024.
                if (IsCancelled(progress) && m_connection->IsReady(m_plugin)) {
                    m_connection->Cancel();
                    result = kx_scene_loader::eCancelled;
                } else {
                    result = kx_scene_loader::eFailed;
                }
                m_connection->Close();
                open = false;
                break;
            case eMessageFinished:
                if (IsCancelled(progress)) m_connection->Cancel();
                outputPath->Assign(message.text.GetData());
                result = uint32_t(message.code);
                m_connection->Close();
                open = false;
                break;
            case eMessageFraction: {
                const bool goOn = !progress || progress->SetFraction(Clamped(message.fraction), 0);
                // Reply takes a refusal, so the answer is inverted: SetFraction returning false
                // sends true. Without a progress the server is told to go on.
                m_connection->Reply(!goOn, progress);
                break;
            }
            case eMessageBeginStep:
                if (progress) progress->BeginStep(Clamped(message.fraction), message.text.GetData());
                ++depth;
                break;
            case eMessageEndStep:
                // An end without a begin is dropped; otherwise the server could close a step the
                // caller had opened.
                if (depth <= 0) break;
                if (progress) progress->EndStep(message.value != 0.0 ? 1 : 0);
                --depth;
                break;
            case eMessageError: {
                const bool accepted =
                    !progress || progress->ReportError(message.code, message.text.GetData(), 0);
                m_connection->Reply(!accepted, progress);
                break;
            }
            case eMessageText:
                if (progress) progress->SetText(message.text.GetData());
                break;
            case eMessageCurrentText:
                if (progress) {
                    progress->GetLabel().Assign(message.text.GetData());
                    progress->SetText(progress->GetLabel().GetData());
                }
                break;
            case eMessageKeepAlive:
                m_connection->KeepAlive(m_plugin);
                break;
            default:  // kinds the loader has no use for
                break;
        }
    }
    // A server that stops midway leaves steps open: three begins and one end leave depth 2, so two
    // more ends follow.
    for (; depth > 0; --depth)
        if (progress) progress->EndStep(1);
    return result;
}

bool KxOpSceneExternalLoader::WriteScenePropsResult(KxUStreamSink* sink, const KxOpFileInfo& fileInfo) {
    KxOaArchive archive(sink, nullptr, nullptr);
    if (!archive.BeginWrite(0)) return false;
    KxUWriteStream& stream = archive.GetWriteStream();
    {
        KxOpElementWriteContext context(&stream, KxOpElementRWContext::ePurposeDuplicate, nullptr, nullptr,
                                        nullptr);
        // ReadScenePropsResult checks this leading 0 before it reads the file information; the two
        // must change together.
        stream.WriteInt32Value(0);
        fileInfo.WriteBinary(stream);
        context.AttachStream(nullptr);
    }
    const bool written = stream.error == 0;
    // EndWrite stands first so that the archive is ended even when an earlier write failed; the
    // stream's error was taken before it.
    return archive.EndWrite() && written;
}

uint32_t KxOpSceneExternalLoader::ReadScenePropsResult(KxUStreamSink* sink, KxOpFileInfo* fileInfo,
                                                       KxOpElementList* elements) {
    KxOaArchive archive(sink, nullptr, nullptr);
    if (!archive.BeginRead(0)) return kx_scene_loader::eCannotOpen;
    KxUReadStream& stream = archive.GetReadStream();
    // Read aside: a damaged result leaves the caller's information as it was.
    KxOpFileInfo read;
    uint32_t result = 0;
    {
        KxOpElementReadContext context(&stream, KxOpElementRWContext::ePurposeDuplicate, nullptr, nullptr,
                                       elements ? &elements->elements : nullptr);
        // A 0 alone is not enough: the error is tested after the read, so that a failed read is
        // not taken for the marker.
        if (stream.ReadInt32() != 0 || stream.error)
            result = kx_scene_loader::eCannotOpen;
        else
            read.ReadBinary(stream, nullptr);
        context.AttachStream(nullptr);
    }
    // A result cut short after its last record still fails to end: the file is not whole.
    const bool ended = archive.EndRead(1);
    // A 64 from the marker test is kept; only a result still at 0 can be replaced by the code for
    // the stream's error. The copy into fileInfo waits for both checks.
    if (result == 0 && (stream.error || !ended)) result = KxOpLoadResultOfStreamError(stream.error);
    if (result == 0) fileInfo->Assign(read);
    return result;
}

uint32_t KxOpSceneExternalLoader::ReadSceneProps(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                                                 KxOpElementList* elements) {
    KxOpProgress* progress = request.GetProgress();
    uint32_t result = Connect(progress);
    if (result) return result;
    if (!m_connection->RequestSceneProps(m_plugin->GetName(), request.GetPath(), progress)) return 0;
    KxUString output;
    WaitForResult(progress, &output);
    // A scene-properties result is a scratch file: never the model's cache, which it would delete.
    if (!KxOpIsServerOutputFile(output.GetData(), nullptr)) return NoOutput(progress);
    {
        // The block destroys the file object before the delete below, since some platforms refuse
        // to delete an open file. The delete follows whether or not the read succeeded.
        KxUStreamFile file(output.GetData());
        result = ReadScenePropsResult(&file, fileInfo, elements);
    }
    KxUSysFile::DeleteFile(output.GetData(), false);
    return result;
}

uint32_t KxOpSceneExternalLoader::LoadScene(const KxOpFileRequest& request, KxOpState* document,
                                            bool forceCache, KxOpCacheInfo* cacheInfo, int32_t sheetIndex,
                                            KxOpScene** scene) {
    *scene = nullptr;
    const KxUCIPScopedAEvent manager("KxOpSceneConvertManager", 0);
    const KxUCIPScopedPEvent plugin(m_plugin->GetName(), 0);
    // Taken before Connect, so a dump written while the connection was being made counts too.
    const int64_t began = KxUSysTime::Now();
    KxOpProgress* progress = request.GetProgress();
    uint32_t result = Connect(progress);
    if (result == 0) {
        KxUString localPath, output, cachePath;
        KxOpRequestLocalPath(request, &localPath);
        if (m_connection->RequestConversion(m_plugin->GetName(), localPath.GetData(), sheetIndex, forceCache,
                                            request.GetSourceUrl(), progress))
            WaitForResult(progress, &output);
        KxOpSceneConversion* conversion = KxOpSceneConversion::Get();
        // Here the cache path is an allowed place, unlike in ReadSceneProps, because this method
        // does not delete the output. Without a conversion or a cache path only the temporary
        // folder is left.
        const bool hasCachePath =
            conversion && conversion->GetCachePath(request.GetPath(), sheetIndex, &cachePath);
        if (!KxOpIsServerOutputFile(output.GetData(), hasCachePath ? cachePath.GetData() : nullptr)) {
            result = NoOutput(progress);
        } else if (KxOpScenePlugin* documentPlugin =
                       dynamic_cast<KxOpScenePlugin*>(KxOpPluginRegistry::GetDocumentPlugin());
                   !conversion || !documentPlugin || !(*scene = documentPlugin->NewScene(document))) {
            // Reached without a conversion, without a document plug-in of the scene kind, or when
            // NewScene gives null; *scene is null in these cases.
            result = kx_scene_loader::eFailed;
        } else {
            KxUString requestPath;
            requestPath.Assign(output.GetData());
            if (request.HasInnerName()) {
                requestPath.AppendChar(u'\n');
                requestPath.Append(request.GetInnerName());
            }
            // False only when the server's output is the model's own cache file, which is then not
            // opened for update; a different file, such as one in the temporary folder, gives
            // true.
            const bool update = !hasCachePath || !KxUWcsEqual(output.GetData(), cachePath.GetData());
            if (progress) progress->BeginStep(1.0, u"");
            result =
                conversion->LoadInto(*scene, requestPath.GetData(), update, m_plugin, cacheInfo, progress);
            if (progress) progress->EndStep(1);
        }
    }
    if (!KxOpIsLoadSuccess(result)) ReportServerCrash(began);
    return result;
}
