#pragma once
// GnuTLS (and the crypto libraries under it) is loaded when the program first speaks NTS, not
// at start: most runs ask TIME or plain NTP servers, and the libraries' relocations and
// start-up work cost memory in every process that links them. Every call goes through the
// table GnuTls() returns; where libgnutls.so.30 cannot be loaded it is null and NTS fails
// with a library error.

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#define KELVARI_GNUTLS_CALLS(X)                                                                                        \
    X(gnutls_aead_cipher_init)                                                                                         \
    X(gnutls_aead_cipher_deinit)                                                                                       \
    X(gnutls_aead_cipher_encrypt)                                                                                      \
    X(gnutls_aead_cipher_decrypt)                                                                                      \
    X(gnutls_alpn_get_selected_protocol)                                                                               \
    X(gnutls_alpn_set_protocols)                                                                                       \
    X(gnutls_bye)                                                                                                      \
    X(gnutls_certificate_allocate_credentials)                                                                         \
    X(gnutls_certificate_free_credentials)                                                                             \
    X(gnutls_certificate_set_x509_system_trust)                                                                        \
    X(gnutls_certificate_set_x509_trust_dir)                                                                           \
    X(gnutls_certificate_set_x509_trust_file)                                                                          \
    X(gnutls_certificate_verification_status_print)                                                                    \
    X(gnutls_credentials_set)                                                                                          \
    X(gnutls_deinit)                                                                                                   \
    X(gnutls_error_is_fatal)                                                                                           \
    X(gnutls_handshake)                                                                                                \
    X(gnutls_handshake_set_timeout)                                                                                    \
    X(gnutls_init)                                                                                                     \
    X(gnutls_prf_rfc5705)                                                                                              \
    X(gnutls_priority_set_direct)                                                                                      \
    X(gnutls_protocol_get_version)                                                                                     \
    X(gnutls_record_get_direction)                                                                                     \
    X(gnutls_record_recv)                                                                                              \
    X(gnutls_record_send)                                                                                              \
    X(gnutls_rnd)                                                                                                      \
    X(gnutls_server_name_set)                                                                                          \
    X(gnutls_session_get_verify_cert_status)                                                                           \
    X(gnutls_session_set_verify_cert)                                                                                  \
    X(gnutls_strerror)                                                                                                 \
    X(gnutls_transport_set_int2)

struct GnuTlsCalls {
#define KELVARI_GNUTLS_MEMBER(name) decltype(&::name) name = nullptr;
    KELVARI_GNUTLS_CALLS(KELVARI_GNUTLS_MEMBER)
#undef KELVARI_GNUTLS_MEMBER
    // The library's own deallocator: a variable of the library, not a function.
    gnutls_free_function free = nullptr;
};

// Loads the library on the first call (once); null if it or one of its calls is missing.
const GnuTlsCalls* GnuTls();
