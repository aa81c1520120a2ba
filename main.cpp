#include "app/LovirMain.h"
#include "platform/ui/Application.h"

int main(int argc, char* argv[])
{
    // Before any thread starts: they all inherit the mask, the database engine's too.
    lovir::BlockTerminationSignals();
    return LovirMain(argc, argv);
}
