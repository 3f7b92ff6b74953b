/*
 * Closes one recorded update, chosen by id or number, after ruling out in turn an unknown name, a
 * finished update and one closed before. Each of these refusals returns before the record is
 * written, and success is reported only once the reason has been stored.
 */
#include "console/close_run.h"

namespace gw::console {

Outcome closeUpdate(record::FileRecord& record, const std::string& which,
                    const std::string& reason) {
  const record::History h = record.history();
  const record::HistoryEntry* e = record::findUpdate(h, which);
  if (e == nullptr)
    return makeOutcome(Exit::Usage,
                       "The update record holds no update " + which + ".");
  const std::string& id = e->update.id;
  // Tested before the closed mark, so an update that carries both is reported as verified.
  if (e->update.finished)
    return makeOutcome(Exit::NothingToDo,
                       "Update " + id + " was verified: nothing to close.");
  if (e->update.closed)
    return makeOutcome(
        Exit::NothingToDo,
        "Update " + id + " was closed already (" + *e->update.closed + ").");
  if (!record.close(id, reason))
    return makeOutcome(Exit::OtherFailure, "Update " + id +
                                               " was not closed: the record "
                                               "could not be written (" +
                                               record.lastError() + ").");
  return makeOutcome(Exit::Verified, "Update " + id + " closed: " + reason +
                                         ".  It is no longer offered or "
                                         "restored; history shows it.");
}

}  // namespace gw::console
