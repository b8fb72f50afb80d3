/*
 * Wraps one open registry key. open records the root, path and access and opens the key, and every
 * read or write then goes through that handle. Reads share query, which asks for the value's type
 * and size, sizes a byte buffer and reads it, retrying when the value grew in between; the typed
 * getters then check or trim those bytes. Protected strings are sealed with CryptProtectData and
 * stored as REG_BINARY through set, and unsealed after query reads them. Each call leaves the
 * platform's result in lastError, and a failed open leaves no handle.
 */
#include "runtime/registry_key.h"

#include "platform/machine/protect.h"
#include "platform/win/lasterror.h"
#include "platform/win/memory.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"

#include <cstring>
#include <new>

RegistryKey::~RegistryKey() {
    // Closing on destruction means the handle never outlives its wrapper.
    close();
}

bool RegistryKey::open(HKEY root, char const* path, REGSAM access) {
    // Any key already open is closed first, so reopening does not leak a handle.
    close();
    try {
        // A null path is stored as empty. The copy may throw, and that is turned into
        // kRegistryKeyNoMemory instead of escaping.
        m_path = path ? path : "";
    } catch (std::bad_alloc const&) {
        lastError = kRegistryKeyNoMemory;
        return false;
    }
    m_root = root;
    m_access = access;
    lastError = RegOpenKeyExA(root, m_path.c_str(), 0, access, &m_key);
    // A failed open leaves no handle, so later reads and writes fail with ERROR_INVALID_HANDLE.
    if (lastError != ERROR_SUCCESS) m_key = nullptr;
    return lastError == ERROR_SUCCESS;
}

void RegistryKey::close() {
    if (m_key != nullptr) RegCloseKey(m_key);
    // The handle is null after the first close, so closing twice is harmless.
    m_key = nullptr;
}

bool RegistryKey::query(char const* name, DWORD expectedType, std::string& bytes) {
    if (m_key == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    // The value may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        // This first call passes no buffer and only reports the value's type and size.
        lastError = RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size);
        if (lastError != ERROR_SUCCESS) return false;
        // A value of another type is refused before any bytes are copied, for example a REG_DWORD
        // asked for as REG_SZ.
        if (type != expectedType) {
            lastError = ERROR_UNSUPPORTED_TYPE;
            return false;
        }
        // For an empty value size is 0, and the read below then yields an empty string.
        bytes.assign(size, '\0');
        lastError = RegQueryValueExA(m_key, name, nullptr, &type,
                                     reinterpret_cast<BYTE*>(bytes.data()), &size);
        // ERROR_MORE_DATA means the value grew after its size was read, so the size is asked for
        // again. After four tries the function returns false with that code.
        if (lastError == ERROR_MORE_DATA) continue;
        if (lastError != ERROR_SUCCESS) return false;
        // The type is checked again because the value may have been rewritten between the two
        // reads.
        if (type != expectedType) {
            lastError = ERROR_UNSUPPORTED_TYPE;
            return false;
        }
        // The second read may return fewer bytes than first reported, so the buffer is trimmed to
        // the count actually read.
        bytes.resize(size);
        return true;
    }
    return false;
}

bool RegistryKey::set(char const* name, DWORD type, void const* data, DWORD size) {
    if (m_key == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    lastError = RegSetValueExA(m_key, name, 0, type, static_cast<BYTE const*>(data), size);
    return lastError == ERROR_SUCCESS;
}

bool RegistryKey::getString(char const* name, std::string& value) {
    std::string bytes;
    if (!query(name, REG_SZ, bytes)) return false;
    // Stored with or without its terminator; the text ends at the first null either way.
    value = bytes.substr(0, bytes.find('\0'));
    return true;
}

bool RegistryKey::getDword(char const* name, DWORD& value) {
    std::string bytes;
    if (!query(name, REG_DWORD, bytes)) return false;
    // A DWORD must be exactly four bytes. A shorter or longer value is ERROR_INVALID_DATA, not a
    // partial read.
    if (bytes.size() != sizeof value) {
        lastError = ERROR_INVALID_DATA;
        return false;
    }
    // The bytes are copied rather than cast, because the string's buffer has no DWORD alignment
    // guarantee.
    std::memcpy(&value, bytes.data(), sizeof value);
    return true;
}

bool RegistryKey::setString(char const* name, char const* value) {
    if (value == nullptr) value = "";
    // The size counts the terminator, so "ab" is stored as 3 bytes.
    return set(name, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

bool RegistryKey::setDword(char const* name, DWORD value) {
    return set(name, REG_DWORD, &value, sizeof value);
}

bool RegistryKey::getProtectedString(char const* name, std::string& value) {
    std::string sealed;
    if (!query(name, REG_BINARY, sealed)) return false;
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{};
    // CryptUnprotectData allocates the output buffer itself, and that buffer is released with
    // LocalFree below.
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        // Crypt functions report failure through GetLastError, which is kept in lastError like a
        // registry code.
        lastError = static_cast<LSTATUS>(GetLastError());
        return false;
    }
    value.assign(reinterpret_cast<char const*>(out.pbData), out.cbData);
    // The plaintext left in the output buffer is zeroed before the buffer is freed; only the
    // caller's value keeps the secret.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

bool RegistryKey::setProtectedString(char const* name, char const* value) {
    if (value == nullptr) value = "";
    // The terminator is not sealed, so unsealing gives back exactly the text's length.
    DATA_BLOB in{static_cast<DWORD>(std::strlen(value)),
                 reinterpret_cast<BYTE*>(const_cast<char*>(value))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        lastError = static_cast<LSTATUS>(GetLastError());
        return false;
    }
    bool ok = set(name, REG_BINARY, out.pbData, out.cbData);
    // The sealed buffer is freed whether or not the write succeeded.
    LocalFree(out.pbData);
    return ok;
}
