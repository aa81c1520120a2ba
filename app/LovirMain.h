#pragma once

// The program's main routine: single instance, core services, windows, message loop, shutdown.
int LovirMain(int argc, char* argv[]);
