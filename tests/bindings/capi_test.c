/* The C interface as a C caller sees it: every function on the demo worlds capi_world.sh
 * builds. "one": corp.example.test with one product root; "two" DEEP_ROOT: with two, the
 * second DEEP_ROOT. */
#define _POSIX_C_SOURCE 200809L
#include <orvlib/orvlib_c.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* These macros build each DN by joining string literals: ROOT is the product root directly under
   the domain, EAST a facility under it, ACME an instance under East, and STAFF an OU outside the
   root. */
#define CORP "DC=corp,DC=example,DC=test"
#define ROOT "OU=Velcor_Tesk," CORP
#define EAST "OU=East," ROOT
#define ACME "OU=acme," EAST
#define STAFF "OU=Staff," CORP
#define ALICE "CN=Alice Archer," STAFF

/* Counts every failed check, so one run reports all failures instead of stopping at the first;
   main exits with 1 when it is nonzero. */
static int failures;

/* CHECK records a failure and carries on. Its message names the section through `current`, which
   these macros reach only when expanded, after its declaration below. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: %s: failed: %s\n", __FILE__, __LINE__, current, #cond);        \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)
/* Both arguments must be NUL-terminated, because strcmp and the %s in the message read them to
   their terminators. */
#define CHECK_STR(actual, expected)                                                                \
    do {                                                                                           \
        if (strcmp((actual), (expected)) != 0) {                                                   \
            fprintf(stderr, "%s:%d: %s: \"%s\" is not \"%s\"\n", __FILE__, __LINE__, current,      \
                    (actual), (expected));                                                         \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* Each test section sets this first, so that every failure message names the section it came from. */
static char const* current = "";

/* Caller buffers of the documented size. */
enum { OUT = 511 };
/* These buffers are shared by every section and overwritten by each call. After ExpectError, key
   still holds the error's key text, which several sections then compare. */
static char key[OUT], value[OUT], msg[OUT], code[OUT];

/* The last error's code as getLastOrvCapiError gives it, "0x%X (%d)"; 0 when clean. Checks
 * that both numbers agree. */
static int LastCode(void) {
    /* A result of 0 means no error is pending. Any other result must be 1, and the code text is
       parsed in both its forms. For "0x99 (153)", hex is 0x99 = 153 and dec is 153, so they agree. */
    int r = getLastOrvCapiError(key, value, msg, code);
    if (r == 0) return 0;
    CHECK(r == 1);
    unsigned long hex = 0;
    long dec = 0;
    CHECK(sscanf(code, "0x%lX (%ld)", &hex, &dec) == 2);
    /* The casts compare the two as 32-bit values, so a negative code also agrees. -1 prints as
       0xFFFFFFFF, which reads back as 4294967295; taken as unsigned and then as int, that is -1
       again. */
    CHECK((int)(unsigned)hex == (int)dec);
    return (int)dec;
}

/* The last error is `expected` with `what` as its value (not checked when null). */
static void ExpectError(int expected, char const* what) {
    /* On a wrong code, the message shows the key and value that LastCode has just read into the
       shared buffers. The function returns early, so a wrong value is never reported on top of a
       wrong code. */
    int got = LastCode();
    if (got != expected) {
        fprintf(stderr, "%s: last error %d (%s / %s), expected %d\n", current, got, key, value,
                expected);
        ++failures;
        return;
    }
    if (what) CHECK_STR(value, what);
}

static char* Repeat(char const* prefix, char const* piece, int times, char const* suffix) {
    /* The size is exact, including the terminator. Repeat("CN=", "x", 505, a four-byte character)
       allocates 3 + 505 + 4 + 1 = 513 bytes. The caller frees the result. */
    size_t n = strlen(prefix) + strlen(piece) * (size_t)times + strlen(suffix) + 1;
    char* s = malloc(n);
    strcpy(s, prefix);
    for (int i = 0; i < times; ++i)
        strcat(s, piece);
    strcat(s, suffix);
    return s;
}

static void TestUtf(void) {
    current = "getUtfTest";
    char16_t wide[OUT];
    char out1[OUT], out2[OUT];
    /* memcmp covers all ten char16_t of `expected`, so the wide output must also be terminated
       right after the ninth letter. */
    CHECK(getUtfTest(wide, out1, out2) == 0);
    char16_t const expected[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0};
    CHECK(memcmp(wide, expected, sizeof expected) == 0);
    CHECK_STR(out1, "abcdefghi");
    CHECK_STR(out2, "abcdef\xC4\xB7\xC4\xA3ghi\xC5\x97");
}

/* getLastError and getLastOrvCapiError after a success, after a failure, and after a failure
 * then a success. */
static void TestLastErrorStates(void) {
    current = "last error after success";
    CHECK(testEnvironment() == 0);
    /* The buffer is preloaded, so the check below proves that getLastError clears msg when no
       error is pending, rather than leaving it untouched. */
    strcpy(msg, "stale");
    CHECK(getLastError(key, value, msg) == 0);
    CHECK_STR(msg, "");
    CHECK(getLastOrvCapiError(key, value, msg, code) == 0);

    current = "last error after failure";
    /* A facility DN is refused here, and the error's value is the DN as given. */
    CHECK(getFacilityList(EAST) == -1);
    CHECK(getLastError(key, value, msg) == 1);
    CHECK_STR(key, "Cannot get facility list when given a facility or an instance DN is Invalid");
    CHECK_STR(value, EAST);
    CHECK(getLastOrvCapiError(key, value, msg, code) == 1);
    CHECK_STR(code, "0x99 (153)");

    current = "last error after failure then success";
    /* A success right after a failure clears the pending error, so the last error reflects only
       the latest call. */
    CHECK(testEnvironment() == 0);
    CHECK(getLastError(key, value, msg) == 0);

    /* A platform failure carries a negative code: both forms of it. */
    current = "negative code";
    char dc[OUT];
    /* The domain cannot be found, so the failure comes from the platform lookup rather than from
       the library's own codes. */
    CHECK(FindDomainController("nowhere.example.invalid", dc) == -1);
    CHECK(getLastOrvCapiError(key, value, msg, code) == 1);
    unsigned long hex = 0;
    long dec = 0;
    CHECK(sscanf(code, "0x%lX (%ld)", &hex, &dec) == 2);
    CHECK(dec < 0);
    char formatted[64];
    /* The expected text is rebuilt from the decimal part, so the hex part must be the same 32-bit
       value shown unsigned. */
    snprintf(formatted, sizeof formatted, "0x%X (%d)", (unsigned)dec, (int)dec);
    CHECK_STR(code, formatted);
}

static void TestDomains(void) {
    current = "getCurrentDomain";
    char dns[OUT], dn[OUT];
    CHECK(getCurrentDomain(dns, dn) == 0);
    /* Both names come back in upper case, whatever case the directory stores. */
    CHECK_STR(dns, "CORP.EXAMPLE.TEST");
    CHECK_STR(dn, "DC=CORP,DC=EXAMPLE,DC=TEST");

    current = "getDomainList";
    /* The count is also the number of records placed in the result set. Their order is not
       assumed, so each expected domain is counted and must appear exactly once. */
    int n = getDomainList();
    CHECK(n == 3);
    int corp = 0, emea = 0, partner = 0;
    for (int i = 0; i < n; ++i) {
        CHECK(getIndexedRecord(i, key, value) == 0);
        corp += strcmp(key, "CORP.EXAMPLE.TEST") == 0;
        emea += strcmp(key, "EMEA.CORP.EXAMPLE.TEST") == 0;
        partner += strcmp(key, "PARTNER.EXAMPLE.TEST") == 0;
    }
    CHECK(corp == 1 && emea == 1 && partner == 1);

    current = "getIndexedRecord out of range";
    /* No error is pending beforehand, so the 202 errors below can only come from the out-of-range
       reads. Both n and -1 fall outside 0..n-1. */
    CHECK(getLastError(key, value, msg) == 0);
    CHECK(getIndexedRecord(n, key, value) == -1);
    ExpectError(202, "C-API getIndexedRecord");
    CHECK_STR(key, "Record index out of range in library call");
    CHECK(getIndexedRecord(-1, key, value) == -1);
    ExpectError(202, "C-API getIndexedRecord");

    current = "deleteQueryResults";
    /* Index 0 reads before deleteQueryResults and fails after it, which shows the set is emptied
       rather than just marked. */
    CHECK(getIndexedRecord(0, key, value) == 0);
    CHECK(deleteQueryResults() == 0);
    CHECK(getIndexedRecord(0, key, value) == -1);

    current = "FindDomainController";
    char dc[OUT];
    CHECK(FindDomainController("corp.example.test", dc) == 0);
    CHECK_STR(dc, "dc1.corp.example.test");

    current = "getRemoteDomain";
    char domain[OUT];
    CHECK(getRemoteDomain("ORVHOST", domain) == 0);
    /* The remote host's domain depends on the world, so only a non-empty answer is required. */
    CHECK(strlen(domain) > 0);
}

static void TestUsers(void) {
    current = "getUser";
    char name[OUT], dn[OUT];
    CHECK(getUser(name, dn) == 0);
    CHECK_STR(name, "orvsvc");
    CHECK_STR(dn, "CN=orvsvc,CN=Users," CORP);

    current = "getUserGuid";
    char byName[OUT], byDn[OUT];
    /* Success here is 1, not 0. A name and a DN for the same user must give the same GUID. */
    CHECK(getUserGuid("alice", byName) == 1);
    CHECK(getUserGuid(ALICE, byDn) == 1);
    CHECK(strlen(byName) > 0);
    CHECK_STR(byName, byDn);

    current = "getUserSam";
    char sam[OUT];
    /* Success is again 1. Both the user principal name and the DN give the DOMAIN\name form. */
    CHECK(getUserSam("alice@corp.example.test", sam) == 1);
    CHECK_STR(sam, "CORP\\alice");
    CHECK(getUserSam(ALICE, sam) == 1);
    CHECK_STR(sam, "CORP\\alice");
    /* A DN is read as it stands, without the user search, which finds people only. */
    CHECK(getUserSam("CN=Staff Global," STAFF, sam) == 1);
    CHECK_STR(sam, "CORP\\StaffGlobal");
    /* The preloaded text shows that a failed lookup clears the output to empty rather than leaving
       stale text. */
    strcpy(sam, "stale");
    CHECK(getUserSam("StaffGlobal", sam) == -1);
    CHECK_STR(sam, "");
    CHECK(getUserSam("nobody-by-this-name", sam) == -1);
    CHECK(LastCode() != 0);
}

static void TestTree(void) {
    current = "getFacilityList";
    /* Given the domain, the call resolves to the product root, so it lists the same two facilities
       as ROOT. Each record's key is the OU name and its value is the full DN. */
    CHECK(getFacilityList(CORP) == 2);
    int east = 0;
    for (int i = 0; i < 2; ++i) {
        CHECK(getIndexedRecord(i, key, value) == 0);
        east += strcmp(value, EAST) == 0 && strcmp(key, "East") == 0;
    }
    CHECK(east == 1);
    CHECK(getFacilityList(ROOT) == 2);
    /* Different depths give different codes: 153 for a facility or instance DN, 154 for a DN below
       an instance, and 9 for an OU that holds no product root. */
    CHECK(getFacilityList(EAST) == -1);
    ExpectError(153, EAST);
    CHECK(getFacilityList(ACME) == -1);
    ExpectError(153, ACME);
    CHECK(getFacilityList("OU=x," ACME) == -1);
    ExpectError(154, "OU=x," ACME);
    CHECK(getFacilityList(STAFF) == -1);
    ExpectError(9, STAFF);
    CHECK_STR(key, "Velcor_Tesk root OU not found");

    current = "getInstanceList";
    /* Each instance under a facility is one record, with its name as key and its DN as value. */
    CHECK(getInstanceList(EAST) == 1);
    CHECK(getIndexedRecord(0, key, value) == 0);
    CHECK_STR(key, "acme");
    CHECK_STR(value, ACME);

    current = "isValidTESKDomainOU";
    /* An OU without a root answers 0 and is not an error. A domain with one root answers 1 and
       leaves the root's DN as record 0. */
    CHECK(isValidTESKDomainOU(STAFF) == 0);
    CHECK(getLastError(key, value, msg) == 0);
    CHECK(isValidTESKDomainOU(CORP) == 1);
    CHECK(getIndexedRecord(0, key, value) == 0);
    CHECK_STR(value, ROOT);

    current = "CheckInstanceGroups";
    CHECK(CheckInstanceGroups(ACME) == 0);
    CHECK(CheckInstanceGroups("OU=West," ROOT) == 0);
}

static void TestTwoRoots(char const* deepRoot) {
    current = "two roots";
    /* With two roots, the root search itself fails with 106 and an empty value. Calls that need
       the root also fail. */
    CHECK(isValidTESKDomainOU(CORP) == -1);
    ExpectError(106, "");
    CHECK_STR(key, "More than one Velcor_Tesk root OU found");
    CHECK(getFacilityList(CORP) == -1);
    CHECK(LastCode() != 0);

    /* A result longer than 510 bytes of UTF-8 is an error, not an empty text. */
    current = "long result";
    /* The DN passed on the command line must exceed 510 bytes. It lists one record, but that
       record cannot be returned. */
    CHECK(strlen(deepRoot) > 510);
    CHECK(getFacilityList(deepRoot) == 1);
    strcpy(key, "stale");
    strcpy(value, "stale");
    /* The preloaded buffers show that a record too long for the caller's buffer is not written at
       all, not even partly. */
    CHECK(getIndexedRecord(0, key, value) == -1);
    CHECK_STR(value, "stale");
    ExpectError(202, "C-API getIndexedRecord");
}

/* An input that does not fit is an error, never the empty text (which would mean the current
 * domain). */
static void TestLongInput(void) {
    current = "long input";
    /* The DN is 3 + 570 + 27 = 600 characters, far over the 509-unit limit. Each function below
       refuses it with 202, naming itself. */
    char* longDn = Repeat("OU=", "x", 570, "," CORP);
    CHECK(getFacilityList(longDn) == -1);
    ExpectError(202, "C-API getFacilityList");
    /* After the refusal, no record is readable. */
    CHECK(getIndexedRecord(0, key, value) == -1);
    CHECK(getInstanceList(longDn) == -1);
    ExpectError(202, "C-API getInstanceList");
    CHECK(isValidTESKDomainOU(longDn) == -1);
    ExpectError(202, "C-API isValidTESKDomainOU");
    free(longDn);

    /* The limit is 509 UTF-16 units, whatever their bytes. */
    char sam[OUT];
    /* The name is 3 + 506 = 509 units, exactly at the limit even though it is 1015 bytes long. So
       the lookup runs and fails for its own reason, not with 202. */
    char* fits = Repeat("CN=", "\xC3\xA9", 506, "");
    CHECK(getUserSam(fits, sam) == -1);
    CHECK(LastCode() != 202);
    /* The error names the DN: too long to read back whole, it is cut after the last whole
     * character that fits (3 + 253 * 2 = 509 bytes). */
    char* cut = Repeat("CN=", "\xC3\xA9", 253, "");
    CHECK(getLastError(key, value, msg) == 1);
    CHECK_STR(value, cut);
    free(cut);
    free(fits);
    /* The four-byte character takes two UTF-16 units, giving 3 + 505 + 2 = 510 units, one over the
       limit. */
    char* over = Repeat("CN=", "x", 505, "\xF0\x9F\x98\x80");
    CHECK(getUserSam(over, sam) == -1);
    ExpectError(202, "C-API getUserSam");
    free(over);
}

/* Invalid UTF-8 reads as U+FFFD, and nothing behind the terminator is read: the advice text
 * shows the name as the library read it. */
static void TestInvalidInput(void) {
    current = "invalid UTF-8";
    /* The name's allocation is exactly the seven bytes shown. The lead byte just before the
       terminator must be read as a single invalid byte, and the bytes after the terminator must
       not complete it. */
    char* name = malloc(7);
    memcpy(name, "bad\xE2\0\x82\xAC", 7); /* "\xE2\x82\xAC" would be a euro sign */
    CHECK(addInstanceGrouptoLUMOGroup(ACME, name, "TeskLumo", msg) == -1);
    CHECK_STR(msg, "Cannot add bad\xEF\xBF\xBD to the TeskLumo\nAdd the bad\xEF\xBF\xBD\n"
                   "manually to the TeskLumo");
    free(name);
}

static void TestLocalGroups(void) {
    current = "addInstanceGrouptoLUMOGroup";
    /* The advice buffer is cleared to empty on success. On failure it holds the manual steps, with
       line breaks and the group names as given. */
    char advice[OUT];
    strcpy(advice, "stale");
    CHECK(addInstanceGrouptoLUMOGroup(ACME, "East_acme_Config", "TeskLumo", advice) == 0);
    CHECK_STR(advice, "");
    CHECK(addInstanceGrouptoLUMOGroup(ACME, "No_Such_Group", "TeskLumo", advice) == -1);
    CHECK_STR(advice, "Cannot add No_Such_Group to the TeskLumo\nAdd the No_Such_Group\n"
                      "manually to the TeskLumo");

    current = "RemoveGroupFromLumoGroup";
    CHECK(RemoveGroupFromLumoGroup(ACME, "East_acme_Config", "TeskLumo", advice) == 0);
    CHECK_STR(advice, "");
    CHECK(RemoveGroupFromLumoGroup(ACME, "No_Such_Group", "TeskLumo", advice) == -1);
    CHECK_STR(advice, "Cannot remove No_Such_Group from the TeskLumo\nRemove the No_Such_Group\n"
                      "manually from the TeskLumo");

    current = "addServiceGrouptoAdminGroup";
    CHECK(addServiceGrouptoAdminGroup(ACME, "East_acme_Service", advice) == 0);
    CHECK_STR(advice, "");
    CHECK(addServiceGrouptoAdminGroup(ACME, "No_Such_Group", advice) == -1);
    CHECK_STR(advice, "Cannot add No_Such_Group to the Local Administrator group. \n"
                      "Add the No_Such_Group\nmanually to the Local Administrator group ");

    current = "RemoveGroupFromAdminGroup";
    /* This call takes a DOMAIN/name account instead of an instance DN and group. */
    CHECK(RemoveGroupFromAdminGroup("CORP/East_acme_Service", advice) == 0);
    CHECK_STR(advice, "");

    current = "getSidEx";
    void* sid = NULL;
    /* The SID is allocated by the library and must be released with freeSidEx, which also accepts
       NULL. */
    CHECK(getSidEx("CORP\\alice", &sid) == 0);
    CHECK(sid != NULL && ((unsigned char const*)sid)[0] == 1); /* revision 1 */
    freeSidEx(sid);
    freeSidEx(NULL);
    sid = NULL;
    /* Clearing the last error first lets the final check show that a failed SID lookup leaves no
       error, and that the output pointer stays NULL. */
    CHECK(testEnvironment() == 0);
    CHECK(getSidEx("CORP\\nobody-by-this-name", &sid) == -1);
    CHECK(sid == NULL);
    /* The lookup's own outcome is not the last error. */
    CHECK(getLastError(key, value, msg) == 0);

    current = "updateLocalRightsEx";
    /* Each call grants the right (1) and then revokes it (0), leaving the account as it was. An
       unknown account fails. */
    CHECK(updateLocalRightsEx("CORP\\alice", "SeServiceLogonRight", 1) == 0);
    CHECK(updateLocalRightsEx("CORP\\alice", "SeServiceLogonRight", 0) == 0);
    CHECK(updateLocalRightsEx("CORP\\nobody-by-this-name", "SeServiceLogonRight", 1) == -1);

    current = "deleteTESKProfile";
    /* The profile removal fails in this world and leaves a nonzero error. */
    CHECK(deleteTESKProfile("bob") == -1);
    CHECK(LastCode() != 0);
}

/* One null argument at a time, for every function: -1 and error 201 naming the function. */
static char b0[OUT], b1[OUT], b2[OUT], b3[OUT];
/* Each wrapper below passes valid buffers except at position nullAt, which gets NULL. When nullAt
   is -1, no argument is null. */
static char16_t wideBuffer[OUT];
static void* sidSlot;
static int nullAt;
/* Positions count from 0 in the order of the function's pointer arguments. */
#define ARG(i, p) (nullAt == (i) ? NULL : (p))

static int NullGetLastError(void) {
    return getLastError(ARG(0, b0), ARG(1, b1), ARG(2, b2));
}
static int NullGetLastOrvCapiError(void) {
    return getLastOrvCapiError(ARG(0, b0), ARG(1, b1), ARG(2, b2), ARG(3, b3));
}
static int NullGetIndexedRecord(void) {
    return getIndexedRecord(0, ARG(0, b0), ARG(1, b1));
}
static int NullGetCurrentDomain(void) {
    return getCurrentDomain(ARG(0, b0), ARG(1, b1));
}
static int NullFindDomainController(void) {
    return FindDomainController(ARG(0, "corp.example.test"), ARG(1, b0));
}
static int NullGetRemoteDomain(void) {
    return getRemoteDomain(ARG(0, "ORVHOST"), ARG(1, b0));
}
static int NullGetUser(void) {
    return getUser(ARG(0, b0), ARG(1, b1));
}
static int NullGetUserGuid(void) {
    return getUserGuid(ARG(0, "alice"), ARG(1, b0));
}
static int NullGetUserSam(void) {
    return getUserSam(ARG(0, "alice"), ARG(1, b0));
}
static int NullGetFacilityList(void) {
    return getFacilityList(ARG(0, CORP));
}
static int NullGetInstanceList(void) {
    return getInstanceList(ARG(0, EAST));
}
static int NullIsValidTESKDomainOU(void) {
    return isValidTESKDomainOU(ARG(0, CORP));
}
static int NullCheckInstanceGroups(void) {
    return CheckInstanceGroups(ARG(0, ACME));
}
static int NullDeleteTESKProfile(void) {
    return deleteTESKProfile(ARG(0, "bob"));
}
static int NullRemoveGroupFromAdminGroup(void) {
    return RemoveGroupFromAdminGroup(ARG(0, "CORP/x"), ARG(1, b0));
}
static int NullRemoveGroupFromLumoGroup(void) {
    return RemoveGroupFromLumoGroup(ARG(0, EAST), ARG(1, "g"), ARG(2, "TeskLumo"), ARG(3, b0));
}
static int NullAddInstanceGrouptoLUMOGroup(void) {
    return addInstanceGrouptoLUMOGroup(ARG(0, EAST), ARG(1, "g"), ARG(2, "TeskLumo"), ARG(3, b0));
}
static int NullAddServiceGrouptoAdminGroup(void) {
    return addServiceGrouptoAdminGroup(ARG(0, EAST), ARG(1, "g"), ARG(2, b0));
}
static int NullGetSidEx(void) {
    return getSidEx(ARG(0, "CORP\\alice"), ARG(1, &sidSlot));
}
static int NullUpdateLocalRightsEx(void) {
    return updateLocalRightsEx(ARG(0, "CORP\\alice"), ARG(1, "SeServiceLogonRight"), 1);
}
static int NullGetUtfTest(void) {
    return getUtfTest(ARG(0, wideBuffer), ARG(1, b0), ARG(2, b1));
}

/* `reported` is the name the error value must carry; for RemoveGroupFromLumoGroup it differs from
   the function's own name. `arguments` counts only pointer arguments, which is why
   updateLocalRightsEx tries two and skips its int flag. */
static void TestNullPointers(void) {
    struct {
        char const* function;
        char const* reported;
        int arguments;
        int (*call)(void);
    } const cases[] = {
        {"getLastError", "getLastError", 3, NullGetLastError},
        {"getLastOrvCapiError", "getLastOrvCapiError", 4, NullGetLastOrvCapiError},
        {"getIndexedRecord", "getIndexedRecord", 2, NullGetIndexedRecord},
        {"getCurrentDomain", "getCurrentDomain", 2, NullGetCurrentDomain},
        {"FindDomainController", "FindDomainController", 2, NullFindDomainController},
        {"getRemoteDomain", "getRemoteDomain", 2, NullGetRemoteDomain},
        {"getUser", "getUser", 2, NullGetUser},
        {"getUserGuid", "getUserGuid", 2, NullGetUserGuid},
        {"getUserSam", "getUserSam", 2, NullGetUserSam},
        {"getFacilityList", "getFacilityList", 1, NullGetFacilityList},
        {"getInstanceList", "getInstanceList", 1, NullGetInstanceList},
        {"isValidTESKDomainOU", "isValidTESKDomainOU", 1, NullIsValidTESKDomainOU},
        {"CheckInstanceGroups", "CheckInstanceGroups", 1, NullCheckInstanceGroups},
        {"deleteTESKProfile", "deleteTESKProfile", 1, NullDeleteTESKProfile},
        {"RemoveGroupFromAdminGroup", "RemoveGroupFromAdminGroup", 2,
         NullRemoveGroupFromAdminGroup},
        {"RemoveGroupFromLumoGroup", "RemoveInstanceGroupFromLumoGroup", 4,
         NullRemoveGroupFromLumoGroup},
        {"addInstanceGrouptoLUMOGroup", "addInstanceGrouptoLUMOGroup", 4,
         NullAddInstanceGrouptoLUMOGroup},
        {"addServiceGrouptoAdminGroup", "addServiceGrouptoAdminGroup", 3,
         NullAddServiceGrouptoAdminGroup},
        {"getSidEx", "getSidEx", 2, NullGetSidEx},
        {"updateLocalRightsEx", "updateLocalRightsEx", 2, NullUpdateLocalRightsEx},
        {"getUtfTest", "getUtfTest", 3, NullGetUtfTest},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        current = cases[c].function;
        for (nullAt = 0; nullAt < cases[c].arguments; ++nullAt) {
            /* The error is cleared before each call, so any 201 can only come from the refused
               null argument. */
            CHECK(testEnvironment() == 0);
            if (cases[c].call() != -1) {
                fprintf(stderr, "%s: null argument %d: not refused\n", current, nullAt);
                ++failures;
            }
            ExpectError(201, cases[c].reported);
            CHECK_STR(key, "Invalid pointer in C-API call to library");
        }
    }
    /* With no null argument, getSidEx must succeed. This shows the wrapper's own arguments are
       valid and that the refusals above came from the nulls. */
    nullAt = -1;
    current = "no null";
    CHECK(NullGetSidEx() == 0);
    freeSidEx(sidSlot);
}

/* Eight threads at once: answers may come from another thread's call, but are never torn. */
static void* Hammer(void* arg) {
    /* Each thread counts its impossible answers in a heap int, returned through pthread_join; the
       joining side frees it. Starting from its seed, each thread cycles through the five calls at
       a different offset. */
    int seed = *(int const*)arg, *wrong = malloc(sizeof(int));
    char k[OUT], v[OUT], m[OUT], c[OUT];
    *wrong = 0;
    for (int i = 0; i < 40; ++i) {
        int r;
        switch ((seed + i) % 5) {
        case 0:
            *wrong += getFacilityList(ROOT) != 2;
            break;
        case 1:
            *wrong += getFacilityList(EAST) != -1;
            break;
        case 2:
            /* A -1 here is allowed, because another thread may have emptied the set. Only results
               other than 0 or -1 count as wrong. */
            r = getIndexedRecord(i % 2, k, v);
            *wrong += r != 0 && r != -1;
            break;
        case 3:
            r = getLastOrvCapiError(k, v, m, c);
            *wrong += (r != 0 && r != 1) || (r == 1 && strchr(c, '(') == NULL);
            break;
        case 4:
            *wrong += deleteQueryResults() != 0;
            break;
        }
    }
    return wrong;
}

static void TestThreads(void) {
    current = "threads";
    pthread_t threads[8];
    /* The seeds live in this frame until every thread is joined, because each thread reads its
       seed through a pointer. */
    int seeds[8];
    for (int t = 0; t < 8; ++t) {
        seeds[t] = t;
        CHECK(pthread_create(&threads[t], NULL, Hammer, &seeds[t]) == 0);
    }
    for (int t = 0; t < 8; ++t) {
        void* wrong = NULL;
        CHECK(pthread_join(threads[t], &wrong) == 0);
        CHECK(wrong != NULL && *(int*)wrong == 0);
        free(wrong);
    }
    /* After all threads are joined, a lone caller again gets its own result and no pending error. */
    CHECK(getFacilityList(ROOT) == 2);
    CHECK(getLastError(key, value, msg) == 0);
}

int main(int argc, char** argv) {
    /* The "one" world runs every section in this order. Later sections rely on the result set and
       the last error being left as earlier calls set them. */
    if (argc == 2 && strcmp(argv[1], "one") == 0) {
        TestUtf();
        TestLastErrorStates();
        TestDomains();
        TestUsers();
        TestTree();
        TestLongInput();
        TestInvalidInput();
        TestLocalGroups();
        TestNullPointers();
        TestThreads();
    } else if (argc == 3 && strcmp(argv[1], "two") == 0) {
        TestTwoRoots(argv[2]);
    } else {
        fprintf(stderr, "usage: %s one | two DEEP_ROOT_DN\n", argv[0]);
        return 2;
    }
    /* Both modes release the object cache and shut the library down before reporting, so the exit
       code is 1 on any failed check and 2 on wrong arguments. */
    ClearAdObjectCache();
    ShutdownOrvLib();
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
