/*
 * Implements the Win32 registry calls over the machine store's reg_key and reg_value tables.
 * Handles are numbers in a process-wide table, each holding the store, the key's row id and the
 * rights granted when the key was opened. HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER resolve to rows
 * 1 and 2 with full access. A typical call resolves its handle, checks the rights it needs, starts
 * a session, confirms the key's row still exists, runs its statements and, for changes, commits.
 * Names are kept in the ANSI code page and matched through an ASCII upper-case copy in name_fold;
 * text values are kept as UTF-16 bytes.
 */
#include "platform/machine/registry.h"

#include "platform/machine/key_security.h"
#include "platform/machine/machine_db.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Row ids of the two predefined roots; RegDeleteKeyW refuses to delete either of them.
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;
constexpr std::size_t kMaxKeyNameChars = 255;
constexpr std::size_t kMaxValueNameChars = 16383;

// A copy of one open key; while the copy exists, its shared_ptr keeps the key's store open.
struct KeyRef {
    std::shared_ptr<MachineDb> db;
    std::int64_t id = 0;
    REGSAM access = 0;
};

// Open keys are table entries; an HKEY never points at memory.
struct KeyTable {
    Mutex lock;
    std::map<std::uintptr_t, KeyRef> keys GUARDED_BY(lock);
    // Handles start at 0x1000 and step by 4, as in 0x1000, 0x1004, 0x1008, so a closed handle's
    // number is not handed out again.
    std::uintptr_t next GUARDED_BY(lock) = 0x1000;
};

KeyTable& Keys() {
    static NoDestructor<KeyTable> table; // keys may be closed during unload
    return *table;
}

LSTATUS Resolve(HKEY key, KeyRef& out) {
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
        DWORD err = 0;
        out.db = MachineDb::Current(err);
        // When the store cannot be opened, its Win32 error is passed on.
        if (!out.db) return static_cast<LSTATUS>(err);
        out.id = key == HKEY_LOCAL_MACHINE ? kLocalMachineId : kCurrentUserId;
        out.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    KeyTable& t = Keys();
    MutexGuard guard(t.lock);
    auto it = t.keys.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == t.keys.end()) return ERROR_INVALID_HANDLE;
    // The entry is copied out under the lock, so the rest of the call runs without the lock and a
    // concurrent RegCloseKey does not affect this copy.
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY NewHandle(KeyRef ref) {
    KeyTable& t = Keys();
    MutexGuard guard(t.lock);
    std::uintptr_t h = t.next;
    t.next += 4;
    t.keys.emplace(h, std::move(ref));
    return reinterpret_cast<HKEY>(h);
}

// The key rights asked for; MAXIMUM_ALLOWED stays, for the access check to answer.
REGSAM MapAccess(REGSAM desired) {
    // For example, GENERIC_READ | KEY_SET_VALUE gives KEY_READ | KEY_SET_VALUE. Bits that are not
    // key rights, ACCESS_SYSTEM_SECURITY, MAXIMUM_ALLOWED or a generic right are dropped.
    REGSAM out = desired & (KEY_ALL_ACCESS | ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED);
    if (desired & GENERIC_ALL) out |= KEY_ALL_ACCESS;
    if (desired & GENERIC_READ) out |= KEY_READ;
    if (desired & GENERIC_WRITE) out |= KEY_WRITE;
    if (desired & GENERIC_EXECUTE) out |= KEY_EXECUTE;
    return out;
}

// Splits "A\B\C" into its names. A trailing backslash is allowed; an empty name is not.
LSTATUS SplitPath(WCHAR const* subKey, std::vector<std::string>& names) {
    names.clear();
    // A null path, an empty one or a lone backslash yields no names, so the call acts on the key
    // itself.
    if (subKey == nullptr) return ERROR_SUCCESS;
    std::u16string_view path(subKey);
    if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
    if (path.empty()) return ERROR_SUCCESS;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = path.find(u'\\', start);
        std::u16string_view name = path.substr(start, end == path.npos ? path.npos : end - start);
        // A doubled or leading backslash produces an empty name and ERROR_BAD_PATHNAME.
        if (name.empty()) return ERROR_BAD_PATHNAME;
        // The 255-character limit is checked on the UTF-16 name, before conversion to the code
        // page.
        if (name.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
        names.push_back(WideToAnsi(name));
        if (end == path.npos) return ERROR_SUCCESS;
        start = end + 1;
    }
}

LSTATUS ValueName(WCHAR const* valueName, std::string& name) {
    // A null value name becomes the empty name, so null and an empty string name the same value.
    std::u16string_view v = valueName ? std::u16string_view(valueName) : std::u16string_view();
    if (v.size() > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
    name = WideToAnsi(v);
    return ERROR_SUCCESS;
}

bool KeyExists(sqlite3* db, std::int64_t id) {
    Statement st(db, "SELECT 1 FROM reg_key WHERE id = ?");
    return st.Bind(1, id).Step();
}

// Walks `names` below `from`. 0 when a name is missing; -1 on a store failure.
std::int64_t FindChild(sqlite3* db, std::int64_t parent, std::string const& name) {
    // Matching uses the upper-case copy, so "Software" and "SOFTWARE" find the same child.
    Statement st(db, "SELECT id FROM reg_key WHERE parent_id = ? AND name_fold = ?");
    st.Bind(1, parent).Bind(2, AsciiUpperCopy(name));
    if (st.Step()) return st.Int(0);
    return st.Ok() ? 0 : -1;
}

// Stops at the first name it cannot find. For A\B under a key that has A but not B, the result is
// ERROR_FILE_NOT_FOUND with id 0. On success, id is the row of the last key.
LSTATUS Walk(sqlite3* db, std::int64_t from, std::vector<std::string> const& names,
             std::int64_t& id) {
    id = from;
    for (auto const& name : names) {
        id = FindChild(db, id, name);
        if (id < 0) return ERROR_REGISTRY_IO_FAILED;
        if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_SUCCESS;
}

// Starts a session on the key's store and checks the key still exists.
LSTATUS Begin(KeyRef const& ref, MachineDb::Session& session) {
    if (!session.Ok()) return ERROR_REGISTRY_IO_FAILED;
    // A handle can outlive its key when another handle deletes it; calls that go through Begin
    // then get ERROR_KEY_DELETED.
    return KeyExists(session.Handle(), ref.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

void Touch(sqlite3* db, std::int64_t id) {
    // Records the key's last write time; a failure here is not reported and does not stop the
    // commit.
    Statement(db, "UPDATE reg_key SET last_write_ms = ? WHERE id = ?")
        .Bind(1, StoreTimeNow())
        .Bind(2, id)
        .Step();
}

LSTATUS CopyOut(std::vector<BYTE> const& bytes, BYTE* data, DWORD* dataSize) {
    // Data without a size is invalid, and a size with no buffer only receives the size needed. A
    // buffer that is too small gets the needed size and ERROR_MORE_DATA: a 12-byte value with
    // *dataSize 8 leaves *dataSize at 12.
    if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
    if (dataSize == nullptr) return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data != nullptr) {
        if (*dataSize < needed) {
            *dataSize = needed;
            return ERROR_MORE_DATA;
        }
        if (needed) std::memcpy(data, bytes.data(), needed);
    }
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LSTATUS CopyName(std::u16string const& name, WCHAR* out, DWORD* size) {
    if (out == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    // On input *size counts characters with room for the terminator, and on output it excludes the
    // terminator: "Run" needs at least 4 and comes back as 3. On ERROR_MORE_DATA, *size is left
    // unchanged.
    if (name.size() + 1 > *size) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
    out[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LSTATUS CopyName(std::string const& name, char* out, DWORD* size) {
    if (out == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *size) return ERROR_MORE_DATA;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = 0;
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Text values are kept as the original keeps them: UTF-16 code units, as many as were set.
std::vector<BYTE> WideBytes(std::u16string const& text) {
    auto p = reinterpret_cast<BYTE const*>(text.data());
    return std::vector<BYTE>(p, p + text.size() * sizeof(WCHAR));
}

std::string NarrowText(std::vector<BYTE> const& bytes) {
    // An odd trailing byte is dropped when the bytes are read as UTF-16 units.
    std::u16string wide(bytes.size() / sizeof(WCHAR), u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(WCHAR));
    return WideToAnsi(wide);
}

std::vector<BYTE> NarrowToStored(BYTE const* data, DWORD size) {
    return WideBytes(AnsiToWide(std::string_view(reinterpret_cast<char const*>(data), size)));
}

LSTATUS QueryRaw(HKEY key, WCHAR const* valueName, DWORD& type, std::vector<BYTE>& bytes) {
    KeyRef ref;
    std::string name;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (LSTATUS rc = ValueName(valueName, name)) return rc;
    MachineDb::Session session(*ref.db, false);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    Statement st(session.Handle(),
                 "SELECT type, data FROM reg_value WHERE key_id = ? AND name_fold = ?");
    st.Bind(1, ref.id).Bind(2, AsciiUpperCopy(name));
    if (!st.Step()) return st.Ok() ? ERROR_FILE_NOT_FOUND : ERROR_REGISTRY_IO_FAILED;
    type = static_cast<DWORD>(st.Int(0));
    bytes = st.Blob(1);
    return ERROR_SUCCESS;
}

LSTATUS SetRaw(HKEY key, WCHAR const* valueName, DWORD type, std::vector<BYTE> const& bytes) {
    KeyRef ref;
    std::string name;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (LSTATUS rc = ValueName(valueName, name)) return rc;
    // Fixed-size types must come with exactly their size: 4 bytes for REG_DWORD and 8 for
    // REG_QWORD.
    if ((type == REG_DWORD && bytes.size() != 4) || (type == REG_QWORD && bytes.size() != 8))
        return ERROR_INVALID_PARAMETER;
    MachineDb::Session session(*ref.db, true);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    // The name keeps the case it was first set with.
    Statement st(
        session.Handle(),
        "INSERT INTO reg_value(key_id, name, name_fold, type, data) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(key_id, name_fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.Bind(1, ref.id).Bind(2, name).Bind(3, AsciiUpperCopy(name)).Bind(4, std::int64_t{type});
    st.BindBlob(5, bytes.data(), bytes.size()).Step();
    if (!st.Ok()) return ERROR_REGISTRY_IO_FAILED;
    // The key's write time changes in the same transaction as the value.
    Touch(session.Handle(), ref.id);
    return session.Commit() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS EnumValueRaw(HKEY key, DWORD index, std::string& name, DWORD& type,
                     std::vector<BYTE>& bytes) {
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    MachineDb::Session session(*ref.db, false);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    Statement st(session.Handle(), "SELECT name, type, data FROM reg_value WHERE key_id = ? "
                                   "ORDER BY name_fold LIMIT 1 OFFSET ?");
    // Each call runs its own query over the names in sorted order and takes the row at index, so
    // changes between calls shift the indexes. An index past the end gives ERROR_NO_MORE_ITEMS.
    st.Bind(1, ref.id).Bind(2, std::int64_t{index});
    if (!st.Step()) return st.Ok() ? ERROR_NO_MORE_ITEMS : ERROR_REGISTRY_IO_FAILED;
    name = st.Text(0);
    type = static_cast<DWORD>(st.Int(1));
    bytes = st.Blob(2);
    return ERROR_SUCCESS;
}

LSTATUS EnumKeyRaw(HKEY key, DWORD index, std::string& name) {
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    MachineDb::Session session(*ref.db, false);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    Statement st(session.Handle(), "SELECT name FROM reg_key WHERE parent_id = ? "
                                   "ORDER BY name_fold LIMIT 1 OFFSET ?");
    // Subkeys are indexed the same way, sorted by folded name.
    st.Bind(1, ref.id).Bind(2, std::int64_t{index});
    if (!st.Step()) return st.Ok() ? ERROR_NO_MORE_ITEMS : ERROR_REGISTRY_IO_FAILED;
    name = st.Text(0);
    return ERROR_SUCCESS;
}

void ClearClass(DWORD* classSize) {
    if (classSize) *classSize = 0;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, WCHAR const* subKey, DWORD options, REGSAM desired, HKEY* result) {
    if (result == nullptr || options != 0) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    std::vector<std::string> names;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (LSTATUS rc = SplitPath(subKey, names)) return rc;
    MachineDb::Session session(*ref.db, false);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    std::int64_t id = 0;
    if (LSTATUS rc = Walk(session.Handle(), ref.id, names, id)) return rc;
    REGSAM granted = 0;
    // The rights granted here are stored with the handle; later calls on it check only these, not
    // the key's security again.
    if (LSTATUS rc = keysec::CheckAccess(session.Handle(), id, MapAccess(desired), granted))
        return rc;
    *result = NewHandle({ref.db, id, granted});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, WCHAR const* subKey, DWORD reserved, WCHAR*, DWORD options,
                        REGSAM desired, void* securityAttributes, HKEY* result,
                        DWORD* disposition) {
    // Only non-volatile keys with no security attributes are accepted.
    if (result == nullptr || reserved != 0 || options != REG_OPTION_NON_VOLATILE ||
        securityAttributes != nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyRef ref;
    std::vector<std::string> names;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (LSTATUS rc = SplitPath(subKey, names)) return rc;
    MachineDb::Session session(*ref.db, true);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    sqlite3* db = session.Handle();
    std::int64_t id = ref.id;
    bool created = false;
    // Each missing name on the path is created under the key reached so far: for A\B with only A
    // present, B is created under A.
    for (auto const& name : names) {
        std::int64_t child = FindChild(db, id, name);
        if (child < 0) return ERROR_REGISTRY_IO_FAILED;
        if (child == 0) {
            if (!(ref.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            REGSAM mayCreate = 0;
            // Creating a key needs KEY_CREATE_SUB_KEY on the handle, and keysec::CheckAccess must
            // also grant it on the parent the new key goes under.
            if (LSTATUS rc = keysec::CheckAccess(db, id, KEY_CREATE_SUB_KEY, mayCreate)) return rc;
            Statement st(db, "INSERT INTO reg_key(parent_id, name, name_fold, last_write_ms) "
                             "VALUES (?, ?, ?, ?)");
            st.Bind(1, id)
                .Bind(2, name)
                .Bind(3, AsciiUpperCopy(name))
                .Bind(4, StoreTimeNow())
                .Step();
            if (!st.Ok()) return ERROR_REGISTRY_IO_FAILED;
            child = sqlite3_last_insert_rowid(db);
            created = true;
        }
        id = child;
    }
    // A new key inherits its parent's entries, and its creator gets only what they grant.
    REGSAM granted = 0;
    // If this check fails, returning here leaves the session uncommitted, so any keys just created
    // are rolled back.
    if (LSTATUS rc = keysec::CheckAccess(db, id, MapAccess(desired), granted)) return rc;
    // Opening an existing key writes nothing, so its transaction is left for the session's
    // destructor to roll back.
    if (created && !session.Commit()) return ERROR_REGISTRY_IO_FAILED;
    *result = NewHandle({ref.db, id, granted});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, WCHAR const* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    DWORD t = 0;
    std::vector<BYTE> bytes;
    if (LSTATUS rc = QueryRaw(key, valueName, t, bytes)) return rc;
    if (type) *type = t;
    return CopyOut(bytes, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, WCHAR const* valueName, DWORD reserved, DWORD type,
                       BYTE const* data, DWORD dataSize) {
    // Text types must be whole UTF-16 units, which means an even number of bytes.
    if (reserved != 0 || (data == nullptr && dataSize != 0) ||
        (IsText(type) && dataSize % sizeof(WCHAR) != 0))
        return ERROR_INVALID_PARAMETER;
    return SetRaw(key, valueName, type, std::vector<BYTE>(data, data + dataSize));
}

LSTATUS RegDeleteValueW(HKEY key, WCHAR const* valueName) {
    KeyRef ref;
    std::string name;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (LSTATUS rc = ValueName(valueName, name)) return rc;
    MachineDb::Session session(*ref.db, true);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    Statement st(session.Handle(), "DELETE FROM reg_value WHERE key_id = ? AND name_fold = ?");
    st.Bind(1, ref.id).Bind(2, AsciiUpperCopy(name)).Step();
    if (!st.Ok()) return ERROR_REGISTRY_IO_FAILED;
    // If nothing was deleted, the value did not exist, and the empty transaction is rolled back.
    if (sqlite3_changes(session.Handle()) == 0) return ERROR_FILE_NOT_FOUND;
    Touch(session.Handle(), ref.id);
    return session.Commit() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegDeleteKeyW(HKEY key, WCHAR const* subKey) {
    // A null subkey is refused here, while an empty one names the handle's own key.
    if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
    KeyRef ref;
    std::vector<std::string> names;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (LSTATUS rc = SplitPath(subKey, names)) return rc;
    MachineDb::Session session(*ref.db, true);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    sqlite3* db = session.Handle();
    std::int64_t id = 0;
    if (LSTATUS rc = Walk(db, ref.id, names, id)) return rc;
    if (id == kLocalMachineId || id == kCurrentUserId) return ERROR_ACCESS_DENIED;
    Statement children(db, "SELECT 1 FROM reg_key WHERE parent_id = ? LIMIT 1");
    // A key that still has subkeys is refused with ERROR_ACCESS_DENIED; only keys without subkeys
    // are deleted.
    if (children.Bind(1, id).Step()) return ERROR_ACCESS_DENIED;
    if (!children.Ok()) return ERROR_REGISTRY_IO_FAILED;
    Statement del(db, "DELETE FROM reg_key WHERE id = ?");
    del.Bind(1, id).Step();
    if (!del.Ok()) return ERROR_REGISTRY_IO_FAILED;
    return session.Commit() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, WCHAR* name, DWORD* nameSize, DWORD* reserved,
                      WCHAR* keyClass, DWORD* classSize, void*) {
    if (reserved != nullptr || name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string found;
    if (LSTATUS rc = EnumKeyRaw(key, index, found)) return rc;
    // Classes are not stored: a class buffer receives an empty string and its size is set to 0.
    if (keyClass && classSize && *classSize) keyClass[0] = 0;
    ClearClass(classSize);
    return CopyName(AnsiToWide(found), name, nameSize);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, WCHAR* valueName, DWORD* valueNameSize,
                      DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    DWORD t = 0;
    std::vector<BYTE> bytes;
    if (LSTATUS rc = EnumValueRaw(key, index, found, t, bytes)) return rc;
    // The name is copied before the data, so a name buffer that is too small returns
    // ERROR_MORE_DATA and leaves the data untouched.
    if (LSTATUS rc = CopyName(AnsiToWide(found), valueName, valueNameSize)) return rc;
    if (type) *type = t;
    return CopyOut(bytes, data, dataSize);
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing a predefined key does nothing; an unknown or already closed handle gives
    // ERROR_INVALID_HANDLE.
    if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
    KeyTable& t = Keys();
    MutexGuard guard(t.lock);
    return t.keys.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                               : ERROR_INVALID_HANDLE;
}

LSTATUS RegGetKeySecurityBlob(HKEY key, std::vector<BYTE>& descriptor) {
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    // Reading the descriptor needs READ_CONTROL on the handle, and writing it needs WRITE_DAC.
    if (!(ref.access & READ_CONTROL)) return ERROR_ACCESS_DENIED;
    MachineDb::Session session(*ref.db, false);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    auto sd = keysec::Effective(session.Handle(), ref.id);
    if (!sd) return ERROR_REGISTRY_IO_FAILED;
    descriptor = sd->serialize();
    return ERROR_SUCCESS;
}

LSTATUS RegSetKeySecurityBlob(HKEY key, std::vector<BYTE> const& descriptor) {
    KeyRef ref;
    if (LSTATUS rc = Resolve(key, ref)) return rc;
    if (!(ref.access & WRITE_DAC)) return ERROR_ACCESS_DENIED;
    MachineDb::Session session(*ref.db, true);
    if (LSTATUS rc = Begin(ref, session)) return rc;
    // This default code stands when parse fails without setting one.
    DWORD err = ERROR_INVALID_SECURITY_DESCR;
    auto sd = sec::SecurityDescriptor::parse(descriptor, &err);
    if (!sd) return static_cast<LSTATUS>(err);
    if (LSTATUS rc = keysec::Store(session.Handle(), ref.id, std::move(*sd))) return rc;
    return session.Commit() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

// ---- Narrow forms: names and text data in the ANSI code page -------------------------------

namespace {
// Converts narrow text to UTF-16 while keeping null distinct from empty, so a null name reaches
// the wide call as null. The temporary lives until the end of the call expression, so the pointer
// from get() stays valid throughout that call.
struct Wide {
    explicit Wide(char const* text) : isNull(text == nullptr) {
        if (text) value = AnsiToWide(text);
    }
    WCHAR const* get() const { return isNull ? nullptr : value.c_str(); }
    std::u16string value;
    bool isNull;
};
} // namespace

LSTATUS RegOpenKeyExA(HKEY key, char const* subKey, DWORD options, REGSAM desired, HKEY* result) {
    return RegOpenKeyExW(key, Wide(subKey).get(), options, desired, result);
}

LSTATUS RegCreateKeyExA(HKEY key, char const* subKey, DWORD reserved, char*, DWORD options,
                        REGSAM desired, void* securityAttributes, HKEY* result,
                        DWORD* disposition) {
    // The class argument is not passed on.
    return RegCreateKeyExW(key, Wide(subKey).get(), reserved, nullptr, options, desired,
                           securityAttributes, result, disposition);
}

LSTATUS RegQueryValueExA(HKEY key, char const* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    DWORD t = 0;
    std::vector<BYTE> bytes;
    if (LSTATUS rc = QueryRaw(key, Wide(valueName).get(), t, bytes)) return rc;
    // Stored UTF-16 text is converted to the code page, so the sizes reported are narrow byte
    // counts rather than the stored ones.
    if (IsText(t)) {
        std::string text = NarrowText(bytes);
        bytes.assign(text.begin(), text.end());
    }
    if (type) *type = t;
    return CopyOut(bytes, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, char const* valueName, DWORD reserved, DWORD type,
                       BYTE const* data, DWORD dataSize) {
    if (reserved != 0 || (data == nullptr && dataSize != 0)) return ERROR_INVALID_PARAMETER;
    // Narrow text is stored as UTF-16, which is why it needs no even-size check; other types are
    // stored as given.
    std::vector<BYTE> bytes =
        IsText(type) ? NarrowToStored(data, dataSize) : std::vector<BYTE>(data, data + dataSize);
    return SetRaw(key, Wide(valueName).get(), type, bytes);
}

LSTATUS RegDeleteValueA(HKEY key, char const* valueName) {
    return RegDeleteValueW(key, Wide(valueName).get());
}

LSTATUS RegDeleteKeyA(HKEY key, char const* subKey) {
    return RegDeleteKeyW(key, Wide(subKey).get());
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                      char* keyClass, DWORD* classSize, void*) {
    if (reserved != nullptr || name == nullptr || nameSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string found;
    if (LSTATUS rc = EnumKeyRaw(key, index, found)) return rc;
    if (keyClass && classSize && *classSize) keyClass[0] = 0;
    ClearClass(classSize);
    // The stored name is already in the code page, so it is copied without conversion.
    return CopyName(found, name, nameSize);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, char* valueName, DWORD* valueNameSize, DWORD* reserved,
                      DWORD* type, BYTE* data, DWORD* dataSize) {
    if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
    std::string found;
    DWORD t = 0;
    std::vector<BYTE> bytes;
    if (LSTATUS rc = EnumValueRaw(key, index, found, t, bytes)) return rc;
    if (LSTATUS rc = CopyName(found, valueName, valueNameSize)) return rc;
    // As in RegQueryValueExA, text is converted to the code page, here only after the name has
    // been copied out.
    if (IsText(t)) {
        std::string text = NarrowText(bytes);
        bytes.assign(text.begin(), text.end());
    }
    if (type) *type = t;
    return CopyOut(bytes, data, dataSize);
}
