#pragma once
// The self-update as the windows run it, for tests that serve a release feed on this machine and
// watch the hand-over script replace the port folder's release.
#include "fixtures/within.hpp"

namespace trvs::test {

// What the windows do on "Update", in the launcher's own process, which then ends. Its argument
// is the version the feed must offer; the release's folder in the zip is TarvosRift.
inline constexpr const char* INSTALL_UPDATE = R"(
import os, sys, time
import trvs_launcher as t
import trvs_update as u

r = u.check(t.VERSION)
assert r is not None and r["version"] == sys.argv[1], r
zip = u.download(r, t.UPDATE_DIR)
exe = os.path.basename(t.run_command()[0])
new = os.path.join(t.UPDATE_DIR, "new")
source = u.extract(zip, new, exe)
assert source == os.path.join(new, "TarvosRift"), source
script = u.install_script(source, t.PORT_DIR, os.getpid(), exe, t.UPDATE_DIR, [new, zip])
u.run_script(script)
print("handed over", flush=True)
u.exit_for_update(0.2)
time.sleep(30)
print("still running")
)";

}  // namespace trvs::test
