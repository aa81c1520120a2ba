#pragma once
// The three tables of built-in modules: 47 plug-ins, 6 device drivers, 6 payment kinds.
// A module is found by its GUID text exactly as written (case-sensitive); the index is the
// number the managers' factory and description tables use.
#include <QString>
#include <array>

inline constexpr int PluginRows = 47;   // rows 0..46 carry a GUID
inline constexpr int DriverRows = 6;
inline constexpr int PMRows = 6;

extern const std::array<const char*, PluginRows> PluginsGUID;
extern const std::array<const char*, PluginRows> PluginsName;
extern const std::array<const char*, DriverRows> DriversGUID;
extern const std::array<const char*, PMRows> PMsGUID;

// Index 0..46, or -1 for an empty or unknown ID.
int PluginIndexByID(const QString& ID);
// Index 0..5, or -1.
int DriverIndexByID(const QString& ID);
int PMIndexByID(const QString& ID);

// The declared lengths of the tables: the plug-in table keeps one empty row in front of
// index 0, so it counts 48.
int PluginCount();
int DriverCount();
int PMCount();

// GUIDs the program names directly.
inline constexpr const char* UsersPluginGUID = "{DD1D43B2-E416-48CB-95C5-F355A2421F19}";
inline constexpr const char* DocsSetupGUID = "{CABF1F57-4C20-4C5D-9B15-238004A23160}";
inline constexpr const char* UsersLawGUID = "{F22DFF5E-3B7B-43E1-ABD3-7980533C06B0}";
