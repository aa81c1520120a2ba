#pragma once
// Every built-in plug-in, driver and payment kind of the program file, and the start-up's
// connections between the managers and the start form.

// Fills the factory tables of the plug-in manager, the driver manager and the payment-mode
// manager, and connects the error reporter. Called once, before the managers are created (the
// tests call it too).
void RegisterBuiltInModules();
// The failures of the platform layers (report windows, grids, the event loop) go to the
// program's error reporter.
void ConnectErrorReporter();
// Hands the start form what it drives of the driver manager; after the managers exist.
void ConnectBuiltInModules();
// Releases the plug-in objects that live for the run; before the driver manager goes.
void ReleaseBuiltInModules();
