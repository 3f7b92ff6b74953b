// What the handlers may do to the window.  The Qt window implements it;
// tests use a fake.  Setting the text of combSrvrs is a change of its text
// and runs the server box's Change handler, whoever sets it.
#pragma once

#include <string>

#include "core/controls.h"

namespace gw::core {

enum class MsgButtons { Ok, OkCancel, YesNo };
enum class MsgAnswer { Ok, Cancel, Yes, No };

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

  // Modal; the first button is the default.  Closing the box answers
  // Cancel (OkCancel) or No (YesNo).
  virtual MsgAnswer messageBox(const std::string& prompt,
                               const std::string& title,
                               MsgButtons buttons) = 0;
  virtual void beep() = 0;
  // Opens a help file with the desktop's own handler; false when that fails.
  virtual bool openHelp(const std::string& file, HelpTopic topic) = 0;
  // Ends the program once the current handler returns.
  virtual void quit() = 0;
};

}  // namespace gw::core
