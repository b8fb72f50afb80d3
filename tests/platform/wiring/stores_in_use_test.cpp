// A store found empty or gone where the state directory shows it was in use is damage: it is
// refused, and nothing is created in its place (not the demo world with its published
// passwords, not a machine store that forgot the join). A fresh state starts fresh.
#include "platform/machine/machine_db.h"
#include "platform/wiring/defaults.h"

#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace wiring {
namespace {

std::uintmax_t SizeOr(std::filesystem::path const& path, std::uintmax_t absent) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? absent : size;
}

TEST(StoresInUse, AnEmptyOrMissingStoreOfAUsedStateIsRefused) {
    enum class Damage { None, Emptied, Removed };
    struct Case {
        char const* what;
        bool usedBefore; // the stores were opened once
        bool keytab;     // a join left the machine keytab
        Damage damage;
        bool opens;
    } const cases[] = {
        {"a fresh state", false, false, Damage::None, true},
        {"a used state, reopened", true, false, Damage::None, true},
        {"a used state, its stores emptied", true, false, Damage::Emptied, false},
        {"a used state, its stores removed", true, false, Damage::Removed, false},
        {"a joined machine's keytab, no stores", false, true, Damage::None, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempState temp;
        std::filesystem::create_directory(temp.State());
        std::filesystem::permissions(temp.State(), std::filesystem::perms::owner_all);
        std::string const state = temp.State().string();
        auto const directoryDb = temp.State() / "directory.db";
        auto const machineDb = temp.State() / "machine.db";
        std::string error;
        DWORD err = 0;
        if (c.usedBefore) {
            ASSERT_TRUE(OpenStateDirectory(state, &error)) << error;
            ASSERT_TRUE(MachineDb::Open(machineDb.string(), err)) << err;
        }
        if (c.keytab) std::ofstream(temp.State() / "machine.keytab") << "keys";
        for (auto const& store : {directoryDb, machineDb}) {
            if (c.damage == Damage::Emptied) std::filesystem::resize_file(store, 0);
            if (c.damage == Damage::Removed) std::filesystem::remove(store);
        }
        std::uintmax_t const directoryBefore = SizeOr(directoryDb, 7),
                             machineBefore = SizeOr(machineDb, 7);

        EXPECT_EQ(OpenStateDirectory(state, &error) != nullptr, c.opens) << error;
        EXPECT_EQ(MachineDb::Open(machineDb.string(), err) != nullptr, c.opens) << err;
        if (!c.opens) {
            EXPECT_NE(error, "");
            // nothing was made in their place
            EXPECT_EQ(SizeOr(directoryDb, 7), directoryBefore);
            EXPECT_EQ(SizeOr(machineDb, 7), machineBefore);
        }
    }
}

} // namespace
} // namespace wiring
