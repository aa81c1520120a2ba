#include "app/LovirMain.h"

int main(int argc, char* argv[])
{
    return LovirMain(argc, argv);
}
