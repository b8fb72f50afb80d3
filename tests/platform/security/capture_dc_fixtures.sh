#!/usr/bin/env bash
# Regenerates dc_fixtures.inc (loaded by dc_fixtures.cpp) from a fresh Samba AD domain
# controller (scripts/test-dc):
# an OU carrying the product's seven Setup-group entries plus entries that exercise CREATOR
# OWNER, generic rights, no-propagate, object-inherit and inherited object types; children of
# several classes created under it (the DC computes their inherited entries); the domain root
# and CN=Users; and the schema's default descriptors of the classes used.
#   usage: capture_dc_fixtures.sh EMPTY_DIR [path/to/test-dc]   (as root; about 20 s)
set -euo pipefail
dir=${1:?empty directory for the DC}
testdc=${2:-$(cd "$(dirname "$0")/../../.." && pwd)/scripts/test-dc}
here=$(cd "$(dirname "$0")" && pwd)
env=$dir.env
TEST_DC_IP=${TEST_DC_IP:-127.0.0.7} bash "$testdc" start "$dir" > "$env"
trap 'bash "$testdc" stop "$dir" >/dev/null 2>&1 || true' EXIT
set -a; . "$env"; set +a
export LDAPTLS_CACERT=$ORV_TEST_LDAP_CACERT
B=$ORV_TEST_BASE_DN S=$ORV_TEST_DOMAIN_SID
AD=(-x -H "$ORV_TEST_LDAP_URI" -D "$ORV_TEST_ADMIN_UPN" -w "$ORV_TEST_ADMIN_PASSWORD")
work=$(mktemp -d)

printf 'dn: OU=SecTest,%s\nobjectClass: organizationalUnit\n\ndn: CN=SecTest_Setup,OU=SecTest,%s\nobjectClass: group\nsAMAccountName: SecTest_Setup\ngroupType: -2147483644\n' "$B" "$B" | ldapadd "${AD[@]}" >/dev/null
G=$(ldapsearch -LLL -o ldif-wrap=no "${AD[@]}" -b "CN=SecTest_Setup,OU=SecTest,$B" -s base objectSid \
    | /usr/bin/python3 -c 'import sys,base64
from samba.dcerpc import security
from samba.ndr import ndr_unpack
for l in sys.stdin:
    if l.startswith("objectSid::"): print(ndr_unpack(security.dom_sid, base64.b64decode(l.split("::")[1])))')
D="D:AI(A;;RPWPCRCCDCLCLORCWOWDSDDTSW;;;SY)(A;;RPWPCRCCDCLCLORCWOWDSDDTSW;;;DA)(OA;;CCDC;bf967a86-0de6-11d0-a285-00aa003049e2;;AO)(OA;;CCDC;bf967aba-0de6-11d0-a285-00aa003049e2;;AO)(OA;;CCDC;bf967a9c-0de6-11d0-a285-00aa003049e2;;AO)(OA;;CCDC;bf967aa8-0de6-11d0-a285-00aa003049e2;;PO)(A;;RPLCLORC;;;AU)(A;;RPLCLORC;;;ED)(OA;;CCDC;4828cc14-1437-45bc-9b07-ad6f015e5f28;;AO)"
D+="(OA;CIIO;DT;;;$G)(OA;CIIO;WD;;;$G)(OA;CI;CCDC;bf967aa5-0de6-11d0-a285-00aa003049e2;;$G)(OA;CIIO;CC;bf967a9c-0de6-11d0-a285-00aa003049e2;;$G)(OA;CIIO;RPWP;bf9679c0-0de6-11d0-a285-00aa003049e2;bf967a9c-0de6-11d0-a285-00aa003049e2;$G)(OA;CI;CCDCLCSWRPWPDTLOCRSDRCWDWO;bf967aba-0de6-11d0-a285-00aa003049e2;;$G)(OA;CI;CCDC;bf967aba-0de6-11d0-a285-00aa003049e2;;$G)"
D+="(A;CI;GA;;;CO)(A;CINP;RP;;;DU)(OD;CI;WP;bf9679c0-0de6-11d0-a285-00aa003049e2;;DU)(A;OI;RC;;;WD)(OA;CIIO;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;AU)(A;CI;GR;;;BU)(OA;CINP;CR;00299570-246d-11d0-a768-00aa006e0529;bf967aba-0de6-11d0-a285-00aa003049e2;PS)"
NEW=$(/usr/bin/python3 -c 'import sys,base64
from samba.dcerpc import security
from samba.ndr import ndr_pack
print(base64.b64encode(ndr_pack(security.descriptor.from_sddl(sys.argv[1], security.dom_sid(sys.argv[2])))).decode())' "$D" "$S")
printf 'dn: OU=SecTest,%s\nchangetype: modify\nreplace: nTSecurityDescriptor\nnTSecurityDescriptor:: %s\n' "$B" "$NEW" \
  | ldapmodify "${AD[@]}" -e '!1.2.840.113556.1.4.801=MAMCAQQ=' >/dev/null
printf 'dn: OU=Child,OU=SecTest,%s\nobjectClass: organizationalUnit\n\ndn: CN=g1,OU=SecTest,%s\nobjectClass: group\nsAMAccountName: sectest_g1\ngroupType: -2147483644\n\ndn: CN=u1,OU=SecTest,%s\nobjectClass: user\nsAMAccountName: sectest_u1\n\ndn: OU=Grand,OU=Child,OU=SecTest,%s\nobjectClass: organizationalUnit\n\ndn: CN=u2,OU=Child,OU=SecTest,%s\nobjectClass: user\nsAMAccountName: sectest_u2\n\ndn: CN=c1,OU=SecTest,%s\nobjectClass: container\n' \
  "$B" "$B" "$B" "$B" "$B" "$B" | ldapadd "${AD[@]}" >/dev/null
for o in "OU=SecTest,$B" "OU=Child,OU=SecTest,$B" "CN=g1,OU=SecTest,$B" "CN=u1,OU=SecTest,$B" \
         "OU=Grand,OU=Child,OU=SecTest,$B" "CN=u2,OU=Child,OU=SecTest,$B" "CN=c1,OU=SecTest,$B" "$B" "CN=Users,$B"; do
  ldapsearch -LLL -o ldif-wrap=no "${AD[@]}" -b "$o" -s base nTSecurityDescriptor
done > "$work/all.ldif"
for c in Organizational-Unit Group User Container; do
  ldapsearch -LLL -o ldif-wrap=no "${AD[@]}" -b "CN=$c,CN=Schema,CN=Configuration,$B" -s base defaultSecurityDescriptor
done > "$work/schema.ldif"
# Step 2: an explicit DACL write on OU=Grand, then a user and an OU below it.
W="D:(A;;GA;;;AU)(A;;RP;;;CO)(A;CIIO;GW;;;AU)(A;CI;GX;;;WD)(A;ID;RC;;;BA)(OA;CI;RP;;bf967aba-0de6-11d0-a285-00aa003049e2;CO)"
NEW=$(/usr/bin/python3 -c 'import sys,base64
from samba.dcerpc import security
from samba.ndr import ndr_pack
print(base64.b64encode(ndr_pack(security.descriptor.from_sddl(sys.argv[1], security.dom_sid(sys.argv[2])))).decode())' "$W" "$S")
printf 'dn: OU=Grand,OU=Child,OU=SecTest,%s\nchangetype: modify\nreplace: nTSecurityDescriptor\nnTSecurityDescriptor:: %s\n' "$B" "$NEW" \
  | ldapmodify "${AD[@]}" -e '!1.2.840.113556.1.4.801=MAMCAQQ=' >/dev/null
printf 'dn: CN=u3,OU=Grand,OU=Child,OU=SecTest,%s\nobjectClass: user\nsAMAccountName: sectest_u3\n\ndn: OU=G2,OU=Grand,OU=Child,OU=SecTest,%s\nobjectClass: organizationalUnit\n' \
  "$B" "$B" | ldapadd "${AD[@]}" >/dev/null
for o in "OU=Grand,OU=Child,OU=SecTest,$B" "CN=u3,OU=Grand,OU=Child,OU=SecTest,$B" "OU=G2,OU=Grand,OU=Child,OU=SecTest,$B"; do
  ldapsearch -LLL -o ldif-wrap=no "${AD[@]}" -b "$o" -s base nTSecurityDescriptor
done > "$work/step2.ldif"
/usr/bin/python3 - "$work" "$S" "$here/dc_fixtures.inc" <<'PY'
import sys, base64
from samba.dcerpc import security
from samba.ndr import ndr_unpack
work, dom, outpath = sys.argv[1:4]
def chunk(s, n=96): return '\n'.join('     "%s"' % s[i:i+n] for i in range(0, len(s), n))
out = ['// Generated by capture_dc_fixtures.sh from a Samba 4.17 AD domain controller (test-dc).',
       "// Each entry: the object, its nTSecurityDescriptor as read (hex), and Samba's own SDDL of it.",
       '// Do not edit by hand; rerun the script.',
       'constexpr char const* kDcDomainSid = "%s";' % dom,
       'struct DcFixture { char const* dn; char const* hex; char const* sddl; };',
       'constexpr DcFixture kDcDescriptors[] = {']
def fixtures(path):
    dn = None
    for l in open(path).read().splitlines():
        if l.startswith('dn: '): dn = l[4:]
        if l.startswith('nTSecurityDescriptor::'):
            raw = base64.b64decode(l.split('::', 1)[1].strip())
            sddl = ndr_unpack(security.descriptor, raw).as_sddl(security.dom_sid(dom))
            out.append('    {"%s",\n%s,\n%s},' % (dn, chunk(raw.hex()), chunk(sddl)))
fixtures(work + '/all.ldif')
out += ['};', 'struct DcDefaultSd { char const* cls; char const* sddl; };', 'constexpr DcDefaultSd kDcDefaultSds[] = {']
names = iter(['organizationalUnit', 'group', 'user', 'container'])
for l in open(work + '/schema.ldif').read().splitlines():
    if l.startswith('defaultSecurityDescriptor: '):
        out.append('    {"%s",\n%s},' % (next(names), chunk(l.split(': ', 1)[1])))
out.append('};')
out += ['// Second step: OU=Grand after an explicit DACL write (generic rights, CREATOR OWNER, an entry',
        '// marked inherited), then a user and an OU created below it.',
        'constexpr DcFixture kDcStep2[] = {']
fixtures(work + '/step2.ldif')
out.append('};')
open(outpath, 'w').write('\n'.join(out) + '\n')
PY
echo "wrote $here/dc_fixtures.inc" >&2
