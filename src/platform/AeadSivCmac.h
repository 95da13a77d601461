#pragma once
// AEAD_AES_SIV_CMAC_256 (RFC 5297 with a 256-bit key, number 15 of the AEAD registry), the
// algorithm that authenticates NTS-protected NTP packets, from the crypto library (GnuTLS
// over nettle). The associated data is one component and the nonce the last one, as NTS
// uses them. Output of a seal: the 16-byte synthetic IV (the tag), then the ciphertext.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t kAeadSivKeyBytes = 32;
inline constexpr std::size_t kAeadSivTagBytes = 16;

// Seals `plaintext` (may be empty). false when the library fails (or the key is not 32 bytes).
bool AeadSivSeal(const std::vector<std::uint8_t>& key, const std::uint8_t* nonce, std::size_t nonceSize,
                 const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* plaintext,
                 std::size_t plaintextSize, std::vector<std::uint8_t>& sealed);

// Opens what AeadSivSeal made. false when it does not verify: then `plaintext` is empty.
bool AeadSivOpen(const std::vector<std::uint8_t>& key, const std::uint8_t* nonce, std::size_t nonceSize,
                 const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* sealed,
                 std::size_t sealedSize, std::vector<std::uint8_t>& plaintext);
