/*
 * Signs through a primary engine and, after an error that endsWithoutRetry does not pick out,
 * through a fallback engine on the same input and output. The one-off sign and each
 * PairSession::sign pass signEither two closures, so retry, logging and output removal live in one
 * place for both. A PairSession opens the primary's session when it is built, and the fallback's
 * session only at its first retry, then reuses it for later files. A session holds a reference to
 * its FallbackEngine, which must outlive it.
 */
#include "signing/FallbackEngine.h"

#include "pdf/PDFSecurity.h"
#include "platform/Log.h"
#include "signing/PDFSigner.h"
#include "signing/SigningIdentity.h"

namespace {

// Gives what() for a standard exception and a fixed phrase for anything else, so any thrown value
// can go into a log line.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "error desconocido";
    }
}

}  // namespace

FallbackEngine::FallbackEngine(AnySigningEngine primary, AnySigningEngine fallback, LogSink log)
    : primary(std::move(primary)), fallback(std::move(fallback)), log_(std::move(log)) {
    if (!log_) log_ = [](std::string_view line) { Log::write(line); };
}

std::string FallbackEngine::name() const {
    return primary->name() + ", con " + fallback->name() + " de respaldo";
}

// Rethrows to match by type. A known type with another kind, such as PDFSigner::Failure with
// Kind::fieldNotFound, gives false, as does any other type, so the fallback runs.
bool FallbackEngine::endsWithoutRetry(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SigningIdentity::Error& e) {
        return e.cancelled;
    } catch (const PDFSigner::Failure& e) {
        return e.kind() == PDFSigner::Failure::Kind::restricted ||
               e.kind() == PDFSigner::Failure::Kind::certified;
    } catch (const PDFSecurity::Failure& e) {
        return e.kind() == PDFSecurity::Failure::Kind::needsPassword;
    } catch (...) {
        return false;
    }
}

void FallbackEngine::signEither(const std::filesystem::path& input,
                                const std::filesystem::path& output, const SignOne& first,
                                const SignOne& second) const {
    // The error is kept outside the handler so that the fallback runs outside any catch block and
    // the first error can still be rethrown later.
    std::exception_ptr failure;
    try {
        first();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (endsWithoutRetry(failure)) std::rethrow_exception(failure);

    log_("El motor " + primary->name() + " no ha podido firmar «" + input.filename().string() +
         "» (" + describe(failure) + "); se reintenta con " + fallback->name());
    // Runs before the fallback so that it does not meet the primary's partial output.
    SigningEngine::removeOutput(input, output);
    try {
        second();
    } catch (...) {
        log_(fallback->name() + " tampoco ha podido: " + describe(std::current_exception()));
        // The caller gets the primary's error. The fallback's error reaches only the log.
        std::rethrow_exception(failure);
    }
    log_("Firmado con " + fallback->name() + " tras el fallo del motor " + primary->name());
}

void FallbackEngine::sign(const std::filesystem::path& input, const std::filesystem::path& output,
                          const Certificate& certificate,
                          const std::optional<VisibleSignature>& visible) const {
    signEither(
        input, output, [&] { primary->sign(input, output, certificate, visible); },
        [&] { fallback->sign(input, output, certificate, visible); });
}

class FallbackEngine::PairSession final : public SigningEngine::Session {
public:
    // The primary's session is opened at once, because every file goes to it first.
    explicit PairSession(const FallbackEngine& pair)
        : pair_(pair), primary_(pair.primary->session()) {}

    void sign(const std::filesystem::path& input, const std::filesystem::path& output,
              const Certificate& certificate,
              const std::optional<VisibleSignature>& visible) override {
        pair_.signEither(
            input, output, [&] { primary_->sign(input, output, certificate, visible); },
            [&] {
                // Created at the first retry only, so a batch in which the primary never fails
                // never opens a fallback session.
                if (!fallback_) fallback_ = pair_.fallback->session();
                fallback_->sign(input, output, certificate, visible);
            });
    }

private:
    const FallbackEngine& pair_;
    std::unique_ptr<Session> primary_;
    std::unique_ptr<Session> fallback_;
};

std::unique_ptr<SigningEngine::Session> FallbackEngine::session() const {
    return std::make_unique<PairSession>(*this);
}
