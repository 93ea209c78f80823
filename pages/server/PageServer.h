#pragma once
// The page process's side of its socket: it answers the application's requests one at a time
// with what Poppler reads or draws of a page, and what the process's own readers of page content
// find (PageContentReader), until the application closes the socket. Before Poppler reads or
// draws a page, the page is weighed: a page too heavy for that use is answered as such, not
// handed to Poppler.

#include <string>
#include <string_view>

#include "pages/PageProtocol.h"
#include "pages/server/PopplerPages.h"
#include "pages/server/content/PageContentReader.h"

class PageServer {
public:
    // `pages` is null when the document could not be opened: the hello says so and every
    // request is answered with nothing. `content` reads the same document's bytes.
    PageServer(int socket, const PopplerPages* pages, PageContentReader* content)
        : socket_(socket), pages_(pages), content_(content) {}

    // Sends the hello, then answers requests until the application lets the document go, the
    // socket closes or a request is broken.
    void serve();

private:
    // A payload: its head, then (for an image) the pixels where they were drawn.
    struct Reply {
        std::string head;
        std::string_view body;
    };
    // The answer to `request` into `reply`, whose room is used again.
    void answer(const PageProtocol::Request& request, Reply& reply);
    bool send(const Reply& reply);

    // Whether the page may go to Poppler for the request's use: false, and the reply says the
    // page is too heavy, when its weight rules that use out at any scale; false, with nothing in
    // the reply, when it rules out this scale only.
    bool weighed(const PageProtocol::Request& request, Reply& reply);
    // The page object a request about content reads: the one it names, or (for a request ahead,
    // which names none) the one Poppler reads at its index.
    std::optional<PDFRef> contentPage(const PageProtocol::Request& request) const;

    int socket_;
    const PopplerPages* pages_;
    PageContentReader* content_;
    PageText text_;  // the last page's text, its room used again
};
