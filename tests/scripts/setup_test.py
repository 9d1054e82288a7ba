#!/usr/bin/env python3
"""scripts/setup on machines that lack packages, played by the stand-ins of standins/ (dpkg-query, apt-get,
id and sudo, which answer as Debian's do, exit statuses included; see bare_machine.py): what it asks
apt-get to install, its exit status and what it says, for a machine missing every package, the same
machine again (nothing missing: silent), one missing a few (one removed with its configuration kept), a
user who is not root with sudo and without, a package the registry does not know, the registry out of
reach and an install that fails in dpkg. Usage: setup_test.py SCRIPTS_SETUP"""
import re
import sys

from bare_machine import BareMachine

def main():
    script = sys.argv[1]
    failures = []

    def check(case, machine, status, said, installs, calls=None):
        run = machine.run([script])
        told = run.stdout + run.stderr
        if run.returncode != status:
            failures.append(f"{case}: status {run.returncode}, not {status}; it said: {told!r}")
        for pattern in said:
            if not re.search(pattern, told):
                failures.append(f"{case}: nothing matching {pattern!r} in what it said: {told!r}")
        if not said and told:
            failures.append(f"{case}: it said {told!r}, where nothing was to be said")
        if machine.installs() != installs:
            failures.append(f"{case}: apt-get install calls {machine.installs()}, not {installs}")
        if calls is not None and machine.lines("calls") != calls:
            failures.append(f"{case}: calls {machine.lines('calls')}, not {calls}")

    # Every package missing: each installed, in one apt-get install after an update, said first.
    bare = BareMachine()
    run = bare.run([script])
    everything = bare.lines("installed")
    if run.returncode != 0 or len(everything) < 40:
        sys.exit(f"FAIL: a machine missing every package: status {run.returncode}, installed {everything}, "
                 f"it said {run.stdout + run.stderr!r}")
    if run.stderr != f"setup: installing {' '.join(everything)} (apt-get; a first set-up takes minutes)\n":
        failures.append(f"every package missing: it said {run.stderr!r}")
    if bare.lines("calls")[0] != "DEBIAN_FRONTEND=noninteractive apt-get update -qq":
        failures.append(f"every package missing: calls {bare.lines('calls')}")
    for tool in ["shellcheck", "procps", "iproute2"]:
        if tool not in everything:
            failures.append(f"{tool} is not among the packages setup installs: {everything}")
    # The same machine again: nothing missing, nothing said, no apt-get at all.
    bare.write("calls", [])
    check("nothing missing", bare, 0, [], [], calls=[])
    bare.remove()

    few = ["cmake", "shellcheck", "ffmpeg", "procps"]
    some = [p for p in everything if p not in few]
    noninteractive = "DEBIAN_FRONTEND=noninteractive"
    cases = [
        # case, machine, status, what it says (patterns), the apt-get install calls
        ("a few missing, one removed with its configuration kept",
         BareMachine(installed=some, removed=["ffmpeg"]), 0, [f"^setup: installing {' '.join(few)} "],
         [(noninteractive, few)]),
        ("not root, with sudo", BareMachine(installed=some, uid=1000), 0, [f"^setup: installing {' '.join(few)} "],
         [(noninteractive, few)]),
        ("not root, without sudo", BareMachine(installed=some, uid=1000, sudo=False), 1,
         ["installing the 4 missing packages takes root", r"su -c scripts/setup", f"apt-get install {' '.join(few)}"], []),
        ("a package the registry does not know", BareMachine(installed=some, unknown="shellcheck"), 1,
         ["the package registry does not know shellcheck", "sources.list"], [(noninteractive, few)]),
        ("the registry out of reach", BareMachine(installed=some, unreachable="1"), 1,
         ["the package registry could not be reached", "Temporary failure resolving 'deb.debian.org'",
          "network"], [(noninteractive, few)]),
        ("apt-get failing in dpkg, through sudo", BareMachine(installed=some, uid=1000, dpkg_fails="1"), 1,
         [r"apt-get install \(through sudo\) failed with status 100",
          r"dpkg returned an error code \(1\)", f"Mend the cause above.*apt-get install {' '.join(few)}"],
         [(noninteractive, few)]),
    ]
    for case, machine, status, said, installs in cases:
        check(case, machine, status, said, installs)
        machine.remove()
    if failures:
        sys.exit("FAIL:\n" + "\n".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()
