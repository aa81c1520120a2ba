#pragma once
// Another workplace on the same server may hold a row that a short piece of work updates (a
// tank's or a hose's running sums): in a nowait transaction that is a conflict, not a fault.
// RetryOnConflict runs the work again a few times after a short, growing pause; the work must
// leave nothing behind when it throws (its transaction rolled back). The last conflict is
// thrown to the caller, who shows it with DbError::lockConflictText().
#include "DbError.h"

#include <utility>

namespace dbretry {
// Counts one retry and pauses before attempt Attempt + 1.
void NoteRetry(int Attempt);
}

// Retries made by this process so far.
int ConflictRetries();

template <class Work>
auto RetryOnConflict(Work&& W, int Attempts = 8) -> decltype(W())
{
    for (int attempt = 1;; ++attempt) {
        try {
            return W();
        } catch (const DbError& e) {
            if (e.kind() != DbError::Kind::LockConflict || attempt >= Attempts) throw;
            dbretry::NoteRetry(attempt);
        }
    }
}
