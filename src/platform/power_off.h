// Switching the computer off after a batch (Auto shutdown). Behind an interface so tests and
// machines without a system manager use something else.
#pragma once

namespace quarvix {

class PowerOff {
 public:
  virtual ~PowerOff() = default;
  // Asks the system to power off; false when it refused. The caller stays silent either way.
  virtual bool Request() = 0;
};

// Asks systemd to power off (`systemctl poweroff`); logind and polkit decide.
class SystemPowerOff : public PowerOff {
 public:
  bool Request() override;
};

}  // namespace quarvix
