// The list of systems that one scan gathers: a malloc'ed array of records,
// found again by identifier or by a slot's hardware address without walking
// the whole list, so that a thousand controllers answering four probes cost
// no more than a few lookups each.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "KIVUtils.h"

class KIVSystemList {
public:
    KIVSystemList() = default;
    ~KIVSystemList();
    KIVSystemList(const KIVSystemList&) = delete;
    KIVSystemList& operator=(const KIVSystemList&) = delete;

    u32 count() const { return count_; }
    KIV_SYSTEM_INFORMATION* records() { return records_; }
    KIV_SYSTEM_INFORMATION& operator[](u32 index) { return records_[index]; }
    const KIV_SYSTEM_INFORMATION& operator[](u32 index) const { return records_[index]; }

    // Indexes, in list order, of the records whose SystemID is `id`.
    const std::vector<u32>* withId(u32 id) const;
    // The first record whose Controller[slot] has hardware address `mac`;
    // false when none has.
    bool firstWithMac(int slot, const u8 mac[6], u32* index) const;

    // Appends a record of zeros. False when there is no memory: the whole list
    // is then dropped and the count is 0.
    bool append();

    // Call before and after a record's SystemID or a slot's hardware address
    // may change, so that the lookups follow. `remember` fails like `append`.
    void forget(u32 index);
    bool remember(u32 index);

    // Drops every record.
    void clear();

private:
    static uint64_t MacKey(int slot, const u8 mac[6]);

    KIV_SYSTEM_INFORMATION* records_ = nullptr;
    u32 count_ = 0;
    u32 capacity_ = 0;
    std::unordered_map<u32, std::vector<u32>> byId_;
    std::unordered_map<uint64_t, std::vector<u32>> byMac_;
};
