#pragma once
// A switch for the kill tests: every emulated device passes each operation that reaches the
// device (prints, charges, pours, starts, stops or stores) through one TDeviceCall, so a test
// can count those operations in a first run and kill the process by SIGKILL just before or just
// after the Nth in a later one. It is driven by the environment, read once; unset, a call costs
// one test of a cached flag.
//   LOVIRAZS_DEVICE_CALLS=<file>   each call appends "<number> <name>" to the file
//   LOVIRAZS_KILL_AT_CALL=<N>      SIGKILL at the Nth call (counted from 1)
//   LOVIRAZS_KILL_WHEN=before|after  before the device acts, or once it has (default before)
//   LOVIRAZS_KILL_AT_LITRES=<l>    SIGKILL once a dispenser's pour has reached that volume and
//                                  its counter has been stored
#include "platform/sys/Currency.h"

class TDeviceCall {
public:
    // Name: "<device>.<operation>", as the count file shows it.
    explicit TDeviceCall(const char* Name);
    ~TDeviceCall();
    TDeviceCall(const TDeviceCall&) = delete;
    TDeviceCall& operator=(const TDeviceCall&) = delete;

    // A dispenser's pour has reached Poured litres and its counter is stored.
    static void Poured(lovir::Currency Poured);
    // Whether any of the switch's variables is set.
    static bool Armed();
    // The operations counted so far (0 when the switch is off): a test names where its own
    // steps begin.
    static int Count();

private:
    int m_number = 0;   // 0: the switch is off
};
