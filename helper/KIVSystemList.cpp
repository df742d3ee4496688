// SPDX-License-Identifier: MIT
#include "KIVSystemList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <sys/random.h>

namespace {

#ifdef NDEBUG
// Release builds keep no groups, so Changed never fills groups_ and WithId then finds nothing for
// any identifier.
constexpr bool kKeepGroups = false;
#else
constexpr bool kKeepGroups = true;
#endif

// Identifiers and addresses come from the wire: a seed that no sender can
// know keeps replies chosen to share a hash bucket from turning each lookup
// into a walk.
uint64_t RandomSeed() {
    uint64_t seed = 0;
    // When getrandom cannot fill all eight bytes without blocking, the seed is built from the
    // monotonic clock's nanoseconds and the address of a local instead.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) != sizeof seed) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        seed = uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(reinterpret_cast<uintptr_t>(&now));
    }
    return seed;
}

// Each xor-shift and each multiplication by an odd constant can be undone modulo 2^64, so distinct
// inputs give distinct outputs while every input bit spreads into the low bits the table uses.
uint64_t Mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// The table starts with no buckets and hashes with a seed drawn once per list.
KIVSystemList::KIVSystemList() : firsts_(0, KeyHash{RandomSeed()}) {}

// records_ comes from realloc, so free releases it; an empty list holds null, which free ignores.
KIVSystemList::~KIVSystemList() { free(records_); }

size_t KIVSystemList::KeyHash::operator()(const Key& key) const {
    // The seed enters before the first mix and the address before the second, so both words of the
    // key reach every bit of the result.
    return size_t(Mix(Mix(key.idKindSlot ^ seed) ^ key.mac));
}

KIVSystemList::Key KIVSystemList::MakeKey(Kind kind, u32 id, int slot, const u8 mac[6]) {
    // Identifier in the top 32 bits, kind in bits 8 to 15, slot in the low byte; e.g. kIdMac (2),
    // id 5, slot 1 gives 0x0000000500000201. The six address bytes fold big-endian into the low 48
    // bits of mac; a null address leaves 0, as every kEmpty key has.
    Key key = {uint64_t(id) << 32 | uint64_t(kind) << 8 | uint64_t(slot), 0};
    if (mac != nullptr)
        for (int i = 0; i < 6; ++i) key.mac = key.mac << 8 | mac[i];
    return key;
}

// kMac: Controller[slot] has the address. kEmpty: the record has the
// SystemID and Controller[slot] has not answered. kIdMac: the record has the
// SystemID and Controller[slot] answered from the address.
KIVSystemList::Keys KIVSystemList::KeysOf(u32 index) const {
    const KIV_SYSTEM_INFORMATION& record = records_[index];
    Keys keys;
    // A record with SystemID 0 answers only to its two address keys; with an identifier it answers
    // to four, two per slot in slot order.
    for (int slot = 0; slot < 2; ++slot) {
        const KIV_CONTROLLER_INFORMATION& controller = record.Controller[slot];
        keys.key[keys.count++] = MakeKey(kMac, 0, slot, controller.MACAddress);
        if (record.SystemID == 0) continue;
        keys.key[keys.count++] = controller.SystemID == 0
                                     ? MakeKey(kEmpty, record.SystemID, slot, nullptr)
                                     : MakeKey(kIdMac, record.SystemID, slot, controller.MACAddress);
    }
    return keys;
}

bool KIVSystemList::Holds(u32 index, const Key& key) const {
    // The keys are computed from the record as it is now, so an index left in a heap after the
    // record changed no longer matches; indexes past count_ match nothing.
    if (index >= count_) return false;
    Keys keys = KeysOf(index);
    return std::find(keys.key, keys.key + keys.count, key) != keys.key + keys.count;
}

bool KIVSystemList::First(const Key& key, u32* index) {
    auto found = firsts_.find(key);
    if (found == firsts_.end()) return false;
    std::vector<u32>& heap = found->second;
    // Stale tops are popped for good until the smallest index that still answers to the key is on
    // top, so each stale entry costs one pop at most; a heap that empties loses its map entry.
    while (!heap.empty() && !Holds(heap.front(), key)) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<u32>());
        heap.pop_back();
    }
    if (heap.empty()) {
        firsts_.erase(found);
        return false;
    }
    *index = heap.front();
    return true;
}

bool KIVSystemList::Add(const Key& key, u32 index) {
    try {
        // operator[] creates the key's heap when it is missing; a failed allocation becomes false,
        // which Changed turns into a cleared list.
        std::vector<u32>& heap = firsts_[key];
        heap.push_back(index);
        std::push_heap(heap.begin(), heap.end(), std::greater<u32>());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool KIVSystemList::AddToGroup(u32 id, u32 index) {
    try {
        std::vector<u32>& group = groups_[id];
        // Inserting after equal values keeps the group ascending.
        group.insert(std::upper_bound(group.begin(), group.end(), index), index);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool KIVSystemList::FirstWithMac(int slot, const u8 mac[6], u32* index) {
    return First(MakeKey(kMac, 0, slot, mac), index);
}

bool KIVSystemList::FirstFor(u32 id, int slot, const u8 mac[6], u32* index) {
    u32 empty = 0, answered = 0;
    // One lookup per way the slot can match, and the smaller index wins; e.g. record 7 with the
    // slot unanswered and record 3 with the slot at `mac` give 3.
    bool hasEmpty = First(MakeKey(kEmpty, id, slot, nullptr), &empty);
    bool hasAnswered = First(MakeKey(kIdMac, id, slot, mac), &answered);
    if (!hasEmpty && !hasAnswered) return false;
    *index = !hasAnswered ? empty : !hasEmpty ? answered : std::min(empty, answered);
    return true;
}

std::vector<u32> KIVSystemList::WithId(u32 id, u32 end) {
    std::vector<u32> result;
    auto found = groups_.find(id);
    if (found == groups_.end()) return result;
    // A record leaves a group only when it takes its temporary identifier;
    // it is dropped here the next time the group is read.
    std::vector<u32>& group = found->second;
    // Stale entries are erased from the stored group as well, not only from this answer.
    group.erase(std::remove_if(group.begin(), group.end(),
                               [&](u32 index) { return index >= count_ || records_[index].SystemID != id; }),
                group.end());
    // `end` itself is excluded: records at or past it are left out.
    auto last = std::lower_bound(group.begin(), group.end(), end);
    try {
        result.assign(group.begin(), last);
    } catch (const std::bad_alloc&) {
        // Only traces are lost.
    }
    return result;
}

bool KIVSystemList::Append() {
    if (count_ == capacity_) {
        // The array grows by doubling: one record at a time would copy the
        // whole list for every new system.
        u32 capacity = capacity_ == 0 ? 16 : capacity_ > UINT32_MAX / 2 ? 0 : capacity_ * 2;
        auto* grown =
            capacity == 0
                ? nullptr
                : static_cast<KIV_SYSTEM_INFORMATION*>(realloc(records_, size_t(capacity) * sizeof(*records_)));
        if (grown == nullptr) {
            // The trace appears only when a list that already held records is lost; either way
            // everything is dropped.
            if (count_ != 0) odprintf("Realloc ClientList failed!!!\n");
            Clear();
            return false;
        }
        records_ = grown;
        capacity_ = capacity;
    }
    // A new record is all zeros, so its keys are the two zero addresses; an empty snapshot makes
    // Changed add both of them.
    memset(&records_[count_], 0, sizeof(*records_));
    ++count_;
    pending_ = Keys();
    pendingId_ = 0;
    return Changed(count_ - 1);
}

void KIVSystemList::WillChange(u32 index) {
    // Snapshots the keys and SystemID before the change; Changed adds only keys missing from it
    // and leaves the old heap entries for First to drop.
    pending_ = KeysOf(index);
    pendingId_ = records_[index].SystemID;
}

bool KIVSystemList::Changed(u32 index) {
    Keys now = KeysOf(index);
    bool ok = true;
    // Only keys the record did not answer to before are added, which keeps each record joining
    // each key at most once.
    for (int i = 0; i < now.count && ok; ++i)
        if (std::find(pending_.key, pending_.key + pending_.count, now.key[i]) == pending_.key + pending_.count)
            ok = Add(now.key[i], index);
    u32 id = records_[index].SystemID;
    // The record joins a group only when it gains a non-zero identifier other than the one
    // snapshotted.
    if (ok && kKeepGroups && id != 0 && id != pendingId_) ok = AddToGroup(id, index);
    pending_ = Keys();
    pendingId_ = 0;
    // A failed insertion would leave some lookups missing this record, so the whole list is
    // dropped instead.
    if (!ok) {
        odprintf("Realloc ClientList failed!!!\n");
        Clear();
    }
    return ok;
}

void KIVSystemList::Clear() {
    free(records_);
    records_ = nullptr;
    count_ = capacity_ = 0;
    // Both tables are emptied with the array, so no heap or group keeps an index into the freed
    // records.
    firsts_.clear();
    groups_.clear();
}
