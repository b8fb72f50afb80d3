/*
 * Exercises OrvStatus, a record array with an error flag: isError(hr) records a failure with its
 * code and a message taken from an ADSI table, the system text for Win32-facility codes or a fixed
 * fallback, and appendText, += and assignment carry records and flag along. The fixture clears the
 * ADSI last error before and after each test so provider text set in one test cannot reach
 * another.
 */
#include <orvlib/OrvStatus.h>

#include "support/printers.h"

#include "platform/win/adserror.h"

#include <gtest/gtest.h>

namespace {

class Status : public ::testing::Test {
protected:
    void SetUp() override { ADsSetLastError(0, nullptr, nullptr); }
    void TearDown() override { ADsSetLastError(0, nullptr, nullptr); }
};

TEST_F(Status, ClassifiesResultCodes) {
    struct Case {
        HRESULT hr;
        char const* msg;
    } cases[] = {
        {HRESULT(0x8000500D), "E_ADS_PROPERTY_NOT_FOUND"},
        {HRESULT(0x80005014), "E_ADS_INVALID_FILTER"},
        {HRESULT(0x80071392), ""}, // bit 0x1000: the ADSI table, which lacks it
        {HRESULT(0x80072030), "There is no such object on the server.\r\n"},
        {HRESULT(0x80070005), "Access is denied.\r\n"},
        {HRESULT(0x80070057), "The parameter is incorrect.\r\n"},
        {HRESULT(0x80070FFF), "Error retrieving the Win32 error message"},
        {HRESULT(0x80040154), "Non-Win32 Error"},
        {HRESULT(0x80004005), ""}, // bit 0x4000: the ADSI table again
    };
    // Each failing code adds one record carrying the code itself and the message chosen for its
    // group; the message shows which source answered.
    for (auto const& c : cases) {
        OrvStatus st;
        EXPECT_TRUE(st.isError(c.hr));
        ASSERT_EQ(st.entries(), 1u);
        EXPECT_EQ(st.index(0).getCode(), c.hr);
        EXPECT_EQ(st.index(0).getMsgString(), c.msg) << std::hex << c.hr;
    }
}

TEST_F(Status, ZeroAndSuccessCodesAddNothing) {
    OrvStatus st;
    EXPECT_FALSE(st.isError(0));
    st.setError(true);
    EXPECT_FALSE(st.isError(0)); // the flag stays set but is not reported
    EXPECT_TRUE(st.isError());
    // A nonzero success code adds no record but reports the flag set above.
    EXPECT_TRUE(st.isError(1));
    EXPECT_EQ(st.entries(), 0u);
    st.setError(false);
    EXPECT_FALSE(st.isError(0x00005012));
}

TEST_F(Status, ProviderExtendedErrorReplacesTheMessage) {
    // With provider extended error text set, both Win32-facility codes get "provider : text" in
    // place of the system message, while the non-Win32 code keeps its fallback.
    ADsSetLastError(8240, u"0000208D: NameErr: DSID-03100238", u"LDAP Provider");
    OrvStatus st;
    st.isError(HRESULT(0x80072030));
    st.isError(HRESULT(0x80070005));
    st.isError(HRESULT(0x80040154));
    EXPECT_EQ(st.index(0).getMsgString(), u"LDAP Provider : 0000208D: NameErr: DSID-03100238");
    EXPECT_EQ(st.index(1).getMsgString(), u"LDAP Provider : 0000208D: NameErr: DSID-03100238");
    EXPECT_EQ(st.index(2).getMsgString(), u"Non-Win32 Error");

    // Here the provider text is not used and the ADSI-table message stays.
    ADsSetLastError(13, u"ignored", u"LDAP Provider");
    OrvStatus other;
    other.isError(HRESULT(0x8000500D));
    EXPECT_EQ(other.index(0).getMsgString(), u"E_ADS_PROPERTY_NOT_FOUND");
}

TEST_F(Status, Win32ErrorsResetTheFlag) {
    OrvStatus st;
    st.addError(115, u"bad", u"x");
    // isWin32Error(0) reports no error even though addError ran, and adds no record.
    EXPECT_FALSE(st.isWin32Error(0));
    EXPECT_EQ(st.entries(), 1u);
    EXPECT_TRUE(st.isWin32Error(1326));
    EXPECT_EQ(st.index(1).getCode(), 1326);
    EXPECT_EQ(st.index(1).getMsgString(), u"The user name or password is incorrect.\r\n");
}

TEST_F(Status, RecordsTextAndMerging) {
    OrvStatus st;
    // On an empty status appendText fails and adds nothing.
    EXPECT_FALSE(st.appendText(u"k", u"v"));
    EXPECT_EQ(st.entries(), 0u);
    // Adding a plain record leaves the flag clear.
    st.addError(OrvRecord(u"k", u"v"));
    EXPECT_TRUE(st.isOK());
    st.isError(HRESULT(0x80070005));
    // The appended record takes the code of the failure recorded before it.
    EXPECT_TRUE(st.appendText(u"Cannot bind", u"CN=x"));
    EXPECT_EQ(st.index(1).getKeyString(), u"Cannot bind");
    EXPECT_EQ(st.index(1).getValueString(), u"CN=x");
    EXPECT_EQ(st.index(1).getCode(), HRESULT(0x80070005));

    OrvStatus total;
    OrvStatus clean;
    clean.addError(OrvRecord(u"note", u""));
    // += appends the other status's records and picks up its error flag.
    total += clean;
    EXPECT_TRUE(total.isOK());
    total += st;
    EXPECT_TRUE(total.isError());
    EXPECT_EQ(total.entries(), 3u);
    total += clean;
    EXPECT_TRUE(total.isError()); // never cleared by +=

    OrvStatus copy(total);
    EXPECT_TRUE(copy.isError());
    EXPECT_EQ(copy.entries(), 4u);
    // Assignment replaces both the records and the flag.
    copy = clean;
    EXPECT_TRUE(copy.isOK());
    EXPECT_EQ(copy.entries(), 1u);
    EXPECT_EQ(&copy.CoUn(), &copy);
    OrvRecordA& base = copy;
    base.clear(); // virtual: the flag goes too
    copy.setError(true);
    base.clear();
    EXPECT_TRUE(copy.isOK());
}

} // namespace
