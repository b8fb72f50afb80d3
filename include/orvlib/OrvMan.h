#pragma once
// OrvMan: the directory manager's static operations.
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>
#include <orvlib/export.h>

class ORVLIB_API OrvMan {
public:
    // A random integer in [low, high); 0 when high is not greater than low.
    static int randomDigits(int low, int high);
    // `count` random decimal digits.
    static OrvString stringRandomNumber(int count);

    // The system report and the name report (report lines, see OrvRecordA::insertRep).
    static void reportSysInfo(OrvRecordA& out);
    static void reportNameInfo(OrvString const& name, int type, OrvRecordA& out);
    // Prints a report to the named file (appending), or to standard output when it is empty.
    static void printReport(OrvRecordA const& report, OrvString const& fileName);
    static void printReport(OrvStringA const& lines, OrvString const& fileName);
};
