#!/usr/bin/python3
"""ST_OpenDevice and ST_AcqStart through the camera control library, on the packet ring and on the
socket, with two roads at once on two busy cores: for each path, two copies of bench_camctrl_cycles
(each with its softcam, in a namespace of its own made by scripts/netns-run) pinned to cores 0 and 1
beside a bounded busy loop on each of those cores. The socket path is the same program without
CAP_NET_RAW (setpriv drops it), so that no packet ring can be opened.

  bench/camctrl_two_roads.py [--rounds N] [--seconds S] [--cpus LIST] [--fps F] [--test-drop F]
      LABEL=BUILD_DIR [LABEL=BUILD_DIR ...]

Each BUILD_DIR holds bin/bench_camctrl_cycles (one with --times). Rounds take the builds and paths
in turns, the first alternating from round to round; the table pools every call of both roads over
all rounds: median, 95th percentile and most, in milliseconds. Prints figures; asserts nothing.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS_RUN = os.path.join(HERE, "..", "scripts", "netns-run")
PATHS = ("ring", "socket")


def quantile(values, fraction):
    """Nearest rank, as the benchmark programs report."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))]


def busy_loops(cpus, seconds):
    """One bounded busy loop pinned to each CPU."""
    return [subprocess.Popen(["taskset", "-c", cpu, "timeout", str(seconds), "sh", "-c", "while :; do :; done"])
            for cpu in cpus]


def run_roads(build, path, args, folder):
    """Two roads at once; the calls' times: {"open": [...], "start": [...]}."""
    program = os.path.join(build, "bin", "bench_camctrl_cycles")
    loops = busy_loops(args.cpus.split(","), args.seconds + 30)
    roads = []
    try:
        for road in range(2):
            times = os.path.join(folder, "times-%d" % road)
            command = ["taskset", "-c", args.cpus, NETNS_RUN]
            if path == "socket":
                command += ["setpriv", "--bounding-set", "-net_raw", "--inh-caps", "-net_raw"]
            command += [program, "--seconds", str(args.seconds), "--fps", str(args.fps), "--test-drop",
                        str(args.test_drop), "--times", times]
            roads.append((times, subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                                  text=True)))
        calls = {"open": [], "start": []}
        for times, process in roads:
            try:
                output, _ = process.communicate(timeout=args.seconds + 120)
            except subprocess.TimeoutExpired:
                process.terminate()
                output, _ = process.communicate()
            if process.returncode != 0:
                sys.stderr.write("a road ended with %s:\n%s" % (process.returncode, output))
            if os.path.exists(times):
                with open(times) as lines:
                    for line in lines:
                        name, ms = line.split()
                        calls[name].append(float(ms))
                os.remove(times)
        return calls
    finally:
        for loop in loops:
            loop.terminate()
            loop.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("builds", nargs="+", metavar="LABEL=BUILD_DIR")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=40, help="each road's run per round")
    parser.add_argument("--cpus", default="0,1", help="the cores the roads and the busy loops share")
    parser.add_argument("--fps", type=float, default=60)
    parser.add_argument("--test-drop", type=float, default=0.03)
    args = parser.parse_args()
    if not 1 <= args.rounds <= 100 or not 1 <= args.seconds <= 3600:
        parser.error("--rounds takes 1 to 100, --seconds 1 to 3600")
    builds = []
    for item in args.builds:
        label, _, folder = item.partition("=")
        if not folder or not os.path.isfile(os.path.join(folder, "bin", "bench_camctrl_cycles")):
            parser.error("%s: LABEL=BUILD_DIR with bin/bench_camctrl_cycles" % item)
        builds.append((label, folder))
    runs = [(label, folder, path) for label, folder in builds for path in PATHS]
    pooled = {(label, path): {"open": [], "start": []} for label, _, path in runs}
    print("two roads of bench_camctrl_cycles on cores %s beside a busy loop on each, 1280x960 at %g frames/s, "
          "%g of packets left out; %d rounds of %d s" % (args.cpus, args.fps, args.test_drop, args.rounds,
                                                         args.seconds))
    with tempfile.TemporaryDirectory() as folder:
        for round_number in range(args.rounds):
            order = runs if round_number % 2 == 0 else list(reversed(runs))
            for label, build, path in order:
                calls = run_roads(build, path, args, folder)
                for name in calls:
                    pooled[(label, path)][name] += calls[name]
                print("round %d %s %s: %d opens, %d starts" % (round_number + 1, label, path, len(calls["open"]),
                                                             len(calls["start"])))
                sys.stdout.flush()
    print()
    print("| build | path | ST_OpenDevice median | p95 | max | ST_AcqStart median | p95 | max | calls |")
    print("|---|---|---|---|---|---|---|---|---|")
    for label, _, path in runs:
        calls = pooled[(label, path)]
        row = [label, path]
        for name in ("open", "start"):
            row += ["%.1f" % quantile(calls[name], q) for q in (0.5, 0.95)]
            row.append("%.1f" % (max(calls[name]) if calls[name] else float("nan")))
        row.append("%d/%d" % (len(calls["open"]), len(calls["start"])))
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
