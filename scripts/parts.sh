# shellcheck shell=bash
# The parts of a run that scripts/demo and scripts/try-launcher start (the launcher, the simulators, the
# screen, ...): each started in a process group of its own, and stopped in order, each part told on stderr
# as it starts and as the stop waits for it. Sourced; $run_name names the script in what it prints.
# shellcheck disable=SC2154 # run_name is the sourcing script's
# shellcheck disable=SC2086,SC2206 # lists of process ids go as one string of words ("PID..."), split where used

# Tells a part as it starts, by the name its stop tells it by: until the run is up, a start that waits for
# a slow part is not silent.
starting()
{
  echo "$run_name: starting $1 ..." >&2
}

# A part runs in a process group of its own, as a job of a terminal's shell does: Ctrl-C reaches the script
# alone, which then stops the parts in order (the X server and the simulators would end on it at once,
# under the programs that still close with them).
apart()
{
  set -m
  "$@" &
  set +m
}

# Starts openbox on $DISPLAY and waits until it manages windows: it names itself on the screen before it
# takes the windows already there and starts its event loop, and a window mapped in between is never shown.
# Its start-up command runs after that. Its log goes to FOLDER/openbox.log; sets window_manager. Fails when
# openbox is not ready within a minute: a screen without it shows no window.
#   start_window_manager FOLDER
start_window_manager()
{
  rm -f "$1/openbox.ready"
  # openbox splits its start-up command as a shell does: the folder in single quotes, each of its own
  # quotes ended, escaped and begun again.
  apart openbox --startup "touch '${1//\'/\'\\\'\'}/openbox.ready'" > "$1/openbox.log" 2>&1
  window_manager=$!
  for _ in $(seq 600); do
    [ -e "$1/openbox.ready" ] && return 0
    sleep 0.1
  done
  echo "$run_name: openbox did not start (its log: $1/openbox.log)" >&2
  return 1
}

# Starts the screen: Xvfb on the display DISPLAY_NAME (":N"), or on one it finds free when none is given,
# with openbox; sets DISPLAY, x_server and window_manager, Xvfb's log in FOLDER/xvfb.log. Xvfb names its
# display once it takes connections (-displayfd): one that ends before, as when another server holds the
# display, fails the start with what it said, and the run goes on with no other server.
#   start_screen FOLDER WIDTHxHEIGHT [DISPLAY_NAME]
start_screen()
{
  local folder=$1 size=$2 display=${3:-} running
  starting "the screen (Xvfb and openbox)"
  rm -f "$folder/display"
  exec 3> "$folder/display"
  apart Xvfb ${display:+"$display"} -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 2> "$folder/xvfb.log"
  x_server=$!
  exec 3>&-
  for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    running=$(alive "$x_server")
    if [ -z "$running" ]; then
      echo "$run_name: the X server did not start${display:+ on $display}; it said:" >&2
      cat "$folder/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  read -r display < "$folder/display"
  export DISPLAY=:$display
  # No key repeat: without a keyboard, keys come from tools such as xdotool, and on a busy machine the
  # release of a key may come later than the repeat delay, which would type it again. Xvfb's -r only clears
  # the core protocol's flag and leaves the keyboard extension's repeat on, which brings the flag back once
  # the server next recomputes the keyboard's controls; xset turns off both (-noreset keeps it so).
  xset r off
  start_window_manager "$folder"
}

# The D-Bus address of the Unix socket PATH: each byte of the path other than a letter, a digit and
# -_/.* is written %XX, as the bus reads it (a blank or a comma would end the path there).
#   dbus_address PATH
dbus_address()
{
  local LC_ALL=C path=$1 address="unix:path=" byte i
  for ((i = 0; i < ${#path}; i++)); do
    byte=${path:i:1}
    [[ $byte == [-0-9A-Za-z_/.*] ]] || printf -v byte '%%%02X' "'$byte"
    address+=$byte
  done
  echo "$address"
}

# The given processes that have not ended (an ended one that its parent has not reaped holds nothing). Read
# from /proc without a process of its own: it is asked again and again while a part closes, on machines
# where a process start is slow.
alive()
{
  local pid stat
  for pid in "$@"; do
    { read -r stat < "/proc/$pid/stat"; } 2>/dev/null || continue
    stat=${stat##*) }
    [ "${stat%% *}" = Z ] || echo "$pid"
  done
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

# Stops parts at once, none of which closes with another, and tells each as it waits for it: SIGTERM to their
# processes closes each as its own close does, which takes as long as that close (a wait dialog, a
# sign-out); what is still there after SECONDS gets SIGKILL. A part with nothing left running is not told.
#   stop_parts SECONDS WHAT "PID..." [WHAT "PID..."]...
stop_parts()
{
  local seconds=$1 parts=() all=() left
  shift
  while [ $# -gt 0 ]; do
    left=$(alive $2)
    [ -n "$left" ] && parts+=("$1" "$left") && all+=($left)
    shift 2
  done
  [ ${#all[@]} -gt 0 ] || return 0
  kill -TERM "${all[@]}" 2>/dev/null
  set -- "${parts[@]}"
  while [ $# -gt 0 ]; do
    echo "$run_name: stopping $1 ..." >&2
    await_end "$seconds" "$2"
    shift 2
  done
}

# Waits for the given processes to end; what is still there after SECONDS gets SIGKILL.
#   await_end SECONDS "PID..."
await_end()
{
  local left=$2
  for _ in $(seq $(($1 * 20))); do
    left=$(alive $left)
    [ -n "$left" ] || return 0
    sleep 0.05
  done
  kill -KILL $left 2>/dev/null
}

# Stops the screen a run started (Xvfb with openbox), told as one part: the window manager first, then the
# X server. A client that sees its server go says so ("X connection to :N broken"), which the window manager
# did when both were stopped at once.
#   stop_screen "WINDOW_MANAGER_PID" "X_SERVER_PID"
stop_screen()
{
  local window_manager server
  window_manager=$(alive $1)
  server=$(alive $2)
  [ -n "$window_manager$server" ] || return 0
  echo "$run_name: stopping the screen (Xvfb and openbox) ..." >&2
  [ -n "$window_manager" ] && kill -TERM $window_manager 2>/dev/null && await_end 10 "$window_manager"
  [ -n "$server" ] && kill -TERM $server 2>/dev/null && await_end 10 "$server"
  return 0
}

# Stops the launcher started with apart, in the order its user closes it: first the programs it started
# (its process group holds them, one that outlived it included), which it waits for, then the launcher,
# which signs out as its close does.
stop_launcher()
{
  local launcher=$1 group programs="" names="" program first
  group=$(pgrep -g "$launcher")
  group=$(alive $group)
  for program in $group; do
    [ "$program" = "$launcher" ] || programs+="$program "
  done
  for program in $programs; do
    { IFS= read -r -d '' first < "/proc/$program/cmdline"; } 2>/dev/null || continue
    [[ " $names " == *" ${first##*/} "* ]] || names+=" ${first##*/}"
  done
  [ -n "$programs" ] && stop_parts 30 "what the launcher started (${names# })" "$programs"
  stop_parts 30 "the launcher" "$launcher"
  kill -KILL -- -"$launcher" 2>/dev/null  # a program it started while it closed
}
