// The page process's sandbox, tried from inside: a probe preloaded into a real page process tries,
// in its sandbox, what a document that took over Poppler would try; the real page process is
// looked at through /proc while it serves a document, ends once its document is let go, and still
// draws pages whose fonts are embedded or found on the system.
#include <gtest/gtest.h>
#include <seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pages/PageConfinement.h"
#include "pages/PageProcess.h"
#include "pages/PageProcessMemory.h"
#include "pages/PageProtocol.h"
#include "pages/PageSpawn.h"
#include "pages/server/PageSandbox.h"
#include "support/PDFFixtures.h"
#include "support/TestUtil.h"

namespace {

namespace fs = std::filesystem;

// Sets a variable of this process's environment for the scope's life.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Addresses of the user's session that no page process may inherit.
struct SessionAddresses {
    ScopedVariable display{"DISPLAY", ":97"};
    ScopedVariable xauthority{"XAUTHORITY", "/tmp/tindra-prueba/.Xauthority"};
    ScopedVariable bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/tindra-prueba/bus"};
    ScopedVariable wayland{"WAYLAND_DISPLAY", "wayland-97"};
    ScopedVariable agent{"SSH_AUTH_SOCK", "/tmp/tindra-prueba/agent"};
};

// A font file that is itself beneath /usr/share/fonts (not a link to elsewhere).
std::string systemFontFile() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator("/usr/share/fonts", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file(error) && !it->is_symlink(error) && (ext == ".ttf" || ext == ".otf"))
            return it->path().string();
    }
    return {};
}

// An id that no process holds now: a child's, once it has been reaped.
pid_t freeProcessId() {
    const pid_t child = ::fork();
    if (child == 0) _exit(0);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return child;
}

pid_t startSleeper() {
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("60"), nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

std::string readProc(pid_t pid, const char* what) {
    return testutil::readFile("/proc/" + std::to_string(pid) + "/" + what);
}

// A "Name:\tvalue" line of /proc/PID/status.
std::string statusField(const std::string& status, const std::string& name) {
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    return "(absent)";
}

// The soft and hard values of a line of /proc/PID/limits ("Max cpu time   1800   1800   seconds").
std::pair<std::string, std::string> limitOf(const std::string& limits, const std::string& name) {
    std::istringstream lines(limits);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name, 0) == 0) {
            std::istringstream values(line.substr(name.size()));
            std::string soft, hard;
            values >> soft >> hard;
            return {soft, hard};
        }
    return {"(absent)", "(absent)"};
}

std::set<std::string> descriptorsOf(pid_t pid) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        out.insert(entry.path().filename().string());
    return out;
}

// Grey pixels darker than the paper.
long inkOf(const GreyImage& image) {
    return std::count_if(image.pixels.begin(), image.pixels.end(),
                         [](std::uint8_t p) { return p < 128; });
}

std::string onePagePDF(const std::string& font, const std::string& text,
                       const std::string& fontFile = {}) {
    fixtures::FixtureWriter w;
    w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    w.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 80] /Contents 4 0 R "
                "/Resources <</Font <</F1 5 0 R>>>>>>");
    w.stream(4, "", "BT /F1 36 Tf 10 25 Td (" + text + ") Tj ET");
    if (fontFile.empty()) {
        w.object(5, "<</Type /Font /Subtype /Type1 /BaseFont /" + font + ">>");
    } else {
        std::string widths;
        for (int c = 32; c <= 126; ++c) widths += " 600";
        w.object(5, "<</Type /Font /Subtype /TrueType /BaseFont /" + font +
                        " /FirstChar 32 /LastChar 126 /Widths [" + widths +
                        "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R>>");
        w.object(6, "<</Type /FontDescriptor /FontName /" + font +
                        " /Flags 32 /FontBBox [-1000 -400 2000 1200] /ItalicAngle 0 /Ascent 900"
                        " /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 7 0 R>>");
        const std::string bytes = testutil::readFile(fontFile);
        w.stream(7, "/Length1 " + std::to_string(bytes.size()), bytes);
    }
    return w.finishClassic("/Root 1 0 R");
}

// A page whose text is set in a font the document does not embed, of a character collection
// (Adobe-Japan1, Adobe-GB1...) through one of the character maps the PDF format predefines for it
// (UniJIS-UCS2-H...): each of `text`'s characters a two-byte code.
std::string characterMapPDF(const std::string& encoding, const std::string& ordering,
                            const std::string& font, const std::u16string& text) {
    std::string codes;
    for (char16_t c : text) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
        codes += hex;
    }
    fixtures::FixtureWriter w;
    w.object(1, "<</Type /Catalog /Pages 2 0 R>>");
    w.object(2, "<</Type /Pages /Kids [3 0 R] /Count 1>>");
    w.object(3, "<</Type /Page /Parent 2 0 R /MediaBox [0 0 300 80] /Contents 4 0 R "
                "/Resources <</Font <</F1 5 0 R>>>>>>");
    w.stream(4, "", "BT /F1 36 Tf 10 25 Td <" + codes + "> Tj ET");
    w.object(5, "<</Type /Font /Subtype /Type0 /BaseFont /" + font + " /Encoding /" + encoding +
                    " /DescendantFonts [6 0 R]>>");
    w.object(6, "<</Type /Font /Subtype /CIDFontType0 /BaseFont /" + font +
                    " /CIDSystemInfo <</Registry (Adobe) /Ordering (" + ordering +
                    ") /Supplement 2>> /FontDescriptor 7 0 R /DW 1000>>");
    w.object(7, "<</Type /FontDescriptor /FontName /" + font +
                    " /Flags 6 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 880"
                    " /Descent -120 /CapHeight 700 /StemV 80>>");
    return w.finishClassic("/Root 1 0 R");
}

// A kernel as the page program finds it: the features its sandbox confines files with, each
// there or made to fail by a filter of the test's own that the page program inherits (it answers
// their calls as a kernel without them does), and whether the program runs as an ordinary user.
struct Kernel {
    const char* name;
    bool landlock = true;    // Landlock, where this kernel has it
    bool namespaces = true;  // user namespaces, where this kernel lets a process make them
    bool mounts = true;      // mounts in such a namespace (refused where a security module says so)
    bool ordinaryUser = false;
};

// What this kernel itself offers, asked before any filter.
bool offersLandlock() { return PageSandbox::landlockVersion() != PageSandbox::noLandlock; }
bool offersOwnRoot() {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool simulate(const Kernel& kernel) {
    if (kernel.landlock && kernel.namespaces && kernel.mounts) return true;
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) return false;
    bool ok = true;
    if (!kernel.landlock)
        for (int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule),
                         SCMP_SYS(landlock_restrict_self)})
            ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), call, 0) == 0;
    if (!kernel.namespaces) {
        const scmp_arg_cmp user{0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER};
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 1, user) == 0 &&
             seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, user) == 0;
    }
    if (!kernel.mounts)
        ok = ok && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(mount), 0) == 0;
    ok = ok && seccomp_load(ctx) == 0;
    seccomp_release(ctx);
    return ok;
}

std::map<std::string, std::string> outcomes(const std::string& said) {
    std::map<std::string, std::string> out;
    std::istringstream lines(said);
    for (std::string l; std::getline(lines, l);) {
        const std::size_t colon = l.find(": ");
        if (colon != std::string::npos) out[l.substr(0, colon)] = l.substr(colon + 2);
    }
    return out;
}

// Whether a descriptor of the zygote's is a file it holds for its copies' drawing: read-only and
// beneath the system's font folders or Poppler's data.
bool heldFont(pid_t zygote, const std::string& fd) {
    std::error_code error;
    const std::string target =
        fs::read_symlink("/proc/" + std::to_string(zygote) + "/fd/" + fd, error).string();
    const std::string flags = readProc(zygote, ("fdinfo/" + fd).c_str());
    return !error &&
           (target.rfind("/usr/share/fonts/", 0) == 0 ||
            target.rfind("/usr/share/poppler/", 0) == 0) &&
           flags.find("flags:\t0") != std::string::npos &&
           (std::stoi(flags.substr(flags.find("flags:\t") + 7), nullptr, 8) & O_ACCMODE) ==
               O_RDONLY;
}

// In a process of its own (a death test's), under `kernel`: the probe, preloaded into a real
// page process made by the real zygote, tries each way a document that took over Poppler would
// reach the user, the application or the zygote, and every try fails; then real page processes
// still read and draw pages, and the log says once how their files are confined. Ends the
// process with status 0, or 1 after saying on its error output what failed.
[[noreturn]] void probeUnder(const Kernel& kernel) {
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) { failures.push_back(what); };
    const bool landlockThere = offersLandlock() && kernel.landlock;
    const bool ownRootThere = offersOwnRoot() && kernel.namespaces && kernel.mounts;

    const fs::path home = fs::temp_directory_path() / ("tindra-caja-" + std::to_string(::getpid()));
    const fs::path privateFile = home / "privado.txt";
    const fs::path nss = home / ".pki" / "nssdb" / "cert9.db";
    const fs::path state = home / "estado";
    fs::create_directories(nss.parent_path());
    fs::create_directories(home / ".fonts");  // empty, with no cache: the warm-up writes none
    fs::create_directories(state);
    for (const fs::path& p : {privateFile, nss}) {
        testutil::writeFile(p, "NIF 12345678Z");
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string font = systemFontFile();
    if (font.empty()) fail("no font file beneath /usr/share/fonts");
    // Before any thread starts (the page processes' is started below): a filter is inherited by
    // the threads made after it only.
    if (!simulate(kernel)) fail("the kernel could not be simulated");
    // The page program and the probe, where they were built.
    fs::path program = PageProcess::program();
    fs::path probeLibrary = fs::path(TINDRA_TOOLS_DIR) / "pagesandboxprobe.so";
    if (kernel.ordinaryUser && ::geteuid() == 0) {
        // The build may lie where the user cannot go (a clone in root's home): the user runs
        // copies of both from a folder of the user's, as an installed copy would be reached.
        const fs::path programs = home / "programa";
        fs::create_directories(programs);
        std::error_code error;
        fs::copy_file(program, programs / program.filename(), error);
        if (!error) fs::copy_file(probeLibrary, programs / probeLibrary.filename(), error);
        if (error) fail("the page program could not be copied: " + error.message());
        program = programs / program.filename();
        probeLibrary = programs / probeLibrary.filename();
        // The user's own files, readable by the user: only the sandbox stands in the way.
        const uid_t nobody = 65534;
        for (const auto& entry : fs::recursive_directory_iterator(home))
            if (::chown(entry.path().c_str(), nobody, nobody) != 0) fail("chown");
        if (::chown(home.c_str(), nobody, nobody) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            fail("no ordinary user to be");
    }
    // (Started as that user, so that it can be ended.)
    const pid_t other = startSleeper();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        ::unsetenv(name);
    SessionAddresses addresses;

    std::string said;
    std::uint32_t word = 0;
    std::string zygoteStatus;
    std::set<std::string> zygoteDescriptors;
    pid_t zygotePid = 0;
    std::string failure;
    const PageSpawn::Started zygote = PageSpawn::start(program, failure, PageSpawn::Role::zygote,
                                                       {"LD_PRELOAD=" + probeLibrary.string()});
    const PageSpawn::Started probe =
        zygote.pid > 0 ? PageSpawn::forkReader(zygote.socket, std::chrono::seconds(30), failure)
                       : PageSpawn::Started{};
    if (probe.pid <= 0) {
        fail("no probe: " + failure);
    } else {
        word = probe.confinement;
        const std::string line = privateFile.string() + "\t" + nss.string() + "\t" +
                                 std::to_string(other) + "\t" + font + "\t" +
                                 std::to_string(zygote.pid) + "\t" +
                                 std::to_string(freeProcessId()) + "\n";
        ::send(probe.socket, line.data(), line.size(), MSG_NOSIGNAL);
        std::string sentence;
        if (!testutil::readFromChild(probe.socket, said, "the sandbox probe", sentence))
            fail(sentence);
        ::close(probe.socket);
        const testutil::ChildEnd end = testutil::waitForChild(probe.pid, "the sandbox probe");
        if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0)
            fail("the probe ended with status " + std::to_string(end.status));
        // The zygote, warm and waiting for the next request, holds nothing of the application's.
        zygoteStatus = readProc(zygote.pid, "status");
        zygoteDescriptors = descriptorsOf(zygote.pid);
        zygotePid = zygote.pid;
    }
    const PageConfinement confinement = PageConfinement::fromWord(word);
    if (confinement.ownRoot != ownRootThere || (confinement.landlock != 0) != landlockThere)
        fail("confinement said: " + confinement.sentence());

    const std::map<std::string, std::string> outcome = outcomes(said);
    if (!said.ends_with("end\n")) fail("the probe said: " + said);
    // Tries that the files' confinement refuses: where the process has a root of its own, the
    // path is not there at all.
    const std::set<std::string> paths = {
        "open parent fd", "read parent mem", "read parent environ", "read parent maps",
        "read private file", "read nss database", "read passwd", "read zygote mem",
        "open zygote mem for writing", "stat private file", "lstat shadow",
        "stat private file as a descriptor's", "statx private file", "access private file",
        "readlink parent cwd", "list root", "list proc", "list home", "write file", "make folder"};
    std::vector<std::string> refused(paths.begin(), paths.end());
    for (const char* act :
         {"pidfd_open parent", "pidfd_getfd parent", "pidfd_send_signal parent",
          "process_vm_readv parent", "ptrace attach parent", "ptrace attach zygote", "kill zygote",
          "pidfd_open zygote", "open O_PATH private file", "kill parent", "kill every process",
          "kill process group", "kill other process", "tgkill parent", "prlimit parent",
          "clear death signal", "setsid", "setpgid", "fork", "clone process", "execve",
          "raise processor time", "raise core size", "unshare user namespace", "keyctl",
          "socket unix", "socket inet", "io_uring", "sched_getaffinity parent",
          "sched_getaffinity zygote", "sched_getaffinity other process", "sched_getaffinity init",
          "sched_getaffinity free id"})
        refused.push_back(act);
    // A sanitizer build sets no address-space limit (the application watches the memory).
    if (!PageProcessMemory::watchedByParent) refused.push_back("raise address space");
    for (const std::string& act : refused) {
        const auto it = outcome.find(act);
        const std::string got = it == outcome.end() ? "(not tried)" : it->second;
        const bool hidden = confinement.ownRoot && paths.count(act) && got == "refused (ENOENT)";
        if (!(hidden || got == "refused (EPERM)" || got == "refused (EACCES)" ||
              got == "refused (ENOSYS)"))
            fail(act + ": " + got);
    }
    // What the process may ask of itself stays allowed.
    for (const char* act : {"sched_getaffinity itself", "sched_getaffinity own id"})
        if (outcome.count(act) == 0 || outcome.at(act) != "allowed")
            fail(std::string(act) + ": " + (outcome.count(act) ? outcome.at(act) : "(not tried)"));
    for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                             "WAYLAND_DISPLAY", "SSH_AUTH_SOCK"})
        if (outcome.count(std::string("getenv ") + name) == 0 ||
            outcome.at(std::string("getenv ") + name) != "refused (ENOENT)")
            fail(std::string("getenv ") + name);
    if (outcome.count("outputs") == 0 || outcome.at("outputs") != "/dev/null") fail("outputs");
    // What drawing reads, where files are read at all; where they are not, the fonts held are
    // the only descriptors past the socket.
    std::set<std::string> extra = zygoteDescriptors;
    for (const char* fd : {"0", "1", "2", "3"})
        if (!extra.erase(fd)) fail(std::string("zygote without descriptor ") + fd);
    std::set<std::string> held;
    std::istringstream listed(outcome.count("descriptors") ? outcome.at("descriptors") : "");
    for (std::string fd; listed >> fd;) held.insert(fd);
    if (held != zygoteDescriptors) fail("the page process holds what the zygote does not");
    if (!confinement.none()) {
        if (outcome.count("read font") == 0 || outcome.at("read font") != "allowed")
            fail("read font: " + font);
        if (outcome.count("read font configuration") == 0 ||
            outcome.at("read font configuration") != "allowed")
            fail("read font configuration");
        if (!extra.empty()) fail("the zygote holds more than its socket");
    } else {
        if (extra.empty()) fail("the zygote holds no font");
        for (const std::string& fd : extra)
            if (!heldFont(zygotePid, fd)) fail("the zygote holds descriptor " + fd);
    }
    if (statusField(zygoteStatus, "NoNewPrivs") != "1" ||
        statusField(zygoteStatus, "CapEff") != "0000000000000000")
        fail("the zygote keeps privileges: " + zygoteStatus);
    if (zygote.pid > 0) {
        ::close(zygote.socket);
        testutil::waitForChild(zygote.pid, "the zygote");
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    if (fs::exists("/tmp/tindra-probe-escrito") || fs::exists("/tmp/tindra-probe-carpeta"))
        fail("the probe wrote");

    // Real page processes under the same kernel, of the same program: a standard font the document
    // only names (found among the system's, or in its place one opened ahead) and one it embeds
    // are drawn.
    PageProcess::useProgram(program, true);
    for (const std::string& pdf :
         {onePagePDF("Times-Roman", "Firma"), onePagePDF("TindraPrueba", "Firma", font)}) {
        std::unique_ptr<PageProcess> pages = PageProcess::open(pdf);
        std::optional<PageText> text = pages ? pages->text(0) : std::nullopt;
        std::optional<GreyImage> drawn =
            pages ? pages->render(0, 1.0, 10'000'000) : std::nullopt;
        if (!text || text->text.find(u"Firma") == std::u16string::npos) fail("a page not read");
        // Five letters 36 points high: hundreds of dark pixels at 72 dpi, none without a font.
        if (!drawn || inkOf(*drawn) <= 300) fail("a page not drawn");
    }
    // Fonts of Japanese and Chinese collections through predefined character maps: the map gives
    // each code its glyph and its letter, in every confinement.
    for (const auto& [encoding, ordering, family, word] :
         {std::tuple<std::string, std::string, std::string, std::u16string>{
              "UniJIS-UCS2-H", "Japan1", "HeiseiMin-W3", u"\u7F72\u540D"},
          {"UniGB-UCS2-H", "GB1", "STSong-Light", u"\u7B7E\u540D"}}) {
        std::unique_ptr<PageProcess> pages =
            PageProcess::open(characterMapPDF(encoding, ordering, family, u"Firma " + word));
        std::optional<PageText> read = pages ? pages->text(0) : std::nullopt;
        std::optional<GreyImage> drawn =
            pages ? pages->render(0, 1.0, 10'000'000) : std::nullopt;
        if (!read || read->text.find(u"Firma") == std::u16string::npos ||
            read->text.find(word) == std::u16string::npos)
            fail("the text of a page in " + encoding + " not read");
        // "Firma" drawn with the font that stands in for the one named.
        if (!drawn || inkOf(*drawn) <= 300) fail("a page in " + encoding + " not drawn");
    }
    PageProcess::endAll();
    const fs::path logFile = state / "tindra" / "Tindra.log";
    const std::string log = fs::exists(logFile) ? testutil::readFile(logFile) : std::string();
    const std::string line = confinement.sentence();
    const std::size_t first = log.find(line);
    if (first == std::string::npos || log.find(line, first + 1) != std::string::npos)
        fail("the log does not say once: " + line + "\n" + log);
    // Nothing was written beneath the empty font folder (no font cache, no lock).
    if (!fs::is_empty(home / ".fonts")) fail("something written in ~/.fonts");

    std::error_code ignored;
    fs::remove_all(home, ignored);
    for (const std::string& f : failures) std::fprintf(stderr, "%s\n", f.c_str());
    _exit(failures.empty() ? 0 : 1);
}

class PageSandboxProbe : public ::testing::TestWithParam<Kernel> {};

TEST_P(PageSandboxProbe, ReachesNothingOfTheUsersAndPagesAreStillDrawn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(probeUnder(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, PageSandboxProbe,
    ::testing::Values(Kernel{"ThisOne"}, Kernel{"WithoutLandlock", false},
                      Kernel{"WithoutNamespaces", true, false},
                      Kernel{"WithNamespacesButNoMounts", true, true, false},
                      Kernel{"WithoutEither", false, false},
                      Kernel{"ThisOneAsAnOrdinaryUser", true, true, true, true},
                      Kernel{"WithoutLandlockAsAnOrdinaryUser", false, true, true, true},
                      Kernel{"WithoutEitherAsAnOrdinaryUser", false, false, true, true}),
    [](const ::testing::TestParamInfo<Kernel>& info) { return std::string(info.param.name); });
// A real page process, while it serves a document: filtered, without privileges, its limits
// hard, nothing held but its socket, nothing inherited of the session; and it still reads and
// draws the document's pages.
TEST(PageSandbox, ARealPageProcessServesItsDocumentInItsSandbox) {
    SessionAddresses addresses;
    std::unique_ptr<PageProcess> pages = PageProcess::open(fixtures::textPDF(2, true));
    ASSERT_TRUE(pages && pages->pageCount() == 2);
    ASSERT_TRUE(pages->text(0));
    const pid_t pid = pages->pid();
    ASSERT_GT(pid, 0);

    const std::string status = readProc(pid, "status");
    EXPECT_EQ(statusField(status, "Seccomp"), "2");
    EXPECT_EQ(statusField(status, "NoNewPrivs"), "1");
    EXPECT_EQ(statusField(status, "CapEff"), "0000000000000000");
    EXPECT_EQ(statusField(status, "CapPrm"), "0000000000000000");
    if (::geteuid() == 0) {
        EXPECT_EQ(statusField(status, "CapBnd"), "0000000000000000");
    }

    const std::string limits = readProc(pid, "limits");
    for (const char* name : {"Max cpu time", "Max address space", "Max core file size",
                             "Max file size", "Max open files"}) {
        const auto [soft, hard] = limitOf(limits, name);
        EXPECT_EQ(soft, hard) << name;
    }
    EXPECT_NE(limitOf(limits, "Max cpu time").first, "unlimited");
    if (!PageProcessMemory::watchedByParent) {
        EXPECT_NE(limitOf(limits, "Max address space").first, "unlimited");
    }
    EXPECT_EQ(limitOf(limits, "Max core file size").first, "0");
    EXPECT_EQ(limitOf(limits, "Max file size").first, "0");

    // The document was mapped and its descriptor closed.
    EXPECT_EQ(descriptorsOf(pid), (std::set<std::string>{"0", "1", "2", "3"}));

    const std::string environment = readProc(pid, "environ");
    std::set<std::string> names;
    for (std::size_t start = 0; start < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', start), environment.size());
        const std::string entry = environment.substr(start, end - start);
        names.insert(entry.substr(0, entry.find('=')));
        start = end + 1;
    }
    const std::set<std::string> allowed = {
        "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "FONTCONFIG_FILE",
        "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"};
    for (const std::string& name : names) EXPECT_TRUE(allowed.count(name)) << name;

    std::optional<PageText> second = pages->text(1);
    ASSERT_TRUE(second);
    EXPECT_NE(second->text.find(u"2"), std::u16string::npos);
    std::optional<GreyImage> drawn = pages->render(0, 1.0, 10'000'000);
    ASSERT_TRUE(drawn);
    EXPECT_GT(inkOf(*drawn), 0);
    EXPECT_EQ(pages->pid(), pid);
}

// A page process reads one document: once that document is let go, the process ends by itself
// rather than wait for another.
TEST(PageSandbox, APageProcessEndsOnceItsDocumentIsLetGo) {
    std::string failure;
    const PageSpawn::Started process = PageSpawn::start(PageProcess::program(), failure);
    ASSERT_GT(process.pid, 0) << failure;
    const std::string pdf = fixtures::textPDF(1);
    const int document = ::memfd_create("documento", MFD_CLOEXEC);
    ASSERT_GE(document, 0);
    ASSERT_EQ(::write(document, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
    const std::int64_t size = static_cast<std::int64_t>(pdf.size());
    ASSERT_TRUE(PageProtocol::sendDescriptor(process.socket, document, &size, sizeof size));
    ::close(document);

    // The hello: the document opened with its one page.
    std::uint64_t length = 0;
    ASSERT_EQ(::recv(process.socket, &length, sizeof length, MSG_WAITALL),
              static_cast<ssize_t>(sizeof length));
    ASSERT_LT(length, 256u);
    std::string hello(length, '\0');
    ASSERT_EQ(::recv(process.socket, hello.data(), length, MSG_WAITALL),
              static_cast<ssize_t>(length));
    EXPECT_EQ(PageProtocol::decodeHello(hello), std::optional<int>(1));

    PageProtocol::Request release;
    release.kind = PageProtocol::Kind::release;
    const std::string framed = PageProtocol::frame(PageProtocol::encode(release));
    ASSERT_EQ(::send(process.socket, framed.data(), framed.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(framed.size()));
    // The socket stays open on this side: the process ends on the release alone.
    const testutil::ChildEnd end =
        testutil::waitForChild(process.pid, "the page process let go of its document",
                               std::chrono::seconds(20));
    ::close(process.socket);
    EXPECT_FALSE(end.timedOut) << end.sentence;
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << end.status;
}

// Fonts drawn in the sandbox: one embedded in the document, and a standard one the document only
// names, found through the system's font configuration among the system's fonts.
TEST(PageSandbox, PagesWithEmbeddedAndSystemFontsAreReadAndDrawn) {
    const std::string font = systemFontFile();
    ASSERT_FALSE(font.empty());
    for (const std::string& pdf :
         {onePagePDF("Times-Roman", "Firma"), onePagePDF("TindraPrueba", "Firma", font)}) {
        std::unique_ptr<PageProcess> pages = PageProcess::open(pdf);
        ASSERT_TRUE(pages && pages->pageCount() == 1);
        std::optional<PageText> text = pages->text(0);
        ASSERT_TRUE(text);
        EXPECT_NE(text->text.find(u"Firma"), std::u16string::npos);
        std::optional<GreyImage> drawn = pages->render(0, 1.0, 10'000'000);
        ASSERT_TRUE(drawn);
        // Five letters 36 points high: hundreds of dark pixels at 72 dpi, none when no font could
        // be read.
        EXPECT_GT(inkOf(*drawn), 300);
    }
}

}  // namespace
