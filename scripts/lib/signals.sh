# Signal helpers of scripts/netns-run, sourced by it.

# wait_child PID: waits until the child PID has ended, also when a trapped signal interrupts the
# wait, and sets child_status to its exit status (128 + N when a signal N ended it).
wait_child() {
  local status
  while :; do
    wait "$1" && child_status=0 || child_status=$?
    # A trap's signal ends `wait` early, with a status above 128, while the child still runs.
    kill -0 "$1" 2>/dev/null || break
  done
  # The trap may have ended the last wait just before the child ended: then its status is still
  # there to ask for (127: it was the status already).
  if [ "$child_status" -gt 128 ]; then
    wait "$1" 2>/dev/null && child_status=0 || {
      status=$?
      [ "$status" -eq 127 ] || child_status=$status
    }
  fi
}

# exit_for_signal NAME: ends this script with the status of a program that signal NAME ended.
exit_for_signal() {
  exit $((128 + $(kill -l "$1")))
}

# catches PID NAME: whether process PID has a handler for signal NAME. The first process of a PID
# namespace takes from outside only the signals it has a handler for.
catches() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> ($(kill -l "$2") - 1)) & 1))
}

# in_terminal_foreground: whether this shell is in the foreground process group of its terminal,
# where a signal typed at the terminal reaches every process of the group.
in_terminal_foreground() {
  local stat
  # /proc/PID/stat: pid (comm) state ppid pgrp session tty_nr tpgid ...; read without a child
  # process, which a signal handler had better not start.
  read -r stat </proc/$$/stat || return 1
  stat=${stat##*) }
  set -- $stat
  [ "$3" = "$6" ]
}
