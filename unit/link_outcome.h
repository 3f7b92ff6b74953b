// How a click on "Select and Create Link" ended.  The window ignores it; the
// console turns it into its exit status.
#pragma once

namespace gw::unit {

enum class LinkOutcome {
  // No link was made: no server named, an address other than the reset
  // address, or a link request or the interface check failed.
  NotLinked,
  // Linked, but the identity query failed.
  NoIdentity,
  // Before any update: the unit does not answer as one of the maker's.
  NotAUnit,
  // Linked, and nothing more to do on this link.
  Linked,
  // First link: the identity captured and programming offered.
  Offered,
  // First link: the unit runs the release already (programming is still
  // offered).
  Current,
  // First link to an erased unit that the record does not know:
  // programming offered, and it writes no identity back.
  OfferedErased,
  // First link: another model, newer firmware, or an identity it can't
  // read; programming not offered.
  NotUpdatable,
  // First link: the lock, the user identity or the MAC address could not
  // be read; programming not offered.
  NotCaptured,
  // First link to an erased unit: no update of the record was taken on,
  // and nothing was written.
  ErasedUnknown,
  // First link to the unit of an unfinished update of the record: it was
  // not taken on, and nothing was written.
  FinishDeclined,
  // The unit of an interrupted update answers: Prgm Flash again.
  FlashAgain,
  // Another unit than the one being updated answers: nothing written.
  OtherUnit,
  // An erased unit that the operator did not pick this update for:
  // nothing written.
  NotConfirmed,
  // The unit's MAC address could not be read to tell whose it is:
  // nothing written.
  MacUnread,
  // The identity written back and saved; the unit reboots.
  Restored,
  // The write-back, the save or the reboot did not finish.
  NotRestored,
  Verified,
  NotVerified,
};

}  // namespace gw::unit
