"""A program that ends while the kit runs exits cleanly: its own exit code, no abort. Each case
runs exit_child.py RUNS times, each child in a loopback network of its own (so that several run
at once), and checks every exit code and that the child got under way. And what the kit holds for
the program (a registered sink) is finalized before the interpreter ends: a sink's open file keeps
every line it wrote."""
import os
import subprocess
import sys

import pytest

from netns_helpers import in_loopback_network

CHILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exit_child.py")
RUNS = 10
AT_ONCE = 5
ENDINGS = [("end", 0), ("exit", 3), ("raise", 1)]


def run_children(scenario, ending, runs):
    """Starts the children AT_ONCE at a time; gives (exit code, output) of each."""
    command = in_loopback_network(sys.executable, CHILD, scenario, ending)
    results = []
    pending = list(range(runs))
    while pending:
        batch = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                 for _ in pending[:AT_ONCE]]
        del pending[:AT_ONCE]
        for child in batch:
            try:
                output, _ = child.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                child.kill()
                output, _ = child.communicate()
                output += "\n(killed: it did not end)"
            results.append((child.returncode, output))
    return results


@pytest.mark.parametrize("scenario", ["sink", "source", "daemon"])
@pytest.mark.parametrize("ending,code", ENDINGS, ids=[e[0] for e in ENDINGS])
def test_program_ends_while_the_kit_runs(scenario, ending, code):
    for returncode, output in run_children(scenario, ending, RUNS):
        assert "running" in output.splitlines(), output
        assert returncode == code, output


LOGGERS = ["pipeline", "pipeline-stopped", "device"]
LOGGER_RUNS = 3


@pytest.mark.parametrize("logger", LOGGERS)
def test_sinks_the_kit_holds_are_finalized_at_exit(logger, tmp_path):
    for run in range(LOGGER_RUNS):
        path = tmp_path / ("%s-%d.txt" % (logger, run))
        child = subprocess.run(in_loopback_network(sys.executable, CHILD, logger, str(path)), capture_output=True,
                               text=True, timeout=120)
        output = child.stdout + child.stderr
        assert child.returncode == 0 and "running" in child.stdout.splitlines(), output
        lines = path.read_text().splitlines()
        assert len(lines) == 20 and lines[-1].endswith(" 20"), (lines, output)
