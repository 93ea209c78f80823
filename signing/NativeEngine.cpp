/*
 * Signs PDFs with the PAdES signer, using the store identity chosen by the certificate's SHA-1.
 * signWith turns the optional visible signature into a placement, a signing date and an
 * appearance. It serves both the one-off sign, which opens a fresh SigningIdentity on each call,
 * and NativeSession, which keeps one identity open across a batch. The input is mapped rather than
 * read, and the mapping goes to the signer as a shared pointer.
 */
#include "signing/NativeEngine.h"

#include "platform/AtomicFile.h"
#include "platform/FileData.h"
#include "signing/PDFSigner.h"
#include "signing/SignatureAppearances.h"
#include "signing/SigningIdentity.h"

namespace {

// The input mapped, not read: the signer copies it into the output piece by piece.
using Input = std::shared_ptr<const FileData::Mapping>;

// Signs the mapped input into `output` with an identity found already.
void signWith(const SigningIdentity& identity, const Input& data,
              const std::filesystem::path& output, const Certificate& certificate,
              const std::optional<VisibleSignature>& visible) {
    PDFSigner signer(identity, certificate.name);

    // Without a visible signature the placement stays invisible, and neither date nor appearance
    // is set.
    PDFSigner::Placement placement = PDFSigner::Placement::invisible();
    std::optional<PDFSigner::Placement> second;
    if (visible) {
        signer.date = visible->stamp.date;
        signer.appearance = [stamp = visible->stamp](Size size) {
            return SignatureAppearances::card(stamp, size);
        };
        const SignaturePlacement& chosen = visible->placement;
        if (const auto* area = chosen.target.asArea()) {
            // Area pages are 1-based and the signer's index is 0-based: page 3 becomes index 2.
            placement = PDFSigner::Placement::area(area->page - 1, area->rect);
            const std::optional<VisibleSignature::KnownPage>& known = visible->page;
            // The page reference found earlier is reused only when it was taken for this same page
            // index and the file's stamp still matches; otherwise the signer finds the page by its
            // index.
            if (known && known->pageIndex == area->page - 1 && known->file == data->stamp())
                std::get<PDFSigner::Placement::Area>(placement.value).page = known->ref;
        } else {
            placement = PDFSigner::Placement::field(chosen.target.asField()->name);
            // A field target keeps an area on the placement's page and rectangle as a second
            // choice.
            second = PDFSigner::Placement::area(chosen.pageIndex, chosen.rect);
        }
    }

    // The signer writes the output atomically, and only once the signature is complete.
    try {
        signer.signFile(data, output, placement);
    } catch (const PDFSigner::Failure& failure) {
        // Only a missing field with a second choice is retried. Every other failure is rethrown
        // unchanged.
        if (failure.kind() != PDFSigner::Failure::Kind::fieldNotFound || !second) throw;
        signer.signFile(data, output, *second);
    }
}

class NativeSession final : public SigningEngine::Session {
public:
    explicit NativeSession(const NativeEngine& engine) : engine_(engine) {}

    void sign(const std::filesystem::path& input, const std::filesystem::path& output,
              const Certificate& certificate,
              const std::optional<VisibleSignature>& visible) override {
        // Once a prompt is refused, each later file fails with a copy of that error before its
        // input is even mapped.
        if (refused_) throw *refused_;
        const Input data = FileData::map(input);
        try {
            // An identity is reused only while the certificate's SHA-1 matches. A different
            // certificate in the batch replaces it.
            if (!identity_ || identity_->sha1 != certificate.sha1) {
                // Destroying the old identity before the new one is built keeps two stores from
                // being open together.
                identity_.reset();  // one store open at a time
                identity_.emplace(Opened{certificate.sha1,
                                         SigningIdentity(certificate.sha1, engine_.keychain,
                                                         engine_.prompt)});
            }
            signWith(identity_->identity, data, output, certificate, visible);
        } catch (const SigningIdentity::Error& error) {
            // Only a cancellation is remembered. Other identity errors propagate, and the next
            // file tries the store again.
            if (error.cancelled) {
                refused_ = error;
                identity_.reset();
            }
            throw;
        }
    }

private:
    struct Opened {
        std::string sha1;
        SigningIdentity identity;
    };
    const NativeEngine& engine_;
    std::optional<Opened> identity_;
    std::optional<SigningIdentity::Error> refused_;
};

}  // namespace

void NativeEngine::sign(const std::filesystem::path& input, const std::filesystem::path& output,
                        const Certificate& certificate,
                        const std::optional<VisibleSignature>& visible) const {
    const Input data = FileData::map(input);
    // The identity is a temporary, so the store is released when the call returns.
    signWith(SigningIdentity(certificate.sha1, keychain, prompt), data, output, certificate,
             visible);
}

std::unique_ptr<SigningEngine::Session> NativeEngine::session() const {
    return std::make_unique<NativeSession>(*this);
}
