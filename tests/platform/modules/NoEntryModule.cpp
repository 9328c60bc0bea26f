// A shared object that is not a sound backend: it has no entry point.
extern "C" __attribute__((visibility("default"))) int tavvik_test_not_a_backend()
{
    return 1;
}
