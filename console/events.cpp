/*
 * Turns a message box's answer into the fixed word that events carry; an unlisted value gives an
 * empty string.
 */
#include "console/events.h"

namespace gw::console {

const char* answerName(core::MsgAnswer a) {
  switch (a) {
    case core::MsgAnswer::Ok:
      return "OK";
    case core::MsgAnswer::Cancel:
      return "Cancel";
    case core::MsgAnswer::Yes:
      return "Yes";
    case core::MsgAnswer::No:
      return "No";
  }
  return "";
}

}  // namespace gw::console
