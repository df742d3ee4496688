// The answer to SCAN_ETHERNET.
#pragma once

// One whole scan of every adapter: progress, then a record per system found,
// ending with RESPONSE_SCAN_COMPLETE, all sent through SendResponse.
void DiscoverSystems_Ethernet();
