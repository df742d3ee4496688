// SPDX-License-Identifier: MIT
#include "E2eSystems.h"

const char kDesktopInterface[] = "eth0";
const char kDesktopCidr[] = "10.1.0.1/24";
const char kSimInterface[] = "sim0";

const char kMainTitle[] = "Quilex Pellion";
const char kProgressTitle[] = "Scanning network";
const char kNewSystemTitle[] = "New RAID system detected";
const char kNewSystemText[] =
    "A new Quilex RAID system has been detected on the local network. Do you wish to configure it now?";
const char kFactorySystemName[] = "Quilex Model 42 10.11.12.13";
const char kHealthySystemName[] = "Rack A";

// The desktop's adapter has no gateway and no DNS servers, so only the mask
// and the network of each controller are compared with it. A controller told
// to use DHCP leases from the pool, whose gateway and DNS servers the adapter
// does not have either.
const char kE2eSystemsJson[] = R"({
 "dhcp": {"first": "10.1.0.200", "last": "10.1.0.209", "mask": "255.255.255.0",
          "gateway": "10.1.0.254", "dns1": "10.1.0.253"},
 "systems": [
  {"id": "0x00E2E001", "name": "Rack A", "product": "Model 42", "firmware": "5.1c",
   "controllers": [{"mac": "02:e2:00:00:01:00",
     "current_ip": {"ip": "10.1.0.10", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2E002", "name": "Archive", "product": "Model 84", "firmware": "5.20", "release": "b",
   "e_build": true, "dual": true,
   "controllers": [
     {"mac": "02:e2:00:00:02:00", "slot": 0, "current_ip": {"ip": "10.1.0.20", "mask": "255.255.255.0"}},
     {"mac": "02:e2:00:00:02:01", "slot": 1, "current_ip": {"ip": "10.1.0.21", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2E003", "name": "Backup", "product": "Model 84", "firmware": "5.1c", "dual": true,
   "controllers": [
     {"mac": "02:e2:00:00:03:00", "slot": 0, "current_ip": {"ip": "10.1.0.30", "mask": "255.255.255.0"}},
     {"mac": "02:e2:00:00:03:01", "slot": 1, "silent": true}]},
  {"id": "0x00E2E004", "product": "Model 42", "firmware": "5.1c", "dual": true,
   "controllers": [
     {"mac": "02:e2:00:00:04:00", "slot": 0, "current_ip": {"ip": "10.11.12.13", "mask": "255.0.0.0"}},
     {"mac": "02:e2:00:00:04:01", "slot": 1, "current_ip": {"ip": "10.11.12.14", "mask": "255.0.0.0"}}]},
  {"id": "0x00E2E005", "name": "Media", "product": "Model 42", "firmware": "5.1c", "alarm": 2,
   "controllers": [{"mac": "02:e2:00:00:05:00",
     "current_ip": {"ip": "10.1.0.150", "mask": "255.255.255.0", "dhcp": true}}]},
  {"id": "0x00E2E006", "product": "Model 42", "firmware": "5.20", "no_id": true,
   "controllers": [{"mac": "02:e2:00:00:06:00",
     "current_ip": {"ip": "10.1.0.60", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2E007", "name": "Vault", "product": "Model 84", "firmware": "5.20", "dual": true,
   "security": true, "password": "secret", "alarm": 1,
   "controllers": [
     {"mac": "02:e2:00:00:07:00", "slot": 0, "current_ip": {"ip": "10.1.0.70", "mask": "255.255.255.0"}},
     {"mac": "02:e2:00:00:07:01", "slot": 1, "current_ip": {"ip": "10.1.0.71", "mask": "255.255.255.0"}}]},
  {"id": "0x00E2E008", "name": "Lab", "product": "Model 42", "firmware": "4.9a",
   "controllers": [{"mac": "02:e2:00:00:08:00",
     "current_ip": {"ip": "192.168.5.40", "mask": "255.255.255.0", "gateway": "192.168.5.1"}}]}
]})";

const std::vector<ExpectedRow>& ExpectedRows() {
    // Errors first, then warnings, then healthy systems; names break ties
    // without regard to case, and an empty name sorts first.
    static const std::vector<ExpectedRow> rows = {
        // A replacement is known by neither identifier nor address yet.
        {3, "REPLACEMENT", "(Replacement Model 42)", "", "5.20", ""},
        {3, "ALARM", "Media", "00E2E005", "5.1c", "10.1.0.150"},
        // Factory addresses on a foreign network: not set, not "check".
        {2, "IP NOT SET", kFactorySystemName, "00E2E004", "5.1c", "10.11.12.13, 10.11.12.14"},
        {2, "C1 Not Detected", "Backup", "00E2E003", "5.1c", "10.1.0.30"},
        {2, "Check IP settings", "Lab", "00E2E008", "4.9a", "192.168.5.40"},
        {1, "OK", "Archive", "00E2E002", "5.20E (beta)", "10.1.0.20, 10.1.0.21"},
        {1, "OK", kHealthySystemName, "00E2E001", "5.1c", "10.1.0.10"},
        // A silenced alarm alone leaves a system healthy.
        {1, "OK", "Vault", "00E2E007", "5.20", "10.1.0.70, 10.1.0.71"},
    };
    return rows;
}
