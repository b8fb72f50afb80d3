#pragma once
// The rights booleans of an entry: the bit of the access mask each mirrors and the label the
// report prints for it, in field order.
#include <orvlib/OrvSec.h>

#include <array>
#include <cstdint>

namespace acl {

struct Right {
    bool OrvSecAce::*field;
    std::uint32_t bit;
    char const* label;
};

inline constexpr std::array<Right, 19> kRights{{
    {&OrvSecAce::del, 0x10000, "Delete"},
    {&OrvSecAce::readAcl, 0x20000, "ReadAcl"},
    {&OrvSecAce::writeDacl, 0x40000, "WriteDacl"},
    {&OrvSecAce::assumeOwner, 0x80000, "AssumeOwner"},
    {&OrvSecAce::syncThread, 0x100000, "SyncThread"},
    {&OrvSecAce::writeSacl, 0x1000000, "WriteSacl"},
    {&OrvSecAce::genRead, 0x80000000, "GenRead"},
    {&OrvSecAce::genWrite, 0x40000000, "GenWrite"},
    {&OrvSecAce::genExecute, 0x20000000, "GenExecute"},
    {&OrvSecAce::genericAll, 0x10000000, "GenericAll"},
    {&OrvSecAce::createChild, 0x1, "CreateChild"},
    {&OrvSecAce::deleteChild, 0x2, "DeleteChild"},
    {&OrvSecAce::ctrlDsList, 0x4, "CtrlDsList"},
    {&OrvSecAce::dsSelf, 0x8, "DsSelf"},
    {&OrvSecAce::dsReadProp, 0x10, "DsReadProp"},
    {&OrvSecAce::dsWriteProp, 0x20, "DsWriteProp"},
    {&OrvSecAce::dsDelTree, 0x40, "DsDelTree"},
    {&OrvSecAce::dsListObj, 0x80, "DsListObj"},
    {&OrvSecAce::dsControl, 0x100, "DsControl"},
}};

// The report's four lines of rights: booleans 1-5, 6-10, 11-15, 16-19.
inline constexpr std::array<std::size_t, 5> kRightLineStarts{0, 5, 10, 15, 19};

} // namespace acl
