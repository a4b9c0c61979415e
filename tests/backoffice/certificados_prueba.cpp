// CA y certificado de servidor hechos en el proceso con la API de OpenSSL:
// evita lanzar `openssl` por cada prueba.
#include "backoffice_prueba.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace quindora::prueba {
namespace {

[[noreturn]] void fallo(const char* que) {
    throw std::runtime_error(std::string("certificados de prueba: ") + que);
}

struct BorrarClave {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BorrarX509 {
    void operator()(X509* p) const { X509_free(p); }
};
using Clave = std::unique_ptr<EVP_PKEY, BorrarClave>;
using Certificado = std::unique_ptr<X509, BorrarX509>;

Clave claveNueva() {
    Clave clave(EVP_EC_gen("P-256"));
    if (!clave) fallo("no se pudo generar la clave");
    return clave;
}

// Fills the serial number of x in place with 16 random bytes.
void numeroSerieAzar(X509* x) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) fallo("RAND_bytes");
    // Leaves at most 127 bits: a first byte of 0xff becomes 0x7f, so the DER integer needs no
    // extra leading zero and fits in 16 bytes.
    bytes[0] &= 0x7f;  // positivo
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    if (!bn || !BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x))) {
        // fallo throws, so the number is released first; BN_free accepts null.
        BN_free(bn);
        fallo("número de serie");
    }
    BN_free(bn);
}

// Adds one extension to x from OpenSSL's text syntax. The context supplies the keys that some
// values are computed from: "hash" uses the public key of x, and "keyid:always" uses the key
// identifier of emisor.
void extension(X509* x, X509* emisor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emisor, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) fallo("extensión X509");
    X509_add_ext(x, ext, -1);
    // X509_add_ext stores a copy, so this one still has to be freed here.
    X509_EXTENSION_free(ext);
}

// Returns a certificate without issuer, extensions or signature; the caller must add them, with
// the signature last.
Certificado certificadoBase(EVP_PKEY* clave, const char* nombreComun) {
    Certificado x(X509_new());
    if (!x) fallo("X509_new");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x.get(), 2);
    numeroSerieAzar(x.get());
    // Una hora hacia atrás tolera relojes algo desfasados entre procesos.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 30L * 24 * 3600);
    X509_set_pubkey(x.get(), clave);
    X509_NAME* nombre = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(nombre, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Quindora Pruebas"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nombre, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(nombreComun), -1, -1, 0);
    return x;
}

// Truncates an existing file and returns a stream the caller must close. The mode passed to open
// is reduced by the umask and ignored for an existing file, hence the fchmod before any content is
// written.
FILE* abrir(const std::filesystem::path& ruta, mode_t modo) {
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, modo);
    if (fd < 0) fallo("no se pudo escribir un archivo PEM");
    ::fchmod(fd, modo);  // si ya existía con otros permisos
    FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        fallo("fdopen");
    }
    return f;
}

void escribirCertificado(const std::filesystem::path& ruta, X509* x) {
    FILE* f = abrir(ruta, 0644);
    bool ok = PEM_write_X509(f, x) == 1;
    // fclose stands on the left of && so that it runs even after a failed write. It also flushes,
    // so a full disk may only show up here.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fallo("PEM_write_X509");
}

void escribirClave(const std::filesystem::path& ruta, EVP_PKEY* clave) {
    FILE* f = abrir(ruta, 0600);
    bool ok = PEM_write_PrivateKey(f, clave, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) fallo("PEM_write_PrivateKey");
}

}  // namespace

CertificadosPrueba::CertificadosPrueba(std::filesystem::path carpeta)
    : _ca(carpeta / "ca.pem"),
      _certificado(carpeta / "servidor.pem"),
      _clave(carpeta / "servidor-clave.pem") {
    Clave claveCa = claveNueva();
    Certificado ca = certificadoBase(claveCa.get(), "Quindora CA de prueba");
    // Issuer equal to subject makes this the self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Must follow the subject key identifier, because for the root it is copied from that
    // extension of the same certificate.
    extension(ca.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // The signature covers names, dates and extensions, so any change to them has to come before
    // this line.
    if (!X509_sign(ca.get(), claveCa.get(), EVP_sha256())) fallo("firma de la CA");

    Clave claveServidor = claveNueva();
    Certificado servidor = certificadoBase(claveServidor.get(), "localhost");
    // Clients link the server certificate to its CA by this name, so it must match the CA subject
    // exactly.
    X509_set_issuer_name(servidor.get(), X509_get_subject_name(ca.get()));
    extension(servidor.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    extension(servidor.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extension(servidor.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // Clients check the host against this list, so both base addresses used by the tests need
    // their entry: one as an IP, one as a DNS name.
    extension(servidor.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    extension(servidor.get(), ca.get(), NID_subject_key_identifier, "hash");
    extension(servidor.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(servidor.get(), claveCa.get(), EVP_sha256())) fallo("firma del servidor");

    // The CA key is never written: it dies with this constructor, so no further certificate can be
    // signed by this CA.
    escribirCertificado(_ca, ca.get());
    escribirClave(_clave, claveServidor.get());
    escribirCertificado(_certificado, servidor.get());
}

}  // namespace quindora::prueba
