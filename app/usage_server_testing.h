/*
 * Runs a local TLS endpoint for the usage events a program under test sends, and turns the
 * received request forms back into JSON events and short text lines. The constructor starts the
 * server, then points the build settings at its port and the usage report at its certificate, so
 * an instance must exist before the program reports. FileEvents and PlainEvents split what Events
 * parses afresh on each call.
 */
#pragma once
// An analytics server for the program's GUI tests.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "runtime/usage_report.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"
#include "testing/test_certificate.h"

namespace app_testing {

// An analytics server on 127.0.0.1 over TLS that the program's build settings point at; the
// events it received once the program has stopped its usage report.
class UsageServer {
public:
    UsageServer()
        : m_certificate(KxTestMakeSelfSignedCertificate(m_folder.Path())),
          m_caFile(m_certificate.certificatePath.begin(), m_certificate.certificatePath.end()) {
        // The server starts before the endpoint text is made, because that text needs its port.
        m_server.StartTls(m_certificate);
        const std::string endpoint = "https://127.0.0.1:" + std::to_string(m_server.Port());
        m_settings = std::make_unique<ScopedSettings>(
            QuarloBuildSettings{std::u16string(40, u'a'), std::u16string(40, u'b'),
                                std::u16string(endpoint.begin(), endpoint.end()), u"", u"", u""});
        KxUUsageReport::SetCAFile(m_caFile.c_str());
    }
    // This body runs before the members are destroyed, so the report's CA path is cleared while
    // m_caFile still holds the text.
    ~UsageServer() { KxUUsageReport::SetCAFile(nullptr); }
    UsageServer(const UsageServer&) = delete;
    UsageServer& operator=(const UsageServer&) = delete;

    std::vector<nlohmann::json> Events() const {
        std::vector<nlohmann::json> events;
        for (const auto& form : m_server.RequestForms()) {
            const auto found = form.find("events");
            if (found == form.end()) continue;
            // One form carries a JSON array of events; the arrays are joined in request order.
            // Text that is not JSON throws.
            for (const auto& event : nlohmann::json::parse(found->second)) events.push_back(event);
        }
        return events;
    }
    // "key name size" of the file events, in order.
    std::vector<std::string> FileEvents() const {
        std::vector<std::string> lines;
        for (const nlohmann::json& event : Events()) {
            if (!event.contains("segmentation")) continue;
            const nlohmann::json& segments = event["segmentation"];
            // A missing segment becomes empty text, but its separating space stays.
            lines.push_back(event["key"].get<std::string>() + " " + segments.value("文件名称", "") + " " +
                            segments.value("文件大小", ""));
        }
        return lines;
    }
    std::vector<std::string> PlainEvents() const {
        std::vector<std::string> keys;
        for (const nlohmann::json& event : Events())
            if (!event.contains("segmentation")) keys.push_back(event["key"].get<std::string>());
        return keys;
    }

private:
    // The order matters: each of the first three members is built from the one before it.
    KxTestTempDir m_folder;
    KxTestCertificate m_certificate;
    std::u16string m_caFile;
    KxTestHttpServer m_server;
    std::unique_ptr<ScopedSettings> m_settings;
};

}  // namespace app_testing
