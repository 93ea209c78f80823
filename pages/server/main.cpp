// tindra-pages: the page process. A page process reads and draws ONE document's pages with
// Poppler, and reads their content with our own readers (pages/server/content/: the only place
// where any of the application's code parses a page's content), sandboxed and under hard limits, so that a page that would take too long, too much
// memory or crash the renderer ends this process, never the application. Once the document is
// let go (or the socket closes) the process ends: whatever a document did to it never meets
// another document.
//
//   tindra-pages PARENT-PID            a page process: warms up, enters its sandbox, then takes
//                                      its document over descriptor 3 (a memory file passed with
//                                      its size) and the requests that follow
//   tindra-pages --zygote PARENT-PID   the zygote: warms up once, without any document, and for
//                                      each socket end the application passes over descriptor 3
//                                      makes a page process as a copy of itself (a child of the
//                                      application's) and answers with its id and how its files
//                                      are confined (PageConfinement's word)
//
// The zygote never reads a document nor any request a document's reader could send: it is
// spared what a document does, and its copies start warm, in a millisecond.

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pages/PageProcessMemory.h"
#include "pages/PageProtocol.h"
#include "pages/server/PageSandbox.h"
#include "pages/server/PageServer.h"
#include "pages/server/PopplerPages.h"
#include "pages/server/content/PageContentReader.h"
#include "pdf/PDFSecurity.h"

namespace {

constexpr int socketFd = 3;

// A page with a line of text in each of the fourteen standard fonts, which most documents use
// without embedding them: reading it and drawing it at the ink maps' two pixels a point loads
// what every copy needs (Poppler's tables, the font configuration, each standard font's file
// found and read) before any copy is made.
const std::string& warmUpPage() {
    static const std::string page = [] {
        const char* const fonts[] = {
            "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique",   "Helvetica-BoldOblique",
            "Times-Roman", "Times-Bold",       "Times-Italic",        "Times-BoldItalic",
            "Courier",     "Courier-Bold",     "Courier-Oblique",     "Courier-BoldOblique",
            "Symbol",      "ZapfDingbats"};
        std::string resources, content, objects;
        int number = 5;
        for (const char* font : fonts) {
            const std::string name = "F" + std::to_string(number);
            resources += "/" + name + " " + std::to_string(number) + " 0 R ";
            content += "BT /" + name + " 9 Tf 10 " + std::to_string(10 * (number - 4)) +
                       " Td (Firma Fdo. 12 El interesado) Tj ET\n";
            objects += std::to_string(number) + " 0 obj <</Type /Font /Subtype /Type1 /BaseFont /" +
                       font + ">> endobj\n";
            ++number;
        }
        return "%PDF-1.4\n"
               "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
               "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
               "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Contents 4 0 R "
               "/Resources <</Font <<" + resources + ">>>>>> endobj\n"
               "4 0 obj <</Length " + std::to_string(content.size()) + ">> stream\n" + content +
               "endstream endobj\n" + objects + "trailer <</Root 1 0 R>>\n%%EOF\n";
    }();
    return page;
}

// Readies the memory the copies draw in: a large free top of the heap, kept, whose pages no
// process has touched yet and which the kernel may give in huge pages. A copy then takes its
// bitmaps (megabytes for a page at two pixels a point) and its page text from there, in a few
// faults of the memory it uses rather than one for every four kilobytes.
void prepareHeap() {
    if (PageProcessMemory::watchedByParent) return;  // a sanitizer's allocator
    constexpr std::size_t room = std::size_t(28) << 20;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    // Blocks below 32 MB come from the heap, and its free top is never given back.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, 128 << 20) != 1)
        return;
    void* volatile block = malloc(room);
    if (!block) return;
    const auto from = reinterpret_cast<std::uintptr_t>(block);
    free(block);
    const std::uintptr_t start = (from + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(huge - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void warmUp() {
    try {
        std::unique_ptr<PopplerPages> pages = PopplerPages::borrow(warmUpPage());
        if (pages) {
            pages->text(0);
            pages->render(0, 2.0, 1'000'000);
        }
        // The readers of page content, and the ciphers and digests of encrypted documents
        // (OpenSSL loads its providers on first use).
        PageContentReader content(warmUpPage());
        if (const std::optional<PDFRef> page = pages ? pages->pageRef(0) : std::nullopt) {
            content.weight(*page);
            content.work(*page, PageContent::maxGlyphs, SIZE_MAX);
            content.drawing(*page);
            content.freeOfCues({*page}, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        }
        PDFSecurity::md5("tindra");
        PDFSecurity::sha256("tindra");
        PDFSecurity::rc4("tindra", "tindra");
        PDFSecurity::aes(true, std::string(16, 'k'), std::string(16, 'i'), std::string(16, 'd'),
                         false);
    } catch (const std::exception&) {
    }
    prepareHeap();
}

// The document: its size in 8 bytes and its memory file as the message's descriptor. Nothing
// when the socket closes first or the message is not that.
std::optional<std::pair<int, std::int64_t>> receiveDocument() {
    std::int64_t size = 0;
    const int fd = PageProtocol::receiveDescriptor(socketFd, &size, sizeof size);
    if (fd < 0) return std::nullopt;
    return std::make_pair(fd, size);
}

// Reads and draws the document that comes over the socket, with the whole sandbox in force, then
// ends the process.
[[noreturn]] void serveOneDocument(int parent, const std::function<void()>& warm) {
    PageSandbox::Confinement confinement;
    try {
        // The warm-up runs before files and calls are restricted, so that the filter need not
        // allow what only loading the configuration and caches does.
        if (!PageSandbox::enter(parent, socketFd, warm, confinement)) _exit(0);
    } catch (const std::exception&) {
        // A kernel without system-call filters: the process does not read pages unguarded.
        _exit(3);
    }

    // The document comes only now, with the sandbox in force.
    std::optional<std::pair<int, std::int64_t>> document = receiveDocument();
    if (!document) _exit(0);
    const auto [documentFd, declared] = *document;
    struct stat info {};
    if (fstat(documentFd, &info) != 0 || info.st_size <= 0 || info.st_size > INT_MAX ||
        info.st_size != declared)
        _exit(2);
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, documentFd, 0);
    if (mapped == MAP_FAILED) _exit(2);
    close(documentFd);
    try {
        PageSandbox::limitMemory(static_cast<std::int64_t>(size));
    } catch (const std::exception&) {
        _exit(3);
    }

    const std::string_view bytes(static_cast<const char*>(mapped), size);
    std::unique_ptr<PopplerPages> pages;
    try {
        pages = PopplerPages::borrow(bytes);
    } catch (const std::exception&) {
        pages.reset();
    }
    // Our own readers of the pages' content, over the same bytes, opened when first asked. A
    // build with the sanitizers reads on one thread: its allocator asks the kernel of each new
    // thread's processors by the thread's own id, which the filter refuses.
    PageContentReader content(
        bytes, PageProcessMemory::watchedByParent ? 1 : PageContentReader::maxScreenThreads);
    PageServer(socketFd, pages.get(), &content).serve();
    // Ended without running destructors or exit handlers: nothing here is worth their time.
    _exit(0);
}

// The socket end of a page process to make, passed with one byte; -1 when the application closed
// its end (the zygote then ends) or sent something else.
int receiveReaderSocket() {
    char ask = 0;
    return PageProtocol::receiveDescriptor(socketFd, &ask, 1);
}

// The new process's id, and how its files are confined.
bool answer(std::int32_t pid, std::uint32_t confinement) {
    char bytes[8];
    std::memcpy(bytes, &pid, 4);
    std::memcpy(bytes + 4, &confinement, 4);
    for (std::size_t done = 0; done < sizeof bytes;) {
        const ssize_t n = send(socketFd, bytes + done, sizeof bytes - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The zygote: warmed up, it makes one page process for each socket end it is given, until the
// application closes its socket. Its copies are children of the application's (CLONE_PARENT):
// the application reaps them, learns how they ended and ends them as it ends, and each one's
// death signal is tied to the application, as a process the application started would be.
[[noreturn]] void runZygote(int parent) {
    try {
        if (!PageSandbox::prepare(parent, socketFd)) _exit(0);
    } catch (const std::exception&) {
        _exit(3);
    }
    PopplerPages::keepSettings();
    warmUp();
    PageSandbox::settle();
    const std::uint32_t confinement = PageSandbox::confinement().word();
    for (;;) {
        const int reader = receiveReaderSocket();
        if (reader < 0) _exit(0);
        // A copy made by the kernel's clone, which fork() cannot ask to be the application's
        // child. The zygote has a single thread, so no lock is held in the copy; the C library's
        // record of the thread's id keeps the zygote's, which nothing in a page process relies
        // on (the library asks the kernel for it where it matters).
        const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (pid == 0) {
            // Its socket becomes descriptor 3, in place of the zygote's.
            if (dup2(reader, socketFd) != socketFd) _exit(2);
            close(reader);
            serveOneDocument(parent, {});
        }
        close(reader);
        if (!answer(pid > 0 ? static_cast<std::int32_t>(pid) : 0, confinement)) _exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int parent = 0;
    const bool zygote = argc == 3 && std::string_view(argv[1]) == "--zygote";
    if (argc != 2 && !zygote) _exit(2);
    std::string_view arg = argv[argc - 1];
    if (std::from_chars(arg.data(), arg.data() + arg.size(), parent).ec != std::errc() ||
        parent <= 1)
        _exit(2);
    if (zygote) runZygote(parent);
    serveOneDocument(parent, [] {
        PopplerPages::keepSettings();
        warmUp();
    });
}
