// The join record keeps the bounds on the controller's answers; a bad bound is refused and
// changes nothing.
#include "platform/wiring/join_record.h"

#include "support/temp_state.h"

#include <gtest/gtest.h>

namespace wiring {
namespace {

// Writes a record with the timeouts 7 and 45, tries four out-of-range pairs, and checks that the
// stored record has not changed.
TEST(JoinRecord, KeepsTheTimeoutsAndRefusesBadOnes) {
    TempState state;
    JoinRecordData record;
    record.url = "ldaps://dc1.corp.example.test";
    record.domain = "corp.example.test";
    record.account = "orvsvc@corp.example.test";
    record.password = "Sealed-Pass-41";
    record.networkTimeoutSeconds = 7;
    record.operationTimeoutSeconds = 45;
    ASSERT_EQ(WriteJoinRecord(record), 0u);

    struct {
        int network;
        int operation;
    } const bad[] = {{-1, 45}, {7, -1}, {86401, 45}, {7, 86401}};
    for (auto const& b : bad) {
        SCOPED_TRACE(std::to_string(b.network) + "/" + std::to_string(b.operation));
        JoinRecordData wrong;
        wrong.url = "ldaps://other.example.test";
        wrong.domain = "other.example.test";
        wrong.account = "x@other.example.test";
        wrong.password = "Other-Pass-41";
        wrong.networkTimeoutSeconds = b.network;
        wrong.operationTimeoutSeconds = b.operation;
        EXPECT_EQ(WriteJoinRecord(wrong), 87u); // ERROR_INVALID_PARAMETER
    }

    // The read shows the first record's URL and timeouts, so no refused write changed anything.
    std::optional<JoinRecordData> read;
    ASSERT_EQ(ReadJoinRecord(read), 0u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, record.url);
    EXPECT_EQ(read->networkTimeoutSeconds, 7);
    EXPECT_EQ(read->operationTimeoutSeconds, 45);

    record.networkTimeoutSeconds = 0; // the client's defaults
    record.operationTimeoutSeconds = 0;
    // Zero is accepted and read back as zero, not replaced by a default.
    ASSERT_EQ(WriteJoinRecord(record), 0u);
    ASSERT_EQ(ReadJoinRecord(read), 0u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->networkTimeoutSeconds, 0);
    EXPECT_EQ(read->operationTimeoutSeconds, 0);
}

} // namespace
} // namespace wiring
