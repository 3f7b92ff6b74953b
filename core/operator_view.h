// What the handlers may do to the window.  The Qt window implements it;
// tests use a fake.  Setting the text of combSrvrs is a change of its text
// and runs the server box's Change handler, whoever sets it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/controls.h"

namespace gw::core {

enum class MsgButtons {
  Ok,
  OkCancel,
  YesNo,
  // Yes and No with No the default: a box that decides whose identity goes
  // to a unit is not answered Yes by a press of Enter.
  YesNoDefaultNo,
};
enum class MsgAnswer { Ok, Cancel, Yes, No };

// One answer of a box that asks which of several a unit is.
struct ChoiceItem {
  // What the operator reads: the values to compare with the unit's label.
  std::string label;
  // The serial number on the label of the unit it stands for.
  std::string serial;
  // What names it elsewhere (an update's id in the record).
  std::string id;

  bool operator==(const ChoiceItem&) const = default;
};

// Which topic a help request opens.
enum class HelpTopic { Default, Contents };

class OperatorView {
 public:
  virtual ~OperatorView() = default;

  virtual void setText(Control c, const std::string& text) = 0;
  virtual std::string text(Control c) const = 0;
  virtual void setVisible(Control c, bool visible) = 0;
  virtual bool isVisible(Control c) const = 0;
  virtual void setEnabled(Control c, bool enabled) = 0;
  virtual bool isEnabled(Control c) const = 0;
  // Redraws the box now, while the handler still runs.
  virtual void repaintNow(Control c) = 0;

  virtual void clearServerList() = 0;
  virtual void addServerItem(int index, const std::string& name) = 0;
  virtual std::string serverItem(int index) const = 0;
  virtual int serverCount() const = 0;

  // Modal; the first button is the default but where the buttons say
  // otherwise.  Closing the box answers Cancel (OkCancel) or No.
  virtual MsgAnswer messageBox(const std::string& prompt,
                               const std::string& title,
                               MsgButtons buttons) = 0;
  // Modal: the operator picks one of `items`, or none of them, which is
  // the default and what closing the box gives.  The index picked.
  virtual std::optional<std::size_t> chooseOne(
      const std::string& prompt, const std::string& title,
      const std::vector<ChoiceItem>& items) = 0;
  virtual void beep() = 0;
  // Opens a help file with the desktop's own handler; false when that fails.
  virtual bool openHelp(const std::string& file, HelpTopic topic) = 0;
  // Ends the program once the current handler returns.
  virtual void quit() = 0;
};

}  // namespace gw::core
