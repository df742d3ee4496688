#include "KIVSystemList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void Insert(std::vector<u32>& indexes, u32 index) {
    indexes.insert(std::lower_bound(indexes.begin(), indexes.end(), index), index);
}

template <class Map, class Key>
void Erase(Map& map, const Key& key, u32 index) {
    auto found = map.find(key);
    if (found == map.end()) return;
    std::vector<u32>& indexes = found->second;
    auto at = std::lower_bound(indexes.begin(), indexes.end(), index);
    if (at != indexes.end() && *at == index) indexes.erase(at);
    if (indexes.empty()) map.erase(found);
}

}  // namespace

KIVSystemList::~KIVSystemList() { free(records_); }

uint64_t KIVSystemList::MacKey(int slot, const u8 mac[6]) {
    uint64_t key = uint64_t(slot);
    for (int i = 0; i < 6; ++i) key = key << 8 | mac[i];
    return key;
}

const std::vector<u32>* KIVSystemList::withId(u32 id) const {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &found->second;
}

bool KIVSystemList::firstWithMac(int slot, const u8 mac[6], u32* index) const {
    auto found = byMac_.find(MacKey(slot, mac));
    if (found == byMac_.end()) return false;
    *index = found->second.front();
    return true;
}

bool KIVSystemList::append() {
    if (count_ == capacity_) {
        // The array grows by doubling: one record at a time would copy the
        // whole list for every new system.
        u32 capacity = capacity_ == 0 ? 16 : capacity_ * 2;
        auto* grown = static_cast<KIV_SYSTEM_INFORMATION*>(realloc(records_, size_t(capacity) * sizeof(*records_)));
        if (grown == nullptr) {
            if (count_ != 0) odprintf("Realloc ClientList failed!!!\n");
            clear();
            return false;
        }
        records_ = grown;
        capacity_ = capacity;
    }
    memset(&records_[count_], 0, sizeof(*records_));
    ++count_;
    return remember(count_ - 1);
}

void KIVSystemList::forget(u32 index) {
    const KIV_SYSTEM_INFORMATION& record = records_[index];
    Erase(byId_, record.SystemID, index);
    for (int slot = 0; slot < 2; ++slot) Erase(byMac_, MacKey(slot, record.Controller[slot].MACAddress), index);
}

bool KIVSystemList::remember(u32 index) {
    const KIV_SYSTEM_INFORMATION& record = records_[index];
    try {
        Insert(byId_[record.SystemID], index);
        for (int slot = 0; slot < 2; ++slot) Insert(byMac_[MacKey(slot, record.Controller[slot].MACAddress)], index);
        return true;
    } catch (const std::bad_alloc&) {
        odprintf("Realloc ClientList failed!!!\n");
        clear();
        return false;
    }
}

void KIVSystemList::clear() {
    free(records_);
    records_ = nullptr;
    count_ = capacity_ = 0;
    byId_.clear();
    byMac_.clear();
}
