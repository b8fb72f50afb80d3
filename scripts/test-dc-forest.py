#!/usr/bin/python3
# test-dc-forest.py - joins two running test DCs into two forests that trust each other.
# Called by test-dc (run it with the distribution's /usr/bin/python3, which has Samba's
# modules) inside a mount namespace whose /etc/resolv.conf names the first DC's DNS server,
# so that samba-tool finds the partner's DC by name without touching the machine's files.
#
#   test-dc-forest.py CORP_SETTINGS PARTNER_SETTINGS PARTNER_USER PARTNER_USER_PASSWORD
#
# The settings files are the DCs' test-dc.settings. What it does:
#  * each DC's DNS gets a zone for the other domain with its DC's A and SRV records (a
#    static copy: Samba 4.17 has no conditional forwarders, and two plain forwarders
#    pointing at each other would loop on unknown names);
#  * a two-way forest trust, created on both sides;
#  * the partner forest's users the tests expect, mirroring the embedded demo world: the
#    user (CN=Paula Park,CN=Users) in the global group PartnerStaff, and in the first forest
#    OU=Staff with the domain-local group "Partner Access" holding her as a foreign principal.
import shlex
import sys

import ldb
from samba import credentials, param
from samba.dcerpc import security
from samba.ndr import ndr_unpack
from samba.netcmd.main import cmd_sambatool
from samba.samdb import SamDB


def settings(path):
    out = {}
    for line in open(path):
        if "=" in line and not line.startswith("#"):
            key, value = line.rstrip("\n").split("=", 1)
            out[key] = shlex.split(value)[0] if value else ""
    return out


def tool(*args):
    rc = cmd_sambatool()._run("samba-tool", *args)
    if rc not in (None, 0):
        sys.exit("test-dc-forest: samba-tool %s failed" % " ".join(args[:3]))


def admin(dc):
    # NTLM as DOMAIN\Administrator: no Kerberos configuration needed for the DNS RPC calls
    return ["-U", "%s\\Administrator%%%s" % (dc["NETBIOS"], dc["ADMIN_PASSWORD"]),
            "--use-kerberos=off", "-s", dc["CONF"]]


def copy_zone(at, of):
    """A zone for `of`'s domain in `at`'s DNS, answering the DC locator's questions."""
    server, zone, host = at["IP"], of["DNSDOMAIN"], of["HOSTNAME_SHORT"]
    tool("dns", "zonecreate", server, zone, *admin(at))
    records = [
        (host, "A", of["IP"]),
        ("_ldap._tcp.dc._msdcs", "SRV", "%s 389 0 100" % of["FQDN"]),
        ("_ldap._tcp", "SRV", "%s 389 0 100" % of["FQDN"]),
        ("_kerberos._tcp", "SRV", "%s 88 0 100" % of["FQDN"]),
        ("_kerberos._tcp.dc._msdcs", "SRV", "%s 88 0 100" % of["FQDN"]),
        ("_gc._tcp", "SRV", "%s 3268 0 100" % of["FQDN"]),
    ]
    for name, rtype, data in records:
        tool("dns", "add", server, zone, name, rtype, data, *admin(at))


def samdb(dc):
    lp = param.LoadParm()
    lp.load(dc["CONF"])
    creds = credentials.Credentials()
    creds.guess(lp)
    creds.set_username("Administrator")
    creds.set_domain(dc["NETBIOS"])
    creds.set_password(dc["ADMIN_PASSWORD"])
    creds.set_kerberos_state(credentials.DONT_USE_KERBEROS)
    return SamDB(url="ldap://%s" % dc["IP"], credentials=creds, lp=lp)


def main():
    corp, partner = settings(sys.argv[1]), settings(sys.argv[2])
    user, password = sys.argv[3], sys.argv[4]
    for dc, path in ((corp, sys.argv[1]), (partner, sys.argv[2])):
        dc["CONF"] = path.rsplit("/", 1)[0] + "/etc/smb.conf"

    copy_zone(corp, partner)
    copy_zone(partner, corp)

    # The remote side's LSA is only reachable over SMB (the partner runs smbd); validation
    # would need winbindd on this side too.
    tool("domain", "trust", "create", partner["DNSDOMAIN"], "--type=forest",
         "--direction=both", "--create-location=both", "--skip-validation",
         "--ipaddress=%s" % partner["IP"], *admin(partner)[:2], "--use-kerberos=off",
         "-s", corp["CONF"])

    p = samdb(partner)
    base = p.domain_dn()
    # The UPN is user@domain; the entries are named as in the demo world.
    p.newuser(user, password, givenname="Paula", surname="Park")
    p.setexpiry("(sAMAccountName=%s)" % user, 0, no_expiry_req=True)
    p.newgroup("PartnerStaff", grouptype=-2147483646)
    p.add_remove_group_members("PartnerStaff", [user], add_members_operation=True)
    for old, new in ((user, "Paula Park"), ("PartnerStaff", "Partner Staff")):
        p.rename(ldb.Dn(p, "CN=%s,CN=Users,%s" % (old, base)),
                 ldb.Dn(p, "CN=%s,CN=Users,%s" % (new, base)))
    found = p.search(base=base, expression="(sAMAccountName=%s)" % user, attrs=["objectSid"])
    sid = str(ndr_unpack(security.dom_sid, found[0]["objectSid"][0]))

    c = samdb(corp)
    staff = "OU=Staff,%s" % c.domain_dn()
    c.add({"dn": staff, "objectClass": "organizationalUnit"})
    c.add({"dn": "CN=Partner Access,%s" % staff, "objectClass": "group",
           "sAMAccountName": "PartnerAccess", "groupType": "-2147483644"})
    m = ldb.Message(ldb.Dn(c, "CN=Partner Access,%s" % staff))
    m["member"] = ldb.MessageElement("<SID=%s>" % sid, ldb.FLAG_MOD_ADD, "member")
    c.modify(m)  # the foreign principal is created on the way


if __name__ == "__main__":
    main()
