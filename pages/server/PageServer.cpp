#include "pages/server/PageServer.h"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "pages/PageLimits.h"
#include "pages/PageProtocol.h"

namespace {

// Requests are a few dozen bytes, a screen of many pages a few kilobytes: anything longer is not
// one.
constexpr std::uint64_t maxRequestBytes = PageProtocol::maxRequestBytes;
// How long the pages of one screen are read: the pages left are not told free (their text is
// read instead), and the answer comes well within its deadline.
constexpr std::chrono::milliseconds screenTime{PageLimits::textTime / 2};
// Freed memory the C library keeps rather than give back, and the size from which it maps a
// block of its own (given back when freed): a page's layout and answer take a few megabytes;
// drawings larger than the renderers keep are mapped, and go when they are let go.
constexpr int keptFreeBytes = 64 << 20;
constexpr int mappedFromBytes = 32 << 20;

}  // namespace

bool PageServer::weighed(const PageProtocol::Request& r, Reply& reply) {
    using PageProtocol::Kind;
    if (!content_) return true;
    const std::optional<PDFRef> ref = pages_->pageRef(r.page);
    const std::optional<PageWeight> weight = ref ? content_->weight(*ref) : std::nullopt;
    // A page that cannot be weighed is left to Poppler under the process's limits.
    if (!weight) return true;
    bool heavy = false, tooLarge = false;
    switch (r.kind) {
        case Kind::text:
        case Kind::words:
            heavy = !PageWeights::readable(*weight);
            break;
        case Kind::tile:
            heavy = !PageWeights::drawable(*weight);
            break;
        case Kind::grey:
        case Kind::slice:
            heavy = !PageWeights::drawable(*weight);
            tooLarge = !heavy && !PageWeights::renderable(*weight, r.scale);
            break;
        default:
            break;
    }
    if (heavy) reply.head.assign(PageProtocol::encodeHeavy());
    return !heavy && !tooLarge;
}

std::optional<PDFRef> PageServer::contentPage(const PageProtocol::Request& r) const {
    if (!content_) return std::nullopt;
    if (r.ref.number > 0) return r.ref;
    return pages_->pageRef(r.page);
}

void PageServer::answer(const PageProtocol::Request& r, Reply& reply) {
    using PageProtocol::Kind;
    reply.head.clear();
    reply.body = {};
    // Answers are copied into the head's room, which stays from page to page.
    auto head = [&](const std::string& payload) { reply.head.assign(payload); };
    const bool poppler = r.kind == Kind::text || r.kind == Kind::words || r.kind == Kind::grey ||
                         r.kind == Kind::tile || r.kind == Kind::slice;
    if (pages_ && poppler && !weighed(r, reply)) {
        // Too heavy for this use, or too large at this scale: not handed to Poppler.
    } else if (pages_) {
        auto image = [&](const std::optional<PopplerPages::Drawn>& drawn) {
            if (!drawn) return false;
            head(PageProtocol::encodeImageHead(drawn->width, drawn->height));
            reply.body = drawn->pixels;
            return true;
        };
        switch (r.kind) {
            case Kind::text:
            case Kind::words:
                if (pages_->text(r.page, text_, r.kind == Kind::text)) {
                    if (r.kind == Kind::text)
                        PageProtocol::encode(text_, reply.head);
                    else
                        head(PageProtocol::encodeWords(text_.text));
                }
                break;
            case Kind::grey:
                image(pages_->grey(r.page, r.scale, r.maxPixels));
                break;
            case Kind::tile:
                image(pages_->tile(r.page, r.scale, r.x, r.y, r.width, r.height));
                break;
            case Kind::slice:
                image(pages_->greySlice(r.page, r.scale, r.x, r.y, r.width, r.height));
                break;
            case Kind::work:
                if (const std::optional<PDFRef> page = contentPage(r))
                    if (std::optional<PageWork> work =
                            content_->work(*page, static_cast<std::size_t>(r.glyphLimit),
                                           static_cast<std::size_t>(r.pathLimit)))
                        head(PageProtocol::encode(*work, *page));
                break;
            case Kind::drawing:
                if (const std::optional<PDFRef> page = contentPage(r))
                    if (std::optional<DrawnInk> drawn = content_->drawing(*page))
                        if (std::optional<std::string> encoded =
                                PageProtocol::encode(*drawn, *page))
                            reply.head = std::move(*encoded);
                break;
            case Kind::screen:
                if (content_)
                    head(PageProtocol::encodeScreen(content_->freeOfCues(
                        r.pages, std::chrono::steady_clock::now() + screenTime)));
                break;
            case Kind::release:
                break;
        }
    }
    if (reply.head.empty()) head(PageProtocol::encodeNothing());
}

bool PageServer::send(const Reply& reply) {
    // The length, then the payload, without copying a page's pixels into a frame.
    const std::uint64_t length = reply.head.size() + reply.body.size();
    char header[PageProtocol::headerBytes];
    std::memcpy(header, &length, sizeof header);
    iovec parts[3] = {{header, sizeof header},
                      {const_cast<char*>(reply.head.data()), reply.head.size()},
                      {const_cast<char*>(reply.body.data()), reply.body.size()}};
    std::size_t left = sizeof header + length;
    int first = 0;
    while (left > 0) {
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = static_cast<std::size_t>(3 - first);
        const ssize_t n = ::sendmsg(socket_, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        left -= static_cast<std::size_t>(n);
        // Past what was sent.
        for (std::size_t done = static_cast<std::size_t>(n); done > 0 && first < 3;) {
            iovec& part = parts[first];
            const std::size_t step = std::min(done, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + step;
            part.iov_len -= step;
            done -= step;
            if (part.iov_len == 0) ++first;
        }
        while (first < 3 && parts[first].iov_len == 0) ++first;
    }
    return true;
}

void PageServer::serve() {
    // The process reads one document page after page, and each page takes and gives back about
    // the same memory: the C library keeps what is freed for the next page, rather than handing
    // it back to the kernel (which then clears and maps it again, page by page, each time).
    mallopt(M_TRIM_THRESHOLD, keptFreeBytes);
    mallopt(M_MMAP_THRESHOLD, mappedFromBytes);
    std::optional<int> count;
    if (pages_) count = pages_->pageCount();
    if (!send({PageProtocol::encodeHello(count), {}})) return;
    Reply out;  // its room kept from answer to answer
    for (;;) {
        std::uint64_t length = 0;
        if (!PageProtocol::readExactly(socket_, reinterpret_cast<char*>(&length), sizeof length))
            return;
        if (length > maxRequestBytes) return;
        std::string payload(static_cast<std::size_t>(length), '\0');
        if (!PageProtocol::readExactly(socket_, payload.data(), payload.size())) return;
        std::optional<PageProtocol::Request> request = PageProtocol::decodeRequest(payload);
        if (!request) return;
        if (request->kind == PageProtocol::Kind::release) return;
        try {
            answer(*request, out);
        } catch (const std::bad_alloc&) {
            // The renderer's state after a failed allocation cannot be trusted (what it held is
            // not always given back): the process ends, and the application starts a fresh one.
            _exit(PageProtocol::exitOutOfMemory);
        } catch (const std::exception&) {
            _exit(PageProtocol::exitFailure);
        }
        const bool sent = send(out);
        if (pages_) pages_->forgetLargeBitmaps();
        if (!sent) return;
    }
}
