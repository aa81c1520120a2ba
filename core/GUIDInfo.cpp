/*
 * Holds the identity tables of the built-in modules and turns a module's GUID text into its row
 * number. PluginIndexByID, DriverIndexByID and PMIndexByID all pass their own table to one
 * template search, IndexIn, so the three lookups follow the same matching rules. A result is an
 * index from 0, or -1 when nothing matches. The tables are constant and the functions keep no
 * state, so calls may come in whatever order.
 */
#include "core/GUIDInfo.h"

// A row's position is its identity: PluginIndexByID returns it, and PluginsName is laid out in the
// same order. Inserting or removing a row in the middle shifts each later index, so both tables,
// PluginRows and whatever is numbered by these indexes must change together. Row 9 is the GUID
// that DocsSetupGUID repeats and row 42 the one of UsersPluginGUID; a change here must be made
// there too.
const std::array<const char*, PluginRows> PluginsGUID = {
    "{0AB7E8B5-A171-4F9F-AD42-C1AF25BF72D6}", //  0
    "{57B21934-634A-4E59-8EBB-72A76F338DE0}", //  1
    "{70C9CEA6-5819-40C2-B872-64050825DE4E}", //  2
    "{30B88340-1304-4CB7-906E-EB542D6321BE}", //  3
    "{5BEA0BEC-B38E-4143-AD23-F82DFFF7A22A}", //  4
    "{85C82308-AE75-44CE-911C-8197ABACF8F6}", //  5
    "{2528C789-6D98-484C-9376-1CE0A91CDBA2}", //  6
    "{63CD668E-EE10-4C08-B537-D865996A4698}", //  7
    "{F6C1A794-AF64-48B2-B991-EEEC96AF3A9F}", //  8
    "{CABF1F57-4C20-4C5D-9B15-238004A23160}", //  9
    "{2C1C88D0-442E-4FCB-BDEA-83734B08D9CD}", // 10
    "{9C2D6A79-F496-4FA8-ADF9-25C53B092C97}", // 11
    "{CA76DB64-5B89-46A1-A4F3-6C69E9EBB70B}", // 12
    "{5984ECE6-A70F-4880-AB59-2699DEE3EF64}", // 13
    "{155A2388-47BF-4685-8F82-5241D04FEB0E}", // 14
    "{7C3C8D56-3925-4DFF-AC81-4B6C43CC9157}", // 15
    "{E52D770A-E308-45E6-9C87-F0FBBC687CDE}", // 16
    "{D7A998FD-2344-4320-8B92-DBC072A058F5}", // 17
    "{2A348923-3B41-44BB-81BA-701ACAC343A7}", // 18
    "{C51993D1-E348-4C93-9C4E-EBCC5D9AAB5A}", // 19
    "{40AE33B0-3BBD-4041-A11A-6C6779058C96}", // 20
    "{E8227C54-489C-4DF3-BBCE-A4857D4AA5EF}", // 21
    "{93B270A0-5105-49BC-86F8-849D3A0B46AF}", // 22
    "{9F591979-9B21-481E-A1CD-2201CA06A4DF}", // 23
    "{A165F5D2-59CB-48C6-86DF-C5A32DB6C1E8}", // 24
    "{C527E739-8F8E-4B4D-8CA8-EC68CB226E01}", // 25
    "{4F6DC993-55CC-4143-90AC-552C866CCBA4}", // 26
    "{58CC2AE4-64D6-49DB-A0B8-540FC95BDDE3}", // 27
    "{4BA8CEBB-08A0-4905-BFA1-43FF53A6BB80}", // 28
    "{7EAD13B5-B360-4BE2-98BC-2C74B52B5F02}", // 29
    "{D7D36DF5-0559-4AF2-BD3A-1906F998D84B}", // 30
    "{B7BA5F81-3FA3-4E10-AF32-EF54C4976009}", // 31
    "{2630BA19-FF07-45A3-9CA5-7E1034ECBE27}", // 32
    "{2E26FB7F-073A-4042-9C59-3B7F4565CF6F}", // 33
    "{36C85E18-91BA-46A1-BFAC-BAB011B693F9}", // 34
    "{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}", // 35
    "{82E456B8-7188-469F-9A49-5EB17DF6931D}", // 36
    "{D0DE39E8-01EF-448B-9385-60342F173423}", // 37
    "{9FB203A6-23BC-4E12-806F-BC0861C7CB05}", // 38
    "{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}", // 39
    "{3BBDED7C-C3A9-40B7-B039-0C04494389AA}", // 40
    "{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}", // 41
    "{DD1D43B2-E416-48CB-95C5-F355A2421F19}", // 42
    "{1BEDD929-25C2-4745-AE40-8940FA2CB89A}", // 43
    "{586FF75F-09B5-499A-A508-4C0F2B473982}", // 44
    "{A0F9057E-880A-436E-92D4-7A17A60218D4}", // 45
    "{F07660CD-0C08-40E6-80F3-026FF7F320EF}", // 46
};

// Names repeat; modules are told apart by GUID only.
const std::array<const char*, PluginRows> PluginsName = {
    "AgentPlugin",
    "AZS common information plugin",
    "Calibrating tables setup frame plugin",
    "Setting colors frame plugin",
    "Constants setup plugin.",
    "OutBill form plugin",
    "DebtsReport form plugin",
    "Description form plugin",
    "Directory setup plugin.",
    "DocsSetup",
    "DrvAliasSetup",
    "Driver emulators frame plugin",
    "SettingPlugin",
    "Export documents plugin",
    "FastTrade form plugin",
    "Firm setup frame plugin",
    "Free terminal registration plugin",
    "Fuels setup frame plugin",
    "Import documents plugin",
    "InAct form plugin",
    "InBill form plugin",
    "Item groups setup frame plugin",
    "ItemMovementReport form plugin",
    "OutBill form plugin",
    "Item setup frame plugin",
    "MoveItem form plugin",
    "NDS setup frame plugin",
    "NP setup frame plugin",
    "OutAct form plugin",
    "OutBill form plugin",
    "Partner setup frame plugin",
    "PartnersReport form plugin",
    "PMSettingPlugin",
    "Partner setup frame plugin",
    "Events form plugin",
    "Pump plugin",
    "RestReport form plugin",
    "Select Payment mode plugin",
    "Select Trade Payment mode plugin",
    "Sessions plugin",
    "Partner setup frame plugin",
    "Tanks setup frame plugin",
    "Users setup frame plugin",
    "View setting frame plugin",
    "Unit setup frame plugin",
    "XML export form plugin",
    "XML 1C export form plugin",
};

// Numbered separately from the plug-ins: index 0 here and index 0 in PluginsGUID are different
// modules, so an index means something only together with the table it came from.
const std::array<const char*, DriverRows> DriversGUID = {
    "{1FBAE241-A315-48B5-8E79-F61813C66346}",
    "{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}",
    "{D168E4C6-D4D1-4C60-B4D5-8EB6A56E8148}",
    "{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}",
    "{7C194330-FFEF-44D8-816A-1737159252D2}",
    "{04604759-66A2-4CBD-A262-B84C5D0A1275}",
};

// Six rows like the driver table, again with numbering of its own; a driver's GUID looked up here
// gives -1.
const std::array<const char*, PMRows> PMsGUID = {
    "{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}",
    "{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}",
    "{54AE06D9-B8EB-450A-ADFB-7FF2C1683362}",
    "{843F7876-3B9E-433A-BCD7-076D4D357527}",
    "{F2E6DC27-7325-4CDC-B67E-5F74DFF9B36F}",
    "{9FA15CD4-4B71-41E0-88F9-7EB7B7FB3F4D}",
};

namespace {
// Linear search that returns the first row equal to ID. The array length N is deduced from the
// table, so the loop bound cannot drift from the declared size. The comparison is exact: the text
// of plug-in row 3 with its braces gives 3, while the same GUID in lower case or without braces
// gives -1.
template <std::size_t N>
int IndexIn(const std::array<const char*, N>& table, const QString& ID)
{
    // An empty ID is answered before the scan. A table declared longer than its list of values
    // ends in null pointers, which would compare equal to an empty string and give a false match.
    if (ID.isEmpty())
        return -1;
    for (std::size_t i = 0; i < N; ++i)
        if (ID == QLatin1String(table[i]))
            return int(i);
    // Callers must test for -1 before using the result as an array index.
    return -1;
}
} // namespace

// The result also selects the row of PluginsName, since both arrays have PluginRows entries.
int PluginIndexByID(const QString& ID) { return IndexIn(PluginsGUID, ID); }
int DriverIndexByID(const QString& ID) { return IndexIn(DriversGUID, ID); }
int PMIndexByID(const QString& ID) { return IndexIn(PMsGUID, ID); }

// One more than the number of GUID rows, so 48 for 47 rows. Code that walks PluginsGUID must stop
// at PluginRows, since index 47 lies past its end; the driver and payment counts below equal their
// array sizes.
int PluginCount() { return PluginRows + 1; }
int DriverCount() { return DriverRows; }
int PMCount() { return PMRows; }
