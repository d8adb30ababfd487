#pragma once
// Published program files of a real document for the program's tests: the document opened and
// published by the engine's kernel (title and open password), then carried after program bytes and
// before a trailer that asks for the same title and password.
#include <fstream>
#include <iterator>
#include <string>

#include "app/application_impl.h"
#include "app/published_program_testing.h"
#include "kernel/kernel.h"
#include "runtime/string.h"
#include "scene/base.h"
#include "scene/publish_attribute.h"

namespace publish_testing {

inline std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), int32_t(text.size()), &wide);
    return wide.GetData() ? std::u16string(wide.GetData(), size_t(wide.GetLength())) : std::u16string();
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The source document published to target (a ".zor" path) by the program's engine, which this
// starts and ends; an empty password publishes it unprotected. False when the kernel refused.
inline bool PublishDocument(const std::string& source, const std::string& target, const std::u16string& title,
                            const std::u16string& password) {
    ApplicationImpl::InitialiseApi();
    bool published = false;
    {
        KxOpKernel kernel(nullptr);
        if (kernel.Open(Wide(source).c_str(), nullptr) < 64) {
            auto* data = new KxOaExPublishAttribute;
            data->AddRef();
            data->SetText(KxOaExPublishAttribute::eTitle, title.c_str());
            if (!password.empty()) {
                data->SetOpenPassword(password.c_str());
                data->SetPublishFlags(data->GetPublishFlags() | KxOaExPublishAttribute::kPasswordProtected);
            }
            published = kernel.Publish(Wide(target).c_str(), data, nullptr);
            KxOaBase::Release(data);
        }
    }
    ApplicationImpl::TerminateApi();
    return published;
}

// The program bytes with the published document and a trailer of that title and 8-bit password.
inline std::string PublishedProgram(const std::string& program, const std::string& document,
                                    const std::u16string& title, const std::string& password) {
    published_testing::Trailer trailer;
    trailer.title = title;
    trailer.password = password;
    return published_testing::Publish(program, ReadBytes(document), trailer);
}

}  // namespace publish_testing
