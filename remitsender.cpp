// The sender of deferred office packets (see shifts/RemitSenderUnit.h).
#include "shifts/RemitSenderUnit.h"

int main(int argc, char** argv)
{
    return RemitSenderMain(argc, argv);
}
