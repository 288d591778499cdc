#pragma once

#include "platform/net/NetworkProbe.h"

#include <string>

namespace tavlo::screens::test {

// Wi-Fi up, whatever the machine has: the gateway-mode screens reach the loopback store server.
class WiFiUp : public NetworkProbe {
public:
    bool isWiFiConnected() const override { return true; }
    std::string localIPAddress() const override { return "127.0.0.1"; }
    std::string ssid() const override { return "store"; }
};

} // namespace tavlo::screens::test
