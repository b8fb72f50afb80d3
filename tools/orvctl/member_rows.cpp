/*
 * Prints directory member records, either as tab-separated text lines written as it goes or as one
 * JSON array written after the loop.
 */
#include "member_rows.h"

#include "json_output.h"
#include "report.h"
#include "text_output.h"

#include <cstdio>

void WriteMemberRows(OrvRecordA const& members, bool json) {
    Json items = Json::array();
    for (unsigned i = 0; i < members.entries(); ++i) {
        OrvRecord const& r = members.index(i);
        if (json)
            items.push_back({{"name", Text(r.getKeyString())},
                             {"dn", Text(r.getValueString())},
                             {"type", teskAdTypeName(r.getCode())},
                             {"principalName", Text(r.getMsgString())},
                             {"guid", Text(r.getGuidString())},
                             {"domain", Text(r.getADfolderstring())}});
        else
            Out(stdout, "%s\t%s\t%s\t%s\n", Text(r.getKeyString()), Text(r.getValueString()),
                teskAdTypeName(r.getCode()), Text(r.getMsgString()));
    }
    // An empty record list writes "[]" in JSON mode and nothing in text mode.
    if (json) WriteJson(items);
}
