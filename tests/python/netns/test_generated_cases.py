"""Programs the generated-program machine (program_machine.py) found, shrunk to their steps: each
row runs its steps in a program process of its own (program_worker.py, in a loopback network of its
own), which must answer every step and end with status 0, never crash or hang."""
import json

import pytest

from program_machine import STEP_SECONDS, start_worker

SOFT = [["soft_new", "drawing"], ["soft_start", ["h", 1]]]  # handle 1: the soft device, started

# name: steps after SOFT (handles count on from 2, one for each object a step gives)
CASES = {
    # A list of the program's own, filled with a device's features, kept while the device
    # disconnects and connects again: the connect builds a new node map.
    "list-of-features-kept-across-a-reconnect": [
        ["controller_new"], ["connect", ["h", 2]], ["list_of_features", ["h", 2]],
        ["disconnect", ["h", 2]], ["connect", ["h", 2]], ["use", ["h", 3]]],
    # A controller of the program's own with a sink that refers to it (a cycle through the
    # registration), both dropped: the end's collection clears the sink's Python object before the
    # controller's deletion lets the registration go, which must still find the sink's director.
    "sink-holding-its-controller-collected": [
        ["controller_new"], ["controller_sink", ["h", 2], "disconnected"], ["drop", 2]],
    "sink-holding-its-connected-controller-collected": [
        ["controller_new"], ["connect", ["h", 2]], ["controller_sink", ["h", 2], "write"], ["drop", 2]],
    # A running pipeline (handle 3, of the acquisition 2) grows to four buffers under a sink that
    # keeps them, then shrinks to two: the buffer given back next is deleted inside ReleaseBuffer.
    "pipeline-shrunk-under-a-sink-deletes-the-buffer-given-back": [
        ["acquiring", 2], ["pipeline_of", ["h", 2]], ["shrink_under_a_sink", ["h", 3], 2]],
}

# Faults still open: the row fails until the module mends them.
OPEN = {}


@pytest.mark.parametrize("case", [
    pytest.param(c, marks=pytest.mark.xfail(reason=OPEN[c], strict=False)) if c in OPEN else c for c in CASES])
def test_found_program_answers_every_step_and_ends(case):
    worker = start_worker()
    steps = SOFT + CASES[case] + [["end"]]
    out, err = worker.communicate("".join(json.dumps(s) + "\n" for s in steps), timeout=len(steps) * STEP_SECONDS + 60)
    answers = out.splitlines()
    assert worker.returncode == 0 and len(answers) == len(steps) + 1, "%s\nanswers: %s\n%s" % (
        case, answers, err[-6000:])
