// SPDX-License-Identifier: MIT
// The one right KIVHelper keeps: CAP_NET_RAW, held in the permitted set for
// the helper's life and in force only while a packet socket is being made.
#pragma once

// Sets no-new-privileges and gives up every capability but CAP_NET_RAW: the
// bounding set (when the helper may change it), the inheritable and ambient
// sets, and the effective set, CAP_NET_RAW included, so that nothing is in
// force until KIVRawSocketRight raises it. A helper without CAP_NET_RAW
// keeps nothing. False (traced) when the kernel refused a step: the helper
// must then end with status 1.
bool KIVHelper_KeepOnlyRawSocketRight();

// CAP_NET_RAW in force for the life of the object, when it is permitted and
// was not in force already; put back as it was when the object goes,
// whichever way the code leaves the scope.
class KIVRawSocketRight {
public:
    KIVRawSocketRight();
    ~KIVRawSocketRight();
    KIVRawSocketRight(const KIVRawSocketRight&) = delete;
    KIVRawSocketRight& operator=(const KIVRawSocketRight&) = delete;

private:
    bool raised_ = false;
};
