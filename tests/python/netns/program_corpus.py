"""Programs that once failed, kept as data: each row is a list of program_worker.py steps that
test_generated_cases.py replays in every CI run, beside the machine's fresh rounds
(test_generated_programs.py), since a fresh round finds some faults only now and then. The
machine's own finds join it, shrunk to their steps.

Every row runs after SOFT (handle 1: a soft device with a drawing source, started); the handles
count on from 2, one for each object a step gives. What each row finds is measured with the fix
named reverted, in the sanitizer build."""

SOFT = [["soft_new", "drawing"], ["soft_start", ["h", 1]]]


def freed_under_calls(rounds):
    """A controller made and freed under a thread's calls, rounds times (handles 2, 3, ...)."""
    return [step for i in range(rounds) for step in (
        ["controller_create"], ["free_under_calls", ["h", 2 + i], "device", "free"])]


# name: steps after SOFT
CORPUS = {
    # A list of the program's own, filled with a device's features, kept while the device
    # disconnects and connects again: the connect builds a new node map. Finds the list's check of
    # its items (GetItem) taken away.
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
    # keeps them, then shrinks to two: the buffer given back next is deleted inside ReleaseBuffer,
    # and the kept buffers are used. Finds the pipeline's announcement of the buffers it deletes
    # taken away.
    "pipeline-shrunk-under-a-sink-deletes-the-buffer-given-back": [
        ["acquiring", 2], ["pipeline_of", ["h", 2]], ["shrink_under_a_sink", ["h", 3], 2]],
    # A view of a buffer of the program's own, read after its last reference went: finds the view's
    # share of the buffer's memory taken away.
    "view-read-after-its-buffer-went": [["kept_past_its_owner", "buffer", 4096, "drop"]],
    # A view of a pipeline's buffer, given back, read after the image grew under the running
    # pipeline (which re-allocates its buffers on its own thread): finds the view's hold on the
    # buffer's block taken away (a view that holds its buffer instead).
    "view-kept-while-the-pipeline-grows": [["acquiring", 2], ["grow_under_a_view", ["h", 2], 128, 96]],
    # A device freed under a thread's calls, twelve times: finds Free's wait for the calls in
    # progress taken away.
    "device-freed-under-calls": freed_under_calls(12),
    # A call in a Free held where the deletion returned, before the Free takes the interpreter lock
    # back (tavro_testing's seam): finds Free's marks of the proxies before it lets the lock go
    # taken away.
    "call-in-a-held-device-free": [["controller_create"], ["call_in_held_free", ["h", 2], "device"]],
    "call-in-a-held-stream-free": [["stream_open"], ["call_in_held_free", ["h", 2], "stream"]],
    # A stream freed under a thread's Retrieve/Queue loop, from the main thread and from another,
    # acquiring or not (four rounds a step): a Free without its wait for the calls in progress.
    "stream-freed-under-its-loop": [
        ["stream_freed_under_its_loop", True, "free"], ["stream_freed_under_its_loop", False, "free_from_thread"],
        ["stream_freed_under_its_loop", True, "free_from_thread"], ["stream_freed_under_its_loop", False, "free"]],
    # A second thread calls while the main thread ends what it calls (4 ends a row): a feature and
    # a list's item, and features by name, while the device reconnects; a soft device's register
    # and its source's kept buffers while it stops and starts; a record while the system finds
    # again; a sink's registry of buffers while the pipeline shrinks. Each call answers or raises
    # ReferenceError naming the cause.
    "feature-polled-while-the-device-reconnects": [["controller_create"], ["poll_while_ending", "feature", ["h", 2]]],
    "features-by-name-polled-while-the-device-reconnects": [
        ["controller_create"], ["poll_while_ending", "by-name", ["h", 2]]],
    "register-polled-while-the-soft-device-restarts": [["poll_while_ending", "register", ["h", 1]]],
    "record-polled-while-finding-again": [["poll_while_ending", "record", None]],
    "sink-buffers-polled-while-the-pipeline-shrinks": [
        ["acquiring", 2], ["pipeline_of", ["h", 2]], ["poll_while_ending", "buffers", ["h", 3]]],
    "source-buffers-polled-while-the-soft-device-restarts": [
        ["soft_stop", ["h", 1]], ["drop", 1], ["soft_new", "keeping"], ["soft_start", ["h", 2]],
        ["poll_while_ending", "source-buffers", ["h", 2]]],
    # A poll of a kept feature and a list's item while the device reconnects, the machine's find
    # (fresh round, seed 1041738373): once, ASan heap-use-after-free in KyGenParameter::GetName on
    # the poller's thread, the feature freed by the reconnect's node map reload (ArrayCore::Load).
    # The list's item was found before the reload and its proxy made after it, on freed memory:
    # the wrappers that hand out what the SDK may end learn of the ends announced meanwhile
    # (KyPy_Fetched). A rare window: 0 of 3 replays found it; the held row of test_ending_races.py
    # (item_fetched_across_end) finds it every time.
    "feature-polled-while-an-acquiring-device-reconnects": [
        ["acquiring", 4], ["use", ["h", 2]], ["use", ["h", 2]], ["poll_while_ending", "feature", ["h", 2]]],
    # A controller whose sink frees it when its link is lost, reconnected by the main thread under
    # a poller after its camera stopped (the machine's find, seed 2126379388): the link-lost
    # callback's Free waited for the main thread's Disconnect, which waited for the callback's
    # thread to end; hung 1 of 2 replays. The deterministic case: test_holds.py's
    # device-in-link-lost-under-a-disconnect.
    "controller-freed-by-its-link-lost-sink-while-reconnected": [
        ["controller_new"], ["connect", ["h", 2]], ["controller_sink", ["h", 2], "disconnected"],
        ["soft_stop", ["h", 1]], ["controller_sink", ["h", 2], "write"], ["poll_while_ending", "by-name", ["h", 2]]],
}
