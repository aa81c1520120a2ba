// Qt keeps some memory until the process ends; only faults of access count here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
