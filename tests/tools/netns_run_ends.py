"""scripts/netns-run leaves nothing behind: whatever CMD started in the namespace ends with CMD,
whether CMD exits, crashes or is killed, and when netns-run itself is killed (a test's time-out)
or sent SIGTERM, SIGINT or SIGHUP (what `kill PID`, Popen.terminate() and a closed terminal send),
which it passes on to CMD and everything CMD started.

Usage: netns_run_ends.py PATH-TO-netns-run

Each case's CMD starts two background sleeps whose duration is the case's own mark, then ends as
the case says; once netns-run has returned, no process may still carry the mark."""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

BOUND_S = 20  # only a hang reaches it


def holders(command_line):
    """The pids of the processes whose whole command line is command_line."""
    wanted = command_line.replace(" ", "\0").encode() + b"\0"
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    if f.read() == wanted:
                        found.append(int(name))
            except OSError:
                pass  # it ended meanwhile
    return found


def await_holder(command_line):
    deadline = time.monotonic() + BOUND_S
    while time.monotonic() < deadline:
        pids = holders(command_line)
        if pids:
            return pids[0]
        time.sleep(0.02)
    raise SystemExit(f"never under way: {command_line}")


def run_case(netns_run, what, expected, ending, kill=None):
    mark = f"sleep 600.{os.getpid()}{random.randrange(10**6)}"
    last = f"sleep 300.{os.getpid()}{random.randrange(10**6)}"
    go = os.path.join(tempfile.mkdtemp(), "go")
    # CMD ends only once its sleeps are seen running, so that they are there to be ended.
    script = f"{mark} & {mark} & until [ -e {go} ]; do sleep 0.01; done; {ending.format(last=last)}"
    process = subprocess.Popen([netns_run, "bash", "-c", script])
    await_holder(mark)
    open(go, "w").close()
    if kill == "cmd":
        os.kill(await_holder(last), signal.SIGKILL)
    elif kill == "netns-run":
        process.kill()
    elif kill is not None:
        process.send_signal(kill)
    try:
        status = process.wait(timeout=BOUND_S)
    except subprocess.TimeoutExpired:
        process.kill()
        status = f"still running after {BOUND_S} s"
    # The kernel ends the namespace's processes as its first one ends; they may take a moment.
    deadline = time.monotonic() + BOUND_S
    while holders(mark) and time.monotonic() < deadline:
        time.sleep(0.02)
    left = holders(mark)
    if status != expected or left:
        print(f"FAIL {what}: exit status {status} (expected {expected}), left running: {left}")
        return False
    print(f"ok   {what}")
    return True


def main(netns_run):
    cases = [
        ("CMD exits", 0, "exit 0", None),
        ("CMD crashes", 128 + signal.SIGSEGV, "kill -SEGV $$", None),
        ("CMD killed from outside", 128 + signal.SIGKILL, "{last}", "cmd"),
        ("netns-run killed from outside", -signal.SIGKILL, "{last}", "netns-run"),
    ]
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        # A shell waiting for its command ends on the signal only if the command gets it too.
        cases.append((f"netns-run sent {sig.name}", 128 + sig, "{last}", sig))
    # CMD gets the signal and decides how it ends.
    cases.append(("CMD handles the SIGTERM netns-run was sent", 3, "trap 'exit 3' TERM; {last} & wait", signal.SIGTERM))
    results = [run_case(netns_run, *case) for case in cases]
    # CMD reads netns-run's standard input.
    echoed = subprocess.run([netns_run, "cat"], input=b"through\n", capture_output=True, timeout=BOUND_S)
    results.append(echoed.stdout == b"through\n" and echoed.returncode == 0)
    print(("ok  " if results[-1] else "FAIL") + f" CMD reads standard input: {echoed.stdout!r}")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
