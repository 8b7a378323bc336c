"""Generated programs (program_machine.py): a fixed seed, then a fresh one whose value is printed, each
a bounded number of programs; every step of every program returns or is refused, none crashes or
hangs. Longer runs by hand: scripts/fuzz-python (docs/testing.md).

A fresh round finds some faults only now and then: the programs that once failed are kept as data
(program_corpus.py) and replayed beside these rounds in every CI run (test_generated_cases.py).
Measured in the sanitizer build, each fix reverted alone, CI's round (the corpus's replay) found:
- the pipeline's announcement of the buffers it deletes: 3 of 3 (the shrink under a sink);
- the list's check of its items after a reconnect: 3 of 3 (the list kept across a reconnect, SEGV);
- Free's marks of the proxies before it lets the interpreter lock go: 3 of 3 (a call in a held
  Free of a device, and of a stream);
- the view's share of its buffer's memory: 3 of 3 (a view read after its buffer went);
- the view's hold on its buffer's block (holding the buffer instead): 3 of 3 (a view kept while
  the pipeline grows);
- Free's wait for the calls in progress: 3 of 3 (a stream freed under its loop; a device freed
  under calls twelve times found it 0 of 3)."""
import os
import random
import subprocess
import sys

import pytest

MACHINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "program_machine.py")
FIXED_SEED = 101
EXAMPLES = int(os.environ.get("KY_PROGRAM_EXAMPLES", "10"))
STEPS = int(os.environ.get("KY_PROGRAM_STEPS", "30"))


@pytest.mark.parametrize("seed", [FIXED_SEED, random.SystemRandom().randrange(1 << 32)], ids=["fixed", "fresh"])
def test_generated_programs_neither_crash_nor_hang(seed):
    print("seed %d" % seed)
    # The machine's own bounds end a hung step; this one only ends a machine that could not.
    child = subprocess.run([sys.executable, MACHINE, "--seed", str(seed), "--examples", str(EXAMPLES),
                            "--steps", str(STEPS)], capture_output=True, text=True, timeout=1200)
    assert child.returncode == 0, "seed %d:\n%s\n%s" % (seed, child.stdout[-20000:], child.stderr[-20000:])
