// The owner of the test programs' precompiled GoogleTest header (cmake/KyTesting.cmake): built
// like a test program, never run.
int main() { return 0; }
