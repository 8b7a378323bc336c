// KyGenParameterList: features that the list points to without owning them (selected and
// selecting features, the features of a GenICam event, or a program's own list), with a cursor.
// Items come back as their most derived typed class (frame/ky_gen_downcast.i), None past the end.

%{
#include "ky/genicam/KyGenParameterList.h"
%}

%rename(__getitem__) KyGenParameterList::operator[];
// A list of nothing would be a list that silently drops what it is given: None is refused.
%apply SWIGTYPE *KY_NOT_NULL { KyGenParameter *aParameter };
// The list points to its features without owning them: it holds the objects it was given (and
// so what they came from, their device) until it is cleared or goes (frame/ky_ended.i).
%typemap(argout, noblock=1) KyGenParameter *aParameter {
  KyPy_HoldsToo(swig_obj[0], "_ky_items", $input);
}
// Its features may end while the list still points to them (the device connected again and made
// its node map anew): every item the list hands out is checked first, and a list with an ended
// item raises ReferenceError naming the cause, as each of those features would. A list the SDK
// filled (a feature's selected or selecting features) is checked through the feature it came
// from: its items are that feature's neighbours in one node map, which ends as a whole.
%{
SWIGINTERN bool KyPy_ListItemEnded(PyObject *list, const char *call)
{
    KyPy_EndsApplied();
    PyObject *source = PyObject_GetAttrString(list, "_ky_source");
    if (!source) {
        PyErr_Clear();  // a list of the program's own
    } else {
        const bool ended = source != Py_None && KyPy_ProxyFreed(source, call);
        Py_DECREF(source);
        if (ended)
            return true;
    }
    PyObject *items = PyObject_GetAttrString(list, "_ky_items");
    if (!items) {
        PyErr_Clear();  // nothing added through Python yet
        return false;
    }
    bool ended = false;
    if (PyList_Check(items)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items) && !ended; ++i)
            ended = KyPy_ProxyFreed(PyList_GET_ITEM(items, i), call);
    }
    Py_DECREF(items);
    return ended;
}
%}
%define KY_LIST_ITEM_CALL(METHOD, NAME)
%exception KyGenParameterList::METHOD {
  if (KyPy_ListItemEnded(swig_obj[0], NAME))
    SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
  if (KyPy_ListItemEnded(swig_obj[0], NAME))  /* ended while the call ran: the item is that feature */
    SWIG_fail;
}
%enddef
KY_LIST_ITEM_CALL(GetItem, "KyGenParameterList_GetItem")
KY_LIST_ITEM_CALL(operator[], "KyGenParameterList___getitem__")
KY_LIST_ITEM_CALL(GetFirst, "KyGenParameterList_GetFirst")
KY_LIST_ITEM_CALL(GetNext, "KyGenParameterList_GetNext")
%exception KyGenParameterList::Clear {
  KY_SDK_CALL(SWIG_fail;)
  KyPy_Holds(swig_obj[0], "_ky_items", NULL);
}

// As for the parameter array: iteration goes over the size (item access past the end is None).
%extend KyGenParameterList {
%pythoncode %{
    def __iter__(self):
        for index in range(self.GetSize()):
            yield self.GetItem(index)
%}
}

%include "ky/genicam/KyGenParameterList.h"
%clear KyGenParameter *aParameter;
