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
