"""Objects the SDK ends while other threads call them: a status display polling features while
the device connects again, a monitor reading a soft device's register while it stops and starts,
a discovery view reading records while the system finds again, a sink's registry of buffers read
while the pipeline shrinks, and one thread keeping a soft device's message channel across Stop.
The "held" rows hold one call in progress (the module's test hold) while another thread ends its
object (a reconnect, a shrink, a Stop that frees a source's buffers or a register whose sink
asks for the device's locks), so that the end meets the call every round. Each row is an
ordinary program (race_child.py) run in a child interpreter with freed memory poisoned, bounded in
time: every call returns or raises ReferenceError naming what ended its object, none crashes. Whatever ends the objects waits for the calls in progress on them."""
import os
import subprocess
import sys

import pytest

from netns_helpers import in_loopback_network

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "race_child.py")
BOUND_S = 240  # far above a case's run; only a hang reaches it

CASES = [
    ("feature_across_reconnects", 8),
    ("register_across_stops", 10),
    ("record_across_finds", 10),
    ("pipeline_buffers_across_shrinks", 20),
    ("channel_across_stop", 3),
    # One call held in progress (the module's test hold) each round, so that the end meets it
    # every time: with the hook's wait for calls in progress taken out, these fail every run.
    ("feature_held_across_reconnect", 5),
    ("buffer_held_across_shrink", 5),
    # A register's read held in progress, its sink asking for the device's and the map's locks,
    # while the device stops: Stop waits for it holding neither.
    ("register_read_held_across_stop", 20),
    # The same, while a Start fails after its registers were made: its teardown waits holding neither.
    ("register_read_held_across_failed_start", 5),
    # A source's kept buffer read, held in progress, while the device stops and the source frees it.
    ("source_buffer_held_across_stop", 3),
    # A wrapper that hands out an object the SDK may end (a list's item, an array's feature or
    # category across a reconnect, a register across a Stop, a record across a Find), held once its SDK
    # call found the object, while another thread ends it: the wrapper learns of the end.
    ("item_fetched_across_end", 5),
    ("feature_fetched_across_end", 5),
    ("category_fetched_across_end", 5),
    ("register_fetched_across_end", 5),
    ("record_fetched_across_end", 5),
]


@pytest.mark.parametrize("case, rounds", CASES, ids=[case for case, _ in CASES])
def test_an_object_ended_under_calls_of_other_threads_waits_for_them(case, rounds):
    env = dict(os.environ, MALLOC_PERTURB_="165")
    try:
        child = subprocess.run(in_loopback_network(sys.executable, CHILD, case, str(rounds)), capture_output=True,
                               text=True, timeout=BOUND_S, env=env)
    except subprocess.TimeoutExpired as expired:
        pytest.fail("the child still waits: %s" % expired.output)
    output = child.stdout + child.stderr
    assert child.returncode == 0, output
    assert any(line.startswith("outcome: safe") for line in child.stdout.splitlines()), output
