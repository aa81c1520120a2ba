/*
 * Calls the two exports' own registration functions in turn, keeping no state here.
 */
#include "shifts/ExportPlugins.h"

#include "shifts/XMLExportFrm.h"
#include "shifts/XmlExport1CFrm.h"

void RegisterExportPlugins()
{
    RegisterXMLExportPlugin();
    RegisterXmlExport1CPlugin();
}
