// A P-256 key and a one-day self-signed certificate that names 127.0.0.1 and localhost as its
// subject alternative names, so that a client verifying peer and host accepts it when given the
// certificate file as its CA file.
#include "testing/test_certificate.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Turns a failed OpenSSL or file call into an exception; what names the step in the message.
void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// Builds one extension from its text form and appends it. Call it after the public key is set,
// which "hash" is computed from, and before signing, which covers the extensions.
void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is both issuer and subject here because it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Require(extension != nullptr, "extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed whether or not adding worked, and before
    // Require can throw.
    X509_EXTENSION_free(extension);
    Require(added == 1, "extension");
}

// The file is created private before any key byte goes in.
void WritePem(const std::string& path, int mode, const std::function<int(FILE*)>& write) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    Require(fd >= 0, "open");
    FILE* file = fdopen(fd, "w");
    // fdopen takes over the descriptor only when it succeeds; otherwise it is closed here, before
    // the throw.
    if (!file) close(fd);
    Require(file != nullptr, "open");
    const int written = write(file);
    const int closed = fclose(file);
    // Checked after fclose, so a throw leaves no open file. The result of fclose counts too, since
    // buffered bytes may reach the file only then.
    Require(written == 1 && closed == 0, "write");
}

}  // namespace

KxTestCertificate KxTestMakeSelfSignedCertificate(const std::string& folder) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    Require(key != nullptr, "key");
    std::unique_ptr<X509, CertificateFree> certificate(X509_new());
    Require(certificate != nullptr, "certificate");
    X509* cert = certificate.get();
    unsigned char serial[8];
    Require(RAND_bytes(serial, sizeof(serial)) == 1, "serial");
    // Clears the top bit, so a first byte of 0xC5 becomes 0x45 and the serial encodes as a
    // positive integer without an extra leading zero byte.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
    Require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)), "serial");
    BN_free(number);
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    Require(X509_set_version(cert, 2) == 1, "version");
    // Validity starts an hour back, so a clock slightly behind still accepts the certificate, and
    // ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // An issuer equal to the subject marks the certificate as self-issued, so a client can use it
    // as its own CA.
    Require(X509_set_issuer_name(cert, name) == 1 && X509_set_pubkey(cert, key.get()) == 1, "names");
    AddExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert, NID_subject_key_identifier, "hash");
    AddExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // Comes last, as later changes would not match the signature. X509_sign returns the
    // signature's length, hence the test for more than 0.
    Require(X509_sign(cert, key.get(), EVP_sha256()) > 0, "sign");

    KxTestCertificate out{folder + "/cert.pem", folder + "/key.pem"};
    // The null cipher writes the key unencrypted, so loading it asks for no passphrase.
    WritePem(out.keyPath, 0600, [&](FILE* file) {
        return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    WritePem(out.certificatePath, 0644, [&](FILE* file) { return PEM_write_X509(file, cert); });
    return out;
}
