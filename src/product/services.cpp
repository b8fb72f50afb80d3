// The product's Windows service kinds.
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvTesk.h>

namespace {

// Holds one service kind. prefix and suffix build the service name, shortName is the map name, and
// logon and startup are returned as they are.
struct ServiceRow {
    char16_t const* prefix;
    char16_t const* suffix;
    char16_t const* shortName;
    TESKAD_SERVICE_TYPE kind;
    unsigned char logon;
    unsigned char startup;
};

// Rows must stay in enum order from SVC_NONE to SVC_SYNC, because row() indexes this table by the
// kind's value.
ServiceRow const kServiceTable[] = {
    {u"none", u"none", u"none", SVC_NONE, 0, 0},
    {u"Velcor TESK", u"Distributor", u"Distrib", SVC_DISTRIBUTOR, 1, 0},
    {u"Velcor TESK", u"LoggerA", u"LoggerA", SVC_LOGGERA, 1, 0},
    {u"Velcor TESK", u"LoggerB", u"LoggerB", SVC_LOGGERB, 1, 0},
    {u"Apache Tomcat", u"Tomcat5", u"Tomcat5", SVC_TOMCAT, 1, 1},
    {u"Velcor Recording and Statistics Service", u"qornRASCAL", u"qornRASCAL", SVC_RECSTAT, 1, 0},
    {u"Velcor Sync Service", u"qornSync", u"qornSync", SVC_SYNC, 1, 0},
};

// Out-of-range kinds read the "none" row rather than memory past the table.
ServiceRow const& row(TESKAD_SERVICE_TYPE kind) {
    return kind >= SVC_NONE && kind <= SVC_SYNC ? kServiceTable[kind] : kServiceTable[SVC_NONE];
}

} // namespace

OrvString OrvTesk::getServiceName(OrvString instanceDn, TESKAD_SERVICE_TYPE kind) {
    ServiceRow const& r = row(kind);
    // These three kinds use the suffix alone. Other kinds join prefix, the first DN component's
    // value and suffix with spaces. For example, if that value is Inst1, SVC_LOGGERA gives "Velcor
    // TESK Inst1 LoggerA".
    if (kind == SVC_TOMCAT || kind == SVC_RECSTAT || kind == SVC_SYNC) return OrvString(r.suffix);
    OrvRecordA parts;
    parts.parseDN(instanceDn);
    return OrvString(r.prefix) + OrvString(u" ") + parts.index(0).getValueString() +
           OrvString(u" ") + OrvString(r.suffix);
}

OrvString OrvTesk::getServiceMapOrvName(TESKAD_SERVICE_TYPE kind) {
    return OrvString(row(kind).shortName);
}

unsigned char OrvTesk::isServiceLogon(TESKAD_SERVICE_TYPE kind) {
    return row(kind).logon;
}

unsigned char OrvTesk::isServiceStartup(TESKAD_SERVICE_TYPE kind) {
    return row(kind).startup;
}
