# The parts of a run that scripts/demo and scripts/try-launcher start (the launcher, the simulators, the
# screen, ...): each started in a process group of its own, and stopped one part after the other, each
# told on stderr as it goes. Sourced; $run_name names the script in what it prints.

# A part runs in a process group of its own, as a job of a terminal's shell does: Ctrl-C reaches the script
# alone, which then stops the parts in order (the X server and the simulators would end on it at once,
# under the programs that still close with them).
apart()
{
  set -m
  "$@" &
  set +m
}

# The given processes that have not ended (an ended one that its parent has not reaped holds nothing).
alive()
{
  [ $# -gt 0 ] || return 0
  ps -o pid=,stat= -p "$(IFS=,; echo "$*")" 2>/dev/null | awk '$2 !~ /^Z/ { print $1 }'
}

# Every process started under the given one.
descendants()
{
  local parent=$1 child
  for child in $(ps -o pid= --ppid "$parent" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Stops one part, telling it first: SIGTERM to its processes closes each as its own close does, which takes
# as long as that close (a wait dialog, a sign-out); what is still there after SECONDS gets SIGKILL.
#   stop_part WHAT SECONDS PID...
stop_part()
{
  local what=$1 seconds=$2 left
  shift 2
  left=$(alive "$@")
  [ -n "$left" ] || return 0
  echo "$run_name: stopping $what ..." >&2
  kill -TERM $left 2>/dev/null
  for _ in $(seq $((seconds * 20))); do
    left=$(alive $left)
    [ -n "$left" ] || return 0
    sleep 0.05
  done
  kill -KILL $left 2>/dev/null
}

# Stops the launcher started with apart, in the order its user closes it: first the programs it started
# (its process group holds them, one that outlived it included), which it waits for, then the launcher,
# which signs out as its close does.
stop_launcher()
{
  local launcher=$1 programs names
  programs=$(alive $(pgrep -g "$launcher") | grep -vx "$launcher")
  if [ -n "$programs" ]; then
    names=$(for p in $programs; do basename "$(ps -o args= -p "$p" | cut -d" " -f1)"; done | sort -u | xargs)
    stop_part "what the launcher started ($names)" 30 $programs
  fi
  stop_part "the launcher" 30 "$launcher"
  kill -KILL -- -"$launcher" 2>/dev/null  # a program it started while it closed
}
