"""Generated programs over the module's object graph: a Hypothesis state machine whose rules create,
connect, disconnect, reconnect, start and stop soft devices, controllers, streams and pipelines,
take features, registers, buffers, images, views and lists, drop references, collect, free objects
from the main thread, from a second thread and from callbacks, and call any object kept. Every step
must return or be refused (a Python exception, a KyResult error); a crash or a step that does not
end within STEP_SECONDS fails the program, which Hypothesis then shrinks and prints.

The program runs in a process of its own (program_worker.py, in a loopback network of its own),
one per generated program, so that a crash ends only that program; its answers come back a line a
step. The machine itself touches no object of the kit.

The rules lean to what such faults take: an object kept while what it was taken from ends (a rule
per kind ends the whole chain, then calls the object), a call in progress under a Free (and one in
a Free held open where the deletion returned), a second thread calling a feature, register, record
or kept buffer while the main thread reconnects, stops and starts the soft device, finds again or
shrinks the pipeline, and a call of every object a program still holds at its end, before and after
its acquisitions go. The programs that once failed are replayed from program_corpus.py.

The rule families that reach a fault the module still has are left out unless named in
KY_PROGRAM_FAMILIES (a comma list, or "all"); FAMILIES says which fault each reaches.

Usage: program_machine.py [--seed N] [--examples N] [--steps N] [--seconds N] [--no-shrink]
(a fresh seed is printed when none is given; exit status 1 when a program fails)"""
import argparse
import json
import os
import random
import select
import subprocess
import sys
import time

import hypothesis.strategies as st
from hypothesis import HealthCheck, Phase, assume, seed, settings
from hypothesis.stateful import (Bundle, RuleBasedStateMachine, consumes, initialize, precondition, rule,
                                 run_state_machine_as_test)

HERE = os.path.dirname(os.path.abspath(__file__))
WORKER = os.path.join(HERE, "program_worker.py")
STEP_SECONDS = float(os.environ.get("KY_PROGRAM_STEP_SECONDS", "30"))
MIN_STEPS = 4  # shorter programs are refused
TRACE = os.environ.get("KY_PROGRAM_TRACE") == "1"  # every step and its answer, as they run

# Each family: whether it runs without being named, and what it reaches.
FAMILIES = {
    "graph": (True, "create, connect, disconnect, start, stop, acquire, take, drop, collect, free, use; end "
                    "what an object was taken from, then call it; call a device from a thread under its Free"),
    "kept-lists": (True, "a list of features outlives their device, or is kept while the device disconnects and "
                         "connects again (a new node map): GetItem(0).GetName()"),
    "reconnect": (True, "a feature kept while its device disconnects and connects again: GetName"),
    "registers-after-stop": (True, "a register of a soft device kept across Stop or its end: ReadInt"),
    "soft-sinks": (True, "a soft-device sink keeps the factories of its start callbacks: used later"),
    "free-in-callback": (True, "a device freed inside its own sink's OnCmdLinkWrite or OnLinkDisconnected"),
    "resize": (True, "a view of a pipeline's buffer (or a buffer its sink kept) kept while the camera's Width and "
                     "Height change under the running pipeline, which re-allocates its buffers on its own thread"),
    "python-source": (True, "a Python source keeps queued buffers across Stop and Start"),
    "free-under-loop": (True, "a stream closed and freed while a thread loops Retrieve/Queue on it"),
    "second-thread": (True, "a thread calls a feature (kept, a list's item, by name), a soft device's register, a "
                            "device record or kept buffers while the main thread reconnects, stops and starts the "
                            "soft device, finds again or shrinks the pipeline"),
}


def enabled_families():
    named = {f.strip() for f in os.environ.get("KY_PROGRAM_FAMILIES", "").split(",") if f.strip()}
    unknown = named - set(FAMILIES) - {"all"}
    if unknown:
        raise SystemExit("KY_PROGRAM_FAMILIES: no family %s (there are %s)" % (sorted(unknown), sorted(FAMILIES)))
    return {f for f, (on, _) in FAMILIES.items() if on or f in named or "all" in named}


ENABLED = enabled_families()


def family(name):
    return precondition(lambda self: name in ENABLED)


class WorkerFailed(AssertionError):
    """The program's process crashed or hung: its output says where."""


def start_worker():
    """A program's process; freed memory is poisoned (glibc), so that a plain build reading it
    fails too (the sanitizer build's allocator poisons its own)."""
    command = ["unshare", "--net", "sh", "-c", 'ip link set lo up && exec "$0" "$@"',
               sys.executable, WORKER, str(STEP_SECONDS)]
    return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, bufsize=1, env=dict(os.environ, MALLOC_PERTURB_="165"))


class Worker:
    """program_worker.py in a loopback network of its own. The next program's process starts while
    this one runs (most of a process's start is the module's import)."""
    spare = None
    programs = 0  # programs of MIN_STEPS or more that ran to their end in this process

    def __init__(self):
        self.process = Worker.spare or start_worker()
        Worker.spare = start_worker()
        self.ended = False
        self.steps = 0
        self.answer("ready")

    @classmethod
    def end_spare(cls):
        if cls.spare is not None:
            cls.spare.kill()
            cls.spare.communicate()
            cls.spare = None

    def failed(self, what):
        self.ended = True
        # The worker's own watchdog ends a hang after STEP_SECONDS; this bound only ends a worker
        # whose watchdog could not run.
        try:
            self.process.kill()
        except OSError:
            pass
        try:
            _, err = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            err = "(no output)"
        raise WorkerFailed("%s (exit status %s)\n%s" % (what, self.process.returncode, err[-6000:]))

    def answer(self, step):
        ready, _, _ = select.select([self.process.stdout], [], [], STEP_SECONDS + 30)
        line = self.process.stdout.readline() if ready else ""
        if not line:
            self.failed("the program's process ended or hung in step %r" % (step,))
        return line.strip() if step == "ready" else json.loads(line)

    def step(self, *step):
        self.steps += 1
        try:
            self.process.stdin.write(json.dumps(step) + "\n")
            self.process.stdin.flush()
        except OSError:
            self.failed("the program's process ended before step %r" % (step,))
        began = time.monotonic()
        answer = self.answer(step)
        if TRACE:
            print("  %6.3fs %r -> %r" % (time.monotonic() - began, step, answer), flush=True)
        return answer.get("value")

    def end(self):
        if self.ended:
            return  # it failed, and that is what the program reports
        self.ended = True
        self.step("end")
        try:
            self.process.stdin.close()
            self.process.wait(timeout=STEP_SECONDS + 30)
        except (OSError, subprocess.TimeoutExpired):
            self.failed("the program did not end")
        err = self.process.stderr.read()
        if self.process.returncode != 0:
            raise WorkerFailed("the program ended with exit status %s\n%s" % (self.process.returncode, err[-6000:]))


def h(handle):
    return ["h", handle]


class Programs(RuleBasedStateMachine):
    softs = Bundle("softs")
    controllers = Bundle("controllers")
    streams = Bundle("streams")
    pipelines = Bundle("pipelines")
    pipeline_sinks = Bundle("pipeline_sinks")
    features = Bundle("features")
    lists = Bundle("lists")
    registers = Bundle("registers")
    buffers = Bundle("buffers")
    images = Bundle("images")
    views = Bundle("views")
    factories = Bundle("factories")
    records = Bundle("records")

    def __init__(self):
        super().__init__()
        self.worker = Worker()

    def teardown(self):
        steps = self.worker.steps
        self.worker.end()
        Worker.programs += steps >= MIN_STEPS
        # Hypothesis begins with about ten programs of a step or two; refusing them ends that phase
        # early, so that the budget goes to whole programs. A program already ending (an error, or
        # Hypothesis's own end of it) is left to end as it does.
        if sys.exc_info()[0] is None:
            assume(steps >= MIN_STEPS)

    def made(self, handle):
        # What a step did not make stays in its bundle too (the steps that take it do nothing), so
        # that the rules a program runs never depend on the module's answers: a failing program
        # then runs the same steps again while Hypothesis shrinks it.
        return handle

    # ----- soft devices

    @initialize(target=softs, source=st.sampled_from(
        ["drawing", "drawing", "none"] + (["keeping"] if "python-source" in ENABLED else [])))
    def soft_device(self, source):
        soft = self.worker.step("soft_new", source)
        self.worker.step("soft_start", h(soft))
        return self.made(soft)

    # Most programs begin with an acquisition running (a count of 0: none), so that their steps
    # reach a pipeline's buffers rather than a device another controller holds.
    @initialize(target=controllers, count=st.sampled_from([0, 1, 2, 3, 4]))
    def acquisition_at_the_start(self, count):
        return self.made(self.worker.step("acquiring", count) if count else None)

    @family("graph")
    @rule(target=softs, source=st.sampled_from(["drawing", "none"]))
    def new_soft_device(self, source):
        return self.made(self.worker.step("soft_new", source))

    @family("python-source")
    @rule(target=softs)
    def new_soft_device_with_a_python_source(self):
        return self.made(self.worker.step("soft_new", "keeping"))

    @family("graph")
    @rule(soft=softs)
    def start_soft_device(self, soft):
        self.worker.step("soft_start", h(soft))

    @family("graph")
    @rule(soft=softs)
    def stop_soft_device(self, soft):
        self.worker.step("soft_stop", h(soft))

    @family("soft-sinks")
    @rule(target=softs)
    def soft_device_with_a_keeping_sink(self):
        return self.made(self.worker.step("soft_with_sink"))

    @family("soft-sinks")
    @rule(target=factories, soft=softs)
    def factory_kept_by_the_sink(self, soft):
        return self.made(self.worker.step("factory_of", h(soft)))

    @family("python-source")
    @rule(soft=softs)
    def restart_soft_device(self, soft):
        self.worker.step("soft_restart", h(soft))

    @family("registers-after-stop")
    @rule(target=registers, soft=softs, index=st.integers(0, 40))
    def register(self, soft, index):
        return self.made(self.worker.step("registers", h(soft), index))

    # ----- controllers

    @family("graph")
    @rule(target=controllers, created=st.booleans())
    def controller(self, created):
        made = self.worker.step("controller_create" if created else "controller_new")
        if made is not None and not created:
            self.worker.step("connect", h(made))
        return self.made(made)

    @family("graph")
    @rule(target=controllers, count=st.integers(1, 4))
    def acquiring(self, count):
        return self.made(self.worker.step("acquiring", count))

    @family("graph")
    @rule(target=streams, device=controllers)
    def stream_of_the_acquisition(self, device):
        return self.made(self.worker.step("stream_of", h(device)))

    @family("graph")
    @rule(target=pipelines, device=controllers)
    def pipeline_of_the_acquisition(self, device):
        return self.made(self.worker.step("pipeline_of", h(device)))

    @family("graph")
    @rule(target=buffers, device=controllers)
    def buffer_of_the_acquisition(self, device):
        return self.made(self.worker.step("acquired_buffer", h(device)))

    @family("graph")
    @rule(device=controllers)
    def connect(self, device):
        self.worker.step("connect", h(device))

    @family("graph")
    @rule(device=controllers)
    def disconnect(self, device):
        self.worker.step("disconnect", h(device))

    @family("reconnect")
    @rule(device=controllers)
    def reconnect(self, device):
        self.worker.step("disconnect", h(device))
        self.worker.step("connect", h(device))

    @family("free-in-callback")
    @rule(device=controllers, when=st.sampled_from(["disconnected", "write"]))
    def sink_that_frees_its_device(self, device, when):
        self.worker.step("controller_sink", h(device), when)

    @family("graph")
    @rule(target=features, device=controllers,
          name=st.sampled_from(["Width", "Height", "PixelFormat", "AcquisitionStart", "DeviceModelName"]))
    def feature(self, device, name):
        return self.made(self.worker.step("feature", h(device), name))

    @family("kept-lists")
    @rule(target=lists, device=controllers)
    def list_of_features(self, device):
        return self.made(self.worker.step("list_of_features", h(device)))

    @family("resize")
    @rule(device=controllers, width=st.sampled_from([32, 64, 128]), height=st.sampled_from([16, 48, 96]))
    def resize(self, device, width, height):
        self.worker.step("resize", h(device), width, height)

    # A change the SDK makes on a thread of its own under what the program keeps, each followed by
    # a fresh buffer's allocation and read (a heap broken by the change shows at once): the image
    # grows between two acquisitions under a view of an old buffer; the pipeline shrinks under a
    # sink that keeps the buffers it was told of; a Python source's buffers are kept across its
    # soft device's Stop and Start.
    @family("resize")
    @rule(target=views, device=controllers, size=st.sampled_from([(64, 48), (128, 96)]))
    def grow_the_image_under_a_view(self, device, size):
        return self.made(self.worker.step("grow_under_a_view", h(device), *size))

    @family("resize")
    @rule(target=pipeline_sinks, pipeline=pipelines, count=st.integers(1, 2))
    def shrink_the_pipeline_under_a_sink(self, pipeline, count):
        return self.made(self.worker.step("shrink_under_a_sink", h(pipeline), count))

    @family("python-source")
    @rule(soft=softs)
    def use_source_buffers_after_a_restart(self, soft):
        self.worker.step("source_buffers_across_a_restart", h(soft))

    @family("graph")
    @rule(device=controllers, command=st.sampled_from(["AcquisitionStart", "AcquisitionStop"]))
    def acquisition(self, device, command):
        self.worker.step("acquisition", h(device), command)

    # ----- streams and pipelines

    @family("graph")
    @rule(target=streams)
    def stream(self):
        return self.made(self.worker.step("stream_open"))

    @family("graph")
    @rule(device=controllers, stream=streams)
    def aim(self, device, stream):
        self.worker.step("aim", h(device), h(stream))

    @family("graph")
    @rule(stream=streams)
    def close_stream(self, stream):
        self.worker.step("stream_close", h(stream))

    @family("graph")
    @rule(stream=streams, buffer=buffers)
    def queue_on_stream(self, stream, buffer):
        self.worker.step("stream_queue", h(stream), h(buffer))

    @family("graph")
    @rule(target=buffers, stream=streams)
    def retrieve_from_stream(self, stream):
        return self.made(self.worker.step("stream_retrieve", h(stream)))

    @family("graph")
    @rule(stream=streams)
    def abort_stream(self, stream):
        self.worker.step("stream_abort", h(stream))

    @family("free-under-loop")
    @rule(stream=streams)
    def retrieve_loop(self, stream):
        self.worker.step("retrieve_loop", h(stream))

    @family("graph")
    @rule(target=pipelines, stream=streams)
    def pipeline(self, stream):
        return self.made(self.worker.step("pipeline_new", h(stream)))

    @family("resize")
    @rule(target=pipeline_sinks, pipeline=pipelines)
    def pipeline_sink(self, pipeline):
        return self.made(self.worker.step("pipeline_sink", h(pipeline)))

    @family("resize")
    @rule(target=buffers, sink=pipeline_sinks)
    def buffer_kept_by_the_sink(self, sink):
        return self.made(self.worker.step("sink_buffer", h(sink)))

    @family("graph")
    @rule(pipeline=pipelines, start=st.booleans())
    def start_or_stop_pipeline(self, pipeline, start):
        self.worker.step("pipeline_start" if start else "pipeline_stop", h(pipeline))

    @family("graph")
    @rule(pipeline=pipelines, count=st.integers(1, 4))
    def buffer_count(self, pipeline, count):
        self.worker.step("pipeline_count", h(pipeline), count)

    @family("graph")
    @rule(target=buffers, pipeline=pipelines)
    def retrieve_from_pipeline(self, pipeline):
        return self.made(self.worker.step("pipeline_retrieve", h(pipeline)))

    @family("graph")
    @rule(pipeline=pipelines, buffer=buffers)
    def release(self, pipeline, buffer):
        self.worker.step("pipeline_release", h(pipeline), h(buffer))

    # ----- buffers, images, views

    @family("graph")
    @rule(target=buffers, size=st.sampled_from([16, 4096, 0]))
    def buffer(self, size):
        return self.made(self.worker.step("buffer_new", size))

    @family("graph")
    @rule(buffer=buffers, width=st.sampled_from([1, 8, 64]), height=st.sampled_from([1, 8, 48]))
    def alloc_image(self, buffer, width, height):
        self.worker.step("image_alloc", h(buffer), width, height)

    @family("graph")
    @rule(target=images, buffer=buffers)
    def image(self, buffer):
        return self.made(self.worker.step("image", h(buffer)))

    @family("graph")
    @rule(target=views, buffer=buffers)
    def view_of_a_buffer(self, buffer):
        return self.made(self.worker.step("view", h(buffer)))

    # Views come often, of buffers of the program's own and of the acquisition's: they are what a
    # program most often keeps past their memory's owner.
    @family("graph")
    @rule(target=views, size=st.sampled_from([16, 4096]))
    def view_of_a_new_buffer(self, size):
        return self.made(self.worker.step("view_of_new", "buffer", size))

    @family("graph")
    @rule(target=views, device=controllers)
    def view_of_a_buffer_of_the_acquisition(self, device):
        return self.made(self.worker.step("view_of_new", "acquired", h(device)))

    @family("graph")
    @rule(target=views, image=images)
    def view_of_an_image(self, image):
        return self.made(self.worker.step("view", h(image)))

    # ----- ends

    # The owners' last references, each a rule of its own so that they come as often as the rules
    # that take what they own.
    @family("graph")
    @rule(buffer=consumes(buffers))
    def drop_buffer(self, buffer):
        self.worker.step("drop", buffer)

    @family("graph")
    @rule(pipeline=consumes(pipelines))
    def drop_pipeline(self, pipeline):
        self.worker.step("drop", pipeline)

    @family("graph")
    @rule(stream=consumes(streams))
    def drop_stream(self, stream):
        self.worker.step("drop", stream)

    @family("graph")
    @rule(device=consumes(controllers))
    def drop_controller(self, device):
        self.worker.step("drop", device)

    @family("graph")
    @rule(soft=consumes(softs))
    def drop_soft_device(self, soft):
        self.worker.step("drop", soft)

    @family("graph")
    @rule(view=consumes(views))
    def drop_view(self, view):
        self.worker.step("drop", view)

    @family("graph")
    @rule()
    def collect(self):
        self.worker.step("gc")

    # A freed object stays in its bundle: a call of it must then be refused.
    @family("graph")
    @rule(device=controllers, thread=st.booleans())
    def free_device(self, device, thread):
        self.worker.step("free_from_thread" if thread else "free", h(device), "device")

    @family("graph")
    @rule(stream=streams, thread=st.booleans())
    def free_stream(self, stream, thread):
        self.worker.step("free_from_thread" if thread else "free", h(stream), "stream")

    @family("graph")
    @rule(device=controllers)
    def calls_from_a_thread(self, device):
        self.worker.step("calls_from_a_thread", h(device))

    # A second thread that calls while the main thread ends what it calls, in one step (a few ends,
    # each under a call in progress): what a status display, a monitor or a discovery view does.
    @family("second-thread")
    @rule(device=controllers, what=st.sampled_from(["feature", "by-name"]))
    def poll_features_while_reconnecting(self, device, what):
        self.worker.step("poll_while_ending", what, h(device))

    @family("second-thread")
    @rule(soft=softs, what=st.sampled_from(["register", "source-buffers"]))
    def poll_while_the_soft_device_restarts(self, soft, what):
        self.worker.step("poll_while_ending", what, h(soft))

    @family("second-thread")
    @rule(pipeline=pipelines)
    def poll_buffers_while_the_pipeline_shrinks(self, pipeline):
        self.worker.step("poll_while_ending", "buffers", h(pipeline))

    @family("second-thread")
    @rule()
    def poll_a_record_while_finding_again(self):
        self.worker.step("poll_while_ending", "record", None)

    # The same across steps: a thread calls a kept object until the program ends, under whatever
    # the program does next.
    @family("second-thread")
    @rule(feature=features)
    def feature_called_from_a_thread(self, feature):
        self.worker.step("calls_from_a_thread", h(feature))

    @family("second-thread")
    @rule(lst=lists)
    def list_called_from_a_thread(self, lst):
        self.worker.step("calls_from_a_thread", h(lst))

    @family("second-thread")
    @rule(register=registers)
    def register_called_from_a_thread(self, register):
        self.worker.step("calls_from_a_thread", h(register))

    @family("second-thread")
    @rule(buffer=buffers)
    def buffer_called_from_a_thread(self, buffer):
        self.worker.step("calls_from_a_thread", h(buffer))

    @family("second-thread")
    @rule(record=records)
    def record_called_from_a_thread(self, record):
        self.worker.step("calls_from_a_thread", h(record))

    @family("second-thread")
    @rule(target=records)
    def record(self):
        return self.made(self.worker.step("record"))

    @family("second-thread")
    @rule(record=records)
    def find_again(self, record):
        self.worker.step("find_again", h(record))

    @family("second-thread")
    @rule(record=records)
    def use_record(self, record):
        self.worker.step("use", h(record))

    # A Free under calls in progress, in one step: a thread of the program calls the object, and
    # once it did a few times the object is freed under it. Apart, the two rules rarely meet on
    # one object within a program.
    @family("graph")
    @rule(device=controllers, thread=st.booleans())
    def free_device_under_its_calls(self, device, thread):
        self.worker.step("free_under_calls", h(device), "device", "free_from_thread" if thread else "free")

    # A call that lands in a Free held where the object's deletion returned but the Free did not
    # take the interpreter lock back: the window a call in progress is not waited for in.
    @family("graph")
    @rule(device=controllers)
    def call_in_a_held_device_free(self, device):
        self.worker.step("call_in_held_free", h(device), "device")

    @family("graph")
    @rule(stream=streams)
    def call_in_a_held_stream_free(self, stream):
        self.worker.step("call_in_held_free", h(stream), "stream")

    @family("free-under-loop")
    @rule(stream=streams, thread=st.booleans())
    def free_stream_under_its_loop(self, stream, thread):
        self.worker.step("free_under_calls", h(stream), "stream", "free_from_thread" if thread else "free")

    @family("free-under-loop")
    @rule(target=streams, started=st.booleans(), thread=st.booleans())
    def free_own_stream_under_its_loop(self, started, thread):
        return self.made(self.worker.step("stream_freed_under_its_loop", started,
                                          "free_from_thread" if thread else "free"))

    # What an object was taken from ended (its last reference let go, or freed), then the object
    # called: the pattern of every fault of this kind, a rule per kind of object so that it comes
    # often.
    HOW = st.sampled_from(["drop", "free", "free_from_thread"])

    # The same in one step, from the taking on: a view of a buffer of the program's own, a view or
    # a buffer of the acquisition's pipeline.
    @family("graph")
    @rule(size=st.sampled_from([16, 4096]), how=HOW)
    def view_kept_past_its_buffer(self, size, how):
        self.worker.step("kept_past_its_owner", "buffer", size, how)

    @family("graph")
    @rule(device=controllers, what=st.sampled_from(["acquired view", "acquired buffer"]), how=HOW)
    def frame_kept_past_its_acquisition(self, device, what, how):
        self.worker.step("kept_past_its_owner", what, h(device), how)

    @family("graph")
    @rule(view=views, how=HOW)
    def end_the_owner_of_a_view(self, view, how):
        self.worker.step("end_owner", h(view), how)

    @family("graph")
    @rule(image=images, how=HOW)
    def end_the_owner_of_an_image(self, image, how):
        self.worker.step("end_owner", h(image), how)

    @family("graph")
    @rule(buffer=buffers, how=HOW)
    def end_the_owner_of_a_buffer(self, buffer, how):
        self.worker.step("end_owner", h(buffer), how)

    @family("graph")
    @rule(feature=features, how=HOW)
    def end_the_owner_of_a_feature(self, feature, how):
        self.worker.step("end_owner", h(feature), how)

    @family("kept-lists")
    @rule(lst=lists, how=HOW)
    def end_the_owner_of_a_list(self, lst, how):
        self.worker.step("end_owner", h(lst), how)

    @family("registers-after-stop")
    @rule(register=registers)
    def end_the_owner_of_a_register(self, register):
        self.worker.step("end_owner", h(register), "drop")

    @family("soft-sinks")
    @rule(factory=factories)
    def end_the_owner_of_a_factory(self, factory):
        self.worker.step("end_owner", h(factory), "drop")

    # Calls of what the SDK may have ended, a rule per kind. At its end a program also calls every
    # object it still holds (program_worker.py).
    @family("graph")
    @rule(view=views)
    def use_view(self, view):
        self.worker.step("use", h(view))

    @family("graph")
    @rule(image=images)
    def use_image(self, image):
        self.worker.step("use", h(image))

    @family("graph")
    @rule(feature=features)
    def use_feature(self, feature):
        self.worker.step("use", h(feature))

    @family("graph")
    @rule(device=controllers)
    def use_controller(self, device):
        self.worker.step("use", h(device))

    @family("graph")
    @rule(buffer=buffers)
    def use_buffer(self, buffer):
        self.worker.step("use", h(buffer))

    @family("graph")
    @rule(stream=streams)
    def use_stream(self, stream):
        self.worker.step("use", h(stream))

    @family("graph")
    @rule(pipeline=pipelines)
    def use_pipeline(self, pipeline):
        self.worker.step("use", h(pipeline))

    @family("graph")
    @rule(soft=softs)
    def use_soft_device(self, soft):
        self.worker.step("use", h(soft))

    @family("resize")
    @rule(sink=pipeline_sinks)
    def use_pipeline_sink(self, sink):
        self.worker.step("use", h(sink))

    @family("kept-lists")
    @rule(lst=lists)
    def use_list(self, lst):
        self.worker.step("use", h(lst))

    @family("registers-after-stop")
    @rule(register=registers)
    def use_register(self, register):
        self.worker.step("use", h(register))

    @family("soft-sinks")
    @rule(factory=factories)
    def use_factory(self, factory):
        self.worker.step("use", h(factory))


def run(seed_value, examples, steps, shrink=True):
    """Runs the machine; the failing program, shrunk, is printed by Hypothesis."""
    print("program_machine: seed %d, %d programs of up to %d steps, families %s"
          % (seed_value, examples, steps, ",".join(sorted(ENABLED))), flush=True)
    machine = seed(seed_value)(Programs)
    try:
        run_state_machine_as_test(machine, settings=settings(
            max_examples=examples, stateful_step_count=steps, deadline=None, database=None,
            suppress_health_check=list(HealthCheck), phases=[Phase.generate, Phase.shrink] if shrink else [Phase.generate],
            print_blob=True))
    finally:
        Worker.end_spare()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=None, help="the first round's seed (default: a fresh one)")
    parser.add_argument("--examples", type=int, default=40, help="programs a round")
    parser.add_argument("--steps", type=int, default=30, help="steps a program at most")
    parser.add_argument("--seconds", type=int, default=0,
                        help="rounds (seeds one after the other) until this much time is spent; 0: one round")
    parser.add_argument("--no-shrink", action="store_true", help="print a failing program as it ran")
    a = parser.parse_args()
    seed_value = a.seed if a.seed is not None else random.SystemRandom().randrange(1 << 32)
    end = time.monotonic() + a.seconds
    while True:
        run(seed_value, a.examples, a.steps, not a.no_shrink)
        print("program_machine: seed %d: every program ran (%d programs so far)" % (seed_value, Worker.programs),
              flush=True)
        if time.monotonic() >= end:
            break
        seed_value = (seed_value + 1) % (1 << 32)


if __name__ == "__main__":
    main()
