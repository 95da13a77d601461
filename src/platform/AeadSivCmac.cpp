#include "AeadSivCmac.h"

#include "GnuTlsCalls.h"

#include <utility>

namespace {

// One cipher handle per call: keys change with every key exchange, and a call is rare.
class SivHandle {
public:
    explicit SivHandle(const std::vector<std::uint8_t>& key) {
        if (key.size() != kAeadSivKeyBytes || m_tls == nullptr)
            return;
        gnutls_datum_t datum{const_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size())};
        if (m_tls->gnutls_aead_cipher_init(&m_handle, GNUTLS_CIPHER_AES_128_SIV, &datum) != 0)
            m_handle = nullptr;
    }
    ~SivHandle() {
        if (m_handle != nullptr)
            m_tls->gnutls_aead_cipher_deinit(m_handle);
    }
    SivHandle(const SivHandle&) = delete;
    SivHandle& operator=(const SivHandle&) = delete;
    gnutls_aead_cipher_hd_t get() const { return m_handle; }
    const GnuTlsCalls* tls() const { return m_tls; }

private:
    const GnuTlsCalls* m_tls = GnuTls();
    gnutls_aead_cipher_hd_t m_handle = nullptr;
};

} // namespace

bool AeadSivSeal(const std::vector<std::uint8_t>& key, const std::uint8_t* nonce, std::size_t nonceSize,
                 const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* plaintext,
                 std::size_t plaintextSize, std::vector<std::uint8_t>& sealed) {
    sealed.clear();
    SivHandle handle(key);
    if (handle.get() == nullptr)
        return false;
    std::vector<std::uint8_t> out(plaintextSize + kAeadSivTagBytes);
    std::size_t length = out.size();
    static const std::uint8_t empty = 0;
    if (handle.tls()->gnutls_aead_cipher_encrypt(handle.get(), nonce, nonceSize, associated, associatedSize, kAeadSivTagBytes,
                                   plaintextSize > 0 ? plaintext : &empty, plaintextSize, out.data(), &length) != 0)
        return false;
    out.resize(length);
    sealed = std::move(out);
    return true;
}

bool AeadSivOpen(const std::vector<std::uint8_t>& key, const std::uint8_t* nonce, std::size_t nonceSize,
                 const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* sealed,
                 std::size_t sealedSize, std::vector<std::uint8_t>& plaintext) {
    plaintext.clear();
    if (sealedSize < kAeadSivTagBytes)
        return false;
    SivHandle handle(key);
    if (handle.get() == nullptr)
        return false;
    std::vector<std::uint8_t> out(sealedSize);
    std::size_t length = out.size();
    if (handle.tls()->gnutls_aead_cipher_decrypt(handle.get(), nonce, nonceSize, associated, associatedSize, kAeadSivTagBytes, sealed,
                                   sealedSize, out.data(), &length) != 0)
        return false;
    out.resize(length);
    plaintext = std::move(out);
    return true;
}
