/*
 * Implements CryptProtectData and CryptUnprotectData as AES-256-GCM sealing under the machine key
 * from the state directory. Protect builds the whole blob in one buffer. The header and
 * description come first and are fed to GCM as authenticated data, along with any entropy. The
 * ciphertext and tag are then written in place behind them. Unprotect bounds-checks the header
 * before loading the key, repeats the same authenticated data, and returns the plaintext only if
 * the tag matches. Key bytes and decrypted bytes are wiped after use.
 */
#include "platform/machine/protect.h"

#include "platform/machine/machine_key.h"
#include "platform/machine/state_dir.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Blob: magic "ORVP", version, nonce, description length (bytes, little endian), description
// (UTF-16), ciphertext, tag. Everything before the ciphertext is authenticated.
constexpr BYTE kMagic[] = {'O', 'R', 'V', 'P', 1};
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// 21 bytes: five of magic and version, twelve of nonce and four of description length.
constexpr std::size_t kHeaderSize = sizeof kMagic + kNonceSize + 4;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Wipes the key in its destructor, so every return after loading it leaves no copy behind.
struct KeyHolder {
    MachineKey key{};
    ~KeyHolder() { OPENSSL_cleanse(key.data(), key.size()); }
};

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

DWORD Key(KeyHolder& holder) {
    std::string dir;
    DWORD err = GetStateDirectory(dir);
    return err ? err : LoadMachineKey(dir, holder.key);
}

bool Aad(EVP_CIPHER_CTX* ctx, BYTE const* data, std::size_t n) {
    int len = 0;
    // An update with no output buffer feeds GCM authenticated data; an empty run is skipped.
    return n == 0 || EVP_CipherUpdate(ctx, nullptr, &len, data, static_cast<int>(n)) == 1;
}

BYTE* LocalCopy(void const* data, std::size_t n) {
    auto p = static_cast<BYTE*>(std::malloc(n ? n : 1)); // released with LocalFree
    if (p && n) std::memcpy(p, data, n);
    return p;
}

bool Valid(DATA_BLOB const* blob) {
    // A null blob and an empty one both pass; a non-empty blob must have data.
    return blob == nullptr || blob->cbData == 0 || blob->pbData != nullptr;
}

} // namespace

BOOL CryptProtectData(DATA_BLOB* in, WCHAR const* description, DATA_BLOB* entropy, void*, void*,
                      DWORD, DATA_BLOB* out) {
    // The limit keeps the data length within the int that EVP_EncryptUpdate takes.
    if (in == nullptr || out == nullptr || !Valid(in) || !Valid(entropy) ||
        in->cbData > 0x7FFFFFF0u)
        return Fail(ERROR_INVALID_PARAMETER);
    KeyHolder key;
    if (DWORD err = Key(key)) return Fail(err);
    std::u16string desc = description ? description : u"";
    std::size_t descBytes = desc.size() * sizeof(WCHAR);
    // For 10 bytes of data and the description u"ab" (4 bytes), the blob is 21 + 4 + 10 + 16 = 51
    // bytes, and its first 25 are authenticated.
    std::vector<BYTE> blob(kHeaderSize + descBytes + in->cbData + kTagSize);
    BYTE* p = blob.data();
    std::memcpy(p, kMagic, sizeof kMagic);
    BYTE* nonce = p + sizeof kMagic;
    if (RAND_bytes(nonce, kNonceSize) != 1) return Fail(ERROR_INVALID_DATA);
    // The four bytes after the nonce hold the description's byte length, low byte first: 4 is
    // written as 04 00 00 00.
    for (int i = 0; i < 4; ++i)
        nonce[kNonceSize + i] = static_cast<BYTE>(descBytes >> (8 * i));
    if (descBytes) std::memcpy(p + kHeaderSize, desc.data(), descBytes);
    std::size_t aadSize = kHeaderSize + descBytes;

    CipherCtx c;
    int len = 0;
    // GCM's final step emits no further bytes, and the tag is written directly behind the
    // ciphertext.
    bool ok =
        c.ctx &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.key.data(), nonce) == 1 &&
        Aad(c.ctx, p, aadSize) &&
        (entropy == nullptr || Aad(c.ctx, entropy->pbData, entropy->cbData)) &&
        (in->cbData == 0 || EVP_EncryptUpdate(c.ctx, p + aadSize, &len, in->pbData,
                                              static_cast<int>(in->cbData)) == 1) &&
        EVP_EncryptFinal_ex(c.ctx, p + aadSize + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, p + aadSize + in->cbData) == 1;
    if (!ok) return Fail(ERROR_INVALID_DATA);
    out->pbData = LocalCopy(blob.data(), blob.size());
    if (out->pbData == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    out->cbData = static_cast<DWORD>(blob.size());
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* in, WCHAR** description, DATA_BLOB* entropy, void*, void*, DWORD,
                        DATA_BLOB* out) {
    if (in == nullptr || out == nullptr || !Valid(in) || !Valid(entropy))
        return Fail(ERROR_INVALID_PARAMETER);
    BYTE const* p = in->pbData;
    std::size_t n = in->cbData;
    // 37 bytes, a header and tag with no description or data, is the shortest blob accepted.
    if (n < kHeaderSize + kTagSize || std::memcmp(p, kMagic, sizeof kMagic) != 0)
        return Fail(ERROR_INVALID_DATA);
    BYTE const* nonce = p + sizeof kMagic;
    std::size_t descBytes = 0;
    for (int i = 0; i < 4; ++i)
        descBytes |= std::size_t{nonce[kNonceSize + i]} << (8 * i);
    // An odd length, or one that runs into the tag, is refused before any key or cipher work.
    if (descBytes % sizeof(WCHAR) != 0 || descBytes > n - kHeaderSize - kTagSize)
        return Fail(ERROR_INVALID_DATA);
    std::size_t aadSize = kHeaderSize + descBytes;
    std::size_t plainSize = n - aadSize - kTagSize;

    KeyHolder key;
    if (DWORD err = Key(key)) return Fail(err);
    // One spare byte keeps the buffer non-empty when the data is empty.
    std::vector<BYTE> plain(plainSize + 1);
    CipherCtx c;
    int len = 0;
    BYTE tag[kTagSize];
    std::memcpy(tag, p + aadSize + plainSize, kTagSize);
    // The tag is set before the final step, and that step fails when the data, header, description
    // or entropy differ from those used in sealing.
    bool ok = c.ctx &&
              EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.key.data(), nonce) == 1 &&
              Aad(c.ctx, p, aadSize) &&
              (entropy == nullptr || Aad(c.ctx, entropy->pbData, entropy->cbData)) &&
              (plainSize == 0 || EVP_DecryptUpdate(c.ctx, plain.data(), &len, p + aadSize,
                                                   static_cast<int>(plainSize)) == 1) &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, plain.data() + len, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return Fail(ERROR_INVALID_DATA);
    }
    out->pbData = LocalCopy(plain.data(), plainSize);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (out->pbData == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    out->cbData = static_cast<DWORD>(plainSize);
    if (description) {
        // The description is returned with a terminating zero added.
        std::vector<WCHAR> desc(descBytes / sizeof(WCHAR) + 1, 0);
        if (descBytes) std::memcpy(desc.data(), p + kHeaderSize, descBytes);
        *description =
            reinterpret_cast<WCHAR*>(LocalCopy(desc.data(), desc.size() * sizeof(WCHAR)));
    }
    return TRUE;
}
