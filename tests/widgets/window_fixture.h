// A window on the fake library, clock and record, as the program would
// build it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/logic/support/fake_clock.h"
#include "tests/logic/support/fake_library.h"
#include "tests/logic/support/fake_record.h"
#include "window/frm1.h"

namespace gw::test {

inline constexpr const char* kDblClickPath = "/nonexistent/help/Dbl.chm";

// Counts the paint events of the widgets it is installed on.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class WindowTest : public ::testing::Test {
 protected:
  QWidget* w(gw::core::Control c) const { return window.control(c); }

  void showActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The control of the table that has the focus (the server box's own
  // line edit counts as the box).
  QWidget* focusedControl() const {
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
      for (std::size_t i = 0; i < gw::core::kControlNames.size(); ++i)
        if (f == w(static_cast<gw::core::Control>(i))) return f;
    return nullptr;
  }

  FakeLibrary lib;
  FakeClock clock;
  FakeRecord record;
  gw::window::Frm1 window{lib, clock, record, kDblClickPath};
};

}  // namespace gw::test
