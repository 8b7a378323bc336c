"""Generated programs (program_machine.py): a fixed seed, then a fresh one whose value is printed, each
a bounded number of programs; every step of every program returns or is refused, none crashes or
hangs. Longer runs by hand: scripts/fuzz-python (docs/testing.md)."""
import os
import random
import subprocess
import sys

import pytest

MACHINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "program_machine.py")
FIXED_SEED = 101  # its round of 10 programs finds a Free without its wait, a view hold or a retrieved buffer hold taken away
EXAMPLES = int(os.environ.get("KY_PROGRAM_EXAMPLES", "10"))
STEPS = int(os.environ.get("KY_PROGRAM_STEPS", "30"))


@pytest.mark.parametrize("seed", [FIXED_SEED, random.SystemRandom().randrange(1 << 32)], ids=["fixed", "fresh"])
def test_generated_programs_neither_crash_nor_hang(seed):
    print("seed %d" % seed)
    # The machine's own bounds end a hung step; this one only ends a machine that could not.
    child = subprocess.run([sys.executable, MACHINE, "--seed", str(seed), "--examples", str(EXAMPLES),
                            "--steps", str(STEPS)], capture_output=True, text=True, timeout=1200)
    assert child.returncode == 0, "seed %d:\n%s\n%s" % (seed, child.stdout[-20000:], child.stderr[-20000:])
