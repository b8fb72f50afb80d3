#pragma once
// The current domain, the forest's domains and the external trusts, as text or JSON; `demo`
// shows them too.
int ShowDomains(bool json);
