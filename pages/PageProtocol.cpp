#include "pages/PageProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace PageProtocol {

namespace {

constexpr std::uint8_t result = 0;
constexpr std::uint8_t nothing = 1;

template <typename T>
void put(std::string& out, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Reads values off the front of a payload; every read checks what is left.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (bytes_.size() < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data(), sizeof(T));
        bytes_.remove_prefix(sizeof(T));
        return true;
    }
    // `count` items of `size` bytes, when exactly that many are left.
    std::optional<std::string_view> rest(std::uint64_t count, std::size_t size) {
        if (size == 0 || count > bytes_.size() / size || count * size != bytes_.size())
            return std::nullopt;
        std::string_view out = bytes_;
        bytes_ = {};
        return out;
    }
    std::string_view left() const { return bytes_; }

private:
    std::string_view bytes_;
};

// The status byte of an answer that carries a result, and the reader after it.
std::optional<Reader> resultOf(std::string_view payload) {
    if (payload.empty() || static_cast<std::uint8_t>(payload[0]) != result) return std::nullopt;
    return Reader(payload.substr(1));
}

std::string resultHeader() {
    std::string out;
    put<std::uint8_t>(out, result);
    return out;
}

std::u16string unitsOf(std::string_view bytes) {
    std::u16string out(bytes.size() / sizeof(char16_t), u'\0');
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(char16_t));
    return out;
}

double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

}  // namespace

std::string encode(const Request& r) {
    std::string out;
    put<std::uint8_t>(out, static_cast<std::uint8_t>(r.kind));
    put(out, r.page);
    put(out, r.scale);
    put(out, r.maxPixels);
    put(out, r.x);
    put(out, r.y);
    put(out, r.width);
    put(out, r.height);
    return out;
}

std::optional<Request> decodeRequest(std::string_view payload) {
    Reader in(payload);
    Request r;
    std::uint8_t kind = 0;
    if (!in.get(kind) || !in.get(r.page) || !in.get(r.scale) || !in.get(r.maxPixels) ||
        !in.get(r.x) || !in.get(r.y) || !in.get(r.width) || !in.get(r.height) ||
        !in.left().empty())
        return std::nullopt;
    if (kind < 1 || kind > 6) return std::nullopt;
    r.kind = static_cast<Kind>(kind);
    return r;
}

std::string encodeHello(std::optional<int> pageCount) {
    std::string out;
    put<std::uint8_t>(out, pageCount ? 1 : 0);
    if (pageCount) put<std::int32_t>(out, *pageCount);
    return out;
}

std::optional<int> decodeHello(std::string_view payload) {
    Reader in(payload);
    std::uint8_t opened = 0;
    if (!in.get(opened) || opened > 1) return std::nullopt;
    if (opened == 0) {
        if (!in.left().empty()) return std::nullopt;
        return -1;
    }
    std::int32_t count = 0;
    if (!in.get(count) || count < 0 || !in.left().empty()) return std::nullopt;
    return count;
}

std::string encodeNothing() {
    std::string out;
    put<std::uint8_t>(out, nothing);
    return out;
}

bool isNothing(std::string_view payload) {
    return payload.size() == 1 && static_cast<std::uint8_t>(payload[0]) == nothing;
}

namespace {

// A text answer: the unit count, the UTF-16 units, then a box per unit. Most boxes follow from
// the one before (the letters of a word share its line and each starts where the one before it
// ends), so each is a tag and only what does not follow: the encoder takes a tag only when the
// box it makes is bit for bit the one it stands for, so the boxes are the same doubles as sent.
enum BoxTag : std::uint8_t {
    emptyBox = 0,   // {0, 0, 0, 0}
    sameBox = 1,    // the box before
    rightward = 2,  // on the line of the box before, from its right edge: the width follows
    downward = 3,   // in the column of the box before, from its bottom edge: the height follows
    wholeBox = 4,   // x, y, width and height follow
};

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool finiteBox(const PageTextBox& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) &&
           std::isfinite(b.height);
}

PageTextBox finiteOr0(const PageTextBox& b) {
    return {finiteOr0(b.x), finiteOr0(b.y), finiteOr0(b.width), finiteOr0(b.height)};
}

}  // namespace

void encode(const PageText& text, std::string& out) {
    const std::uint64_t units = text.text.size();
    // Written in place into room for the longest answer, then cut to what was written.
    out.resize(1 + sizeof units + units * (sizeof(char16_t) + 1 + sizeof(PageTextBox)));
    char* at = out.data();
    auto write = [&at](const auto& value) {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    };
    write(result);
    write(units);
    std::memcpy(at, text.text.data(), units * sizeof(char16_t));
    at += units * sizeof(char16_t);
    PageTextBox before;  // as the decoder has it
    for (std::size_t i = 0; i < units; ++i) {
        const PageTextBox box = i < text.boxes.size() ? text.boxes[i] : PageTextBox{};
        const bool finite = finiteBox(box);
        if (finite && sameBits(box.x, 0) && sameBits(box.y, 0) && sameBits(box.width, 0) &&
            sameBits(box.height, 0)) {
            write(emptyBox);
        } else if (finite && sameBits(box.x, before.x) && sameBits(box.y, before.y) &&
                   sameBits(box.width, before.width) && sameBits(box.height, before.height)) {
            write(sameBox);
        } else if (finite && sameBits(box.y, before.y) && sameBits(box.height, before.height) &&
                   sameBits(box.x, before.x + before.width)) {
            write(rightward);
            write(box.width);
        } else if (finite && sameBits(box.x, before.x) && sameBits(box.width, before.width) &&
                   sameBits(box.y, before.y + before.height)) {
            write(downward);
            write(box.height);
        } else {
            write(wholeBox);
            write(box.x);
            write(box.y);
            write(box.width);
            write(box.height);
        }
        before = finiteOr0(box);
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

std::string encode(const PageText& text) {
    std::string out;
    encode(text, out);
    return out;
}

std::string encodeWords(const std::u16string& words) {
    std::string out = resultHeader();
    put<std::uint64_t>(out, words.size());
    out.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(char16_t));
    return out;
}

std::string encodeImageHead(int width, int height) {
    std::string out = resultHeader();
    put<std::int32_t>(out, width);
    put<std::int32_t>(out, height);
    return out;
}

std::optional<PageText> decodeText(std::string_view payload) {
    std::optional<Reader> in = resultOf(payload);
    std::uint64_t units = 0;
    if (!in || !in->get(units)) return std::nullopt;
    // Each unit takes at least its code unit and its tag.
    constexpr std::size_t leastPerUnit = sizeof(char16_t) + 1;
    if (units > maxTextUnits || units > in->left().size() / leastPerUnit) return std::nullopt;
    PageText out;
    out.text = unitsOf(in->left().substr(0, units * sizeof(char16_t)));
    Reader boxes(in->left().substr(units * sizeof(char16_t)));
    out.boxes.resize(units);
    PageTextBox before;
    for (PageTextBox& box : out.boxes) {
        std::uint8_t tag = 0;
        if (!boxes.get(tag)) return std::nullopt;
        switch (tag) {
            case emptyBox:
                box = {};
                break;
            case sameBox:
                box = before;
                break;
            case rightward:
                box = {before.x + before.width, before.y, 0, before.height};
                if (!boxes.get(box.width)) return std::nullopt;
                break;
            case downward:
                box = {before.x, before.y + before.height, before.width, 0};
                if (!boxes.get(box.height)) return std::nullopt;
                break;
            case wholeBox:
                if (!boxes.get(box.x) || !boxes.get(box.y) || !boxes.get(box.width) ||
                    !boxes.get(box.height))
                    return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
        box = finiteOr0(box);
        before = box;
    }
    if (!boxes.left().empty()) return std::nullopt;
    return out;
}

std::optional<std::u16string> decodeWords(std::string_view payload) {
    std::optional<Reader> in = resultOf(payload);
    std::uint64_t units = 0;
    if (!in || !in->get(units)) return std::nullopt;
    if (units == 0) return in->left().empty() ? std::optional<std::u16string>(u"") : std::nullopt;
    std::optional<std::string_view> rest = in->rest(units, sizeof(char16_t));
    if (!rest) return std::nullopt;
    return unitsOf(*rest);
}

std::optional<std::pair<int, int>> decodeImageHead(std::string_view head,
                                                   std::size_t bytesPerPixel,
                                                   std::int64_t maxPixels,
                                                   std::uint64_t pixelBytes) {
    if (head.size() != imageHeadBytes || bytesPerPixel == 0) return std::nullopt;
    std::optional<Reader> in = resultOf(head);
    std::int32_t width = 0, height = 0;
    if (!in || !in->get(width) || !in->get(height) || width <= 0 || height <= 0)
        return std::nullopt;
    const std::int64_t pixels = std::int64_t(width) * height;
    if (pixels > maxPixels || pixelBytes / bytesPerPixel != static_cast<std::uint64_t>(pixels) ||
        pixelBytes % bytesPerPixel != 0)
        return std::nullopt;
    return std::make_pair(int(width), int(height));
}

std::string frame(std::string_view payload) {
    std::string out;
    out.reserve(headerBytes + payload.size());
    put<std::uint64_t>(out, payload.size());
    out.append(payload);
    return out;
}

bool readExactly(int fd, char* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, out, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

// A message of `size` bytes with the room for one descriptor beside them.
struct DescriptorMessage {
    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};

    DescriptorMessage(void* bytes, std::size_t size) : data{bytes, size} {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

}  // namespace

bool sendDescriptor(int socket, int fd, const void* bytes, std::size_t size) {
    DescriptorMessage sent(const_cast<void*>(bytes), size);
    msghdr& message = sent.message;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

int receiveDescriptor(int socket, void* bytes, std::size_t size) {
    DescriptorMessage received(bytes, size);
    msghdr& message = received.message;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    int fd = -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
        header->cmsg_len == CMSG_LEN(sizeof(int)))
        std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (n != static_cast<ssize_t>(size) || (message.msg_flags & MSG_CTRUNC)) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace PageProtocol
