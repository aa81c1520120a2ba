// The sanitizer settings every fuzz target starts with (ASAN_OPTIONS still overrides them).
// A quarantine of 32 MB instead of 256: an input frees far less than that, so a use after free
// within it is still caught, but the default made every run churn through a quarter of a
// gigabyte of fresh pages, half the time of an input and most of its memory.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=32";
}
