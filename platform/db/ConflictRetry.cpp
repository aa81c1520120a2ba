#include "ConflictRetry.h"

#include <QRandomGenerator>
#include <QThread>
#include <atomic>

namespace {
std::atomic<int> g_retries{0};
}

void dbretry::NoteRetry(int Attempt)
{
    ++g_retries;
    // Real time, not the program clock: the other workplace has to finish its transaction.
    // The jitter keeps two desks that met once from meeting again in step.
    QThread::msleep(unsigned(15 * Attempt + QRandomGenerator::global()->bounded(25)));
}

int ConflictRetries()
{
    return g_retries.load();
}
