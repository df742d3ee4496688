// SPDX-License-Identifier: MIT
// A scan as a Prometheus textfile (text exposition format 0.0.4), for the
// node exporter's textfile collector: what a monitoring system alerts on.
#pragma once

#include <string>
#include <vector>

#include "KIVUtils.h"

// A label value as the format wants it: backslash, double quote and line
// feed escaped; everything else, UTF-8 already, as it is.
std::string PrometheusLabelValue(const std::string& utf8);

// The document for one scan: `complete` is whether the helper said the scan
// was complete. A scan that did not complete lists no system, so that a
// broken exchange is never read as systems gone.
std::string PrometheusDocument(const std::vector<KIV_SYSTEM_INFORMATION>& systems, bool complete,
                               double durationSeconds);
