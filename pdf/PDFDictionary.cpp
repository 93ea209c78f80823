/*
 * Keeps a dictionary's entries in a vector in the order they were first set, each key at most
 * once. Every lookup goes through indexOf: a linear scan while there are few entries, a hash map
 * from key to position once there are more than kIndexThreshold. set replaces a value in place or
 * appends, and remove erases and rebuilds the map, so the map's positions always match the vector.
 */
#include "pdf/PDFObject.h"

PDFDictionary::PDFDictionary() = default;
PDFDictionary::~PDFDictionary() = default;

PDFDictionary::PDFDictionary(std::initializer_list<std::pair<std::string, PDFObject>> pairs) {
    for (const auto& [key, value] : pairs) set(key, value);
}

PDFDictionary::PDFDictionary(const std::vector<std::pair<std::string, PDFObject>>& pairs) {
    for (const auto& [key, value] : pairs) set(key, value);
}

// The map is owned through a unique_ptr, so a copy needs its own map built from the other's.
PDFDictionary::PDFDictionary(const PDFDictionary& other) : entries_(other.entries_) {
    if (other.index_) index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>(*other.index_);
}

PDFDictionary::PDFDictionary(PDFDictionary&& other) noexcept = default;

PDFDictionary& PDFDictionary::operator=(const PDFDictionary& other) {
    if (this != &other) {
        // Copying into a temporary first leaves this dictionary untouched if the copy throws.
        PDFDictionary copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PDFDictionary& PDFDictionary::operator=(PDFDictionary&& other) noexcept = default;

std::size_t PDFDictionary::indexOf(std::string_view key) const {
    if (index_) {
        // Heterogeneous lookup is C++20 only with a transparent hash; build the key once.
        auto it = index_->find(std::string(key));
        return it == index_->end() ? npos : it->second;
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key) return i;
    return npos;
}

void PDFDictionary::rebuildIndex() {
    // Falling back to the scan once removals bring the count down to the threshold drops the map
    // entirely.
    if (entries_.size() <= kIndexThreshold) {
        index_.reset();
        return;
    }
    if (!index_) index_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
    index_->clear();
    index_->reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key, i);
}

bool PDFDictionary::contains(std::string_view key) const { return indexOf(key) != npos; }

const PDFObject* PDFDictionary::get(std::string_view key) const {
    const std::size_t i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].value;
}

PDFObject* PDFDictionary::get(std::string_view key) {
    const std::size_t i = indexOf(key);
    return i == npos ? nullptr : &entries_[i].value;
}

void PDFDictionary::set(std::string key, PDFObject value) {
    const std::size_t i = indexOf(key);
    if (i != npos) {
        entries_[i].value = std::move(value);
        return;
    }
    // The new entry's position is the current size, taken before the push_back.
    if (index_) index_->emplace(key, entries_.size());
    // Room for four entries at first: most dictionaries of a file hold a few, and growing one
    // entry at a time would move them twice more.
    if (entries_.size() == entries_.capacity() && entries_.size() < 4) entries_.reserve(4);
    entries_.push_back(Entry{std::move(key), std::move(value)});
    // Only the append that passes the threshold builds the map; later appends update it at the
    // line above.
    if (!index_ && entries_.size() > kIndexThreshold) rebuildIndex();
}

void PDFDictionary::remove(std::string_view key) {
    const std::size_t i = indexOf(key);
    if (i == npos) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Entries after the erased one move down a place, so every stored position past it would be
    // stale.
    if (index_) rebuildIndex();
}

std::vector<std::string> PDFDictionary::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.key);
    return out;
}

std::vector<std::pair<std::string, PDFObject>> PDFDictionary::entries() const {
    std::vector<std::pair<std::string, PDFObject>> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.emplace_back(entry.key, entry.value);
    return out;
}

// Order matters: the same pairs set in a different order compare unequal.
bool PDFDictionary::operator==(const PDFDictionary& other) const { return entries_ == other.entries_; }
