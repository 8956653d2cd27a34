/*
 * Computes MD5 digests through CryptoAPI. One provider serves the object for its whole life, while
 * each message gets a hash object of its own: the constructor starts the first, add feeds it, and
 * finish reads it, destroys it and starts the next. Failures are thrown as runtime_error.
 */
#include "cli/platform/md5.h"

#include <stdexcept>

#include "cli/platform/windows/system.h"

#include <wincrypt.h>

namespace corvalin::platform {

// The CryptoAPI's MD5 of the base provider, which every Windows since 95 has
// (the newer BCrypt functions are missing from Windows XP).
struct Md5::State {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;

    void start() {
        if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash))
            throw std::runtime_error("the system cannot make an MD5 digest");
    }
};

Md5::Md5() : state_(new State) {
    // CRYPT_VERIFYCONTEXT asks for no stored key container, which hashing does not need.
    if (!CryptAcquireContextW(&state_->provider, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT))
        throw std::runtime_error("the system's cryptographic provider cannot be opened");
    state_->start();
}

Md5::~Md5() {
    // The hash is 0 when finish threw before a new one was started. It has to go before the
    // provider it belongs to.
    if (state_->hash) CryptDestroyHash(state_->hash);
    CryptReleaseContext(state_->provider, 0);
}

void Md5::add(const void* bytes, size_t count) {
    const auto* at = static_cast<const BYTE*>(bytes);
    // CryptHashData takes at most 4 GiB at a time.
    while (count > 0) {
        const DWORD piece = count > 0x40000000 ? 0x40000000 : DWORD(count);
        if (!CryptHashData(state_->hash, at, piece, 0))
            throw std::runtime_error("the system's MD5 digest failed");
        at += piece;
        count -= piece;
    }
}

std::array<uint8_t, 16> Md5::finish() {
    std::array<uint8_t, 16> digest{};
    DWORD size = DWORD(digest.size());
    const bool got = CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &size, 0);
    // Once its value has been read, a hash object takes no more data, so it is replaced. Setting
    // the field to 0 before anything can throw keeps the destructor from destroying it twice.
    CryptDestroyHash(state_->hash);
    state_->hash = 0;
    if (!got || size != digest.size()) throw std::runtime_error("the system's MD5 digest failed");
    state_->start();
    return digest;
}

}  // namespace corvalin::platform
