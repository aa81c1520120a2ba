/*
 * Defines the global, initially null; the constructor leaves both image lists empty.
 */
#include "core/ResManagerUnit.h"

TResouceManager* ResouceManager = nullptr;

TResouceManager::TResouceManager(QObject* owner)
    : QObject(owner)
{
}
