// Objects and pages of an opened PDF file: lenient, cached lookups, object streams, the page tree.
#include <algorithm>
#include <array>
#include <limits>

#include "pdf/PDFError.h"
#include "pdf/PDFFile.h"
#include "pdf/PDFFileLimits.h"
#include "pdf/PDFFilters.h"
#include "pdf/PDFParser.h"

using namespace PDFFileLimits;

namespace {

void addWork(std::int64_t& work, std::int64_t amount) {
    if (amount > 0 && __builtin_add_overflow(work, amount, &work))
        work = std::numeric_limits<std::int64_t>::max();
}

// The next token of an object stream's header as an integer, read in place: white space and
// comments skipped, then the run of regular bytes, as PDFParser::readToken reads it.
std::optional<std::int64_t> headerInteger(PDFParser& parser) {
    const std::string_view bytes = parser.bytes();
    // Headers are written as digits and single blanks: such a number is read at once, any other
    // spelling as the tokenizer reads it.
    std::size_t at = static_cast<std::size_t>(parser.position());
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r')) ++at;
    std::size_t end = at;
    std::int64_t value = 0;
    for (; end < bytes.size() && end - at < 18; ++end) {
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(bytes[end])) - '0';
        if (digit > 9) break;
        value = value * 10 + static_cast<std::int64_t>(digit);
    }
    if (end > at &&
        (end == bytes.size() || !PDFParser::isRegular(static_cast<unsigned char>(bytes[end])))) {
        parser.setPosition(static_cast<std::int64_t>(end));
        return value;
    }
    parser.setPosition(static_cast<std::int64_t>(at));
    parser.skipWhitespace();
    const auto start = static_cast<std::size_t>(parser.position());
    end = start;
    while (end < bytes.size() && PDFParser::isRegular(static_cast<unsigned char>(bytes[end])))
        ++end;
    parser.setPosition(static_cast<std::int64_t>(end));
    return PDFParser::integerToken(bytes.substr(start, end - start));
}

}  // namespace

const PDFObject* PDFFile::object(PDFRef ref) {
    const std::int64_t n = ref.number;
    if (auto cached = cache_.find(n); cached != cache_.end()) return &cached->second;
    if (loading_.size() >= kMaxLoading) return nullptr;
    if (!loading_.insert(n).second) return nullptr;

    std::optional<PDFObject> result;
    try {
        if (auto found = entries_.find(n); found != entries_.end()) {
            const Entry entry = found->second;
            if (entry.kind == Entry::Kind::offset) {
                result = parseObject(entry.offset(), n);
                if (result && security_ && encryptNumber_ != n) {
                    result = security_->decrypt(*result, PDFRef(n, entry.generation()));
                }
            } else if (entry.kind == Entry::Kind::compressed) {
                const ObjectStream& stream = objectsInStream(entry.stream());
                if (const Member* member = stream.find(n); member && withinBudget()) {
                    const std::int64_t at = member->at;
                    PDFParser parser(stream.decoded, at);
                    try {
                        result = parser.parseObject();
                    } catch (const PDFError&) {
                    }
                    addWork(work_, parser.reach() - at);
                }
            }
        }
    } catch (const std::exception&) {
        result.reset();
    }
    loading_.erase(n);
    if (!result) return nullptr;
    return &cache_.insert_or_assign(n, std::move(*result)).first->second;
}

std::optional<PDFObject> PDFFile::parseObject(std::int64_t offset, std::int64_t expected) {
    if (offset < 0 || offset >= static_cast<std::int64_t>(bytes_.size()) || !withinBudget())
        return std::nullopt;
    PDFParser parser(bytes(), offset, [this](PDFRef ref) { return resolveLength(ref); });
    try {
        auto [ref, object] = parser.parseIndirectObject();
        addWork(work_, parser.reach() - offset);
        if (ref.number != expected) return std::nullopt;
        return std::move(object);
    } catch (const PDFError&) {
        addWork(work_, parser.reach() - offset);
        return std::nullopt;
    }
}

std::optional<std::int64_t> PDFFile::skim(PDFRef ref, std::span<const std::string_view> keys,
                                          PDFDictionary* picked, bool* annots) {
    if (cache_.count(ref.number) || !withinBudget()) return std::nullopt;
    const auto found = entries_.find(ref.number);
    if (found == entries_.end() || found->second.kind != Entry::Kind::offset) return std::nullopt;
    const std::int64_t offset = found->second.offset();
    if (offset < 0 || offset >= static_cast<std::int64_t>(bytes_.size())) return std::nullopt;
    PDFParser parser(bytes(), offset);
    bool page = false;
    try {
        page = parser.skimsAsPage(ref.number, keys, picked, annots);
    } catch (const PDFError&) {
    }
    addWork(work_, parser.reach() - offset);
    if (!page) return std::nullopt;
    return found->second.generation();
}

bool PDFFile::skimsAsPage(PDFRef ref) {
    bool annots = true;
    if (!skim(ref, {}, nullptr, &annots)) return false;
    if (!annots) withoutAnnots_.insert(ref.number);
    return true;
}

std::optional<PDFDictionary> PDFFile::skimPage(PDFRef ref,
                                               std::span<const std::string_view> keys) {
    PDFDictionary picked;
    const std::optional<std::int64_t> generation = skim(ref, keys, &picked, nullptr);
    if (!generation) return std::nullopt;
    // Its values as object() gives them: strings deciphered.
    if (security_ && encryptNumber_ != ref.number) {
        try {
            PDFObject clear = security_->decrypt(PDFObject::dictionary(std::move(picked)),
                                                 PDFRef(ref.number, *generation));
            if (!clear.dictionary()) return std::nullopt;
            return *clear.dictionary();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return picked;
}

PDFFile::PageKeys::PageKeys(PDFFile& file, PDFRef page, std::span<const std::string_view> keys)
    : file_(file), page_(page) {
    std::array<std::string_view, most + 1> wanted;
    if (keys.size() <= most) {
        std::copy(keys.begin(), keys.end(), wanted.begin());
        wanted[keys.size()] = "Parent";
        own_ = file.skimPage(page, std::span(wanted.data(), keys.size() + 1));
    }
    if (own_) {
        // A /Parent written in place is followed by inherited() from the page itself.
        const PDFObject* parent = own_->get("Parent");
        if (!parent || parent->reference()) {
            if (parent) parent_ = parent->reference();
            return;
        }
        own_.reset();
    }
    read_ = file.dictionary(file.object(page));
}

const PDFObject* PDFFile::PageKeys::get(std::string_view key) const {
    const PDFObject* value = own_ ? own_->get(key) : read_ ? read_->get(key) : nullptr;
    return value ? file_.resolve(value) : nullptr;
}

const PDFObject* PDFFile::PageKeys::inherited(std::string_view key) const {
    if (!own_) return read_ ? file_.inherited(key, page_) : nullptr;
    if (const PDFObject* value = own_->get(key)) return file_.resolve(value);
    return parent_ ? file_.inherited(key, *parent_) : nullptr;
}

std::optional<std::int64_t> PDFFile::resolveLength(PDFRef ref) {
    const PDFObject* value = object(ref);
    for (int lookups = 1; value && value->reference() && lookups < kMaxLookups; ++lookups) {
        value = object(*value->reference());
    }
    if (!value || value->reference()) return std::nullopt;
    return value->integer();
}

// Decodes an object stream once and reads its header; its members are parsed one by one when
// they are looked up, so opening a file touches only the objects its page tree needs.
const PDFFile::ObjectStream& PDFFile::objectsInStream(std::int64_t number) {
    if (auto known = objectStreams_.find(number); known != objectStreams_.end())
        return known->second;
    ObjectStream result;
    const PDFObject* object = this->object(PDFRef(number));
    const PDFStream* stream = object ? object->stream() : nullptr;
    const PDFObject* nValue = stream ? stream->dictionary.get("N") : nullptr;
    const PDFObject* firstValue = stream ? stream->dictionary.get("First") : nullptr;
    const std::int64_t count = nValue ? nValue->integer().value_or(-1) : -1;
    const std::int64_t first = firstValue ? firstValue->integer().value_or(-1) : -1;
    if (count >= 0 && first >= 0 && withinBudget()) {
        bool readable = true;
        try {
            result.decoded = PDFFilters::decode(stream->data, stream->dictionary);
        } catch (const PDFError&) {
            readable = false;
            result.decoded.clear();
        }
        addWork(work_, static_cast<std::int64_t>(result.decoded.size()));
        if (readable) {
            const auto length = static_cast<std::int64_t>(result.decoded.size());
            PDFParser header(result.decoded);
            for (std::int64_t index = 0; index < count; ++index) {
                const auto member = headerInteger(header);
                if (!member) break;
                const auto offset = headerInteger(header);
                if (!offset) break;
                std::int64_t at = 0;
                if (*member < 0 || *member > maxObjectNumber || *offset < 0 ||
                    __builtin_add_overflow(first, *offset, &at) || at >= length) {
                    continue;
                }
                result.members.push_back(Member{*member, at, index});
            }
            addWork(work_, header.reach());
            // One member per number: the header's last pair for it.
            auto& members = result.members;
            std::stable_sort(members.begin(), members.end(),
                             [](const Member& a, const Member& b) { return a.number < b.number; });
            auto out = members.begin();
            for (auto it = members.begin(); it != members.end(); ++it) {
                if (it + 1 != members.end() && (it + 1)->number == it->number) continue;
                *out++ = *it;
            }
            members.erase(out, members.end());
            members.shrink_to_fit();
        }
    }
    return objectStreams_.try_emplace(number, std::move(result)).first->second;
}

const PDFFile::Member* PDFFile::ObjectStream::find(std::int64_t number) const {
    const auto it = std::lower_bound(
        members.begin(), members.end(), number,
        [](const Member& member, std::int64_t wanted) { return member.number < wanted; });
    return it != members.end() && it->number == number ? &*it : nullptr;
}

const PDFObject* PDFFile::resolve(const PDFObject* value) {
    for (int lookups = 0; value && value->reference() && lookups < kMaxLookups; ++lookups) {
        value = object(*value->reference());
    }
    return value;
}

bool PDFFile::isAbsent(const PDFObject* value) {
    for (int lookups = 0; value && value->reference() && lookups < kMaxLookups; ++lookups) {
        const PDFRef ref = *value->reference();
        auto entry = entries_.find(ref.number);
        if (entry == entries_.end() || entry->second.kind == Entry::Kind::free) return true;
        value = object(ref);
        if (!value) return false;
    }
    return !value || value->isNull();
}

const PDFObject* PDFFile::expect(const PDFObject* value, PDFObject::Kind kind,
                                 const char* damaged) {
    if (isAbsent(value)) return nullptr;
    const PDFObject* resolved = resolve(value);
    if (!resolved) throw PDFError(damaged);
    if (kind == PDFObject::Kind::dictionary ? !resolved->dictionary() : resolved->kind() != kind)
        throw PDFError(damaged);
    return resolved;
}

const PDFDictionary* PDFFile::dictionary(const PDFObject* value) {
    value = resolve(value);
    return value ? value->dictionary() : nullptr;
}

const PDFDictionary* PDFFile::catalog() {
    return dictionary(trailer_.get("Root"));
}

std::optional<PDFRef> PDFFile::catalogRef() const {
    const PDFObject* root = trailer_.get("Root");
    return root ? root->reference() : std::nullopt;
}

std::vector<PDFRef> PDFFile::pageRefs() { return pageRefs(std::stop_token()); }

std::vector<PDFRef> PDFFile::pageRefs(const std::stop_token& stop) {
    if (pages_) return *pages_;
    std::vector<PDFRef> pages;
    walkPages([&](PDFRef page) {
        if (stop.stop_requested()) return false;
        pages.push_back(page);
        return true;
    });
    return pages;
}

void PDFFile::walkPages(const std::function<bool(PDFRef page)>& visitPage,
                        const std::function<void()>& visitNode) {
    PageWalk walk(*this, visitNode);
    while (std::optional<PDFRef> page = walk.next())
        if (!visitPage(*page)) return;
}

PDFFile::PageWalk::PageWalk(PDFFile& file, std::function<void()> visitNode, bool readPages)
    : file_(file), visitNode_(std::move(visitNode)), readPages_(readPages) {}

std::optional<PDFRef> PDFFile::PageWalk::next() {
    if (!started_) {
        started_ = true;
        const PDFDictionary* root = file_.catalog();
        const PDFObject* top = root ? root->get("Pages") : nullptr;
        if (!top) return ended();
        // The node may live in the catalog, which stays in the cache; copy it anyway, it is small.
        start_ = *top;
        enter(start_);
    }
    // Depth first, the kids in their order, as far as the next page.
    while (!found_) {
        while (!levels_.empty() && levels_.back().next >= levels_.back().kids->size())
            levels_.pop_back();
        if (levels_.empty()) return ended();
        Level& level = levels_.back();
        const PDFObject& kid = (*level.kids)[level.next++];
        enter(kid);  // may add a level: `level` is not used after it
    }
    std::optional<PDFRef> page = found_;
    found_.reset();
    // Kept for the file only while it has no list.
    if (!file_.pages_) walked_.push_back(*page);
    return page;
}

std::optional<PDFRef> PDFFile::PageWalk::ended() {
    // The whole list, once: asked again, the walk has nothing more to give.
    if (!file_.pages_ && !std::exchange(done_, true)) file_.pages_ = std::move(walked_);
    walked_.clear();
    return std::nullopt;
}

void PDFFile::PageWalk::enter(const PDFObject& node) {
    // Each node is entered once, so the levels never outnumber the file's objects, whatever the
    // tree's depth.
    const auto ref = node.reference();
    if (!ref || !visited_.insert(ref->number).second) return;
    if (visitNode_) visitNode_();
    // A page that names itself so is known without building its values: the leaves are most of
    // a tree's objects, and each reader of the pages reads those it needs.
    if (!readPages_ && file_.skimsAsPage(*ref)) {
        found_ = *ref;
        return;
    }
    const PDFDictionary* dictionary = file_.dictionary(&node);
    if (!dictionary) return;
    const PDFObject* kids = file_.resolve(dictionary->get("Kids"));
    // Kept while its kids are read: the file's objects are never evicted.
    const auto* elements = kids ? kids->array() : nullptr;
    const PDFObject* type = dictionary->get("Type");
    if (!elements || (type && type->name() && *type->name() == "Page")) {
        found_ = *ref;
        return;
    }
    levels_.push_back({elements, 0});
}

const PDFObject* PDFFile::inherited(std::string_view key, PDFRef page) {
    const PDFObject* value = object(page);
    for (int lookups = 1; value && value->reference() && lookups < kMaxLookups; ++lookups) {
        value = object(*value->reference());
    }
    const PDFDictionary* dictionary = value && !value->reference() ? value->dictionary() : nullptr;
    if (!dictionary) return nullptr;
    if (const PDFObject* found = dictionary->get(key)) return resolve(found);

    // Up the /Parent chain. The nodes met on the way are marked as under way, so that a chain
    // that comes back to one of them ends; all of them then take the answer found.
    auto memo = inheritance_.find(key);
    if (memo == inheritance_.end()) memo = inheritance_.try_emplace(std::string(key)).first;
    auto& known = memo->second;
    static const PDFObject underWay;
    std::vector<std::int64_t> climbed;
    const PDFObject* answer = nullptr;
    while (true) {
        const PDFObject* parent = dictionary->get("Parent");
        if (!parent) break;
        if (const auto ref = parent->reference()) {
            const auto [at, added] = known.try_emplace(ref->number, &underWay);
            if (!added) {
                // A node answered before, or one of this walk's own (a cycle: nothing).
                if (at->second != &underWay) answer = at->second;
                break;
            }
            climbed.push_back(ref->number);
        }
        // A direct /Parent dictionary lies inside the object that names it, so such steps are
        // as few as that object's nesting.
        dictionary = this->dictionary(parent);
        if (!dictionary) break;
        if (const PDFObject* found = dictionary->get(key)) {
            answer = resolve(found);
            break;
        }
    }
    for (std::int64_t number : climbed) known[number] = answer;
    return answer;
}

std::int64_t PDFFile::size() const {
    const std::int64_t fromEntries = entries_.empty() ? 1 : entries_.rbegin()->first + 1;
    std::int64_t fromTrailer = 0;
    if (const PDFObject* size = trailer_.get("Size")) {
        const auto value = size->integer();
        if (value && *value >= 0 && *value <= maxObjectNumber) fromTrailer = *value;
    }
    return std::max(fromEntries, fromTrailer);
}
