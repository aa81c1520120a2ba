// The sender of deferred office packets (see shifts/RemitSenderUnit.h).
#include "platform/ui/Application.h"
#include "shifts/RemitSenderUnit.h"

int main(int argc, char** argv)
{
    // Before any thread starts: they all inherit the mask, the database engine's too.
    lovir::BlockTerminationSignals();
    return RemitSenderMain(argc, argv);
}
