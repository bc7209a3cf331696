// Every dialog of the program, built on default settings, for the tests that look at all of
// them alike (tooltips, clipping at each scale).
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "settings/app_settings.h"
#include "settings/extension_block.h"

namespace quarvix::test {

class AllDialogs {
 public:
  struct Case {
    const char* name;
    int windowTemplate;
    std::function<std::unique_ptr<QDialog>()> make;
  };

  explicit AllDialogs(QWidget* parent = nullptr);
  AllDialogs(const AllDialogs&) = delete;
  AllDialogs& operator=(const AllDialogs&) = delete;

  const std::vector<Case>& Cases() const { return cases_; }

 private:
  AppSettings settings_;
  AnchorPlacement placement_;
  int32_t noticeOff_ = 0;
  std::vector<Case> cases_;
};

}  // namespace quarvix::test
