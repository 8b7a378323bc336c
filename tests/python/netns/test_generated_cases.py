"""Programs that once failed (program_corpus.py), replayed: each row runs its steps in a program
process of its own (program_worker.py, in a loopback network of its own, freed memory poisoned),
which must answer every step and end with status 0, never crash or hang."""
import json

import pytest

from program_corpus import CORPUS, SOFT
from program_machine import STEP_SECONDS, start_worker

# Faults still open: the row fails until the module mends them.
OPEN = {}


@pytest.mark.parametrize("case", [
    pytest.param(c, marks=pytest.mark.xfail(reason=OPEN[c], strict=False)) if c in OPEN else c for c in CORPUS])
def test_found_program_answers_every_step_and_ends(case):
    worker = start_worker()
    steps = SOFT + CORPUS[case] + [["end"]]
    out, err = worker.communicate("".join(json.dumps(s) + "\n" for s in steps), timeout=len(steps) * STEP_SECONDS + 60)
    answers = out.splitlines()
    assert worker.returncode == 0 and len(answers) == len(steps) + 1, "%s\nanswers: %s\n%s" % (
        case, answers, err[-6000:])
