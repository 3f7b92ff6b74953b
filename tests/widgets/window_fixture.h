// A window on the fake library and clock, as the program would build it.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "app/window/frm1.h"
#include "tests/unit/support/fake_clock.h"
#include "tests/unit/support/fake_library.h"

namespace widgets {

inline constexpr const char* kDblClickPath = "/nonexistent/help/Dbl.chm";

class WindowTest : public ::testing::Test {
 protected:
  QWidget* w(gw::app::Control c) const { return window.control(c); }

  void showActive() {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // The control of the table that has the focus (the server box's own
  // line edit counts as the box).
  QWidget* focusedControl() const {
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
      for (std::size_t i = 0; i < gw::app::kControlNames.size(); ++i)
        if (f == w(static_cast<gw::app::Control>(i))) return f;
    return nullptr;
  }

  fakes::FakeLibrary lib;
  fakes::FakeClock clock;
  gw::app::window::Frm1 window{lib, clock, kDblClickPath};
};

}  // namespace widgets
