#pragma once
// Security descriptors of directory objects: OrvSec (one object's descriptor), OrvSecAcl (a
// loaded access-control list), OrvSecAce (one entry as a plain value) and OrvSecAceA (a
// growable array of entries that callers fill and hand in).
//
// The directory-changing operations of OrvSec (addDaclAce, deleteDaclAce) work on the object
// named by the DN given to load; they read, edit and write its descriptor under a lock of
// that object inside the process, write the DACL only, and read the DACL back afterwards.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>
#include <orvlib/export.h>

#include <cstdint>
#include <memory>
#include <vector>

struct IADsAccessControlList;

class ORVLIB_API OrvSecAce {
public:
    OrvSecAce() = default;
    OrvSecAce(OrvSecAce const& other);
    OrvSecAce& operator=(OrvSecAce const& other);
    // Copies the pointed-to entry; a null pointer or this entry itself changes nothing.
    OrvSecAce& operator=(OrvSecAce const* other);
    // The four numbers equal and the three texts equal ignoring case; the rights booleans are
    // not compared.
    bool operator==(OrvSecAce const& other) const;
    bool operator!=(OrvSecAce const& other) const { return !(*this == other); }

    // Zeroes the four numbers and the rights booleans; the texts stay.
    void clear();
    // The rights booleans from accessMask.
    void setFlags();
    // accessMask from the rights booleans (bits without a boolean become 0).
    void useFlags();
    // Set the GUID text, then recompute `flags` from which GUIDs are present.
    void setObjectTypeGuid(OrvString const& guid);
    void setInheritedObjectTypeGuid(OrvString const& guid);

    // What a GUID of an entry names: the lDAPDisplayName of a schema class or attribute, the
    // common name of an extended right, or the DN of an object; empty when nothing is found.
    static OrvString guidName(OrvString const& guid);
    // The braced GUID for a schema class or attribute (lDAPDisplayName), an extended right
    // (common name) or GUID text; empty when the name is unknown.
    static OrvString guidOfName(OrvString const& name);

    std::int32_t accessMask = 0;
    std::int32_t aceType = 0;  // 0 allowed, 1 denied, 2 audit, 5-8 the object forms
    std::int32_t aceFlags = 0; // 0x2 inherit ... 0x10 inherited, 0x40/0x80 audit
    std::int32_t flags = 0;    // 0x1 object type present, 0x2 inherited object type present
    OrvString objectTypeGuid;  // "{xxxxxxxx-...}" or empty
    OrvString inheritedObjectTypeGuid;
    OrvString trustee; // DOMAIN\account

    // The bits of accessMask, one each.
    bool del = false;         // 0x10000
    bool readAcl = false;     // 0x20000
    bool writeDacl = false;   // 0x40000
    bool assumeOwner = false; // 0x80000
    bool syncThread = false;  // 0x100000
    bool writeSacl = false;   // 0x1000000
    bool genRead = false;     // 0x80000000
    bool genWrite = false;    // 0x40000000
    bool genExecute = false;  // 0x20000000
    bool genericAll = false;  // 0x10000000
    bool createChild = false; // 0x1
    bool deleteChild = false; // 0x2
    bool ctrlDsList = false;  // 0x4
    bool dsSelf = false;      // 0x8
    bool dsReadProp = false;  // 0x10
    bool dsWriteProp = false; // 0x20
    bool dsDelTree = false;   // 0x40
    bool dsListObj = false;   // 0x80
    bool dsControl = false;   // 0x100

private:
    void copyFrom(OrvSecAce const& other);
};

// An owned, growable array of entries, copied in and out by value. It grows by its step when
// full and shrinks to count + step when more than two steps stand empty after a remove.
class ORVLIB_API OrvSecAceA {
public:
    explicit OrvSecAceA(unsigned step = 10);
    OrvSecAceA(OrvSecAceA const& other);
    OrvSecAceA& operator=(OrvSecAceA const& other);
    ~OrvSecAceA();

    unsigned entries() const { return m_count; }
    unsigned capacity() const { return m_capacity; }
    // The element, or null past the count.
    OrvSecAce* operator()(unsigned i) { return i < m_count ? &m_items[i] : nullptr; }
    OrvSecAce* item(unsigned i) const { return i < m_count ? &m_items[i] : nullptr; }
    // The element, or one shared empty entry past the count.
    OrvSecAce const& index(unsigned i) const;
    bool contains(OrvSecAce const& ace) const { return locate(ace) != 0xFFFFFFFFu; }
    // The first index whose element equals `ace`, or 0xFFFFFFFF.
    unsigned locate(OrvSecAce const& ace) const;
    // Append a copy; both return the argument (a null pointer appends nothing).
    OrvSecAce const& insert(OrvSecAce const& ace);
    OrvSecAce const* insert(OrvSecAce const* ace);
    void insert(OrvSecAceA const& other);
    // Removes the first equal element, keeping the others in order.
    void remove(OrvSecAce const& ace);
    void clear();

private:
    void reallocate(unsigned capacity);

    OrvSecAce* m_items = nullptr;
    unsigned m_capacity = 0;
    unsigned m_count = 0;
    unsigned m_step = 10;
};

// One loaded access-control list.
class ORVLIB_API OrvSecAcl {
public:
    OrvSecAcl() = default;
    // Reads revision, count and every entry of a platform list (nothing for a null one).
    explicit OrvSecAcl(std::shared_ptr<IADsAccessControlList> const& list);

    // Entry i, or null when i is negative or not below aceCount.
    OrvSecAce* index(long i);

    // Appends one entry to a platform list (nothing for a null one).
    static OrvStatus addAce(OrvSecAce const& ace,
                            std::shared_ptr<IADsAccessControlList> const& list);
    // Removes from a platform list every entry whose trustee is exactly `trustee`; failures
    // are logged only.
    static OrvStatus deleteAce(OrvString const& trustee,
                               std::shared_ptr<IADsAccessControlList> const& list);
    // A new list with revision 4 in canonical order: explicit denied, denied-object, allowed,
    // allowed-object, then the inherited entries, each group in input order; an explicit
    // entry of another type keeps its place among the explicit entries.
    static OrvStatus reorderAcl(std::shared_ptr<IADsAccessControlList> const& in,
                                std::shared_ptr<IADsAccessControlList>* out);

    // The text report of the entries whose trustee contains `filter` (all when empty).
    void reportAce(OrvStringA& report, unsigned& count, OrvString const& filter) const;
    static void reportAccess(OrvStringA& report, OrvSecAce const* ace);
    static void reportAceType(OrvStringA& report, long type);
    static void reportAceFlags(OrvStringA& report, long flags);
    static void reportFlags(OrvStringA& report, long flags);

    std::int32_t aclRevision = 0;
    std::int32_t aceCount = 0;
    std::vector<OrvSecAce> aces;
};

class ORVLIB_API OrvSec {
public:
    OrvSec() = default;
    OrvSec(OrvSec const& other);
    OrvSec& operator=(OrvSec const& other);
    ~OrvSec();

    // Reads the descriptor of the object `dn` and fills every field and `dacl`.
    OrvStatus load(OrvString const& dn);
    // Adds the entries to the object's DACL in the directory, in canonical order.
    OrvStatus addDaclAce(OrvSecAce& ace);
    OrvStatus addDaclAce(OrvSecAceA& aces);
    // Removes every entry of the trustee (upper-cased, matched exactly) from the object's DACL.
    OrvStatus deleteDaclAce(OrvString const& trustee);
    // The text report of the loaded DACL; count 0 when none is loaded.
    void reportDacl(OrvStringA& report, unsigned& count, OrvString const& filter) const;
    void setControlFlags(long control);

    OrvString dn;
    std::int32_t revision = 0;
    std::int32_t control = 0;
    OrvString owner;
    bool ownerDefaulted = false;
    OrvString group;
    bool groupDefaulted = false;
    bool daclDefaulted = false;
    bool saclDefaulted = false;
    // The bits of `control`.
    bool seDaclAutoInherited = false; // 0x400
    bool seDaclDefaulted = false;     // 0x8
    bool seDaclPresent = false;       // 0x4
    bool seDaclProtected = false;     // 0x1000
    bool seGroupDefaulted = false;    // 0x2
    bool seSaclAutoInherited = false; // 0x800
    bool seSaclDefaulted = false;     // 0x20
    bool seSaclPresent = false;       // 0x10
    bool seSaclProtected = false;     // 0x2000
    bool seSelfRelative = false;      // 0x8000
    std::unique_ptr<OrvSecAcl> dacl;
    std::unique_ptr<OrvSecAcl> sacl; // never filled
};
