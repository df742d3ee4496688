// SPDX-License-Identifier: MIT
// The list of systems that one scan gathers: a malloc'ed array of records,
// and the lookups that pick the record a reply belongs to. Each lookup costs
// a few hash probes however long the list is and however many records share
// an identifier or an address, so that a scan's cost grows with the replies
// it receives and no faster, floods of ever-new addresses included.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "KIVUtils.h"

class KIVSystemList {
public:
    KIVSystemList();
    ~KIVSystemList();
    KIVSystemList(const KIVSystemList&) = delete;
    KIVSystemList& operator=(const KIVSystemList&) = delete;

    u32 count() const { return count_; }
    KIV_SYSTEM_INFORMATION* records() { return records_; }
    KIV_SYSTEM_INFORMATION& operator[](u32 index) { return records_[index]; }
    const KIV_SYSTEM_INFORMATION& operator[](u32 index) const { return records_[index]; }

    // The first record whose Controller[slot] has hardware address `mac`
    // (an empty slot has address zero); false when none has.
    bool FirstWithMac(int slot, const u8 mac[6], u32* index);
    // The first record whose SystemID is `id` (not 0) and whose
    // Controller[slot] either has not answered (SystemID 0) or has hardware
    // address `mac`; false when none is.
    bool FirstFor(u32 id, int slot, const u8 mac[6], u32* index);
    // The records whose SystemID is `id`, in list order, up to `end`; only
    // debug builds keep them, for the traces that name every record passed
    // over (release builds trace nothing and get an empty list).
    std::vector<u32> WithId(u32 id, u32 end);

    // Appends a record of zeros. False when there is no memory: the whole list
    // is then dropped and the count is 0.
    bool Append();

    // Call before and after a record's SystemID, or a slot's SystemID or
    // hardware address, may change, so that the lookups follow. `Changed`
    // fails like `Append`.
    void WillChange(u32 index);
    bool Changed(u32 index);

    // Drops every record.
    void Clear();

private:
    // What a lookup asks for; see Holds() for what each kind means.
    enum Kind : u8 { kMac, kEmpty, kIdMac };
    struct Key {
        uint64_t idKindSlot;
        uint64_t mac;
        bool operator==(const Key& other) const { return idKindSlot == other.idKindSlot && mac == other.mac; }
    };
    struct KeyHash {
        uint64_t seed;
        size_t operator()(const Key& key) const;
    };
    // The keys one record answers to: a hardware address per slot and, when
    // it has a SystemID, a slot state per slot.
    struct Keys {
        Key key[4];
        int count = 0;
    };

    static Key MakeKey(Kind kind, u32 id, int slot, const u8 mac[6]);
    Keys KeysOf(u32 index) const;
    bool Holds(u32 index, const Key& key) const;
    bool First(const Key& key, u32* index);
    bool Add(const Key& key, u32 index);
    bool AddToGroup(u32 id, u32 index);

    KIV_SYSTEM_INFORMATION* records_ = nullptr;
    u32 count_ = 0;
    u32 capacity_ = 0;
    // Per key, a min-heap of the indexes of the records that answered to it
    // when they were added. A record that no longer does is dropped when it
    // comes to the top; each record joins each key at most once, so a heap
    // never holds more entries than records ever joined it.
    std::unordered_map<Key, std::vector<u32>, KeyHash> firsts_;
    // Debug builds only: per SystemID, the records that had it, ascending.
    std::unordered_map<u32, std::vector<u32>> groups_;
    Keys pending_;
    u32 pendingId_ = 0;
};
