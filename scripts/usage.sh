# shellcheck shell=bash
# How the scripts a user runs answer -h/--help: with their opening comment, which says what they do, how
# they are called and the variables they read. Sourced before anything else runs; bash alone, so that it
# answers on a machine that has none of the project's packages.

# The opening comment of the script that sourced this file.
opening_comment()
{
  local line
  {
    read -r line # the #! line
    while IFS= read -r line && [[ $line == "#"* ]]; do
      line=${line#\#}
      echo "${line# }"
    done
  } < "$0"
}

# Prints the usage and exits: on stdout with status 0, or on stderr with the status given.
#   usage [STATUS]
usage()
{
  if [ "${1:-0}" = 0 ]; then
    opening_comment
    exit 0
  fi
  opening_comment >&2
  exit "$1"
}

# -h or --help: the usage; a word that begins with "-" (these scripts take no options) or more than MOST
# words: the usage on stderr, status 2.
#   take_arguments MOST "$@"
take_arguments()
{
  local most=$1 argument
  shift
  for argument; do
    case $argument in
      -h | --help) usage ;;
      -*)
        echo "${0##*/}: unknown option $argument" >&2
        usage 2
        ;;
      *) ;;
    esac
  done
  if [ $# -gt "$most" ]; then
    echo "${0##*/}: $# arguments, more than the $most it takes" >&2
    usage 2
  fi
}
