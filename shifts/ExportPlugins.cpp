#include "shifts/ExportPlugins.h"

#include "shifts/XmlExport1CFrm.h"

void RegisterExportPlugins()
{
    RegisterXmlExport1CPlugin();
}
