#pragma once
#include <string>

// The certificate and key files of a self-signed certificate for 127.0.0.1 (and "localhost"),
// made at run time with a fresh key, for TLS servers and the clients that trust them.
struct KxTestCertificate {
    std::string certificatePath;
    std::string keyPath;
};

// Writes "cert.pem" and "key.pem" (mode 0600) into folder; throws on failure.
KxTestCertificate KxTestMakeSelfSignedCertificate(const std::string& folder);
