"""Objects the SDK ends on its own while a program still refers to them, and objects whose SDK
object uses another that it does not hold. Each row is an ordinary program (ended_child.py) run in
a child interpreter with freed memory poisoned, bounded in time (a call that reaches a lock in
freed memory waits for ever): what it kept is still whole (kept, dropped), or every call on it
raises ReferenceError naming what ended it (refused)."""
import os
import subprocess
import sys

import pytest

from netns_helpers import in_loopback_network

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ended_child.py")
BOUND_S = 120  # far above a case's run; only a hang reaches it

CASES = [
    # a list of the program's own holds the features it was given, and so their device
    ("list_of_a_dropped_device", "kept"),
    # factories and stores handed to a callback are valid only during it
    ("register_factory_kept", "refused"),
    ("genapi_factory_kept", "refused"),
    ("register_store_kept", "refused"),
    # the registers of a soft device end when it stops
    ("register_across_stop", "refused"),
    # the features of a device end when it connects again (its node map is made anew)
    ("feature_across_reconnect", "refused"),
    # a serial port holds the adapter it was opened with
    ("serial_port_of_a_local_adapter", "kept"),
    # an adapter watching a feature forgets it by name, not by the address of a feature since freed
    ("adapter_watching_across_reconnect", "dropped"),
]


@pytest.mark.parametrize("case, outcome", CASES, ids=[case for case, _ in CASES])
def test_an_object_the_sdk_ends_is_never_freed_memory(case, outcome):
    env = dict(os.environ, MALLOC_PERTURB_="165")
    try:
        child = subprocess.run(in_loopback_network(sys.executable, CHILD, case), capture_output=True, text=True,
                               timeout=BOUND_S, env=env)
    except subprocess.TimeoutExpired as expired:
        pytest.fail("the child still waits: %s" % expired.output)
    output = child.stdout + child.stderr
    assert child.returncode == 0, output
    assert "outcome: " + outcome in child.stdout.splitlines(), output
