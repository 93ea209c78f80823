#include "pages/server/content/PageWeight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/PDFFile.h"
#include "pages/server/content/ContentStream.h"
#include "pages/server/content/ContentSyntax.h"
#include "pages/DisplaySpace.h"

namespace {

using ContentSyntax::endsToken;
using ContentSyntax::isDelimiter;
using ContentSyntax::isWhite;
using ContentStream::Read;

// How deep forms, patterns, soft masks and appearances are followed inside one another.
constexpr int maxDepth = 12;
// Objects weighed afresh for one page (shared ones weighed before cost nothing): the weighing
// of a page that names more stops there rather than read for long.
constexpr int maxObjectsPerPage = 4096;
// Annotations of one page whose appearances are weighed.
constexpr std::size_t maxAnnotations = 2000;
// Decoded bytes of all the streams weighed afresh for one page (its contents and the forms,
// patterns and appearances it draws): many streams, each under the bound, must not make the
// weighing of one page decode gigabytes. A page past it is past the content bound whatever the
// rest holds.
constexpr std::size_t pageDecodeBudget = static_cast<std::size_t>(PageWeights::maxContentBytes);
// Colour components assumed where an image does not say (the most a common space has).
constexpr std::int64_t unknownComponents = 4;

constexpr std::int64_t saturated = std::numeric_limits<std::int64_t>::max();

std::int64_t sumOf(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? saturated : r;
}

std::int64_t productOf(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? saturated : r;
}

// What one drawing (a content stream and what it calls) costs.
struct Cost {
    std::int64_t samples = 0;
    std::int64_t largest = 0;
    std::int64_t contentBytes = 0;
    bool unknown = false;
    // The page's decoding budget ran out in this drawing: what it holds is only what was left
    // of the budget, so it is not kept for other pages.
    bool cut = false;

    void image(std::int64_t n) {
        samples = sumOf(samples, n);
        largest = std::max(largest, n);
    }
    void add(const Cost& other) {
        samples = sumOf(samples, other.samples);
        largest = std::max(largest, other.largest);
        contentBytes = sumOf(contentBytes, other.contentBytes);
        unknown = unknown || other.unknown;
        cut = cut || other.cut;
    }
};

// ---------------------------------------------------------------------------------------------
// A content stream's operators, read just enough to find the XObjects it draws and its inline
// images.



std::int64_t componentsOfName(std::string_view name) {
    if (name == "DeviceGray" || name == "G" || name == "CalGray" || name == "Indexed" ||
        name == "I" || name == "Separation" || name == "Pattern")
        return 1;
    if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab") return 3;
    if (name == "DeviceCMYK" || name == "CMYK") return 4;
    return unknownComponents;
}

class ContentScanner {
public:
    explicit ContentScanner(std::string_view s) : s_(s) {}

    // Names operands of Do, and the samples of the inline images.
    std::unordered_set<std::string> drawn;
    Cost inlineImages;

    void run() {
        std::string previousName;  // the name just before the current token, if it was one
        while (skipBlank()) {
            const char c = s_[i_];
            if (c == '/') {
                previousName = readName();
                continue;
            }
            std::string_view token = readOther();
            if (token == "Do" && !previousName.empty() && drawn.size() < 100000)
                drawn.insert(previousName);
            else if (token == "BI")
                inlineImage();
            previousName.clear();
        }
    }

private:
    // Skips blanks and comments; false at the end.
    bool skipBlank() {
        while (i_ < s_.size()) {
            if (isWhite(s_[i_])) {
                ++i_;
            } else if (s_[i_] == '%') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
            } else {
                return true;
            }
        }
        return false;
    }

    std::string readName() {
        std::size_t start = ++i_;
        while (i_ < s_.size() && !endsToken(s_[i_])) ++i_;
        return std::string(s_.substr(start, i_ - start));
    }

    // A token that is not a name: an operator or number (returned), or a string, array bracket or
    // dictionary bracket (skipped, returned empty).
    std::string_view readOther() {
        const char c = s_[i_];
        if (c == '(') {
            int depth = 0;
            for (; i_ < s_.size(); ++i_) {
                if (s_[i_] == '\\') {
                    ++i_;
                } else if (s_[i_] == '(') {
                    ++depth;
                } else if (s_[i_] == ')' && --depth == 0) {
                    ++i_;
                    break;
                }
            }
            i_ = std::min(i_, s_.size());
            return {};
        }
        if (c == '<') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
                i_ += 2;
                return {};
            }
            std::size_t end = s_.find('>', i_);
            i_ = end == std::string_view::npos ? s_.size() : end + 1;
            return {};
        }
        if (isDelimiter(c)) {
            i_ += (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') ? 2 : 1;
            return {};
        }
        std::size_t start = i_;
        while (i_ < s_.size() && !endsToken(s_[i_])) ++i_;
        return s_.substr(start, i_ - start);
    }

    // After BI: the image's dictionary up to ID, its samples, and its data skipped up to EI.
    void inlineImage() {
        std::int64_t width = 0, height = 0, components = unknownComponents;
        bool mask = false;
        std::string key;
        int nesting = 0;         // inside an array or dictionary value
        bool firstInValue = false;
        while (skipBlank()) {
            if (s_[i_] == '/') {
                std::string name = readName();
                if (nesting == 0 && key.empty()) {
                    key = name;
                    continue;
                }
                if (key == "CS" || key == "ColorSpace") {
                    if (nesting == 0 || firstInValue) components = componentsOfName(name);
                }
                firstInValue = false;
                if (nesting == 0) key.clear();
                continue;
            }
            const char c = s_[i_];
            if (c == '[' || (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<')) {
                readOther();
                if (nesting++ == 0) firstInValue = true;
                continue;
            }
            if (c == ']' || (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>')) {
                readOther();
                if (nesting > 0 && --nesting == 0) key.clear();
                continue;
            }
            std::string_view token = readOther();
            if (nesting == 0 && token == "ID") break;
            if (nesting == 0 && !key.empty()) {
                std::int64_t value = 0;
                if (!token.empty()) {
                    try {
                        value = std::stoll(std::string(token));
                    } catch (const std::out_of_range&) {
                        value = token.front() == '-' ? 0 : saturated;  // beyond any bound
                    } catch (const std::exception&) {
                        value = 0;
                    }
                }
                if (key == "W" || key == "Width") width = value;
                if (key == "H" || key == "Height") height = value;
                if ((key == "IM" || key == "ImageMask") && token == "true") mask = true;
                key.clear();
            }
            firstInValue = false;
        }
        if (mask) components = 1;
        inlineImages.image(productOf(productOf(std::max<std::int64_t>(width, 0),
                                             std::max<std::int64_t>(height, 0)),
                                    components));
        // The data: after one blank, up to an EI between blanks.
        i_ = ContentSyntax::afterInlineImage(s_, i_);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct PageWeigher::State {
    PDFFile& file;
    std::unordered_map<std::int64_t, Cost> weighed;  // by object number
    std::unordered_set<std::int64_t> inProgress;     // the objects being weighed (cycles)
    int fresh = 0;                                   // objects weighed afresh for this page
    std::size_t decoded = 0;                         // bytes decoded for this page
    bool spent = false;                              // this page went past pageDecodeBudget

    explicit State(PDFFile& f) : file(f) {}

    std::int64_t components(const PDFObject* value, int depth) {
        const PDFObject* space = file.resolve(value);
        if (!space || space->isNull()) return 3;  // JPEG 2000 and masks say it themselves
        if (const std::string* name = space->name()) return componentsOfName(*name);
        const std::vector<PDFObject>* array = space->array();
        if (!array || array->empty()) return unknownComponents;
        const PDFObject* family = file.resolve(&array->front());
        const std::string* name = family ? family->name() : nullptr;
        if (!name) return unknownComponents;
        if (*name == "ICCBased" && array->size() > 1) {
            const PDFDictionary* profile = file.dictionary(&(*array)[1]);
            const PDFObject* n = profile ? file.resolve(profile->get("N")) : nullptr;
            std::optional<std::int64_t> count = n ? n->integer() : std::nullopt;
            return count && *count >= 1 && *count <= 4 ? *count : unknownComponents;
        }
        if (*name == "DeviceN" && array->size() > 1) {
            const PDFObject* names = file.resolve(&(*array)[1]);
            if (names && names->array())
                return std::clamp<std::int64_t>(static_cast<std::int64_t>(names->array()->size()),
                                                1, 32);
            return unknownComponents;
        }
        (void)depth;
        return componentsOfName(*name);
    }

    std::int64_t number(const PDFObject* value, const char* key, const PDFDictionary& d) {
        const PDFObject* v = file.resolve(d.get(key));
        std::optional<double> n = v ? v->number() : std::nullopt;
        if (!n || !std::isfinite(*n) || *n <= 0) return 0;
        (void)value;
        return *n >= 9e18 ? saturated : static_cast<std::int64_t>(*n);
    }

    Cost imageCost(const PDFDictionary& d, int depth) {
        Cost cost;
        const PDFObject* mask = file.resolve(d.get("ImageMask"));
        const bool isMask = mask && mask->boolean().value_or(false);
        const std::int64_t n = isMask ? 1 : components(d.get("ColorSpace"), depth);
        cost.image(productOf(productOf(number(nullptr, "Width", d), number(nullptr, "Height", d)), n));
        // Soft masks and stencil masks are images of their own.
        for (const char* key : {"SMask", "Mask"}) {
            const PDFObject* m = d.get(key);
            const PDFObject* resolved = file.resolve(m);
            if (resolved && resolved->stream()) cost.add(xobject(m, depth + 1));
        }
        return cost;
    }

    // The content of a form, pattern or appearance with its resources.
    Cost drawing(const std::string& content, Read read, const PDFDictionary* resources,
                 int depth, std::int64_t* inlineSamples = nullptr) {
        Cost cost;
        cost.contentBytes = static_cast<std::int64_t>(content.size());
        if (read == Read::beyond)
            cost.contentBytes = std::max(cost.contentBytes, PageWeights::maxContentBytes + 1);
        if (read == Read::unreadable) {
            cost.unknown = true;
            return cost;
        }
        ContentScanner scanner(content);
        scanner.run();
        cost.add(scanner.inlineImages);
        if (inlineSamples) *inlineSamples = scanner.inlineImages.samples;
        if (!resources) return cost;
        const PDFDictionary* xobjects = file.dictionary(resources->get("XObject"));
        if (xobjects)
            for (const std::string& name : scanner.drawn)
                if (const PDFObject* x = xobjects->get(name)) cost.add(xobject(x, depth + 1));
        // Tiling patterns draw their own content wherever they are used.
        if (const PDFDictionary* patterns = file.dictionary(resources->get("Pattern")))
            for (const auto& entry : *patterns) cost.add(xobject(&entry.value, depth + 1));
        // Soft masks of graphics states are forms drawn with the content.
        if (const PDFDictionary* states = file.dictionary(resources->get("ExtGState")))
            for (const auto& entry : *states) {
                const PDFDictionary* state = file.dictionary(&entry.value);
                const PDFDictionary* mask = state ? file.dictionary(state->get("SMask")) : nullptr;
                if (mask && mask->get("G")) cost.add(xobject(mask->get("G"), depth + 1));
            }
        return cost;
    }

    // An image, form or tiling pattern, weighed once when it is an indirect object.
    Cost xobject(const PDFObject* value, int depth) {
        if (depth > maxDepth) return Cost{0, 0, 0, true};
        std::optional<PDFRef> ref = value ? value->reference() : std::nullopt;
        if (ref) {
            auto found = weighed.find(ref->number);
            if (found != weighed.end()) return found->second;
            if (!inProgress.insert(ref->number).second) return Cost{};  // drawn inside itself
        }
        if (++fresh > maxObjectsPerPage) {
            if (ref) inProgress.erase(ref->number);
            return Cost{0, 0, 0, true};
        }
        Cost cost;
        try {
            const PDFObject* object = file.resolve(value);
            const PDFStream* stream = object ? object->stream() : nullptr;
            if (stream) {
                const PDFDictionary& d = stream->dictionary;
                const PDFObject* subtype = file.resolve(d.get("Subtype"));
                const std::string* kind = subtype ? subtype->name() : nullptr;
                if (kind && *kind == "Image") {
                    cost = imageCost(d, depth);
                } else if ((kind && *kind == "Form") || d.get("PatternType")) {
                    std::string content;
                    bool cut = false;
                    const Read read = decode(*stream, content, cut);
                    cost = drawing(content, read, file.dictionary(d.get("Resources")), depth);
                    cost.cut = cost.cut || cut;
                }
            }
        } catch (const std::exception&) {
            cost.unknown = true;
        }
        if (ref) {
            inProgress.erase(ref->number);
            if (!cost.cut) weighed.emplace(ref->number, cost);
        }
        return cost;
    }

    // Appends a form's content decoded to `out` within what is left of the page's budget. When
    // less than the bound is left and the content goes past it, the page has spent its budget
    // (`cut`, and Read::beyond: the page is past the bound); with nothing left, nothing is
    // decoded.
    Read decode(const PDFStream& stream, std::string& out, bool& cut) {
        const std::size_t left = pageDecodeBudget - std::min(pageDecodeBudget, decoded);
        if (left == 0) {
            cut = spent = true;
            return Read::beyond;
        }
        const std::size_t before = out.size();
        const Read read = ContentStream::append(file, stream, before + left, out);
        decoded += out.size() - before;
        if (left < pageDecodeBudget && (read == Read::beyond || out.size() - before > left)) {
            cut = spent = true;
            return Read::beyond;
        }
        return read;
    }

    PageWeight weigh(PDFRef pageRef) {
        PageWeight weight;
        fresh = 0;
        decoded = 0;
        spent = false;
        try {
            const PDFDictionary* page = file.dictionary(file.object(pageRef));
            if (!page) {
                weight.unknown = true;
                return weight;
            }
            if (std::optional<DisplaySpace> space = DisplaySpace::of(file, pageRef)) {
                weight.width = space->bounds.width;
                weight.height = space->bounds.height;
            }

            // The page's content: its streams one after the other.
            const std::size_t limit = static_cast<std::size_t>(PageWeights::maxContentBytes);
            std::string content;
            Read read = Read::whole;
            const PDFObject* contents = file.resolve(page->get("Contents"));
            auto append = [&](const PDFObject* part) {
                const PDFObject* s = file.resolve(part);
                if (!s || !s->stream() || content.size() > limit) return;
                if (!content.empty()) content.push_back('\n');
                const std::size_t before = content.size();
                const Read got = ContentStream::append(file, *s->stream(), limit, content);
                decoded += content.size() - before;
                if (got == Read::unreadable || (got == Read::beyond && read == Read::whole))
                    read = got;
            };
            if (contents && contents->array()) {
                for (const PDFObject& part : *contents->array()) append(&part);
            } else {
                append(contents);
            }
            const PDFObject* resources = file.inherited("Resources", pageRef);
            std::int64_t pageInline = 0;
            Cost cost = drawing(content, read, file.dictionary(resources), 0, &pageInline);

            // Annotation appearances are drawn with the page.
            const PDFObject* annots = file.resolve(page->get("Annots"));
            if (annots && annots->array()) {
                std::size_t count = 0;
                for (const PDFObject& element : *annots->array()) {
                    if (++count > maxAnnotations) {
                        cost.unknown = true;
                        break;
                    }
                    const PDFDictionary* annotation = file.dictionary(&element);
                    const PDFDictionary* ap =
                        annotation ? file.dictionary(annotation->get("AP")) : nullptr;
                    const PDFObject* normal = ap ? ap->get("N") : nullptr;
                    const PDFObject* resolved = file.resolve(normal);
                    if (resolved && resolved->stream()) {
                        cost.add(xobject(normal, 1));
                    } else if (resolved && resolved->dictionary()) {
                        for (const auto& state : *resolved->dictionary())
                            if (const PDFObject* s = file.resolve(&state.value); s && s->stream())
                                cost.add(xobject(&state.value, 1));
                    }
                }
            }
            weight.inlineSamples = pageInline;
            weight.imageSamples = cost.samples;
            weight.largestImage = cost.largest;
            weight.contentBytes = cost.contentBytes;
            // Past the page's budget the content is past the bound; how far is not counted.
            if (spent) weight.contentBytes = PageWeights::maxContentBytes + 1;
            weight.unknown = cost.unknown;
        } catch (const std::exception&) {
            weight.unknown = true;
        }
        return weight;
    }
};

PageWeigher::PageWeigher(PDFFile& file) : state_(std::make_unique<State>(file)) {}
PageWeigher::~PageWeigher() = default;

PageWeight PageWeigher::weigh(PDFRef page) { return state_->weigh(page); }

namespace PageWeights {

std::vector<PageWeight> of(PDFFile& file, std::stop_token stop) {
    std::vector<PDFRef> pages;
    try {
        pages = file.pageRefs();
    } catch (const std::exception&) {
        return {};
    }
    PageWeight unweighed;
    unweighed.unknown = true;
    std::vector<PageWeight> out(pages.size(), unweighed);
    PageWeigher weigher(file);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (stop.stop_requested()) break;
        out[i] = weigher.weigh(pages[i]);
    }
    return out;
}

bool drawable(const PageWeight& weight) {
    // What the weighing could not count is left to the page process, which bounds it.
    return weight.imageSamples <= maxSamples && weight.contentBytes <= maxContentBytes;
}

bool renderable(const PageWeight& weight, double scale) {
    if (!drawable(weight)) return false;
    const double pixels = weight.width * scale * weight.height * scale;
    return std::isfinite(pixels) && pixels <= maxPixels;
}

bool readable(const PageWeight& weight) { return weight.inlineSamples <= maxSamples; }

}  // namespace PageWeights
