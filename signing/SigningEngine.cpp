/*
 * Gives every engine its default batch session, which holds only a reference to the engine and
 * hands each file to the engine's own sign(), so nothing stays open between files.
 */
#include "signing/SigningEngine.h"

namespace {

// Keeps nothing: every file goes to the engine's own sign().
class EachFileAlone final : public SigningEngine::Session {
public:
    explicit EachFileAlone(const SigningEngine& engine) : engine_(engine) {}
    void sign(const std::filesystem::path& input, const std::filesystem::path& output,
              const Certificate& certificate,
              const std::optional<VisibleSignature>& visible) override {
        engine_.sign(input, output, certificate, visible);
    }

private:
    // Held by reference, so the engine must outlive the session.
    const SigningEngine& engine_;
};

}  // namespace

std::unique_ptr<SigningEngine::Session> SigningEngine::session() const {
    return std::make_unique<EachFileAlone>(*this);
}
