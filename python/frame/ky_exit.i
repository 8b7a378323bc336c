// A clean end of the interpreter while the kit runs. Before the interpreter finalizes (an atexit
// hook, registered when the module is imported), everything that would call into Python is
// stopped and waiting retrieves are woken: pipelines (with their sinks), soft devices (with their
// sinks and sources), then every stream is aborted (ky/ExitStops.h). The deferred deletions under
// way end (ky_borrowed.i). Then what the module holds for the program (registered sinks, sources
// and notifications, queued buffers) is let go while the interpreter can still finalize it, so
// that a sink's __del__ runs and its open files are written out. From then on no SDK thread and
// no wrapper takes the interpreter lock on a thread other than the finalizing one
// (KyPy_MustNotReenter, ky_runtime.i): a forwarding method fails instead, and a Python thread
// whose SDK call returns parks until the process ends.
//
// Ctrl+C: the SDK's long waits (retrieves from a stream or a pipeline) wait in slices and ask,
// between slices, whether the program's thread waiting in them has a signal to handle
// (ky/WaitSlices.h). KeyboardInterrupt then ends the call within a slice, and the object stays
// as after a timeout.
//
// Free waits for the calls in progress on the same device, stream, pipeline or soft device
// (frame/ky_waited.i).

%{
#include "ky/ExitStops.h"
#include "ky/WaitSlices.h"
%}

%header %{
// The atexit hook: runs on the thread that finalizes the interpreter, lock held.
SWIGINTERN PyObject *KyPy_StopForExit(PyObject *, PyObject *)
{
    kyPyThreadErrors.finalizer = true;
    SWIG_PYTHON_THREAD_BEGIN_ALLOW;
    try {
        ky::base::ExitStop::StopAll();
    } catch (...) {
        if (KyPy_ForcedUnwind())
            throw;
        // Nothing more can be stopped: the interpreter ends anyway.
    }
    SWIG_PYTHON_THREAD_END_ALLOW;
    KyPy_DeferredFreesEnded();
    KyPy_KeptLetGoForExit();
    std::vector<const void *> streams;
    for (const auto &queued : KyPy_Queued())
        streams.push_back(queued.first);
    for (const void *stream : streams)
        KyPy_QueuedRelease(stream, true);
    Py_RETURN_NONE;
}

static PyMethodDef kyPyStopForExitDef = {"_ky_stop_for_exit", KyPy_StopForExit, METH_NOARGS,
                                         "Stops what would call into Python before the interpreter finalizes."};

// The SDK's check between slices of a wait, on the waiting thread, without SDK locks. Only a
// wrapper's own call (not an SDK thread) takes the lock to run the signal handlers; a handler's
// error (KeyboardInterrupt) stays pending, and the wrapper raises it once the SDK returns. Once
// the interpreter finalizes on another thread, every such wait ends.
SWIGINTERN bool KyPy_WaitInterrupted()
{
    if (kyPyThreadErrors.depth == 0)
        return false;
    if (KyPy_MustNotReenter())
        return true;
    PyGILState_STATE state = PyGILState_Ensure();
    const bool interrupted = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return interrupted;
}

// Registers the hook with atexit; false with an error pending on failure.
SWIGINTERN bool KyPy_RegisterExitStop()
{
    PyObject *atexit = PyImport_ImportModule("atexit");
    PyObject *hook = atexit ? PyCFunction_New(&kyPyStopForExitDef, NULL) : NULL;
    PyObject *done = hook ? PyObject_CallMethod(atexit, "register", "O", hook) : NULL;
    Py_XDECREF(done);
    Py_XDECREF(hook);
    Py_XDECREF(atexit);
    return done != NULL;
}
%}


%init %{
  ky::base::WaitSlices::SetCheck(&KyPy_WaitInterrupted);
  if (!KyPy_RegisterExitStop()) {
    Py_DECREF(m);
    return NULL;
  }
%}
