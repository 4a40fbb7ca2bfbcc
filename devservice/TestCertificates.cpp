/*
 * Builds a small certificate authority and one server certificate with OpenSSL and stores the
 * results as PEM files. Control runs one way through makeTestCertificates: two keys, the
 * authority's certificate, the server's certificate, then the files. That order matters, because
 * the server's certificate takes its issuer name and authority key identifier from the finished
 * authority certificate and its signature from the authority's key. Owning pointers hold the keys
 * and certificates while the helpers borrow raw ones. A helper reports failure as false or null,
 * and makeTestCertificates turns that into the error text.
 */
#include "TestCertificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace larkhelm::devservice
{
namespace
{
struct KeyFree
{
    void operator() (EVP_PKEY* key) const { EVP_PKEY_free (key); }
};

struct CertificateFree
{
    void operator() (X509* certificate) const { X509_free (certificate); }
};

using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// 30 days, or 2,592,000 seconds, counted from now; as the start is set an hour back, the whole
// validity window is 30 days and one hour.
constexpr long validSeconds = 30L * 24 * 3600;

Key makeKey()
{
    // A failed generation gives a null Key, which makeTestCertificates checks before either key is
    // used.
    return Key (EVP_PKEY_Q_keygen (nullptr, nullptr, "EC", "P-256"));
}

bool addExtension (X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb (&context);
    // The value strings are resolved through this context: "hash" is computed from the
    // certificate's public key, and "keyid:always" copies the issuer's subject key identifier.
    // Both must therefore be in place before the extension that needs them is added.
    X509V3_set_ctx (&context, issuer, certificate, nullptr, nullptr, 0);

    auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);

    if (extension == nullptr)
        return false;

    // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked; -1
    // appends it after those already there.
    const auto added = X509_add_ext (certificate, extension, -1) == 1;
    X509_EXTENSION_free (extension);
    return added;
}

bool setRandomSerial (X509* certificate)
{
    auto* number = BN_new();
    // At most 127 random bits keep the serial positive and within 16 bytes. The conversion writes
    // straight into the certificate's own serial field, so there is nothing to set afterwards.
    auto done = number != nullptr && BN_rand (number, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1
             && BN_to_ASN1_INTEGER (number, X509_get_serialNumber (certificate)) != nullptr;
    BN_free (number);
    return done;
}

/** A certificate for the subject's key, signed by the issuer (itself when issuer is null). */
Certificate makeCertificate (EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey)
{
    Certificate made (X509_new());
    auto* c = made.get();

    // Version numbers count from zero, so 2 means X.509 v3, which extensions require. The start
    // lies an hour in the past so that a client with a slightly slow clock still accepts the
    // certificate.
    if (c == nullptr || X509_set_version (c, 2) != 1 || ! setRandomSerial (c)
        || X509_gmtime_adj (X509_getm_notBefore (c), -3600) == nullptr
        || X509_gmtime_adj (X509_getm_notAfter (c), validSeconds) == nullptr
        || X509_set_pubkey (c, subjectKey) != 1)
        return {};

    // This name belongs to the certificate, so adding entries changes the certificate in place.
    // Both entries must be in before the issuer name is set, because a self-signed certificate
    // copies this same name as its issuer.
    auto* name = X509_get_subject_name (c);

    if (X509_NAME_add_entry_by_txt (name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("larkhelm-devservice"), -1, -1, 0) != 1
        || X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> (commonName), -1, -1, 0) != 1
        || X509_set_issuer_name (c, issuer != nullptr ? X509_get_subject_name (issuer) : name) != 1)
        return {};

    const auto isAuthority = issuer == nullptr;
    auto* signer = isAuthority ? c : issuer;

    // With pathlen:0 the authority may sign end certificates but no further authorities. The
    // server's branch lists its addresses as alternative names, since TLS clients match an IP
    // address against those. The chain stops at the first extension that fails.
    const auto extended = isAuthority
                            ? addExtension (c, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
                                  && addExtension (c, signer, NID_key_usage, "critical,keyCertSign,cRLSign")
                                  && addExtension (c, signer, NID_subject_key_identifier, "hash")
                            : addExtension (c, signer, NID_basic_constraints, "critical,CA:FALSE")
                                  && addExtension (c, signer, NID_key_usage, "critical,digitalSignature")
                                  && addExtension (c, signer, NID_ext_key_usage, "serverAuth")
                                  && addExtension (c, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost")
                                  && addExtension (c, signer, NID_subject_key_identifier, "hash")
                                  && addExtension (c, signer, NID_authority_key_identifier, "keyid:always");

    // Signing comes last because the signature covers all the fields and extensions set above.
    // X509_sign returns the signature's length, so zero is the failure value.
    if (! extended || X509_sign (c, isAuthority ? subjectKey : issuerKey, EVP_sha256()) == 0)
        return {};

    return made;
}

bool writeCertificate (X509* certificate, const juce::File& file)
{
    auto* out = BIO_new_file (file.getFullPathName().toRawUTF8(), "w");

    if (out == nullptr)
        return false;

    const auto written = PEM_write_bio_X509 (out, certificate) == 1;
    // BIO_free stands first so that the file is closed even after a failed write; the other way
    // round, && would skip it.
    return BIO_free (out) == 1 && written;
}

// Created with mode 0600 from the start, so the key is never readable by others.
bool writePrivateKey (EVP_PKEY* key, const juce::File& file)
{
    // O_EXCL below refuses a file that exists, so an earlier run's key has to go first. If the
    // deletion fails, the open fails too and reports it.
    file.deleteFile();
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    // BIO_CLOSE hands the descriptor to the BIO, which closes it when freed. Only when no BIO
    // could be made is the descriptor still ours to close.
    auto* out = BIO_new_fd (fd, BIO_CLOSE);

    if (out == nullptr)
    {
        ::close (fd);
        return false;
    }

    // The null cipher and passphrase arguments write the key unencrypted, so the file mode is what
    // restricts access to it.
    const auto written = PEM_write_bio_PrivateKey (out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return BIO_free (out) == 1 && written;
}
} // namespace

juce::String makeTestCertificates (const juce::File& folder, TestCertificates& made)
{
    if (! folder.createDirectory())
        return "cannot create the folder " + folder.getFullPathName();

    const auto authorityKey = makeKey();
    const auto serverKey = makeKey();

    if (authorityKey == nullptr || serverKey == nullptr)
        return "cannot make a key pair";

    const auto authority = makeCertificate (authorityKey.get(), "larkhelm-devservice test CA", nullptr, nullptr);

    if (authority == nullptr)
        return "cannot make the test CA's certificate";

    const auto server = makeCertificate (serverKey.get(), "127.0.0.1", authority.get(), authorityKey.get());

    if (server == nullptr)
        return "cannot make the server's certificate";

    TestCertificates files { folder.getChildFile ("ca.pem"), folder.getChildFile ("server.pem"), folder.getChildFile ("server-key.pem") };

    if (! writeCertificate (authority.get(), files.authority) || ! writeCertificate (server.get(), files.certificate)
        || ! writePrivateKey (serverKey.get(), files.privateKey))
        return "cannot write the certificates into " + folder.getFullPathName();

    // Assigned only after all three writes succeeded, so on an error the caller's struct keeps
    // what it held before.
    made = files;
    return {};
}
} // namespace larkhelm::devservice
