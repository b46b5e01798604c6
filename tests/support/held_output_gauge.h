// A serial line that still holds bytes its device has not taken: the stand-in for the kernel's
// count of unsent bytes, which a pty keeps at 0 because it hands every byte on at once. It is
// installed for its lifetime and counts how often a drain asked it.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "platform/serial_port.h"

class HeldOutputGauge final : public SerialOutputGauge {
  public:
    explicit HeldOutputGauge(std::function<long()> unsent) : unsent_(std::move(unsent)) {
        Serial_Set_Output_Gauge(this);
    }
    ~HeldOutputGauge() override { Serial_Set_Output_Gauge(nullptr); }
    HeldOutputGauge(const HeldOutputGauge&) = delete;
    HeldOutputGauge& operator=(const HeldOutputGauge&) = delete;

    long Unsent(int) override {
        ++asked_;
        return unsent_();
    }
    int Asked() const { return asked_.load(); }

  private:
    std::function<long()> unsent_;
    std::atomic<int> asked_{0};
};
