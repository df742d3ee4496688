// SPDX-License-Identifier: MIT
// How KIVHelper's scan holds up against many controllers on one adapter:
// systems found against systems present, the scan's wall time against the
// protocol's floor (four 200 ms passes per adapter) and what it takes beyond
// it, the helper's CPU time (per scan and per reply received) and peak
// memory. With "same-id" every system claims one identifier, as a segment
// of ever-new hardware addresses would: each becomes a record of its own and
// a duplicate of all the others.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HelperDriver.h"
#include "SimRunner.h"

namespace {

constexpr double kFloorPerAdapter = 0.8;
constexpr int kScans = 3;
constexpr int kPasses = 4;

struct Figures {
    int present = 0;
    std::vector<size_t> found;
    std::vector<double> seconds;
    std::vector<double> probing;  // up to the first record
    double cpu = 0;               // helper user + system time, all scans
    long peakKb = 0;
    bool ok = false;
};

bool Measure(int n, bool sameId, Figures& f) {
    f.present = n;
    netlab::Namespace helperNs, simNs;
    if (!helperNs.ok() || !simNs.ok() || !netlab::AddVeth(helperNs, "eth0", simNs, "sim0") ||
        !helperNs.Ip({"addr", "add", "10.0.0.2/8", "dev", "eth0"})) {
        fprintf(stderr, "cannot build the namespaces\n");
        return false;
    }
    std::string error;
    netlab::SimRunner sim;
    if (!sim.Start(VLDP_SIM_PATH, simNs, "sim0", netlab::BenchSystemsConfig(n, sameId), error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    netlab::HelperDriver helper;
    if (!helper.Start(KIV_HELPER_PATH, helperNs, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    for (int i = 0; i < kScans; ++i) {
        netlab::ScanResult r;
        if (!helper.Scan(r, error, 60000)) {
            fprintf(stderr, "scan: %s\n", error.c_str());
            return false;
        }
        f.found.push_back(r.systems.size());
        f.seconds.push_back(r.seconds);
        f.probing.push_back(r.probeSeconds);
    }
    rusage usage{};
    const int status = helper.Stop(&usage);
    f.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    f.peakKb = usage.ru_maxrss;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (geteuid() != 0) {
        fprintf(stderr, "bench-helper-scan needs root: it builds network namespaces and veth pairs\n");
        return 1;
    }
    std::vector<int> sizes;
    bool sameId = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "same-id") == 0)
            sameId = true;
        else
            sizes.push_back(atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {10, 100, 1000};
    netlab::RemoveStaleNamespaces();
    printf("KIVHelper scan, one adapter, %d scans per size%s; floor %.2f s per adapter\n", kScans,
           sameId ? ", every system with one identifier" : "", kFloorPerAdapter);
    printf("%6s  %-19s  %-16s  %13s  %13s  %10s  %12s  %8s  %s\n", "N", "found/present", "wall s (min/max)",
           "first rec s", "after floor s", "CPU s/scan", "CPU us/reply", "peak MB", "helper exit");
    int failures = 0;
    for (int n : sizes) {
        Figures f;
        if (!Measure(n, sameId, f)) {
            printf("%6d  failed\n", n);
            ++failures;
            continue;
        }
        const size_t minFound = *std::min_element(f.found.begin(), f.found.end());
        const double lo = *std::min_element(f.seconds.begin(), f.seconds.end());
        const double hi = *std::max_element(f.seconds.begin(), f.seconds.end());
        char found[32], wall[32];
        snprintf(found, sizeof found, "%zu/%d (worst)", minFound, f.present);
        snprintf(wall, sizeof wall, "%.3f / %.3f", lo, hi);
        const double firstRecord = *std::max_element(f.probing.begin(), f.probing.end());
        // Every controller answers each of the four probes.
        const double cpuPerScan = f.cpu / kScans;
        const double usPerReply = 1e6 * cpuPerScan / (double(n) * kPasses);
        printf("%6d  %-19s  %-16s  %13.3f  %13.3f  %10.3f  %12.2f  %8.1f  %s\n", n, found, wall, firstRecord,
               hi - kFloorPerAdapter, cpuPerScan, usPerReply, f.peakKb / 1024.0, f.ok ? "0" : "abnormal");
    }
    return failures ? 1 : 0;
}
