#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxOpCacheInfo;
class KxOpElementList;
class KxOpFileInfo;
class KxOpFileRequest;
class KxOpProgress;
class KxOpScene;
class KxOpScenePlugin;
class KxOpState;
class KxUStreamSink;

// Reads the scene properties of a file and loads its scenes for one scene plug-in: in-process
// (KxOpSceneInternalLoader) or through a conversion server (KxOpSceneExternalLoader). Results are
// load codes. The loader holds its plug-in without an activation of its own.
class KX_API KxOpSceneLoader {
public:
    explicit KxOpSceneLoader(KxOpScenePlugin* plugin) : m_plugin(plugin) {}
    KxOpSceneLoader(const KxOpSceneLoader&) = delete;
    KxOpSceneLoader& operator=(const KxOpSceneLoader&) = delete;
    virtual ~KxOpSceneLoader();

    // The file's sheets into fileInfo and, when elements is given, the document elements it carries.
    virtual uint32_t ReadSceneProps(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                                    KxOpElementList* elements) = 0;
    // A scene of the request for the document into *scene (null on failure and for a model with
    // nothing to show); cacheInfo, when given, receives how the model was produced.
    virtual uint32_t LoadScene(const KxOpFileRequest& request, KxOpState* document, bool forceCache,
                               KxOpCacheInfo* cacheInfo, int32_t sheetIndex, KxOpScene** scene) = 0;

    KxOpScenePlugin* GetPlugin() const { return m_plugin; }

protected:
    KxOpScenePlugin* m_plugin;
};

// Calls the plug-in in this process. Every call into the plug-in runs with the process locale, the
// thread's locale and the crash signal actions kept and put back afterwards, so that a plug-in that
// changes them leaves the system as it was.
class KX_API KxOpSceneInternalLoader : public KxOpSceneLoader {
public:
    using KxOpSceneLoader::KxOpSceneLoader;

    uint32_t ReadSceneProps(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                            KxOpElementList* elements) override;
    // A fault inside the plug-in's load (an exception) leaves 1024 and no scene; the page-out
    // module giving up makes the load 2048; a cancel while the scene finishes gives 2048.
    uint32_t LoadScene(const KxOpFileRequest& request, KxOpState* document, bool forceCache,
                       KxOpCacheInfo* cacheInfo, int32_t sheetIndex, KxOpScene** scene) override;
};

// One message of a conversion server: what it means depends on the message kind Poll answers.
struct KX_API KxOpSceneConvertMessage {
    int32_t code = 0;
    double fraction = 0.0;
    double value = 0.0;
    KxUString text;
};

// The link to a conversion server, owned by the external loader that made it through the
// process-wide connection factory. A connection whose server has gone answers Poll with 1.
class KX_API KxOpSceneConvertConnection {
public:
    virtual ~KxOpSceneConvertConnection();

    // The kind of the next message, which fills message; 0 while none is waiting.
    virtual int32_t Poll(KxOpSceneConvertMessage* message, KxOpProgress* progress) = 0;
    // False when the server refuses the request.
    virtual bool RequestSceneProps(const char* pluginName, const char16_t* path, KxOpProgress* progress) = 0;
    virtual bool RequestConversion(const char* pluginName, const char16_t* localPath, int32_t sheetIndex,
                                   bool forceCache, const char16_t* url, KxOpProgress* progress) = 0;
    virtual void Cancel() = 0;
    // The answer to a message that asks whether to go on (kinds 4 and 7).
    virtual void Reply(bool refused, KxOpProgress* progress) = 0;
    virtual void KeepAlive(KxOpScenePlugin* module) = 0;
    virtual void Close() = 0;
    virtual bool IsReady(KxOpScenePlugin* module) = 0;
};

// Makes the connection for a plug-in; null when there is no server for it.
using KxOpSceneConvertConnectionFactory = KxOpSceneConvertConnection* (*)(KxOpScenePlugin* plugin);

// Loads through a conversion server. The server writes its result into a file and names it; that
// file is opened, and deleted after a scene-properties read, only when it is a regular file (no
// link) in the engine's private temporary folder or at the model's regular cache path, else the
// answer is "no output" (0x8000). The engine installs no connection factory, so without a host's
// every external load answers 1024.
class KX_API KxOpSceneExternalLoader : public KxOpSceneLoader {
public:
    // The previous factory is answered; null removes it.
    static KxOpSceneConvertConnectionFactory SetConnectionFactory(KxOpSceneConvertConnectionFactory factory);
    static KxOpSceneConvertConnectionFactory GetConnectionFactory();

    // The scene-properties result a conversion server writes: a scene archive whose first int32 is
    // 0, then the file information. Answers whether the sink took it all.
    static bool WriteScenePropsResult(KxUStreamSink* sink, const KxOpFileInfo& fileInfo);
    // Reads such a result into fileInfo: 64 when the archive does not begin or its first int32 is not
    // 0; a damaged file information gives the load code of the stream's error and leaves fileInfo as
    // it was; 0 on success.
    static uint32_t ReadScenePropsResult(KxUStreamSink* sink, KxOpFileInfo* fileInfo,
                                         KxOpElementList* elements);

    using KxOpSceneLoader::KxOpSceneLoader;
    ~KxOpSceneExternalLoader() override;

    // A refused request answers 0 with fileInfo untouched.
    uint32_t ReadSceneProps(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                            KxOpElementList* elements) override;
    uint32_t LoadScene(const KxOpFileRequest& request, KxOpState* document, bool forceCache,
                       KxOpCacheInfo* cacheInfo, int32_t sheetIndex, KxOpScene** scene) override;

    // Makes the connection when there is none and waits until it is ready: 1024 without one, 2048
    // when the progress cancels first, else 0.
    uint32_t Connect(KxOpProgress* progress);
    // Answers the server's messages until the request ends; every progress step the server began
    // and did not end is ended. The result, and the output file the server named (empty: none).
    uint32_t WaitForResult(KxOpProgress* progress, KxUString* outputPath);

    KxOpSceneConvertConnection* GetConnection() const { return m_connection; }

private:
    KxOpSceneConvertConnection* m_connection = nullptr;
};

// What loading needs of native conversion and the converted-model cache, installed process-wide by
// the module that provides them. Without one, loads collect no cache information, a foreign scene
// is returned as its plug-in loaded it, a conversion server's output is accepted only in the private
// temporary folder and cannot be loaded into a scene (1024).
class KX_API KxOpSceneConversion {
public:
    // The previous one is answered; null removes it. Not owned.
    static KxOpSceneConversion* Install(KxOpSceneConversion* conversion);
    static KxOpSceneConversion* Get();

    virtual ~KxOpSceneConversion();

    // The record of how the loaded scene was produced, which the scene has just described.
    virtual void CompleteCacheInfo(KxOpCacheInfo* info) = 0;
    // The native scene made from a foreign one; null when none can be made. The caller keeps scene.
    virtual KxOpScene* ConvertToNativeScene(KxOpScene* scene) = 0;
    // Writes the converted-model cache of the model at fullPath; answers the cache writer's code.
    virtual int32_t WriteCache(const char16_t* fullPath, int32_t sheetIndex, KxOpScene* foreign,
                               KxOpScene* native, KxOpCacheInfo* info) = 0;
    // The model's regular cache path for the sheet; false when it has none.
    virtual bool GetCachePath(const char16_t* path, int32_t sheetIndex, KxUString* out) = 0;
    // Loads the converted-model file of requestPath (output path, line feed, sheet id) into scene,
    // which opens the file for update when asked; with forced loading, validity not required,
    // plugin the source plug-in and cacheInfo receiving the cache entry on success.
    virtual uint32_t LoadInto(KxOpScene* scene, const char16_t* requestPath, bool openForUpdate,
                              KxOpScenePlugin* plugin, KxOpCacheInfo* cacheInfo, KxOpProgress* progress) = 0;
};

// The process-wide file-info cache of the last scene properties read: component
// "KxOpSceneConvertManager", whose last Term frees the cache.
class KX_API KxOpSceneConvertManager {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    // Empties the cache: the next read of any file reads it.
    static void FreeCache();
};
