#pragma once

// The program's main routine: single instance, core services, windows, message loop, shutdown.
int LovirMain(int argc, char* argv[]);

// Everything after the application object exists: single instance, core services, managers,
// the wallpaper and start forms, the message loop and the saving at exit. Returns the exit code.
int RunLovir();
