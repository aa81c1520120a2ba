#include "app/LovirMain.h"

#include <QApplication>

int LovirMain(int argc, char* argv[])
{
    QApplication app(argc, argv);
    return 0;
}
