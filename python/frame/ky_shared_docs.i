// A class that implements an interface of the SDK is documented once, on the interface's
// operations (the SDK's headers). KY_SHARE_DOCS(Interface, Class), placed after both classes:
// each wrapper of the class without documentation of its own takes that of the interface's
// wrapper of the same operation, in the method table and on the proxy class.

%header %{
// Each row named toPrefix + X without documentation takes that of the row named fromPrefix + X.
SWIGINTERN void KyPy_ShareDocs(PyMethodDef *methods, const char *fromPrefix, const char *toPrefix)
{
    const size_t fromLength = std::strlen(fromPrefix), toLength = std::strlen(toPrefix);
    for (PyMethodDef *to = methods; to->ml_name; ++to) {
        if (to->ml_doc || std::strncmp(to->ml_name, toPrefix, toLength) != 0)
            continue;
        const char *operation = to->ml_name + toLength;
        for (const PyMethodDef *from = methods; from->ml_name; ++from) {
            if (std::strncmp(from->ml_name, fromPrefix, fromLength) == 0 &&
                std::strcmp(from->ml_name + fromLength, operation) == 0) {
                to->ml_doc = from->ml_doc;
                break;
            }
        }
    }
}
%}

%define KY_SHARE_DOCS(INTERFACE, CLASS)
%init %{
  KyPy_ShareDocs(SwigMethods, #INTERFACE "_", #CLASS "_");
%}
%pythoncode %{
def _ky_share_docs(interface, cls):
    for name, member in vars(cls).items():
        twin = getattr(interface, name, None)
        if callable(member) and member.__doc__ is None and getattr(twin, "__doc__", None) is not None:
            member.__doc__ = twin.__doc__
_ky_share_docs(INTERFACE, CLASS)
del _ky_share_docs
%}
%enddef
