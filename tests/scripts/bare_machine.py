"""A Debian machine with none of the project's packages, as far as a script can tell: a PATH folder holding
the commands of the packages every Debian installation has (priority "required": coreutils, grep, sed,
mawk, util-linux, apt, ...), with the stand-ins of standins/ over dpkg-query, apt-get and id, and sudo when
asked for. The stand-ins keep the machine's package database and a note of each call in a state folder
(see each stand-in's opening comment)."""
import functools
import os
import shutil
import subprocess
import tempfile

STANDINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standins")
BIN_FOLDERS = ("/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin")


@functools.cache
def base_commands():
    """The commands of the packages of priority "required", by name, each at its path on this machine."""
    listed = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Priority}\n"], capture_output=True, text=True,
                            check=True).stdout
    required = [line.split()[0] for line in listed.splitlines() if line.endswith(" required")]
    files = subprocess.run(["dpkg", "-L", *required], capture_output=True, text=True, check=True).stdout
    ours = {os.path.realpath(path) for path in files.splitlines()}
    # By what they resolve to: awk, for one, is a link through the alternatives system, which dpkg -L omits.
    commands = {}
    for folder in BIN_FOLDERS:
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.realpath(path) in ours and os.path.isfile(path) and os.access(path, os.X_OK):
                commands.setdefault(name, path)
    return commands


class BareMachine:
    """The played machine; its environment holds only what a login leaves (PATH, HOME) and the stand-ins'
    settings: its user's id (root by default) and what goes wrong (STANDIN_<NAME>, see standins/apt-get)."""

    def __init__(self, installed=(), removed=(), uid=0, sudo=True, **trouble):
        self.folder = tempfile.mkdtemp(prefix="bare-machine-")
        self.bin = os.path.join(self.folder, "bin")
        os.mkdir(self.bin)
        for tool in ["dpkg-query", "apt-get", "id"] + (["sudo"] if sudo else []):
            os.symlink(os.path.join(STANDINS, tool), os.path.join(self.bin, tool))
        for name, path in base_commands().items():
            if not os.path.lexists(os.path.join(self.bin, name)):
                os.symlink(path, os.path.join(self.bin, name))
        self.write("installed", installed)
        self.write("removed", removed)
        self.write("calls", [])
        self.env = {"PATH": self.bin, "HOME": os.environ.get("HOME", "/root"), "STANDIN_STATE": self.folder,
                    "STANDIN_UID": str(uid), **{f"STANDIN_{name.upper()}": value for name, value in trouble.items()}}

    def write(self, name, lines):
        with open(os.path.join(self.folder, name), "w") as f:
            f.writelines(line + "\n" for line in lines)

    def lines(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read().splitlines()

    def run(self, command, **options):
        return subprocess.run(command, env=dict(self.env, **options.pop("env", {})), capture_output=True, text=True,
                              timeout=120, **options)

    def installs(self):
        """Each apt-get install call: the debconf front end it was given and its packages."""
        calls = [call.split() for call in self.lines("calls") if call.startswith("DEBIAN_FRONTEND=")]
        return [(words[0], [w for w in words[3:] if not w.startswith("-")]) for words in calls if words[2] == "install"]

    def remove(self):
        shutil.rmtree(self.folder)
